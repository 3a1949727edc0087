// The pendulum's mechanical drawings drawn offscreen from a loaded model: the rod's inertia
// ellipsoid at the projected centre of mass for several angles, the hinge's glyph at the
// projected hinge, the background where the centre of mass was before, and a pick at the centre
// of mass that finds the ellipsoid and names the rod's inertia drawing.

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/OSGLinkGeode.h"

#include <cmath>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Background;
using mechtest::Rgb;

// The ellipsoid's yellow (0.92, 0.77, 0.07), lit: red and green well above blue (the highlight
// at the middle goes pale, the flanks keep the hue).
bool Yellowish(const Rgb& p) {
    return p[0] > p[2] + 60 && p[1] > p[2] + 60;
}
// The joint's grey (0.65 in every channel), lit: the three channels equal within a few steps, up
// to the white of the highlight; the background's blue stands 10 above its red and green.
bool Greyish(const Rgb& p) {
    return std::abs(p[0] - p[1]) < 4 && std::abs(p[1] - p[2]) < 4;
}

class MechDrawingRender : public mechtest::SceneRenderTest {
protected:
    MechDrawingRender() : SceneRenderTest(480, 360) {}
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("pendulum_render.kiv")).has_value()) << log.Text();
        rod = dynamic_cast<KivSeg*>(Find("Rod"));
        ASSERT_NE(rod, nullptr);
        Pose(0.5);
        rootNode = BuildScene();
        ASSERT_NE(rootNode, nullptr);
    }
    // The rod hanging from the hinge at (0, 1.5, 0), turned by theta about z, its centre of mass
    // (its origin) half-way down.
    void Pose(double theta) {
        const double coordinates[7] = {
            0.5 * std::sin(theta), 1.5 - 0.5 * std::cos(theta), 0.0, std::cos(theta / 2), 0.0, 0.0,
            std::sin(theta / 2)};
        rod->SetPosCoordinates(coordinates);
        for (int i = 0; i < rod->GetNodeCount(); ++i)
            rod->GetNode(i)->UpdatePos();
    }
    Vec3d CentreOfMass(double theta) const {
        return {0.5 * std::sin(theta), 1.5 - 0.5 * std::cos(theta), 0.0};
    }
    // The drawings' geometry pass and the model update, as at the end of a step, then one frame.
    void Render() {
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
        renderer.Render(rootNode, view, projection);
    }

    // Looking along -z at the pendulum.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 1.0, 6.0), osg::Vec3d(0, 1.0, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 480.0 / 360.0, 1.0, 20.0);
    KivSeg* rod = nullptr;
    osg::Node* rootNode = nullptr;
};

TEST_F(MechDrawingRender, TheEllipsoidFollowsTheRodAndTheGlyphStaysAtTheHinge) {
    // theta(t) = 0.5 + t - 0.3 t^2 at t = 0, 0.2, ..., 1.
    std::vector<double> angles;
    for (int step = 0; step <= 5; ++step) {
        const double t = 0.2 * step;
        angles.push_back(0.5 + t - 0.3 * t * t);
    }
    for (std::size_t i = 0; i < angles.size(); ++i) {
        SCOPED_TRACE(i);
        Pose(angles[i]);
        Render();
        // The ellipsoid is some 8 pixels across here; the glyph's end disc some 10.
        EXPECT_TRUE(AnyNear(CentreOfMass(angles[i]), 3, Yellowish));
        EXPECT_TRUE(AnyNear({0, 1.5, 0}, 2, Greyish));
        if (i >= 2) {
            const Rgb before = PixelAt(CentreOfMass(angles[i - 2]));
            EXPECT_TRUE(Background(before))
                << int(before[0]) << " " << int(before[1]) << " " << int(before[2]);
        }
    }
}

TEST_F(MechDrawingRender, APickAtTheCentreOfMassNamesTheRodsInertiaDrawing) {
    Render();
    const osg::Vec3d centre = renderer.WindowPoint(CentreOfMass(0.5));
    const std::vector<osg::Node*> path = renderer.Pick(centre.x(), centre.y());
    ASSERT_FALSE(path.empty());
    ZEPPrimitive* picked = nullptr;
    for (osg::Node* node : path)
        if (auto* geode = dynamic_cast<OSGLinkGeode*>(node))
            picked = geode->GetLinkedObject();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->GetLinkedName(picked, 0, 0, centre, 0), "Main.Rod.viewInertia");
}

} // namespace
