#include "KivStd/KivFilterType.h"

#include "KivStd/GlobalEnumStates.h"

const KivEnumStateTable& GetFilterTypeStates() {
    static KivEnumStateTable states;
    return LookUpGlobalEnumStates(states, {"LowPass", "HighPass", "BandPass", "BandStop"});
}
