// The application's VRML export of the recorded arm: the console's copy of the muscle-driven arm
// example (console/tests/data/arm_recorded, its inverse dynamics recorded by a camera) run here,
// then the scene written as VRML: every muscle's drawing writes its path as a line set, the shown
// via-point muscle with its three points where the last step put them and in its activity's
// colour, and tovrmlx3d reads the file without an error.

#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/operations/KivOperation.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One IndexedLineSet of the file: its points and its colour.
struct LineSet {
    std::vector<std::array<double, 3>> points;
    std::array<double, 3> colour{};
};

// The line sets of the export in file order, read from the text the muscle drawings write.
std::vector<LineSet> ReadLineSets(const std::string& text) {
    std::vector<LineSet> sets;
    const std::string start = "geometry IndexedLineSet {\ncoord Coordinate {point [\n";
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        LineSet set;
        const std::size_t end = text.find("] }\n", at);
        std::istringstream points(text.substr(at + start.size(), end - at - start.size()));
        for (std::string line; std::getline(points, line);) {
            std::array<double, 3> p{};
            char comma = 0;
            std::istringstream(line) >> p[0] >> p[1] >> p[2] >> comma;
            EXPECT_EQ(comma, ',') << line;
            set.points.push_back(p);
        }
        const std::string colour = "color Color{ color [";
        const std::size_t c = text.find(colour, end);
        EXPECT_EQ(c, end + 4) << "the colour follows the points";
        std::istringstream(text.substr(c + colour.size())) >> set.colour[0] >> set.colour[1] >> set.colour[2];
        sets.push_back(set);
    }
    return sets;
}

class ArmVrmlExport : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        // The console's fixture, so that this scene is the recorded check's.
        const std::filesystem::path fixture = std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." /
                                              ".." / "console" / "tests" / "data" / "arm_recorded" /
                                              "arm_recorded.kiv";
        const std::filesystem::path model = folder / "arm_recorded.kiv";
        filetest::WriteFile(model, filetest::ReadFile(fixture));
        ASSERT_FALSE(Load(model.string()).has_value()) << log.Text();
    }
};

TEST_F(ArmVrmlExport, TheMusclesPathsAreLineSetsThatTovrmlx3dReads) {
    auto* dynamics = KivOperation::DynamicCast(Find("Study.InverseDynamics"));
    ASSERT_NE(dynamics, nullptr);
    dynamics->Run();
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    ASSERT_TRUE(app->IsSceneBuilt());

    const std::filesystem::path file = folder / "arm.wrl";
    ASSERT_TRUE(app->ExportSceneAsVrml(file.string()));
    const std::string text = filetest::ReadFile(file);
    ASSERT_EQ(text.rfind("#VRML V2.0 utf8\nGroup {\nchildren [\n", 0), 0u) << text;
    // The three muscles' drawings in model order; the first two are hidden, but a drawing that
    // is hidden is written too.
    const std::vector<LineSet> sets = ReadLineSets(text);
    ASSERT_EQ(sets.size(), 3u) << text;
    EXPECT_EQ(sets[0].points.size(), 2u);
    EXPECT_EQ(sets[1].points.size(), 2u);

    // Muscle3 at the last step, t = 0.8: from the ground's (0.25, 1, 0) over the node (0.04, 0.15)
    // to (0, 0), both in the arm's axes about its centre of mass 0.3 down the arm at the angle
    // theta = 0.3 + 0.5 t + 0.6 t^2.
    const double theta = 0.3 + 0.5 * 0.8 + 0.6 * 0.8 * 0.8;
    const double c = std::cos(theta), s = std::sin(theta);
    const std::array<double, 3> centre{0.3 * s, 1.0 - 0.3 * c, 0.0};
    const std::array<std::array<double, 3>, 3> path{
        {{0.25, 1.0, 0.0}, {centre[0] + 0.04 * c - 0.15 * s, centre[1] + 0.04 * s + 0.15 * c, 0.0}, centre}};
    ASSERT_EQ(sets[2].points.size(), 3u) << text;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            // The stream's six significant digits: half a unit in the sixth digit of numbers
            // below 2, and the kinematic tolerance 1e-12.
            EXPECT_NEAR(sets[2].points[i][k], path[i][k], 5e-6) << "point " << i << ", coordinate " << k;
    // Its colour by activity: RGB + (1 - activity) (RGBColorScale - RGB), in single precision
    // and six digits.
    const double activity = Numbers("Muscle3.Activity").at(0);
    EXPECT_GT(activity, 0.1);
    const std::array<double, 3> rgb{0.1, 0.3, 0.9}, scale{0.1, 0.8, 0.6};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(sets[2].colour[k], rgb[k] + (1.0 - activity) * (scale[k] - rgb[k]), 1e-6) << k;

    if (registrytest::RunCommand("command -v tovrmlx3d >/dev/null 2>&1 && echo yes").output != "yes\n")
        GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    // tovrmlx3d exits with 0 after a parse error: its messages are the verdict.
    const std::filesystem::path messages = folder / "arm.err";
    const registrytest::CommandResult run =
        registrytest::RunCommand("tovrmlx3d --encoding xml '" + file.string() + "' > '" +
                                 (folder / "arm.x3d").string() + "' 2> '" + messages.string() + "'");
    EXPECT_EQ(run.status, 0);
    const std::string said = filetest::ReadFile(messages);
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    const std::string x3d = filetest::ReadFile(folder / "arm.x3d");
    std::size_t count = 0;
    for (std::size_t at = x3d.find("<IndexedLineSet"); at != std::string::npos;
         at = x3d.find("<IndexedLineSet", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << x3d;
}

} // namespace
