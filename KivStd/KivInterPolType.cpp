/*
 * Gives an enum member its four state names from one table.
 */
#include "KivStd/KivInterPolType.h"

#include "KivStd/GlobalEnumStates.h"

KivInterPolType::KivInterPolType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetInterPolStates());
}

const KivEnumStateTable& KivInterPolType::GetInterPolStates() {
    // Constructed once and kept, so the address the constructor passes on stays valid.
    static KivEnumStateTable states;
    return LookUpGlobalEnumStates(states, {"ConstantValue", "PiecewiseLinear", "Bezier", "Bspline"});
}
