/*
 * Checks that the first element of float or integer data is written through a printf-style format,
 * and that a conversion of another kind, a second conversion or data without elements throws
 * std::invalid_argument.
 */
#include "KivStd/values/FormatNumberElement.h"

#include "KivStd/tests/BuiltinTestSupport.h"

#include <stdexcept>

using namespace builtintest;

TEST(FormatNumberElement, FormatsTheFirstElementOfItsKind) {
    struct Case {
        Arg data;
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {F(0.1), "%.15g", "0.1"},        {F(1.0 / 3.0), "%.15g", "0.333333333333333"},
        {F(1e20), "%.15g", "1e+20"},     {Fs({1.5, 2.5}), "%.15g", "1.5"},
        {F(2.0), "%.3f", "2.000"},       {I(-5), "%i", "-5"},
        {Is({7, 8}), "[%4d]", "[   7]"},
    };
    for (const Case& c : cases) {
        // The element type of the data picks the function, so one table serves both kinds.
        const ACollectedStr text = c.data->GetElementType() == ADataInt
                                       ? FormatIntElement(*c.data, c.format)
                                       : FormatFloatElement(*c.data, c.format);
        EXPECT_EQ(text.GetView(), c.text) << c.format;
        EXPECT_EQ(text, ACollectedStr::Collect(c.text)) << "the interned text";
    }
    // The width pads the three characters of 1.0 with 1997 blanks, which shows that long results
    // are not cut.
    EXPECT_EQ(FormatFloatElement(*F(1.0), "%2000.1f").GetLength(), 2000u);
}

TEST(FormatNumberElement, RefusesFormatsOfAnotherKindAndDataWithoutElements) {
    EXPECT_THROW(FormatFloatElement(*F(1.0), "%s"), std::invalid_argument);
    EXPECT_THROW(FormatFloatElement(*F(1.0), "%d"), std::invalid_argument);
    EXPECT_THROW(FormatIntElement(*I(1), "%f"), std::invalid_argument);
    // Two conversions would need two arguments, but only one element is passed.
    EXPECT_THROW(FormatIntElement(*I(1), "%d %d"), std::invalid_argument);
    EXPECT_THROW(FormatFloatElement(*Empty<AFloatData>(), "%g"), std::invalid_argument);
    EXPECT_THROW(FormatIntElement(*Make<AIntData, std::int32_t>({0}, {}), "%i"), std::invalid_argument);
}
