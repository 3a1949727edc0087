// The 3-D helpers of the wrapping objects and the polyline resampling: equal arc-length spacing
// over straight and bent polylines, legs of length 0, strided storage.

#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "RUzod/linalg/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SPLineGeometryTest, MatrixProductsAndCrossProduct) {
    const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 2};
    const double v[3] = {1, 2, 3};
    const double a[3] = {10, 20, 30};
    double out[3];
    MulMat3Vec(m, v, out);
    EXPECT_DOUBLE_EQ(out[0], -2);
    EXPECT_DOUBLE_EQ(out[1], 1);
    EXPECT_DOUBLE_EQ(out[2], 6);
    AddMulMat3Vec(a, m, v, out);
    EXPECT_DOUBLE_EQ(out[0], 8);
    EXPECT_DOUBLE_EQ(out[1], 21);
    EXPECT_DOUBLE_EQ(out[2], 36);
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    RUzod::Vec3::Cross(x, y, out);
    EXPECT_DOUBLE_EQ(out[0], 0);
    EXPECT_DOUBLE_EQ(out[1], 0);
    EXPECT_DOUBLE_EQ(out[2], 1);
    // The result may overwrite an argument.
    double z[3] = {0, 1, 0};
    RUzod::Vec3::Cross(z, x, z);
    EXPECT_DOUBLE_EQ(z[2], -1);
}

TEST(SPLineGeometryTest, StraightLineGetsEvenlySpacedPoints) {
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    std::vector<double> out(9);
    double length = 0;
    ResamplePolyline(a, b, 0, nullptr, 3, out.data(), length, 1);
    EXPECT_DOUBLE_EQ(length, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[3 * i], i + 1.0, 1e-14);
        EXPECT_EQ(out[3 * i + 1], 0.0);
    }
}

TEST(SPLineGeometryTest, BentPolylineIsWalkedLegByLeg) {
    // A (0,0,0) -> (1,0,0) -> (1,1,0) -> (1,1,1) = B: three legs of 1; five points every 0.5.
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    const double given[6] = {1, 0, 0, 1, 1, 0};
    std::vector<double> out(15);
    double length = 0;
    ResamplePolyline(a, b, 2, given, 5, out.data(), length, 1);
    EXPECT_DOUBLE_EQ(length, 3);
    const double expected[15] = {0.5, 0, 0, 1, 0, 0, 1, 0.5, 0, 1, 1, 0, 1, 1, 0.5};
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-14) << i;
}

TEST(SPLineGeometryTest, LegsOfLengthZeroArePassedOverAndStrideIsKept) {
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 2};
    // The given points repeat A and each other, stored with a stride of 2 triples.
    const double given[12] = {0, 0, 0, 9, 9, 9, 0, 0, 0, 9, 9, 9};
    std::vector<double> out(6, -1.0);
    double length = 0;
    ResamplePolyline(a, b, 2, given, 1, out.data(), length, 2);
    EXPECT_DOUBLE_EQ(length, 2);
    EXPECT_NEAR(out[2], 1.0, 1e-14);
    EXPECT_FALSE(std::isnan(out[0]));
    EXPECT_EQ(out[3], -1.0); // the stride leaves the triple between untouched
    // Everything at one place: all points at A.
    ResamplePolyline(a, a, 0, nullptr, 2, out.data(), length, 1);
    EXPECT_EQ(length, 0);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

} // namespace
