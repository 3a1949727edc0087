// The projection and view of a recorder's picture from a camera's view record: the frustum and
// the box equal OpenSceneGraph's of the stated six values, the orthographic camera stands 50
// times farther away, and the view matrix is a look-at from centre + distance times the
// orientation's z axis.

#include "zep/AOffscreenRenderer.h"

#include <osg/Quat>

#include <gtest/gtest.h>

#include <cmath>

using namespace ZEP;

namespace {

// Entry by entry within `relative` of the larger side (plus the same absolute amount near 0).
void ExpectMatrixNear(const osg::Matrixd& a, const osg::Matrixd& b, double relative) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a(i, j), b(i, j), relative * (1.0 + std::abs(b(i, j)))) << i << ", " << j;
}

TEST(OffscreenProjection, PerspectiveAndOrthographicFramingOfOneCamera) {
    ZEPView view;
    view.focalHeight = 3.0f;
    view.focalDistance = 5.0f;
    view.nearDistance = 0.5f;
    view.farDistance = 100.0f;
    view.distance = 5.0f;
    view.aspect = 320.0f / 240.0f;
    const struct {
        int perspective;
        double top, zFar, distance;
    } cases[] = {
        {1, 1.5 * 0.5 / 5.0, 100.0, 5.0},             // top = h near / focal distance
        {0, 1.5, 50.0 * 1.5 * 0.5 / 5.0, 50.0 * 5.0}, // the box stands 50 times farther away
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perspective);
        view.perspective = c.perspective;
        const OffscreenProjection p = OffscreenProjection::FromView(view);
        const double aspect = static_cast<double>(view.aspect);
        EXPECT_NEAR(p.top, c.top, 1e-6);
        EXPECT_NEAR(p.bottom, -c.top, 1e-6);
        EXPECT_NEAR(p.right, aspect * c.top, 1e-6);
        EXPECT_NEAR(p.left, -aspect * c.top, 1e-6);
        EXPECT_NEAR(p.zNear, 0.5, 1e-7);
        EXPECT_NEAR(p.zFar, c.zFar, 1e-5);
        EXPECT_NEAR(p.distance, c.distance, 1e-5);
        EXPECT_EQ(p.orthographic, c.perspective == 0);
        const osg::Matrixd expected =
            c.perspective == 0 ? osg::Matrixd::ortho(p.left, p.right, p.bottom, p.top, p.zNear, p.zFar)
                               : osg::Matrixd::frustum(p.left, p.right, p.bottom, p.top, p.zNear, p.zFar);
        // The same six doubles on both sides: only rounding differs.
        ExpectMatrixNear(p.Matrix(), expected, 1e-12);
    }
}

TEST(OffscreenProjection, TheViewMatrixIsALookAtFromTheEye) {
    const float centre[3] = {0.5f, -1.0f, 2.0f};
    // A quarter turn about (1, 1, 1) / sqrt 3, w first.
    const double half = std::acos(-1.0) / 8.0;
    const double s = std::sin(half) / std::sqrt(3.0);
    const float orientation[4] = {float(std::cos(half)), float(s), float(s), float(s)};
    const double distance = 4.0;
    const osg::Quat q(orientation[1], orientation[2], orientation[3], orientation[0]);
    const osg::Vec3d c(centre[0], centre[1], centre[2]);
    const osg::Vec3d eye = c + q * osg::Vec3d(0.0, 0.0, distance);
    const osg::Vec3d up = q * osg::Vec3d(0.0, 1.0, 0.0);
    // The record's quaternion is single precision, a unit one only to about 1e-7 (float epsilon
    // 1.2e-7 per component): the rotation normalises it, the look-at's vectors do not, so the two
    // differ by a few times that, times the distance 4 in the translation.
    ExpectMatrixNear(OffscreenViewMatrix(centre, orientation, distance), osg::Matrixd::lookAt(eye, c, up),
                     4e-6);
}

} // namespace
