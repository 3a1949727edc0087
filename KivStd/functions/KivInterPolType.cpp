/*
 * Links the enumeration to a single static table of four states, shared by every instance, which
 * the constructor hands to the base class by address.
 */
#include "KivStd/functions/KivInterPolType.h"

#include "KivStd/values/GlobalStates.h"

KivInterPolType::KivInterPolType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetInterPolStates());
}

const KivEnumStateTable& KivInterPolType::GetInterPolStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"ConstantValue", "PiecewiseLinear", "Bezier", "Bspline"});
}
