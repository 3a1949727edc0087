// Muscle drawings in the model view, on loaded models: the path the scene object collects, the
// tube it feeds from the muscle's values, visibility and opacity from the deprecated members and
// their successors, the export colour and the VRML line set of the application's export.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/ZEPDrawMuscle.h"
#include "KivModelLib/muscles/ZEPDrawPLine.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/KivFloat.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveMuscle.h"
#include "zep/scene/ZEPContainer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// Colours and positions are a few operations on numbers of order 1.
constexpr double kMuscleTolerance = 1e-12;

// Each component is a whole number of 256ths (0.5546875 = 142/256), so it is exact in binary and
// the polyline test can compare colours with EXPECT_EQ.
const Vec3d kRGB(0.5546875, 0.1015625, 0.1171875);
const Vec3d kRGBColorScale(0.95703125, 0.78515625, 0.78515625);
const Vec3d kTendon(0.70703125, 0.40234375, 0.40234375);

class ZEPDrawMuscleTest : public mechtest::MechAppTest {
protected:
    // Scene objects point into the loaded model (GetMuscle answers the model's own muscle), so
    // they are released before the base class tears down.
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // A via-point muscle M from A (0, 0, 0) to B (0, 0.3, 0), F0 100, with `inside` among its
    // members; answers the text of the message that stopped the load, empty when it loaded.
    std::string LoadMuscle(const std::string& inside) {
        const auto failure = LoadText(
            "draw_muscle.kiv", "Main = {\n  KivFixedRefFrame A = { Origin = {0.0, 0.0, 0.0}; };\n"
                               "  KivFixedRefFrame B = { Origin = {0.0, 0.3, 0.0}; };\n"
                               "  KivViaPointMuscle M = {\n    KivRefFrame &O = Main.A; "
                               "KivRefFrame &I = Main.B;\n    KivMuscleModel Model = { F0 = 100; };\n    " +
                                   inside + "\n  };\n};\n");
        return failure ? failure->ToString() : "";
    }
    KivDrawMuscle& Drawing(const char* path) { return Get<KivDrawMuscle>(path); }
    // Writes straight into the value's storage. A drawing shows the new number only after its next
    // update, so call this before Build or follow it with another Update.
    void SetScalar(const char* name, double value) { Get<KivMuscle>("M").GetScalar(name)->Data()[0] = value; }
    // Runs the geometry pass, builds the scene object from it, then updates once with geometry
    // rebuilding on. `built` owns the result: the pointer answered is valid until built.clear(),
    // and null when the drawing made another type of object.
    ZEPDrawMuscle* Build(const char* path) {
        KivDrawMuscle& drawing = Drawing(path);
        drawing.UpdateGeometry();
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawMuscle*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    // The log keeps growing over the loads of one test, so callers that load repeatedly take a
    // count beforehand and compare differences.
    int Count(const std::string& piece) const {
        const std::string text = log.Text();
        int n = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }

    // Declared ahead of `built` because members are destroyed in reverse order: the container
    // outlives the objects built with it.
    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawMuscleTest, TheTubeFollowsThePathAndTheMusclesValues) {
    ASSERT_EQ(LoadMuscle("KivDrawMuscle Draw = { ColorScale = 1; Bulging = 1; };"), "");
    // Lt and Lm add up to 0.3, the distance from A to B, so the muscle's lengths fit the drawn
    // path.
    SetScalar("Lt", 0.1);
    SetScalar("Lm", 0.2);
    SetScalar("Activity", 0.5);
    ZEPDrawMuscle* object = Build("M.Draw");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetMuscle(), &Get<KivMuscle>("M"));
    ASSERT_EQ(object->GetPathPoints().size(), 2u);
    EXPECT_EQ(object->GetPathPoints()[1][1], 0.3);
    EXPECT_TRUE(object->MatchesFilter(FilterMuscles));
    EXPECT_TRUE(object->MatchesFilter(FilterAll));
    ZEPPrimitiveMuscle* tube = object->GetTube();
    ASSERT_NE(tube, nullptr);
    EXPECT_EQ(tube->GetPointCount(), 2u);
    EXPECT_NE(tube->GetDrawable(), nullptr);
    // 0.05 is half of the Lt of 0.1 set above. The bulging factor equals the activity, 0.5.
    EXPECT_EQ(tube->GetT1(), 0.05);
    EXPECT_EQ(tube->GetBulgingFactor(), 0.5);
    EXPECT_EQ(tube->GetColourMode(), 1);
    // Tendon colour at the origin, the belly halfway between RGB and RGBColorScale.
    const auto& samples = tube->GetSamples();
    ASSERT_GT(samples.size(), 4u);
    EXPECT_NEAR((Vec3d(samples[0][3], samples[0][4], samples[0][5]) - kTendon).length(), 0, kMuscleTolerance);
    // A sample holds its position in elements 0 to 2 and its colour in 3 to 5. Red here is
    // 0.5546875 + 0.40234375 * 0.5 = 0.755859375.
    const Vec3d belly = kRGB + (kRGBColorScale - kRGB) * 0.5;
    // Without this flag the loop would pass even if no sample lay near the middle of the path, y
    // between 0.12 and 0.18.
    bool found = false;
    for (const auto& s : samples)
        if (std::abs(s[1] - 0.15) < 0.03) {
            found = true;
            EXPECT_NEAR((Vec3d(s[3], s[4], s[5]) - belly).length(), 0, kMuscleTolerance) << s[1];
        }
    EXPECT_TRUE(found);
    // A new activity at the next rebuild.
    SetScalar("Activity", 0.25);
    // No second geometry pass or new object is needed: the same tube, still held by pointer, takes
    // the new activity.
    object->Update(true, false, false);
    EXPECT_EQ(tube->GetBulgingFactor(), 0.25);
}

// The plain via-point muscle drawing is a polyline through the muscle's frames in its colour.
TEST_F(ZEPDrawMuscleTest, APlainViaPointMuscleDrawingIsAPolyline) {
    ASSERT_EQ(LoadMuscle("KivDrawViaPointMuscle Plain = {};"), "");
    auto& drawing = Get<KivDrawViaPointMuscle>("M.Plain");
    drawing.UpdateGeometry();
    built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
    // This drawing type yields a polyline object rather than a ZEPDrawMuscle, which is why Build
    // is not used here.
    auto* object = dynamic_cast<ZEPDrawPLine*>(built.back().get());
    ASSERT_NE(object, nullptr);
    object->Update(true, false, false);
    ASSERT_EQ(object->GetLines().size(), 1u);
    const ZEPPLine3D& tube = *object->GetLines()[0];
    ASSERT_EQ(tube.GetPointCount(), 2u);
    EXPECT_EQ(tube.GetPoint(1), Vec3d(0, 0.3, 0));
    // Plain sets no members, so the width of 0.01 and the colour are what the drawing uses by
    // itself.
    EXPECT_EQ(tube.GetWidth(0), 0.01);
    EXPECT_EQ(tube.GetColour(1), kRGB);
}

TEST_F(ZEPDrawMuscleTest, AShortestPathMuscleIsDrawnThroughItsWrappingPoints) {
    ASSERT_FALSE(Load(CopyFixture("muscles_shortestpath.kiv")).has_value()) << log.Text();
    ZEPDrawMuscle* object = Build("Wrap.viewMuscle");
    ASSERT_NE(object, nullptr);
    const KivKinSPLine& line = Get<KivMuscleShortestPath>("Wrap").GetSPLine();
    // The indices below rest on this count: 40 wrapping nodes plus one point before and one after
    // make 42, so node k is path point k + 1.
    ASSERT_EQ(line.GetNodeCount(0), 40);
    ASSERT_EQ(object->GetPathPoints().size(), 42u);
    EXPECT_EQ(object->GetPathPoints()[1], line.GetNodePos(0, 0));
    EXPECT_EQ(object->GetPathPoints()[40], line.GetNodePos(0, 39));
    // The muscle's own drawing is hidden unless the default visibility shows it.
    EXPECT_FALSE(object->IsVisible(CommonView));
}

TEST_F(ZEPDrawMuscleTest, VisibilityAndOpacityFromTheDeprecatedMembersAndTheirSuccessors) {
    struct Case {
        const char* members;
        bool visible;
        double opacity;
        int overrides;    // the 'Visible' or 'Opacity' override warnings
        int deprecations; // deprecation messages of the load
    };
    // Transparency passes its number on unchanged as opacity: 0.4 gives 0.4, not 0.6. A successor
    // that is also set wins and logs one override per pair, hence 2 in the last row, while its two
    // deprecated members together log a single deprecation message.
    const std::vector<Case> cases = {
        {"", true, 1.0, 0, 0},
        {"Visible = Off;", false, 1.0, 0, 0},
        {"DrawOnOff = 0;", false, 1.0, 0, 1},
        {"DrawOnOff = 0; Visible = On;", true, 1.0, 1, 1},
        {"Transparency = 0.4;", true, 0.4, 0, 1},
        {"Transparency = 0.4; Opacity = 0.7;", true, 0.7, 1, 1},
        {"DrawOnOff = 1; Visible = Off; Transparency = 0.4; Opacity = 0.7;", false, 0.7, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const int overridesBefore = Count("overrides the value of");
        const int deprecationsBefore =
            Count("is deprecated and will be removed in a future version; its value");
        ASSERT_EQ(LoadMuscle(std::string("KivDrawMuscle Draw = { ") + c.members + " };"), "");
        ZEPDrawMuscle* object = Build("M.Draw");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->IsVisible(CommonView), c.visible);
        EXPECT_EQ(object->GetViewRecord(CommonView).opacity, c.opacity);
        EXPECT_EQ(Count("overrides the value of") - overridesBefore, c.overrides);
        EXPECT_EQ(Count("is deprecated and will be removed in a future version; its value") -
                      deprecationsBefore,
                  c.deprecations);
        // The scene object goes before Close, as it refers to the model being closed.
        built.clear();
        Close();
    }
}

TEST_F(ZEPDrawMuscleTest, TheExportColourFollowsTheColourModeAndActivity) {
    struct Case {
        const char* members;
        double activity;
        Vec3d colour;
        double bulging;
    };
    const Vec3d magenta(0.9765625, 0, 0.91796875);
    // The blend weight is one minus the activity: 0.3 gives red 0.5546875 + 0.40234375 * 0.7 =
    // 0.836328125. The tube test's activity of 0.5 cannot tell the two directions apart. Above 1
    // the colour is magenta, with or without ColorScale. In the last row the colour stays zero and
    // Bulging stays 4.
    const std::vector<Case> cases = {
        {"", 0.3, kRGB, 0},
        {"ColorScale = 1;", 0.3, kRGB + (kRGBColorScale - kRGB) * 0.7, 0},
        {"ColorScale = 1;", 1.5, magenta, 0},
        // Constant volume without a fibre length is switched off, with a warning; then magenta.
        {"Bulging = 4;", 1.5, magenta, 0},
        {"Bulging = 4; DrawOnOff = 2;", 0.3, Vec3d(0, 0, 0), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.members) + " at activity " + std::to_string(c.activity));
        const int warningsBefore = Count("Muscle bulging is disabled due to zero muscle fiber length");
        ASSERT_EQ(LoadMuscle(std::string("KivDrawMuscle Draw = { ") + c.members + " };"), "");
        SetScalar("Activity", c.activity);
        KivDrawMuscle& drawing = Drawing("M.Draw");
        drawing.UpdateGeometry();
        // The export colour comes from this pass, without any scene object, so the activity has to
        // be set before it.
        drawing.UpdateDrawingData();
        const std::array<float, 3>& colour = drawing.GetExportColour();
        // Single precision.
        EXPECT_NEAR((Vec3d(colour[0], colour[1], colour[2]) - c.colour).length(), 0.0, 1e-7);
        // Switching bulging off writes 0 into the drawing's own member, so the 4 from the model
        // text is gone afterwards.
        EXPECT_EQ(drawing.GetBulging().Data()[0], c.bulging);
        // Matches one row by its exact text, so the two must change together. The last row also
        // has Bulging = 4 but must not warn.
        const bool warned = std::string(c.members) == "Bulging = 4;";
        EXPECT_EQ(Count("Muscle bulging is disabled due to zero muscle fiber length") - warningsBefore,
                  warned ? 1 : 0);
        Close();
    }
}

TEST_F(ZEPDrawMuscleTest, TheApplicationsVrmlExportHoldsThePathAsALineSet) {
    ASSERT_EQ(LoadMuscle("KivDrawMuscle Draw = { ColorScale = 1; };"), "");
    SetScalar("Activity", 0.5);
    KivDrawMuscle& drawing = Drawing("M.Draw");
    // Path first, then colour: the export below is checked for both.
    drawing.UpdateGeometry();
    drawing.UpdateDrawingData();
    const std::filesystem::path file = folder / "muscle.wrl";
    ASSERT_TRUE(app->ExportSceneAsVrml(file.string()));
    const std::string text = filetest::ReadFile(file);
    EXPECT_NE(text.find("geometry IndexedLineSet {\ncoord Coordinate {point [\n0 0 0,\n0 0.3 0,\n] }\n"),
              std::string::npos)
        << text;
    // One segment joins points 0 and 1, and both ends use colour entry 0, so the line has a single
    // colour.
    EXPECT_NE(text.find("coordIndex [0 1 ]\ncolorIndex [0 0 ]\n}\n} # end of Shape\n]} # end of Transform\n"),
              std::string::npos)
        << text;
    // The shell prints "yes" only when the converter is found. Otherwise the test is reported as
    // skipped, though the text checks above have already run.
    if (registrytest::RunCommand("command -v tovrmlx3d >/dev/null 2>&1 && echo yes").output != "yes\n")
        GTEST_SKIP() << "tovrmlx3d (view3dscene) is not installed";
    // tovrmlx3d exits with 0 after a parse error: its messages are the verdict.
    const std::filesystem::path messages = folder / "muscle.err";
    // Single quotes keep a path with spaces as one argument. The XML and the messages go to
    // separate files, so each can be searched alone.
    const registrytest::CommandResult run =
        registrytest::RunCommand("tovrmlx3d --encoding xml '" + file.string() + "' > '" +
                                 (folder / "muscle.x3d").string() + "' 2> '" + messages.string() + "'");
    EXPECT_EQ(run.status, 0);
    const std::string said = filetest::ReadFile(messages);
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    // Shows that the line set survived the conversion, which an absence of error messages alone
    // would not prove.
    EXPECT_NE(filetest::ReadFile(folder / "muscle.x3d").find("IndexedLineSet"), std::string::npos);
}

} // namespace
