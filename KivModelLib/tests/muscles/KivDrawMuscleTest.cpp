// Muscle drawings as language objects: the members and their defaults (and those of the plain
// via-point muscle drawing), the modes read from
// "ColorScale" and "Bulging", a muscle as the only owner, the deprecated "DrawOnOff" and
// "Transparency" moving to "Visible" and "Opacity" with one message per load, and the default
// visibility of a via-point muscle's own "viewMuscle".

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Writes small model texts to a file, loads them and checks the resulting muscle drawings through
// their getters. LoadText puts a body beside two ground frames, Muscle builds the one via-point
// muscle that joins these frames, and Drawing fetches a drawing by its path once the load is done.
// Tests that load in a loop close the model at the end of each round, before the next text is
// loaded. The names Main, A, B and M tie the helpers to the paths used in the tests, so they have
// to change together.
class KivDrawMuscleTest : public mechtest::MechAppTest {
protected:
    // A model of two ground frames and `body` inside Main.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& body) {
        const std::filesystem::path file = folder / "draw_muscle.kiv";
        filetest::WriteFile(file, "Main = {\n  KivFixedRefFrame A = { Origin = {0.0, 0.0, 0.0}; };\n"
                                  "  KivFixedRefFrame B = { Origin = {0.0, 0.3, 0.0}; };\n" +
                                      body + "};\n");
        // An empty optional means the load succeeded; a value is the message that stopped it.
        return Load(file.string());
    }
    // A via-point muscle M from A to B with `inside` added to its members.
    static std::string Muscle(const std::string& inside) {
        // The text refers to Main.A and Main.B, so it loads only inside the body that LoadText
        // wraps. An empty `inside` gives a muscle without a drawing of its own.
        return "  KivViaPointMuscle M = {\n    KivRefFrame &O = Main.A; KivRefFrame &I = Main.B;\n"
               "    KivMuscleModel Model = { F0 = 100; };\n    " +
               inside + "\n  };\n";
    }
    KivDrawMuscle& Drawing(const char* path) {
        auto* drawing = dynamic_cast<KivDrawMuscle*>(Find(path));
        // A wrong path and an object of another class both end here as null. Throwing lets the
        // method return a reference, which a gtest ASSERT could not, since it needs a function
        // returning void.
        if (drawing == nullptr)
            throw std::runtime_error(std::string("no muscle drawing ") + path);
        return *drawing;
    }
    // Copies every element, so comparing two vectors checks the number of values as well as the
    // values. A scalar becomes a vector of one.
    static std::vector<double> Numbers(const KivFloat& value) {
        const AFloatData& data = value.Data();
        return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    }
    int Count(const std::string& text, const std::string& piece) const {
        int n = 0;
        // The search resumes one character after the last match began, so overlapping matches
        // count too: "aa" is found twice in "aaa".
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }
};

TEST_F(KivDrawMuscleTest, MembersAndDefaults) {
    ASSERT_FALSE(LoadText(Muscle("KivDrawMuscle Draw = {}; KivDrawViaPointMuscle Plain = {};")).has_value())
        << log.Text();
    // The drawing declared with empty braces and the one the muscle brings along must show the
    // same defaults.
    for (const char* path : {"M.Draw", "M.viewMuscle"}) {
        SCOPED_TRACE(path);
        KivDrawMuscle& d = Drawing(path);
        EXPECT_EQ(Numbers(d.GetTransparency()), std::vector<double>{1.0});
        EXPECT_EQ(Numbers(d.GetDrawOnOff()), std::vector<double>{1.0});
        EXPECT_EQ(Numbers(d.GetBulging()), std::vector<double>{0.0});
        EXPECT_EQ(Numbers(d.GetColorScale()), std::vector<double>{0.0});
        // Exact comparison works because these defaults are whole 256ths: 245/256 is 0.95703125
        // and 201/256 is 0.78515625. The RGB default below is 142, 26 and 30 over 256.
        EXPECT_EQ(Numbers(d.GetRGBColorScale()), (std::vector<double>{0.95703125, 0.78515625, 0.78515625}));
        EXPECT_EQ(Numbers(d.GetMaxStress()), std::vector<double>{250000.0});
        EXPECT_FALSE(d.GetDrawScaleOnOff().IsOn());
        EXPECT_EQ(Numbers(d.GetThicknessMember()), std::vector<double>{0.001});
        // Denied means that a model may not set the thickness; LoadsThatStop tries it with 0.1 and
        // expects the load to fail.
        EXPECT_EQ(d.GetThicknessMember().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
        EXPECT_EQ(Numbers(d.GetRGBMember()), (std::vector<double>{0.5546875, 0.1015625, 0.1171875}));
        EXPECT_EQ(d.GetRGBMember().GetMemberSpec().GetInitDemand(), InitDemand::Optional);
        for (const char* name : {"Transparency", "DrawOnOff", "Bulging", "ColorScale", "RGBColorScale",
                                 "MaxStress", "DrawScaleOnOff"}) {
            SCOPED_TRACE(name);
            const KivObject* member = d.FindMember(name);
            // Stops the test before the null pointer would be used in the two checks below.
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(member->GetMemberSpec().GetInitDemand(), InitDemand::Optional);
            EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
        }
    }
    auto* muscle = dynamic_cast<KivMuscleViaPointBase*>(Find("M"));
    ASSERT_NE(muscle, nullptr);
    // Compares addresses: the path and the getter must lead to the same object, not to two equal
    // ones.
    EXPECT_EQ(&muscle->GetViewMuscle(), &Drawing("M.viewMuscle"));
    EXPECT_TRUE(muscle->GetViewMuscle().IsBuiltIn());
    EXPECT_FALSE(Drawing("M.Draw").IsBuiltIn());
    // The muscle's default drawings include its own, not the one the model declared.
    KivDrawObjectSet defaults;
    muscle->AddDrawObjects(defaults);
    // The whole list is compared, so M.Draw or M.Plain turning up as an extra entry fails just as
    // a missing viewMuscle does.
    EXPECT_EQ(defaults.GetObjects(), std::vector<KivDrawObject*>{&muscle->GetViewMuscle()});

    // The plain polyline in the muscle's colour.
    auto* line = dynamic_cast<KivDrawViaPointMuscle*>(Find("M.Plain"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Numbers(line->GetThicknessMember()), std::vector<double>{0.01});
    EXPECT_EQ(Numbers(line->GetRGBMember()), (std::vector<double>{0.5546875, 0.1015625, 0.1171875}));
    // The plain drawing lacks the muscle-specific members, and its thickness may be set by a
    // model, unlike that of KivDrawMuscle.
    EXPECT_EQ(line->FindMember("Bulging"), nullptr);
    EXPECT_EQ(line->GetThicknessMember().GetMemberSpec().GetInitDemand(), InitDemand::Optional);

    const KivRuntimeClass* creatable = ALibraryRegistry::Instance().FindCreatable("KivDrawMuscle");
    ASSERT_NE(creatable, nullptr);
    EXPECT_EQ(creatable->GetDescription(), "Muscle Drawing");
    EXPECT_TRUE(Drawing("M.Draw").IsDerivedFrom(ALibraryRegistry::Instance().FindCreatable("KivDrawPLine")));
}

TEST_F(KivDrawMuscleTest, ModelValuesAndTheirModes) {
    struct Case {
        const char* settings;
        int colorMode;
        int bulgingMode;
    };
    // Fractions are cut off, so 2.7 gives mode 2 and 4.9 gives mode 4. Values past the last mode,
    // here 4 for ColorScale and 5 for Bulging, fall back to 0 instead of the nearest mode, and so
    // do negative ones.
    const Case cases[] = {
        {"ColorScale = 2.7; Bulging = 4.9;", 2, 4},
        {"ColorScale = 3; Bulging = 1;", 3, 1},
        {"ColorScale = 4; Bulging = 5;", 0, 0},
        {"ColorScale = -1; Bulging = -0.5;", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The settings under test share one drawing with fixed values for the other members, which
        // shows that these are read unchanged whatever the modes are.
        ASSERT_FALSE(LoadText(Muscle(std::string("KivDrawMuscle Draw = { ") + c.settings +
                                     " RGB = {0.1, 0.2, 0.3}; MaxStress = 1e6; DrawScaleOnOff = On; };"))
                         .has_value())
            << log.Text();
        KivDrawMuscle& d = Drawing("M.Draw");
        EXPECT_EQ(d.GetColorMode(), c.colorMode);
        EXPECT_EQ(d.GetBulgingMode(), c.bulgingMode);
        EXPECT_EQ(Numbers(d.GetRGBMember()), (std::vector<double>{0.1, 0.2, 0.3}));
        EXPECT_EQ(Numbers(d.GetMaxStress()), std::vector<double>{1e6});
        EXPECT_TRUE(d.GetDrawScaleOnOff().IsOn());
        Close();
    }
}

TEST_F(KivDrawMuscleTest, LoadsThatStop) {
    struct Case {
        const char* body;
        const char* text;
    };
    // Neither a frame nor a folder is a muscle, so a drawing declared directly inside one must
    // stop the load.
    const Case cases[] = {
        {"  KivFixedRefFrame F = { KivDrawMuscle Draw = {}; };\n", "KivDrawMuscle"},
        {"  KivFolder Folder = { KivDrawMuscle Draw = {}; };\n", "KivDrawMuscle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(c.body);
        ASSERT_TRUE(failure.has_value()) << log.Text();
        EXPECT_NE(failure->ToString().find(c.text), std::string::npos) << failure->ToString();
        // The message must also name the owner class that was expected. "KivMuscle" is not a part
        // of "KivDrawMuscle", so the check above cannot satisfy this one by accident.
        EXPECT_NE(failure->ToString().find("KivMuscle"), std::string::npos) << failure->ToString();
        Close();
    }
    // Here the owner is a proper muscle, which leaves the denied Thickness as the reason for the
    // stop.
    const std::optional<AUsrIO::AStdUsrMsg> thickness =
        LoadText(Muscle("KivDrawMuscle Draw = { Thickness = 0.1; };"));
    ASSERT_TRUE(thickness.has_value()) << log.Text();
    EXPECT_NE(thickness->ToString().find("Initialization denied"), std::string::npos) << thickness->ToString();
}

constexpr const char* kDrawOnOffDeprecated =
    "KivDrawMuscle::DrawOnOff is deprecated and will be removed in a future version; its value is being "
    "transferred to the 'Visible' attribute. Alternatively use this parameter for future compatibility.";
constexpr const char* kTransparencyDeprecated =
    "KivDrawMuscle::Transparency is deprecated and will be removed in a future version; its value is being "
    "transferred to the 'Opacity' attribute. Alternatively use this parameter for future compatibility.";
constexpr const char* kVisibleOverrides =
    "The 'Visible' setting overrides the value of 'DrawOnOff'. 'DrawOnOff' "
    "is deprecated and will be removed in a future version of Kivano.";
constexpr const char* kOpacityOverrides =
    "The 'Opacity' setting overrides the value of 'Transparency'. 'Transparency' is deprecated and will be "
    "removed in a future version of Kivano.";

TEST_F(KivDrawMuscleTest, DeprecatedMembersMoveToVisibleAndOpacityWithOneMessagePerLoad) {
    // Hide uses the deprecated names alone, Both sets old and new names to conflicting values,
    // Show has a DrawOnOff other than 0 and 1, and Plain sets nothing. Hide comes first because
    // the single deprecation message is expected to name its DrawOnOff.
    const std::string body = Muscle(
        "KivDrawMuscle Hide = { DrawOnOff = 0; Transparency = 0.4; };\n"
        "    KivDrawMuscle Both = { DrawOnOff = 0; Visible = On; Transparency = 0.4; Opacity = 0.7; };\n"
        "    KivDrawMuscle Show = { DrawOnOff = 2; };\n"
        "    KivDrawMuscle Plain = {};");
    // The second round shows that the limit of one message starts afresh with each load rather
    // than holding for the whole run.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        // The log keeps growing over both rounds, so only the text added after this position
        // belongs to the current load.
        const std::size_t logBefore = log.Text().size();
        ASSERT_FALSE(LoadText(body).has_value()) << log.Text();
        const std::string text = log.Text().substr(logBefore);
        struct Case {
            const char* path;
            bool visible;
            double opacity;
        };
        // Transparency is carried over without being inverted: 0.4 becomes an opacity of 0.4. On
        // Both the new names win, so it stays visible with 0.7 despite DrawOnOff = 0. A DrawOnOff
        // of 2 counts as on.
        for (const Case& c : {Case{"M.Hide", false, 0.4}, Case{"M.Both", true, 0.7},
                              Case{"M.Show", true, 1.0}, Case{"M.Plain", true, 1.0}}) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(Drawing(c.path).GetVisible().IsOn(), c.visible);
            EXPECT_EQ(Numbers(Drawing(c.path).GetOpacity()), std::vector<double>{c.opacity});
        }
        // One deprecation message for the whole load, on the first deprecated member met.
        EXPECT_EQ(Count(text, "WARNING(SYS4)"), 1) << text;
        EXPECT_EQ(Count(text, kDrawOnOffDeprecated), 1) << text;
        // Hide's Transparency is still moved, as its opacity above shows, but its message is held
        // back because DrawOnOff has already used the one allowed.
        EXPECT_EQ(Count(text, kTransparencyDeprecated), 0) << text;
        // The search starts at the warning, so the member's path must follow it. Without a warning
        // the start is npos and the check fails.
        EXPECT_NE(text.find("Main.M.Hide.DrawOnOff", text.find("WARNING(SYS4)")), std::string::npos) << text;
        // The overrides, on Both only.
        EXPECT_EQ(Count(text, kVisibleOverrides), 1) << text;
        EXPECT_EQ(Count(text, kOpacityOverrides), 1) << text;
        // Searches backwards from the override text, so the path must come before it, the reverse
        // of the order in the deprecation warning. If the text were missing, the whole log would
        // be searched; the counts above catch that case.
        EXPECT_NE(text.rfind("Main.M.Both.DrawOnOff", text.find(kVisibleOverrides)), std::string::npos)
            << text;
        EXPECT_NE(text.rfind("Main.M.Both.Transparency", text.find(kOpacityOverrides)), std::string::npos)
            << text;
        Close();
    }
}

TEST_F(KivDrawMuscleTest, ViewMuscleFollowsTheDefaultVisibilityUnlessTheMuscleHasItsOwnDrawing) {
    struct Case {
        const char* onOff;
        const char* inside;
        bool shown;
    };
    // With no drawing of its own, a muscle shows viewMuscle when KivMuscleOnOff or AllOnOff is on,
    // but not for KivForceOnOff. A declared drawing suppresses it, even one that is itself set to
    // Off. A value the model gives to viewMuscle wins over the switches in both directions, and
    // the deprecated DrawOnOff counts as such a value.
    const Case cases[] = {
        {nullptr, "", false},
        {"KivMuscleOnOff", "", true},
        {"AllOnOff", "", true},
        {"KivForceOnOff", "", false},
        {"KivMuscleOnOff", "KivDrawMuscle Draw = {};", false},
        {"AllOnOff", "KivDrawMuscle Draw = { Visible = Off; };", false},
        {"KivMuscleOnOff", "viewMuscle.Visible = Off;", false},
        {"KivMuscleOnOff", "viewMuscle.DrawOnOff = 0;", false},
        {nullptr, "viewMuscle.Visible = On;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onOff != nullptr ? c.onOff : "none") + " " + c.inside);
        // A null name means that no switch is touched, which is kept apart from a name for which
        // no switch is found.
        KivSwitchVar* onOff = c.onOff != nullptr ? mechtest::DefaultVisibilitySwitch(c.onOff) : nullptr;
        if (c.onOff != nullptr) {
            ASSERT_NE(onOff, nullptr);
            onOff->SetOn(true);
        }
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(Muscle(c.inside));
        // Switched off before the assertions, since a failing ASSERT would leave the test with the
        // switch still on. The later check still sees the drawing shown, so the switch matters
        // during the load, not afterwards.
        if (onOff != nullptr)
            onOff->SetOn(false);
        ASSERT_FALSE(failure.has_value()) << log.Text();
        auto* muscle = dynamic_cast<KivMuscleViaPointBase*>(Find("M"));
        ASSERT_NE(muscle, nullptr);
        EXPECT_EQ(muscle->GetViewMuscle().GetVisible().IsOn(), c.shown);
        Close();
    }
}

} // namespace
