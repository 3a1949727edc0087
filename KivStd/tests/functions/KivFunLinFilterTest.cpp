/*
 * Drives a linear digital filter function through the calls a model would make and checks its
 * values, its refusals and its description. MakeFilter builds a function from the coefficient
 * vectors A and B, and CallOn runs it and returns either the described result or the message it
 * raised. Filtered goes through CallOn too, but then reads the numbers from the function's return
 * object. Settings are made before the first call, because the filter is prepared once; a later
 * change needs a new design-variable pass, which drops the prepared filter.
 */
#include "KivStd/functions/KivFunLinFilter.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/interp/CFilterDirectFormIITransposed.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <sstream>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunLinFilterTest : public BuiltinFunctionTest {
protected:
    // Returns a function created with new. The loops over cases delete it at the end of each
    // round, before the next one is built under the same name F.
    KivFunLinFilter& MakeFilter(const std::vector<double>& a, const std::vector<double>& b) {
        auto* filter = new KivFunLinFilter(main.get(), ACollectedStr::Collect("F"), Spec());
        filter->SetRuntimeClass(KivFunLinFilter::GetRuntimeClass());
        SetVector(filter->GetA(), a);
        SetVector(filter->GetB(), b);
        return *filter;
    }
    static void SetVector(KivVector& vector, const std::vector<double>& values) {
        // The size is set before the elements are written. An empty list gives a vector of length
        // zero, which the "A empty" case relies on.
        vector.Data().SetVectorSize(static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            vector.Data()[static_cast<int>(i)] = values[i];
    }
    // "z0" as a model that assigns it.
    static void DefineZ0(KivFunLinFilterBase& filter, const std::vector<double>& values) {
        SetVector(filter.GetZ0(), values);
        filter.GetZ0().SetAssignmentState(3);
    }
    // The call f(arguments...) as a model makes it; the result described or "raised: " and the
    // message.
    std::string CallOn(KivFunLinFilterBase& filter, const std::vector<Arg>& arguments) {
        // The token gives the call a place in a model file. The tests search messages for a part
        // of their text, so this place does not affect them.
        const AToken token(261, "F", ACollectedStr::Collect("/m/model.kiv"), 12);
        // The list is filled from get(), while the caller's vector keeps holding the arguments
        // until the call has returned.
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        try {
            return Describe(*filter.Call(AUsrIO::CallPlace{&token, &scopeName}, list)->GetData());
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return "raised: " + message.ToString();
        }
    }
    std::vector<double> Filtered(KivFunLinFilterBase& filter, const std::vector<Arg>& arguments) {
        // The call has to come first, since the object read below holds the result of the latest
        // call. The check is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        const std::string result = CallOn(filter, arguments);
        EXPECT_EQ(result.rfind("raised", 0), std::string::npos) << result;
        const AData& data = *filter.GetFilterFun1().GetReturnObject()->GetData();
        // A copy, so the numbers stay valid when the function is called again or deleted.
        std::vector<double> values(data.DoubleElements(), data.DoubleElements() + data.GetCount());
        return values;
    }
};

} // namespace

TEST_F(KivFunLinFilterTest, TheCallFormsFilterNormaliseAndDownSample) {
    struct Case {
        const char* what;
        std::vector<double> a, b;
        std::vector<Arg> arguments;
        std::string expected;
    };
    // With B = {0.5, 0.5} the input 2, 4, 6 gives 1, 3, 5; a start state of 1 is added to the
    // first output only, giving 2, 3, 5. A factor m keeps every (m + 1)-th sample after filtering
    // and stands before the start state in the call. Each matrix row starts afresh: the second row
    // begins with 0, not with 3 left over from the 6 before it. Without samples, even a start
    // state of the wrong length is accepted.
    const Case cases[] = {
        {"mean of two", {1}, {0.5, 0.5}, {Fs({2, 4, 6})}, "KivFloat[3] {1, 3, 5}"},
        {"coefficients divided by A[0]", {2}, {1, 1}, {Fs({2, 4, 6})}, "KivFloat[3] {1, 3, 5}"},
        {"m = 1 keeps 0, 2, 4", {1}, {1}, {Fs({10, 11, 12, 13, 14}), I(1)}, "KivFloat[3] {10, 12, 14}"},
        {"m = 2 keeps 0 and 3", {1}, {1}, {Fs({10, 11, 12, 13, 14}), I(2)}, "KivFloat[2] {10, 13}"},
        {"m = 0 keeps all", {1}, {1}, {Fs({10, 11}), I(0)}, "KivFloat[2] {10, 11}"},
        {"a start state", {1}, {0.5, 0.5}, {Fs({2, 4, 6}), Fs({1})}, "KivFloat[3] {2, 3, 5}"},
        {"a start state and m", {1}, {0.5, 0.5}, {Fs({2, 4, 6}), I(1), Fs({1})}, "KivFloat[2] {2, 5}"},
        {"rows of a matrix",
         {1},
         {0.5, 0.5},
         {FM(2, 3, {2, 4, 6, 0, 2, 0})},
         "KivFloat[2][3] {{1, 3, 5}, {0, 1, 1}}"},
        {"rows of a matrix, down-sampled",
         {1},
         {1},
         {FM(2, 3, {2, 4, 6, 0, 2, 0}), I(1)},
         "KivFloat[2][2] {{2, 6}, {0, 0}}"},
        {"no samples", {1}, {1}, {Make<AFloatData, double>({0}, {})}, "KivFloat[0] {}"},
        {"a wrong start state and no samples to filter",
         {1},
         {0.5, 0.5},
         {Make<AFloatData, double>({0}, {}), Fs({1, 2, 3})},
         "KivFloat[0] {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KivFunLinFilter& filter = MakeFilter(c.a, c.b);
        // The text holds the type, the sizes and the values, so all three are compared at once.
        EXPECT_EQ(CallOn(filter, c.arguments), c.expected);
        delete &filter;
    }
}

TEST_F(KivFunLinFilterTest, TheRowsOfAMatrixEqualScipyLfilter) {
    const std::vector<ReferenceRecord> records = readReferenceRecords("linfilter_reference.txt", "lfilter");
    ASSERT_EQ(records.size(), 1u);
    const ReferenceRecord& r = records[0];
    // The three input rows are joined one after another, the layout of a 3 by 100 matrix. Sample k
    // of row r is therefore found at 100 * r + k in the result.
    std::vector<double> x;
    for (const char* row : {"x0", "x1", "x2"})
        x.insert(x.end(), r.at(row).begin(), r.at(row).end());
    KivFunLinFilter& filter = MakeFilter(r.at("a"), r.at("b"));
    const std::vector<double> y = Filtered(filter, {FM(3, 100, x)});
    ASSERT_EQ(y.size(), 300u);
    int row = 0;
    for (const char* tag : {"y0", "y1", "y2"}) {
        const std::vector<double>& expected = r.at(tag);
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(y[100 * row + k], expected[k], 1e-12 * (1 + std::abs(expected[k])))
                << tag << " " << k;
        ++row;
    }
}

TEST_F(KivFunLinFilterTest, TheAutomaticStartKeepsAConstantInputOfAUnitGainFilter) {
    struct Case {
        const char* what;
        std::vector<double> a, b;
        bool forwardBackward;
    };
    // Unit gain means that the sums of B and A agree: 0.5 / (1 - 0.5) = 1 and 0.3 / (1 - 1.2 +
    // 0.5) = 1. Started in its steady state, such a filter returns a constant 3 from the first
    // sample on. The ten samples also satisfy the length rule for zero phase, which asks for more
    // than 6 here.
    for (const Case& c : {Case{"first order", {1, -0.5}, {0.5}, false},
                          Case{"second order", {1, -1.2, 0.5}, {0.1, 0.2, 0.0}, false},
                          Case{"zero phase", {1, -1.2, 0.5}, {0.1, 0.2, 0.0}, true}}) {
        SCOPED_TRACE(c.what);
        KivFunLinFilter& filter = MakeFilter(c.a, c.b);
        filter.GetAutomaticInitialConditionOnOff().SetOn(true);
        filter.GetFilterForwardBackwardOnOff().SetOn(c.forwardBackward);
        const std::vector<double> y = Filtered(filter, {Fs({3, 3, 3, 3, 3, 3, 3, 3, 3, 3})});
        ASSERT_EQ(y.size(), 10u);
        for (double v : y)
            EXPECT_NEAR(v, 3.0, 1e-12);
        // Without the automatic start the same filter starts from zero.
        filter.MomentHook(EvalMoment::DesignVar);
        filter.GetAutomaticInitialConditionOnOff().SetOn(false);
        double largest = 0.0;
        for (double v : Filtered(filter, {Fs({3, 3, 3, 3, 3, 3, 3, 3, 3, 3})}))
            largest = std::max(largest, std::abs(v - 3.0));
        // From a zero state the first-order filter starts with 0.5 * 3 = 1.5 and misses 3 by 1.5,
        // so this shows that the switch has an effect.
        EXPECT_GT(largest, 0.1);
        delete &filter;
    }
}

TEST_F(KivFunLinFilterTest, RefusedFiltersAndCallsNameTheirReason) {
    struct Case {
        const char* what;
        std::vector<double> a, b;
        bool automatic, forwardBackward;
        std::vector<double> z0; // defined in the model when not empty
        std::vector<Arg> arguments;
        std::string message;
    };
    // Three A coefficients make order 2, so zero phase needs more than 3 * 2 = 6 samples and six
    // are one too few. They also need a start state of two elements, which is why one element is
    // refused both as argument and as member. An empty A is reported like a zero first element.
    const Case cases[] = {
        {"negative m",
         {1},
         {1},
         false,
         false,
         {},
         {Fs({1, 2, 3}), I(-1)},
         "The downsampling cooefficient must be non-negative"},
        {"a scalar",
         {1},
         {1},
         false,
         false,
         {},
         {F(2)},
         "The input data must be a vector (or collection of vectors) with more than one element; scalars "
         "cannot "
         "be filtered."},
        {"6 samples, zero phase, three A",
         {1, -0.5, 0.1},
         {1, 0, 0},
         false,
         true,
         {},
         {Fs({1, 2, 3, 4, 5, 6})},
         "When filtering both in the forward and reverse direction, the data length must be more than 3 "
         "times "
         "the filter order"},
        {"z0 with the automatic start",
         {1, -0.5},
         {1, 0},
         true,
         false,
         {0.5},
         {Fs({1, 2, 3})},
         "The initial condition vector must not be specified when AutomaticInitialConditionOnOff is set to "
         "on"},
        {"z0 argument of the wrong length",
         {1, -0.5, 0.1},
         {1},
         false,
         false,
         {},
         {Fs({1, 2, 3}), Fs({1})},
         "The initial condition vector has wrong length"},
        {"z0 member of the wrong length",
         {1, -0.5, 0.1},
         {1},
         false,
         false,
         {1},
         {Fs({1, 2, 3})},
         "Number of elements must be one less than the longest of A and B."},
        {"A[0] zero", {0, 1}, {1}, false, false, {}, {Fs({1, 2, 3})}, "First element must be non-zero."},
        {"A empty", {}, {1}, false, false, {}, {Fs({1, 2, 3})}, "First element must be non-zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KivFunLinFilter& filter = MakeFilter(c.a, c.b);
        filter.GetAutomaticInitialConditionOnOff().SetOn(c.automatic);
        filter.GetFilterForwardBackwardOnOff().SetOn(c.forwardBackward);
        // An empty list leaves z0 unassigned instead of assigning an empty vector, so the other
        // cases do not run into the rules for a given z0.
        if (!c.z0.empty())
            DefineZ0(filter, c.z0);
        const std::string result = CallOn(filter, c.arguments);
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
        EXPECT_EQ(result.rfind("raised: ", 0), 0u) << result;
        delete &filter;
    }

    // Accepted neighbours: 7 samples for three A coefficients, and a z0 one shorter than A.
    KivFunLinFilter& seven = MakeFilter({1, -0.5, 0.1}, {1, 0, 0});
    seven.GetFilterForwardBackwardOnOff().SetOn(true);
    EXPECT_EQ(Filtered(seven, {Fs({1, 2, 3, 4, 5, 6, 7})}).size(), 7u);
    KivFunLinFilter& given = MakeFilter({1, -0.5, 0.1}, {1});
    DefineZ0(given, {1, 0});
    // The input is zero, so the output comes from the start state alone: first 1, then 0.5 * 1 + 0
    // = 0.5, by the coefficient -0.5 in A.
    EXPECT_EQ(Filtered(given, {Fs({0, 0})}), (std::vector<double>{1, 0.5}));
}

TEST_F(KivFunLinFilterTest, TheDescriptionShowsTheNormalisedCoefficientsOnceTheFilterIsPrepared) {
    KivFunLinFilter& filter = MakeFilter({2, 1}, {1, 1});
    std::ostringstream before;
    filter.WriteSystemDescription(before);
    // Before preparation there is nothing to write, although the function already says that it has
    // a description.
    EXPECT_EQ(before.str(), "");
    EXPECT_TRUE(filter.HasSystemDescription());
    filter.PrepareFilter();
    std::ostringstream text;
    filter.WriteSystemDescription(text);
    // Everything is divided by A[0] = 2. The start state has one element, one less than the longer
    // of A and B, and is zero because none was given.
    EXPECT_EQ(text.str(), "Linear filter coefficients: \n A = {1, 0.5};\n B = {0.5, 0.5};\n z0 = {0};\n");

    // A new design-variable pass drops the filter; the evaluation prepares it again.
    EXPECT_TRUE(filter.MomentHook(EvalMoment::DesignVar));
    EXPECT_EQ(filter.GetFilter(), nullptr);
    // Only the design-variable moment is answered with true; a time-variable moment gives false.
    EXPECT_FALSE(filter.MomentHook(EvalMoment::TimeVar));
    filter.EvaluateMembersAtMoment(EvalMoment::DesignVar);
    // An ASSERT, because the next line follows the pointer.
    ASSERT_NE(filter.GetFilter(), nullptr);
    EXPECT_EQ(filter.GetFilter()->GetNumerator(), (std::vector<double>{0.5, 0.5}));
}
