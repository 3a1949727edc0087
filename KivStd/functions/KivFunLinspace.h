#pragma once
// Real arrays from two end values:
//
//   linspace(0, 1, 5)                  {0, 0.25, 0.5, 0.75, 1}   the last value is the stop
//                                                                value exactly; one value is
//                                                                the start value
//   smootherstep(0, 1, {-1.0, 0.5, 2.0})   {0, 0.5, 1}   6t⁵ − 15t⁴ + 10t³ of t = (x − e1)/(e2 − e1)
//                                                        clamped to [0, 1], in the shape of x
//   smoothramp(0, 1, {0.5, 2.0})       {0.103515625, 1.5}   the first half of that step up to e2,
//                                                            then a straight line
//
// The end values and edges may be real or integer (the overloads FloatFloatFunction,
// IntIntFunction, FloatIntFunction and IntFloatFunction of "linspace"; IntFloatFunction before
// FloatIntFunction for the steps); only their first element counts. The count of "linspace" is an
// integer scalar and may not be negative; the values of the steps are a real array.

#include "KivStd/functions/KivFunInit.h"

class KivFunLinspace : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunLinspace)
    KivFunLinspace(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunSmootherstep : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunSmootherstep)
    KivFunSmootherstep(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunSmoothramp : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunSmoothramp)
    KivFunSmoothramp(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
