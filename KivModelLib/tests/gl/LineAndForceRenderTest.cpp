// A sphere, a vector and a force drawn offscreen from a loaded model: the sphere in its colour at
// its projected centre, the vector's blue tube along its projected middle, and the force's dark
// arrow along x as long as a quarter of the view's width, which shortens when the view narrows
// while its thin line keeps the unclamped length.

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "Kivlang/KivFloat.h"

#include <cmath>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Background;
using mechtest::Bluish;
using mechtest::Reddish;
using mechtest::Rgb;

// The arrow's dark grey (0.1), lit: every channel far below the background's 230.
bool Dark(const Rgb& p) {
    return p[0] < 120 && p[1] < 120 && p[2] < 120;
}

class LineAndForceRender : public mechtest::SceneRenderTest {
protected:
    LineAndForceRender() : SceneRenderTest(320, 240) {}
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("line_force_render.kiv")).has_value()) << log.Text();
        // The resultant on the frame: 1,000 along x, no moment.
        auto& push = Get<KivForceBase>("Push");
        push.GetFrameForces().Data()[0] = 1000.0;
        UpdateDrawings();
        SetViewWidth(4.0);
        rootNode = BuildScene();
        ASSERT_NE(rootNode, nullptr);
    }
    // The model view's width at its centre: the eye that far from the centre, heightToDistance 1.
    void SetViewWidth(double width) {
        ViewportState state = container.GetCameraState();
        state.eyePosition = Vec3d(0, 0, width);
        state.lookAtCentre = Vec3d(0, 0, 0);
        state.heightToDistance = 1.0;
        container.SetCameraState(state);
    }
    void Render(const osg::Matrixd& from) { renderer.Render(rootNode, from, projection); }
    void Render() { Render(view); }
    // The drawn (not background) pixels of the window column through the point, within 10 pixels
    // of it.
    int DrawnAcross(const Vec3d& point) const {
        const osg::Vec3d window = renderer.WindowPoint(point);
        const int x = static_cast<int>(std::floor(window.x()));
        const int cy = static_cast<int>(std::floor(window.y()));
        int drawn = 0;
        for (int y = cy - 10; y <= cy + 10; ++y)
            drawn += Background(renderer.Pixel(x, y)) ? 0 : 1;
        return drawn;
    }

    // Some 110 pixels a unit: the vector's tube (0.04) is 4 pixels thick, the arrow's shaft 3.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0.2, 0.2, 4.0), osg::Vec3d(0.2, 0.2, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    osg::Node* rootNode = nullptr;
};

TEST_F(LineAndForceRender, SphereVectorAndForceWhereTheModelPutsThem) {
    Render();
    EXPECT_TRUE(AnyNear(Vec3d(-0.6, 0, 0), 2, Reddish));
    EXPECT_TRUE(AnyNear(Vec3d(0, 0.2, 0), 1, Bluish));
    EXPECT_TRUE(AnyNear(Vec3d(0, 0.5, 0), 1, Bluish));
    EXPECT_TRUE(Background(renderer.Pixel(static_cast<int>(renderer.WindowPoint(Vec3d(0.3, 0.5, 0)).x()),
                                          static_cast<int>(renderer.WindowPoint(Vec3d(0.3, 0.5, 0)).y()))));
    // A quarter of the width 4: the arrow runs 1 along x; its shaft is dark half-way and near the
    // head, and nothing is drawn beyond its tip.
    EXPECT_TRUE(AnyNear(Vec3d(0.5, 0, 0), 1, Dark));
    EXPECT_TRUE(AnyNear(Vec3d(0.85, 0, 0), 1, Dark));
    EXPECT_FALSE(AnyNear(Vec3d(1.1, 0, 0), 2, Dark));
}

TEST_F(LineAndForceRender, TheArrowFollowsTheViewsWidthInAViewportPass) {
    // Close up, some 370 pixels a unit. At the width 4 the arrow is 1 long: its shaft (0.03
    // across) covers x = 0.7.
    const osg::Matrixd closeUp =
        osg::Matrixd::lookAt(osg::Vec3d(0.5, 0.0, 1.2), osg::Vec3d(0.5, 0.0, 0.0), osg::Vec3d(0, 1, 0));
    Render(closeUp);
    EXPECT_GE(DrawnAcross(Vec3d(0.7, 0, 0)), 8);
    // The view half as wide: a viewport pass alone makes the arrow 0.5 long, its shaft 0.015
    // across up to the head at 0.455; beyond the tip only the thin line (a pixel or two) runs on
    // to the unclamped length 1.
    SetViewWidth(2.0);
    container.SetViewportUpdateRunning(true);
    container.UpdateRoot(false, false, false);
    Render(closeUp);
    for (const double x : {0.25, 0.4}) {
        EXPECT_GE(DrawnAcross(Vec3d(x, 0, 0)), 4) << x;
        EXPECT_LE(DrawnAcross(Vec3d(x, 0, 0)), 8) << x;
    }
    for (const double x : {0.7, 0.85}) {
        EXPECT_GE(DrawnAcross(Vec3d(x, 0, 0)), 1) << x;
        EXPECT_LE(DrawnAcross(Vec3d(x, 0, 0)), 3) << x;
    }
}

} // namespace
