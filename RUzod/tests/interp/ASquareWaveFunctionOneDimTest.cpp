/*
 * Exercises a step function that starts at an initial level and reaches a new level at each listed
 * time, through a smooth transition that ends at that time. Construction takes the times, levels,
 * durations and initial level and reports bad tables through GetErrorText; after that SetX stores
 * the position and Evaluate writes the value or a derivative. The helper at() joins those two
 * calls, so each sample sets its own x first.
 */
#include "RUzod/interp/ASquareWaveFunctionOneDim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using RUzod::ASquareWaveFunctionOneDim;

namespace {

// The NaN start value makes a refused evaluation fail the caller's comparison too, since NaN
// compares unequal to any level.
double at(ASquareWaveFunctionOneDim& f, double x, int order = 0) {
    f.SetX(x);
    double out = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(f.Evaluate(&out, order)) << x;
    return out;
}

} // namespace

TEST(ASquareWaveFunctionOneDimTest, LevelsAndTransitions) {
    const double Ts[] = {1, 3};
    const double values[] = {1, 0};
    const double dT[] = {0.5};
    // The single duration serves both times: the level rises over [0.5, 1) and falls over [2.5,
    // 3). The middles, 0.75 and 2.75, give half the step.
    ASquareWaveFunctionOneDim f(Ts, 2, values, 2, dT, 1, 0.0);
    EXPECT_EQ(f.GetErrorText(), nullptr);
    struct Case {
        double x;
        double value;
    };
    for (const Case& c : {Case{-1e300, 0}, Case{0.49, 0}, Case{0.5, 0}, Case{0.75, 0.5}, Case{1, 1},
                          Case{2.49, 1}, Case{2.75, 0.5}, Case{3, 0}, Case{1e9, 0}}) {
        EXPECT_NEAR(at(f, c.x), c.value, 1e-15) << c.x;
    }
    // Smooth: rising on [0.5, 1), falling on [2.5, 3).
    for (double x = 0.6; x < 0.9; x += 0.05) {
        EXPECT_LT(at(f, x), at(f, x + 0.01));
        EXPECT_GT(at(f, x + 2.0), at(f, x + 2.01));
    }
    f.SetX(std::numeric_limits<double>::infinity());
    double out = 42;
    EXPECT_FALSE(f.Evaluate(&out, 0));
    // A refused evaluation leaves the output alone.
    EXPECT_EQ(out, 42);
    f.SetX(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(f.Evaluate(&out, 0));
}

TEST(ASquareWaveFunctionOneDimTest, DerivativesMatchDifferences) {
    const double Ts[] = {2};
    const double values[] = {3};
    const double dT[] = {1.5};
    // Both transitions span [0.5, 2]; one rises from −1 to 3, the other falls from 1 to −4, so
    // both signs of the step are covered.
    ASquareWaveFunctionOneDim up(Ts, 1, values, 1, dT, 1, -1.0);
    const double down_values[] = {-4};
    ASquareWaveFunctionOneDim down(Ts, 1, down_values, 1, dT, 1, 1.0);
    const double h = 1e-5;
    for (ASquareWaveFunctionOneDim* f : {&up, &down}) {
        for (double x = 0.6; x < 2.0; x += 0.1) {
            SCOPED_TRACE(x);
            const double d1 = (at(*f, x + h) - at(*f, x - h)) / (2 * h);
            // Differencing the first derivative instead of the values keeps rounding divided by h,
            // not by h², which would swamp the tolerance.
            const double d2 = (at(*f, x + h, 1) - at(*f, x - h, 1)) / (2 * h);
            EXPECT_NEAR(at(*f, x, 1), d1, 1e-6 * (1 + std::fabs(d1)));
            EXPECT_NEAR(at(*f, x, 2), d2, 1e-5 * (1 + std::fabs(d2)));
            // Orders above the second are expected as exactly 0, even inside the transition.
            EXPECT_EQ(at(*f, x, 3), 0.0);
        }
        // Flat outside the transition.
        EXPECT_EQ(at(*f, 0.4, 1), 0.0);
        EXPECT_EQ(at(*f, 2.1, 2), 0.0);
    }
}

TEST(ASquareWaveFunctionOneDimTest, ShortTransitionsStayFinite) {
    // Transitions far shorter than the width of e^(−1/t) still move smoothly from level to level.
    // Durations are powers of two, so that the middle of the transition is exact.
    for (const double duration : {0x1p-10, 0x1p-14, 0x1p-24}) {
        SCOPED_TRACE(duration);
        const double Ts[] = {1};
        const double values[] = {2};
        ASquareWaveFunctionOneDim f(Ts, 1, values, 1, &duration, 1, 0.0);
        const double start = 1 - duration;
        EXPECT_NEAR(at(f, start + duration / 2), 1.0, 1e-12);
        double previous = 0.0;
        for (int step = 0; step <= 20; ++step) {
            // Multiplying before dividing makes the last step land exactly on x = 1, because the
            // duration is a power of two. The end level of 2 is therefore sampled as well.
            const double x = start + duration * step / 20.0;
            const double value = at(f, x);
            const double slope = at(f, x, 1);
            ASSERT_TRUE(std::isfinite(value));
            ASSERT_TRUE(std::isfinite(slope));
            ASSERT_TRUE(std::isfinite(at(f, x, 2)));
            EXPECT_GE(value, previous);
            EXPECT_LE(value, 2.0);
            EXPECT_GE(slope, 0.0);
            previous = value;
        }
    }
}

TEST(ASquareWaveFunctionOneDimTest, TableShapesAndErrors) {
    struct Case {
        const char* name;
        std::vector<double> Ts;
        std::vector<double> values;
        std::vector<double> dT;
        // Null means that the table must be accepted.
        const char* error;
        std::vector<std::pair<double, double>> samples; // (x, value)
    };
    const std::vector<Case> cases = {
        {"no transitions", {}, {}, {}, nullptr, {{-5, 0.25}, {0, 0.25}, {1e6, 0.25}}},
        {"equal levels give constant pieces",
         {1, 2},
         {0.25, 0.25},
         {0.5},
         nullptr,
         {{0.75, 0.25}, {1.75, 0.25}}},
        {"zero duration jumps", {1}, {3}, {0}, nullptr, {{0.999, 0.25}, {1, 3}}},
        {"values repeat cyclically", {1, 2, 3}, {1, -1}, {0.25}, nullptr, {{1.5, 1}, {2.5, -1}, {3.5, 1}}},
        {"transitions too close",
         {1, 1.2},
         {1, 0},
         {0.5},
         "Insufficient time-spacing between state transitions",
         {{0.5, 0.25}}},
        {"durations missing", {1}, {1}, {}, "No transition durations given", {{1, 1}}},
    };
    // With three times and two levels, the third transition takes the first level again. In the
    // table that is too close, the second transition would start at 1.2 − 0.5 = 0.7, before the
    // first ends at 1. Rejected tables must still answer Evaluate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASquareWaveFunctionOneDim f(c.Ts.data(), static_cast<int>(c.Ts.size()), c.values.data(),
                                    static_cast<int>(c.values.size()), c.dT.data(),
                                    static_cast<int>(c.dT.size()), 0.25);
        if (c.error == nullptr) {
            EXPECT_EQ(f.GetErrorText(), nullptr);
        } else {
            // Stops here on null, because building a std::string from a null pointer is undefined.
            ASSERT_NE(f.GetErrorText(), nullptr);
            EXPECT_EQ(std::string(f.GetErrorText()), c.error);
        }
        for (const auto& [x, value] : c.samples) {
            EXPECT_EQ(at(f, x), value) << x;
            // The samples lie on flat pieces, at jumps or between equal levels, so the slope is
            // exactly 0.
            EXPECT_EQ(at(f, x, 1), 0.0) << x;
        }
    }
    const double Ts[] = {1};
    const double values[] = {2};
    const double dT[] = {0.5};
    ASquareWaveFunctionOneDim f(Ts, 1, values, 1, dT, 1, 0.0);
    const double args[] = {0.75, 5};
    EXPECT_TRUE(f.SetArgument(args, 0));
    EXPECT_FALSE(f.SetArgument(args, 1));
    EXPECT_EQ(f.GetX(), 0.75);
    EXPECT_EQ(f.GetOutputCount(), 0);
}
