// The rows of a Jacobian turned into the forces and moments they give a segment at a point: a row
// whose force is +0 takes, without the moment of its force, the very numbers of the whole sums,
// wherever the arm and the axes are finite; other points and other rows take the whole sums. Each
// row is also copied as it is.

#include "KivModelLib/mechanics/ForcesAtPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

// The bits of `count` numbers.
std::vector<std::uint64_t> BitsOf(const double* numbers, std::size_t count) {
    std::vector<std::uint64_t> bits(count);
    for (std::size_t i = 0; i < count; ++i)
        bits[i] = std::bit_cast<std::uint64_t>(numbers[i]);
    return bits;
}

} // namespace

TEST(ForcesAtPointTest, RowsOfZeroForceTakeTheNumbersOfTheWholeSums) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    // What the point is given besides plain numbers, and whether the shortcut may be taken there.
    struct Case {
        const char* label;
        int axesEntry; // the entries of the axes replaced (-1: none)
        int otherAxesEntry;
        double axesValue;
        int pointEntry; // the entry of the point replaced (-1: none)
        double pointValue;
        bool zerosTurnToZeros;
    };
    const Case cases[] = {
        {"plain numbers", -1, -1, 0.0, -1, 0.0, true},
        {"axes with a zero", 4, -1, 0.0, -1, 0.0, true},
        {"axes with -0", 7, -1, -0.0, -1, 0.0, true},
        {"a subnormal point entry", -1, -1, 0.0, 1, std::numeric_limits<double>::denorm_min(), true},
        {"a huge axis entry", 5, -1, huge, -1, 0.0, true},
        {"an infinite axis entry", 2, -1, inf, -1, 0.0, false},
        {"a NaN axis entry", 8, -1, nan, -1, 0.0, false},
        {"an infinite point", -1, -1, 0.0, 0, -inf, false},
        {"a NaN point", -1, -1, 0.0, 2, nan, false},
        {"axes whose sum overflows", 0, 3, huge, -1, 0.0, false},
    };
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    // Rows: plain, a force of +0 (twice), a force of -0 in one component, a row of +0 throughout,
    // a force of +0 with a moment of -0.
    constexpr std::size_t kRows = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(trial);
            std::array<double, 9> axes;
            std::array<double, 3> origin, point;
            for (double& x : axes)
                x = value(generator);
            for (double& x : origin)
                x = value(generator);
            for (double& x : point)
                x = value(generator);
            for (const int entry : {c.axesEntry, c.otherAxesEntry})
                if (entry >= 0)
                    axes[static_cast<std::size_t>(entry)] = c.axesValue;
            if (c.pointEntry >= 0)
                point[static_cast<std::size_t>(c.pointEntry)] = c.pointValue;
            std::array<double, 6 * kRows> rows;
            for (double& x : rows)
                x = value(generator);
            std::fill_n(rows.begin() + 6, 3, 0.0);
            std::fill_n(rows.begin() + 12, 3, 0.0);
            std::fill_n(rows.begin() + 18, 3, 0.0);
            rows[19] = -0.0;
            std::fill_n(rows.begin() + 24, 6, 0.0);
            std::fill_n(rows.begin() + 30, 3, 0.0);
            std::fill_n(rows.begin() + 33, 3, -0.0);
            const forcesatpoint::SetAtPoint at(axes.data(), origin.data(), point.data());
            EXPECT_EQ(at.ZeroForcesTurnToZeros(), c.zerosTurnToZeros);
            std::array<double, 6 * kRows> whole, copied, copy, alone, copyAlone;
            for (std::size_t k = 0; k < kRows; ++k) {
                at.Row(rows.data() + 6 * k, whole.data() + 6 * k);
                at.RowCopied(rows.data() + 6 * k, copy.data() + 6 * k, copied.data() + 6 * k);
                if (c.zerosTurnToZeros)
                    at.RowCopiedOwnMomentAlone(rows.data() + 6 * k, copyAlone.data() + 6 * k,
                                               alone.data() + 6 * k);
            }
            const std::vector<std::uint64_t> wholeBits = BitsOf(whole.data(), whole.size());
            EXPECT_EQ(BitsOf(copied.data(), copied.size()), wholeBits);
            EXPECT_EQ(BitsOf(copy.data(), copy.size()), BitsOf(rows.data(), rows.size()));
            // Row fills the block as forcesatpoint::Set does.
            std::array<double, 6 * kRows> set;
            forcesatpoint::Set(axes.data(), origin.data(), set.data(), point.data(), rows.data(), kRows);
            EXPECT_EQ(BitsOf(set.data(), set.size()), wholeBits);
            if (!c.zerosTurnToZeros)
                continue;
            EXPECT_EQ(BitsOf(alone.data(), alone.size()), wholeBits);
            EXPECT_EQ(BitsOf(copyAlone.data(), copyAlone.size()), BitsOf(rows.data(), rows.size()));
        }
    }
}
