/*
 * Builds the element-by-element mathematical functions. Those of one argument take a plain C++
 * function as template argument, and the roundings run it through a class that can name an element
 * without an integer result. Those of two arguments take an operation struct instead: Apply
 * computes a pair, and Raise reports an integer pair that has no result. Constructors, most of
 * them written by a macro, attach the overloads to their function, and MakeStartupMathFunctions
 * makes fourteen of the one-argument functions under their lower-case names.
 */
#include "KivStd/functions/KivFunElemOpr.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivMonoFunElemOprBase.h"
#include "KivStd/values/ElementMath.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMonoFunctionOnAllMembers1By1_1Arg.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/MessagePlaces.h"
#include "core/IntegerArithmetic.h"

#include <cmath>
#include <optional>
#include <string>
#include <type_traits>

namespace {

// " (element [1][2])" for an element of an array, nothing for a scalar.
std::string ElementLabel(const AData& data, int i) {
    if (data.GetRank() == 0)
        return {};
    ADataSubscriptText subscripts(data);
    return " (element " + subscripts.Text(i) + ")";
}

// --- one argument ---------------------------------------------------------------------------

// The overloads of the one-argument functions are tried in member order and made with the
// moment Const.
template <typename O> void CreateElementOverload(KivFunction* function, const char* name) {
    // CreateOverload returns the new overload, so the moment can be set on it right after it is
    // made.
    CreateOverload<O>(function, name)->GetMemberSpec().SetEvalMoment(EvalMoment::Const);
}

// FloatFunction and IntFunction of a function with real results.
template <double (*F)(double)> void CreateRealOverloads(KivFunction* function) {
    // Both overloads compute in double and have a real result. An integer element is converted
    // before F sees it, so the square root of the integer 4 is the real number 2.
    CreateElementOverload<KivMonoFunctionOnAllMembers1By1_1Arg<double, KivFloat, double, KivFloat, F>>(
        function, "FloatFunction");
    CreateElementOverload<KivMonoFunctionOnAllMembers1By1_1Arg<double, KivFloat, double, KivInt, F>>(
        function, "IntFunction");
}

// A rounding of real elements to integers. An element whose rounded value is no 32-bit integer
// stops the call with a message naming it.
template <std::optional<std::int32_t> (*F)(double)>
class KivMonoFunRounding : public KivMonoFunctionOnAllMembers1By1 {
public:
    KivMonoFunRounding(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunctionOnAllMembers1By1(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivInt>(EvalMoment::Const)) {
        CreateArgument<KivFloat>("Arg");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // The field outlives the call, and a call that ended in the error below leaves it set.
        // Without this reset the next call would report an old failure.
        m_failedElement = -1;
        // The base drives the work and reaches ApplyToElements, which is given neither the
        // function nor the place of the call. It can therefore only leave the index of the failed
        // element, and the message is made here.
        KivValue* result = KivMonoFunctionOnAllMembers1By1::Evaluate(function, call, arguments);
        // An element of 3e9, for instance, is above 2147483647 and ends here, with its value and,
        // in an array, its subscripts in the message.
        if (m_failedElement >= 0) {
            const AData& argument = *arguments.front();
            std::string text;
            argument.ElementToText(text, m_failedElement, nullptr, false);
            text += ElementLabel(argument, m_failedElement) + " rounds to no 32-bit integer";
            RaiseFatal(AErrorInFunction_General(&function, call, text.c_str(), 1, &argument));
        }
        return result;
    }

    void ApplyToElements(const KivArgumentList& arguments) override {
        const auto& argument = static_cast<const AFloatData&>(*arguments.front());
        AIntData& result = m_return->Data();
        // The count is read from the result, so the result must have its shape before this method
        // runs.
        const int n = result.GetCount();
        for (int i = 0; i < n; ++i) {
            const std::optional<std::int32_t> rounded = F(argument[i]);
            if (!rounded) {
                // The first failure ends the loop. The elements behind it keep whatever they held,
                // which does no harm because Evaluate then raises the error instead of returning
                // the result.
                m_failedElement = i;
                return;
            }
            result[i] = *rounded;
        }
    }

private:
    KivInt* m_return;
    int m_failedElement = -1;
};

// Integers need no rounding. This identity lets them be copied by the general one-argument
// overload, with no detour through double.
std::int32_t Same(std::int32_t x) {
    return x;
}

// Function1 (real elements) and Function2 (integer elements, copied) of a rounding.
template <std::optional<std::int32_t> (*F)(double)> void CreateRoundingOverloads(KivFunction* function) {
    CreateElementOverload<KivMonoFunRounding<F>>(function, "Function1");
    CreateElementOverload<
        KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, std::int32_t, KivInt, &Same>>(function,
                                                                                                 "Function2");
}

// The standard functions are overloaded, and the standard does not promise that their addresses
// can be taken. Each wrapper below is a single function from double to double that can serve as a
// template argument. Values outside the domain are not checked: acos of 2 gives a NaN, not an
// error.
double ACos(double x) {
    return std::acos(x);
}
double ASin(double x) {
    return std::asin(x);
}
double ATan(double x) {
    return std::atan(x);
}
double Abs(double x) {
    return std::fabs(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Cosh(double x) {
    return std::cosh(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Log10(double x) {
    return std::log10(x);
}
// Zero gives minus infinity and a negative number a NaN; the wrapper passes both on without a
// message.
double Log(double x) {
    return std::log(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Sinh(double x) {
    return std::sinh(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Tanh(double x) {
    return std::tanh(x);
}

// --- two arguments --------------------------------------------------------------------------

// An overload of a two-argument function: the arguments' elements paired as
// CheckArgumentDimensions allows, each pair mapped by Op::Apply(a, b, out). Where an integer pair
// may have no integer result (Op::kIntegersMayFail), Apply answers false for it and Op::Raise
// reports it.
template <typename R, typename A1, typename A2, typename Op>
class KivMonoFunPairedElements : public KivMonoFunElemOprBaseArg2<R, A1, A2> {
public:
    using KivMonoFunArg2<KivMonoFunElemOprBase, R, A1, A2>::KivMonoFunArg2;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // Has to come first: it receives the return object, and the number of pairs below is read
        // from that object.
        KivMonoFunElemOprBase::CheckArgumentDimensions(*this->m_return, function, call, arguments, true);
        const auto& a = static_cast<const typename A1::DataType&>(*arguments[0]);
        const auto& b = static_cast<const typename A2::DataType&>(*arguments[1]);
        auto& out = this->m_return->Data();
        const int n = out.GetCount();
        // Which argument meets every element of the other is decided once for the call.
        const int strideA = b.GetCount() != 1 && a.GetCount() == 1 ? 0 : 1;
        // A stride of 0 reads element 0 again and again. With a = 2 and b = {3, 4, 5}, strideA is
        // 0 and strideB is 1, which gives the pairs (2, 3), (2, 4) and (2, 5). With one element on
        // both sides the first pair is read at index 0 of each, whatever the strides are.
        const int strideB = b.GetCount() == 1 ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            const auto x = a[i * strideA];
            const auto y = b[i * strideB];
            // Chosen at compile time, because only the integer Apply of an operation that may fail
            // returns a bool; the others return void and could not be tested.
            if constexpr (Op::kIntegersMayFail && std::is_same_v<R, KivInt>) {
                // Raise does not return, so a result with an element left unset is never handed
                // back.
                if (!Op::Apply(x, y, out[i]))
                    Op::Raise(function, call, out, i, x, y);
            } else {
                // Both operands take the element type of the result. With 7 and 2.0 DivOp computes
                // 7.0 / 2.0 = 3.5, while 7 and 2 go to the integer overload.
                Op::Apply(static_cast<typename R::DataType::Element>(x),
                          static_cast<typename R::DataType::Element>(y), out[i]);
            }
        }
        return this->m_return;
    }
};

struct ATan2Op {
    static constexpr bool kIntegersMayFail = false;
    // The first argument is the ordinate, as in std::atan2: 1 and 0 give π/2, 0 and 1 give 0.
    static void Apply(double y, double x, double& out) { out = std::atan2(y, x); }
    static void Apply(std::int32_t y, std::int32_t x, std::int32_t& out) { out = IntATan2(y, x); }
};

struct DivOp {
    static constexpr bool kIntegersMayFail = true;
    // A real division by zero yields an infinity or a NaN under IEEE rules and needs no failure
    // path, so this Apply returns nothing.
    static void Apply(double a, double b, double& out) { out = a / b; }
    // The divisor is checked before the division: a zero one, or -2147483648 / -1, would trap.
    static bool Apply(std::int32_t a, std::int32_t b, std::int32_t& out) {
        const std::optional<std::int32_t> quotient = CheckedDivide(a, b);
        if (quotient)
            out = *quotient;
        return quotient.has_value();
    }
    // The message needs only the token of the call. The unnamed parameters are there because
    // Evaluate calls the Raise of every operation with the same arguments.
    [[noreturn]] static void Raise(KivFunction&, const AUsrIO::CallPlace& call, const AData&, int,
                                   std::int32_t, std::int32_t) {
        RaiseFatal(AError_DivideByZero(call.token));
    }
};

struct MultOp {
    // WrapMultiply delivers a value for each integer pair, so Evaluate tests nothing and the
    // struct needs no Raise.
    static constexpr bool kIntegersMayFail = false;
    static void Apply(double a, double b, double& out) { out = a * b; }
    static void Apply(std::int32_t a, std::int32_t b, std::int32_t& out) { out = WrapMultiply(a, b); }
};

struct PowOp {
    static constexpr bool kIntegersMayFail = true;
    static void Apply(double a, double b, double& out) { out = std::pow(a, b); }
    static bool Apply(std::int32_t a, std::int32_t b, std::int32_t& out) {
        // An empty answer leaves out untouched and makes Evaluate call Raise. 2^30 = 1073741824
        // still fits, whereas 2^31 = 2147483648 is one more than the largest 32-bit integer.
        const std::optional<std::int32_t> power = IntPower(a, b);
        if (power)
            out = *power;
        return power.has_value();
    }
    [[noreturn]] static void Raise(KivFunction& function, const AUsrIO::CallPlace& call, const AData& result,
                                   int i, std::int32_t a, std::int32_t b) {
        // The label is taken from the result, since either argument may be a single value that
        // meets many elements. Two scalars get no label, as in "10^10 lies beyond the 32-bit
        // integer range".
        const std::string text = std::to_string(a) + "^" + std::to_string(b) + ElementLabel(result, i) +
                                 " lies beyond the 32-bit integer range";
        // Passes 0 and null where the rounding names argument 1, because the failure belongs to
        // the pair and not to one argument.
        RaiseFatal(AErrorInFunction_General(&function, call, text.c_str(), 0, nullptr));
    }
};

// The four overloads of a two-argument function, in member order.
template <typename Op> void CreatePairedOverloads(KivFunction* function) {
    // The first class is that of the result, the next two are those of the arguments. One real
    // argument is enough to make the result real; only two integers give an integer.
    CreateOverload<KivMonoFunPairedElements<KivFloat, KivFloat, KivFloat, Op>>(function,
                                                                               "FloatFloatFunction");
    CreateOverload<KivMonoFunPairedElements<KivFloat, KivFloat, KivInt, Op>>(function, "FloatIntFunction");
    CreateOverload<KivMonoFunPairedElements<KivFloat, KivInt, KivFloat, Op>>(function, "IntFloatFunction");
    CreateOverload<KivMonoFunPairedElements<KivInt, KivInt, KivInt, Op>>(function, "IntIntFunction");
}

} // namespace

// The creation is pasted into the constructor body, where "this" is the new function. It must hold
// no comma outside parentheses, or the preprocessor would split it into further macro arguments;
// that is why KivFunAbs, with its long template argument lists, is written out.
#define KIV_ELEMENT_FUNCTION(ClassName, creation)                                                            \
    ClassName::ClassName(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)                       \
        : KivFunElemByElemOpr(owner, name, std::move(spec)) {                                                \
        creation;                                                                                            \
    }

// The creation call sets the kind of result: real for CreateRealOverloads, integer for
// CreateRoundingOverloads, and dependent on both arguments for CreatePairedOverloads.
KIV_ELEMENT_FUNCTION(KivFunACos, CreateRealOverloads<&ACos>(this))
KIV_ELEMENT_FUNCTION(KivFunASin, CreateRealOverloads<&ASin>(this))
KIV_ELEMENT_FUNCTION(KivFunATan, CreateRealOverloads<&ATan>(this))
KIV_ELEMENT_FUNCTION(KivFunCos, CreateRealOverloads<&Cos>(this))
KIV_ELEMENT_FUNCTION(KivFunCosh, CreateRealOverloads<&Cosh>(this))
KIV_ELEMENT_FUNCTION(KivFunExp, CreateRealOverloads<&Exp>(this))
KIV_ELEMENT_FUNCTION(KivFunLog10, CreateRealOverloads<&Log10>(this))
KIV_ELEMENT_FUNCTION(KivFunLog, CreateRealOverloads<&Log>(this))
KIV_ELEMENT_FUNCTION(KivFunSin, CreateRealOverloads<&Sin>(this))
KIV_ELEMENT_FUNCTION(KivFunSinh, CreateRealOverloads<&Sinh>(this))
KIV_ELEMENT_FUNCTION(KivFunSqrt, CreateRealOverloads<&Sqrt>(this))
KIV_ELEMENT_FUNCTION(KivFunTan, CreateRealOverloads<&Tan>(this))
KIV_ELEMENT_FUNCTION(KivFunTanh, CreateRealOverloads<&Tanh>(this))
KIV_ELEMENT_FUNCTION(KivFunCeil, CreateRoundingOverloads<&IntCeil>(this))
KIV_ELEMENT_FUNCTION(KivFunFloor, CreateRoundingOverloads<&IntFloor>(this))
KIV_ELEMENT_FUNCTION(KivFunRound, CreateRoundingOverloads<&IntRound>(this))
KIV_ELEMENT_FUNCTION(KivFunATan2, CreatePairedOverloads<ATan2Op>(this))
KIV_ELEMENT_FUNCTION(KivFunDiv, CreatePairedOverloads<DivOp>(this))
KIV_ELEMENT_FUNCTION(KivFunMult, CreatePairedOverloads<MultOp>(this))
KIV_ELEMENT_FUNCTION(KivFunPow, CreatePairedOverloads<PowOp>(this))

KivFunAbs::KivFunAbs(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunElemByElemOpr(owner, name, std::move(spec)) {
    // Keeps the kind of its argument, so an integer stays an integer. CreateRealOverloads would
    // turn it into a real number.
    CreateElementOverload<KivMonoFunctionOnAllMembers1By1_1Arg<double, KivFloat, double, KivFloat, &Abs>>(
        this, "FloatFunction");
    CreateElementOverload<
        KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, std::int32_t, KivInt, &IntAbs>>(
        this, "IntFunction");
}

void MakeStartupMathFunctions() {
    // The roundings and the two-argument functions are not in this table, so a function added to
    // the macro list above is not made here unless it is entered as well.
    static constexpr KivBuiltInFunction functions[] = {
        {"KivFunSin", "sin"},   {"KivFunASin", "asin"}, {"KivFunSinh", "sinh"},   {"KivFunCos", "cos"},
        {"KivFunACos", "acos"}, {"KivFunCosh", "cosh"}, {"KivFunTan", "tan"},     {"KivFunATan", "atan"},
        {"KivFunTanh", "tanh"}, {"KivFunLog", "log"},   {"KivFunLog10", "log10"}, {"KivFunExp", "exp"},
        {"KivFunSqrt", "sqrt"}, {"KivFunAbs", "abs"},
    };
    // Lists the same classes in the same order as the table of names; a new function needs an
    // entry in both.
    const KivRuntimeClass* const classes[] = {
        KivFunSin::GetRuntimeClass(),  KivFunASin::GetRuntimeClass(),  KivFunSinh::GetRuntimeClass(),
        KivFunCos::GetRuntimeClass(),  KivFunACos::GetRuntimeClass(),  KivFunCosh::GetRuntimeClass(),
        KivFunTan::GetRuntimeClass(),  KivFunATan::GetRuntimeClass(),  KivFunTanh::GetRuntimeClass(),
        KivFunLog::GetRuntimeClass(),  KivFunLog10::GetRuntimeClass(), KivFunExp::GetRuntimeClass(),
        KivFunSqrt::GetRuntimeClass(), KivFunAbs::GetRuntimeClass(),
    };
    MakeBuiltInFunctions(classes, functions, KivTreeRoots::GetGlobalRoot());
}
