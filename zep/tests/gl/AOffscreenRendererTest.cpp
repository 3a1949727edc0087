// The offscreen renderer's multisampling: a red disc on white drawn with 4 samples has edge pixels
// between the two colours (partly covered pixels mix them), without multisampling only the two
// colours; and the projection of a recorder's view record.

#include "zep/AOffscreenRenderer.h"

#include <osg/Geode>
#include <osg/Image>
#include <osg/ShapeDrawable>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace ZEP;

namespace {

osg::ref_ptr<osg::Geode> UnlitRedSphere() {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    auto* drawable = new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(), 1.0f));
    drawable->setColor(osg::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    geode->addDrawable(drawable);
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geode;
}

// The distinct colours of the picture of the sphere on white at this sample count.
std::set<std::tuple<int, int, int>> ColoursOfSphere(int samples, int* samplesUsed) {
    AOffscreenRenderer renderer(80, 60, false, samples);
    if (!renderer.CreateContext())
        throw std::runtime_error("no offscreen context: run under scripts/xvfb-test");
    renderer.SetScene(UnlitRedSphere().get());
    renderer.SetKeepNearFar(true);
    EXPECT_TRUE(renderer.RenderFrame(osg::Matrixd::ortho(-2.0, 2.0, -1.5, 1.5, -5.0, 5.0), osg::Matrixd(),
                                     osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f)));
    *samplesUsed = renderer.GetSamples();
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < renderer.GetHeight(); ++y)
        for (int x = 0; x < renderer.GetWidth(); ++x) {
            const auto p = renderer.Pixel(x, y);
            colours.emplace(p[0], p[1], p[2]);
        }
    // The centre is the sphere's, a corner the clear colour's.
    EXPECT_EQ(renderer.Pixel(40, 30), (std::array<std::uint8_t, 3>{255, 0, 0}));
    EXPECT_EQ(renderer.Pixel(0, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
    renderer.Shutdown();
    return colours;
}

TEST(AOffscreenRenderer, FourSamplesMixTheEdgeColoursNoneDoNot) {
    int used = -1;
    const auto plain = ColoursOfSphere(0, &used);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(plain.size(), 2u);
    const auto smoothed = ColoursOfSphere(4, &used);
    EXPECT_EQ(used, 4);
    // Partly covered edge pixels: red stays 255, green and blue between 0 and 255.
    int mixed = 0;
    for (const auto& [r, g, b] : smoothed)
        if (g > 0 && g < 255 && b > 0 && b < 255)
            ++mixed;
    EXPECT_GE(mixed, 2) << smoothed.size() << " colours";
}

TEST(AOffscreenRenderer, SixteenSamplesAreLimitedToTheContextsLargest) {
    int used = -1;
    const auto colours = ColoursOfSphere(16, &used);
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 16);
    EXPECT_GT(colours.size(), 2u);
}

TEST(AOffscreenRenderer, WithoutADisplayNoContext) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    AOffscreenRenderer renderer(32, 32, false, 0);
    const bool made = renderer.CreateContext();
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(made);
    EXPECT_FALSE(renderer.RenderFrame(osg::Matrixd(), osg::Matrixd(), osg::Vec4()));
}

} // namespace
