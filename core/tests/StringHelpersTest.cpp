/*
 * Exercises string helpers for comparing, searching, cutting, editing in place, raw buffer access
 * and number parsing. Most tests walk a table of cases and print the input text on failure, so a
 * new edge case is usually one more row. The parsing tests look at three results together: the
 * returned flag, the value written and how far reading went. Reading of doubles is also held
 * against strtod, and repeated under a German locale with a decimal comma. That last test changes
 * process-wide state, so a guard object sets the C locale again when it ends.
 */
#include "core/StringHelpers.h"
#include "core/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace std::string_literals;

TEST(StringHelpers, CompareIsBytewiseUnsignedAndStopsAtZero) {
    struct Case {
        std::string str;
        const char* text;
        // Compared exactly, so StrCompare has to return -1, 0 or 1; the checks of StrCompareNoCase
        // below look only at the sign or at zero.
        int expected;
    };
    // The byte 0xE9 is 233 and ranks above 'z' (122); compared as signed char it would be -23 and
    // rank below. Bytes after a zero byte do not count, so "a\0zz" equals "a". A null text ranks
    // below "a".
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},  {"ab", "abc", -1}, {"abc", "ab", 1},
        {"", "", 0},       {"\xe9", "z", 1},   {"a\0zz"s, "a", 0}, {"a", nullptr, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrCompare(c.str, c.text), c.expected) << c.str;

    EXPECT_EQ(StrCompareNoCase("Hello", "hELLO"), 0);
    EXPECT_LT(StrCompareNoCase("apple", "BANANA"), 0);
    EXPECT_GT(StrCompareNoCase("Zeta", "alpha"), 0);
    // Letters fold to lower case: '[' lies between 'Z' and 'a', so folding changes the order.
    EXPECT_LT(StrCompareNoCase("[", "A"), 0);
    // Unfolded, 'A' is 65 and '[' is 91; folded, 'a' is 97, which turns the result round.
    EXPECT_GT(StrCompare("[", "A"), 0);
    // These bytes are the upper and lower case of one letter in Latin-1. They must stay different:
    // folding does not reach beyond ASCII.
    EXPECT_NE(StrCompareNoCase("\xc9", "\xe9"), 0);
}

TEST(StringHelpers, FindSearchesTheZeroTerminatedText) {
    const std::string abc = "abc";
    // The terminating zero counts as part of the searched text, so looking for it gives the
    // length.
    EXPECT_EQ(StrFind(abc, '\0'), 3);
    EXPECT_EQ(StrFind(abc, 'b'), 1);
    EXPECT_EQ(StrFind(abc, 'x'), -1);
    // The search ends at the first zero byte, although the std::string goes on to hold a 'c' at
    // index 3.
    EXPECT_EQ(StrFind("ab\0c"s, 'c'), -1);
    EXPECT_EQ(StrFind("ab\0c"s, '\0'), 2);

    EXPECT_EQ(StrFindText(abc, ""), 0);
    EXPECT_EQ(StrFindText(abc, "bc"), 1);
    EXPECT_EQ(StrFindText(abc, "cd"), -1);

    EXPECT_EQ(StrReverseFind("a.b.c", '.'), 3);
    EXPECT_EQ(StrReverseFind("abc", '.'), -1);
}

TEST(StringHelpers, CuttingRespectsBounds) {
    const std::string s = "hello";
    EXPECT_EQ(StrLeft(s, 0), "");
    EXPECT_EQ(StrLeft(s, 2), "he");
    EXPECT_EQ(StrLeft(s, 99), "hello");
    // Counts are clamped at both ends: a negative one gives an empty text, one beyond the length
    // gives the whole text. Neither throws, unlike the positions checked by StrInsert and
    // StrDelete.
    EXPECT_EQ(StrLeft(s, -3), "");
    EXPECT_EQ(StrRight(s, 2), "lo");
    EXPECT_EQ(StrRight(s, 5), "hello");
    EXPECT_EQ(StrRight(s, 99), "hello");
    EXPECT_EQ(StrRight(s, 0), "");

    EXPECT_EQ(StrSpanIncluding("  x", " "), "  ");
    EXPECT_EQ(StrSpanIncluding("  x", ""), "");
    // The second text is a set of characters, not a prefix: the run goes on through the second
    // "ab" and ends at 'd', which is not in the set.
    EXPECT_EQ(StrSpanIncluding("abcabd", "abc"), "abcab");
}

TEST(StringHelpers, InsertAndDeleteCheckThePosition) {
    std::string s = "abcd";
    // Only the position is checked strictly; a count that runs past the end is cut to what is
    // there.
    StrDelete(s, 2, 100);
    EXPECT_EQ(s, "ab");

    s = "abcd";
    StrDelete(s, 1, 2);
    EXPECT_EQ(s, "ad");

    s = "abcd";
    // With four characters, position 4 (the end) is still valid and deletes nothing, while 5
    // throws. The text must be unchanged after the throw.
    EXPECT_THROW(StrDelete(s, 5, 1), std::out_of_range);
    EXPECT_EQ(s, "abcd");
    StrDelete(s, 4, 1);
    EXPECT_EQ(s, "abcd");

    StrInsert(s, 4, 'e');
    EXPECT_EQ(s, "abcde");
    StrInsert(s, 0, '>');
    EXPECT_EQ(s, ">abcde");
    // The text now has six characters, and inserting at the end is allowed, so 7 is the first
    // position that is too large.
    EXPECT_THROW(StrInsert(s, 7, 'x'), std::out_of_range);
    EXPECT_THROW(StrInsert(s, -1, 'x'), std::out_of_range);
    EXPECT_EQ(s, ">abcde");
}

TEST(StringHelpers, ReplaceRemoveAndTrim) {
    struct Case {
        std::string text, oldText, newText, expected;
    };
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},         // no overlaps, inserted text not rescanned
        {"abc", "", "x", "abc"},          // empty old text changes nothing
        {"abab", "ab", "ab", "abab"},     // replacing a text by itself
        {"a.b.c", ".", "::", "a::b::c"},  // growing
        {"xyxyx", "x", "xx", "xxyxxyxx"}, // new text holds the old one
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        StrReplace(s, c.oldText, c.newText);
        EXPECT_EQ(s, c.expected) << c.text << " / " << c.oldText;
    }

    std::string s = "a\\b\\c";
    StrReplaceChar(s, '\\', '/');
    EXPECT_EQ(s, "a/b/c");
    StrRemove(s, '/');
    EXPECT_EQ(s, "abc");

    s = "  \t x  ";
    // The trim functions take either a set of characters or a single one; here blanks and tabs go
    // in any mixture.
    StrTrimLeft(s, " \t");
    EXPECT_EQ(s, "x  ");
    StrTrimRight(s, ' ');
    EXPECT_EQ(s, "x");
    s = "xxa";
    StrTrimLeft(s, 'x');
    EXPECT_EQ(s, "a");
    s = "  a";
    // An empty set trims nothing, even with blanks in front.
    StrTrimLeft(s, std::string_view());
    EXPECT_EQ(s, "  a");
    s = "----";
    StrTrimRight(s, '-');
    EXPECT_EQ(s, "");
}

TEST(StringHelpers, BufferAccessGrowsAndReleases) {
    std::string s = "abc";
    // A requested size at or below the current one, even a negative one, leaves the text as it is;
    // StrGetBuffer never shortens here.
    StrGetBuffer(s, -1);
    EXPECT_EQ(s, "abc");
    StrGetBuffer(s, 2);
    EXPECT_EQ(s, "abc");

    // Growing makes the new characters part of the string, filled with zeros, so the size is 10
    // until the buffer is released.
    char* buffer = StrGetBuffer(s, 10);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s, "abc\0\0\0\0\0\0\0"s);
    buffer[0] = 'x';
    buffer[1] = 'y';
    buffer[2] = '\0';
    // Without a length, the release cuts at the first zero byte. The 'c' was overwritten with zero
    // at index 2, so two characters remain.
    StrReleaseBuffer(s);
    EXPECT_EQ(s, "xy");

    // Unlike StrGetBuffer, this sets the size exactly: it grows from 2 to 4 here and shrinks to 1
    // further down.
    buffer = StrGetBufferSetLength(s, 4);
    EXPECT_EQ(s, "xy\0\0"s);
    buffer[2] = 'z';
    StrReleaseBuffer(s, 3);
    EXPECT_EQ(s, "xyz");
    StrGetBufferSetLength(s, 1);
    EXPECT_EQ(s, "x");
    // The string holds one character now, and a release may not claim more than the buffer has.
    EXPECT_THROW(StrReleaseBuffer(s, 5), std::out_of_range);
    EXPECT_THROW(StrGetBufferSetLength(s, -1), std::length_error);
}

TEST(StringHelpers, TextsOfGivenLength) {
    // The result has exactly the given length: a shorter text is padded with zeros, a longer one
    // is cut.
    EXPECT_EQ(StrFromText("ab", 4), "ab\0\0"s);
    EXPECT_EQ(StrFromText("abcdef", 3), "abc");
    EXPECT_EQ(StrFromText("abc", 0), "");

    std::string s = "previous content";
    EXPECT_STREQ(StrAssignN("abcdef", 3, s), "abc");
    EXPECT_EQ(s, "abc");
    s = "previous content";
    // StrAssignN stops at a zero byte before the length is used up, so it does not pad as
    // StrFromText does.
    EXPECT_STREQ(StrAssignN("ab\0cd", 5, s), "ab");
    EXPECT_EQ(s, "ab");
    EXPECT_STREQ(StrAssignN("ab", 10, s), "ab");
}

TEST(StringHelpers, ParseIntReadsALeadingInteger) {
    struct Case {
        const char* text;
        bool read;
        int32_t value;
        // Distance from the start of the text to the end pointer. Leading blanks and the sign
        // count, so "  -7 " gives 4; it is 0 when no number was found.
        size_t consumed;
    };
    // A number out of range is not the same as no number: 2147483648 returns false but stores the
    // nearest limit, INT32_MAX, and consumes all 10 digits. Text without a number stores 0 and
    // consumes nothing.
    const Case cases[] = {
        {"42", true, 42, 2},
        {"12ab", true, 12, 2},
        {"ab12", false, 0, 0},
        {"  -7 ", true, -7, 4},
        {"+15", true, 15, 3},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"- 5", false, 0, 0},
        {"3.9", true, 3, 1},
        {"2147483647", true, 2147483647, 10},
        {"-2147483648", true, INT32_MIN, 11},
        {"2147483648", false, INT32_MAX, 10},
        {"-2147483649", false, INT32_MIN, 11},
        {"99999999999999999999999", false, INT32_MAX, 23},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so a failed parse that left the value untouched would show.
        int32_t value = 12345;
        const char* end = nullptr;
        EXPECT_EQ(ParseInt(value, c.text, &end), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
}

TEST(StringHelpers, ParseDoubleReadsDecimalNotationOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool read;
        double value;
        size_t consumed;
    };
    // An exponent without digits is given back, so "1e+" reads 1 and stops before the 'e'.
    // Hexadecimal, inf and nan are not accepted; "0x10" reads only its zero. Too large or too
    // small numbers return false yet consume the whole text, while "0e-999" is a true zero and
    // succeeds.
    const Case cases[] = {
        {"1.5", true, 1.5, 3},
        {"  -2.25e2xyz", true, -225.0, 9},
        {".5", true, 0.5, 2},
        {"5.", true, 5.0, 2},
        {"+1e-3", true, 0.001, 5},
        {"1e", true, 1.0, 1},
        {"1e+", true, 1.0, 1},
        {"1E3", true, 1000.0, 3},
        {".", false, 0.0, 0},
        {"-.e1", false, 0.0, 0},
        {"abc", false, 0.0, 0},
        {"", false, 0.0, 0},
        {"0x10", true, 0.0, 1},
        {"inf", false, 0.0, 0},
        {"nan", false, 0.0, 0},
        {"1,5", true, 1.0, 1},
        {"1e999", false, inf, 5},
        {"-1e999", false, -inf, 6},
        {"1e-999", false, 0.0, 6},
        {"0e-999", true, 0.0, 6},
        {"4.9e-324", true, 4.9e-324, 8},
    };
    for (const Case& c : cases) {
        double value = 99.0;
        const char* end = nullptr;
        EXPECT_EQ(ParseDouble(value, c.text, &end), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    double tiny = 0;
    EXPECT_TRUE(ParseDouble(tiny, "4.9406564584124654e-324"));
    EXPECT_EQ(tiny, std::numeric_limits<double>::denorm_min());
}

TEST(StringHelpers, ParseDoubleRoundsAsTheCLibraryDoes) {
    // Texts whose nearest double is hard to find (halfway cases, long digit strings, the edges of
    // the range and of the subnormal numbers), each read whole, alone and after blanks, against
    // the C library's reading of the same text.
    const std::string manyDigits =
        "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899";
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
    // ...992. The next row adds a tiny digit far behind the point, which lifts it above halfway to
    // ...994. The last row has 70 zeros before its 1, so the exponent brings it back to 0.1.
    const std::string cases[] = {
        "0.14999999999999999",
        "0.1",
        "9007199254740993",
        "9007199254740993.0000000000000000000000000000000000000000001",
        "2.2250738585072011e-308",
        "2.2250738585072012e-308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "4.9406564584124654e-324",
        "2.4703282292062328e-324",
        "-0.0",
        "+123456789012345678901234567890e-20",
        "7.0e-10",
        manyDigits,
        "0." + std::string(70, '0') + "1e70",
    };
    for (const std::string& text : cases) {
        // strtod follows the process locale, so this reference is valid only while the decimal
        // sign is a point.
        const double expected = std::strtod(text.c_str(), nullptr);
        for (const std::string& written : {text, "  " + text + " "}) {
            double value = 0.0;
            EXPECT_TRUE(ParseDouble(value, written.c_str())) << written;
            // -0.0 and 0.0 compare equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(value), std::signbit(expected)) << written;
            EXPECT_EQ(value, expected) << written;
            double whole = 0.0;
            EXPECT_TRUE(ParseDoubleWhole(whole, written)) << written;
            EXPECT_EQ(whole, expected) << written;
        }
    }
    // Beyond the range, also in a text too long for the stack: not read, as with a short one.
    double value = 0.0;
    EXPECT_FALSE(ParseDoubleWhole(value, "1" + std::string(400, '0')));
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
    // Just below half the smallest subnormal number, so it rounds to zero and counts as out of
    // range; the table's value ending in 328 lies just above half and is read.
    EXPECT_FALSE(ParseDoubleWhole(value, "2.4703282292062327e-324"));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(ParseDoubleWhole(value, std::string(70, '1') + "x"));
}

TEST(StringHelpers, WholeTextParsesRejectTrailingText) {
    struct Case {
        std::string text;
        bool wholeInt, wholeDouble;
    };
    // A zero byte inside the text is trailing text too, so "12\0x" is rejected. 3000000000 exceeds
    // int32_t but is an ordinary double.
    const Case cases[] = {
        {"12", true, true},       {" 12 \t", true, true},      {"12x", false, false},
        {"1.5", false, true},     {"1.5 m", false, false},     {"", false, false},
        {"12\0x"s, false, false}, {"3000000000", false, true},
    };
    for (const Case& c : cases) {
        int32_t i = 0;
        double d = 0;
        EXPECT_EQ(ParseIntWhole(i, c.text), c.wholeInt) << c.text;
        EXPECT_EQ(ParseDoubleWhole(d, c.text), c.wholeDouble) << c.text;
    }
}

namespace {

// Switches the process to a German locale (decimal comma) for one test, building the locale
// under the test folder when the system does not have it.
class GermanLocale {
public:
    // Never throws for a missing locale: active_ simply stays false and the test is skipped.
    GermanLocale() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE") != nullptr) {
            active_ = true;
            return;
        }
        const char* tmp = std::getenv("KIVANO_TEST_TMP");
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ =
            std::filesystem::path(tmp != nullptr ? tmp : std::filesystem::temp_directory_path().string()) /
            ("locales-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        const std::string command =
            "localedef -i de_DE -f ISO-8859-1 '" + (folder_ / "de_DE").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        // The C library looks for locales in LOCPATH, so it must be set before setlocale is called
        // again.
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        // folder_ is set only when a locale was to be built; with an installed one there is
        // nothing to remove.
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    bool Active() const { return active_; }

private:
    bool active_ = false;
    std::filesystem::path folder_;
};

} // namespace

TEST(StringHelpers, NumbersReadTheSameInAnyLocale) {
    // Must live until the end of the test. The skip and the failing ASSERTs return from the
    // function, so the destructor runs on those paths as well.
    GermanLocale german;
    if (!german.Active())
        GTEST_SKIP() << "no German locale could be made (localedef missing)";
    // Proves that the comma is really in force; otherwise the checks below would pass without
    // testing anything.
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5); // the C library now reads commas

    double value = 0;
    const char* text = "1.5,2";
    const char* end = nullptr;
    EXPECT_TRUE(ParseDouble(value, text, &end));
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(end, text + 3);
    EXPECT_TRUE(ParseDoubleWhole(value, " -2.5e1 "));
    EXPECT_EQ(value, -25.0);
    EXPECT_FALSE(ParseDoubleWhole(value, "1,5"));
    EXPECT_EQ(StringPrintf("%.1f", 2.5), "2.5") << "numbers are written with a point too";
}

TEST(StringHelpers, ShortenDottedNamesDropsTheComponentsAllNamesShare) {
    using Names = std::vector<std::string>;
    // Components are compared position by position, and those equal in all names go, even in the
    // middle: "Main.A.b" and "Other.A.c" lose only "A". A name with nothing left becomes empty,
    // and the empty component in "A..B" does not count.
    const struct {
        Names texts;
        Names shortened;
    } cases[] = {
        {{"Main.S.a", "Main.T.b"}, {"S.a", "T.b"}},
        {{"Main.Study.t", "Main.M.x[0]", "Main.M.x[1]"}, {"Study.t", "M.x[0]", "M.x[1]"}},
        {{"Main.M.x"}, {""}},
        {{"A..B", "A.C"}, {"B", "C"}},
        {{"Main.A.x", "Main.A"}, {"x", ""}},
        {{"Main.A.b", "Other.A.c"}, {"Main.b", "Other.c"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenDottedNames(c.texts, '.'), c.shortened);
}
