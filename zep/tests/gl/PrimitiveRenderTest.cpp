// Primitives drawn offscreen: each object's colour at its projected point, the clear colour
// around them, a leaf hidden in the interactive view gone once that view is current, a pick that
// leads back to the primitive and its folder, and the tree written as an OpenSceneGraph file that
// osgconv reads back.

#include "Kivlang/KivFolder.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveSurface.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::Glowing;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// Creates the folder when it is absent and leaves an existing one as it is, so files of an earlier
// run may still be in it.
std::filesystem::path TestFolder() {
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    std::filesystem::path folder = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "zep_gl_tests";
    std::filesystem::create_directories(folder);
    return folder;
}

// Each test gets a fresh scene: a sphere, a cylinder and a tube under one composite that is tied
// to a folder named Main. The three stand apart in the z = 0 plane, so a probe of one cannot land
// on another.
class PrimitiveRender : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::unique_ptr<KivFolder>(new KivFolder(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal)));
        container.SetCurrentView(1);
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        model = new ZEPComposite(&container, root.get(), false, false);
        // This link is what lets a picked primitive answer with the folder's name.
        model->SetObject(folder.get());
        root->AddChild(model);

        sphere = new ZEPPrimitiveSphere(&container, model, true);
        sphere->SetPosition(Vec3d(0.3, 0.2, 0));
        sphere->SetSize(0.1);
        sphere->SetMaterial(Glowing({1, 1, 0}), 1, 0);
        cylinder = new ZEPPrimitiveCylinder(&container, model, true);
        cylinder->SetPosition(Vec3d(-0.4, -0.2, 0));
        cylinder->SetRadius(0.08);
        cylinder->SetHeight(0.3);
        cylinder->SetMaterial(Glowing({0, 1, 0}), 1, 0);
        // Hidden in view 2 only; the scene starts in view 1, where the cylinder still shows.
        cylinder->SetVisible(false, 2, 0);
        tube = new ZEPPLine3D(&container, model, 0, true);
        for (const Vec3d& point : {Vec3d(-0.6, 0.4, 0), Vec3d(-0.3, 0.4, 0), Vec3d(-0.3, 0.7, 0)})
            tube->AppendPoint(point, 0.06, Vec3d(1, 0, 0));
        // The list type is spelled out because the three pointers have different types and would
        // not deduce to one.
        for (ZEPObject* leaf : std::initializer_list<ZEPObject*>{sphere, cylinder, tube})
            model->AddChild(leaf);
        // Taken before the move, which leaves root null.
        ZEPCompositeObject* rootObject = root.get();
        container.SetRoots(std::move(root), model, nullptr);
        rootObject->SetCurrentView(1);
        container.UpdateRoot(true, true, true);
        rootNode = container.AttachRootNode();
        // The tube's colours are its rings'; unlit, they show as they are.
        for (osg::Geode* geode :
             {static_cast<osg::Geode*>(tube->GetGeode()), static_cast<osg::Geode*>(tube->GetBackGeode())})
            if (geode != nullptr)
                geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    }
    void TearDown() override { container.ClearScene(); }

    // Floor gives the pixel that holds the projected point: the sphere's centre projects to about
    // (186.9, 137.9), so pixel (186, 137) is read.
    Rgb PixelAt(const Vec3d& point) const {
        const osg::Vec3d window = renderer.WindowPoint(point);
        return renderer.Pixel(static_cast<int>(std::floor(window.x())),
                              static_cast<int>(std::floor(window.y())));
    }
    void Render() { renderer.Render(rootNode, view, projection); }

    OffscreenRenderer renderer{320, 240};
    // From 5 units away with a 30 degree field of view, the plane z = 0 shows about 1.34 units up
    // and down and 1.79 to each side, so the objects all fit and the corners stay empty.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    // Declared before the container so that it is destroyed after it: the composite in the scene
    // holds a plain pointer to this folder.
    std::unique_ptr<KivFolder> folder;
    ZEPContainer container;
    ZEPComposite* model = nullptr;
    ZEPPrimitiveSphere* sphere = nullptr;
    ZEPPrimitiveCylinder* cylinder = nullptr;
    ZEPPLine3D* tube = nullptr;
    osg::Node* rootNode = nullptr;
};

TEST_F(PrimitiveRender, EachObjectShowsItsColourAtItsPoint) {
    ASSERT_NE(rootNode, nullptr);
    Render();
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}})
        EXPECT_EQ(renderer.Pixel(x, y), clearColour) << x << ", " << y;
    EXPECT_EQ(PixelAt({0.3, 0.2, 0}), (Rgb{255, 255, 0}));
    EXPECT_EQ(PixelAt({-0.4, -0.2, 0}), (Rgb{0, 255, 0}));
    // Halfway along the tube's first stretch, from x = -0.6 to -0.3, away from its end and its
    // bend.
    EXPECT_EQ(PixelAt({-0.45, 0.4, 0}), (Rgb{255, 0, 0}));

    // Hidden in the interactive view: drawn while view 1 is current, gone with view 2.
    container.SetCurrentView(2);
    // No UpdateRoot comes between, so the change of view alone has to take the cylinder out of the
    // picture.
    Render();
    EXPECT_EQ(PixelAt({-0.4, -0.2, 0}), clearColour);
    // The sphere was not hidden in view 2, which shows that the switch removes the one leaf and
    // not the whole model.
    EXPECT_EQ(PixelAt({0.3, 0.2, 0}), (Rgb{255, 255, 0}));
}

TEST_F(PrimitiveRender, APickAtTheSphereLeadsToItAndItsFolder) {
    Render();
    const osg::Vec3d centre = renderer.WindowPoint(Vec3d(0.3, 0.2, 0));
    const std::vector<osg::Node*> path = renderer.Pick(centre.x(), centre.y());
    ASSERT_FALSE(path.empty());
    ZEPPrimitive* picked = nullptr;
    // The path runs from the camera to the leaf and the loop does not stop early, so the link
    // geode nearest the leaf wins.
    for (osg::Node* node : path)
        if (auto* geode = dynamic_cast<OSGLinkGeode*>(node))
            picked = geode->GetLinkedObject();
    EXPECT_EQ(picked, sphere);
    EXPECT_EQ(container.FindLinkOf(picked), model);
    EXPECT_EQ(picked->GetLinkedName(picked, 0, 0, centre, 0), "Main");
    // Near the lower left corner, about (-1.73, -1.28) in the plane z = 0, far from the three
    // objects.
    EXPECT_TRUE(renderer.Pick(5, 5).empty());
}

TEST_F(PrimitiveRender, TheTreeWrittenAsAnOsgFileReadsBack) {
    const std::filesystem::path file = TestFolder() / "scene.osgt";
    const std::filesystem::path copy = TestFolder() / "scene-copy.osgt";
    // A copy left by an earlier run would satisfy the checks below even if osgconv wrote nothing.
    std::filesystem::remove(copy);
    ASSERT_TRUE(osgDB::writeNodeFile(*rootNode, file.string()));
    // The quotes keep paths with spaces whole; osgconv must be on the PATH for the command to
    // return 0.
    const std::string command = "osgconv '" + file.string() + "' '" + copy.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(copy));
    // A file that exists but holds next to nothing should not pass as a tree read back.
    EXPECT_GT(std::filesystem::file_size(copy), 1000u);
}

} // namespace

// The surface joins a scene that SetUp has already updated and attached, so this covers adding a
// primitive late.
TEST_F(PrimitiveRender, ASurfaceDrawsItsTrianglesAfterItsNextBuild) {
    auto* surface = new ZEPPrimitiveSurface(&container, model, true);
    surface->SetParent(model);
    // Two triangles making the square [0.5, 0.8] x [-0.6, -0.3] at z = 0.
    surface->AddTriangle(Vec3d(0.5, -0.6, 0), Vec3d(0.8, -0.6, 0), Vec3d(0.8, -0.3, 0));
    // Both triangles run counter-clockwise as seen from the camera, and they share the diagonal
    // from (0.5, -0.6) to (0.8, -0.3).
    surface->AddTriangle(Vec3d(0.5, -0.6, 0), Vec3d(0.8, -0.3, 0), Vec3d(0.5, -0.3, 0));
    surface->SetMaterial(Glowing({0, 0, 1}), 1, 0);
    model->AddChild(surface);
    // Brings the new leaf into the drawn tree; this test makes no further UpdateRoot call before
    // it renders.
    model->AttachPendingChildren();
    Render();
    // The diagonal is y = x - 1.1. At x = 0.75 it passes through -0.35, so -0.55 lies below it, in
    // the first triangle; at x = 0.55 it passes through -0.55, so -0.35 lies above it, in the
    // second.
    EXPECT_EQ(PixelAt({0.75, -0.55, 0}), (Rgb{0, 0, 255})) << "the first triangle";
    EXPECT_EQ(PixelAt({0.55, -0.35, 0}), (Rgb{0, 0, 255})) << "the second triangle";
    EXPECT_EQ(PixelAt({0.9, -0.45, 0}), clearColour);
}
