#pragma once
// The logical functions of the modelling language, which has no logical operators of its own:
// "andfun" and "orfun" combine two values element by element, "not" and "bool" map each element
// of one value; every result is an int array of 1 (true) and 0 (false). When an element counts
// as true is said in ElementTruth.h; how two arguments pair their elements in ElementPairing.h.
//
//   andfun({1, 0, 1}, 1)    {1, 0, 1}
//   orfun(0, NaN)           1
//   not({{0.0, 2.5}})       {{1, 0}}
//   bool("")                0
//
// KivFunLogical is the common base of these functions, of the comparisons (KivFunComparison.h)
// and of "iffun" (KivFunIf.h).

#include "Kivlang/KivFunction.h"

class KivFunLogical : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunLogical)
    using KivFunction::KivFunction;
};

// "andfun": 1 where both elements are true. Overloads, in member order: FunctionFloatFloat,
// FunctionIntInt, FunctionFloatInt, FunctionIntFloat, FunctionSwitchSwitch (every enumeration).
class KivFunAnd : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunAnd)
    KivFunAnd(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "orfun": 1 where at least one element is true; the overloads of "andfun".
class KivFunOr : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunOr)
    KivFunOr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "not": 1 where the element is false, in the argument's shape. Overloads, in member order:
// FloatFunction, IntFunction, SwitchFunction, StringFunction, ObjectPtrFunction.
class KivFunNot : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunNot)
    KivFunNot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "bool": 1 where the element is true, in the argument's shape; the overloads of "not".
class KivFunBool : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunBool)
    KivFunBool(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
