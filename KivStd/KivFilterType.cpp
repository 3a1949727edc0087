/*
 * Hands out one function-local state table that names four filter kinds.
 */
#include "KivStd/KivFilterType.h"

#include "KivStd/GlobalStates.h"

const KivEnumStateTable& GetFilterTypeStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"LowPass", "HighPass", "BandPass", "BandStop"});
}
