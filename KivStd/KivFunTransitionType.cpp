#include "KivStd/KivFunTransitionType.h"

#include "KivStd/GlobalEnumStates.h"

const KivEnumStateTable& GetTransitionTypeStates() {
    static KivEnumStateTable states;
    return LookUpGlobalEnumStates(states, {"TransitionStart", "TransitionEnd"});
}
