/*
 * Hands out one function-local state table that names two transition ends.
 */
#include "KivStd/KivFunTransitionType.h"

#include "KivStd/GlobalStates.h"

const KivEnumStateTable& GetTransitionTypeStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"TransitionStart", "TransitionEnd"});
}
