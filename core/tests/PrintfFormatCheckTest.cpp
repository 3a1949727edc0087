/*
 * Checks FindPrintfFormatProblem, which decides whether a printf format fits exactly one double or
 * int value. It returns an optional text: no value means the format is accepted, otherwise the
 * text says what is wrong. A table runs formats through both outcomes, and two smaller tests cover
 * an embedded zero byte and the agreement with StringPrintf, the formatter that receives the
 * accepted formats.
 */
#include "core/PrintfFormatCheck.h"

#include "core/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
    const char* format;
    PrintfValueKind kind;
    // Empty: the format is accepted; otherwise a part of the problem's sentence.
    const char* problem;
};

constexpr PrintfValueKind kDouble = PrintfValueKind::Double;
constexpr PrintfValueKind kInt = PrintfValueKind::Int;

} // namespace

TEST(PrintfFormatCheck, AcceptsExactlyOneConversionOfTheValuesKind) {
    const FormatCase cases[] = {
        {"%.15g", kDouble, ""},
        {"%.2f", kDouble, ""},
        {"x = %+010.3e mm", kDouble, ""},
        {"%lf", kDouble, ""},
        {"%#A", kDouble, ""},
        {"100%% of %g", kDouble, ""},
        {"%i", kInt, ""},
        {"%03i", kInt, ""},
        {"%-5d|", kInt, ""},
        {"%hhx", kInt, ""},
        {"%X%%", kInt, ""},
        {"%2000f", kDouble, ""},
        // Conversions that would read another type or write memory.
        {"%s", kDouble, "does not take this number"},
        {"%n", kInt, "does not take this number"},
        {"%p", kDouble, "does not take this number"},
        {"%c", kInt, "does not take this number"},
        {"%d", kDouble, "does not take this number"},
        {"%f", kInt, "does not take this number"},
        {"%Lf", kDouble, "does not take this number"},
        {"%lld", kInt, "does not take this number"},
        {"%ld", kInt, "does not take this number"},
        {"%zu", kInt, "does not take this number"},
        {"%'d", kInt, "does not take this number"},
        // Not exactly one conversion.
        {"", kDouble, "holds no conversion"},
        {"value", kInt, "holds no conversion"},
        {"%%", kDouble, "holds no conversion"},
        {"%g and %g", kDouble, "more than one conversion"},
        {"%d%s", kInt, "does not take this number"},
        {"%.2", kDouble, "ends inside the conversion"},
        {"abc %", kInt, "ends inside the conversion"},
        // Arguments taken from the list, and sizes that would exhaust memory.
        {"%*d", kInt, "takes a width or precision"},
        {"%.*f", kDouble, "takes a width or precision"},
        {"%1$d", kInt, "numbers its arguments"},
        {"%10001f", kDouble, "field width"},
        {"%.99999999999f", kDouble, "precision"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        const auto problem = FindPrintfFormatProblem(c.format, c.kind);
        // An empty fragment needs its own branch: searching for "" succeeds in every string, so
        // the search below could not tell acceptance from refusal.
        if (std::string(c.problem).empty()) {
            // The dereference after << runs only when the expectation fails, and then the optional
            // does hold a text.
            EXPECT_FALSE(problem.has_value()) << *problem;
        } else {
            // ASSERT leaves the test here when there is no text, because the next line
            // dereferences the optional.
            ASSERT_TRUE(problem.has_value());
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

TEST(PrintfFormatCheck, AZeroCharacterEndsNoFormatEarly) {
    using namespace std::string_literals;
    // The s suffix keeps all five bytes. Passed as a plain C string, the format would end at "%g"
    // and be accepted.
    const auto problem = FindPrintfFormatProblem("%g\0%s"s, kDouble);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("zero character"), std::string::npos);
}

TEST(PrintfFormatCheck, AnAcceptedFormatFormatsItsOneValue) {
    // What the check lets through is exactly what the formatter handles with one value.
    EXPECT_EQ(StringPrintf("%+08.3f mm", 3.14159), "+003.142 mm");
    EXPECT_FALSE(FindPrintfFormatProblem("%+08.3f mm", kDouble).has_value());
    // The hh length reduces the value to an unsigned char: 0x1ff becomes 0xff.
    EXPECT_EQ(StringPrintf("%hhx", 0x1ff), "ff");
    EXPECT_FALSE(FindPrintfFormatProblem("%hhx", kInt).has_value());
    // "1.000000" has 8 characters, so the width adds 1992 blanks.
    EXPECT_EQ(StringPrintf("%2000f", 1.0).size(), 2000u);
}
