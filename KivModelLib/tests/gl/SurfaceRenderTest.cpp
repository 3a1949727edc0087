// A surface drawing drawn offscreen from a loaded model: numpy-stl's unit cube, centred on a frame
// turned 30° about y, shows its colour (lit, told by its hue) at the projected centre of every face
// that faces the eye and the background beside it; the faces it shows ("Face") change only what a
// camera inside the cube sees.

#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "KivModelLib/tests/surfaces/SurfaceDrawingFixtures.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Background;
using mechtest::Rgb;

// The cube's red (0.9, 0.15, 0.15), lit: red well above green and blue, whatever the light.
bool CubeRed(const Rgb& p) {
    return p[0] > 40 && p[0] > p[1] + 30 && p[0] > p[2] + 30;
}

class SurfaceRender : public mechtest::SceneRenderTest {
protected:
    SurfaceRender() : SceneRenderTest(400, 300) {}
    // The cube [0, 1]^3 moved by -0.5 in a frame at the origin turned 30° about y.
    void LoadCube(const std::string& face) {
        surfdraw::WriteFixtures(folder);
        const auto failure =
            LoadText("model.kiv", "Main = {\n  KivFixedRefFrame F = { Axes = RotMat(pi/6, y);\n"
                                  "    KivDrawSurf S = { FileName = \"cube_binary.stl\"; "
                                  "RGB = {0.9, 0.15, 0.15}; RelPos = {-0.5, -0.5, -0.5}; " +
                                      face + " };\n  };\n};\n");
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        rootNode = BuildScene();
        ASSERT_NE(rootNode, nullptr);
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
    }
    // The frame's rotation applied to a point of the frame.
    static Vec3d Turned(const Vec3d& p) {
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        return {c * p.x() + s * p.z(), p.y(), -s * p.x() + c * p.z()};
    }

    const osg::Vec3d eye{0.8, 1.6, 4.0};
    const osg::Matrixd outside = osg::Matrixd::lookAt(eye, osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    // From the cube's centre towards the face whose outward normal is the frame's -z.
    const osg::Matrixd inside =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 0), Turned({0, 0, -1}), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(40.0, 400.0 / 300.0, 0.05, 20.0);
    osg::Node* rootNode = nullptr;
};

TEST_F(SurfaceRender, EveryFaceTowardsTheEyeShowsTheCubesColourAtItsCentre) {
    LoadCube("");
    renderer.Render(rootNode, outside, projection);
    int visible = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (double side : {-1.0, 1.0}) {
            Vec3d normal(0, 0, 0);
            normal[axis] = side;
            const Vec3d centre = Turned(normal * 0.5);
            if ((eye - centre) * Turned(normal) <= 0)
                continue;
            ++visible;
            const Rgb p = PixelAt(centre);
            EXPECT_TRUE(CubeRed(p)) << "face " << axis << " " << side << ": " << int(p[0]) << " " << int(p[1])
                                    << " " << int(p[2]);
        }
    EXPECT_EQ(visible, 3);
    // Beside the cube: the background.
    for (const Vec3d& beside : {Vec3d(1.6, 0, 0), Vec3d(-1.6, 0, 0), Vec3d(0, 1.4, 0)}) {
        const Rgb p = PixelAt(beside);
        EXPECT_TRUE(Background(p)) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
}

TEST_F(SurfaceRender, TheFacesShownChangeOnlyWhatACameraInsideTheCubeSees) {
    const struct Case {
        const char* face;
        bool insideSees; // the inside of the cube's faces
    } cases[] = {{"", true}, {"Face = 1;", false}, {"Face = 0;", true}, {"Face = -1;", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        LoadCube(c.face);
        renderer.Render(rootNode, outside, projection);
        EXPECT_TRUE(CubeRed(PixelAt(Turned({0, 0, 0.5})))) << "seen from outside";
        renderer.Render(rootNode, inside, projection);
        const Rgb middle = renderer.Pixel(renderer.Width() / 2, renderer.Height() / 2);
        EXPECT_EQ(CubeRed(middle), c.insideSees)
            << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
        EXPECT_EQ(Background(middle), !c.insideSees);
        container.ClearScene();
        Close();
    }
}

} // namespace
