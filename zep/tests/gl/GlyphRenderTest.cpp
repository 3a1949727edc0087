// The mechanical glyphs drawn offscreen: a joint glyph's parts along its axis with the gaps
// between them, the first frame's centre part following its slide, and an arrow's shaft and head
// ending at its length.

#include "zep/primitives/ZEPArrow.h"
#include "zep/primitives/ZEPGeneralJoint.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::Glowing;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

const Rgb red{255, 0, 0}, green{0, 255, 0};

struct Frame : ZEPGlyphFrame {
    Vec3d position{0, 0, 0};
    EulerParameters orientation{1, 0, 0, 0};
    Vec3d GetGlyphPosition() const override { return position; }
    EulerParameters GetGlyphOrientation() const override { return orientation; }
};

class GlyphRender : public ::testing::Test {
protected:
    void SetUp() override {
        container.SetCurrentView(1);
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        model = new ZEPComposite(&container, root.get(), false, false);
        root->AddChild(model);
        // A revolute-style glyph on x at the origin: D 0.2, L 0.4, L1 = L2 0.3, gaps 0.1.
        glyph = new ZEPGeneralJoint(nullptr, &first, &second, 0, ZEPGeneralJoint::RodCylinder,
                                    ZEPGeneralJoint::OuterCylinder, ZEPGeneralJoint::OuterCylinder,
                                    ZEPGeneralJoint::CentreBox, 0.2, 0.4, 0.3, 0.3, 0.1, 0.1, &container,
                                    model, false, false);
        model->AddChild(glyph);
        arrow = new ZEPArrow(&container, model, Vec3d(0, 1, 0), 1, false, false, false);
        model->AddChild(arrow);
        arrow->SetPosition(Vec3d(-0.8, -0.6, 0));
        arrow->SetLength(0.8);
        arrow->SetHeadWidth(0.06);
        arrow->SetValueLength(0.8);
        arrow->SetDirection(Vec3d(0, 1, 0));
        arrow->SetVisible(true, CommonView, FilterAll);
        ZEPCompositeObject* rootObject = root.get();
        container.SetRoots(std::move(root), model, nullptr);
        rootObject->SetCurrentView(1);
        glyph->SetMaterial(Glowing({1, 0, 0}), 1, 0);
        arrow->SetMaterial(Glowing({0, 1, 0}), 1, 0);
        container.UpdateRoot(true, true, true);
        rootNode = container.AttachRootNode();
    }
    void TearDown() override { container.ClearScene(); }

    Rgb PixelAt(const Vec3d& point) const {
        const osg::Vec3d window = renderer.WindowPoint(point);
        return renderer.Pixel(static_cast<int>(std::floor(window.x())),
                              static_cast<int>(std::floor(window.y())));
    }
    void Render() { renderer.Render(rootNode, view, projection); }

    OffscreenRenderer renderer{320, 240};
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    ZEPContainer container;
    Frame first, second;
    ZEPComposite* model = nullptr;
    ZEPGeneralJoint* glyph = nullptr;
    ZEPArrow* arrow = nullptr;
    osg::Node* rootNode = nullptr;
};

TEST_F(GlyphRender, TheJointsPartsAndTheArrowShowWhereTheyBelong) {
    ASSERT_NE(rootNode, nullptr);
    Render();
    // Outer parts centred at -(0.1 + 0.15 + 0.2) and +0.45, radius 0.1; the centre box at the
    // origin. Beside the parts, off the rod (radius 0.03), the picture is clear.
    EXPECT_EQ(PixelAt({-0.45, 0.05, 0}), red);
    EXPECT_EQ(PixelAt({0.45, -0.05, 0}), red);
    EXPECT_EQ(PixelAt({0.0, 0.07, 0}), red);
    EXPECT_EQ(PixelAt({0.0, 0.2, 0}), clearColour);
    // In a gap, above the rod: clear.
    EXPECT_EQ(PixelAt({0.25, 0.07, 0}), clearColour);
    // The arrow from (-0.8, -0.6) up 0.8: shaft, head, and nothing beyond the tip.
    EXPECT_EQ(PixelAt({-0.8, -0.4, 0}), green);
    EXPECT_EQ(PixelAt({-0.8, 0.15, 0}), green);
    EXPECT_EQ(PixelAt({-0.8, 0.3, 0}), clearColour);

    // The first frame slides 0.3 along the axis: its centre part follows into the free space.
    first.position = Vec3d(0.3, 0, 0);
    container.UpdateRoot(true, true, true);
    Render();
    EXPECT_EQ(PixelAt({0.3, 0.07, 0}), red);
    EXPECT_EQ(PixelAt({-0.1, 0.07, 0}), clearColour);
}

} // namespace
