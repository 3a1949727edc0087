// The viewing aids and a label drawn offscreen: the global reference's grey lines from the
// projected origin to the projected unit points, a label's pixels inside its extent around its
// projected position, and the zoom box's translucent fill with its dark dashed edge.

#include "zep/interaction/ZEPGlobalRef.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/primitives/ZEPProjectionOverlayText.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// A scene of one aid under the root, drawn in view 1.
class AidRender : public ::testing::Test {
protected:
    void SetUp() override {
        container.SetCurrentView(1);
        auto owned = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
        root = owned.get();
        container.SetRoots(std::move(owned), nullptr, nullptr);
    }
    void TearDown() override { container.ClearScene(); }
    void Render(const osg::Matrixd& view) {
        if (rootNode == nullptr) {
            container.UpdateRoot(true, true, true);
            rootNode = container.AttachRootNode();
        }
        renderer.Render(rootNode, view, projection);
    }
    osg::Vec3d Window(const Vec3d& point) const { return renderer.WindowPoint(point); }
    Rgb PixelAt(double x, double y) const {
        return renderer.Pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    // Whether a pixel within `radius` of the window point passes the test.
    template <typename Test> bool AnyNear(const osg::Vec3d& window, int radius, Test test) const {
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
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    ZEPContainer container;
    ZEPCompositeObject* root = nullptr;
    osg::Node* rootNode = nullptr;
};

// Within `tolerance` of the colour in every channel.
bool Near(const Rgb& pixel, const Rgb& colour, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - colour[i]) > tolerance)
            return false;
    return true;
}

TEST_F(AidRender, GlobalReferenceRunsGreyFromTheOriginToTheUnitPoints) {
    auto* globalRef = new ZEPGlobalRef(&container, root, false);
    root->AddChild(globalRef);
    // Seen from a corner, so that the three axes part on the screen.
    Render(osg::Matrixd::lookAt(osg::Vec3d(3, 2.5, 4), osg::Vec3d(0.3, 0.3, 0.3), osg::Vec3d(0, 1, 0)));
    // The material's grey 0.5, unlit: 127 or 128 in every channel.
    const auto grey = [](const Rgb& pixel) { return Near(pixel, Rgb{128, 128, 128}, 2); };
    EXPECT_TRUE(AnyNear(Window(Vec3d(0, 0, 0)), 1, grey));
    for (const Vec3d& unit : {Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(0, 0, 1)}) {
        for (double t : {0.15, 0.5, 0.95})
            EXPECT_TRUE(AnyNear(Window(unit * t), 1, grey))
                << unit.x() << unit.y() << unit.z() << " at " << t;
        // Nothing beyond the unit point.
        EXPECT_FALSE(AnyNear(Window(unit * 1.3), 2, grey)) << unit.x() << unit.y() << unit.z();
    }
    // Between the axes: the clear colour.
    EXPECT_EQ(PixelAt(Window(Vec3d(0.6, 0.6, 0)).x(), Window(Vec3d(0.6, 0.6, 0)).y()), clearColour);
}

TEST_F(AidRender, LabelCoversItsExtentAroundItsPositionAndNothingOutside) {
    const Vec3d position(0.2, -0.1, 0.0);
    auto* label = new ZEPPrimitiveText(&container, root, "Arial", Vec3d(1, 0, 0), 1.0, 128, 0.1, position, 15,
                                       true, true, "x", true, 1.0, false, false, 0.0, false);
    root->AddChild(label);
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 2), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    Render(view);
    label->Update(true, true, true);
    Render(view);

    // The box of the label: its corners around the position, as wide and high as its extent.
    const std::array<double, 2> extent = label->GetExtent();
    const std::vector<BoundingSphere> corners = label->GetBoundingSpheres(false, 0.0);
    ASSERT_EQ(corners.size(), 4u);
    Vec3d low = corners[0].centre, high = corners[0].centre;
    for (const BoundingSphere& corner : corners)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], corner.centre[i]);
            high[i] = std::max(high[i], corner.centre[i]);
        }
    // The extent and the corners come from one single-precision box.
    EXPECT_NEAR(high.x() - low.x(), extent[0], 1e-6);
    EXPECT_NEAR(high.y() - low.y(), extent[1], 1e-6);
    // Left base line: the box starts at the position and stands on it (within a glyph's bearing).
    EXPECT_NEAR(low.x(), position.x(), 0.01);
    EXPECT_NEAR(low.y(), position.y(), 0.01);

    const osg::Vec3d windowLow = Window(low), windowHigh = Window(high);
    const auto reddish = [](const Rgb& pixel) {
        return pixel[0] > pixel[1] + 40 && pixel[0] > pixel[2] + 40;
    };
    // Two pixels of margin for the smoothing of the glyph's edges.
    const double margin = 2.0;
    int inside = 0;
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = 0; x < renderer.Width(); ++x) {
            if (!reddish(renderer.Pixel(x, y)))
                continue;
            const bool inBox = x + 1 >= windowLow.x() - margin && x <= windowHigh.x() + margin &&
                               y + 1 >= windowLow.y() - margin && y <= windowHigh.y() + margin;
            EXPECT_TRUE(inBox) << "label pixel at " << x << ", " << y;
            if (inBox)
                ++inside;
        }
    // An "x" 0.1 high at a distance of 2 is some 20 pixels high: it covers a good part of its box.
    const double boxPixels = (windowHigh.x() - windowLow.x()) * (windowHigh.y() - windowLow.y());
    EXPECT_GT(boxPixels, 50.0);
    EXPECT_GT(inside, boxPixels / 5.0);
}

TEST_F(AidRender, ZoomBoxFillsItsPartOfTheViewportAtItsOpacityWithADarkEdge) {
    auto* box = new ZEPZoomBox(&container, root, false);
    root->AddChild(box);
    box->SetFirstCorner(0.2, 0.2);
    box->SetSecondCorner(0.5, 0.6);
    // The model's camera moves nothing of the box.
    Render(osg::Matrixd::lookAt(osg::Vec3d(1, 2, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0)));
    const int width = renderer.Width(), height = renderer.Height();

    // Inside: 0.3 of the colour (0.976, 0.796, 0.325) over 0.7 of the clear colour, each
    // channel within 3 of it (the colour and the blend are each rounded to 8 bits).
    Rgb fill;
    const double colour[3] = {0.976, 0.796, 0.325};
    for (int i = 0; i < 3; ++i)
        fill[i] = static_cast<std::uint8_t>(std::lround(0.3 * colour[i] * 255.0 + 0.7 * clearColour[i]));
    for (const auto& [x, y] : {std::pair{0.3, 0.3}, {0.45, 0.55}, {0.25, 0.58}, {0.35, 0.4}})
        EXPECT_TRUE(Near(PixelAt(x * width, y * height), fill, 3)) << x << ", " << y;
    // Outside: the clear colour.
    for (const auto& [x, y] : {std::pair{0.1, 0.1}, {0.7, 0.8}, {0.55, 0.4}, {0.35, 0.65}, {0.15, 0.4}})
        EXPECT_EQ(PixelAt(x * width, y * height), clearColour) << x << ", " << y;
    // On each edge a dashed dark line: dark pixels, and gaps between them.
    const auto dark = [](const Rgb& pixel) { return pixel[0] < 90 && pixel[1] < 90 && pixel[2] < 90; };
    struct Edge {
        double x0, y0, x1, y1;
    };
    for (const Edge& edge : {Edge{0.2, 0.2, 0.5, 0.2}, Edge{0.5, 0.2, 0.5, 0.6}, Edge{0.5, 0.6, 0.2, 0.6},
                             Edge{0.2, 0.6, 0.2, 0.2}}) {
        int darkCount = 0, steps = 0;
        for (double t = 0.05; t < 0.95; t += 0.01, ++steps) {
            const osg::Vec3d point((edge.x0 + t * (edge.x1 - edge.x0)) * width,
                                   (edge.y0 + t * (edge.y1 - edge.y0)) * height, 0.0);
            if (AnyNear(point, 1, dark))
                ++darkCount;
        }
        EXPECT_GT(darkCount, steps / 5) << edge.x0 << ", " << edge.y0;
        EXPECT_LT(darkCount, steps) << edge.x0 << ", " << edge.y0;
    }
}

TEST_F(AidRender, OverlayTextShowsCentredAboveTheMiddleOfTheView) {
    auto* overlay = new ZEPProjectionOverlayText(&container, root, false);
    root->AddChild(overlay);
    overlay->SetText("No model");
    container.UpdateRoot(true, true, true);
    rootNode = container.AttachRootNode();
    // A view as large as the text's projection: one unit of it is one pixel.
    OffscreenRenderer large(776, 480);
    large.Render(rootNode,
                 osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0)),
                 projection);
    // Black letters 11 pixels high around (388, 270), nothing dark away from them.
    const auto dark = [](const Rgb& pixel) { return pixel[0] < 100 && pixel[1] < 100 && pixel[2] < 100; };
    int near = 0, far = 0;
    for (int y = 0; y < large.Height(); ++y)
        for (int x = 0; x < large.Width(); ++x) {
            if (!dark(large.Pixel(x, y)))
                continue;
            if (std::abs(x - 388) <= 40 && std::abs(y - 270) <= 8)
                ++near;
            else
                ++far;
        }
    EXPECT_GT(near, 20);
    EXPECT_EQ(far, 0);
}

} // namespace
