// The style members of the drawings in a loaded model: the text font of formatted drawings, the
// number format of measure drawings, the colour scale of muscle drawings, and the materials a
// drawing finds among its members.

#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

#include <functional>
#include <sstream>
#include <string_view>

namespace {

// Two fixed frames and two measures of them: the text font of B's own frame drawing and the value
// style of M's drawing are named by the model text, so they are made with the model; C's font and
// N's style are named by nothing.
constexpr const char* kTwoOfEach =
    "Main = {\n"
    "  KivFixedRefFrame B = { viewRefFrame.TextFont.Bold = Off; };\n"
    "  KivFixedRefFrame C = { Origin = {0.0, 0.3, 0.0}; };\n"
    "  KivKinLinear M = { KivRefFrame &F = Main.B; viewKinMeasure.ValueStyle.Scale = Off; };\n"
    "  KivKinLinear N = { KivRefFrame &F = Main.C; };\n"
    "};\n";

using loadedstate::LoadedState;

class DrawingStyleMembersTest : public mechtest::MechAppTest {
protected:
    template <typename T> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        if (object == nullptr)
            throw std::runtime_error(std::string("no object ") + path);
        return *object;
    }
};

TEST_F(DrawingStyleMembersTest, DrawingsHoldTheirStylesWithTheirDefaults) {
    ASSERT_FALSE(Load(CopyFixture("drawing_styles.kiv")).has_value()) << log.Text();

    auto& frame = Get<KivDrawObjectRigidFormatted>("A.Draw");
    EXPECT_EQ(frame.GetTextFont().GetHeight().Data()[0], 22);
    EXPECT_EQ(frame.GetTextFont().GetWidth().Data()[0], 50);
    EXPECT_TRUE(frame.GetTextFont().GetBillBoardView().IsOn());
    EXPECT_EQ(frame.GetTextFont().GetFontName().GetStringAt(0).GetView(), "Times New Roman");

    auto& measure = Get<KivDrawKinMeasure>("L.viewKinMeasure");
    EXPECT_EQ(measure.GetValueStyle().GetDigits().Data()[0], 8);
    EXPECT_FALSE(measure.GetValueStyle().GetScale().IsOn());
    EXPECT_EQ(measure.GetValueStyle().FormatNumber(0.5), "0.50000000");

    // The muscle's scale is the model's: blue to red.
    KivStyleDrawMaterialScale& scale = Get<KivDrawMuscle>("M.Draw").GetDrawScale();
    double rgb[3];
    scale.GetRGB(0.25, rgb);
    EXPECT_EQ((std::vector<double>{rgb[0], rgb[1], rgb[2]}), (std::vector<double>{0.25, 0, 0.75}));
    // The default muscle drawing keeps the default scale of seven colours.
    EXPECT_EQ(Get<KivDrawMuscle>("M.viewMuscle").GetDrawScale().GetParamArray().Data().GetCount(), 7);
}

TEST_F(DrawingStyleMembersTest, ADrawingPicksItsMaterials) {
    ASSERT_FALSE(Load(CopyFixture("drawing_styles.kiv")).has_value()) << log.Text();
    KivMaterialPick& materials = Get<KivDrawObject>("A.Draw").GetMaterials();
    ASSERT_EQ(materials.GetSize(), 2);
    EXPECT_EQ(materials.GetAt(0)->GetName().GetView(), "Shiny");
    EXPECT_EQ(materials.GetAt(1)->GetName().GetView(), "Scale");
    // The text font is a style but no material; a muscle drawing's colour scale is a material.
    KivMaterialPick& muscle = Get<KivDrawObject>("M.Draw").GetMaterials();
    ASSERT_EQ(muscle.GetSize(), 1);
    EXPECT_EQ(muscle.GetAt(0)->GetName().GetView(), "DrawScale");
}

// Expects `later`, whose members were put off through the load, to make them now in the state the
// load left the members of `named` in; `assigned` is the member the text assigns in `named`.
void ExpectMadeAsLoaded(KivFolder& later, KivFolder& named, std::string_view assigned) {
    ASSERT_TRUE(later.HasMembersPutOff());
    EXPECT_FALSE(named.HasMembersPutOff());
    // A walk over the tree passes the folder by as it stands.
    for (KivObjectWalk walk(&later); !walk.IsDone(); walk.Advance())
        EXPECT_EQ(walk.Current(), &later);
    EXPECT_TRUE(later.HasMembersPutOff());
    const std::uint64_t builds = KivFolder::GetPutOffMemberBuilds();
    ASSERT_EQ(later.GetMemberCount(), named.GetMemberCount());
    EXPECT_FALSE(later.HasMembersPutOff());
    EXPECT_EQ(KivFolder::GetPutOffMemberBuilds(), builds + 1);
    for (std::size_t i = 0; i < named.GetMemberCount(); ++i) {
        const KivObject& reference = *named.GetMember(i);
        if (reference.GetName().GetView() == assigned)
            continue;
        EXPECT_EQ(LoadedState(*later.GetMember(i)), LoadedState(reference));
    }
}

TEST_F(DrawingStyleMembersTest,
       DrawingStylesNamedByNothingMakeTheirMembersWhenFirstNeededAsTheLoadWouldHave) {
    const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
    ASSERT_FALSE(LoadText("styles.kiv", kTwoOfEach).has_value()) << log.Text();
    // The load made the drawings of B and M that the text names, each in its place, then the
    // members of those drawings and the font and the style that the text names, and no other.
    EXPECT_EQ(KivFolder::GetPutOffMemberBuilds(), before + 6);

    auto& font = Get<KivStyleFont3DView>("C.viewRefFrame.TextFont");
    ExpectMadeAsLoaded(font, Get<KivStyleFont3DView>("B.viewRefFrame.TextFont"), "Bold");
    EXPECT_EQ(font.GetHeight().Data()[0], 50);
    EXPECT_EQ(font.GetFontName().GetStringAt(0).GetView(), "Times New Roman");
    EXPECT_TRUE(font.GetModelSized().IsOn());

    auto& style = Get<KivStyleNumeric2>("N.viewKinMeasure.ValueStyle");
    ExpectMadeAsLoaded(style, Get<KivStyleNumeric2>("M.viewKinMeasure.ValueStyle"), "Scale");
    EXPECT_EQ(style.FormatNumber(0.25), "0.25000000");
}

TEST_F(DrawingStyleMembersTest, ATextFontMakesItsMembersForEveryoneWhoAsksForThem) {
    using Ask = std::function<void(KivObject&, KivStyleFont3DView&)>;
    const struct {
        const char* how;
        Ask ask;
        bool madeAfter;
    } cases[] = {
        {"a path through the font",
         [](KivObject& main, auto&) {
             ASSERT_NE(main.FindByPath("C.viewRefFrame.TextFont.Height"), nullptr);
         },
         true},
        {"the list of its members", [](auto&, auto& font) { EXPECT_EQ(font.GetMembers().size(), 12u); },
         true},
        {"a member of the class", [](auto&, auto& font) { EXPECT_FALSE(font.GetOverlay().IsOn()); }, true},
        {"the model text of the font",
         [](auto&, auto& font) {
             std::ostringstream text;
             font.WriteDefinition(text, 0, nullptr);
             EXPECT_NE(text.str().find("Height"), std::string::npos) << text.str();
         },
         true},
        {"the path of the font itself",
         [](KivObject& main, auto&) { ASSERT_NE(main.FindByPath("C.viewRefFrame.TextFont"), nullptr); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_FALSE(LoadText("styles.kiv", kTwoOfEach).has_value()) << log.Text();
        auto& font = Get<KivStyleFont3DView>("C.viewRefFrame.TextFont");
        ASSERT_TRUE(font.HasMembersPutOff());
        c.ask(app->GetMainFolder(), font);
        EXPECT_EQ(font.HasMembersPutOff(), !c.madeAfter);
        Close();
    }
}

} // namespace
