#pragma once
// KivSwitch: an on/off value of any shape; each element is one of the global constants Off and
// On (see KivSwitchVar for the scalar form). A new switch holds Off in every element.

#include "KivStd/values/KivListedEnum.h"
#include "Kivlang/KivSwitchVar.h"

class KivSwitch : public KivListedEnum<&KivSwitchVar::GetSwitchStates> {
    KIV_RUNTIME_CLASS(KivSwitch)
    using KivListedEnum::KivListedEnum;
};
