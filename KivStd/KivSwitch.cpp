/*
 * Takes the state list from KivSwitchVar, so both switch forms share identical states.
 */
#include "KivStd/KivSwitch.h"

#include "Kivlang/KivSwitchVar.h"

KivSwitch::KivSwitch(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&KivSwitchVar::GetSwitchStates());
}
