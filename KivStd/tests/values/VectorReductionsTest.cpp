/*
 * Checks reductions of a vector to one number or index: extremes, searches, sums, products, means,
 * norms and the trapezoid integral. The first tests use small inputs worked out by hand to fix the
 * edge cases, namely NaN, ties, 32-bit wraparound and the type of the norm's order. The last test
 * runs the same functions over rows of reference records and counts the rows, so that missing
 * records are noticed.
 */
#include "KivStd/values/VectorReductions.h"

#include "RUzod/tests/ReferenceRecords.h"
#include "core/ACollectedStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace VectorReductions;

namespace {

const double kNaNEntry = std::numeric_limits<double>::quiet_NaN();

// Equal within a few units in the last place of the larger magnitude (numpy sums pairwise).
void ExpectClose(double expected, double actual, const std::string& what) {
    // The tolerance is 1e-13 absolute up to a magnitude of 1 and relative above it: an expected
    // 200 allows 2e-11. An expected NaN would fail, as no difference to it is within a bound.
    EXPECT_NEAR(actual, expected, 1e-13 * std::max(1.0, std::fabs(expected))) << what;
}

int Size(const std::vector<double>& v) {
    return static_cast<int>(v.size());
}

} // namespace

TEST(VectorReductions, NaNWinsOnlyInTheFirstPlace) {
    struct Case {
        std::vector<double> x;
        double max, min;
        std::int32_t argmax, argmin;
    };
    // A leading NaN is the result at index 0, while a later one is passed over: {1, NaN, 2} has
    // its maximum 2 at index 2. Ties go to the first place, so {1, 3, 3} gives 1, and the two
    // zeros count as a tie although their signs differ.
    const Case cases[] = {
        {{kNaNEntry, 1, 2}, kNaNEntry, kNaNEntry, 0, 0},
        {{1, kNaNEntry, 2}, 2, 1, 2, 0},
        {{2, kNaNEntry, 1}, 2, 1, 0, 2},
        {{1, 3, 3}, 3, 1, 1, 0},
        {{2, 1, 1}, 2, 1, 0, 1},
        {{-0.0, 0.0}, -0.0, -0.0, 0, 0},
        {{5}, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.x));
        const double max = Max(c.x.data(), Size(c.x));
        const double min = Min(c.x.data(), Size(c.x));
        // NaN is unequal to itself, so an expected NaN needs its own test in place of ==.
        EXPECT_TRUE(std::isnan(c.max) ? std::isnan(max) : max == c.max) << max;
        EXPECT_TRUE(std::isnan(c.min) ? std::isnan(min) : min == c.min) << min;
        EXPECT_EQ(ArgMax(c.x.data(), Size(c.x)), c.argmax);
        EXPECT_EQ(ArgMin(c.x.data(), Size(c.x)), c.argmin);
    }
}

TEST(VectorReductions, FindGivesTheFirstEqualElement) {
    const double x[] = {1.0, 2.0, 2.0, kNaNEntry};
    EXPECT_EQ(Find(x, 4, 2.0), 1);
    EXPECT_EQ(Find(x, 4, 5.0), -1);
    // A NaN is not found even where the array holds one, because the search goes by equality.
    EXPECT_EQ(Find(x, 4, kNaNEntry), -1);
    EXPECT_EQ(Find(x, 4, 1.0), 0);
    const std::int32_t xi[] = {4, -1, 7, -1};
    EXPECT_EQ(Find(xi, 4, -1), 1);
    EXPECT_EQ(Find(xi, 4, 8), -1);
    const ACollectedStr texts[] = {ACollectedStr::Collect("Knee"), ACollectedStr::Collect("knee"),
                                   ACollectedStr::Collect("Hip")};
    EXPECT_EQ(Find(texts, 3, ACollectedStr::Collect("knee")), 1) << "case-sensitive";
    EXPECT_EQ(Find(texts, 3, ACollectedStr::Collect("Hip")), 2);
    EXPECT_EQ(Find(texts, 3, ACollectedStr::Collect("hip")), -1);
}

TEST(VectorReductions, IntegerSumsAndProductsWrapAround) {
    const std::int32_t big[] = {2147483647, 1, 5};
    // The true sum, 2147483653, is reduced by 2 to the power 32, which gives -2147483643.
    EXPECT_EQ(Sum(big, 3), -2147483643);
    const std::int32_t factors[] = {65536, 65536, 3};
    // 65536 times 65536 is exactly 2 to the power 32 and wraps to 0, and the last factor leaves it
    // there.
    EXPECT_EQ(Product(factors, 3), 0);
    const std::int32_t small[] = {1, 2};
    // The mean of integers is a double and keeps its fraction.
    EXPECT_EQ(Mean(small, 2), 1.5);
    EXPECT_EQ(Sum(small, 2), 3);
}

TEST(VectorReductions, NormsOfTheGivenOrder) {
    const double x[] = {3.0, -4.0};
    const std::int32_t xi[] = {3, -4};
    EXPECT_EQ(Norm2(x, 2), 5.0);
    EXPECT_EQ(Norm2(xi, 2), 5.0);
    // The type of the order selects the overload, so integer orders are spelled as std::int32_t
    // and others as double.
    EXPECT_EQ(NormP(x, 2, std::int32_t{1}), 7.0) << "the sum of the magnitudes";
    EXPECT_EQ(NormP(xi, 2, std::int32_t{2}), 5.0);
    EXPECT_EQ(NormP(x, 2, 2.0), 5.0);
    // 27 + 64 = 91, of which the cube root is taken; this is compared with a tolerance, unlike the
    // exact results above.
    EXPECT_NEAR(NormP(x, 2, 3.0), std::cbrt(91.0), 1e-15);
    // With an integer order of 2 the squares are exact products; pow gives the same here.
    const double y[] = {0.1, 0.2, 0.3};
    EXPECT_EQ(NormP(y, 3, std::int32_t{2}), std::pow(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3, 0.5));
}

TEST(VectorReductions, TrapezoidIntegral) {
    struct Case {
        std::vector<double> y, t;
        double integral;
    };
    // The first case is 0.5 + 2.5 = 3. Reversed abscissae turn the sign, and a single point
    // encloses no area.
    const Case cases[] = {
        {{0, 1, 4}, {0, 1, 2}, 3.0},
        {{0, 1, 4}, {2, 1, 0}, -3.0},
        {{2, 2}, {1, 4}, 6.0},
        {{7}, {3}, 0.0},
        {{1, 2, 3, 4}, {0, 0.5, 1.5, 3}, 0.75 + 2.5 + 5.25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trapezoid(c.y.data(), c.t.data(), Size(c.y)), c.integral) << testing::PrintToString(c.y);
    const std::int32_t yi[] = {0, 1, 4};
    const std::int32_t ti[] = {0, 1, 2};
    EXPECT_EQ(Trapezoid(yi, ti, 3), 3.0);
    // The step would be 4294967294, which wraps to -2 in 32 bits; times the mean height of 1 this
    // gives -2.
    const std::int32_t far[] = {-2147483647, 2147483647};
    const double ones[] = {1.0, 1.0};
    EXPECT_EQ(Trapezoid(ones, far, 2), -2.0) << "integer abscissae subtract in 32 bits";
}

TEST(VectorReductions, RowsAgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "reduce")) {
        const std::string& name = r.words.at(0);
        const int rows = r.integer(1);
        const int n = r.integer(2);
        const bool integer = r.words.at(3) == "I";
        const std::vector<double>& x = r.at("x");
        const std::vector<double>& y = r.at("y");
        // Fatal, because the row pointers below are offsets into x and would run past its end if
        // the record were shorter.
        ASSERT_EQ(Size(x), rows * n);
        std::vector<std::int32_t> xi(x.begin(), x.end());
        for (int row = 0; row < rows; ++row) {
            const double* xr = x.data() + row * n;
            const std::int32_t* ir = xi.data() + row * n;
            const std::string what = r.header + " row " + std::to_string(row);
            // A double holds every 32-bit integer exactly, so integer sums and indices lose
            // nothing here.
            double got = 0.0;
            if (name == "sum")
                got = integer ? Sum(ir, n) : Sum(xr, n);
            else if (name == "mean")
                got = integer ? Mean(ir, n) : Mean(xr, n);
            else if (name == "prod")
                got = integer ? Product(ir, n) : Product(xr, n);
            else if (name == "max")
                got = integer ? Max(ir, n) : Max(xr, n);
            else if (name == "min")
                got = integer ? Min(ir, n) : Min(xr, n);
            else if (name == "argmax")
                got = integer ? ArgMax(ir, n) : ArgMax(xr, n);
            else if (name == "argmin")
                got = integer ? ArgMin(ir, n) : ArgMin(xr, n);
            else if (r.words.size() == 4)
                got = integer ? Norm2(ir, n) : Norm2(xr, n);
            else if (r.words.at(4).find('.') == std::string::npos)
                got = NormP(xr, n, static_cast<std::int32_t>(r.integer(4)));
            else
                got = NormP(xr, n, r.number(4));
            ExpectClose(y.at(static_cast<std::size_t>(row)), got, what);
            ++checked;
        }
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "secint")) {
        const int rows = r.integer(0);
        const int n = r.integer(1);
        for (int row = 0; row < rows; ++row) {
            // All rows of a record share one set of abscissae, so only y moves on by row * n.
            ExpectClose(r.at("r").at(static_cast<std::size_t>(row)),
                        Trapezoid(r.at("y").data() + row * n, r.at("t").data(), n), r.header);
            ++checked;
        }
    }
    // 189 reduction rows and 9 integral rows make 198. Without this count the test would also pass
    // if no record were read.
    EXPECT_EQ(checked, 9 * 21 + 9) << "21 records per shape over 9 rows, and secint";
}
