/*
 * Pins down the vector and rotation helpers by hand-worked cases first and by stored reference
 * data last. Matrices are flat arrays of nine doubles, row by row, and the helpers write through
 * raw pointers, so each caller supplies the storage. The expected values fix the conventions that
 * calling code relies on: right-handed products, angles in radians, and frames whose axes are the
 * matrix columns. Tests share only the constant identity matrix and the two small helpers, so they
 * can run in any order.
 */
#include "KivStd/functions/RotationMatrices.h"

#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Mat = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

// Index i maps to row i / 3 and column i % 3, so element 5 is reported as [1][2]. A NaN in the
// actual matrix fails too, since no distance to it is within the tolerance.
void ExpectMatNear(const Mat& expected, const Mat& actual, const std::string& what,
                   double tolerance = 1e-14) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << " element [" << i / 3 << "][" << i % 3 << "]";
}

// Expands along the first row. An orthonormal matrix gives +1 for a rotation and -1 for a
// mirroring, which a check of the axis lengths alone would not tell apart.
double Determinant(const Mat& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

const Mat kIdentityMat = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

TEST(RotationMatrices, CrossProductIsRightHanded) {
    struct Case {
        Vec3 a, b, r;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{2, 3, 4}, {2, 3, 4}, {0, 0, 0}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
    };
    for (const Case& c : cases) {
        Vec3 r;
        CrossProduct(c.a.data(), c.b.data(), r.data());
        // Exact comparison is fine here: the inputs are small integers, so products and
        // differences carry no rounding.
        EXPECT_EQ(r, c.r) << testing::PrintToString(c.a) << " x " << testing::PrintToString(c.b);
    }
    // Writing each component straight into the output would break this call: with a[0] already -3,
    // the second component would become 3*4 - (-3)*6 = 30 instead of 6.
    Vec3 a = {1, 2, 3};
    CrossProduct(a.data(), Vec3{4, 5, 6}.data(), a.data());
    EXPECT_EQ(a, (Vec3{-3, 6, -3})) << "the result may overwrite an argument";
}

TEST(RotationMatrices, AboutAnAxisTurnsCounterClockwise) {
    const double half = std::acos(0.0);
    struct Case {
        RotationAxis axis;
        double angle;
        Mat m;
    };
    // The last case takes 90.0 as radians, where the cosine is about -0.45; a helper that read
    // degrees would give 0 there.
    const Case cases[] = {
        {RotationAxis::Z, half, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {RotationAxis::Y, half, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {RotationAxis::X, half, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {RotationAxis::X, 0.0, kIdentityMat},
        {RotationAxis::Z,
         90.0,
         {std::cos(90.0), -std::sin(90.0), 0, std::sin(90.0), std::cos(90.0), 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Mat m;
        // The cosine of the rounded quarter turn is about 6e-17, not 0, which still fits the
        // tolerance of 1e-16 used below.
        RotationAboutAxis(c.angle, c.axis, m.data());
        ExpectMatNear(
            c.m, m, "axis " + std::to_string(static_cast<int>(c.axis)) + " angle " + std::to_string(c.angle),
            1e-16);
    }
    Mat m;
    RotationAboutAxis(0.0, RotationAxis::Z, m.data());
    // A comparison by value cannot see this, because -0.0 equals 0.0; only the sign bit shows it.
    EXPECT_TRUE(std::signbit(m[1])) << "the upper right sine is -0 for a zero angle";
}

TEST(RotationMatrices, FrameOfThreePoints) {
    struct Case {
        Vec3 p1, p2, p3;
        Mat m;
    };
    const double r = std::sqrt(0.5);
    // The x axis runs from p1 to p2, y is the part of p3 - p1 perpendicular to it, and z is x
    // cross y. In the last case x = (0, 0, 1) and p3 - p1 = (0, -3, 4); dropping the 4 along x
    // leaves y = (0, -1, 0), hence z = (1, 0, 0).
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kIdentityMat},
        {{0, 0, 0}, {2, 0, 0}, {5, 3, 0}, kIdentityMat},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0, 1, 0, 0, 0, 0, -1}},
        {{1, 1, 1}, {2, 2, 1}, {0, 2, 1}, {r, -r, 0, r, r, 0, 0, 0, 1}},
        {{0, 0, 5}, {0, 0, 7}, {0, -3, 9}, {0, 0, 1, 0, -1, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Mat m;
        // Must stop the test on failure: a refused call leaves the matrix unwritten, and m has no
        // initial values.
        ASSERT_EQ(RotationFromPoints(c.p1.data(), c.p2.data(), c.p3.data(), m.data()),
                  PointFrameProblem::None);
        ExpectMatNear(c.m, m, testing::PrintToString(c.p2) + " " + testing::PrintToString(c.p3));
        EXPECT_NEAR(Determinant(m), 1.0, 1e-15) << "a proper rotation";
    }
}

TEST(RotationMatrices, PointsThatSpanNoFrameAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* title;
        Vec3 p1, p2, p3;
        PointFrameProblem problem;
    };
    // The x axis is judged first, so three coinciding points report XAxisUndefined. In the
    // rounding case 0.4 - 0.1 and 0.5 - 0.2 already differ in the last bit, so a test for an
    // exactly zero cross product is not enough.
    const Case cases[] = {
        {"the second point on the first", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, PointFrameProblem::XAxisUndefined},
        {"all three on one point", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, PointFrameProblem::XAxisUndefined},
        {"the third point on the first",
         {1, 2, 3},
         {2, 2, 3},
         {1, 2, 3},
         PointFrameProblem::XYPlaneUndefined},
        {"the third point on the second",
         {0, 0, 0},
         {2, 0, 0},
         {2, 0, 0},
         PointFrameProblem::XYPlaneUndefined},
        {"three points on a line", {0, 0, 0}, {1, 1, 1}, {-3, -3, -3}, PointFrameProblem::XYPlaneUndefined},
        {"on a line up to rounding",
         {0.1, 0.2, 0.3},
         {0.4, 0.5, 0.6},
         {0.7, 0.8, 0.9},
         PointFrameProblem::XYPlaneUndefined},
        {"a point that is not a number",
         {0, 0, 0},
         {nan, 0, 0},
         {0, 1, 0},
         PointFrameProblem::XAxisUndefined},
        {"an infinite point", {0, 0, 0}, {1, 0, 0}, {0, inf, 0}, PointFrameProblem::XYPlaneUndefined},
    };
    for (const Case& c : cases) {
        // Starts from known contents so that a partial write before the refusal would show.
        Mat m = kIdentityMat;
        EXPECT_EQ(RotationFromPoints(c.p1.data(), c.p2.data(), c.p3.data(), m.data()), c.problem) << c.title;
        EXPECT_EQ(m, kIdentityMat) << c.title << ": the matrix is left alone";
    }
    // Nearly, but not numerically, on a line: still a frame.
    Mat m;
    // Bounds the collinearity threshold from the other side: an offset of 1e-9 must be accepted,
    // and normalising it yields a full unit y axis.
    const Vec3 p1 = {0, 0, 0}, p2 = {1, 0, 0}, p3 = {1, 1e-9, 0};
    EXPECT_EQ(RotationFromPoints(p1.data(), p2.data(), p3.data(), m.data()), PointFrameProblem::None);
    ExpectMatNear(kIdentityMat, m, "p3 just off the x axis");
}

TEST(RotationMatrices, AgreeWithNumpyAndScipy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "cross")) {
        // Vectors lie end to end in one flat list, so i steps by three and i / 3 is the vector's
        // number.
        for (std::size_t i = 0; i < r.at("a").size(); i += 3) {
            Vec3 v;
            CrossProduct(r.at("a").data() + i, r.at("b").data() + i, v.data());
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(v[k], r.at("r")[i + k], 1e-13) << "cross " << i / 3;
            ++checked;
        }
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "rotaxis")) {
        // Any word other than x or y counts as the z axis.
        const RotationAxis axis = r.words.at(0) == "x"   ? RotationAxis::X
                                  : r.words.at(0) == "y" ? RotationAxis::Y
                                                         : RotationAxis::Z;
        for (std::size_t i = 0; i < r.at("angle").size(); ++i) {
            Mat m, expected;
            RotationAboutAxis(r.at("angle")[i], axis, m.data());
            // Matrix i starts at 9 * i, so the third one begins at element 18.
            std::copy_n(r.at("m").begin() + static_cast<std::ptrdiff_t>(9 * i), 9, expected.begin());
            ExpectMatNear(expected, m, r.header + " angle " + std::to_string(i));
            ++checked;
        }
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "rotpoints")) {
        for (std::size_t i = 0; i < r.at("p1").size() / 3; ++i) {
            Mat m, expected;
            ASSERT_EQ(RotationFromPoints(r.at("p1").data() + 3 * i, r.at("p2").data() + 3 * i,
                                         r.at("p3").data() + 3 * i, m.data()),
                      PointFrameProblem::None);
            std::copy_n(r.at("m").begin() + static_cast<std::ptrdiff_t>(9 * i), 9, expected.begin());
            ExpectMatNear(expected, m, "points " + std::to_string(i), 1e-13);
            ++checked;
        }
    }
    // The total is 44. Without it, missing or empty records would pass unnoticed, because the
    // loops would simply have nothing to compare.
    EXPECT_EQ(checked, 10 + 3 * 8 + 10);
}
