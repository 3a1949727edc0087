/*
 * Pins down 32-bit integer arithmetic at the ends of its range, where plain C++ operators would
 * overflow with undefined behaviour. Sums, differences and products wrap modulo 2^32, while a
 * quotient or a converted real number without an int32 value comes back as nullopt. The tests are
 * tables of operands and expected results.
 */
#include "core/IntegerArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

} // namespace

TEST(IntegerArithmetic, SumsDifferencesAndProductsWrapAround) {
    struct Case {
        std::int32_t a, b, sum, difference, product;
    };
    // kMax * 2 is 4294967294, and less 2^32 that is -2. 65536 * 65536 is exactly 2^32 and leaves
    // 0.
    const Case cases[] = {
        {7, 5, 12, 2, 35},
        {-7, 5, -2, -12, -35},
        {kMax, 1, kMin, kMax - 1, kMax},
        {kMax, 2, kMin + 1, kMax - 2, -2},
        {kMin, -1, kMax, kMin + 1, kMin},
        {kMin, kMin, 0, 0, 0},
        {65536, 65536, 131072, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(WrapAdd(c.a, c.b), c.sum);
        EXPECT_EQ(WrapSubtract(c.a, c.b), c.difference);
        EXPECT_EQ(WrapMultiply(c.a, c.b), c.product);
    }
}

TEST(IntegerArithmetic, QuotientsWithoutAnIntegerValueAreRefused) {
    struct Case {
        std::int32_t a, b;
        std::optional<std::int32_t> quotient;
    };
    // Quotients are cut toward zero, so -7 / 2 is -3 and not -4. kMin / -1 would be 2147483648,
    // one above kMax, and is refused like a division by zero.
    const Case cases[] = {
        {7, 2, 3},
        {-7, 2, -3},
        {7, -2, -3},
        {-7, -2, 3},
        {0, 5, 0},
        {kMin, 1, kMin},
        {kMin, 2, -1073741824},
        {kMax, -1, -kMax},
        {5, 0, std::nullopt},
        {0, 0, std::nullopt},
        {kMin, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckedDivide(c.a, c.b), c.quotient) << c.a << " / " << c.b;
}

TEST(IntegerArithmetic, RealNumbersBecomeIntegersOnlyWithinTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        std::optional<std::int32_t> integral, truncated;
    };
    // The range applies to the value after its fraction is cut: 2147483647.5 still truncates to
    // kMax and -2147483648.75 to kMin, while 2147483648.0 is out. IntegralToInt refuses both
    // fractions.
    const Case cases[] = {
        {3.0, 3, 3},
        {-3.0, -3, -3},
        {2.5, std::nullopt, 2},
        {-2.5, std::nullopt, -2},
        {-0.0, 0, 0},
        {2147483647.0, kMax, kMax},
        {2147483647.5, std::nullopt, kMax},
        {2147483648.0, std::nullopt, std::nullopt},
        {-2147483648.0, kMin, kMin},
        {-2147483648.75, std::nullopt, kMin},
        {-2147483649.0, std::nullopt, std::nullopt},
        {1e20, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {nan, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(IntegralToInt(c.x), c.integral);
        EXPECT_EQ(TruncateToInt(c.x), c.truncated);
    }
}
