// Polyline drawings in the model view, on loaded models: the points they collect, the tubes with
// their widths and colours, the messages on members of the wrong shape, the box of a folder
// without frames, the strings and cross-lines of a sheet, and tubes that follow moving frames.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/muscles/KivDrawPLine.h"
#include "KivModelLib/muscles/ZEPDrawPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/scene/ZEPContainer.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// Widths and colours are copied or interpolated from model numbers of order 1: a few roundings.
constexpr double kPLineTolerance = 1e-12;

class ZEPDrawPLineTest : public mechtest::MechAppTest {
protected:
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // Answers whether the load failed, with its message in the log.
    bool LoadFixture() {
        const auto failure = Load(CopyFixture("pline_drawings.kiv"));
        loadFailure = failure ? failure->ToString() : "";
        return failure.has_value();
    }
    KivDrawPLine& Drawing(const std::string& path) {
        auto* drawing = dynamic_cast<KivDrawPLine*>(Find(path.c_str()));
        if (drawing == nullptr)
            throw std::runtime_error("no polyline drawing " + path);
        return *drawing;
    }
    // The drawing's geometry pass, its scene object and one update that rebuilds geometry.
    ZEPDrawPLine* Build(const std::string& path) {
        KivDrawPLine& drawing = Drawing(path);
        drawing.UpdateGeometry();
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawPLine*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    static void ExpectPoint(const ZEPPLine3D& tube, int i, const Vec3d& at) {
        EXPECT_NEAR((tube.GetPoint(i) - at).length(), 0.0, kPLineTolerance) << "point " << i;
    }
    static void ExpectColour(const ZEPPLine3D& tube, int i, const Vec3d& colour) {
        EXPECT_NEAR((tube.GetColour(i) - colour).length(), 0.0, kPLineTolerance) << "colour " << i;
    }
    // "Main = { nodes; sheet with `members` and a polyline drawing }": the nodes N<row><string> of
    // three rows and two strings, and a cylinder the sheet need not touch.
    std::optional<AUsrIO::AStdUsrMsg> LoadSheet(const std::string& members) {
        std::string text = "Main = {\n  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 0.1; "
                           "Length = 1.0; }; };\n";
        for (int row = 0; row < 3; ++row)
            for (int j = 0; j < 2; ++j) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "  KivFixedRefFrame N%d%d = { Origin = {%d.0, %d.0, 5.0}; };\n", row, j, j,
                              row);
                text += line;
            }
        text += "  KivKinSPSheet Sheet = {\n    KivSurface &S = Main.Fix.Cyl;\n"
                "    RefFrames = {{&Main.N00, &Main.N01}, {&Main.N10, &Main.N11}, {&Main.N20, &Main.N21}};\n "
                "   " +
                members + "\n  };\n};\n";
        filetest::WriteFile(folder / "sheet_pline.kiv", text);
        return Load((folder / "sheet_pline.kiv").string());
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
    std::string loadFailure;
};

TEST_F(ZEPDrawPLineTest, TubesThroughTheFramesOfAFolder) {
    ASSERT_FALSE(LoadFixture()) << loadFailure;
    struct Case {
        const char* path;
        std::vector<Vec3d> points;
        std::vector<double> widths;
        std::vector<Vec3d> colours;
    };
    const Vec3d blue(0, 0, 1), red(1, 0, 0), green(0, 1, 0);
    const std::vector<Case> cases = {
        // Member order, the defaults: one blue tube 0.005 wide.
        {"Three.Line", {{1, 0, 0}, {0, 0, 0}, {1, 2, 0}}, {0.005, 0.005, 0.005}, {blue, blue, blue}},
        // Past the end of either list the last entry repeats.
        {"Four.Line",
         {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 3}},
         {0.01, 0.02, 0.02, 0.02},
         {red, green, green, green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZEPDrawPLine* object = Build(c.path);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetLines().size(), 1u);
        const ZEPPLine3D& tube = *object->GetLines()[0];
        ASSERT_EQ(tube.GetPointCount(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const int k = static_cast<int>(i);
            ExpectPoint(tube, k, c.points[i]);
            EXPECT_NEAR(tube.GetWidth(k), c.widths[i], kPLineTolerance);
            ExpectColour(tube, k, c.colours[i]);
        }
        EXPECT_TRUE(object->IsVisible(CommonView));
        EXPECT_EQ(object->GetObject(), &Drawing(c.path));
    }
}

TEST_F(ZEPDrawPLineTest, MembersOfTheWrongShapeStopTheGeometryPass) {
    ASSERT_FALSE(LoadFixture()) << loadFailure;
    struct Case {
        const char* path;
        const char* member;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"BadColour.Line", "RGB",
         "Color settings must be an array holding 3 values (one set of RGB values between 0 and 1) \t\t\tor "
         "an "
         "array of such RGB sets (several colors), \t\t\ti.e., a matrix with 3 columns"},
        {"BadThickness.Line", "Thickness",
         "Thickness settings must be a scalar value (one thickness) \t\t\tor an array (variable thickness "
         "for "
         "line segments)"},
    };
    // A model's RGB of four numbers is refused by the colour value itself when it loads; the
    // geometry pass checks the shape the drawing meets.
    Drawing("BadColour.Line").GetRGBMember().Data().SetDimensions(std::vector<std::int32_t>{4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivDrawPLine& drawing = Drawing(c.path);
        std::optional<std::string> text;
        try {
            drawing.UpdateGeometry();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            text = message.ToString();
            EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        }
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find(c.text), std::string::npos) << *text;
        // The place: the model file and the member.
        EXPECT_NE(text->find("pline_drawings.kiv("), std::string::npos) << *text;
        EXPECT_NE(text->find(std::string("'Line.") + c.member + "'"), std::string::npos) << *text;
        // The points collected before the check stay.
        EXPECT_EQ(drawing.GetPoints().size(), 2u);
    }
}

TEST_F(ZEPDrawPLineTest, AFolderWithoutFramesDrawsNothingAndKeepsAnInvertedBox) {
    ASSERT_FALSE(LoadFixture()) << loadFailure;
    ZEPDrawPLine* object = Build("Empty.Line");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetLines().size(), 1u);
    EXPECT_EQ(object->GetLines()[0]->GetPointCount(), 0u);
    std::array<double, 3> min{0, 0, 0}, max{0, 0, 0};
    Drawing("Empty.Line").GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{1e10, 1e10, 1e10}));
    EXPECT_EQ(max, (std::array<double, 3>{-1e10, -1e10, -1e10}));
    // With points the box is theirs.
    Build("Four.Line");
    Drawing("Four.Line").GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(max, (std::array<double, 3>{1, 2, 3}));
}

TEST_F(ZEPDrawPLineTest, MovedFramesMoveTheTubeWithoutANewCollection) {
    ASSERT_FALSE(LoadFixture()) << loadFailure;
    auto* segment = dynamic_cast<KivSeg*>(Find("S"));
    ASSERT_NE(segment, nullptr);
    const auto place = [segment](double x) {
        const double coordinates[7] = {x, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
        segment->SetPosCoordinates(coordinates);
        for (int i = 0; i < segment->GetNodeCount(); ++i)
            segment->GetNode(i)->UpdatePos();
    };
    place(0.0);
    ZEPDrawPLine* object = Build("S.Line");
    ASSERT_NE(object, nullptr);
    const ZEPPLine3D& tube = *object->GetLines()[0];
    ASSERT_EQ(tube.GetPointCount(), 2u);
    ExpectPoint(tube, 0, Vec3d(0.5, 0, 0));
    place(2.0);
    object->Update(true, false, false);
    ExpectPoint(tube, 0, Vec3d(2.5, 0, 0));
    ExpectPoint(tube, 1, Vec3d(2.0, 0.5, 0));
    // An update that rebuilds no geometry leaves the tube where it is.
    place(4.0);
    object->Update(false, false, false);
    ExpectPoint(tube, 0, Vec3d(2.5, 0, 0));
}

// A sheet of 3 rows and 2 strings whose segments hold two layers: 2 strings of 3 frames and 4
// wrapping points each, and 7 cross-lines (frame row 0, two layers, frame row 1, two layers, frame
// row 2).
TEST_F(ZEPDrawPLineTest, ASheetDrawsItsStringsAndCrossLines) {
    ASSERT_FALSE(LoadSheet("MeshLong = {2};\n    KivDrawPLine Line = { Thickness = {0.02, 0.04, 0.06}; "
                           "RGB = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; };")
                     .has_value())
        << log.Text();
    auto* sheet = dynamic_cast<KivKinSPSheet*>(Find("Sheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->PlaceMeshStraight();
    ZEPDrawPLine* object = Build("Sheet.Line");
    ASSERT_NE(object, nullptr);
    const KivDrawPLine& drawing = Drawing("Sheet.Line");
    EXPECT_EQ(drawing.GetLineCount(0), 2);
    EXPECT_EQ(drawing.GetLineCount(1), 7);
    ASSERT_EQ(object->GetLines().size(), 9u);
    // Strings: frame, two points, frame, two points, frame. String c runs along x = c, the rows
    // at y = 0, 1, 2; the points lie evenly between the frames, the first on the start frame.
    const std::vector<double> stringWidths = {
        0.02, 0.02 + 0.02 / 3, 0.02 + 0.04 / 3, 0.04, 0.04 + 0.02 / 3, 0.04 + 0.04 / 3, 0.06};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const ZEPPLine3D& string = *object->GetLines()[static_cast<std::size_t>(c)];
        ASSERT_EQ(string.GetPointCount(), 7u);
        ExpectPoint(string, 0, Vec3d(c, 0, 5));
        ExpectPoint(string, 3, Vec3d(c, 1, 5));
        ExpectPoint(string, 6, Vec3d(c, 2, 5));
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(string.GetWidth(i), stringWidths[static_cast<std::size_t>(i)], kPLineTolerance) << i;
        ExpectColour(string, 0, Vec3d(1, 0, 0));
        ExpectColour(string, 2, Vec3d(1.0 / 3, 2.0 / 3, 0));
        ExpectColour(string, 6, Vec3d(0, 0, 1));
    }
    // Cross-lines: each of two points, uniform, a quarter of the interpolated thickness.
    const std::vector<double> crossWidths = {
        0.02, 0.02 + 0.02 / 3, 0.02 + 0.04 / 3, 0.04, 0.04 + 0.02 / 3, 0.04 + 0.04 / 3, 0.06};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const ZEPPLine3D& cross = *object->GetLines()[static_cast<std::size_t>(2 + i)];
        ASSERT_EQ(cross.GetPointCount(), 2u);
        EXPECT_NEAR(cross.GetWidth(0), 0.25 * crossWidths[static_cast<std::size_t>(i)], kPLineTolerance);
        EXPECT_NEAR(cross.GetWidth(1), cross.GetWidth(0), kPLineTolerance);
        EXPECT_NEAR(cross.GetPoint(1).x() - cross.GetPoint(0).x(), 1.0, kPLineTolerance);
    }
    ExpectPoint(*object->GetLines()[2], 0, Vec3d(0, 0, 5));
    ExpectPoint(*object->GetLines()[8], 1, Vec3d(1, 2, 5));
}

TEST_F(ZEPDrawPLineTest, ACrossLineHalfwayBetweenTwoRowsIsAQuarterOfTheMeanThickness) {
    ASSERT_FALSE(LoadSheet("MeshLong = {3};\n    KivDrawPLine Line = { Thickness = {0.02, 0.04, 0.06}; };")
                     .has_value())
        << log.Text();
    dynamic_cast<KivKinSPSheet*>(Find("Sheet"))->PlaceMeshStraight();
    ZEPDrawPLine* object = Build("Sheet.Line");
    ASSERT_NE(object, nullptr);
    // Strings 0 and 1, then frame row 0 and three layers: the middle layer is halfway by index.
    ASSERT_EQ(object->GetLines().size(), 2u + 9u);
    EXPECT_NEAR(object->GetLines()[2 + 2]->GetWidth(0), 0.0075, kPLineTolerance);
}

// A scene object built before the drawing first collected a sheet has one tube; the sheet's nine
// lines then fill that tube alone, and read no point beyond the collected ones.
TEST_F(ZEPDrawPLineTest, OnlyTubesThatExistAreFilled) {
    ASSERT_FALSE(LoadSheet("MeshLong = {2};\n    KivDrawPLine Line = {};").has_value()) << log.Text();
    dynamic_cast<KivKinSPSheet*>(Find("Sheet"))->PlaceMeshStraight();
    KivDrawPLine& drawing = Drawing("Sheet.Line");
    auto object = std::make_unique<ZEPDrawPLine>(&container, nullptr, &drawing, false, false);
    object->BuildGeometry(true);
    ASSERT_EQ(object->GetLines().size(), 1u);
    drawing.UpdateGeometry();
    ASSERT_EQ(drawing.GetLineCount(0) + drawing.GetLineCount(1), 9);
    object->Update(true, false, false);
    ASSERT_EQ(object->GetLines()[0]->GetPointCount(), 7u);
    ExpectPoint(*object->GetLines()[0], 6, Vec3d(0, 2, 5));
}

} // namespace
