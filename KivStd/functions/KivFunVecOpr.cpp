/*
 * Reduces arrays along their last dimension: each row becomes one element of the result, which has
 * the argument's shape without that dimension. Overload templates do the walking, for a lone
 * array, an array with a scalar, or ordinates with abscissae. The first two hand each row, as a
 * pointer and a length, to a rule that forwards to VectorReductions, which keeps shapes and
 * arithmetic apart. Evaluate refuses empty arguments, then shapes the result and then fills it,
 * because the loops take the number of rows from the shaped result. The constructors at the end
 * choose which classes and rules stand under which overload name.
 */
#include "KivStd/functions/KivFunVecOpr.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivMonoFunElemOprBase.h"
#include "KivStd/values/RaiseFatal.h"
#include "KivStd/values/VectorReductions.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"

#include <algorithm>
#include <cstdint>
#include <vector>

void KivMonoFunVecBase::SetReducedDimensions(KivValue& result, const AData& argument) {
    // Works on a copy of the sizes, so the argument keeps its shape: {2, 3, 4} gives {2, 3}, and
    // {5} gives a scalar. A scalar has no size to drop and stays one.
    std::vector<std::int32_t> sizes = argument.GetDimensions()->SizeVector();
    if (!sizes.empty())
        sizes.pop_back();
    result.GetData()->SetDimensions(sizes);
}

namespace {

// The length of the rows along the last dimension; 1 for a scalar.
int RowLength(const AData& data) {
    // Taking a scalar as a row of one element lets the reductions treat it like any array.
    return data.GetRank() > 0 ? data.GetSize(data.GetRank() - 1) : 1;
}

// The first element of data that has elements.
template <typename C> const typename C::DataType::Element* ElementsOf(const AData& data) {
    // Data without elements must not come here, since element 0 would not exist; the Evaluate
    // methods test the counts first. The static_cast relies on the overload's argument class to
    // fix the data's type.
    return &static_cast<const typename C::DataType&>(data)[0];
}

// An overload of one argument "Arg" of class A with the result "Return" of class R: each row of
// the argument reduced by Rule::Row(x, n).
template <typename R, typename A, typename Rule> class KivMonoFunRowReduction : public KivMonoFunVecBase {
public:
    KivMonoFunRowReduction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunVecBase(owner, name, std::move(spec)),
          m_return(CreateReturnObject<R>(EvalMoment::Const)) {
        CreateArgument<A>("Arg");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& x = *arguments[0];
        // Also catches shapes such as {3, 0}, whose result would have three elements but no values
        // to reduce. The code below counts on this call not returning.
        if (x.GetCount() == 0)
            function.ReportUnsupportedArguments(call.token, arguments);
        SetReducedDimensions(*m_return, x);
        const int n = RowLength(x);
        const auto* elements = ElementsOf<A>(x);
        auto& out = m_return->Data();
        // Rows lie one after another, so row i starts at i * n: a {2, 3} array has rows at 0 and
        // 3. The cast makes the product in the wider type, so large arrays do not overflow an int.
        for (int i = 0; i < out.GetCount(); ++i)
            out[i] = Rule::Row(elements + static_cast<std::ptrdiff_t>(i) * n, n);
        return m_return;
    }

private:
    R* m_return;
};

// Binds the shared two-argument overload to KivMonoFunVecBase, which brings in
// SetReducedDimensions.
template <typename R, typename A1, typename A2>
using KivMonoFunVecBase_Arg2 = KivMonoFunArg2<KivMonoFunVecBase, R, A1, A2>;

// An overload of the array Arg1 (class A) and the scalar Arg2 (class S) with the result class R:
// each row of the array reduced by Rule::Row(x, n, s) with the scalar s.
template <typename R, typename A, typename S, typename Rule>
class KivMonoFunRowWithScalar : public KivMonoFunVecBase_Arg2<R, A, S> {
public:
    using KivMonoFunArg2<KivMonoFunVecBase, R, A, S>::KivMonoFunArg2;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& x = *arguments[0];
        // The scalar is tested as well, because its element 0 is read below.
        if (x.GetCount() == 0 || arguments[1]->GetCount() == 0)
            function.ReportUnsupportedArguments(call.token, arguments);
        // The base class depends on the template parameters, so its members are found only through
        // this->.
        this->SetReducedDimensions(*this->m_return, x);
        const int n = RowLength(x);
        const auto* elements = ElementsOf<A>(x);
        // Bound by reference, so a text to look for is not copied here; one scalar serves all
        // rows.
        const auto& scalar = *ElementsOf<S>(*arguments[1]);
        auto& out = this->m_return->Data();
        for (int i = 0; i < out.GetCount(); ++i)
            out[i] = Rule::Row(elements + static_cast<std::ptrdiff_t>(i) * n, n, scalar);
        return this->m_return;
    }
};

// "secint": the trapezoid integral of each row of the ordinates Arg1 (class Y) over the
// abscissae Arg2 (class T).
template <typename Y, typename T> class KivMonoFunSecInt : public KivMonoFunVecBase_Arg2<KivFloat, Y, T> {
public:
    using KivMonoFunArg2<KivMonoFunVecBase, KivFloat, Y, T>::KivMonoFunArg2;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& y = *arguments[0];
        const AData& t = *arguments[1];
        if (y.GetCount() == 0 || t.GetCount() == 0)
            function.ReportUnsupportedArguments(call.token, arguments);
        const int rowLength = RowLength(y);
        // A plain list of abscissae is used for every row of the ordinates; otherwise the
        // abscissae come row by row.
        const bool sharedAbscissae = t.GetRank() == 1;
        // Has to come before the pointer arithmetic below, which trusts the shapes and would
        // otherwise read past the abscissae.
        CheckShapes(function, call, y, t, rowLength, sharedAbscissae);
        this->SetReducedDimensions(*this->m_return, y);
        // A shared list may be longer than the rows: with ordinates {2, 3} and 5 abscissae, n is 3
        // and the last two abscissae are not used.
        const int n = std::min(RowLength(t), rowLength);
        const auto* ordinates = ElementsOf<Y>(y);
        const auto* abscissae = ElementsOf<T>(t);
        AFloatData& out = this->m_return->Data();
        for (int i = 0; i < out.GetCount(); ++i) {
            const std::ptrdiff_t row = i;
            // For the ordinates 1, 3, 5 over 0, 1, 2 the trapezoids are 2 and 4, so the integral
            // is 6. Shared abscissae start at 0 for each row.
            out[i] = VectorReductions::Trapezoid(ordinates + row * rowLength,
                                                 abscissae + (sharedAbscissae ? 0 : row * n), n);
        }
        return this->m_return;
    }

private:
    static void CheckShapes(KivFunction& function, const AUsrIO::CallPlace& call, const AData& y,
                            const AData& t, int rowLength, bool sharedAbscissae) {
        const int32_t* ordinateShape = y.GetDimensions()->SizeList();
        // A single ordinate has no row that a list of abscissae could belong to, so the ordinates
        // are reported as the wrong argument. In the other shape errors it is the abscissae.
        if (sharedAbscissae && y.GetRank() == 0)
            RaiseFatal(AErrorInFunction_WrongDimensionalityOfArgument(&function, call, 1, &y, ordinateShape,
                                                                      nullptr));
        bool fits = true;
        if (sharedAbscissae) {
            // Longer is accepted, shorter is not: each ordinate needs its abscissa.
            fits = t.GetSize(0) >= rowLength;
        } else {
            // The rank is compared first so that the loop asks only for sizes that `t` has; it
            // stops at the first difference. For ordinates {2, 3}, abscissae {3, 2} fail at d = 0.
            // Two scalars fit, with nothing to compare.
            fits = t.GetRank() >= y.GetRank();
            for (int d = 0; fits && d < y.GetRank(); ++d)
                fits = t.GetSize(d) == y.GetSize(d);
        }
        if (!fits) {
            // The message gets two shapes, that of the ordinates and a single row. No length is
            // passed with the array, so EndMarker closes it.
            const int32_t row[] = {rowLength, ADimensions::EndMarker};
            RaiseFatal(
                AErrorInFunction_WrongDimensionalityOfArgument(&function, call, 2, &t, ordinateShape, row));
        }
    }
};

namespace rules {

// Returns the element type, so the sum of an int row is an int; Product, Max and Min do the same.
struct Sum {
    template <typename T> static T Row(const T* x, int n) { return VectorReductions::Sum(x, n); }
};
// Returns a double for int rows too: the mean of 1 and 2 is 1.5. Its overloads therefore both have
// a float result.
struct Mean {
    template <typename T> static double Row(const T* x, int n) { return VectorReductions::Mean(x, n); }
};
struct Product {
    template <typename T> static T Row(const T* x, int n) { return VectorReductions::Product(x, n); }
};
// Each row has at least one element here, because Evaluate refuses arguments without any and all
// rows have the same length.
struct Max {
    template <typename T> static T Row(const T* x, int n) { return VectorReductions::Max(x, n); }
};
struct Min {
    template <typename T> static T Row(const T* x, int n) { return VectorReductions::Min(x, n); }
};
// The result is a position, not a value, so it is an int whatever the elements are.
struct ArgMax {
    template <typename T> static std::int32_t Row(const T* x, int n) {
        return VectorReductions::ArgMax(x, n);
    }
};
struct ArgMin {
    template <typename T> static std::int32_t Row(const T* x, int n) {
        return VectorReductions::ArgMin(x, n);
    }
};
// The value has the same type T as the elements, so each overload must pair an array class with
// the scalar class of its own kind.
struct Find {
    template <typename T> static std::int32_t Row(const T* x, int n, const T& value) {
        return VectorReductions::Find(x, n, value);
    }
};
// The order has a type of its own, so rows and orders of either number kind can be combined.
struct NormP {
    template <typename T, typename P> static double Row(const T* x, int n, P order) {
        return VectorReductions::NormP(x, n, order);
    }
};
struct Norm2 {
    template <typename T> static double Row(const T* x, int n) { return VectorReductions::Norm2(x, n); }
};

} // namespace rules

// FloatFunction and IntFunction of a reduction whose result has the argument's kind.
template <typename Rule> void CreateSameKindOverloads(KivFunction* function) {
    CreateOverload<KivMonoFunRowReduction<KivFloat, KivFloat, Rule>>(function, "FloatFunction");
    CreateOverload<KivMonoFunRowReduction<KivInt, KivInt, Rule>>(function, "IntFunction");
}

// FloatFunction and IntFunction of a reduction whose result is always of class R.
template <typename R, typename Rule> void CreateFixedKindOverloads(KivFunction* function) {
    CreateOverload<KivMonoFunRowReduction<R, KivFloat, Rule>>(function, "FloatFunction");
    CreateOverload<KivMonoFunRowReduction<R, KivInt, Rule>>(function, "IntFunction");
}

} // namespace

// `creation` is a single macro argument. A call with a comma between its template arguments, such
// as <KivFloat, rules::Mean>, needs parentheses around it, or the preprocessor would split it in
// two.
#define KIV_VECTOR_FUNCTION(ClassName, creation)                                                             \
    ClassName::ClassName(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)                       \
        : KivFunVecOpr(owner, name, std::move(spec)) {                                                       \
        creation;                                                                                            \
    }

KIV_VECTOR_FUNCTION(KivFunVecSum, CreateSameKindOverloads<rules::Sum>(this))
KIV_VECTOR_FUNCTION(KivFunVecMean, (CreateFixedKindOverloads<KivFloat, rules::Mean>(this)))
KIV_VECTOR_FUNCTION(KivFunVecProd, CreateSameKindOverloads<rules::Product>(this))
KIV_VECTOR_FUNCTION(KivFunVecMax, CreateSameKindOverloads<rules::Max>(this))
KIV_VECTOR_FUNCTION(KivFunVecMin, CreateSameKindOverloads<rules::Min>(this))
KIV_VECTOR_FUNCTION(KivFunVecArgMax, (CreateFixedKindOverloads<KivInt, rules::ArgMax>(this)))
KIV_VECTOR_FUNCTION(KivFunVecArgMin, (CreateFixedKindOverloads<KivInt, rules::ArgMin>(this)))

KivFunVecArgFind::KivFunVecArgFind(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunVecOpr(owner, name, std::move(spec)) {
    // Besides the two number kinds this function takes texts; its result is an int position in all
    // three overloads.
    CreateOverload<KivMonoFunRowWithScalar<KivInt, KivFloat, KivFloatVar, rules::Find>>(this,
                                                                                        "FloatFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivInt, KivInt, KivIntVar, rules::Find>>(this, "IntFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivInt, KivString, KivStringVar, rules::Find>>(this,
                                                                                          "StringFunction");
}

KivFunVecVNorm::KivFunVecVNorm(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunVecOpr(owner, name, std::move(spec)) {
    // Without a second argument the rule is Norm2; with one, NormP takes it as the order. The
    // names of the NormP overloads give the kind of the array first and that of the order second.
    CreateOverload<KivMonoFunRowReduction<KivFloat, KivFloat, rules::Norm2>>(this, "Norm2FloatFunction");
    CreateOverload<KivMonoFunRowReduction<KivFloat, KivInt, rules::Norm2>>(this, "Norm2IntFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivFloat, KivFloat, KivVar, rules::NormP>>(
        this, "NormFloatFloatFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivFloat, KivFloat, KivIntVar, rules::NormP>>(
        this, "NormFloatIntFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivFloat, KivInt, KivVar, rules::NormP>>(this,
                                                                                    "NormIntFloatFunction");
    CreateOverload<KivMonoFunRowWithScalar<KivFloat, KivInt, KivIntVar, rules::NormP>>(this,
                                                                                       "NormIntIntFunction");
}

KivFunVecSecInt::KivFunVecSecInt(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunVecOpr(owner, name, std::move(spec)) {
    // The names give the kind of the ordinates first and that of the abscissae second. The result
    // is a float in all four, since int inputs can give fractions too: the ordinates 0, 1 over 0,
    // 1 give 0.5.
    CreateOverload<KivMonoFunSecInt<KivFloat, KivFloat>>(this, "FloatFloatFunction");
    CreateOverload<KivMonoFunSecInt<KivFloat, KivInt>>(this, "FloatIntFunction");
    CreateOverload<KivMonoFunSecInt<KivInt, KivInt>>(this, "IntIntFunction");
    CreateOverload<KivMonoFunSecInt<KivInt, KivFloat>>(this, "IntFloatFunction");
}
