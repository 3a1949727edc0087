// A parametric surface's drawing drawn offscreen in a loaded model: a sphere stretched by
// ScaleXYZ fills the projected ellipse at its frame and nothing around it, and its wire frame
// shows the grid's edges with the background between them.

#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/surfaces/KivDrawParamSurf.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace ZEP;
using PixelRgb = std::array<std::uint8_t, 3>;
using zepgltest::OffscreenRenderer;

// The clear colour (0.9, 0.9, 0.94) in bytes, to the byte's rounding.
bool NearBackground(const PixelRgb& pixel) {
    return std::abs(pixel[0] - 230) <= 1 && std::abs(pixel[1] - 230) <= 1 && std::abs(pixel[2] - 240) <= 1;
}
// The grey surface under a white light stays grey, whatever its shade; the background is bluer.
bool Grey(const PixelRgb& pixel) {
    return std::abs(pixel[0] - pixel[2]) <= 4 && std::abs(pixel[1] - pixel[2]) <= 4 && !NearBackground(pixel);
}

class ParamSurfRender : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("param_surf_drawing.kiv")).has_value()) << log.Text();
        auto* segment = dynamic_cast<KivSeg*>(Find("S"));
        ASSERT_NE(segment, nullptr);
        const double coordinates[7] = {0.5, 0.25, 0.0, 1.0, 0.0, 0.0, 0.0};
        segment->SetPosCoordinates(coordinates);
    }
    void TearDown() override {
        container.ClearScene();
        MechAppTest::TearDown();
    }
    void Render() {
        std::vector<KivDrawObject*> drawings;
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (KivDrawObject* drawing : drawings)
            drawing->UpdateGeometry();
        container.SetCurrentView(CommonView);
        ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));
        container.UpdateRoot(true, true, true);
        renderer.Render(container.AttachRootNode(), view, projection);
    }
    // The pixel under the point (x, y, 0).
    PixelRgb At(double x, double y) const {
        const osg::Vec3d window = renderer.WindowPoint(osg::Vec3d(x, y, 0.0));
        return renderer.Pixel(static_cast<int>(std::floor(window.x())),
                              static_cast<int>(std::floor(window.y())));
    }
    KivDrawParamSurf& Drawing(const char* path) { return Get<KivDrawParamSurf>(path); }

    OffscreenRenderer renderer{320, 240};
    // Looking down z at the segment's origin: 320 / 3 pixels a unit.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0.5, 0.25, 5.0), osg::Vec3d(0.5, 0.25, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::ortho(-1.5, 1.5, -1.125, 1.125, 1.0, 10.0);
    ZEPContainer container;
};

TEST_F(ParamSurfRender, AStretchedSphereFillsItsEllipseAtItsFrame) {
    Render();
    // Radius 0.4 stretched by (2, 1): semi-axes 0.8 and 0.4 about (0.5, 0.25). The grid's
    // silhouette lies within 0.6 % of the ellipse (chords of 1/29 of a turn); the probes sit 10 %
    // inside and outside.
    const double a = 0.8, b = 0.4;
    for (int k = 0; k < 16; ++k) {
        const double t = 2.0 * M_PI * k / 16.0;
        const double x = std::cos(t), y = std::sin(t);
        EXPECT_TRUE(Grey(At(0.5 + 0.9 * a * x, 0.25 + 0.9 * b * y))) << "inside at " << k;
        EXPECT_TRUE(NearBackground(At(0.5 + 1.1 * a * x, 0.25 + 1.1 * b * y))) << "outside at " << k;
    }
    EXPECT_TRUE(Grey(At(0.5, 0.25)));
}

TEST_F(ParamSurfRender, TheWireFrameShowsTheGridsEdgesWithTheBackgroundBetween) {
    Drawing("S.Ball.viewSurface").GetVisible().SetOn(false);
    KivDrawParamSurf& wire = Drawing("S.Wire.viewSurface");
    wire.GetVisible().SetOn(true);
    // Radius 0.1 drawn eight times larger: a disc of radius 0.8, some 85 pixels.
    for (int i = 0; i < 3; ++i)
        wire.GetScaleXYZ().Data()[i] = 8.0;
    Render();
    int lines = 0, gaps = 0, outsideLines = 0;
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = 0; x < renderer.Width(); ++x) {
            const double px = 0.5 + (x + 0.5 - 160.0) * 3.0 / 320.0;
            const double py = 0.25 + (y + 0.5 - 120.0) * 3.0 / 320.0;
            const double r = std::hypot(px - 0.5, py - 0.25);
            const PixelRgb pixel = renderer.Pixel(x, y);
            if (r < 0.7) {
                lines += Grey(pixel) ? 1 : 0;
                gaps += NearBackground(pixel) ? 1 : 0;
            } else if (r > 0.9) {
                outsideLines += NearBackground(pixel) ? 0 : 1;
            }
        }
    // Lines and gaps each cover a good share of the disc; nothing is drawn outside it.
    const double disc = M_PI * 0.7 * 0.7 * (320.0 / 3.0) * (320.0 / 3.0);
    EXPECT_GT(lines, 0.1 * disc);
    EXPECT_GT(gaps, 0.1 * disc);
    EXPECT_EQ(outsideLines, 0);
}

} // namespace
