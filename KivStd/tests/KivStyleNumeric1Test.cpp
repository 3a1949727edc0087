/*
 * Checks how two number styles turn a double into text, one by significant digits and the other
 * through a printf format. In the second, values flow in either direction: Width, Digits and Style
 * make FormatStr, but a FormatStr defined in the model is taken apart to fill the other three.
 * SyncFormatStr does this work, so it has to run after a member changes and before the format text
 * is read. A format it refuses ends in a thrown message, and numbers must still print after that.
 */
#include "KivStd/KivStyleNumeric1.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "StudyTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <string>

using namespace studytest;

namespace {

class KivStyleNumeric1Test : public StudyTest {
protected:
    template <typename T> T* Make() {
        // The name under main is the same for each object made, so a test that makes several
        // deletes the earlier one first.
        return CreateMember<T>(main, "Style", InitDemand::Optional, EvalMoment::Const);
    }
    // Gives a member a value as the model would: it then counts as defined in the model.
    static void Define(KivValue& member, const char* text) {
        ASSERT_EQ(member.AssignFromText(text, 0, 3), 1) << text;
    }
};

} // namespace

TEST_F(KivStyleNumeric1Test, SignificantDigitsWithAPointForWholeNumbers) {
    auto* style = Make<KivStyleNumeric1>();
    // A point is added only where the text would read as a whole number: 12 becomes 12.0, while
    // 1e-09 and 1.23e+03 stay. With 3 digits, 1234.5 has exponent 3 and so goes scientific. printf
    // takes a negative precision as omitted, which would give 1234.5; the expected 1e+03 shows
    // that -1 still rounds to one digit.
    const struct {
        int digits;
        double value;
        const char* text;
    } cases[] = {
        {8, 3.0, "3.0"},   {8, 2.5, "2.5"},         {8, 1e-9, "1e-09"},
        {8, -0.0, "0.0"},  {3, 1234.5, "1.23e+03"}, {3, 12.0, "12.0"},
        {3, -7.0, "-7.0"}, {3, 0.5, "0.5"},         {-1, 1234.5, "1e+03"},
    };
    EXPECT_EQ(style->GetDigits().Data()[0], 8);
    for (const auto& c : cases) {
        style->GetDigits().Data()[0] = c.digits;
        EXPECT_EQ(style->FormatNumber(c.value), c.text) << c.digits << " " << c.value;
    }
}

TEST_F(KivStyleNumeric1Test, TheFormatIsMadeFromWidthDigitsAndStyle) {
    auto* style = Make<KivStyleNumeric1f>();
    style->SyncFormatStr();
    EXPECT_EQ(style->GetFormatText(), "%.8g");
    EXPECT_EQ(style->FormatNumber(-0.0), "0");

    style->GetWidth().Data()[0] = 23;
    style->GetDigits().Data()[0] = 15;
    ASSERT_EQ(style->GetStyle().AssignFromText("ScientificNumber", 0, 1), 1);
    style->SyncFormatStr();
    EXPECT_EQ(style->GetFormatText(), "%23.15e");
    // The number itself takes 21 characters, so width 23 puts two spaces in front.
    EXPECT_EQ(style->FormatNumber(1.0), "  1.000000000000000e+00");
    EXPECT_EQ(style->FormatNumber(-0.0), "  0.000000000000000e+00");
    EXPECT_EQ(style->GetFormatStr().GetDependencies().size(), 2u);

    style->GetWidth().Data()[0] = 10;
    style->GetDigits().Data()[0] = 3;
    ASSERT_EQ(style->GetStyle().AssignFromText("DecimalNumber", 0, 1), 1);
    // The hook brings the format up to date itself at the Const moment, so no SyncFormatStr call
    // comes first.
    EXPECT_TRUE(style->MomentHook(EvalMoment::Const));
    EXPECT_FALSE(style->MomentHook(EvalMoment::DesignVar));
    EXPECT_EQ(style->GetFormatText(), "%10.3f");
}

TEST_F(KivStyleNumeric1Test, AGivenFormatRulesTheOtherMembers) {
    // Literal text and flags are skipped: x=%-08.3G yields width 8 and digits 3. A part left out
    // is read as 0, so %E gives 0 digits although printf would use six.
    const struct {
        const char* format;
        int width;
        int digits;
        const char* style;
    } cases[] = {
        {"%12.4e", 12, 4, "ScientificNumber"},
        {"%.0f", 0, 0, "DecimalNumber"},
        {"x=%-08.3G", 8, 3, "CompactNumber"},
        {"%E", 0, 0, "ScientificNumber"},
    };
    for (const auto& c : cases) {
        DeleteMembers(*main);
        auto* style = Make<KivStyleNumeric1f>();
        Define(style->GetFormatStr(), c.format);
        style->SyncFormatStr();
        EXPECT_EQ(style->GetWidth().Data()[0], c.width) << c.format;
        EXPECT_EQ(style->GetDigits().Data()[0], c.digits) << c.format;
        EXPECT_EQ(style->GetStyle().GetFirstStateName().GetView(), c.style) << c.format;
        // The dependency now runs the other way: Digits hangs on FormatStr instead of feeding it.
        EXPECT_EQ(style->GetDigits().GetDependencies(), std::vector<KivObject*>{&style->GetFormatStr()});
    }
}

TEST_F(KivStyleNumeric1Test, FormatsThatCannotPrintOneNumberAreRefused) {
    // No style can be retrieved from %F, yet it prints exactly one number and is still used,
    // giving 0.250000. The other formats are passed over and 0.25 comes out.
    const struct {
        const char* format;
        const char* message;
        const char* printed; // a format that cannot print one number is never printed with
    } cases[] = {
        {"%d", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"abc", "Style could not be retrieved from FormatStr.", "0.25"},
        {"%F", "Style could not be retrieved from FormatStr.", "0.250000"},
        {"%f %s", "exactly one floating point conversion", "0.25"},
        {"%f %f", "exactly one floating point conversion", "0.25"},
    };
    for (const auto& c : cases) {
        DeleteMembers(*main);
        auto* style = Make<KivStyleNumeric1f>();
        Define(style->GetFormatStr(), c.format);
        try {
            style->SyncFormatStr();
            ADD_FAILURE() << c.format << " was accepted";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.message), std::string::npos) << message.ToString();
        }
        EXPECT_EQ(style->FormatNumber(0.25), c.printed) << c.format;
    }
}

TEST_F(KivStyleNumeric1Test, FormatStrCannotBeGivenTogetherWithTheOtherMembers) {
    auto* style = Make<KivStyleNumeric1f>();
    Define(style->GetFormatStr(), "%12.4e");
    // With both defined in the model neither may be derived from the other, and the message has to
    // name the clashing member.
    Define(style->GetDigits(), "3");
    try {
        style->SyncFormatStr();
        ADD_FAILURE() << "accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Cannot be initialized together with FormatStr."),
                  std::string::npos);
        EXPECT_NE(message.ToString().find("Digits"), std::string::npos);
    }
}
