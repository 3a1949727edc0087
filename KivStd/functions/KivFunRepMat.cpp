/*
 * Implements the overloads behind two array functions: one copies or tiles a value, the other
 * gives the same elements new sizes. Each overload is a template over the element kind that
 * declares its arguments in the constructor, then in Evaluate checks them, sizes its return object
 * and fills it. That return object is created once and handed out by every call, so a later call
 * of the same overload overwrites the earlier result. The two classes at the end only register the
 * overloads.
 */
#include "KivStd/functions/KivFunRepMat.h"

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

#include <algorithm>
#include <limits>

using namespace ArrayFunctions;

namespace {

// The integer count argument `index`; a negative count ends the call (0 is accepted).
std::int32_t Count(KivFunction& function, const AUsrIO::CallPlace& call, const KivMonoFunction& overload,
                   const KivArgumentList& arguments, int index) {
    // The cast holds only for an argument that the overload declared as an integer, so `index`
    // must name a KivIntVar argument.
    const std::int32_t count = static_cast<const AIntData&>(*arguments[static_cast<std::size_t>(index)])[0];
    if (count < 0)
        RaiseCountOutOfRange(function, call, overload, arguments, index, 0);
    return count;
}

// repmat(Repeat, Value): Repeat copies of Value stacked along its first dimension.
template <typename T> class KivFunRepMatMono : public KivMonoFunction {
public:
    KivFunRepMatMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::NotDefined)) {
        // The order of creation fixes the positions that Evaluate reads: 0 for the count, 1 for
        // the value.
        CreateArgument<KivIntVar>("Repeat");
        CreateArgument<T>("Value");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t n = Count(function, call, *this, arguments, 0);
        const auto& value =
            static_cast<const typename T::DataType&>(ShapedArgument(function, call, arguments, 1));
        // Sizes are held in 64 bits so that a count times a dimension cannot wrap before SetSizes
        // receives it; 100000 copies of 100000 rows already exceed 32 bits.
        std::vector<std::int64_t> sizes;
        // A scalar has no first dimension to multiply, so its n copies form a vector of length n.
        if (value.GetRank() == 0) {
            sizes.push_back(n);
        } else {
            const std::vector<std::int32_t> own = value.GetDimensions()->SizeVector();
            sizes.assign(own.begin(), own.end());
            sizes[0] *= n;
        }
        auto& result = m_return->Data();
        SetSizes(result, function, call, sizes);
        const int k = value.GetCount();
        // The last index varies fastest, so stacking along the first dimension is plain repetition
        // of the whole element sequence. For two copies of {1, 2, 3}, i = 4 reads value[1], which
        // is 2. An empty value or a count of 0 makes the result empty, so the loop never divides
        // by k = 0.
        for (int i = 0; i < result.GetCount(); ++i)
            result[i] = value[i % k];
        return m_return;
    }

private:
    T* m_return;
};

// repmat(RepeatRows, RepeatCols, Value): Value, seen as a matrix (a vector as a column), tiled
// RepeatRows times down and RepeatCols times across.
template <typename T> class KivFunRepMatMono2 : public KivMonoFunction {
public:
    KivFunRepMatMono2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::NotDefined)) {
        CreateArgument<KivIntVar>("RepeatRows");
        CreateArgument<KivIntVar>("RepeatCols");
        CreateArgument<T>("Value");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t m = Count(function, call, *this, arguments, 0);
        const std::int32_t n = Count(function, call, *this, arguments, 1);
        const auto& value =
            static_cast<const typename T::DataType&>(ShapedArgument(function, call, arguments, 2));
        if (value.GetRank() > 2)
            RaiseFatal(AErrorInFunction_General(
                &function, call, "RepMat(m,n,arr) only works with arrays of dimension up to 2", 0, nullptr));
        // Missing dimensions count as 1: a scalar becomes 1×1 and a vector of 3 becomes 3×1, so
        // one index formula serves every accepted rank.
        const int r = value.GetRank() > 0 ? value.GetSize(0) : 1;
        const int c = value.GetRank() > 1 ? value.GetSize(1) : 1;
        auto& result = m_return->Data();
        // Each count is widened before the multiplication; widening the product afterwards would
        // be too late to prevent overflow.
        SetSizes(result, function, call, {std::int64_t{m} * r, std::int64_t{n} * c});
        const int rows = result.GetSize(0);
        const int columns = result.GetSize(1);
        // Row and column wrap separately. With a 2×3 value, target element (3, 4) comes from row 3
        // % 2 = 1 and column 4 % 3 = 1, which is value[4]. If r or c is 0, the matching result
        // size is 0 too, so neither remainder is taken with a zero divisor.
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j)
                result[i * columns + j] = value[(i % r) * c + j % c];
        return m_return;
    }

private:
    T* m_return;
};

// reshape(Arg, NewSizes): Arg's elements in their order, with the new sizes.
template <typename T> class KivMonoFunArrayReshape : public KivMonoFunction {
public:
    KivMonoFunArrayReshape(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<T>(EvalMoment::DesignVar)) {
        // The number of dimensions is known only from NewSizes at the call, so the declared shape
        // is just a placeholder with one open size that Evaluate replaces.
        m_return->GetData()->SetDimensions(std::vector<std::int32_t>{ADimensions::OpenSize});
        CreateArgument<T>("Arg", EvalMoment::DesignVar);
        CreateArgument<KivIntArray>("NewSizes", EvalMoment::DesignVar);
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& data = *arguments[0];
        const auto& newSizes = static_cast<const AIntData&>(*arguments[1]);
        // The product saturates above the 32-bit range, which no element count reaches.
        constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        // Starting from 1 means that an empty NewSizes matches only data with exactly one element.
        std::int64_t product = 1;
        bool empty = false;
        for (int i = 0; i < newSizes.GetCount(); ++i) {
            if (newSizes[i] < 0)
                Raise(function, call, newSizes, "Negative numbers not accepted as dimension sizes");
            // A zero is remembered apart from the product, and the loop goes on, so a negative
            // size after it is still reported.
            empty = empty || newSizes[i] == 0;
            // Clamping after each step keeps both factors at 2^31 or less, so the 64-bit product
            // cannot overflow. Sizes {65536, 65536} give 2^32, which is clamped to 2^31 and fails
            // the comparison below instead of wrapping to 0 and matching empty data.
            product = std::min(product * std::max(newSizes[i], 1), kBeyond);
        }
        if ((empty ? 0 : product) != data.GetCount())
            Raise(function, call, newSizes,
                  "New dimension sizes do not match the data to reshape. Data is not reshaped");
        AData& result = *m_return->GetData();
        result.SetDimensions(std::vector<std::int32_t>(newSizes.ElementVector()));
        // Element order does not change, so one block copy is enough; empty data has nothing to
        // copy.
        if (data.GetCount() > 0)
            result.CopyRange(data.Elements(), 0, 0, data.GetCount());
        return m_return;
    }

private:
    [[noreturn]] static void Raise(KivFunction& function, const AUsrIO::CallPlace& call,
                                   const AData& newSizes, const char* text) {
        RaiseFatal(AErrorInFunction_General(&function, call, text, 2, &newSizes));
    }

    T* m_return;
};

} // namespace

KivFunRepMat::KivFunRepMat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateOverload<KivFunRepMatMono<KivFloat>>(this, "FloatFunction");
    CreateOverload<KivFunRepMatMono<KivInt>>(this, "IntFunction");
    CreateOverload<KivFunRepMatMono<KivEnum>>(this, "EnumFunction");
    CreateOverload<KivFunRepMatMono<KivObjectPtr>>(this, "ObjectPtrFunction");
    // These take three arguments where the group above takes two, so the number of arguments tells
    // the two forms apart.
    CreateOverload<KivFunRepMatMono2<KivFloat>>(this, "Float2Function");
    CreateOverload<KivFunRepMatMono2<KivInt>>(this, "Int2Function");
    CreateOverload<KivFunRepMatMono2<KivEnum>>(this, "Enum2Function");
    CreateOverload<KivFunRepMatMono2<KivObjectPtr>>(this, "ObjectPtr2Function");
}

KivFunArrayReshape::KivFunArrayReshape(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunArrayReshape<KivObjectPtr>>(this, "ObjectPtrFunction");
    CreateOverload<KivMonoFunArrayReshape<KivFloat>>(this, "FloatFunction");
    CreateOverload<KivMonoFunArrayReshape<KivInt>>(this, "IntFunction");
    CreateOverload<KivMonoFunArrayReshape<KivString>>(this, "StringFunction");
    CreateOverload<KivMonoFunArrayReshape<KivFile>>(this, "FileFunction");
    CreateOverload<KivMonoFunArrayReshape<KivEnum>>(this, "EnumFunction");
}
