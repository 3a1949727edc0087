#pragma once
// KivFunTransitionType: where a detected transition of a threshold square wave lies relative to
// the sample at which the data cross the threshold; each element is one of the global constants
// TransitionStart (the step begins at the crossing) and TransitionEnd (the step is complete at the
// crossing). A new value holds TransitionStart.

#include "KivStd/values/KivListedEnum.h"

// The two states TransitionStart and TransitionEnd, looked up in the global root of the run;
// empty while there is no root.
const KivEnumStateTable& GetTransitionTypeStates();

class KivFunTransitionType : public KivListedEnum<&GetTransitionTypeStates> {
    KIV_RUNTIME_CLASS(KivFunTransitionType)
    using KivListedEnum::KivListedEnum;
};
