#pragma once
// The vector functions of the modelling language: each reduces an array along its last
// dimension to one value per row, so the result has one dimension fewer (a scalar counts as one
// row of one element):
//
//   sum({{1, 2}, {3, 4}})          {3, 7}
//   mean({1, 2})                   1.5          always real
//   prod, max, min                 in the argument's kind
//   argmax({1, 3, 3})              1            the first index of the extreme, from 0
//   argfind({"Hip", "Knee"}, "Knee")  1         -1 when no element equals the value
//   vnorm({3, 4})                  5.0          vnorm(X, p): the p-norm
//   secint({0, 1, 4}, {0, 1, 2})   3.0          the trapezoid integral of the ordinates over
//                                               the abscissae
//
// Overloads, in member order: FloatFunction and IntFunction ("argfind" also StringFunction, with
// a scalar value to find); "vnorm": Norm2FloatFunction, Norm2IntFunction, then
// NormFloatFloatFunction, NormFloatIntFunction, NormIntFloatFunction and NormIntIntFunction with a
// scalar order; "secint": FloatFloatFunction, FloatIntFunction, IntIntFunction and
// IntFloatFunction. An argument without elements is refused. A NaN wins "max" and "min" only in
// the first place of a row; integer sums and products wrap around in two's complement.
//
// "secint" takes abscissae of one dimension, used for every row (they may be longer than the
// rows), or abscissae whose leading sizes are the ordinates' sizes, a row for each row. A row of
// one point integrates to 0.

#include "Kivlang/KivFunction.h"

// The base of the vector functions.
class KivFunVecOpr : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunVecOpr)
    using KivFunction::KivFunction;
};

#define KIV_VECTOR_FUNCTION_CLASS(ClassName)                                                                 \
    class ClassName : public KivFunVecOpr {                                                                  \
        KIV_RUNTIME_CLASS(ClassName)                                                                         \
        ClassName(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);                             \
    };

KIV_VECTOR_FUNCTION_CLASS(KivFunVecSum)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecMean)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecProd)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecMax)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecMin)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecArgMax)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecArgMin)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecArgFind)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecVNorm)
KIV_VECTOR_FUNCTION_CLASS(KivFunVecSecInt)

#undef KIV_VECTOR_FUNCTION_CLASS

// The base of the vector functions' overloads.
class KivMonoFunVecBase : public KivMonoFunction {
public:
    using KivMonoFunction::KivMonoFunction;

    // Gives the result the argument's shape without its last dimension (a scalar for a scalar
    // or a vector).
    static void SetReducedDimensions(KivValue& result, const AData& argument);
};
