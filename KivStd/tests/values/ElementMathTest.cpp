/*
 * Checks the integer forms of absolute value, rounding, arc tangent and power on hand-picked edge
 * cases, then rounding and two-operand arithmetic against reference records. Operations whose
 * result may not fit 32 bits answer with an optional that is empty in that case, so the tables
 * hold either a number or none. The two record tests ask the same file for its "unary" and
 * "binary" records, and each ends by comparing a count, so that a filter matching nothing cannot
 * pass.
 */
#include "KivStd/values/ElementMath.h"

#include "RUzod/tests/ReferenceRecords.h"
#include "core/IntegerArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
const double kInf = std::numeric_limits<double>::infinity();
const double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(ElementMath, AbsoluteValueOfTheMostNegativeIntegerIsItself) {
    // Negating -2147483648 would give 2147483648, one more than the largest 32-bit value, so the
    // last case expects the input back.
    const std::int32_t cases[][2] = {
        {-3, 3}, {3, 3}, {0, 0}, {kInt32Max, kInt32Max}, {-kInt32Max, kInt32Max}, {kInt32Min, kInt32Min}};
    for (const auto& c : cases)
        EXPECT_EQ(IntAbs(c[0]), c[1]) << c[0];
}

TEST(ElementMath, RoundingGivesIntegersAndRefusesValuesWithoutOne) {
    struct Case {
        double x;
        std::optional<std::int32_t> ceil, floor, round;
    };
    const std::nullopt_t none = std::nullopt;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. 0.49999999999999994 is the
    // largest double below 0.5, and adding 0.5 to it yields 1.0, so a floor(x + 0.5) would answer
    // 1 where 0 is expected. The range limits the result, not the input: 2147483647.4 has a floor
    // and a rounded value but no ceiling.
    const Case cases[] = {
        {2.1, 3, 2, 2},
        {-2.1, -2, -3, -2},
        {2.5, 3, 2, 3},
        {-2.5, -2, -3, -3},
        {0.5, 1, 0, 1},
        {-0.5, 0, -1, -1},
        {-0.4, 0, -1, 0},
        {0.49999999999999994, 1, 0, 1},
        {-0.0, 0, 0, 0},
        {2147483647.0, kInt32Max, kInt32Max, kInt32Max},
        {2147483646.7, kInt32Max, 2147483646, kInt32Max},
        {2147483647.4, none, kInt32Max, kInt32Max},
        {2147483647.5, none, kInt32Max, none},
        {-2147483648.5, kInt32Min, none, none},
        {-2147483648.4, kInt32Min, none, kInt32Min},
        {1e10, none, none, none},
        {kInf, none, none, none},
        {-kInf, none, none, none},
        {kQuietNaN, none, none, none},
    };
    for (const Case& c : cases) {
        // Seventeen digits keep neighbouring doubles apart in a failure message; fewer would print
        // 0.49999999999999994 as 0.5.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.x);
        EXPECT_EQ(IntCeil(c.x), c.ceil);
        EXPECT_EQ(IntFloor(c.x), c.floor);
        EXPECT_EQ(IntRound(c.x), c.round);
    }
}

TEST(ElementMath, IntegerArcTangentAndPowerAreTruncatedTowardZero) {
    struct Case {
        std::int32_t a, b, atan2;
        std::optional<std::int32_t> pow;
    };
    // Truncation drops the fraction on both sides of zero: atan2(1, -1) is 2.356 and gives 2,
    // atan2(-1, -3) is -2.820 and gives -2, and 2 to the power -1 is 0.5 and gives 0. The limits
    // are not symmetric: -2 to the power 31 fits exactly, 2 to the power 31 is one too large.
    const Case cases[] = {
        {1, 1, 0, 1},
        {1, -1, 2, 1},
        {-1, -1, -2, -1},
        {2, 10, 0, 1024},
        {2, -1, 2, 0},
        {-2, 3, 0, -8},
        {-1, -3, -2, -1},
        {0, 0, 0, 1},
        {0, -5, 3, std::nullopt},  // pow(0, -5) is infinite
        {10, 10, 0, std::nullopt}, // 1e10 is beyond the range
        {-2, 31, 0, kInt32Min},
        {2, 31, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(IntATan2(c.a, c.b), c.atan2);
        EXPECT_EQ(IntPower(c.a, c.b), c.pow);
    }
}

TEST(ElementMath, RoundingAgreesWithNumpy) {
    int checked = 0;
    for (const char* name : {"ceil", "floor", "round"}) {
        for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "unary")) {
            if (r.words.at(0) != name || r.words.at(1) != "F")
                continue;
            const std::vector<double>& x = r.at("x");
            const std::vector<double>& y = r.at("y");
            for (std::size_t i = 0; i < x.size(); ++i) {
                const std::optional<std::int32_t> got = std::string(name) == "ceil"    ? IntCeil(x[i])
                                                        : std::string(name) == "floor" ? IntFloor(x[i])
                                                                                       : IntRound(x[i]);
                // The assertion ends the test before an empty optional would be dereferenced
                // below.
                ASSERT_TRUE(got.has_value()) << name << " " << x[i];
                // The integer is compared as a double, which is exact because a double holds each
                // 32-bit integer without loss.
                EXPECT_EQ(*got, y[i]) << name << " " << x[i];
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 120);
}

TEST(ElementMath, IntegerOperationsAgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "binary")) {
        if (r.words.at(1) != "II")
            continue;
        const std::string& name = r.words.at(0);
        const std::vector<double>& a = r.at("a");
        const std::vector<double>& b = r.at("b");
        const std::vector<double>& y = r.at("y");
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The records hold their operands as doubles, so they are turned back into integers
            // first.
            const auto p = static_cast<std::int32_t>(a[i]);
            const auto q = static_cast<std::int32_t>(b[i]);
            std::optional<std::int32_t> got;
            // Three names are matched and any other goes to IntPower, so a further "II" operation
            // in the records needs its own branch here.
            if (name == "atan2")
                got = IntATan2(p, q);
            else if (name == "div")
                got = CheckedDivide(p, q);
            else if (name == "mult")
                got = WrapMultiply(p, q);
            else
                got = IntPower(p, q);
            ASSERT_TRUE(got.has_value()) << name << "(" << p << ", " << q << ")";
            EXPECT_EQ(*got, y[i]) << name << "(" << p << ", " << q << ")";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 160);
}
