#pragma once
// The element-wise mathematical functions of the modelling language. Each maps every element of
// its arguments to one element of the result, which has the arguments' shape:
//
//   sin({{0.0, 1.0}, {2.0, 3.0}})   a 2×2 matrix of sines
//   sqrt(4)                         2.0     an integer argument gives a real result...
//   abs(-3)                         3       ...except for abs and the roundings
//   round(-2.5)                     -3      halves round away from zero
//   mult({1, 2, 3}, 2)              {2, 4, 6}
//   div(7, 2)                       3       integers divide toward zero
//   pow(2.0, -1)                    0.5
//   atan2(1.0, 0.0)                 1.5707963267948966
//
// One-argument functions ("acos", "asin", "atan", "abs", "cos", "cosh", "exp", "log10", "log",
// "sin", "sinh", "sqrt", "tan", "tanh", "ceil", "floor", "round") have a real and an integer
// overload: FloatFunction and IntFunction, or Function1 and Function2 for the roundings. The
// roundings give integers; a rounded value that is no 32-bit integer (NaN, an infinity, 1e20) is
// refused with a message naming the element.
//
// Two-argument functions ("atan2", "div", "mult", "pow") have the overloads FloatFloatFunction,
// FloatIntFunction, IntFloatFunction and IntIntFunction; only the last gives integers (truncated
// toward zero for atan2 and pow; a product wraps around in two's complement). The arguments have
// the same shape, or one of them holds a single element that meets every element of the other;
// with a single-element first argument the result takes the second argument's shape. Real
// arithmetic follows IEEE without messages (div(1.0, 0.0) is infinite); an integer division by
// zero, or of -2147483648 by -1, reports "Division by zero", and an integer power beyond the
// 32-bit range is refused.

#include "Kivlang/KivFunction.h"

// The base of the element-wise functions.
class KivFunElemOpr : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunElemOpr)
    using KivFunction::KivFunction;
};

// The base of the functions that pair the elements of their arguments one by one.
class KivFunElemByElemOpr : public KivFunElemOpr {
    KIV_RUNTIME_CLASS(KivFunElemByElemOpr)
    using KivFunElemOpr::KivFunElemOpr;
};

#define KIV_ELEMENT_FUNCTION_CLASS(ClassName)                                                                \
    class ClassName : public KivFunElemByElemOpr {                                                           \
        KIV_RUNTIME_CLASS(ClassName)                                                                         \
        ClassName(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);                             \
    };

KIV_ELEMENT_FUNCTION_CLASS(KivFunACos)
KIV_ELEMENT_FUNCTION_CLASS(KivFunASin)
KIV_ELEMENT_FUNCTION_CLASS(KivFunATan)
KIV_ELEMENT_FUNCTION_CLASS(KivFunAbs)
KIV_ELEMENT_FUNCTION_CLASS(KivFunCos)
KIV_ELEMENT_FUNCTION_CLASS(KivFunCosh)
KIV_ELEMENT_FUNCTION_CLASS(KivFunExp)
KIV_ELEMENT_FUNCTION_CLASS(KivFunLog10)
KIV_ELEMENT_FUNCTION_CLASS(KivFunLog)
KIV_ELEMENT_FUNCTION_CLASS(KivFunSin)
KIV_ELEMENT_FUNCTION_CLASS(KivFunSinh)
KIV_ELEMENT_FUNCTION_CLASS(KivFunSqrt)
KIV_ELEMENT_FUNCTION_CLASS(KivFunTan)
KIV_ELEMENT_FUNCTION_CLASS(KivFunTanh)
KIV_ELEMENT_FUNCTION_CLASS(KivFunCeil)
KIV_ELEMENT_FUNCTION_CLASS(KivFunFloor)
KIV_ELEMENT_FUNCTION_CLASS(KivFunRound)
KIV_ELEMENT_FUNCTION_CLASS(KivFunATan2)
KIV_ELEMENT_FUNCTION_CLASS(KivFunDiv)
KIV_ELEMENT_FUNCTION_CLASS(KivFunMult)
KIV_ELEMENT_FUNCTION_CLASS(KivFunPow)

#undef KIV_ELEMENT_FUNCTION_CLASS

// Makes the one-argument functions that exist from the start of the standard library, after
// its constants: "sin", "asin", "sinh", "cos", "acos", "cosh", "tan", "atan", "tanh", "log",
// "log10", "exp", "sqrt" and "abs", in this order, as members of the global root (nothing
// without one; a function the root holds already is not made again). The roundings and the
// two-argument functions are made with the library's classes.
void MakeStartupMathFunctions();
