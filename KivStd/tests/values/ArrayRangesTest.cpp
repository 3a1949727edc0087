/*
 * Checks the functions that fill arrays with evenly spaced numbers and the two smooth transition
 * functions. The caller provides the buffer: for integer ranges it first asks IntRangeLength for
 * the count, which may be absent, then allocates and calls IntRange. Written-out tables cover the
 * edge cases, and the last test compares the results with stored reference records.
 */
#include "KivStd/values/ArrayRanges.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

} // namespace

// The last element must equal the stop value exactly, with no rounding error left from the steps.
// One point gives the start value, and zero points give an empty result.
TEST(ArrayRanges, LinspaceEndsOnItsStopValue) {
    struct Case {
        double a, b;
        std::int32_t n;
        std::vector<double> y;
    };
    const Case cases[] = {
        {0, 1, 5, {0, 0.25, 0.5, 0.75, 1}},
        {1, 0, 3, {1, 0.5, 0}},
        {2.5, 2.5, 3, {2.5, 2.5, 2.5}},
        {0, 10, 0, {}},
        {0.1, 0.7, 1, {0.1}},
        {0.0, 1.0, 4, {0, 1.0 / 3, 2.0 / 3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<double> y(static_cast<std::size_t>(c.n));
        Linspace(c.a, c.b, c.n, y.data());
        EXPECT_EQ(y, c.y) << c.a << ", " << c.b << ", " << c.n;
    }
}

// The end counts only if a step lands on it: 0, 2, 4, 6, 8 makes five values up to 9. A zero step
// has no length even when start and end are equal. The full range holds 2^32 values, more than 32
// bits can count; with step 3 it holds (2^32 - 1) / 3 + 1 = 1431655766.
TEST(ArrayRanges, IntegerRangesThatNeverEndHaveNoLength) {
    struct Case {
        std::int32_t a, s, e;
        std::optional<std::int64_t> length;
    };
    const Case cases[] = {
        {0, 2, 9, 5},
        {10, -3, 0, 4},
        {5, 1, 5, 1},
        {5, -1, 5, 1},
        {1, 1, 4, 4},
        {0, -1, 3, std::nullopt},
        {0, 0, 3, std::nullopt},
        {5, 0, 5, std::nullopt},
        {4, 1, 3, std::nullopt},
        {kIntMin, 1, -2, kIntMax},
        {kIntMin, 1, -1, std::int64_t{kIntMax} + 1},
        {kIntMin, 1, kIntMax, std::int64_t{1} << 32},
        {kIntMin, 3, kIntMax, 1431655766},
        {kIntMax, kIntMin, kIntMin, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntRangeLength(c.a, c.s, c.e), c.length) << c.a << ", " << c.s << ", " << c.e;
    // Without a step the range may be empty: it ends just before its start.
    const Case unitSteps[] = {
        {1, 1, 4, 4},
        {4, 1, 4, 1},
        {4, 1, 3, 0},
        {4, 1, 2, std::nullopt},
        {kIntMin, 1, kIntMin, 1},
        {kIntMin, 1, kIntMax, std::int64_t{1} << 32},
        {kIntMax, 1, kIntMax - 1, 0},
        {kIntMax, 1, kIntMin, std::nullopt},
    };
    // This overload takes no step, so the s column goes unused. 4..3 is empty here, while the form
    // with a step reports no length for it.
    for (const Case& c : unitSteps)
        EXPECT_EQ(IntRangeLength(c.a, c.e), c.length) << c.a << ".." << c.e;
    std::vector<std::int32_t> y(2);
    // The largest downward step from the largest start: 2147483647 - 2147483648 = -1, which still
    // fits.
    IntRange(kIntMax, kIntMin, 2, y.data());
    EXPECT_EQ(y, (std::vector<std::int32_t>{kIntMax, -1}));
}

// What counts is the share of the way from e1 to e2, so swapped edges mirror the curve: with edges
// 1 and 0, x = -1 lies at 2 and the ramp gives 1.5, as for edges 0 and 1 with x = 2. Equal edges
// turn the step into a jump.
TEST(ArrayRanges, SmoothSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double e1, e2, x, step, ramp;
    };
    const Case cases[] = {
        {0, 1, -1, 0, 0},  {0, 1, 0, 0, 0},    {0, 1, 0.5, 0.5, 0.103515625},
        {0, 1, 1, 1, 0.5}, {0, 1, 2, 1, 1.5},  {0, 1, 3, 1, 2.5},
        {1, 0, 1.5, 0, 0}, {1, 0, -1, 1, 1.5}, {2, 2, 3, 1, std::numeric_limits<double>::infinity()},
        {2, 2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.e1 << ", " << c.e2 << ", " << c.x);
        EXPECT_EQ(Smootherstep(c.e1, c.e2, c.x), c.step);
        EXPECT_EQ(Smoothramp(c.e1, c.e2, c.x), c.ramp);
    }
    EXPECT_TRUE(std::isnan(Smootherstep(0, 1, nan)));
    EXPECT_TRUE(std::isnan(Smoothramp(0, 1, nan)));
    EXPECT_TRUE(std::isnan(Smootherstep(2, 2, 2))) << "0/0 at equal edges";
}

TEST(ArrayRanges, AgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "linspace")) {
        std::vector<double> y(r.at("y").size());
        Linspace(r.number(0), r.number(1), r.integer(2), y.data());
        EXPECT_EQ(y, r.at("y")) << r.header << ": bit for bit";
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "farr")) {
        std::vector<double> y(r.at("y").size());
        RunningSum(r.number(0), r.number(1), r.integer(2), y.data());
        EXPECT_EQ(y, r.at("y")) << r.header << ": bit for bit";
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "iarr")) {
        const std::optional<std::int64_t> n = IntRangeLength(r.integer(0), r.integer(1), r.integer(2));
        // The length is dereferenced next, which an empty optional does not permit.
        ASSERT_TRUE(n.has_value()) << r.header;
        std::vector<std::int32_t> y(static_cast<std::size_t>(*n));
        IntRange(r.integer(0), r.integer(1), static_cast<std::int32_t>(*n), y.data());
        EXPECT_EQ(std::vector<double>(y.begin(), y.end()), r.at("y")) << r.header;
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "smooth")) {
        const bool ramp = r.words.at(0) == "smoothramp";
        const std::vector<double>& x = r.at("x");
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double y = ramp ? Smoothramp(r.number(1), r.number(2), x[i])
                                  : Smootherstep(r.number(1), r.number(2), x[i]);
            // The tolerance is absolute for results up to 1 and grows with the result beyond that.
            EXPECT_NEAR(y, r.at("y")[i], 1e-14 * std::max(1.0, std::fabs(y))) << r.header << " x = " << x[i];
        }
        ++checked;
    }
    // Fails if records are missing, since the loops above pass when there is nothing to read.
    EXPECT_EQ(checked, 6 + 3 + 6 + 6);
}
