/*
 * Joins the arguments of a call into one array, or flattens a single argument into a vector. Each
 * overload holds one return object: Evaluate gives it its sizes, copies the elements in with
 * CopyElements and hands back that same object, so the next call of the overload overwrites the
 * result. The sizes have to be set before the copy, because the copy does not resize its target.
 * The constructors at the end only attach the overloads to their function.
 */
#include "KivStd/functions/KivFunArrayCat.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"

#include <string>

using namespace ArrayFunctions;

namespace {

// Copies the elements of `source` in storage order into `target` from element `first` on.
void CopyElements(AData& target, const AData& source, int first) {
    // An empty source is skipped, so no element pointer is asked of it. The target must already
    // have room for first + count elements.
    if (source.GetCount() > 0)
        target.CopyRange(source.Elements(), first, 0, source.GetCount());
}

// One argument "Arg" of class T: its elements as a vector.
template <typename T> class KivMonoFunArrayCat1 : public KivMonoFunction {
public:
    KivMonoFunArrayCat1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::DesignVar)) {
        // The length is left open here, because it is known only once Evaluate sees the argument.
        m_return->GetData()->SetDimensions(std::vector<std::int32_t>{ADimensions::OpenSize});
        CreateArgument<T>("Arg", EvalMoment::DesignVar);
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        const AData& argument = *arguments[0];
        AData& result = *m_return->GetData();
        // The count of elements sizes the result, not the shape: a 2×3 matrix gives a vector of 6,
        // a scalar a vector of 1.
        result.SetDimensions(std::vector<std::int32_t>{argument.GetCount()});
        CopyElements(result, argument, 0);
        return m_return;
    }

private:
    T* m_return;
};

// N arguments "Arg1" to "ArgN" of class T stacked along the first dimension: scalars and vectors
// mix freely; an array of more dimensions joins arrays of its rank whose sizes agree except in
// the first dimension. The first argument decides what the others are compared with.
template <typename T, int N> class KivMonoFunArrayCatN : public KivMonoFunction {
public:
    KivMonoFunArrayCatN(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::NotDefined)) {
        for (int i = 1; i <= N; ++i)
            CreateArgument<T>(("Arg" + std::to_string(i)).c_str());
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // An argument without a shape (a value never given one) has no entry to add.
        for (int i = 0; i < N; ++i)
            ShapedArgument(function, call, arguments, i);
        const AData& first = *arguments[0];
        const int rank = first.GetRank();
        // A scalar counts as one entry, so {1, 2} and 3 give 2 + 1 = 3. The sum is kept in 64 bits
        // so that it cannot wrap before SetSizes receives it.
        std::int64_t total = rank > 0 ? first.GetSize(0) : 1;
        for (int i = 1; i < N; ++i) {
            const AData& argument = *arguments[static_cast<std::size_t>(i)];
            // The number passed on counts from 1, as the names Arg1 to ArgN do.
            CheckAgainstFirst(function, call, first, argument, i + 1);
            total += argument.GetRank() > 0 ? argument.GetSize(0) : 1;
        }
        // Only the first dimension grows: a 2×3 and a 1×3 matrix give {3, 3}. If the first
        // argument is a scalar or a vector the loop adds nothing and the result is a vector.
        std::vector<std::int64_t> sizes = {total};
        for (int d = 1; d < rank; ++d)
            sizes.push_back(first.GetSize(d));
        AData& result = *m_return->GetData();
        SetSizes(result, function, call, sizes);
        // The offset counts elements, not rows. Matrices are stored row by row, so stacking along
        // the first dimension is plain appending: after a 2×3 matrix the next argument starts at
        // element 6.
        int offset = 0;
        for (const AData* argument : arguments) {
            CopyElements(result, *argument, offset);
            offset += argument->GetCount();
        }
        return m_return;
    }

private:
    static void CheckAgainstFirst(KivFunction& function, const AUsrIO::CallPlace& call, const AData& first,
                                  const AData& argument, int number) {
        const int rank = first.GetRank();
        const int own = argument.GetRank();
        // A scalar or vector in first place admits only scalars and vectors. An array of higher
        // rank admits only its own rank, so a vector of 3 after a 2×3 matrix is refused, not taken
        // as a further row.
        if ((rank <= 1 && own > 1) || (rank > 1 && own != rank))
            RaiseFatal(AErrorInFunction_WrongDimensionalityOfArgument(
                &function, call, number, &argument,
                "All arguments must have the same dimensionality as the first argument"));
        // After the rank check, a scalar on either side means that the other is a scalar or a
        // vector, and those have no further sizes to compare.
        if (rank == 0 || own == 0)
            return;
        // Starts at 1 because the first dimension is the one that may differ.
        for (int d = 1; d < own; ++d)
            if (argument.GetSize(d) != first.GetSize(d))
                RaiseFatal(AErrorInFunction_WrongDimensionalityOfArgument(
                    &function, call, number, &argument,
                    "All arguments must have array entries of the same dimensionality and size as the first "
                    "argument"));
    }

    T* m_return;
};

} // namespace

#include "KivStd/KivFunArrayCatOverloads.h"

KivFunArrayCat::KivFunArrayCat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // The base and the empty m_overloads already exist when the body runs, so the overloads can be
    // attached to this function.
    CreateArrayCatOverloads(this, m_overloads);
}

KivFunArrayFlatten::KivFunArrayFlatten(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateFlattenOverloads(this, m_overloads);
}
