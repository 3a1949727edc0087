// A loaded model's scene drawn offscreen: a turned frame's axis triad in the drawing's colour at
// the projected shafts and heads of its turned axes (and nothing where unturned axes would be),
// and a camera's glyph along its body and far rectangle; a hidden frame drawing draws nothing.

#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivSwitchVar.h"

#include <osg/Vec2d>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Bluish;  // the camera glyph's unlit blue lines
using mechtest::Reddish; // the lit red shafts and heads: the light darkens, but keeps the hue
using mechtest::Rgb;

class FrameAndCameraRender : public mechtest::SceneRenderTest {
protected:
    FrameAndCameraRender() : SceneRenderTest(320, 240) {}
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("frame_render.kiv")).has_value()) << log.Text();
    }
    // The drawings' geometry pass, the model's scene in the common view, one frame.
    void Render() {
        UpdateDrawings();
        osg::Node* scene = BuildScene();
        ASSERT_NE(scene, nullptr);
        renderer.Render(scene, view, projection);
    }

    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0.8, 1.4, 5.0), osg::Vec3d(0.8, 0.4, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
};

TEST_F(FrameAndCameraRender, TheTriadFollowsTheFramesAxesAndTheGlyphItsCamera) {
    Render();
    const double c = std::sqrt(0.5);
    const Vec3d axes[3] = {{c, c, 0}, {-c, c, 0}, {0, 0, 1}};
    // Shafts (0.015 thick, some 3 pixels here) half-way and near the tip; heads (0.045 across)
    // at size + radius along each turned axis.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(AnyNear(axes[i] * 0.5, 1, Reddish));
        EXPECT_TRUE(AnyNear(axes[i] * 0.8, 1, Reddish));
        EXPECT_TRUE(AnyNear(axes[i] * 1.015, 1, Reddish));
    }
    // Where unturned x and y axes would run, and beyond the tips: no red.
    for (const Vec3d& empty :
         {Vec3d(0.5, 0, 0), Vec3d(0.9, 0, 0), Vec3d(0, 0.5, 0), Vec3d(1.3 * c, 1.3 * c, 0)})
        EXPECT_FALSE(AnyNear(empty, 1, Reddish)) << empty.x() << ", " << empty.y() << ", " << empty.z();

    // The camera at (2, 0.5, 0) looks along -z; its glyph, scaled 0.3, has its body behind the
    // eye and opens to a rectangle at z = -0.3, 0.3 x 0.505 high and 1.34 times as wide: a glyph
    // point (x, y, z) is drawn at eye + 0.3 (z, y, -x). Every segment shows blue at its middle,
    // and every blue pixel lies on one of them.
    const Vec3d eye(2.0, 0.5, 0.0);
    const auto drawn = [&eye](double x, double y, double z) { return eye + Vec3d(z, y, -x) * 0.3; };
    const double w = 0.505 / 2, h = 1.34 * 0.505 / 2;
    std::vector<std::pair<Vec3d, Vec3d>> segments;
    for (double z : {0.5, -0.5}) {
        segments.emplace_back(drawn(-1, -0.5, z), drawn(-0.001, -0.5, z));
        segments.emplace_back(drawn(-1, -0.5, z), drawn(-1, 0.5, z));
        segments.emplace_back(drawn(-0.001, -0.5, z), drawn(-0.001, 0.5, z));
        segments.emplace_back(drawn(-1, 0.5, z), drawn(-0.001, 0.5, z));
    }
    for (double x : {-1.0, -0.001})
        for (double y : {-0.5, 0.5})
            segments.emplace_back(drawn(x, y, 0.5), drawn(x, y, -0.5));
    const Vec3d corners[4] = {drawn(1, w, h), drawn(1, w, -h), drawn(1, -w, -h), drawn(1, -w, h)};
    for (int i = 0; i < 4; ++i) {
        segments.emplace_back(drawn(-0.001, 0, 0), corners[i]);
        segments.emplace_back(corners[i], corners[(i + 1) % 4]);
    }
    ASSERT_EQ(segments.size(), 20u);
    for (const auto& [from, to] : segments) {
        const Vec3d middle = (from + to) * 0.5;
        EXPECT_TRUE(AnyNear(middle, 1, Bluish)) << middle.x() << ", " << middle.y() << ", " << middle.z();
    }
    // Lines one pixel wide, smoothed: blue within 2.5 pixels of a segment's projection.
    const auto onASegment = [&](double px, double py) {
        for (const auto& [from, to] : segments) {
            const osg::Vec3d a = renderer.WindowPoint(from), b = renderer.WindowPoint(to);
            const osg::Vec2d ab(b.x() - a.x(), b.y() - a.y()), ap(px - a.x(), py - a.y());
            const double t = std::clamp(ab.length2() > 0 ? (ap * ab) / ab.length2() : 0.0, 0.0, 1.0);
            if ((ap - ab * t).length() <= 2.5)
                return true;
        }
        return false;
    };
    int blue = 0;
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = 0; x < renderer.Width(); ++x)
            if (Bluish(renderer.Pixel(x, y))) {
                ++blue;
                EXPECT_TRUE(onASegment(x + 0.5, y + 0.5)) << "blue at " << x << ", " << y;
            }
    EXPECT_GT(blue, 100);
}

TEST_F(FrameAndCameraRender, HiddenDrawingsDrawNothing) {
    Get<KivDrawRefFrame>("Ground.Triad").GetVisible().SetOn(false);
    Get<KivDrawCamera>("Cam.Glyph").GetVisible().SetOn(false);
    Render();
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = 0; x < renderer.Width(); ++x) {
            const Rgb pixel = renderer.Pixel(x, y);
            ASSERT_FALSE(Reddish(pixel) || Bluish(pixel)) << x << ", " << y;
        }
}

} // namespace
