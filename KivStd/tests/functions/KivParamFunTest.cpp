/*
 * Checks the base class of parametric functions with a minimal function, Coef times t, whose
 * results are easy to work out by hand. New coefficients mark the prepared data as out of date;
 * the next update rebuilds it if the coefficients really changed, sets the output shape and raises
 * a counter. Calls from a model depend on that counter, and so indirectly on the coefficients. The
 * overload then evaluates the function for each element of its argument and returns one of two
 * result objects. The modules must be started before an object is created, and the objects must be
 * gone before shutdown.
 */
#include "KivStd/functions/KivParamFun.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A parametric function for the test: Coef·t, of the shape of "Coef"; its derivative of order 1
// is Coef, higher orders give 0. It counts its preparations.
class LineParamFun : public KivParamFun {
public:
    LineParamFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivParamFun(owner, name, std::move(spec)),
          coef(CreateMember<KivFloat>(this, "Coef", InitDemand::Optional, EvalMoment::DesignVar)) {
        // Registers Coef as data the function is built from. The first test finds it again among
        // the dependencies of the counter.
        AddDefiningMember(*coef);
    }
    void PrepareFunctionData() override {
        ++prepared;
        // Copies the shape of Coef to the output. A scalar has rank 0, which leaves the list empty
        // and still means one output element.
        std::vector<std::int32_t> sizes;
        for (int i = 0; i < coef->Data().GetRank(); ++i)
            sizes.push_back(coef->Data().GetSize(i));
        SetOutputSizes(sizes);
    }
    void Evaluate(double* out, double t) override { EvaluateDerivative(out, t, 0); }
    // Writes GetOutputCount() values, so out must have room for them. With Coef {2, 3} and t =
    // 0.5, order 0 gives {1, 1.5} and order 1 gives {2, 3} whatever t is.
    void EvaluateDerivative(double* out, double t, int order) override {
        for (int i = 0; i < GetOutputCount(); ++i)
            out[i] = order == 0 ? coef->Data()[i] * t : order == 1 ? coef->Data()[i] : 0.0;
    }

    KivFloat* coef;
    // Tells a real rebuild from an update that only raised the counter.
    int prepared = 0;
};

// An empty shape makes one scalar element, and {0} makes none. Too few values throw through at();
// surplus ones are ignored.
std::shared_ptr<AFloatData> Floats(const std::vector<std::int32_t>& shape,
                                   const std::vector<double>& values) {
    auto data = std::make_shared<AFloatData>();
    data->SetDimensions(shape);
    for (int i = 0; i < data->GetCount(); ++i)
        (*data)[i] = values.at(static_cast<std::size_t>(i));
    return data;
}

// Returns a copy, which stays valid when a later call overwrites the result object. It reads the
// elements as doubles, so it is meant for float values only.
std::vector<double> Elements(const KivValue& value) {
    const AData& data = *value.GetData();
    return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
}

std::vector<std::int32_t> Sizes(const KivValue& value) {
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < value.GetData()->GetRank(); ++i)
        sizes.push_back(value.GetData()->GetSize(i));
    return sizes;
}

class KivParamFunTest : public testing::Test {
protected:
    void SetUp() override {
        // Startup comes first because the folder and the function created below rely on the
        // registered classes.
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        owner = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
        // The function is handed to the folder as its owner and is not deleted by the fixture; fun
        // is only a way to reach it.
        fun = new LineParamFun(owner.get(), ACollectedStr::Collect("Line"),
                               MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    }
    void TearDown() override {
        // The objects go first, while the runtime they belong to is still up.
        owner.reset();
        KivanoShutdown();
    }
    // Sets Coef and runs one DesignVar update as the loader does: the reset, then the counter.
    void Update(const std::vector<std::int32_t>& shape, const std::vector<double>& values) {
        fun->coef->Data().SetDimensions(shape);
        for (int i = 0; i < fun->coef->Data().GetCount(); ++i)
            fun->coef->Data()[i] = values.at(static_cast<std::size_t>(i));
        // The results are not used. Both moments are asked for before the reset; the function's
        // own data moment is NotDefined before the first Update and DesignVar after it.
        fun->GetUpdFunData().GetEvaluationMoment();
        fun->coef->GetEvaluationMoment();
        // The reset has to precede the update, since data that counts as up to date would not be
        // rebuilt.
        fun->ResetForMoment(EvalMoment::DesignVar);
        fun->UpdateFunctionData();
    }
    // The result is one of the overload's own return objects, so the caller must not delete it and
    // should read it before the next call.
    KivValue* Call(const std::shared_ptr<AFloatData>& argument) {
        const KivArgumentList arguments = {argument.get()};
        return fun->GetMonoFunction().Evaluate(*fun, AUsrIO::CallPlace{}, arguments);
    }
    int Count() const { return fun->GetUpdFunData().Data()[0]; }

    std::unique_ptr<KivFolder> owner;
    LineParamFun* fun = nullptr;
};

} // namespace

TEST_F(KivParamFunTest, TheBaseDeclaresItsOverloadAndCounterAndHangsCallsOnTheCounter) {
    KivObject* function = fun->FindMemberByName(ACollectedStr::Collect("Function"));
    ASSERT_EQ(function, &fun->GetMonoFunction());
    // The overload is not a class of its own: it reports the descriptor of the overloads.
    EXPECT_EQ(function->GetDynamicRuntimeClass(), KivMonoFunction::GetRuntimeClass());
    EXPECT_EQ(function->GetMemberSpec(),
              MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_EQ(fun->GetMonoFunction().GetReturn().GetName().GetView(), "Return");
    EXPECT_EQ(fun->GetMonoFunction().GetReturnObject(), &fun->GetMonoFunction().GetReturn());
    // The tensor result has no owner, unlike Return, which is reached as a named part of the
    // overload.
    EXPECT_EQ(fun->GetMonoFunction().GetReturnTensor().GetOwner(), nullptr);

    KivIntVar& counter = fun->GetUpdFunData();
    EXPECT_EQ(fun->FindMemberByName(ACollectedStr::Collect("UpdFunData")), &counter);
    EXPECT_EQ(counter.GetMemberSpec().GetAccess(), AccessLevel::System);
    EXPECT_EQ(counter.GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(counter.Data()[0], 0);
    EXPECT_TRUE(counter.HasEvaluationFunction());
    const auto& extra = fun->GetExtraDependencies();
    // These two searches show the chain: the function names the counter as an extra dependency,
    // and the counter in turn depends on Coef.
    EXPECT_NE(std::find(extra.begin(), extra.end(), &counter), extra.end());
    const auto& deps = counter.GetDependencies();
    EXPECT_NE(std::find(deps.begin(), deps.end(), fun->coef), deps.end());
    // No shape exists before the first update, because PrepareFunctionData is what sets it.
    EXPECT_FALSE(fun->HasOutputShape());
    EXPECT_EQ(fun->GetDataMoment(), EvalMoment::NotDefined);

    // The base is an abstract class of the standard library.
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // Being listed as abstract and not as creatable means that the class can serve as a base but
    // not be instantiated by name.
    EXPECT_NE(registry.FindAbstract("KivParamFun"), nullptr);
    EXPECT_EQ(registry.FindCreatable("KivParamFun"), nullptr);
    EXPECT_TRUE(KivParamFun::GetRuntimeClass()->IsDerivedFrom(KivFunction::GetRuntimeClass()));
}

TEST_F(KivParamFunTest, DataIsRebuiltOnlyWhenOutOfDateAndChangedAndTheCounterAlwaysCounts) {
    // Over this test the counter runs 1, 2, 3, 4 while the number of rebuilds runs 1, 1, 1, 2.
    Update({2}, {2.0, 3.0});
    EXPECT_EQ(fun->prepared, 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(fun->IsDataUpToDate());
    EXPECT_EQ(fun->GetDataMoment(), EvalMoment::DesignVar);
    // The output shape has a further entry of -2 after the sizes, while the result object has the
    // sizes alone. A scalar output therefore gives {-2}.
    EXPECT_EQ(fun->GetOutputShape(), (std::vector<std::int32_t>{2, -2}));
    EXPECT_EQ(Sizes(fun->GetMonoFunction().GetReturn()), (std::vector<std::int32_t>{2}));

    // Up to date: counted, not rebuilt.
    fun->UpdateFunctionData();
    EXPECT_EQ(fun->prepared, 1);
    EXPECT_EQ(Count(), 2);

    // New design values: out of date, but the data did not change.
    EXPECT_TRUE(fun->ReevaluationHook(EvalMoment::DesignVar));
    EXPECT_FALSE(fun->IsDataUpToDate());
    fun->UpdateFunctionData();
    EXPECT_EQ(fun->prepared, 1);
    EXPECT_EQ(Count(), 3);

    // Other moments leave the data alone.
    EXPECT_FALSE(fun->ReevaluationHook(EvalMoment::TimeVar));

    // Changed data: rebuilt with its new shape.
    EXPECT_TRUE(fun->ReevaluationHook(EvalMoment::DesignVar));
    // Going from {2} to a scalar changes the shape as well as the value, so the rebuild has to
    // replace the old output sizes too.
    fun->coef->Data().SetDimensions(std::vector<std::int32_t>{});
    fun->coef->Data()[0] = 4.0;
    fun->UpdateFunctionData();
    EXPECT_EQ(fun->prepared, 2);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(fun->GetOutputCount(), 1);
    EXPECT_EQ(fun->GetOutputShape(), (std::vector<std::int32_t>{-2}));
}

TEST_F(KivParamFunTest, TheOverloadGivesOneValueForOneElementAndATensorOtherwise) {
    Update({2}, {2.0, 3.0});
    struct Row {
        const char* what;
        std::shared_ptr<AFloatData> argument;
        bool tensor;
        std::vector<std::int32_t> sizes;
        std::vector<double> values;
    };
    // A tensor result has the argument's shape followed by the output shape: three arguments and
    // two coefficients give 3x2, with t = 10 filling the last row with 20 and 30. What counts is
    // the number of elements, not the rank, so 1x1 gives just {2}. An empty vector goes the tensor
    // way and keeps its 0 in the shape {0, 2}.
    const Row rows[] = {
        {"scalar", Floats({}, {2.0}), false, {2}, {4.0, 6.0}},
        {"1x1 matrix: the output shape, not 1x1 followed by it",
         Floats({1, 1}, {-1.0}),
         false,
         {2},
         {-2.0, -3.0}},
        {"vector of three", Floats({3}, {0.0, 1.0, 10.0}), true, {3, 2}, {0.0, 0.0, 2.0, 3.0, 20.0, 30.0}},
        {"2x1 matrix", Floats({2, 1}, {1.0, 2.0}), true, {2, 1, 2}, {2.0, 3.0, 4.0, 6.0}},
        {"empty vector", Floats({0}, {}), true, {0, 2}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KivValue* result = Call(row.argument);
        ASSERT_NE(result, nullptr);
        // Compares addresses, not contents, to see which of the two return objects was used. The
        // casts give both branches of the conditional a common type.
        EXPECT_EQ(result, row.tensor ? static_cast<KivValue*>(&fun->GetMonoFunction().GetReturnTensor())
                                     : static_cast<KivValue*>(&fun->GetMonoFunction().GetReturn()));
        EXPECT_EQ(Sizes(*result), row.sizes);
        EXPECT_EQ(Elements(*result), row.values);
    }

    // The native entry points.
    AParFun& native = *fun;
    // Needs two places, since the output count is still 2 from the update above.
    double out[2] = {};
    native.Evaluate(out, 0.5);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.5);
    fun->EvaluateDerivative(out, 0.5, 1);
    EXPECT_EQ(out[1], 3.0);
    EXPECT_EQ(fun->GetNumericFunction(), nullptr);
}
