/*
 * Creates a description along with each project object that carries one and passes the writing of
 * its table on to it.
 */
#include "KivStd/values/KivProjectObject.h"

#include "KivStd/values/KivDescription.h"
#include "Kivlang/CreateMember.h"

#include <utility>

KivProjectDescriptionObject::KivProjectDescriptionObject(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivProjectObject(owner, name, std::move(spec)),
      m_description(
          CreateMember<KivDescription>(this, "Description", InitDemand::Optional, EvalMoment::Const)) {}

void KivProjectDescriptionObject::WriteDescription(std::ostream& out, int mode, int flags) {
    // Mode and flags go through unchanged; WriteTable gives them their meaning.
    m_description->WriteTable(out, mode, flags);
}
