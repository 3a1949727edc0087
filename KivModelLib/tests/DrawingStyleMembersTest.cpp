// The style members of the drawings in a loaded model: the text font of formatted drawings, the
// number format of measure drawings, the colour scale of muscle drawings, and the materials a
// drawing finds among its members.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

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

} // namespace
