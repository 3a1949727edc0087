#include "RUzod/linalg/Matrix3x3.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace RUzod;

namespace {

using M3 = std::array<double, 9>;

M3 Product3x3(const M3& a, const M3& b) {
    M3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return p;
}

M3 Transposed(const M3& a) {
    return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

double Determinant(const M3& a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

double DistanceFromIdentity(const M3& a) {
    double worst = 0;
    for (int k = 0; k < 9; ++k)
        worst = std::max(worst, std::abs(a[k] - (k % 4 == 0 ? 1.0 : 0.0)));
    return worst;
}

M3 Rotation(double angle, int axis) {
    M3 r;
    RotationAboutAxis(r.data(), angle, axis);
    return r;
}

} // namespace

TEST(Matrix3x3, QuarterTurnsMoveTheBasisVectors) {
    const double q = std::numbers::pi / 2;
    // A quarter turn about x takes y to z, about y takes z to x, about z takes x to y: the
    // column of the image basis vector.
    struct Case {
        int axis;
        int from, to;
    } cases[] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        const M3 r = Rotation(q, c.axis);
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(r[3 * row + c.from], row == c.to ? 1.0 : 0.0, 1e-15) << c.axis;
        EXPECT_DOUBLE_EQ(r[4 * c.axis], 1.0) << c.axis;
    }
    const M3 z = Rotation(q, 2);
    const M3 expected = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(z[k], expected[k], 1e-15);
    EXPECT_EQ(Rotation(0.7, 3), (M3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Rotation(0.7, -1), (M3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(Matrix3x3, RotationsAreProperAndCompose) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-4, 4);
    for (int trial = 0; trial < 20; ++trial) {
        const double a = angle(random);
        const double b = angle(random);
        for (int axis = 0; axis < 3; ++axis) {
            const M3 r = Rotation(a, axis);
            EXPECT_LT(DistanceFromIdentity(Product3x3(Transposed(r), r)), 1e-15);
            EXPECT_NEAR(Determinant(r), 1.0, 1e-15);
            // Two turns about one axis add their angles.
            const M3 composed = Product3x3(Rotation(a, axis), Rotation(b, axis));
            const M3 direct = Rotation(a + b, axis);
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(composed[k], direct[k], 1e-14);
        }
    }
}

TEST(Matrix3x3, MultiplyTransposedGivesATransposeB) {
    const M3 a = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const M3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    M3 p;
    MultiplyTransposed3x3(p.data(), a.data(), identity.data());
    EXPECT_EQ(p, Transposed(a));
    MultiplyTransposed3x3(p.data(), identity.data(), a.data());
    EXPECT_EQ(p, a);

    // Rᵀ·R of a rotation is the identity; Rᵀ·(R·S) gives S back.
    const M3 r = Product3x3(Rotation(0.3, 0), Rotation(-1.1, 2));
    MultiplyTransposed3x3(p.data(), r.data(), r.data());
    EXPECT_LT(DistanceFromIdentity(p), 1e-15);
    const M3 rs = Product3x3(r, a);
    MultiplyTransposed3x3(p.data(), r.data(), rs.data());
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(p[k], a[k], 1e-13);
}

TEST(Matrix3x3, OrthonormalizeAxesCountsAndRepairs) {
    const double tight = 1e-9;
    M3 r = Product3x3(Rotation(0.4, 1), Rotation(1.3, 0));
    const M3 unchanged = r;
    EXPECT_EQ(OrthonormalizeAxes(r.data(), &tight), 0);
    EXPECT_EQ(r, unchanged);

    const double loose = 1e-4;
    M3 stretched = {1 + 1e-3, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(OrthonormalizeAxes(stretched.data(), &loose), 3);
    EXPECT_EQ(stretched, (M3{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // A deviation equal to the tolerance changes nothing (all comparisons are strict).
    const double half = 0.5;
    M3 edge = {1.5, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(OrthonormalizeAxes(edge.data(), &half), 0);

    // Perturbed rotations come back orthonormal and right-handed, every step counted.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1e-3, 1e-3);
    for (int trial = 0; trial < 20; ++trial) {
        M3 p = Product3x3(Rotation(0.1 * trial, 2), Rotation(0.2 * trial, 0));
        for (double& e : p)
            e += noise(random);
        const int changed = OrthonormalizeAxes(p.data(), &tight);
        EXPECT_EQ(changed, 12) << trial; // 3 + 3 + 3 for columns 0 and 1, 3 for column 2
        EXPECT_LT(DistanceFromIdentity(Product3x3(Transposed(p), p)), 1e-12) << trial;
        EXPECT_NEAR(Determinant(p), 1.0, 1e-12) << trial;
    }

    const float floatTolerance = 1e-4f;
    float f[9] = {1.001f, 0.002f, 0, -0.002f, 1, 0, 0, 0, 0.99f};
    // Column 0 is 1e-3 too long (3 entries); column 1 is within the tolerance; only the z
    // entry of column 2 is off (1 entry).
    EXPECT_EQ(OrthonormalizeAxes(f, &floatTolerance), 4);
    EXPECT_NEAR(std::sqrt(f[0] * f[0] + f[3] * f[3] + f[6] * f[6]), 1.0f, 1e-6f);
    EXPECT_NEAR(f[8], 1.0f, 1e-5f);
}
