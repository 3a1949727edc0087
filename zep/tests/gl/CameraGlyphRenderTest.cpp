// The camera glyph drawn offscreen through the camera of an offscreen picture (ZEPView::Snap):
// its colour along the body's edges, the rays and the far rectangle at their projected points,
// the clear colour inside the far rectangle and beyond the glyph, and nothing of a hidden glyph.

#include "zep/primitives/ZEPPrimitiveCamera.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPView.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// The glyph's own colour (0.2, 0.2, 0.6), unlit: blue well above red and green. Smoothed lines
// blend their edge pixels with the clear colour, so a probe looks one pixel around its point.
bool Glyphish(const Rgb& pixel) {
    return pixel[2] > pixel[0] + 40 && pixel[2] > pixel[1] + 40;
}

class CameraGlyphRender : public ::testing::Test {
protected:
    void SetUp() override {
        container.SetCurrentView(CommonView);
        auto owned = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
        root = owned.get();
        container.SetRoots(std::move(owned), nullptr, nullptr);
        glyph = new ZEPPrimitiveCamera(&container, root, 0.5, false);
        root->AddChild(glyph);
        glyph->SetOrientation({1.0, 0.0, 0.0, 0.0});
        // A view from above and to the side, looking at the middle of the glyph.
        ZEPView view;
        const double angle = -0.6, ax = 0.5, ay = 0.8, az = 0.0;
        const double length = std::sqrt(ax * ax + ay * ay + az * az);
        view.orientation[0] = static_cast<float>(std::cos(angle / 2));
        view.orientation[1] = static_cast<float>(ax / length * std::sin(angle / 2));
        view.orientation[2] = static_cast<float>(ay / length * std::sin(angle / 2));
        view.orientation[3] = static_cast<float>(az / length * std::sin(angle / 2));
        view.centre[2] = -0.2f;
        view.distance = view.focalDistance = 5.0f;
        view.focalHeight = 3.0f;
        view.nearDistance = 0.5f;
        view.farDistance = 20.0f;
        frame = view.Snap(renderer.Width(), renderer.Height());
    }
    void TearDown() override { container.ClearScene(); }
    void Render() {
        container.UpdateRoot(true, true, true);
        if (rootNode == nullptr)
            rootNode = container.AttachRootNode();
        renderer.Render(rootNode, SnapViewMatrix(frame), SnapProjectionMatrix(frame));
    }
    // The drawn point of a point of the glyph's own coordinates.
    osg::Vec3d Window(const Vec3d& glyphPoint) const {
        return renderer.WindowPoint(glyph->GetTransform()->getMatrix().preMult(glyphPoint));
    }
    bool AnyNear(const osg::Vec3d& window, int radius, bool (*test)(const Rgb&)) const {
        const int cx = static_cast<int>(std::floor(window.x()));
        const int cy = static_cast<int>(std::floor(window.y()));
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (x >= 0 && y >= 0 && x < renderer.Width() && y < renderer.Height() &&
                    test(renderer.Pixel(x, y)))
                    return true;
        return false;
    }

    OffscreenRenderer renderer{320, 240};
    ZEPContainer container;
    ZEPCompositeObject* root = nullptr;
    ZEPPrimitiveCamera* glyph = nullptr;
    osg::Node* rootNode = nullptr;
    ZEPSnapFrame frame;
};

TEST_F(CameraGlyphRender, TheBodyTheRaysAndTheFarRectangleShowInTheGlyphsColour) {
    Render();
    const double w = glyph->GetWidth() / 2, h = glyph->GetAspect() * glyph->GetWidth() / 2;
    struct Probe {
        const char* name;
        Vec3d point;
    };
    const Probe onGlyph[] = {
        {"body edge on the top face", {-0.5, 0.5, 0.5}},
        {"body edge along z", {-1, -0.5, 0.0}},
        {"body front edge", {-0.001, 0.0, -0.5}},
        {"ray to (1, w, h)", Vec3d(-0.001, 0, 0) * 0.4 + Vec3d(1, w, h) * 0.6},
        {"ray to (1, -w, -h)", Vec3d(-0.001, 0, 0) * 0.4 + Vec3d(1, -w, -h) * 0.6},
        {"far rectangle, side along y", {1, 0.0, h}},
        {"far rectangle, side along z", {1, -w, 0.0}},
    };
    for (const Probe& probe : onGlyph)
        EXPECT_TRUE(AnyNear(Window(probe.point), 1, Glyphish)) << probe.name;
    // Inside the far rectangle and away from the glyph: the clear colour.
    for (const Vec3d& empty : {Vec3d(1, 0.3 * w, 0.3 * h), Vec3d(1, 3 * w, 0), Vec3d(-0.5, 0.0, 0.0)}) {
        const osg::Vec3d window = Window(empty);
        ASSERT_TRUE(window.x() >= 0 && window.y() >= 0 && window.x() < renderer.Width() &&
                    window.y() < renderer.Height());
        EXPECT_EQ(renderer.Pixel(static_cast<int>(window.x()), static_cast<int>(window.y())), clearColour)
            << empty.x() << ", " << empty.y() << ", " << empty.z();
    }
    // The glyph opens along -z: its far rectangle's centre is drawn at (0, 0, -1).
    const Vec3d farCentre = glyph->GetTransform()->getMatrix().preMult(Vec3d(1, 0, 0));
    EXPECT_NEAR(farCentre.z(), -1.0, 1e-12);
}

TEST_F(CameraGlyphRender, AHiddenGlyphDrawsNothing) {
    glyph->SetVisible(false, CommonView, FilterAll);
    Render();
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = 0; x < renderer.Width(); ++x)
            ASSERT_EQ(renderer.Pixel(x, y), clearColour) << x << ", " << y;
}

} // namespace
