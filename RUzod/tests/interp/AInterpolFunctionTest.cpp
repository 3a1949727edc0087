/*
 * Checks piecewise linear and constant interpolation against small tables with known results, a
 * plain scan over random points and stored reference records. A piecewise linear evaluation takes
 * two steps: SetX or SetArgument fixes the abscissa, then Evaluate writes one number per component
 * for the requested derivative order. The abscissa is kept between calls, so several orders can be
 * read after setting it once. Abscissae beyond the table are accepted and give the end value with
 * slope 0.
 */
#include "RUzod/interp/AConstInterpolFunction.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace RUzod;

TEST(AInterpolFunctionTest, PiecewiseLinearAtTheEdges) {
    const double T[] = {0, 1, 2};
    // The segments have slopes 10 and 20, so x = 1.5 gives 10 + 0.5 * 20 = 20.
    const double D[] = {0, 10, 30};
    APiecewiseLinearInterpol f(3, T, D, 1);
    EXPECT_TRUE(f.CheckMonotonic());
    EXPECT_EQ(f.GetOutputCount(), 1);
    struct Case {
        double x;
        double value;
        // At an inner point the slope is that of the segment starting there: 20 at x = 1. The last
        // point, x = 2, already counts as outside and has slope 0.
        double slope;
    };
    // Sweeps in both directions exercise the search from the previous interval.
    for (const Case& c : {Case{1.5, 20, 20}, Case{2, 30, 0}, Case{-1, 0, 0}, Case{0, 0, 10}, Case{0.5, 5, 10},
                          Case{1, 10, 20}, Case{7, 30, 0}, Case{0.25, 2.5, 10}}) {
        SCOPED_TRACE(c.x);
        EXPECT_TRUE(f.SetX(c.x));
        double out = -1;
        ASSERT_TRUE(f.Evaluate(&out, 0));
        EXPECT_DOUBLE_EQ(out, c.value);
        ASSERT_TRUE(f.Evaluate(&out, 1));
        EXPECT_DOUBLE_EQ(out, c.slope);
        ASSERT_TRUE(f.Evaluate(&out, 2));
        EXPECT_EQ(out, 0.0);
    }
    // An abscissa that is not a number ends the search and gives the first column.
    EXPECT_TRUE(f.SetX(std::numeric_limits<double>::quiet_NaN()));
    double out = -1;
    ASSERT_TRUE(f.Evaluate(&out, 0));
    EXPECT_EQ(out, 0.0);
}

TEST(AInterpolFunctionTest, PiecewiseLinearFindsTheIntervalForAbscissaeInAnyOrder) {
    // Uneven points, and abscissae that jump far, step to a neighbour or stay in one interval.
    std::mt19937 random(20261213);
    // Gaps of at least 0.01 keep the points strictly increasing, so no slope below divides by
    // zero.
    std::uniform_real_distribution<double> gap(0.01, 1.0);
    const int N = 200;
    std::vector<double> T(N), D(N);
    for (int j = 0; j < N; ++j) {
        T[j] = j == 0 ? -3.0 : T[j - 1] + gap(random);
        D[j] = std::sin(T[j]);
    }
    APiecewiseLinearInterpol f(N, T.data(), D.data(), 1);
    // Reaches one unit past both ends, so that clamping can be drawn too.
    std::uniform_real_distribution<double> anywhere(T.front() - 1.0, T.back() + 1.0);
    std::vector<double> xs;
    for (int k = 0; k < 500; ++k) {
        xs.push_back(anywhere(random));
    }
    // The midpoint and the start of one interval follow each other, then come those of the next:
    // this gives the short moves after the random jumps.
    for (int j = 0; j + 1 < N; ++j) {
        xs.push_back(0.5 * (T[j] + T[j + 1]));
        xs.push_back(T[j]);
    }
    for (double x : xs) {
        SCOPED_TRACE(x);
        int j = 0; // the interval by a plain scan
        // The bound stops j at N - 2, so T[j + 1] stays valid. With <=, a point belongs to the
        // interval it starts.
        while (j + 2 < N && T[j + 1] <= x) {
            ++j;
        }
        // Half-open: the last point is outside, which leaves its value at D.back() but makes its
        // slope 0.
        const bool inside = T.front() <= x && x < T.back();
        const double slope = (D[j + 1] - D[j]) / (T[j + 1] - T[j]);
        const double value = inside ? D[j] + slope * (x - T[j]) : (x < T.front() ? D.front() : D.back());
        ASSERT_TRUE(f.SetX(x));
        double out = 0;
        ASSERT_TRUE(f.Evaluate(&out, 0));
        EXPECT_DOUBLE_EQ(out, value);
        ASSERT_TRUE(f.Evaluate(&out, 1));
        EXPECT_DOUBLE_EQ(out, inside ? slope : 0.0);
    }
}

TEST(AInterpolFunctionTest, PiecewiseLinearMatchesReference) {
    const std::vector<ReferenceRecord> records =
        readReferenceRecords("interpolation_reference.txt", "linear");
    // Stops the test before records[0] is read from an empty list.
    ASSERT_EQ(records.size(), 1u);
    const ReferenceRecord& r = records[0];
    const int N = r.integer(0);
    const int nOut = r.integer(1);
    APiecewiseLinearInterpol f(N, r.at("T").data(), r.at("D").data(), nOut);
    const std::vector<double>& xs = r.at("x");
    std::vector<double> out(nOut);
    for (std::size_t s = 0; s < xs.size(); ++s) {
        SCOPED_TRACE(xs[s]);
        ASSERT_TRUE(f.SetX(xs[s]));
        ASSERT_TRUE(f.Evaluate(out.data(), 0));
        for (int i = 0; i < nOut; ++i) {
            // The reference values are stored abscissa by abscissa: with two components, component
            // 1 of s = 3 is at 3 * 2 + 1 = 7.
            EXPECT_NEAR(out[i], r.at("y")[s * nOut + i], 1e-13);
        }
        ASSERT_TRUE(f.Evaluate(out.data(), 1));
        for (int i = 0; i < nOut; ++i) {
            EXPECT_NEAR(out[i], r.at("dy")[s * nOut + i], 1e-12);
        }
    }
}

TEST(AInterpolFunctionTest, PiecewiseLinearNeedsAnAbscissaFirst) {
    const double T[] = {0, 1};
    const double D[] = {3, 4};
    APiecewiseLinearInterpol f(2, T, D, 1);
    double out = -1;
    // Without an abscissa the evaluation is refused and the output stays untouched, hence the -1.
    EXPECT_FALSE(f.Evaluate(&out, 0));
    EXPECT_EQ(out, -1);
}

TEST(AInterpolFunctionTest, ConstantFunction) {
    const double T[] = {4};
    const double D[] = {7, -2}; // two components, one point
    AConstInterpolFunction f(1, T, D, 2);
    EXPECT_TRUE(f.CheckMonotonic());
    // The abscissa of the single point plays no part; values far to either side give the same
    // result.
    for (const double x : {-100.0, 4.0, 1e9}) {
        EXPECT_TRUE(f.SetX(x));
        double out[2] = {0, 0};
        ASSERT_TRUE(f.Evaluate(out, 0));
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], -2);
        // The array still holds 7 and -2, so the zeros must really be written.
        for (int order : {1, 2}) {
            ASSERT_TRUE(f.Evaluate(out, order));
            EXPECT_EQ(out[0], 0);
            EXPECT_EQ(out[1], 0);
        }
    }
    // With no points, null tables are accepted and the value is 0, here even without a call of
    // SetX.
    AConstInterpolFunction empty(0, nullptr, nullptr, 1);
    double out = -1;
    ASSERT_TRUE(empty.Evaluate(&out, 0));
    EXPECT_EQ(out, 0);
}

TEST(AInterpolFunctionTest, MonotonicityAndArguments) {
    struct Case {
        std::vector<double> T;
        bool monotonic;
    };
    // The points must increase strictly, so the repeated 1 fails. A single point passes, and a NaN
    // fails because comparisons with it are false.
    for (const Case& c : {Case{{0, 1, 1}, false}, Case{{0, 1, 2}, true}, Case{{2, 1}, false}, Case{{5}, true},
                          Case{{0, std::numeric_limits<double>::quiet_NaN(), 2}, false}}) {
        const std::vector<double> D(c.T.size(), 0.0);
        APiecewiseLinearInterpol f(static_cast<int>(c.T.size()), c.T.data(), D.data(), 1);
        EXPECT_EQ(f.CheckMonotonic(), c.monotonic) << c.T.size();
    }

    const double T[] = {0, 1, 2};
    const double D[] = {0, 10, 30};
    APiecewiseLinearInterpol f(3, T, D, 1);
    // The second argument, 0.5, lies inside the table, so its refusal is due to the index 1 and
    // not to the value.
    const double args[] = {1.5, 0.5};
    ASSERT_TRUE(f.SetArgument(args, 0));
    EXPECT_EQ(f.GetX(), 1.5);
    EXPECT_FALSE(f.SetArgument(args, 1));
    EXPECT_EQ(f.GetX(), 1.5);
    double out = 0;
    ASSERT_TRUE(f.Evaluate(&out, 0));
    // The refused call left x at 1.5, which gives 20; taking 0.5 would have given 5.
    EXPECT_EQ(out, 20);
}
