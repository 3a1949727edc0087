// The camera model of a model view: the viewport, pan, zoom, trackball rotation and framing on a
// table of cases, the camera of an offscreen picture against OpenSceneGraph's own frustum, ortho
// and look-at matrices, and random trackball drags that keep the orientation a finite unit
// quaternion.

#include "zep/scene/ZEPView.h"

#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/io_utils>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// The camera works in single precision: a handful of operations on numbers near 1 stays within
// a few units of float's epsilon (1.2e-7); 1e-5 leaves room for the products of sizes up to 10.
constexpr float ViewTolerance = 1e-5f;

// A unit quaternion (w first) of `angle` radians about the unit axis.
void AxisAngle(double angle, double ax, double ay, double az, float q[4]) {
    q[0] = static_cast<float>(std::cos(angle / 2));
    q[1] = static_cast<float>(ax * std::sin(angle / 2));
    q[2] = static_cast<float>(ay * std::sin(angle / 2));
    q[3] = static_cast<float>(az * std::sin(angle / 2));
}

// The camera's axis `k` (0 x, 1 y, 2 z) in world coordinates: column k of R.
osg::Vec3d Axis(const ZEPView& view, int k) {
    float r[3][3];
    view.GetRotation(r);
    return {r[0][k], r[1][k], r[2][k]};
}

struct ViewCase {
    std::string name;
    std::function<void(ZEPView&)> act;
    std::function<void(const ZEPView& before, const ZEPView& after)> check;
};

void PrintTo(const ViewCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewCases : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewCases, DoWhatTheMouseAndTheWindowAsk) {
    const ViewCase& c = GetParam();
    ZEPView view;
    // A camera turned away from the world's axes, so that the axes of the camera count.
    AxisAngle(0.7, 0.6, 0.0, 0.8, view.orientation);
    view.focalHeight = 3.0f;
    view.distance = 4.0f;
    view.focalDistance = 5.0f;
    view.centre[0] = 1.0f;
    view.centre[1] = -2.0f;
    view.centre[2] = 0.5f;
    const ZEPView before = view;
    c.act(view);
    c.check(before, view);
}

std::string CaseName(const ::testing::TestParamInfo<ViewCase>& info) {
    return info.param.name;
}

void ExpectSameOrientation(const ZEPView& a, const ZEPView& b) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.orientation[i], b.orientation[i]) << i;
}

const std::vector<ViewCase> viewCases = {
    {"ViewportWithoutHeightChangesNothing", [](ZEPView& v) { v.SetViewport(0, 0, 640, 0); },
     [](const ZEPView& before, const ZEPView& after) {
         EXPECT_EQ(after.viewportX1, before.viewportX1);
         EXPECT_EQ(after.viewportY1, before.viewportY1);
         EXPECT_EQ(after.viewportWidth, before.viewportWidth);
         EXPECT_EQ(after.aspect, before.aspect);
     }},
    {"ViewportGivesTheAspect", [](ZEPView& v) { v.SetViewport(0, 0, 640, 480); },
     [](const ZEPView&, const ZEPView& after) {
         EXPECT_EQ(after.viewportWidth, 640.0f);
         EXPECT_EQ(after.viewportHeight, 480.0f);
         EXPECT_NEAR(after.aspect, 4.0f / 3.0f, ViewTolerance);
     }},
    {"ReversedViewportIsOnePixel", [](ZEPView& v) { v.SetViewport(10, 20, 5, 30); },
     [](const ZEPView&, const ZEPView& after) {
         EXPECT_EQ(after.viewportX0, 10);
         EXPECT_EQ(after.viewportX1, 5);
         EXPECT_EQ(after.viewportWidth, 1.0f);
         EXPECT_EQ(after.viewportHeight, 10.0f);
         EXPECT_NEAR(after.aspect, 0.1f, ViewTolerance);
     }},
    {"ResizeToHalfTheHeightHalvesTheFocalHeight",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 640, 480);
         v.ResizeViewport(0, 0, 640, 240);
     },
     [](const ZEPView& before, const ZEPView& after) {
         EXPECT_NEAR(after.focalHeight, before.focalHeight / 2, ViewTolerance);
         EXPECT_NEAR(after.aspect, 640.0f / 240.0f, ViewTolerance);
     }},
    {"ResizeToAnUpsideDownRectangleKeepsTheFocalHeight",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 640, 480);
         v.ResizeViewport(0, 480, 640, 0);
     },
     [](const ZEPView& before, const ZEPView& after) {
         EXPECT_EQ(after.focalHeight, before.focalHeight);
         EXPECT_EQ(after.viewportHeight, 1.0f);
     }},
    {"ZoomInScalesByNineTenths",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 800, 600);
         v.Zoom(60);
     },
     [](const ZEPView& before, const ZEPView& after) {
         EXPECT_NEAR(after.focalHeight, 0.9f * before.focalHeight, ViewTolerance);
         EXPECT_NEAR(after.distance, 0.9f * before.distance, ViewTolerance);
         EXPECT_NEAR(after.focalDistance, 0.9f * before.focalDistance, ViewTolerance);
     }},
    {"ZoomOutScalesByElevenTenths",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 800, 600);
         v.Zoom(-60);
     },
     [](const ZEPView& before, const ZEPView& after) {
         EXPECT_NEAR(after.focalHeight, 1.1f * before.focalHeight, ViewTolerance);
         EXPECT_NEAR(after.distance, 1.1f * before.distance, ViewTolerance);
         EXPECT_NEAR(after.focalDistance, 1.1f * before.focalDistance, ViewTolerance);
     }},
    {"PanByTheViewportHeightMovesTheFocalHeightAlongY",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 800, 600);
         v.Pan(0, 600);
     },
     [](const ZEPView& before, const ZEPView& after) {
         const osg::Vec3d moved = osg::Vec3d(after.centre[0], after.centre[1], after.centre[2]) -
                                  osg::Vec3d(before.centre[0], before.centre[1], before.centre[2]);
         const osg::Vec3d expected = Axis(before, 1) * -before.focalHeight;
         for (int i = 0; i < 3; ++i)
             EXPECT_NEAR(moved[i], expected[i], ViewTolerance) << i;
     }},
    {"PanSidewaysByTheWidthMovesTheVisibleWidthAlongX",
     [](ZEPView& v) {
         v.SetViewport(0, 0, 800, 600);
         v.Pan(800, 0);
     },
     [](const ZEPView& before, const ZEPView& after) {
         const osg::Vec3d moved = osg::Vec3d(after.centre[0], after.centre[1], after.centre[2]) -
                                  osg::Vec3d(before.centre[0], before.centre[1], before.centre[2]);
         // Dragging to the left (previous minus current positive) shows what lies to the right.
         const osg::Vec3d expected = Axis(before, 0) * (before.focalHeight * 800.0 / 600.0);
         for (int i = 0; i < 3; ++i)
             EXPECT_NEAR(moved[i], expected[i], ViewTolerance) << i;
     }},
    {"RotateWithEqualPositionsLeavesTheOrientation", [](ZEPView& v) { v.Rotate(30, 40, 30, 40); },
     [](const ZEPView& before, const ZEPView& after) { ExpectSameOrientation(before, after); }},
    {"RotateAcrossTheWholeWidthTurnsARightAngleAboutY",
     // From the left edge to the right edge: the trackball points (-1, 0, 0.025) and
     // (1, 0, 0.025) are almost opposite; the turn is that of a right angle about -y.
     [](ZEPView& v) {
         const float identity[4] = {1, 0, 0, 0};
         v.SetOrientation(identity);
         v.Rotate(100, 50, 0, 50);
     },
     [](const ZEPView&, const ZEPView& after) {
         const float half = static_cast<float>(std::sqrt(0.5));
         EXPECT_NEAR(after.orientation[0], half, ViewTolerance);
         EXPECT_NEAR(after.orientation[1], 0.0f, ViewTolerance);
         EXPECT_NEAR(after.orientation[2], -half, ViewTolerance);
         EXPECT_NEAR(after.orientation[3], 0.0f, ViewTolerance);
     }},
    {"RotateASmallStepTurnsAboutTheCameraAxis",
     // A small move to the right near the centre turns the camera about its own y axis only.
     [](ZEPView& v) { v.Rotate(52, 50, 50, 50); },
     [](const ZEPView& before, const ZEPView& after) {
         float b[4], a[4];
         before.GetOrientation(b);
         after.GetOrientation(a);
         // q = conj(before) * after, the turn in the camera's frame.
         const osg::Quat qb(b[1], b[2], b[3], b[0]), qa(a[1], a[2], a[3], a[0]);
         // osg's a * b is the Hamilton product b a.
         const osg::Quat turn = qa * qb.inverse();
         EXPECT_NEAR(turn.x(), 0.0, ViewTolerance);
         EXPECT_NEAR(turn.z(), 0.0, ViewTolerance);
         EXPECT_GT(std::abs(turn.y()), 1e-3);
     }},
    {"ZoomAllFitsTheUnitSphere",
     [](ZEPView& v) {
         const float centre[3] = {0, 0, 0};
         const float radius[1] = {1};
         v.centre[0] = v.centre[1] = v.centre[2] = 0;
         v.ZoomAll(1, centre, radius);
     },
     [](const ZEPView&, const ZEPView& after) {
         EXPECT_NEAR(after.focalHeight, 2.0f, ViewTolerance);
         // 2 / (2 tan 25 degrees).
         EXPECT_NEAR(after.distance, 2.1445069f, ViewTolerance);
         EXPECT_EQ(after.focalDistance, after.distance);
         EXPECT_EQ(after.nearDistance, 0.01f);
         EXPECT_EQ(after.farDistance, 1000.0f);
         for (float c : after.centre)
             EXPECT_NEAR(c, 0.0f, ViewTolerance);
     }},
    {"ZoomAllCentresTwoSpheresAndTakesTheirExtent",
     [](ZEPView& v) {
         const float identity[4] = {1, 0, 0, 0};
         v.SetOrientation(identity);
         v.SetViewport(0, 0, 200, 100);
         const float centres[6] = {10, 0, 0, 14, 0, 0};
         const float radii[2] = {1, 2};
         v.ZoomAll(2, centres, radii);
     },
     [](const ZEPView&, const ZEPView& after) {
         // x from 9 to 16 (extent 7, over aspect 2: 3.5), y from -2 to 2 (4).
         EXPECT_NEAR(after.centre[0], 12.5f, ViewTolerance);
         EXPECT_NEAR(after.centre[1], 0.0f, ViewTolerance);
         EXPECT_NEAR(after.centre[2], 0.0f, ViewTolerance);
         EXPECT_NEAR(after.focalHeight, 4.0f, ViewTolerance);
         EXPECT_NEAR(after.nearDistance, 0.01f, ViewTolerance);
     }},
    {"ZoomAllOfAHugeSphereMovesFarOut",
     [](ZEPView& v) {
         const float centre[3] = {0, 0, 0};
         const float radius[1] = {1000};
         v.ZoomAll(1, centre, radius);
     },
     [](const ZEPView&, const ZEPView& after) {
         // Distance 2144.5, half depth 1000: far 10 * 3144.5; near (2144.5 - 1000) / 10, at most 0.01.
         EXPECT_NEAR(after.farDistance, 31445.07f, 0.05f);
         EXPECT_EQ(after.nearDistance, 0.01f);
     }},
    {"ZoomAllOfADeepBoxBringsTheNearPlaneIn",
     [](ZEPView& v) {
         const float identity[4] = {1, 0, 0, 0};
         v.SetOrientation(identity);
         // Two small spheres far apart along the line of sight: a distance shorter than half
         // the depth, so the near plane stops at its lower bound.
         const float centres[6] = {0, 0, -50, 0, 0, 50};
         const float radii[2] = {0.1f, 0.1f};
         v.ZoomAll(2, centres, radii);
     },
     [](const ZEPView&, const ZEPView& after) { EXPECT_EQ(after.nearDistance, 1e-6f); }},
};

INSTANTIATE_TEST_SUITE_P(Camera, ViewCases, ::testing::ValuesIn(viewCases), CaseName);

TEST(ZEPViewTest, TheTrackballIsOneHighAtTheCentreAndAFortiethAtTheRim) {
    EXPECT_NEAR(ZEPView::TrackballHeight(1, 0, 0), 1.0f, ViewTolerance);
    EXPECT_NEAR(ZEPView::TrackballHeight(1, 0.6f, 0.8f), 0.025f, ViewTolerance);
    EXPECT_NEAR(ZEPView::TrackballHeight(2, 2, 0), 0.05f, ViewTolerance);
}

TEST(ZEPViewTest, EveryHundredAndSecondRotationBringsTheOrientationBackToUnitLength) {
    ZEPView view;
    const float doubled[4] = {2, 0, 0, 0};
    view.SetOrientation(doubled);
    // The counter is shared by all views and may stand anywhere: within 102 calls it comes round
    // exactly once.
    int normalised = 0;
    for (int i = 0; i < 102; ++i) {
        view.Rotate(5, 5, 5, 5);
        if (view.orientation[0] == 1.0f && normalised == 0)
            normalised = i + 1;
    }
    EXPECT_GT(normalised, 0);
    EXPECT_EQ(view.orientation[0], 1.0f);
}

// --- The camera of an offscreen picture -------------------------------------------------------

struct SnapCase {
    std::string name;
    std::int32_t perspective;
};

void PrintTo(const SnapCase& c, std::ostream* out) {
    *out << c.name;
}

class SnapCases : public ::testing::TestWithParam<SnapCase> {};

// Matrices of values up to some hundreds built from floats in double precision: the same
// products in another order agree to 1e-9 relative; the float orientation is unit to 1e-7, which
// the look-at (which normalises) and the rotation (which does not) see differently: 1e-5 of
// the largest element.
void ExpectMatrixNear(const osg::Matrixd& actual, const osg::Matrixd& expected) {
    double largest = 1.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(expected(r, c)));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), 1e-5 * largest) << "(" << r << ", " << c << ")\n"
                                                                      << actual << "\n"
                                                                      << expected;
}

TEST_P(SnapCases, ProjectionAndViewMatrixAreTheFrustumOrOrthoAndTheLookAtOfTheRecord) {
    ZEPView view;
    AxisAngle(1.1, 0.0, 0.6, 0.8, view.orientation);
    view.centre[0] = 0.5f;
    view.centre[1] = 2.0f;
    view.centre[2] = -1.0f;
    view.distance = 6.0f;
    view.nearDistance = 0.05f;
    view.farDistance = 400.0f;
    view.focalDistance = 5.0f;
    view.focalHeight = 3.0f;
    view.perspective = GetParam().perspective;
    view.backgroundColor[0] = 0.25f;

    const ZEPSnapFrame frame = view.Snap(320, 240);
    EXPECT_EQ(view.viewportWidth, 320.0f);
    EXPECT_EQ(view.viewportHeight, 240.0f);
    EXPECT_NEAR(view.aspect, 4.0f / 3.0f, ViewTolerance);
    EXPECT_EQ(frame.background[0], 0.25f);

    // Half the focal height: at the near plane in perspective, as it stands orthographically,
    // where the eye stands 50 times as far and the far plane is 50 times the half-height at the
    // near plane.
    const bool orthographic = GetParam().perspective == 0;
    EXPECT_EQ(frame.orthographic, orthographic);
    const double h = 1.5;
    const double top = orthographic ? h : h * 0.05 / 5.0;
    const double right = top * 4.0 / 3.0;
    const double far = orthographic ? 50.0 * (1.5 * static_cast<double>(0.05f) / 5.0) : 400.0;
    const double distance = orthographic ? 300.0 : 6.0;
    const double n = static_cast<double>(0.05f);
    const osg::Matrixd projection = orthographic ? osg::Matrixd::ortho(-right, right, -top, top, n, far)
                                                 : osg::Matrixd::frustum(-right, right, -top, top, n, far);
    ExpectMatrixNear(SnapProjectionMatrix(frame), projection);
    EXPECT_NEAR(frame.distance, distance, 1e-4);

    const osg::Vec3d centre(0.5, 2.0, -1.0);
    const osg::Vec3d eye = centre + Axis(view, 2) * distance;
    ExpectMatrixNear(SnapViewMatrix(frame), osg::Matrixd::lookAt(eye, centre, Axis(view, 1)));
}

INSTANTIATE_TEST_SUITE_P(Camera, SnapCases,
                         ::testing::Values(SnapCase{"Perspective", 1}, SnapCase{"Orthographic", 0},
                                           SnapCase{"AnyOtherModeIsPerspective", 2}),
                         [](const ::testing::TestParamInfo<SnapCase>& info) { return info.param.name; });

// --- Trackball drags ----------------------------------------------------------------------------

TEST(ZEPViewTest, RandomTrackballDragsKeepAFiniteUnitOrientation) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> xs(-20.0f, 660.0f), ys(-20.0f, 500.0f);
    std::uniform_real_distribution<float> step(-8.0f, 8.0f);
    std::bernoulli_distribution jump(0.1);
    ZEPView view;
    view.SetViewport(0, 0, 640, 480);
    float x = 320, y = 240;
    for (int i = 0; i < 20000; ++i) {
        // Mostly short moves, and now and then a jump across the view (longer than the model view
        // lets through, which puts the trackball points more than a right angle apart).
        float nx, ny;
        if (jump(random)) {
            nx = xs(random);
            ny = ys(random);
        } else {
            nx = x + step(random);
            ny = y + step(random);
        }
        view.Rotate(nx, ny, x, y);
        x = nx;
        y = ny;
        double length2 = 0.0;
        for (float q : view.orientation) {
            ASSERT_TRUE(std::isfinite(q)) << "after drag " << i;
            length2 += static_cast<double>(q) * q;
        }
        // Up to 101 float products between renormalisations, each within a few epsilon of unit
        // length: 1e-4 holds them.
        ASSERT_NEAR(std::sqrt(length2), 1.0, 1e-4) << "after drag " << i;
    }
}

} // namespace
