// The offscreen renderer's multisampling: a red disc on white drawn with 4 samples has edge pixels
// between the two colours (partly covered pixels mix them), without multisampling only the two
// colours; and the projection of a recorder's view record; picks of the nearest drawable and of
// every drawable under a window point.

#include "zep/output/AOffscreenRenderer.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/Image>
#include <osg/ShapeDrawable>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace ZEP;

namespace {

osg::ref_ptr<osg::Geode> UnlitRedSphere(const osg::Vec3& centre = osg::Vec3(), float radius = 1.0f) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    auto* drawable = new osg::ShapeDrawable(new osg::Sphere(centre, radius));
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

// Two spheres on the line of sight of the picture's middle, the near one (at z = 2, the eye looks
// along -z) smaller; a pick there meets both surfaces of each, the near sphere's first.
TEST(AOffscreenRenderer, APickAllAnswersEveryDrawableUnderThePointNearestFirst) {
    AOffscreenRenderer renderer(80, 60, false, 0);
    ASSERT_TRUE(renderer.CreateContext()) << "no offscreen context: run under scripts/xvfb-test";
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Geode> nearSphere = UnlitRedSphere(osg::Vec3(0, 0, 2), 0.5f);
    osg::ref_ptr<osg::Geode> farSphere = UnlitRedSphere(osg::Vec3(0, 0, -2), 1.0f);
    scene->addChild(farSphere.get());
    scene->addChild(nearSphere.get());
    renderer.SetScene(scene.get());
    renderer.SetKeepNearFar(true);
    ASSERT_TRUE(renderer.RenderFrame(osg::Matrixd::ortho(-2.0, 2.0, -1.5, 1.5, -5.0, 5.0), osg::Matrixd(),
                                     osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f)));
    const auto ends = [](const std::vector<osg::Node*>& path) {
        return path.empty() ? nullptr : path.back();
    };

    // Off the spheres' poles (a pole, where many triangles meet, is met once for each).
    const std::vector<std::vector<osg::Node*>> all = renderer.PickAll(41.5, 31.5);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(ends(all.front()), nearSphere.get());
    EXPECT_EQ(ends(all.back()), farSphere.get());
    const auto firstFar = std::find_if(all.begin(), all.end(), [&](const std::vector<osg::Node*>& path) {
        return ends(path) == farSphere.get();
    });
    // Where the ray enters and leaves the near sphere (a point on a shared edge is met once for
    // each triangle), then the far sphere's.
    EXPECT_GE(firstFar - all.begin(), 2);
    EXPECT_TRUE(std::all_of(all.begin(), firstFar, [&](const std::vector<osg::Node*>& path) {
        return ends(path) == nearSphere.get();
    }));
    EXPECT_TRUE(std::all_of(firstFar, all.end(), [&](const std::vector<osg::Node*>& path) {
        return ends(path) == farSphere.get();
    }));
    EXPECT_EQ(renderer.Pick(41.5, 31.5), all.front());
    // Beside the small sphere (0.5 is 10 pixels here) only the large one; beside both, nothing.
    const std::vector<std::vector<osg::Node*>> beside = renderer.PickAll(55.5, 31.5);
    ASSERT_GE(beside.size(), 2u);
    EXPECT_TRUE(std::all_of(beside.begin(), beside.end(), [&](const std::vector<osg::Node*>& path) {
        return ends(path) == farSphere.get();
    }));
    EXPECT_TRUE(renderer.PickAll(75.0, 30.0).empty());
    EXPECT_TRUE(renderer.Pick(75.0, 30.0).empty());
    renderer.Shutdown();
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
