// Polyline drawings as language objects: the defaults of "Thickness" and "RGB", the values a
// model gives them, and the class's registration.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivDrawPLine.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"

#include <vector>

namespace {

// Loads a single fixture holding an unstyled and a styled polyline and compares their members with
// the expected numbers. Numbers flattens a value of any shape into a vector, so one comparison
// covers count and content, while the shape has to be checked separately.
class KivDrawPLineTest : public mechtest::MechAppTest {
protected:
    static std::vector<double> Numbers(const KivFloat& value) {
        std::vector<double> out;
        for (int i = 0; i < value.Data().GetCount(); ++i)
            out.push_back(value.Data()[i]);
        return out;
    }
};

TEST_F(KivDrawPLineTest, DefaultsAndModelValues) {
    const auto failure = Load(CopyFixture("draw_pline.kiv"));
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    auto* plain = dynamic_cast<KivDrawPLine*>(Find("Line.Plain"));
    auto* styled = dynamic_cast<KivDrawPLine*>(Find("Line.Styled"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(Numbers(plain->GetThicknessMember()), (std::vector<double>{0.005}));
    // A scalar and an array of one element look the same through Numbers; rank 0 tells that the
    // default is a scalar.
    EXPECT_EQ(plain->GetThicknessMember().Data().GetRank(), 0);
    EXPECT_EQ(Numbers(plain->GetRGBMember()), (std::vector<double>{0.0, 0.0, 1.0}));
    EXPECT_EQ(Numbers(styled->GetThicknessMember()), (std::vector<double>{0.01, 0.02}));
    // Six numbers in a row are two colours of three components, 1, 0, 0 and 0, 1, 0, matching the
    // two thicknesses above.
    EXPECT_EQ(Numbers(styled->GetRGBMember()), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(plain->CountDrawables(), 1);
    const KivRuntimeClass* creatable = ALibraryRegistry::Instance().FindCreatable("KivDrawPLine");
    ASSERT_NE(creatable, nullptr);
    EXPECT_EQ(creatable->GetDescription(), "Polyline Drawing");
}

} // namespace
