/*
 * Creates one integer setting, starts it at 0 and hands it to the OpenMP run time as a boolean in
 * ApplySettings, so a changed value waits for the next call.
 */
#include "KivStd/KivSystemValuesOpenMPFolder.h"

#include "KivStd/values/NumericalLibrarySettings.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"

KivSystemValuesOpenMPFolder::KivSystemValuesOpenMPFolder(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)),
      m_dynamic(CreateMember<KivIntVar>(this, "DynamicsOnOff", InitDemand::Optional, EvalMoment::Const)) {
    m_dynamic->Data()[0] = 0;
}

void KivSystemValuesOpenMPFolder::ApplySettings() {
    SetOpenMPDynamic(m_dynamic->Data()[0] != 0);
}
