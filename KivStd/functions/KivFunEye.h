#pragma once
// Constant arrays, ranges and design variables:
//
//   eye(3), eye(2, 3)        identity matrices ({{1, 0, 0}, {0, 1, 0}} for 2×3)
//   ones(2, 3), zeros(2, 3)  2×3 matrices of 1.0 and 0.0
//   farr(0.0, 0.5, 4)        {0, 0.5, 1, 1.5}   start, positive step and count; the values are a
//                                              running sum
//   iarr(1, 4)               {1, 2, 3, 4}      integers up to the end value
//   iarr(10, -3, 0)          {10, 7, 4, 1}     with a step; the last value does not pass the end
//   DesignVar(x)             x                 unchanged, but the value it defines becomes a
//                                              design value, evaluated in the design-variable
//                                              pass of a model load
//
// Sizes and counts are integer scalars; a size below its least value (1 rows, 0 columns for
// eye; 1 for ones and zeros), a step of farr that is not positive and a range of iarr that never
// ends are refused with a message.

#include "KivStd/functions/KivFunInit.h"

class KivFunEye : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunEye)
    KivFunEye(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunOnes : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunOnes)
    KivFunOnes(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivFunZeros : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunZeros)
    KivFunZeros(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "farr".
class KivFunVector : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunVector)
    KivFunVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "iarr".
class KivFunIntArray : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunIntArray)
    KivFunIntArray(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "DesignVar": a call imposes the evaluation moment DesignVar on the value it defines.
class KivFunDesignVar : public KivFunInit {
    KIV_RUNTIME_CLASS(KivFunDesignVar)
    KivFunDesignVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
