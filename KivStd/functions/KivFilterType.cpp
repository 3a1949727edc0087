/*
 * Looks up the four filter constants through one static table that callers share.
 */
#include "KivStd/functions/KivFilterType.h"

#include "KivStd/values/GlobalStates.h"

const KivEnumStateTable& GetFilterTypeStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"LowPass", "HighPass", "BandPass", "BandStop"});
}
