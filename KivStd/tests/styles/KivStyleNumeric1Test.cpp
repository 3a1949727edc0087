/*
 * Checks how the numeric styles turn numbers into text, along with two helpers for axis labels and
 * the defaults of a font style. The tests create a style in the main folder, set its members and
 * call its methods, without loading a model text. For the style with a format string the order
 * matters: members are set first, then SyncFormatStr derives the format from them or, when the
 * format itself was given through Define, derives the other members from the format.
 */
#include "KivStd/styles/KivStyleNumeric1.h"

#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

using namespace studytest;

namespace {

class KivStyleNumeric1Test : public StudyTest {
protected:
    // The name is fixed, so a test that makes several styles in turn calls DeleteMembers(*main)
    // before the next one.
    template <typename T> T* Make() {
        return CreateMember<T>(main, "Style", InitDemand::Optional, EvalMoment::Const);
    }
    // Gives a member a value as the model would: it then counts as defined in the model.
    static void Define(KivValue& member, const char* text) {
        // A failed ASSERT leaves this helper but not the calling test, which then goes on.
        ASSERT_EQ(member.AssignFromText(text, 0, 3), 1) << text;
    }
};

} // namespace

// A whole number gets ".0", so 3 prints as 3.0, but a text with an exponent stays as it is: 1e-09.
// Minus zero loses its sign. A digit count of -1 acts like 1, turning 1234.5 into 1e+03.
TEST_F(KivStyleNumeric1Test, SignificantDigitsWithAPointForWholeNumbers) {
    auto* style = Make<KivStyleNumeric1>();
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
    // A width of zero is left out of the format. Minus zero then prints as a bare 0, without the
    // ".0" that KivStyleNumeric1 adds.
    EXPECT_EQ(style->GetFormatText(), "%.8g");
    EXPECT_EQ(style->FormatNumber(-0.0), "0");

    style->GetWidth().Data()[0] = 23;
    style->GetDigits().Data()[0] = 15;
    ASSERT_EQ(style->GetStyle().AssignFromText("ScientificNumber", 0, 1), 1);
    style->SyncFormatStr();
    EXPECT_EQ(style->GetFormatText(), "%23.15e");
    // The number itself takes 1 + 1 + 15 + 4 = 21 characters, so the width of 23 puts two blanks
    // in front.
    EXPECT_EQ(style->FormatNumber(1.0), "  1.000000000000000e+00");
    EXPECT_EQ(style->FormatNumber(-0.0), "  0.000000000000000e+00");
    EXPECT_EQ(style->GetFormatStr().GetDependencies().size(), 2u);

    style->GetWidth().Data()[0] = 10;
    style->GetDigits().Data()[0] = 3;
    ASSERT_EQ(style->GetStyle().AssignFromText("DecimalNumber", 0, 1), 1);
    // SyncFormatStr is not called here: the new format comes about through MomentHook, which
    // returns true for Const and false for DesignVar.
    EXPECT_TRUE(style->MomentHook(EvalMoment::Const));
    EXPECT_FALSE(style->MomentHook(EvalMoment::DesignVar));
    EXPECT_EQ(style->GetFormatText(), "%10.3f");
}

// The conversion is read back into the members. Flags and surrounding text are skipped, so
// x=%-08.3G gives width 8 and 3 digits. A missing width or precision becomes 0, not the 6 digits
// printf would use. %e and %E lead to the same style.
TEST_F(KivStyleNumeric1Test, AGivenFormatRulesTheOtherMembers) {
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
        // The dependency now runs from Digits to the format, the reverse of the test above.
        EXPECT_EQ(style->GetDigits().GetDependencies(), std::vector<KivObject*>{&style->GetFormatStr()});
    }
}

// Several of these would make printf read an argument that is missing or of another type, or write
// through a pointer with %n. After the refusal FormatNumber still works and prints 0.25 plainly.
// %F is refused by the sync too, yet it does take exactly one number and is printed with, giving
// 0.250000.
TEST_F(KivStyleNumeric1Test, FormatsThatCannotPrintOneNumberAreRefused) {
    const struct {
        const char* format;
        const char* message;
        const char* printed; // a format that cannot print one number is never printed with
    } cases[] = {
        {"%d", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"abc", "Style could not be retrieved from FormatStr.", "0.25"},
        {"%F", "Style could not be retrieved from FormatStr.", "0.250000"},
        {"%f %s", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"%f %f", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"%1$f", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"%f%n", "Allowed formats are f, e, E, g, and G", "0.25"},
        {"%*f", "Allowed formats are f, e, E, g, and G", "0.25"},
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

// Both members are marked as given, so neither may be derived from the other. The message has to
// name the member that conflicts, Digits.
TEST_F(KivStyleNumeric1Test, FormatStrCannotBeGivenTogetherWithTheOtherMembers) {
    auto* style = Make<KivStyleNumeric1f>();
    Define(style->GetFormatStr(), "%12.4e");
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

// The %% is text and not a conversion, so the format still takes one number. +1.50 has five
// characters; the minus flag puts the five blanks that fill the width of 10 behind it, and the
// blank before m makes six.
TEST_F(KivStyleNumeric1Test, AFormatMayHoldTextAndPercentSigns) {
    auto* style = Make<KivStyleNumeric1f>();
    Define(style->GetFormatStr(), "%% %-+10.2f m");
    style->SyncFormatStr();
    EXPECT_EQ(style->GetWidth().Data()[0], 10);
    EXPECT_EQ(style->GetDigits().Data()[0], 2);
    EXPECT_EQ(style->FormatNumber(1.5), "% +1.50      m");
}

TEST_F(KivStyleNumeric1Test, FixedNotationWithAScale) {
    auto* style = Make<KivStyleNumeric2>();
    EXPECT_EQ(style->GetDigits().Data()[0], 8);
    EXPECT_FALSE(style->GetScale().IsOn());
    EXPECT_EQ(style->GetScaleVal().Data()[0], 1.0);
    style->GetDigits().Data()[0] = 2;
    style->GetScaleVal().Data()[0] = 1000.0;
    const struct {
        bool scale;
        double value;
        const char* text;
    } cases[] = {
        {true, 12345.0, "12.35"}, {false, 12345.0, "12345.00"}, {false, -0.0, "-0.00"}, {true, 0.5, "0.00"}};
    for (const auto& c : cases) {
        style->GetScale().SetOn(c.scale);
        EXPECT_EQ(style->FormatNumber(c.value), c.text) << c.value;
    }
    std::ostringstream out;
    // Scale is still on from the last row. The argument 4 takes the place of the two decimals set
    // in Digits.
    style->WriteNumber(12345.0, out, 4);
    EXPECT_EQ(out.str(), "12.3450");

    style->GetDigits().Data()[0] = 0;
    EXPECT_NO_THROW(style->Update());
    style->GetDigits().Data()[0] = -1;
    try {
        style->Update();
        ADD_FAILURE() << "accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find(
                      "Number of digits for numerical output of number must be larger than zero."),
                  std::string::npos);
    }

    auto* other = CreateMember<KivStyleNumeric2>(main, "Other", InitDemand::Optional, EvalMoment::Const);
    other->GetScale().SetOn(true);
    other->GetScaleVal().Data()[0] = 10.0;
    other->GetDigits().Data()[0] = 5;
    // Differs from the target's 0, so a copied Style would show. The copy also replaces the -1
    // left in the target's Digits above.
    other->GetStyle().Data()[0] = 7;
    style->CopyValues(*other);
    EXPECT_TRUE(style->GetScale().IsOn());
    EXPECT_EQ(style->GetScaleVal().Data()[0], 10.0);
    EXPECT_EQ(style->GetDigits().Data()[0], 5);
    EXPECT_EQ(style->GetStyle().Data()[0], 0) << "Style is not copied";
}

// SplitPowerOfTen overwrites its argument with the mantissa and returns the power: -4500 becomes
// -4.5 and 1000. Zero and infinity stay unchanged with power 1.
TEST_F(KivStyleNumeric1Test, PowersOfTenAndDecimalsOfAxisLabels) {
    const struct {
        double x;
        double mantissa;
        double power;
    } splits[] = {{0.0, 0.0, 1.0},
                  {INFINITY, INFINITY, 1.0},
                  {0.0123, 1.23, 0.01},
                  {-4500.0, -4.5, 1000.0},
                  {5.0, 5.0, 1.0}};
    for (const auto& c : splits) {
        double x = c.x;
        const double p = SplitPowerOfTen(x);
        // Infinity minus infinity is not a number, so the infinite case is compared directly
        // instead of by a tolerance.
        if (std::isfinite(c.x))
            EXPECT_NEAR(x, c.mantissa, 1e-12) << c.x;
        else
            EXPECT_EQ(x, c.mantissa);
        EXPECT_NEAR(p, c.power, 1e-15 * c.power) << c.x;
    }
    // The result is not simply the number of decimals written: 1.25 gives 2, but 1.05 gives 0. NaN
    // gives 0 as well.
    const struct {
        double x;
        int n;
        int decimals;
    } counts[] = {{1.25, 4, 2}, {1.05, 4, 0},  {7.0, 4, 0}, {0.125, 4, 2},
                  {2.5, 2, 1},  {1.999, 2, 0}, {NAN, 4, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(CountDecimals(c.x, c.n), c.decimals) << c.x << " " << c.n;
}

TEST_F(KivStyleNumeric1Test, FontsHoldTheirDefaultsAndCopyAllButOverlay) {
    auto* font = Make<KivStyleFont3DView>();
    EXPECT_EQ(font->GetFontName().GetStringAt(0).GetView(), "Times New Roman");
    EXPECT_EQ(font->GetHeight().Data()[0], 50);
    EXPECT_EQ(font->GetWidth().Data()[0], 50);
    EXPECT_FALSE(font->GetBold().IsOn());
    EXPECT_FALSE(font->GetItalic().IsOn());
    EXPECT_TRUE(font->GetBillBoardView().IsOn());
    EXPECT_TRUE(font->GetModelSized().IsOn());
    EXPECT_EQ(font->GetModelScaleHeight().Data()[0], 1.0);
    EXPECT_EQ(font->GetRotation().Data()[0], 0.0);
    EXPECT_FALSE(font->GetOverlay().IsOn());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(font->GetRGB().Data()[i], 0.0);

    // The members changed here get values unlike their defaults, so one that the copy missed would
    // still show its default. Overlay is turned on to show the opposite: it must stay off in the
    // target.
    auto* other = CreateMember<KivStyleFont3DView>(main, "Other", InitDemand::Optional, EvalMoment::Const);
    other->GetBold().SetOn(true);
    other->GetModelSized().SetOn(false);
    other->GetOverlay().SetOn(true);
    other->GetHeight().Data()[0] = 22;
    other->GetRotation().Data()[0] = 90.0;
    other->GetRGB().Data()[1] = 0.5;
    other->GetFontName().SetStringValue(ACollectedStr::Collect("Arial"));
    font->CopyValues(*other);
    EXPECT_TRUE(font->GetBold().IsOn());
    EXPECT_FALSE(font->GetModelSized().IsOn());
    EXPECT_EQ(font->GetHeight().Data()[0], 22);
    EXPECT_EQ(font->GetRotation().Data()[0], 90.0);
    EXPECT_EQ(font->GetRGB().Data()[1], 0.5);
    EXPECT_EQ(font->GetFontName().GetStringAt(0).GetView(), "Arial");
    EXPECT_FALSE(font->GetOverlay().IsOn()) << "Overlay is not copied";
}
