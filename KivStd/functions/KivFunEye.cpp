/*
 * Builds the overloads behind eye, ones, zeros, farr, iarr and DesignVar. Each overload's
 * constructor creates its result object and declares its arguments, and the order of those
 * declarations fixes the positions that Evaluate reads. Except for DesignVar, which only assigns
 * its argument, Evaluate checks the argument values first, then sizes the result through SetSizes
 * and last writes the elements. The result object belongs to the overload and is filled again by
 * the next call, so a returned pointer shows the latest result only. The function classes at the
 * end just register these overloads under their member names.
 */
#include "KivStd/functions/KivFunEye.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/ArrayRanges.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include <optional>

using namespace ArrayFunctions;

namespace {

// The integer scalar argument `index`.
std::int32_t IntArgument(const KivArgumentList& arguments, int index) {
    // The cast is unchecked and element 0 is read directly, so `index` must be the position of an
    // argument declared as KivIntVar.
    return static_cast<const AIntData&>(*arguments[static_cast<std::size_t>(index)])[0];
}

// The integer scalar argument `index`; below `lower` it ends the call.
std::int32_t SizeArgument(KivFunction& function, const AUsrIO::CallPlace& call,
                          const KivMonoFunction& overload, const KivArgumentList& arguments, int index,
                          std::int32_t lower) {
    const std::int32_t size = IntArgument(arguments, index);
    // The bound itself is accepted: with `lower` 1 a size of 1 passes and 0 is refused. The
    // overload is handed on because the message takes the argument's name from it.
    if (size < lower)
        RaiseCountOutOfRange(function, call, overload, arguments, index, lower);
    return size;
}

// An overload whose result "Return" is of class R, with the integer scalar arguments named.
template <typename R> class KivFunSizedMono : public KivMonoFunction {
public:
    // Creates the result and one integer argument per name. The place of a name in the list is the
    // index that Evaluate later gives to SizeArgument, so reordering the names swaps rows and
    // columns.
    KivFunSizedMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                    std::initializer_list<const char*> integerArguments)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<R>(EvalMoment::NotDefined)) {
        for (const char* argument : integerArguments)
            CreateArgument<KivIntVar>(argument);
    }

    // Gives the same object that Matrix fills and Evaluate returns.
    KivValue* GetReturnObject() override { return m_return; }

protected:
    // The result as a rows × columns matrix, every element `fill`, then 1.0 on the diagonal when
    // asked.
    KivValue* Matrix(KivFunction& function, const AUsrIO::CallPlace& call, std::int32_t rows,
                     std::int32_t columns, double fill, bool identity) {
        AFloatData& result = m_return->Data();
        // Sizing comes before the loops because GetCount below must already tell the new number of
        // elements. Both sizes are widened to 64 bits here, so SetSizes can refuse a product that
        // would overflow 32 bits.
        SetSizes(result, function, call, {rows, columns});
        for (int i = 0; i < result.GetCount(); ++i)
            result[i] = fill;
        // Elements lie row by row, so diagonal element i is at i * columns + i: a 2×3 matrix gets
        // 1.0 at flat elements 0 and 4. The loop stops at the shorter side; without that a 3×2
        // matrix would be written at element 6, past its end.
        if (identity)
            for (int i = 0; i < rows && i < columns; ++i)
                result[i * columns + i] = 1.0;
        return m_return;
    }

    // Set once by the constructor; subclasses reach it through Matrix.
    R* m_return;
};

// eye(NumberOfRows): the square identity.
class KivFunEyeMono1 : public KivFunSizedMono<KivMatrix> {
public:
    KivFunEyeMono1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunSizedMono(owner, name, std::move(spec), {"NumberOfRows"}) {}

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // One size serves as both rows and columns: eye(3) sets flat elements 0, 4 and 8 of nine.
        const std::int32_t n = SizeArgument(function, call, *this, arguments, 0, 1);
        return Matrix(function, call, n, n, 0.0, true);
    }
};

// eye(nRows, nCols): 1.0 where the row index equals the column index.
class KivFunEyeMono2 : public KivFunSizedMono<KivMatrix> {
public:
    KivFunEyeMono2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunSizedMono(owner, name, std::move(spec), {"nRows", "nCols"}) {}

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t rows = SizeArgument(function, call, *this, arguments, 0, 1);
        // Zero columns are accepted and give a matrix without elements, while zero rows are
        // refused. Rows are checked first, so when both sizes are too small the message is about
        // nRows.
        const std::int32_t columns = SizeArgument(function, call, *this, arguments, 1, 0);
        return Matrix(function, call, rows, columns, 0.0, true);
    }
};

// ones(NumberOfRows, NumberOfCols) and zeros(NumberOfRows, NumberOfCols).
template <typename R, int Fill> class KivFunFilledMono : public KivFunSizedMono<R> {
public:
    KivFunFilledMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunSizedMono<R>(owner, name, std::move(spec), {"NumberOfRows", "NumberOfCols"}) {}

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t rows = SizeArgument(function, call, *this, arguments, 0, 1);
        const std::int32_t columns = SizeArgument(function, call, *this, arguments, 1, 1);
        // Fill is an integer template argument that becomes a double here. The call needs `this->`
        // because the base class depends on R, and the compiler does not look up plain names in
        // such a base.
        return this->Matrix(function, call, rows, columns, Fill, false);
    }
};

// farr(StartVal, StepVal, ValCount): a running sum from the start by the positive step.
class KivFunVectorMono1 : public KivMonoFunction {
public:
    // Derives from KivMonoFunction directly because the first two arguments are floats, which
    // KivFunSizedMono cannot declare.
    KivFunVectorMono1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivVector>(EvalMoment::NotDefined)) {
        CreateArgument<KivFloatVar>("StartVal");
        CreateArgument<KivFloatVar>("StepVal");
        CreateArgument<KivIntVar>("ValCount");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const double start = static_cast<const AFloatData&>(*arguments[0])[0];
        const double step = static_cast<const AFloatData&>(*arguments[1])[0];
        // A step that is not a number is refused too: the values would all be NaN but the first.
        if (!(step > 0.0))
            RaisePositiveOutOfRange(function, call, *this, arguments, 1, 0.0);
        const std::int32_t n = IntArgument(arguments, 2);
        // A count of zero passes and gives a vector without elements.
        if (n < 0)
            RaiseCallError(function, call, arguments, 2, "ValCount cannot be negative");
        AFloatData& result = m_return->Data();
        SetSizes(result, function, call, {n});
        // The element pointer is taken after SetSizes, so that it refers to storage for n values.
        // Because the values come from repeated addition, rounding errors add up along a long
        // vector; computing start + i * step instead would change the last digits of existing
        // results.
        RunningSum(start, step, n, result.DoubleElements());
        return m_return;
    }

private:
    KivVector* m_return;
};

// iarr(StartVal, EndVal) and iarr(StartVal, StepVal, EndVal): the integers from the start by the
// step (1 without one) that do not pass the end.
class KivFunIntArrayMono : public KivMonoFunction {
public:
    // One class serves both forms of iarr. `withStep` decides whether StepVal is declared, and
    // with it whether EndVal is argument 1 or argument 2.
    KivFunIntArrayMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, bool withStep)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivIntArray>(EvalMoment::NotDefined)), m_withStep(withStep) {
        CreateArgument<KivIntVar>("StartVal");
        if (withStep)
            CreateArgument<KivIntVar>("StepVal");
        CreateArgument<KivIntVar>("EndVal");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t start = IntArgument(arguments, 0);
        // These positions must match the declarations in the constructor: iarr(1, 4) reads the end
        // from position 1, iarr(10, -3, 0) from position 2.
        const std::int32_t step = m_withStep ? IntArgument(arguments, 1) : 1;
        const std::int32_t end = IntArgument(arguments, m_withStep ? 2 : 1);
        // The length is kept in 64 bits because a range over all 32-bit integers has 4294967296
        // elements, which SetSizes must see in full to refuse it. No value means that the range
        // never ends.
        const std::optional<std::int64_t> length =
            m_withStep ? IntRangeLength(start, step, end) : IntRangeLength(start, end);
        // The index -1 ties the error to no single argument, since the fault lies in the three
        // values together.
        if (!length)
            RaiseCallError(function, call, arguments, -1, "Start, End and Step define an infinite list.");
        AIntData& result = m_return->Data();
        SetSizes(result, function, call, {*length});
        // After SetSizes the count equals the length and fits an int. For iarr(10, -3, 0) that is
        // four elements: 10, 7, 4 and 1.
        IntRange(start, step, result.GetCount(), result.IntElements());
        return m_return;
    }

private:
    KivIntArray* m_return;
    // Fixed at construction, because it must go on matching the arguments declared there.
    bool m_withStep;
};

// DesignVar(Arg): Arg unchanged.
template <typename T> class KivMonoFunDesignVar : public KivMonoFunction {
public:
    // Both the result and the argument are created with the moment DesignVar, where the other
    // overloads here leave it NotDefined.
    KivMonoFunDesignVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::DesignVar)) {
        CreateArgument<T>("Arg", EvalMoment::DesignVar);
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        // Result and argument are declared with the same class T, so the data is assigned without
        // a cast to a particular kind.
        m_return->GetData()->Assign(*arguments[0]);
        return m_return;
    }

private:
    T* m_return;
};

} // namespace

KivFunEye::KivFunEye(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateOverload<KivFunEyeMono1>(this, "Function1");
    // The two overloads differ in their number of arguments: one size for a square matrix, two for
    // any other.
    CreateOverload<KivFunEyeMono2>(this, "Function2");
}

KivFunOnes::KivFunOnes(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // ones returns a KivFloat and zeros a KivMatrix, although both fill a rows × columns result in
    // the same way.
    CreateOverload<KivFunFilledMono<KivFloat, 1>>(this, "Function1");
}

KivFunZeros::KivFunZeros(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateOverload<KivFunFilledMono<KivMatrix, 0>>(this, "Function1");
}

KivFunVector::KivFunVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateOverload<KivFunVectorMono1>(this, "Function1");
}

KivFunIntArray::KivFunIntArray(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // The last value is passed on to the constructor as `withStep`.
    CreateOverload<KivFunIntArrayMono>(this, "Function1", false);
    CreateOverload<KivFunIntArrayMono>(this, "Function2", true);
}

KivFunDesignVar::KivFunDesignVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // One overload for each kind of data, so that the result has the kind of the argument.
    CreateOverload<KivMonoFunDesignVar<KivObjectPtr>>(this, "ObjectFunction");
    CreateOverload<KivMonoFunDesignVar<KivFloat>>(this, "FloatFunction");
    CreateOverload<KivMonoFunDesignVar<KivInt>>(this, "IntFunction");
    CreateOverload<KivMonoFunDesignVar<KivString>>(this, "StringFunction");
    CreateOverload<KivMonoFunDesignVar<KivEnum>>(this, "EnumFunction");
    CreateOverload<KivMonoFunDesignVar<KivFile>>(this, "FileFunction");
    // The moment is set on the function as well as on the result and argument of each overload.
    SetEvaluationMoment(EvalMoment::DesignVar);
}
