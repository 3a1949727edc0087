// The C3D export on its own: a reader filled by hand and the names and settings a C3D input would
// hand over, the files written from them, and the stop at the first file that cannot be opened.

#include "KivModelLib/input/KivInputC3DExport.h"

#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/dataio/c3dreader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class KivInputC3DExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KIVANO_TEST_TMP");
        const std::filesystem::path base =
            root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
        folder = base / ("KivModelLib-C3DExport-" +
                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                         std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        FillReader();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Two frames at 50 Hz of two points (the second sample of B invalid), one analog channel of
    // two samples per frame, one event and one group with one parameter.
    void FillReader() {
        reader.processorType = 84;
        reader.scaleFactor = -1.0f;
        reader.pointCount = 2;
        reader.firstFrame = 1;
        reader.lastFrame = 2;
        reader.frameRate = 50.0f;
        reader.analogChannelCount = 1;
        reader.analogValuesPerFrame = 2;
        reader.analogSamplesPerFrame = 2;
        RUzod::DataIO::C3DEvent event;
        event.time = 0.5f;
        std::copy_n("HS 1", 4, event.label);
        event.displayed = true;
        reader.events.push_back(event);
        RUzod::DataIO::C3DGroup group;
        group.id = 1;
        group.name = "POINT";
        reader.groups.push_back(group);
        RUzod::DataIO::C3DParameter rate;
        rate.name = "RATE";
        rate.groupId = -1;
        rate.type = 4;
        rate.floatValues = {50.0f};
        reader.parameters.push_back(rate);
        reader.points.resize(2);
        reader.points[0].samples = {{1.0f, 2.0f, 3.0f, 0, 0.5f}, {2.0f, 4.0f, 6.0f, 3, 0.5f}};
        reader.points[1].samples = {{-1.0f, 0.0f, 1.0f, 1, 0.25f}, {0.0f, 0.0f, 0.0f, 0, -1.0f}};
        reader.analogChannels.resize(1);
        reader.analogChannels[0].samples = {0.5f, 1.0f, 1.5f, 2.0f};
    }

    // The names and settings of an input named Trial whose load made A a marker and B processed
    // data, the event label and the names legal identifiers of their own.
    C3DExportSettings Settings(const std::filesystem::path& base) const {
        C3DExportSettings settings;
        settings.basePath = base.string();
        settings.baseName = base.filename().string();
        settings.mainName = base.filename().string() + ".kiv";
        settings.objectName = "Trial";
        settings.readAllData = true;
        settings.constructModel = true;
        settings.pointsScale = 0.5;
        settings.validNames = {{"HS 1", "HS_1"}, {"POINT", "POINT"}, {"RATE", "RATE"}};
        settings.pointLabels = {"A", "B"};
        settings.analogLabels = {"Force"};
        settings.markerNames = {"A"};
        settings.markerDraw = true;
        settings.markerScaleXYZ = {0.5, 0.25, 1.0};
        settings.markerRGB = {1.0, 0.0, 0.5};
        settings.interpolationType = "Bspline";
        settings.bsplineOrder = 3;
        return settings;
    }

    std::filesystem::path folder;
    RUzod::DataIO::c3dreader reader;
};

TEST_F(KivInputC3DExportTest, WritesTheReadersDataUnderTheNamesItIsGiven) {
    const std::filesystem::path base = folder / "walk";
    std::vector<std::string> written;
    const std::optional<std::string> failure = WriteC3DExport(reader, Settings(base), written);
    EXPECT_FALSE(failure.has_value()) << failure.value_or("");
    const char* const files[] = {
        "walk.Header.kiv",         "walk.Groups.kiv",           "walk.kiv",
        "walk.Points.Markers.kiv", "walk.Points.Processed.kiv", "walk.Analog.kiv",
        "walk.Main.kiv",           "walk.MarkerListMover.kiv",  "walk.ProcessedListMover.kiv",
        "walk.MarkerMover.kiv"};
    ASSERT_EQ(written.size(), std::size(files));
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], (folder / files[i]).string()) << i;

    const struct {
        const char* file;
        const char* text;
    } expected[] = {
        // The event under its legal name, the group's parameter.
        {"walk.Header.kiv", "KivInt Frames = {1,2};\nKivFolder Events = {\nKivFolder HS_1 = {\n"},
        {"walk.Groups.kiv", "KivFolder RATE = {\nKivInt ID = -1;\n"},
        {"walk.Groups.kiv", "KivFloat Data = 50.0000000000;\n"},
        {"walk.kiv", " KivFolder Trial ={ \n#include \"walk.Header.kiv\" \n"},
        // Positions scaled by PointsScale; the marker and the processed point apart.
        {"walk.Points.Markers.kiv",
         "KivFolder A = {\nKivFloat Pos = {{0.5000000000,1.0000000000,1.5000000000},"
         "{1.0000000000,2.0000000000,3.0000000000}};\n"},
        {"walk.Points.Processed.kiv", "KivFolder B = {\n"},
        {"walk.Points.Processed.kiv", "KivFloat Sign = {1,0};\n"},
        {"walk.Analog.kiv", "KivFloat Force = {0.5000000000,1.0000000000,1.5000000000,2.0000000000};\n"},
        {"walk.Main.kiv",
         "#include \"walk.kiv\"\n  KivanoStudy Study = { \n  KivFolder &Model = .Trial.Model;"},
        {"walk.MarkerListMover.kiv", "KivFolder &DataFolder=...Points.Markers.A; \n"},
        {"walk.ProcessedListMover.kiv", "KivFolder &DataFolder=...Points.ProcessedData.B; \n"},
        {"walk.MarkerMover.kiv",
         "ScaleXYZ={0.500000,0.250000,1.000000};\n RGB={1.000000,0.000000,0.500000};"},
        {"walk.MarkerMover.kiv", "Type=Bspline;\nBsplineOrder = 3;\n"},
    };
    for (const auto& e : expected) {
        const std::string text = filetest::ReadFile(folder / e.file);
        EXPECT_NE(text.find(e.text), std::string::npos) << e.file << ":\n" << text;
    }
}

TEST_F(KivInputC3DExportTest, StopsAtTheFirstFileItCannotOpen) {
    const struct {
        const char* name;
        std::filesystem::path base;
        std::string mainName;
        std::string failure;
        std::size_t written;
    } cases[] = {
        {"missing folder", folder / "missing" / "walk", "walk.kiv",
         "Failed to open the specified output header file\n", 0},
        // The main include file goes beside the others, under its own name.
        {"main file in a missing folder", folder / "walk", "missing/walk.kiv",
         "Failed to open the specified output file\n", 2},
    };
    for (const auto& c : cases) {
        C3DExportSettings settings = Settings(c.base);
        settings.mainName = c.mainName;
        std::vector<std::string> written;
        const std::optional<std::string> failure = WriteC3DExport(reader, settings, written);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(*failure, c.failure) << c.name;
        EXPECT_EQ(written.size(), c.written) << c.name;
        // Nothing after the failure was written.
        EXPECT_FALSE(std::filesystem::exists(folder / "walk.Points.Markers.kiv")) << c.name;
    }
}

} // namespace
