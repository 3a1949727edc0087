#pragma once
// KivInterPolType: the kind of curve an interpolation draws through its data points; each
// element is one of the global constants ConstantValue, PiecewiseLinear, Bezier and Bspline
// (in that order). A new value holds ConstantValue.

#include "Kivlang/KivEnum.h"

class KivInterPolType : public KivEnum {
    KIV_RUNTIME_CLASS(KivInterPolType)
public:
    KivInterPolType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                    const std::int32_t* sizes = nullptr);

    // The four states, looked up in the global root of the run; empty while there is no root.
    static const KivEnumStateTable& GetInterPolStates();
};
