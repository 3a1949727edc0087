#pragma once
// "iffun", the conditional of the modelling language: iffun(condition, result1, result2) takes,
// for every element, result1's element where the condition's element is true and result2's
// where it is false (truth as ElementTruth.h says).
//
//   iffun(1, {1.0, 2.0, 3.0}, {4.0, 5.0, 6.0})     {1.0, 2.0, 3.0}   (a one-element condition
//   iffun(0, 7, {1, 2, 3, 4, 5})                   {1, 2, 3, 4, 5}    selects a whole result)
//   iffun({1, 0, 1}, 10.0, 20.0)                   {10.0, 20.0, 10.0}
//   iffun({1, 0, 1}, 10.0, {1.0, 2.0, 3.0})        {10.0, 2.0, 10.0}
//
// A condition of several elements gives its shape to the result; each result then has that
// shape too or exactly one element, which meets every condition element. Other shapes are
// refused: elements are never paired over the first elements only. When any argument has no
// elements, the result has none (and no shape). All three arguments are evaluated before the
// call, whichever result is taken.
//
// The condition is a float, an int or an enumeration (a switch); both results have the same
// kind, float, int, text or enumeration, which the result has. Overloads, in member order:
// FloatFloatFunction, FloatIntFunction, FloatStringFunction, FloatEnumFunction, then the same
// for an Int and a Switch condition.

#include "KivStd/functions/KivFunLogical.h"

class KivFunIf : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunIf)
    KivFunIf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
