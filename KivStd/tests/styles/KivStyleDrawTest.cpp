// The drawing styles in loaded models: their defaults, the checks of their updates, the line and
// cap descriptions, and the material colour scale.

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>

namespace stdapptest {

// A folder that owns one style of each kind, as drawings and charts do.
class TestStyles : public KivFolder {
    KIV_RUNTIME_CLASS(TestStyles)
    TestStyles(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)), line(Make<KivStyleDrawLine>("Line")),
          caps(Make<KivStyleDrawLineWithCaps>("Caps")), lines(Make<KivStyleDrawLines>("Lines")),
          points(Make<KivStyleDrawPointMarkers>("Points")), surfaces(Make<KivStyleDrawSurfaces>("Surfaces")) {
    }

    // KivFolder is built before these are set, so Make can already pass this folder as the owner.
    // The pointers are plain ones, and this class has no code that deletes them.
    KivStyleDrawLine* line;
    KivStyleDrawLineWithCaps* caps;
    KivStyleDrawLines* lines;
    KivStyleDrawPointMarkers* points;
    KivStyleDrawSurfaces* surfaces;

private:
    // The name becomes one step of the path in messages: "Line" inside a folder S leads to
    // 'S.Line.Thickness'. Optional lets a model leave the member out.
    template <typename T> T* Make(const char* name) {
        return CreateMember<T>(this, name, InitDemand::Optional, EvalMoment::Const);
    }
};

// A folder that wrongly owns a line cap.
class TestLooseCap : public KivFolder {
    KIV_RUNTIME_CLASS(TestLooseCap)
    TestLooseCap(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)) {
        // The result is not kept, since the folder only has to exist with a cap in it: loading one
        // is expected to fail with a message that names Cap.
        CreateMember<KivStyleDrawLineCap>(this, "Cap", InitDemand::Optional, EvalMoment::Const);
    }
};

} // namespace stdapptest

KIV_DEFINE_TEST_CLASS(stdapptest::TestStyles, "TestStyles", KivFolder)
KIV_DEFINE_TEST_CLASS(stdapptest::TestLooseCap, "TestLooseCap", KivFolder)

namespace stdapptest {
namespace {

// Copies the values in flat order, so a whole list can be compared with one exact EXPECT_EQ. An
// empty value gives an empty vector.
std::vector<double> Numbers(const KivFloat& value) {
    std::vector<double> numbers;
    for (int i = 0; i < value.Data().GetCount(); ++i)
        numbers.push_back(value.Data()[i]);
    return numbers;
}

class KivStyleDrawTest : public StdAppTest {
protected:
    KivStyleDrawTest() { testModule = testclass::Module<TestStyles, TestLooseCap>("StyleDraw"); }

    // Loads Main with the statements: the text of the message that ended the load, else "".
    std::string LoadModel(const std::string& statements) {
        const std::filesystem::path file = folder / "styles.kiv";
        // The statements become members of Main. Each load overwrites the same file, and tests
        // that load several models call Close before the next one.
        filetest::WriteFile(file, "Main = {\n" + statements + "\n};\n");
        const std::optional<AUsrIO::AStdUsrMsg> failure = Load(file.string());
        return failure.has_value() ? failure->ToString() : std::string();
    }
    // Call this after a load that declared a TestStyles named S: the result of the cast is
    // dereferenced without a check, so the tests that use it first assert that LoadModel returned
    // an empty text.
    TestStyles& Styles() { return *dynamic_cast<TestStyles*>(Find("S")); }
};

} // namespace

// The rows sit near the edges of the permitted ranges. Thickness excludes zero, so 0 fails and
// 0.001 passes, while SkipPoints includes it. In a list one bad element is enough: {1, 0, 2} is
// refused and {1, 0.5, 2} is accepted.
TEST_F(KivStyleDrawTest, UpdatesCheckTheirNumbers) {
    const struct {
        const char* statements;
        const char* message; // empty: the load passes
    } cases[] = {
        {"TestStyles S = { Line.Thickness = 0; };",
         "'S.Line.Thickness'  :  Numerical value of 'Thickness' is out of range :  ]0.0000e+00..Inf["},
        {"TestStyles S = { Line.Thickness = 0.001; };", ""},
        {"TestStyles S = { Caps.Thickness = -1; };",
         "'S.Caps.Thickness'  :  Numerical value of 'Thickness' is out of range"},
        {"TestStyles S = { Lines.Thickness = {1, 0, 2}; };",
         "'S.Lines.Thickness'  :  Numerical value of 'Thickness' is out of range"},
        {"TestStyles S = { Lines.Thickness = {1, 0.5, 2}; };", ""},
        {"TestStyles S = { Points.Size = {0.1, -0.1}; };",
         "'S.Points.Size'  :  Numerical value of 'Size' is out of range"},
        {"TestStyles S = { Points.SkipPoints = -1; };",
         "'S.Points.SkipPoints'  :  Numerical value of 'SkipPoints' is out of range :  [0..Inf["},
        {"TestStyles S = { Points.SkipPoints = 0; };", ""},
        {"TestLooseCap L = {};", "Cap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        const std::string message = LoadModel(c.statements);
        if (*c.message == '\0') {
            EXPECT_EQ(message, "");
        } else {
            // A substring search lets a row give just a part of the message, with or without the
            // range. ERROR must appear as well, so a text without that word does not satisfy the
            // row.
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_NE(message.find("ERROR"), std::string::npos) << message;
        }
        Close();
    }
}

// Neither cap is given a colour or a thickness, so both follow the line: blue, the line's default,
// and twice its thickness, 2 * 0.01 = 0.02. The end cap alone sets Style and Length.
TEST_F(KivStyleDrawTest, CapsTakeWhatTheModelLeavesOutFromTheirLine) {
    ASSERT_EQ(LoadModel("TestStyles S = { Caps.Thickness = 0.01; Caps.End.Style = {Line3DCapStyleDisk, "
                        "Line3DCapStyleArrow}; Caps.End.Length = 0.5; };"),
              "");
    const KivStyleDrawLineWithCaps& caps = *Styles().caps;
    const std::vector<double> blue = {0, 0, 1};
    EXPECT_EQ(Numbers(caps.GetRGB()), blue);
    for (const KivStyleDrawLineCap* cap : {&caps.GetStart(), &caps.GetEnd()}) {
        EXPECT_EQ(Numbers(cap->GetRGB()), blue);
        EXPECT_DOUBLE_EQ(cap->GetThickness().Data()[0], 0.02);
        EXPECT_DOUBLE_EQ(*cap->GetDescription().thickness, 0.02);
        // Compares addresses, not colours: the description points into the storage of the RGB
        // value, so it is valid only while that storage stays in place.
        EXPECT_EQ(cap->GetDescription().rgb, &cap->GetRGB().Data()[0]);
    }
    const KivLine3DCapDescription& start = caps.GetStart().GetDescription();
    EXPECT_EQ(caps.GetStart().GetStyle().GetFirstStateName().GetView(), "Line3DCapStyleNone");
    // Even a cap of style None is described by one entry, with code 1 rather than 0. The assertion
    // on the count guards the indexing that follows.
    ASSERT_EQ(start.count, 1);
    EXPECT_EQ(start.styles[0], 1);
    EXPECT_DOUBLE_EQ(*start.length, 0.02);
    // The model's cap members win.
    const KivLine3DCapDescription& end = caps.GetEnd().GetDescription();
    ASSERT_EQ(end.count, 2);
    EXPECT_EQ(end.styles[0], 2);
    EXPECT_EQ(end.styles[1], 5);
    EXPECT_DOUBLE_EQ(*end.length, 0.5);

    const KivLine3DDescription& line = caps.GetDescription();
    EXPECT_EQ(line.style, 0);
    // With a single style the list pointer refers to the description's own style field. A
    // memberwise copy would still point into the original.
    EXPECT_EQ(line.styles, &line.style);
    EXPECT_DOUBLE_EQ(*line.thickness, 0.01);
    EXPECT_EQ(line.startCap, &caps.GetStart().GetDescription());
    EXPECT_EQ(line.endCap, &caps.GetEnd().GetDescription());
    // The model does not mention the plain line, so it shows the defaults: no caps and a thickness
    // of 1.
    EXPECT_EQ(Styles().line->GetDescription().startCap, nullptr);
    EXPECT_DOUBLE_EQ(*Styles().line->GetDescription().thickness, 1.0);
}

TEST_F(KivStyleDrawTest, ListStylesStartEmptyAndCopiesTakeTheLine) {
    ASSERT_EQ(LoadModel("TestStyles S = { Line.Thickness = 3; Line.RGB = {1, 0, 0}; };"), "");
    TestStyles& styles = Styles();
    EXPECT_TRUE(styles.lines->GetVisible().IsOn());
    EXPECT_EQ(styles.lines->GetStyle().Data().GetCount(), 0);
    EXPECT_EQ(styles.lines->GetThickness().Data().GetCount(), 0);
    EXPECT_EQ(styles.points->GetSize().Data().GetCount(), 0);
    EXPECT_EQ(styles.surfaces->GetRGB().Data().GetCount(), 0);
    // State 1 is reported although the list is empty, so the state does not tell whether there are
    // colours; the count does.
    EXPECT_EQ(styles.surfaces->GetRGB().GetAssignmentState(), 1);
    EXPECT_FALSE(styles.surfaces->GetVisible().IsOn());

    // The source is a plain line and the target a line with caps: the copy works across the two
    // types and takes over thickness and colour.
    styles.caps->CopyValues(*styles.line);
    EXPECT_EQ(styles.caps->GetThickness().Data()[0], 3.0);
    EXPECT_EQ(Numbers(styles.caps->GetRGB()), (std::vector<double>{1, 0, 0}));
}

TEST_F(KivStyleDrawTest, TheColourScaleMixesItsColours) {
    ASSERT_EQ(LoadModel("KivStyleDrawMaterialScale Scale = {};\nKivStyleDrawMaterial1 Material = {};"), "");
    auto& scale = dynamic_cast<KivStyleDrawMaterialScale&>(*Find("Scale"));
    EXPECT_EQ(Numbers(scale.GetParamArray()), (std::vector<double>{0, 0.167, 0.333, 0.5, 0.667, 0.833, 1}));
    EXPECT_EQ(scale.GetRGBArray().Data().GetDimensions()->SizeVector(), (std::vector<std::int32_t>{7, 3}));
    EXPECT_EQ(Numbers(scale.GetOpacityArray()), std::vector<double>(7, 1.0));
    for (const KivValue* given :
         {static_cast<KivValue*>(&scale.GetParamArray()), static_cast<KivValue*>(&scale.GetRGBArray()),
          static_cast<KivValue*>(&scale.GetOpacityArray())})
        EXPECT_EQ(given->GetAssignmentState(), 1) << given->GetName().GetView();
    auto& material = dynamic_cast<KivStyleDrawMaterial1&>(*Find("Material"));
    EXPECT_EQ(material.GetSpecularRGB().GetAssignmentState(), 1);
    EXPECT_EQ(Numbers(material.GetDiffuseRGB()), (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_TRUE(material.GetEnableSmoothing().IsOn());

    // The fixed count keeps the loop from passing without having compared anything.
    const std::vector<ReferenceRecord> records = readReferenceRecords("colour_scale_reference.txt", "colour");
    ASSERT_EQ(records.size(), 7u);
    for (const ReferenceRecord& record : records) {
        SCOPED_TRACE(record.header);
        // Starts from negative values, so a channel that GetRGB leaves unwritten fails the
        // comparison.
        double rgb[3] = {-1, -1, -1};
        scale.GetRGB(record.number(0), rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], record.at("rgb")[static_cast<std::size_t>(k)], 1e-12);
    }
    // Between 0.167 and 0.333 the colour moves from blue to cyan by the share of the way.
    double rgb[3];
    scale.GetRGB(0.25, rgb);
    // 0.083 / 0.166 is one half, so green has risen halfway from 0 to 1.
    EXPECT_NEAR(rgb[1], (0.25 - 0.167) / (0.333 - 0.167), 1e-12);
    // A parameter that is not a number gets the last colour.
    scale.GetRGB(std::nan(""), rgb);
    EXPECT_EQ((std::vector<double>{rgb[0], rgb[1], rgb[2]}), (std::vector<double>{0.6, 0, 0}));
}

// Arrays that are left out keep their seven default entries. Three parameters therefore clash with
// both arrays, and the colour message is the one expected; with two parameters and two colours
// only the seven opacities clash. The last row gives two of everything and loads.
TEST_F(KivStyleDrawTest, TheColourScaleNeedsOneColourAndOpacityPerParameter) {
    const struct {
        const char* statements;
        const char* message;
    } cases[] = {
        {"KivStyleDrawMaterialScale Scale = { ParamArray = {0, 0.5, 1}; };",
         "RGBArray must hold the same number of RGB colors as there are parameter values in ParamArray."},
        {"KivStyleDrawMaterialScale Scale = { ParamArray = {0, 1}; RGBArray = {{0, 0, 0}, {1, 1, 1}}; };",
         "OpacityArray must hold the same number of opacity values as there are parameter values in "
         "ParamArray."},
        {"KivStyleDrawMaterialScale Scale = { ParamArray = {0, 1}; RGBArray = {{0, 0, 0}, {1, 1, 1}}; "
         "OpacityArray = {1, 0.5}; };",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        const std::string message = LoadModel(c.statements);
        if (*c.message == '\0')
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        Close();
    }
}

} // namespace stdapptest
