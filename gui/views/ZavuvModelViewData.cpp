/*
 * Creates the folder's single switch as an Obligatory Const member and turns it off before the
 * getter can hand it out.
 */
#include "gui/views/ZavuvModelViewData.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivSwitchVar.h"

ZavuvModelViewData::ZavuvModelViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_lastValidModel(
          CreateMember<KivSwitchVar>(this, "LastValidModel", InitDemand::Obligatory, EvalMoment::Const)) {
    m_lastValidModel->SetOn(false);
}
