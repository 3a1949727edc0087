#pragma once
// The comparison functions of the modelling language, which has no comparison operators of its
// own: "eqfun" (equal), "neqfun" (not equal), "gtfun" (greater than), "gteqfun" (greater than
// or equal), "ltfun" (less than) and "lteqfun" (less than or equal). Each compares its two
// arguments element by element (pairing as ElementPairing.h says) and gives an int array of 1
// where the comparison holds and 0 where it does not.
//
//   eqfun(0.1 + 0.2, 0.3)      0      (exact: there is no tolerance)
//   eqfun(1, 1.0)              1      (an int meets a double as a double)
//   ltfun({1, 5, 3}, 4)        {1, 0, 1}
//   eqfun("abc", "ABC")        0
//
// Numbers compare as IEEE doubles (a NaN is equal to nothing and unequal to everything, +0 and
// -0 are equal) or as 32-bit ints when both are ints. Only "eqfun" and "neqfun" compare texts
// (byte for byte), enumeration values (by the integer value of their states, so On equals any
// state of value 1) and object pointers (by the complete names of the objects pointed to; two
// pointers to no object are equal).
//
// Overloads, in member order: FunctionFloatFloat, FunctionIntInt, FunctionFloatInt,
// FunctionIntFloat, and for "eqfun" and "neqfun" also FunctionStringString, FunctionEnumEnum and
// FunctionObjectPtrObjectPtr.

#include "KivStd/functions/KivFunLogical.h"

class KivFunEq : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunEq)
    KivFunEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunNotEq : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunNotEq)
    KivFunNotEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunGreaterThan : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunGreaterThan)
    KivFunGreaterThan(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunGreaterThanEq : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunGreaterThanEq)
    KivFunGreaterThanEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunLessThan : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunLessThan)
    KivFunLessThan(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunLessThanEq : public KivFunLogical {
    KIV_RUNTIME_CLASS(KivFunLessThanEq)
    KivFunLessThanEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
