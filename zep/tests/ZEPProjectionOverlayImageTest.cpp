// The overlay image without a GL context: its rectangle in viewport pixels for each anchor
// point, fractions and pixels, automatic aspect ratio, after a resize of the viewport, the image
// read through the PNG and JPEG readers, and an image that cannot be read.

#include "zep/primitives/ZEPProjectionOverlayImage.h"

#include "Kivlang/tests/RegistryTestSupport.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/PilImage.h"

#include <osg/Geometry>
#include <osg/Image>
#include <osg/MatrixTransform>
#include <osg/Projection>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace ZEP;

namespace {

constexpr std::uint8_t Red[3] = {255, 0, 0};
constexpr std::uint8_t Blue[3] = {0, 0, 255};

class OverlayImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        png = folder / "halves.png";
        piltest::WriteHalvesWithPil(png, 400, 200, Red, Blue);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Runs a viewport pass of the container for a viewport of width × height pixels.
    void Resize(int width, int height) {
        ViewportState state;
        state.viewportWidth = width;
        state.viewportHeight = height;
        container.SetCameraState(state);
        container.SetViewportUpdateRunning(true);
        for (auto& overlay : overlays)
            overlay->Update(false, false, false);
        container.SetViewportUpdateRunning(false);
    }
    ZEPProjectionOverlayImage& Make(double x, double y, int origin, double w, double h, bool pixelSizing,
                                    bool pixelPosition, bool autoAspect, const std::filesystem::path& file) {
        overlays.push_back(std::make_unique<ZEPProjectionOverlayImage>(
            &container, nullptr, true, x, y, origin, w, h, file.string(), pixelSizing, pixelPosition,
            autoAspect));
        return *overlays.back();
    }

    std::filesystem::path folder = registrytest::FreshFolder("kivano-overlay-image");
    std::filesystem::path png;
    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPProjectionOverlayImage>> overlays;
};

// Edges and corners agree: (left, bottom), (right, bottom), (right, top), (left, top) at depth -1.
void ExpectEdges(const ZEPProjectionOverlayImage& overlay, double left, double right, double top,
                 double bottom) {
    // Sums and products of a few exact binary fractions of the viewport: exact in double, and
    // within a pixel's 1/4096 once rounded to single precision.
    const ZEPProjectionOverlayImage::Edges& e = overlay.GetEdges();
    EXPECT_DOUBLE_EQ(e.left, left);
    EXPECT_DOUBLE_EQ(e.right, right);
    EXPECT_DOUBLE_EQ(e.top, top);
    EXPECT_DOUBLE_EQ(e.bottom, bottom);
    const auto& corners = *static_cast<const osg::Vec3Array*>(overlay.GetQuad()->getVertexArray());
    ASSERT_EQ(corners.size(), 4u);
    const osg::Vec3 expected[4] = {{float(left), float(bottom), -1.0f},
                                   {float(right), float(bottom), -1.0f},
                                   {float(right), float(top), -1.0f},
                                   {float(left), float(top), -1.0f}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(corners[k], expected[k]) << k;
}

TEST_F(OverlayImageTest, TheImageIsReadWithItsPixelSizeAndTexturesTheQuad) {
    const std::filesystem::path jpeg = folder / "halves.jpg";
    piltest::WriteHalvesWithPil(jpeg, 300, 400, Red, Blue);
    struct Case {
        std::filesystem::path file;
        int width, height;
    };
    for (const Case& c : {Case{png, 400, 200}, Case{jpeg, 300, 400}}) {
        SCOPED_TRACE(c.file.string());
        ZEPProjectionOverlayImage& overlay = Make(0, 0, 2, 1, 1, false, false, true, c.file);
        ASSERT_TRUE(overlay.HasImage());
        EXPECT_EQ(overlay.GetImageWidthPx(), c.width);
        EXPECT_EQ(overlay.GetImageHeightPx(), c.height);
        EXPECT_DOUBLE_EQ(overlay.GetImageAspect(), double(c.width) / c.height);
        EXPECT_NE(overlay.GetTexture()->getImage(), nullptr);
        const osg::StateSet* state = overlay.GetGeode()->getStateSet();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE), overlay.GetTexture());
        EXPECT_EQ(state->getMode(GL_DEPTH_TEST), osg::StateAttribute::OFF);
        EXPECT_EQ(state->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
        EXPECT_EQ(state->getBinNumber(), 101);
        // Texture coordinates put the image's bottom-left corner at the rectangle's.
        const auto& coordinates = *static_cast<const osg::Vec2Array*>(overlay.GetQuad()->getTexCoordArray(0));
        ASSERT_EQ(coordinates.size(), 4u);
        EXPECT_EQ(coordinates[0], osg::Vec2(0, 0));
        EXPECT_EQ(coordinates[2], osg::Vec2(1, 1));
        // The projection is the top node; the leaf's own transform ignores the ones above it.
        EXPECT_EQ(overlay.GetNode(), overlay.GetProjection());
        EXPECT_EQ(overlay.GetTransform()->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
        EXPECT_TRUE(container.IsViewportPassEnabled());
    }
}

TEST_F(OverlayImageTest, TheRectangleFollowsAnchorSizeAndViewport) {
    struct Case {
        const char* name;
        double x, y;
        int origin;
        double w, h;
        bool pixelSizing, pixelPosition, autoAspect;
        int viewportWidth, viewportHeight;
        double left, right, top, bottom;
    };
    const Case cases[] = {
        // 400 × 200 at half the width of 1000 pixels: 500 × 250 from the bottom-left corner.
        {"automatic aspect", 0, 0, 2, 0.5, 0.9, false, false, true, 1000, 600, 0, 500, 250, 0},
        {"a quarter of the view", 0, 0, 2, 0.25, 0.25, false, false, false, 1000, 600, 0, 250, 150, 0},
        {"a quarter after a resize", 0, 0, 2, 0.25, 0.25, false, false, false, 800, 400, 0, 200, 100, 0},
        {"centred", 0.5, 0.5, 4, 0.5, 0.5, false, false, false, 1000, 600, 250, 750, 450, 150},
        {"centred, automatic", 0.5, 0.5, 4, 0.5, 0, false, false, true, 1000, 600, 250, 750, 425, 175},
        {"top left", 0.25, 0.75, 0, 0.5, 0.25, false, false, false, 1000, 600, 250, 750, 450, 300},
        {"top right", 0.75, 0.75, 1, 0.5, 0.25, false, false, false, 1000, 600, 250, 750, 450, 300},
        {"bottom right", 0.75, 0.25, 3, 0.5, 0.25, false, false, false, 1000, 600, 250, 750, 300, 150},
        {"another origin counts as bottom left", 0.25, 0.25, 7, 0.5, 0.25, false, false, false, 1000, 600,
         250, 750, 300, 150},
        {"pixel size", 0.5, 0.5, 2, 120, 40, true, false, false, 1000, 600, 500, 620, 340, 300},
        {"pixel size, automatic", 0, 0, 2, 120, 999, true, false, true, 1000, 600, 0, 120, 60, 0},
        {"pixel position", 100, 50, 2, 0.1, 0.1, false, true, false, 1000, 600, 100, 200, 110, 50},
        {"top right corner in pixels", 1000, 600, 1, 200, 100, true, true, false, 1000, 600, 800, 1000, 600,
         500},
        // The same anchor after a resize is no longer the corner.
        {"top right in pixels after a resize", 1000, 600, 1, 200, 100, true, true, false, 1200, 800, 800,
         1000, 600, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPProjectionOverlayImage& overlay =
            Make(c.x, c.y, c.origin, c.w, c.h, c.pixelSizing, c.pixelPosition, c.autoAspect, png);
        Resize(c.viewportWidth, c.viewportHeight);
        EXPECT_EQ(overlay.GetViewportWidth(), c.viewportWidth);
        EXPECT_EQ(overlay.GetViewportHeight(), c.viewportHeight);
        ExpectEdges(overlay, c.left, c.right, c.top, c.bottom);
        // The projection spans the viewport's pixels.
        const osg::Matrixd expected = osg::Matrixd::ortho2D(0, c.viewportWidth, 0, c.viewportHeight);
        EXPECT_TRUE(overlay.GetProjection()->getMatrix() == expected);
        overlays.clear();
    }
}

TEST_F(OverlayImageTest, OnlyTheViewportPassMovesTheRectangle) {
    ZEPProjectionOverlayImage& overlay = Make(0, 0, 2, 0.25, 0.25, false, false, false, png);
    Resize(1000, 600);
    ExpectEdges(overlay, 0, 250, 150, 0);
    // A model update with a new camera state but no viewport pass leaves it.
    ViewportState state;
    state.viewportWidth = 400;
    state.viewportHeight = 400;
    container.SetCameraState(state);
    container.SetViewportUpdateRunning(false);
    overlay.Update(true, true, true);
    ExpectEdges(overlay, 0, 250, 150, 0);
    // Colour, opacity and wireframe leave the image's own state alone.
    const osg::StateSet* state0 = overlay.GetGeode()->getStateSet();
    overlay.SetOpacity(0.0, CommonView, FilterAll);
    overlay.SetColor(Vec3d(0.1, 0.2, 0.3), 1.0, CommonView);
    overlay.SetWireframe(true, CommonView);
    EXPECT_EQ(overlay.GetGeode()->getStateSet(), state0);
    EXPECT_EQ(state0->getBinNumber(), 101);
    EXPECT_EQ(state0->getMode(GL_BLEND), osg::StateAttribute::ON);
    EXPECT_EQ(overlay.GetQuad()->getStateSet() != nullptr
                  ? overlay.GetQuad()->getStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE)
                  : nullptr,
              nullptr);
}

TEST_F(OverlayImageTest, AFileThatCannotBeReadGivesAWhiteSquareOfAspectOne) {
    const std::filesystem::path broken = folder / "broken.png";
    {
        std::FILE* out = std::fopen(broken.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("not a picture", out);
        std::fclose(out);
    }
    for (const std::filesystem::path& file : {broken, folder / "missing.png", std::filesystem::path()}) {
        SCOPED_TRACE(file.string());
        ZEPProjectionOverlayImage& overlay = Make(0, 0, 2, 0.5, 0.9, false, false, true, file);
        EXPECT_FALSE(overlay.HasImage());
        EXPECT_EQ(overlay.GetImageAspect(), 1.0);
        EXPECT_EQ(overlay.GetImageWidthPx(), 1);
        EXPECT_EQ(overlay.GetImageHeightPx(), 1);
        EXPECT_EQ(overlay.GetGeode()->getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE),
                  nullptr);
        const auto& colour = *static_cast<const osg::Vec4Array*>(overlay.GetQuad()->getColorArray());
        EXPECT_EQ(colour[0], osg::Vec4(1, 1, 1, 1));
        Resize(1000, 600);
        ExpectEdges(overlay, 0, 500, 500, 0);
        overlays.clear();
    }
}

TEST_F(OverlayImageTest, ANewOverlayTakesTheSizeOfTheLastViewportPass) {
    // Before any pass: 677 × 629.
    ZEPProjectionOverlayImage& first = Make(0, 0, 2, 1, 1, false, false, false, png);
    EXPECT_EQ(first.GetViewportWidth(), 677);
    EXPECT_EQ(first.GetViewportHeight(), 629);
    ExpectEdges(first, 0, 677, 629, 0);
    // A scene built again after the viewport settled gets no pass until the viewport changes:
    // the overlay starts from the size that pass saw.
    ViewportState state;
    state.viewportWidth = 1000;
    state.viewportHeight = 600;
    container.SetViewportCameraState(state);
    ZEPProjectionOverlayImage& second = Make(0, 0, 2, 1, 1, false, false, false, png);
    EXPECT_EQ(second.GetViewportWidth(), 1000);
    ExpectEdges(second, 0, 1000, 600, 0);
}

} // namespace
