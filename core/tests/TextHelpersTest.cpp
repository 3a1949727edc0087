/*
 * Exercises helpers that split text at delimiters, shorten lists of names, read lines from a
 * stream and detect numeric character references. Output lists are filled beforehand in two tests,
 * which shows that SplitText appends while StripCommonNameParts replaces. The line reader is
 * called repeatedly on one stream, and its tests look at the stream state too, because a false
 * result may mean either a cut line or the end of the input.
 */
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

namespace {

std::string Join(const Texts& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += text;
    return joined;
}

} // namespace

TEST(TextHelpers, SplitTextAppendsNonEmptyParts) {
    struct Case {
        std::string text, delimiters;
        Texts parts;
    };
    // Each character of the second text is a delimiter of its own. Runs of them give no empty
    // parts, and without delimiters the whole text is one part.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {" x (y, z) ", " ,()", {"x", "y", "z"}},
        {"Main.Model.Seg1", ".", {"Main", "Model", "Seg1"}},
    };
    for (const Case& c : cases) {
        Texts parts = {"kept"};
        // The count covers only the parts added by this call, not the "kept" entry.
        EXPECT_EQ(SplitText(c.text, parts, c.delimiters), c.parts.size()) << c.text;
        Texts expected = {"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected) << c.text;
    }
}

TEST(TextHelpers, SplitTextKeepDelimitersGivesTheTextBack) {
    const std::string valueDelimiters = " ,()'\"[]{}\n\r";
    struct Case {
        std::string text, delimiters;
        Texts parts;
        uint32_t count;
    };
    // A run of delimiters stays together as one part, but the count includes only the parts
    // between them: the last row gives seven parts and counts 3.
    const Case cases[] = {
        {"a,,b,", ",", {"a", ",,", "b", ","}, 2},
        {",a", ",", {",", "a"}, 1},
        {",,,", ",", {}, 0},
        {"", ",", {}, 0},
        {"ab", ",", {"ab"}, 1},
        {"{1, 2}, 'x'", valueDelimiters, {"{", "1", ", ", "2", "}, '", "x", "'"}, 3},
    };
    for (const Case& c : cases) {
        Texts parts;
        EXPECT_EQ(SplitTextKeepDelimiters(c.text, parts, c.delimiters), c.count) << c.text;
        EXPECT_EQ(parts, c.parts) << c.text;
        // A text made only of delimiters yields no parts at all, so it cannot be joined back.
        if (c.count > 0) {
            EXPECT_EQ(Join(parts), c.text);
        }
    }
}

TEST(TextHelpers, StripCommonNamePartsKeepsTheDifferences) {
    struct Case {
        Texts names;
        std::string delimiter;
        Texts expected;
    };
    // Parts are compared by position. For "Main.A.r" and "Main.B.r.x", positions 0 and 2 agree and
    // are dropped, which leaves "A" and "B.x".
    const Case cases[] = {
        {{"Main.Model.Seg1.Pos", "Main.Model.Seg2.Pos"}, ".", {"Seg1", "Seg2"}},
        {{"Main.A.x", "Main.B.y"}, ".", {"A.x", "B.y"}},
        {{"Main.A", "Main.A.r.x"}, ".", {"", "r.x"}}, // parts beyond the shorter name are kept
        {{"Main.A.r", "Main.B.r.x"}, ".", {"A", "B.x"}},
        {{"Main.Model.Seg1"}, ".", {""}},
        {{"a.b", "a.b"}, ".", {"", ""}},
        {{"x::y", "x::z"}, "::", {"y", "z"}},
        {{}, ".", {}},
    };
    for (const Case& c : cases) {
        Texts shortNames = {"old", "texts", "replaced"};
        StripCommonNameParts(c.names, shortNames, c.delimiter);
        EXPECT_EQ(shortNames, c.expected) << (c.names.empty() ? "" : c.names[0]);
    }
}

TEST(TextHelpers, ReadTextLineAcceptsEveryLineEnd) {
    std::istringstream in("one\r\ntwo\rthree\nfour\n\nlast");
    char buffer[16];
    Texts lines;
    // The result turns false only when nothing is left; the empty line before "last" still returns
    // true.
    while (ReadTextLine(in, buffer, sizeof buffer))
        lines.emplace_back(buffer);
    EXPECT_EQ(lines, (Texts{"one", "two", "three", "four", "", "last"}));
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    EXPECT_STREQ(buffer, "");

    // The stream stands at the start of the second line after a CR LF.
    std::istringstream crlf("first\r\nsecond");
    ASSERT_TRUE(ReadTextLine(crlf, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(crlf.peek(), 's');

    // A last line without a line end comes back without any state set.
    std::istringstream single("only");
    ASSERT_TRUE(ReadTextLine(single, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "only");
    EXPECT_TRUE(single.good());
    EXPECT_FALSE(ReadTextLine(single, buffer, sizeof buffer));
    EXPECT_TRUE(single.eof());
}

TEST(TextHelpers, ReadTextLineCutsLongLinesWithoutLosingCharacters) {
    std::istringstream in("abcdefg\nxyz\n");
    // Room for three characters and the zero, so "abcdefg" arrives as "abc", "def" and "g", with
    // true only for the last piece.
    char buffer[4];
    std::string line;
    Texts lines;
    for (;;) {
        const bool whole = ReadTextLine(in, buffer, sizeof buffer);
        // Checked before the buffer is used: a cut line also returns false but leaves fail()
        // unset.
        if (in.fail())
            break;
        EXPECT_LE(std::string(buffer).size(), 3u);
        line += buffer;
        if (whole) {
            lines.push_back(line);
            line.clear();
        }
    }
    EXPECT_EQ(lines, (Texts{"abcdefg", "xyz"}));

    // The line fills the buffer exactly. Its line end must be consumed with it, or the next call
    // would give an empty line instead of "d".
    std::istringstream exact("abc\r\nd");
    ASSERT_TRUE(ReadTextLine(exact, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");
    ASSERT_TRUE(ReadTextLine(exact, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "d");

    // A buffer with no room for a character must not take any from the stream, so 'a' is still the
    // next one.
    std::istringstream none("abc");
    EXPECT_FALSE(ReadTextLine(none, buffer, 0));
    EXPECT_FALSE(ReadTextLine(none, buffer, 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(none.peek(), 'a');
}

TEST(TextHelpers, HasNumericCharRef) {
    // At least one digit, and nothing else, must stand between "&#" and ';'. The search goes on
    // after a malformed spot, so "&&#;&#9;" is found by its second reference.
    const std::pair<const char*, bool> cases[] = {
        {"Gr&#228;fe", true}, {"&#228;", true},   {"x&&#65;", true},  {"&#;", false},
        {"&#228", false},     {"&#228x;", false}, {"a&b#1;", false},  {"", false},
        {"&#", false},        {"& #65;", false},  {"&&#;&#9;", true}, {"plain", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HasNumericCharRef(text), expected) << text;
}
