/*
 * Tests the recursive filter itself on signals small enough to work out by hand, on reference
 * records and against itself. A filter is built from denominator and numerator, which are
 * normalised by a[0] and padded to one length; its status has to be empty before its output means
 * anything. Filter runs once through the signal, and FilterForwardBackward runs both ways for zero
 * phase. The starting state comes from the call if one is passed, otherwise from the object: zero,
 * given, or a steady state scaled by the first sample.
 */
#include "RUzod/interp/CFilterDirectFormIITransposed.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using RUzod::DataIO::CFilterDirectFormIITransposed;
using Signal = std::vector<double>;

namespace {

// The fill value −99 exposes samples that the filter fails to write. A null z0 leaves the choice
// of the starting state to the filter.
Signal run(CFilterDirectFormIITransposed& filter, const Signal& in, const double* z0 = nullptr) {
    Signal out(in.size(), -99.0);
    EXPECT_TRUE(filter.Filter(static_cast<int>(in.size()), in.data(), out.data(), z0, 1).IsEmpty());
    return out;
}

} // namespace

TEST(CFilterDirectFormIITransposedTest, SmallFiltersFromTheirCoefficients) {
    struct Case {
        const char* name;
        Signal a;
        Signal b;
        bool automatic;
        Signal in;
        Signal out;
    };
    // The one-pole filter computes y[n] = x[n] + 0.5·y[n−1], and {2, −1} over {2} is the same
    // filter before normalisation. Its gain for a constant is 1/(1 − 0.5) = 2, so a steady input
    // of 2 gives 4 from the first sample. The values are exact in binary, which allows comparison
    // without a tolerance.
    const std::vector<Case> cases = {
        {"pure gain", {1}, {0.5}, false, {2, -4, 6}, {1, -2, 3}},
        {"one pole", {1, -0.5}, {1}, false, {1, 0, 0, 0}, {1, 0.5, 0.25, 0.125}},
        {"normalised", {2, -1}, {2}, false, {1, 0, 0, 0}, {1, 0.5, 0.25, 0.125}},
        {"steady state from the first sample", {1, -0.5}, {1}, true, {2, 2, 2, 2}, {4, 4, 4, 4}},
        {"numerator longer than denominator", {1}, {1, 1, 1}, false, {1, 2, 3, 4}, {1, 3, 6, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFilterDirectFormIITransposed filter(static_cast<int>(c.a.size()), c.a.data(),
                                             static_cast<int>(c.b.size()), c.b.data(), c.automatic, false);
        EXPECT_TRUE(filter.GetStatus().IsEmpty());
        EXPECT_EQ(run(filter, c.in), c.out);
        // Every call starts afresh.
        EXPECT_EQ(run(filter, c.in), c.out);
    }

    const Signal a = {2, -1};
    const Signal b = {2};
    CFilterDirectFormIITransposed normalised(2, a.data(), 1, b.data(), false, false);
    EXPECT_EQ(normalised.GetDenominator(), (Signal{1, -0.5}));
    // The shorter numerator is padded with a zero to the length of the denominator.
    EXPECT_EQ(normalised.GetNumerator(), (Signal{1, 0}));

    CFilterDirectFormIITransposed automatic(2, a.data(), 1, b.data(), true, false);
    // For a constant input of 1 the output settles at 2; b[0] supplies 1 of it, so the state has
    // to supply the other 1.
    EXPECT_EQ(automatic.GetInitialState(), Signal{1});
}

TEST(CFilterDirectFormIITransposedTest, ConstructionFailuresGoToTheStatus) {
    const Signal zeroFirst = {0, 1};
    const Signal one = {1};
    CFilterDirectFormIITransposed badA(2, zeroFirst.data(), 1, one.data(), false, false);
    EXPECT_TRUE(badA.GetStatus() == RUzod::DataIO::ERR_FILTER_A0_ZERO);
    EXPECT_STREQ(badA.GetStatus().what(), "filter coefficient A[0] is zero");

    // A pole at z = 1 has no steady state: the state stays zero.
    const Signal integrator = {1, -1};
    CFilterDirectFormIITransposed noSteadyState(2, integrator.data(), 1, one.data(), true, false);
    // The denominator sums to 1 − 1 = 0, so the equation for the steady state has no solution.
    EXPECT_TRUE(noSteadyState.GetStatus() == RUzod::DataIO::ERR_FILTER_STEADY_STATE);
    EXPECT_STREQ(noSteadyState.GetStatus().what(),
                 "Failed to solve linear equations to obtain the steady-state state");
    EXPECT_EQ(noSteadyState.GetInitialState(), Signal{0});

    // Without coefficients there is no a[0] to divide by, so the error is the one for a zero a[0].
    CFilterDirectFormIITransposed empty(0, nullptr, 0, nullptr, false, false);
    EXPECT_TRUE(empty.GetStatus() == RUzod::DataIO::ERR_FILTER_A0_ZERO);
    EXPECT_EQ(empty.GetOrder(), 0);
}

TEST(CFilterDirectFormIITransposedTest, GivenStatesAreUsedUnscaled) {
    const Signal a = {1, -0.5};
    const Signal b = {1};
    const Signal z0 = {3};
    // With a state given to the constructor.
    CFilterDirectFormIITransposed given(2, a.data(), 1, b.data(), z0.data(), false);
    // With no input the state 3 comes out first and then halves at each step.
    EXPECT_EQ(run(given, {0, 0, 0}), (Signal{3, 1.5, 0.75}));
    // With a state given to the call, even with automatic initial conditions.
    CFilterDirectFormIITransposed automatic(2, a.data(), 1, b.data(), true, false);
    // The first output is 2 + 3 = 5, and the next 2 + 0.5·5 = 4.5. Scaling the given state by the
    // first sample would have produced 2 + 6 = 8.
    EXPECT_EQ(run(automatic, {2, 2}, z0.data()), (Signal{5, 4.5}));
}

TEST(CFilterDirectFormIITransposedTest, StridedAndInPlace) {
    const Signal a = {1, -0.5};
    const Signal b = {1};
    CFilterDirectFormIITransposed filter(2, a.data(), 1, b.data(), false, false);
    // Two interleaved signals; filtering one leaves the other alone.
    Signal data = {1, 7, 0, 7, 0, 7, 0, 7};
    Signal out(8, -1.0);
    // The count is samples per signal, not array length: 4 samples at stride 2 cover the 8
    // entries. The odd entries of the output must keep their −1.
    ASSERT_TRUE(filter.Filter(4, data.data(), out.data(), nullptr, 2).IsEmpty());
    EXPECT_EQ(out, (Signal{1, -1, 0.5, -1, 0.25, -1, 0.125, -1}));
    // Input and output share storage, so each sample has to be read before its result is written.
    ASSERT_TRUE(filter.Filter(4, data.data(), data.data(), nullptr, 2).IsEmpty());
    EXPECT_EQ(data, (Signal{1, 7, 0.5, 7, 0.25, 7, 0.125, 7}));
    Signal fb = {1, 9, 2, 9, 4, 9, 3, 9, 5, 9};
    const Signal copy = fb;
    const Signal single = {1};
    CFilterDirectFormIITransposed gain(1, single.data(), 1, single.data(), false, false);
    // A gain of 1 has order 0 and changes nothing, so the result shows whether the reversals
    // cancel and whether the 9s between the samples survive.
    ASSERT_TRUE(gain.FilterForwardBackward(5, fb.data(), fb.data(), nullptr, 2).IsEmpty());
    EXPECT_EQ(fb, copy);
}

TEST(CFilterDirectFormIITransposedTest, GeneralFiltersMatchReference) {
    const std::vector<ReferenceRecord> records = readReferenceRecords("filter_reference.txt", "lfilter");
    ASSERT_EQ(records.size(), 4u);
    // The tolerance is absolute near zero and relative for large values: an expected 1000 allows
    // about 1e-9.
    const auto expectClose = [](const Signal& actual, const Signal& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << i;
        }
    };
    for (const ReferenceRecord& r : records) {
        SCOPED_TRACE(r.header);
        const Signal& a = r.at("a");
        const Signal& b = r.at("b");
        const Signal& x = r.at("x");
        // The same coefficients serve two filters: this one starts from zero and makes a single
        // pass, the next starts from the steady state and runs both ways.
        CFilterDirectFormIITransposed once(static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                                           b.data(), false, false);
        expectClose(run(once, x), r.at("y"));

        CFilterDirectFormIITransposed zeroPhase(static_cast<int>(a.size()), a.data(),
                                                static_cast<int>(b.size()), b.data(), true, true);
        expectClose(zeroPhase.GetInitialState(), r.at("zi"));
        Signal y(x.size());
        ASSERT_TRUE(
            zeroPhase.FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1)
                .IsEmpty());
        expectClose(y, r.at("yy"));
    }
}

TEST(CFilterDirectFormIITransposedTest, ForwardBackward) {
    const Signal a = {1, -0.5};
    const Signal b = {0.5};
    // The gain for a constant is 0.5/(1 − 0.5) = 1, so both passes should return the constant,
    // including at the ends.
    CFilterDirectFormIITransposed filter(2, a.data(), 1, b.data(), true, true);
    EXPECT_TRUE(filter.IsForwardBackward());
    const Signal constant(10, 3.25);
    Signal out(10);
    ASSERT_TRUE(filter.FilterForwardBackward(10, constant.data(), out.data(), nullptr, 1).IsEmpty());
    for (double y : out) {
        EXPECT_NEAR(y, 3.25, 1e-14);
    }

    // The padding is 3·(na − 1) = 3 samples: 3 are too few.
    Signal shortOut(3, -1.0);
    const t_ErrVal result = filter.FilterForwardBackward(3, constant.data(), shortOut.data(), nullptr, 1);
    EXPECT_TRUE(result == RUzod::DataIO::ERR_FILTER_DATA_TOO_SHORT);
    EXPECT_STREQ(result.what(),
                 "When filtering both in the forward and reverse direction, the data length must be "
                 "more than 3 times the filter order");
    // A refused call writes nothing. Four samples, the smallest length above the padding, are
    // accepted next.
    EXPECT_EQ(shortOut, Signal(3, -1.0));
    EXPECT_TRUE(filter.FilterForwardBackward(4, constant.data(), out.data(), nullptr, 1).IsEmpty());
}

TEST(CFilterDirectFormIITransposedTest, OneFilterGivesTheSameZeroPhaseOutputAsFreshOnesForEveryLength) {
    // The zero-phase workspaces stay with the object between calls; orders with and without a
    // fixed-size recursion, strided signals, and a long signal before a short one.
    for (const int order : {2, 4, 5, 9}) {
        SCOPED_TRACE(order);
        Signal a(static_cast<std::size_t>(order) + 1), b(static_cast<std::size_t>(order) + 1);
        for (int k = 0; k <= order; ++k) {
            // The magnitudes after a[0] shrink quickly (0.2, 0.053, 0.016, ...) and add up to less
            // than 1, which keeps the poles inside the unit circle for all four orders.
            a[k] = k == 0 ? 1.0 : std::pow(-0.4, k) / (k + 1);
            b[k] = 0.1 * (k + 1);
        }
        CFilterDirectFormIITransposed reused(order + 1, a.data(), order + 1, b.data(), true, true);
        // The shortest length still has to exceed the padding of the highest order, 3·9 = 27.
        for (const int length : {200, 40, 200, 31}) {
            const int stride = length == 40 ? 3 : 1;
            // The 99 between the strided samples would disturb the output if the stride were
            // ignored while reading.
            Signal x(static_cast<std::size_t>(length) * stride, 99.0);
            for (int i = 0; i < length; ++i)
                x[static_cast<std::size_t>(i) * stride] = std::sin(0.3 * i) + 0.01 * i;
            Signal fromReused(x.size(), -7.0), fromFresh(x.size(), -7.0);
            ASSERT_TRUE(
                reused.FilterForwardBackward(length, x.data(), fromReused.data(), nullptr, stride).IsEmpty());
            CFilterDirectFormIITransposed fresh(order + 1, a.data(), order + 1, b.data(), true, true);
            ASSERT_TRUE(
                fresh.FilterForwardBackward(length, x.data(), fromFresh.data(), nullptr, stride).IsEmpty());
            // Equality is exact because both objects do the same arithmetic; a leftover from an
            // earlier, longer call would show up here.
            EXPECT_EQ(fromReused, fromFresh) << length;
            // The samples between the strided ones are left alone.
            if (stride == 3) {
                EXPECT_EQ(fromReused[1], -7.0);
            }
        }
    }
}

TEST(CFilterDirectFormIITransposedTest, TheFixedOrderRecursionEqualsTheGeneralOne) {
    // Order 4 runs a fixed-size recursion; the same filter written with a trailing zero coefficient
    // (order 5) runs the general one.
    const Signal a = {1.0, -1.2, 0.8, -0.3, 0.05};
    const Signal b = {0.2, 0.1, 0.05, 0.1, 0.2};
    // The extra zero adds a fifth state that receives 0·x − 0·y and so stays 0; the transfer
    // function is unchanged.
    const Signal a5 = {1.0, -1.2, 0.8, -0.3, 0.05, 0.0};
    const Signal b5 = {0.2, 0.1, 0.05, 0.1, 0.2, 0.0};
    CFilterDirectFormIITransposed four(5, a.data(), 5, b.data(), false, false);
    CFilterDirectFormIITransposed five(6, a5.data(), 6, b5.data(), false, false);
    Signal x(50);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos(0.7 * static_cast<double>(i));
    Signal y4(x.size()), y5(x.size());
    // Order 4 uses the first four values and order 5 all five. The last is 0, so both recursions
    // start from the same condition.
    const Signal z0 = {0.3, -0.2, 0.1, 0.05, 0.0};
    ASSERT_TRUE(four.Filter(50, x.data(), y4.data(), z0.data(), 1).IsEmpty());
    ASSERT_TRUE(five.Filter(50, x.data(), y5.data(), z0.data(), 1).IsEmpty());
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y4[i], y5[i], 1e-14) << i;
}
