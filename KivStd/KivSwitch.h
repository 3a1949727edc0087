#pragma once
// KivSwitch: an on/off value of any shape; each element is one of the global constants Off and
// On (see KivSwitchVar for the scalar form). A new switch holds Off in every element.

#include "Kivlang/KivEnum.h"

class KivSwitch : public KivEnum {
    KIV_RUNTIME_CLASS(KivSwitch)
    KivSwitch(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
              const std::int32_t* sizes = nullptr);
};
