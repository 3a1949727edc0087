// The drawing of kinematic measures: the defaults of viewKinMeasure and of a declared drawing,
// the default visibility, the label-line switch following the label, the checks of the frame
// indices, and the owner check outside a measure.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <array>
#include <string>

namespace {

// Each test writes a small model to disk, loads it, and then either looks up objects by path to
// compare their drawing values or searches the failure message for an expected text. The models
// share a segment S and a linear measure L that refers to S as its frame; the tests differ in what
// they add inside L or beside it. Drawings come in two kinds here: the built-in one reached
// through the measure, and those the model text declares.
class KivDrawKinMeasureTest : public mechtest::MechAppTest {
protected:
    // `measureBody` lands inside L, so a drawing there has a measure as owner; `extra` lands
    // beside L in Main. Each call overwrites the same draw.kiv. An empty result means the model
    // loaded.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& measureBody,
                                               const std::string& extra = "") {
        const std::filesystem::path file = folder / "draw.kiv";
        filetest::WriteFile(file, "Main = {\n  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                  "  KivKinLinear L = { KivRefFrame &F = Main.S; " +
                                      measureBody + " };\n" + extra + "};\n");
        return Load(file.string());
    }
};

TEST_F(KivDrawKinMeasureTest, DefaultsAndTheBuiltInDrawing) {
    ASSERT_FALSE(LoadText("KivDrawKinMeasure D = { Label = Off; RefLabel = 0; };").has_value()) << log.Text();
    auto* measure = dynamic_cast<KivKinLinear*>(Find("L"));
    ASSERT_NE(measure, nullptr);
    KivDrawKinMeasure& view = measure->GetViewKinMeasure();
    EXPECT_FALSE(view.GetVisible().IsOn());
    EXPECT_TRUE(view.IsBuiltIn());
    EXPECT_EQ(view.GetMeasure(), measure);
    EXPECT_EQ(view.GetRGB1(), (std::array<double, 3>{0.8, 0.3, 0.3}));
    EXPECT_EQ(view.GetRGB2(), (std::array<double, 3>{0.3, 0.8, 0.3}));
    EXPECT_EQ(view.GetRGB3(), (std::array<double, 3>{0.3, 0.3, 0.8}));
    EXPECT_EQ(view.GetRGB4(), (std::array<double, 3>{0.8, 0.5, 0.2}));
    EXPECT_TRUE(view.GetLabel().IsOn());
    EXPECT_TRUE(view.GetLine().IsOn());
    EXPECT_TRUE(view.GetShowIllustration().IsOn());
    EXPECT_TRUE(view.GetShowLabelLines().IsOn());
    EXPECT_FALSE(view.GetShowValue().IsOn());
    EXPECT_TRUE(view.GetShowLabelBorder().IsOn());
    EXPECT_EQ(view.GetSize().Data()[0], 0.02);
    EXPECT_EQ(view.GetTextSize().Data()[0], 30.0);
    // Both indices default to -2, the lowest value the range check accepts.
    EXPECT_EQ(view.GetRefIllustration().Data()[0], -2);
    EXPECT_EQ(view.GetRefLabel().Data()[0], -2);
    EXPECT_EQ(view.GetValueScaling().Data()[0], 1.0);
    EXPECT_EQ(view.GetIllustrationPositionOffset().GetObjectAt(0), nullptr);
    // The drawing declared in the model: its label lines follow its label.
    auto* declared = dynamic_cast<KivDrawKinMeasure*>(Find("L.D"));
    ASSERT_NE(declared, nullptr);
    EXPECT_FALSE(declared->IsBuiltIn());
    // The model text sets only Label = Off, so an Off here can't come from an explicit value; the
    // built-in drawing above has both On.
    EXPECT_FALSE(declared->GetShowLabelLines().IsOn());
    EXPECT_EQ(declared->GetRefLabel().Data()[0], 0);
    // A measure lists its built-in drawing among its drawing objects.
    KivDrawObjectSet drawings;
    // The set starts empty, so its size is what this one call adds, even though L also holds the
    // declared D.
    measure->AddDrawObjects(drawings);
    EXPECT_EQ(drawings.size(), 1u);
}

TEST_F(KivDrawKinMeasureTest, DefaultVisibilityShowsMeasuresWithoutDrawingsOfTheirOwn) {
    KivSwitchVar* measures = mechtest::DefaultVisibilitySwitch("KivKinMeasureOnOff");
    ASSERT_NE(measures, nullptr);
    // The switch must be On before loading, because the load settles the visibility: the checks
    // below still expect L's drawing On after the switch is Off again.
    measures->SetOn(true);
    const std::string second = "  KivKinLinear M = { KivRefFrame &F = Main.S; KivDrawKinMeasure D = {}; };\n";
    const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText("", second);
    // Reset before the first assertion, since a failing ASSERT leaves the test at once and would
    // leave the switch On for later tests.
    measures->SetOn(false);
    ASSERT_FALSE(failure.has_value()) << log.Text();
    EXPECT_TRUE(dynamic_cast<KivKinLinear*>(Find("L"))->GetViewKinMeasure().GetVisible().IsOn());
    EXPECT_FALSE(dynamic_cast<KivKinLinear*>(Find("M"))->GetViewKinMeasure().GetVisible().IsOn());
}

TEST_F(KivDrawKinMeasureTest, FrameIndicesAndOwnerAreChecked) {
    struct Case {
        // `text` is a part of the expected message, and also names the case in the trace.
        std::string body, extra, text;
    };
    // L has one frame, so the valid range is -2 to 0: 1 is just above it and -3 just below. The
    // third case puts the drawing directly in Main, where the owner is no measure.
    const Case cases[] = {
        {"KivDrawKinMeasure D = { RefIllustration = 1; };", "",
         "Valid values for RefIllustration must be in the range -2 to number of RefFrames in the parent "
         "kinematic "
         "measure minus 1."},
        {"KivDrawKinMeasure D = { RefLabel = -3; };", "",
         "Valid values for RefLabel must be in the range -2 to number of RefFrames in the parent kinematic "
         "measure "
         "minus 1."},
        {"", "  KivDrawKinMeasure Stray = {};\n", "KivKinMeasureBase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(c.body, c.extra);
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->ToString().find(c.text), std::string::npos) << failure->ToString();
        Close();
    }
    // Values inside the range load: 0 is the upper limit for one frame, and -1 lies between the
    // limits.
    ASSERT_FALSE(LoadText("KivDrawKinMeasure D = { RefIllustration = 0; RefLabel = -1; };").has_value())
        << log.Text();
}

} // namespace
