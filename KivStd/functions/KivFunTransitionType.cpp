/*
 * Keeps one static table of the transition states and returns it through GlobalStateTable.
 */
#include "KivStd/functions/KivFunTransitionType.h"

#include "KivStd/values/GlobalStates.h"

const KivEnumStateTable& GetTransitionTypeStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"TransitionStart", "TransitionEnd"});
}
