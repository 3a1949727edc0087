// A muscle and a point cloud of a loaded model drawn offscreen: the muscle's belly in its colour at
// the projected middle of its path, the background beside it, and the cloud's marker at the point
// turned with its frame, not where the point would be in global axes.

#include "KivModelLib/tests/gl/SceneRenderFixture.h"

#include <cmath>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Background;
using mechtest::Rgb;

// The muscle colour (0.55, 0.10, 0.12), lit: red well above green and blue.
bool MuscleRed(const Rgb& p) {
    return p[0] > 60 && p[1] < 0.4 * p[0] && p[2] < 0.4 * p[0];
}
// The markers' blue (0.1, 0.2, 0.9), lit.
bool MarkerBlue(const Rgb& p) {
    return p[2] > p[0] + 60 && p[2] > p[1] + 40;
}

class MuscleCloudRender : public mechtest::SceneRenderTest {
protected:
    MuscleCloudRender() : SceneRenderTest(480, 360) {}
    void SetUp() override {
        MechAppTest::SetUp();
        const auto failure = Load(CopyFixture("muscle_cloud_render.kiv"));
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        osg::Node* scene = BuildScene();
        ASSERT_NE(scene, nullptr);
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
        renderer.Render(scene, view, projection);
    }

    // Looking along -z at the middle of the scene.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0.5, 0.6, 4.0), osg::Vec3d(0.5, 0.6, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 480.0 / 360.0, 1.0, 20.0);
};

TEST_F(MuscleCloudRender, TheBellyAndTheTurnedMarkerAreWhereTheModelPutsThem) {
    // The belly is some 25 pixels wide at the middle of the path (0, 0.5, 0).
    EXPECT_TRUE(AnyNear({0.0, 0.5, 0.0}, 2, MuscleRed));
    EXPECT_TRUE(AnyNear({0.3, 0.5, 0.0}, 2, Background));
    // The point (1, 0, 0) of the frame at (0.8, 0.2, 0) turned about z lies at (0.8, 1.2, 0); in
    // global axes it would lie at (1.8, 0.2, 0).
    EXPECT_TRUE(AnyNear({0.8, 1.2, 0.0}, 2, MarkerBlue));
    EXPECT_FALSE(AnyNear({1.8, 0.2, 0.0}, 4, MarkerBlue));
}

} // namespace
