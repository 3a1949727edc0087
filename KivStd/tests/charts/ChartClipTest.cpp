#include "KivStd/charts/ChartClip.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using Vec = std::array<double, 3>;

Vec PointAt(const Vec& p0, const Vec& p1, double t) {
    return {p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1]), p0[2] + t * (p1[2] - p0[2])};
}

bool InsideBox(const Vec& size, const Vec& p, double tolerance) {
    for (int i = 0; i < 3; ++i)
        if (p[i] < -tolerance * size[i] || p[i] > (1.0 + tolerance) * size[i])
            return false;
    return true;
}

// The parameter of q on the segment, measured along the segment's longest component.
double ParameterOf(const Vec& p0, const Vec& p1, const Vec& q) {
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(p1[i] - p0[i]) > std::abs(p1[k] - p0[k]))
            k = i;
    return (q[k] - p0[k]) / (p1[k] - p0[k]);
}

} // namespace

TEST(ChartClip, CutsSegmentsAtTheBoxFaces) {
    struct Case {
        Vec size, p0, p1;
        bool inside;
        Vec q0, q1;
    };
    const Vec unit{1, 1, 1};
    const Case cases[] = {
        // through the box along x: both ends cut
        {unit, {-1, 0.5, 0.5}, {2, 0.5, 0.5}, true, {0, 0.5, 0.5}, {1, 0.5, 0.5}},
        // wholly beside the box
        {unit, {-1, 2, 0}, {-0.5, 2, 0}, false, {}, {}},
        // starting within the tolerance above a face: not moved
        {unit, {1.000005, 0.5, 0.5}, {0.5, 0.5, 0.5}, true, {1.000005, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        // starting just beyond the tolerance: cut onto the face
        {unit, {1.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, true, {1, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        // wholly inside
        {unit, {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}, true, {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}},
        // parallel to a face and outside it
        {unit, {-0.5, 0.2, 0.3}, {-0.5, 0.8, 0.7}, false, {}, {}},
        // ending outside below along a diagonal, in a box of other sizes
        {{2, 4, 1}, {1, 2, 0.5}, {-1, -2, -0.5}, true, {1, 2, 0.5}, {0, 0, 0}},
        // crossing a corner region without entering the box
        {unit, {-0.5, 0.6, 0.5}, {0.6, 1.7, 0.5}, false, {}, {}},
        // both ends beyond the same face
        {unit, {0.5, 0.5, 1.2}, {0.2, 0.1, 3}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p0 " << c.p0[0] << "," << c.p0[1] << "," << c.p0[2]);
        Vec q0{-7, -7, -7}, q1{-7, -7, -7};
        ASSERT_EQ(ClipSegmentToBox(c.size, c.p0, c.p1, q0, q1), c.inside);
        if (!c.inside) {
            EXPECT_EQ(q0, (Vec{-7, -7, -7}));
            EXPECT_EQ(q1, (Vec{-7, -7, -7}));
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(q0[i], c.q0[i], 1e-14);
            EXPECT_NEAR(q1[i], c.q1[i], 1e-14);
        }
    }
}

TEST(ChartClip, CutEndsLieExactlyOnTheFaces) {
    const Vec size{1, 1, 1};
    const Vec p0{-0.3, 0.1, 0.7};
    const Vec p1{1.7, 0.9, 0.2};
    Vec q0, q1;
    ASSERT_TRUE(ClipSegmentToBox(size, p0, p1, q0, q1));
    EXPECT_EQ(q0[0], 0.0);
    EXPECT_EQ(q1[0], 1.0);
}

// Random segments against a fine sampling of the segment's parameter: the kept part covers every
// sample inside the box, its ends lie in the box, and it is not longer than needed.
TEST(ChartClip, AgreesWithSampledSegments) {
    std::mt19937 rng(52);
    std::uniform_real_distribution<double> coord(-1.0, 2.0);
    std::uniform_real_distribution<double> sizes(0.1, 3.0);
    std::uniform_int_distribution<int> pick(0, 5);
    constexpr int samples = 4000;
    constexpr double step = 1.0 / samples;
    int kept = 0, dropped = 0;
    for (int n = 0; n < 2000; ++n) {
        const Vec size{sizes(rng), sizes(rng), sizes(rng)};
        Vec p0, p1;
        for (int i = 0; i < 3; ++i) {
            p0[i] = coord(rng) * size[i];
            // now and then a segment parallel to a face
            p1[i] = pick(rng) == 0 ? p0[i] : coord(rng) * size[i];
        }
        double tMin = 2.0, tMax = -1.0;
        for (int s = 0; s <= samples; ++s) {
            const double t = s * step;
            if (InsideBox(size, PointAt(p0, p1, t), 0.0)) {
                tMin = std::min(tMin, t);
                tMax = std::max(tMax, t);
            }
        }
        Vec q0, q1;
        const bool inside = ClipSegmentToBox(size, p0, p1, q0, q1);
        SCOPED_TRACE(::testing::Message() << "segment " << n);
        if (!inside) {
            ++dropped;
            EXPECT_GT(tMin, tMax) << "a sample inside the box was dropped";
            continue;
        }
        ++kept;
        EXPECT_TRUE(InsideBox(size, q0, 1.001e-5));
        EXPECT_TRUE(InsideBox(size, q1, 1.001e-5));
        if (p0 == p1)
            continue;
        const double t0 = ParameterOf(p0, p1, q0);
        const double t1 = ParameterOf(p0, p1, q1);
        EXPECT_LT(t0, t1);
        if (tMin <= tMax) {
            EXPECT_LE(t0, tMin + 1e-9);
            EXPECT_GE(t1, tMax - 1e-9);
        }
        if (t0 - step > 0.0) {
            EXPECT_FALSE(InsideBox(size, PointAt(p0, p1, t0 - step), 0.0));
        }
        if (t1 + step < 1.0) {
            EXPECT_FALSE(InsideBox(size, PointAt(p0, p1, t1 + step), 0.0));
        }
    }
    // both outcomes are exercised often
    EXPECT_GT(kept, 300);
    EXPECT_GT(dropped, 300);
}
