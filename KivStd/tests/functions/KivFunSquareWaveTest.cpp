// The smooth square waves given in a model and those detected from threshold crossings.

#include "KivStd/tests/ParamFunTestSupport.h"

#include "KivStd/functions/KivFunSquareWave.h"
#include "KivStd/functions/KivFunSquareWaveThreshold.h"

#include <cmath>

using paramfuntest::ParamFunModelTest;

namespace {

class KivFunSquareWaveTest : public ParamFunModelTest {};

} // namespace

TEST_F(KivFunSquareWaveTest, AStepRisesSmoothlyDuringItsDurationAndEndsAtItsTime) {
    // W has one step from 0 to 2 that ends at Ts = 1.0 and lasts dT = 0.5, so it fills 0.5 to 1.0
    // and has reached 1.0 at its middle, 0.75. In Cyclic the third transition finds no third value
    // and goes back to the first: at 2.75, the middle of 2.5 to 3.0, one wave is half way from 4
    // to 2, at 3, and the other half way from 6 to 5, at 5.5.
    ASSERT_EQ(
        Load("KivFunSquareWave W = { InitialValues = {0.0}; Ts = {1.0}; Values = {{2.0}}; dT = {0.5}; };\n"
             "KivFunSquareWave Cyclic = { InitialValues = {0.0, 1.0}; Ts = {1.0, 2.0, 3.0};\n"
             "  Values = {{2.0, 4.0}, {5.0, 6.0}}; dT = {0.5}; };"),
        "");
    struct Case {
        const char* function;
        double t;
        std::vector<double> value;
    };
    const Case cases[] = {
        {"W", -3.0, {0.0}},
        {"W", 0.5, {0.0}},
        {"W", 0.75, {1.0}},
        {"W", 1.0, {2.0}},
        {"W", 8.0, {2.0}},
        // A shorter row and a one-element dT repeat.
        {"Cyclic", 1.5, {2.0, 5.0}},
        {"Cyclic", 2.5, {4.0, 6.0}},
        {"Cyclic", 3.5, {2.0, 5.0}},
        {"Cyclic", 2.75, {3.0, 5.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " at " + std::to_string(c.t));
        const std::vector<double> got = Derivative(c.function, c.t, 0);
        ASSERT_EQ(got.size(), c.value.size());
        for (std::size_t r = 0; r < got.size(); ++r)
            EXPECT_NEAR(got[r], c.value[r], 1e-12);
    }
    // Derivatives: central differences inside the step, 0 outside.
    for (const double at : {0.6, 0.7, 0.75, 0.85, 0.95}) {
        SCOPED_TRACE(at);
        const auto value = [&](double x) { return Derivative("W", x, 0)[0]; };
        // The second difference divides by the square of its step, which magnifies rounding, so it
        // uses the larger step and a wider tolerance. The chosen points keep both differences
        // inside the rise from 0.5 to 1.0.
        const double h = 1e-5;
        EXPECT_NEAR(Derivative("W", at, 1)[0], (value(at + h) - value(at - h)) / (2 * h), 1e-6);
        const double g = 1e-4;
        EXPECT_NEAR(Derivative("W", at, 2)[0], (value(at + g) - 2 * value(at) + value(at - g)) / (g * g),
                    1e-3);
    }
    // The ends of the rise, 0.5 and 1.0, belong here too: the first three derivatives are exactly
    // 0 there, as on the flat parts.
    for (const double at : {0.0, 0.5, 1.0, 3.0})
        for (const int order : {1, 2, 3}) {
            SCOPED_TRACE(at);
            EXPECT_EQ(Derivative("W", at, order)[0], 0.0);
        }
    // A parameter that lies in no segment gives NaN, not the value before.
    EXPECT_TRUE(std::isnan(Derivative("W", std::nan(""), 0)[0]));
    // The buffer starts at 7.0, so an Evaluate that writes nothing would show.
    std::vector<double> out(1, 7.0);
    At<KivParamFun>("W").Evaluate(out.data(), std::nan(""));
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(Values("W.Function.Return").size(), 1u);
}

TEST_F(KivFunSquareWaveTest, BadTransitionsStopTheLoadWithTheirTexts) {
    struct Case {
        const char* model;
        const char* text;
    };
    // In the second model the step ending at 2.0 lasts 1.5 and would start at 0.5, before the one
    // ending at 1.0 is over. The third gives two initial values for the single row of Values.
    const Case cases[] = {
        {"KivFunSquareWave W = { InitialValues = {0.0}; Ts = {1.0, 1.0}; Values = {{2.0}}; dT = {0.1}; };",
         "The values in Ts must be monotonically increasing"},
        {"KivFunSquareWave W = { InitialValues = {0.0}; Ts = {1.0, 2.0}; Values = {{2.0}}; dT = {0.5, 1.5}; "
         "};",
         "Insufficient time-spacing between state transitions"},
        {"KivFunSquareWave W = { InitialValues = {0.0, 1.0}; Ts = {1.0}; Values = {{2.0}}; dT = {0.5}; };",
         "The number of initial values must match the number of square wave functions specified by Values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string error = Load(c.model);
        EXPECT_NE(error.find(c.text), std::string::npos) << "[" << error << "]";
    }
}

TEST_F(KivFunSquareWaveTest, ThresholdCrossingsBecomeTransitions) {
    // The first TType entry serves rising crossings and the second falling ones; a row of
    // OutputValues holds the low and then the high level. Ts marks the end of a transition, so
    // TransitionStart adds dT: the fall that starts at 5.0 is entered as 5.1. A crossing takes the
    // time of the first sample on the new side: the data of Rise fall through 1.0 between 4.0 and
    // 5.0, and 5.0 is used.
    ASSERT_EQ(Load(R"(
      KivFunSquareWaveThreshold Rise = {
        TType = {TransitionEnd, TransitionStart};
        Threshold = 1.0; T = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}; Data = {0.0, 0.5, 1.0, 3.0, 2.0, 0.2, 0.1};
        OutputValues = {{10.0, 20.0}}; dT = {0.1};
      };
      KivFunSquareWaveThreshold Flat = {
        TType = {TransitionEnd, TransitionStart};
        Threshold = 5.0; T = {0.0, 1.0, 2.0}; Data = {0.0, 1.0, 2.0};
        OutputValues = {{10.0, 20.0}, {-1.0, 1.0}}; dT = {0.1};
      };
      KivFunSquareWaveThreshold Close = {
        TType = {TransitionEnd, TransitionEnd};
        Threshold = 1.0; T = {0.0, 1.0, 1.05, 3.0}; Data = {0.0, 2.0, 0.0, 0.0};
        OutputValues = {{0.0, 1.0}}; dT = {0.5};
      };
    )"),
              "");
    // The member's initial value is the same pair.
    const AData& initial = *At<KivValue>("Rise.TType").GetData();
    EXPECT_EQ(initial.GetCount(), 2);
    // A sample equal to the threshold counts high: the rise completes at 2, the fall starts at 5.
    EXPECT_EQ(Values("Rise.Ts"), (std::vector<double>{2.0, 5.1}));
    EXPECT_EQ(Values("Rise.Values"), (std::vector<double>{20.0, 10.0}));
    EXPECT_EQ(Values("Rise.InitialValues"), (std::vector<double>{10.0}));
    EXPECT_NEAR(Derivative("Rise", 3.0, 0)[0], 20.0, 1e-12);
    EXPECT_NEAR(Derivative("Rise", 6.0, 0)[0], 10.0, 1e-12);

    // Never crossing: no transition, the initial values throughout.
    EXPECT_EQ(Values("Flat.Ts"), std::vector<double>{});
    // One row per output remains, without columns, so the number of outputs is still known.
    EXPECT_EQ(Sizes("Flat.Values"), (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(Values("Flat.InitialValues"), (std::vector<double>{10.0, -1.0}));
    EXPECT_EQ(Derivative("Flat", 1.5, 0), (std::vector<double>{10.0, -1.0}));

    // Two crossings closer than the step: both dropped, one skip reported.
    EXPECT_EQ(Values("Close.Ts"), std::vector<double>{});
    // The crossings lie at 1.0 and 1.05, which is 0.05 apart with dT = 0.5, and the dropped pair
    // counts as one skipped transition.
    EXPECT_EQ(Logged("1 transitions were skipped!"), 1);
    EXPECT_EQ(
        Logged("Some of the detected transitions in the data set were skipped (i.e. not entered into 'Ts') "
               "because they too close compared to the transition time 'dT'. "),
        1);
}
