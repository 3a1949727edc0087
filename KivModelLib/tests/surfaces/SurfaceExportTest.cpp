// The exports of surface drawings: the application's VRML export of a scaled, offset cube, read
// back by tovrmlx3d and placed as its STL export places it, the export before the scene exists,
// and the STL text of a surface without triangles.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/surfaces/SurfaceDrawingFixtures.h"

#include "KivModelLib/surfaces/KivDrawSurf.h"
#include "KivStd/KivStdApp.h"
#include "RUzod/geometry/KivSurfFile.h"

#include <osg/Quat>
#include <osg/Vec3d>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mechtest::Loaded;

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output and the exit status of a command.
std::pair<std::string, int> RunCommand(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::string text;
    if (pipe == nullptr)
        return {text, -1};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    return {text, ::pclose(pipe)};
}

// The numbers between the opening text and the next "]".
std::vector<double> BlockNumbers(const std::string& text, const std::string& opening) {
    const std::size_t start = text.find(opening);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + opening.size();
    std::string block = text.substr(from, text.find(']', from) - from);
    for (char& c : block)
        if (c == ',')
            c = ' ';
    return surfdraw::Numbers(block);
}

std::vector<double> Line(const std::string& text, const std::string& key) {
    const std::size_t start = text.find("\n" + key + " ");
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + key.size() + 2;
    return surfdraw::Numbers(text.substr(from, text.find('\n', from) - from));
}

class SurfaceExportTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        surfdraw::WriteFixtures(folder);
    }
    KivStdApp& StdApp() { return dynamic_cast<KivStdApp&>(*app); }
};

TEST_F(SurfaceExportTest, TheVrmlNodeParsesAndPlacesTheCubeAsItsStlExportDoes) {
    ASSERT_TRUE(Loaded(LoadText("model.kiv", "Main = {\n  KivFixedRefFrame F = { Origin = {0.1, -0.2, 0.3}; "
                                             "Axes = RotMat(0.4, x)*RotMat(0.7, z);\n"
                                             "    KivDrawSurf S = { FileName = \"cube_binary.stl\"; "
                                             "ScaleXYZ = {2, 1, 0.5}; RelPos = {0, 0, 1}; "
                                             "RelRotMat = RotMat(0.3, y); Opacity = 0.75; };\n  };\n};\n")));
    const std::filesystem::path wrl = folder / "scene.wrl";
    // Before the scene gave the drawing its frame the export stops with the drawing's message.
    EXPECT_FALSE(StdApp().ExportSceneAsVrml(wrl.string()));
    EXPECT_NE(log.Text().find("requires initialization of the scene"), std::string::npos) << log.Text();

    ASSERT_NE(StdApp().GetSceneContainer(), nullptr);
    Get<KivDrawSurf>("F.S").UpdateGeometry();
    ASSERT_TRUE(StdApp().ExportSceneAsVrml(wrl.string()));
    const auto [parsed, status] = RunCommand("tovrmlx3d '" + wrl.string() + "'");
    EXPECT_EQ(status, 0) << parsed;
    EXPECT_EQ(parsed.find("Error"), std::string::npos) << parsed;

    const std::string text = ReadText(wrl);
    const std::vector<double> rotation = Line(text, "rotation");
    const std::vector<double> scale = Line(text, "scale");
    const std::vector<double> translation = Line(text, "translation");
    ASSERT_EQ(rotation.size(), 4u);
    ASSERT_EQ(scale, (std::vector<double>{1, 1, 1})) << "the vertices carry ScaleXYZ already";
    ASSERT_EQ(translation.size(), 3u);
    EXPECT_EQ(Line(text, "transparency"), std::vector<double>{0.25});
    const std::vector<double> points = BlockNumbers(text, "coord Coordinate { point [");
    const std::vector<double> indices = BlockNumbers(text, "coordIndex [");
    ASSERT_EQ(indices.size(), 48u);

    // The STL export in global coordinates, factor 1.
    const std::filesystem::path stl = folder / "global.stl";
    std::string failure;
    ASSERT_TRUE(Get<KivDrawSurf>("F.S").WriteSTL(stl.string(), false, 1.0, failure)) << failure;
    const surfdraw::StlFacets facets = surfdraw::ReadFacets(stl);
    ASSERT_EQ(facets.count, 12);
    const osg::Quat q(rotation[3], osg::Vec3d(rotation[0], rotation[1], rotation[2]));
    const osg::Vec3d t(translation[0], translation[1], translation[2]);
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(indices[4 * f + k]);
            const osg::Vec3d world = q * osg::Vec3d(points[3 * v], points[3 * v + 1], points[3 * v + 2]) + t;
            const osg::Vec3d expected(facets.corners[9 * f + 3 * k], facets.corners[9 * f + 3 * k + 1],
                                      facets.corners[9 * f + 3 * k + 2]);
            // VRML numbers carry six significant digits (a relative 5e-6 of values up to 3,
            // summed over three rotated components); numpy-stl's corners are floats.
            EXPECT_NEAR((world - expected).length(), 0.0, 5e-5) << "facet " << f << " corner " << k;
        }
}

TEST(SurfaceStlTextTest, ASurfaceWithoutTrianglesWritesOnlyItsSolidLines) {
    RUzod::CKivSurfFile_Implementation empty(u"");
    std::ostringstream out;
    ASSERT_TRUE(WritePlacedSurfaceSTL(out, empty, SurfacePlacement{}, false, 1.0, "Main.F.S"));
    EXPECT_EQ(out.str(), "solid Main.F.S\nendsolid Main.F.S\n");
}

} // namespace
