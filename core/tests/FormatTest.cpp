/*
 * Checks the printf-style formatters around the size of their first buffer, the indent writer in
 * its stream and string forms, and the test that decides whether a format text may be used with a
 * single double.
 */
#include "core/Format.h"

#include <gtest/gtest.h>
#include <sstream>

TEST(StringPrintf, ShortLongAndBoundaryTexts) {
    EXPECT_EQ(StringPrintf("%d-%s", 42, "x"), "42-x");
    EXPECT_EQ(StringPrintf("100%%"), "100%");

    // With the closing zero this text needs 1,025 bytes, one more than a buffer of 1,024 has.
    const std::string exact(1024, 'a');
    EXPECT_EQ(StringPrintf("%s", exact.c_str()), exact);

    const std::string longText(5000, 'b');
    const std::string result = StringPrintf("<%s>", longText.c_str());
    ASSERT_EQ(result.size(), 5002u);
    EXPECT_EQ(result, "<" + longText + ">");
}

TEST(StringPrintf, ThreadBuffersDoNotMix) {
    // A long result followed by a short one must not leak the long text's tail.
    StringPrintf("%s", std::string(2000, 'z').c_str());
    EXPECT_EQ(StringPrintf("%s", "ok"), "ok");
}

TEST(WriteIndent, TwoBlanksPerLevel) {
    std::ostringstream out;
    WriteIndent(out, 0);
    EXPECT_EQ(out.str(), "");
    WriteIndent(out, 3);
    EXPECT_EQ(out.str(), "      ");

    std::string text = "x";
    // The string form appends to what is there: two levels add four blanks. A negative level adds
    // nothing.
    WriteIndent(text, 2);
    EXPECT_EQ(text, "x    ");
    WriteIndent(text, -1);
    EXPECT_EQ(text, "x    ");
}

TEST(FormatString, FirstPassUpTo1024CharactersSecondPassBeyond) {
    for (const std::size_t length : {0u, 1u, 1023u, 1024u, 1025u, 4096u}) {
        std::string text(length, 'q');
        if (length > 0)
            text.back() = 'e'; // the last character must survive
        EXPECT_EQ(FormatString("%s", text.c_str()), text) << length;
    }
    EXPECT_EQ(FormatString("50%% of %s", "x"), "50% of x");
    EXPECT_EQ(FormatString("fixed text"), "fixed text");
    // A null format gives an empty text instead of reaching the printf family, where it would be
    // undefined.
    EXPECT_EQ(FormatString(nullptr), "");
}

TEST(IsSingleDoubleFormat, AcceptsExactlyOneFloatingPointConversion) {
    // "%%%G" is a literal percent sign followed by one conversion and passes. A "*" would take an
    // extra int argument and "%Lf" a long double, so neither fits a call that passes one double.
    const struct {
        const char* format;
        bool accepted;
    } cases[] = {
        {"%23.15e", true}, {"%.8g", true},   {"%f", true},   {"x = %-+ #010.3lf %%", true},
        {"%%%G", true},    {"%10.3F", true}, {"%a", true},   {"", false},
        {"abc", false},    {"%d", false},    {"%s", false},  {"%n", false},
        {"%*.3f", false},  {"%.*f", false},  {"%Lf", false}, {"%f %f", false},
        {"%f%s", false},   {"%%", false},    {"%", false},   {"%12.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSingleDoubleFormat(c.format), c.accepted) << c.format;
}
