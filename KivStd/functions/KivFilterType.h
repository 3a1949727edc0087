#pragma once
// KivFilterType: the kind of a designed filter; each element is one of the global constants
// LowPass, HighPass, BandPass and BandStop. A new value holds LowPass.

#include "KivStd/values/KivListedEnum.h"

// The four states, looked up in the global root of the run; empty while there is no root.
const KivEnumStateTable& GetFilterTypeStates();

class KivFilterType : public KivListedEnum<&GetFilterTypeStates> {
    KIV_RUNTIME_CLASS(KivFilterType)
    using KivListedEnum::KivListedEnum;
};
