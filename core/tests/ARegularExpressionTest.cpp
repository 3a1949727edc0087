/*
 * Checks a small pattern matcher that works on a text and a position and moves the position only
 * when the match succeeds. Compiled prepares a handle, EndOf runs one forward match, and the
 * remaining tests read backwards, read through a callback, or use badly formed patterns and an
 * uncompiled handle.
 */
#include "core/ARegularExpression.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Compiled {
    explicit Compiled(const char* pattern) { ARegularExpression_Impl::Compile(handle, pattern); }
    ARegularExpression_Impl::Handle handle;
};

// Matches forwards at `start`; answers the end position, or -100 for a failed match (whose
// position must stay unchanged).
int EndOf(const char* pattern, const char* text, int start = 0) {
    Compiled re(pattern);
    int position = start;
    if (!ARegularExpression_Impl::Match(re.handle, text, position)) {
        EXPECT_EQ(position, start) << "a failed match keeps the position";
        return -100;
    }
    return position;
}

} // namespace

TEST(ARegularExpression, ForwardMatches) {
    struct Case {
        const char* pattern;
        const char* text;
        int start;
        int end;
    };
    // Slashes, the caret and the final i are plain characters here, so "http:" fails while
    // "/^x-1:/i" matches in full. Repetition keeps what it took: [0-9]*0 fails on "1200" because
    // the star has already eaten the last zero. In "ababac" the group matches up to 4, takes the
    // a, fails on c and returns to 4, where the pattern's c meets an a.
    const Case cases[] = {
        {"[:space:]*", " \t\n\v\f\rx", 0, 6},
        {"[:space:]*", "abc", 3, 3},
        {"[:space:]*", "abc", 1, 1},
        {"[_a-zA-Z][_0-9a-zA-Z]*", "abc1.x", 0, 4},
        {"[_a-zA-Z][_0-9a-zA-Z]*", "1abc", 0, -100},
        {".", "\n", 0, -100},
        {".*", "ab\ncd", 0, 2},
        {"[^\n\r\"]+", "a\x80\xff\"", 0, 3},
        {"/^[a-z][-+.0-9a-z]*:/i", "http:", 0, -100},
        {"/^[a-z][-+.0-9a-z]*:/i", "/^x-1:/i", 0, 8},
        {"(&#[0-9]+;[_0-9a-zA-Z]*)+", "&#230;ab&#248;c", 0, 15},
        {"(&#[0-9]+;[_0-9a-zA-Z]*)+", "&#;ab", 0, -100},
        {"(&#[0-9]+;[_0-9a-zA-Z]*)+", "abc", 0, -100},
        {"[0-9]*0", "1200", 0, -100}, // greedy and possessive: never gives back
        {"a*a", "aaa", 0, -100},
        {"(ab)*c", "ababac", 0, -100}, // the half-matched group gives back only its own input
        {"(ab)*", "ababac", 0, 4},
        {"[z-a]", "z", 0, 1}, // reversed range: only the character before the hyphen
        {"[z-a]", "b", 0, -100},
        {"[a-]", "-", 0, -100}, // a hyphen before the closing bracket adds nothing
        {"[-a]", "-", 0, 1},
        {"[\\]", "\\", 0, 1}, // a backslash is a member inside a class
        {"\\(x\\)", "(x)", 0, 3},
        {"a?b", "b", 0, 1},
        {"x*", "", 0, 0},
        {"(a*)*b", "aab", 0, 3}, // a repeated group that may consume nothing still ends
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndOf(c.pattern, c.text, c.start), c.end) << c.pattern << " on " << c.text;
}

TEST(ARegularExpression, BackwardExtract) {
    // A line number in parentheses after a file name, found backwards from the ')'.
    Compiled re("[:blank:]*\\)[:blank:]*[0-9]*[:blank:]*\\([:blank:]*");
    const std::string text = "model.kiv ( 12 )";
    // The pattern is written in reading order, closing parenthesis first, because the match starts
    // at the last character, 15, and moves down. It consumes 15 to 9 and stops at 8, the v, yet
    // the extract comes out in text order.
    int position = static_cast<int>(text.size()) - 1;
    std::string out = "unchanged";
    ASSERT_TRUE(ARegularExpression_Impl::MatchExtract(re.handle, text.c_str(), position, 0, out));
    EXPECT_EQ(out, " ( 12 )");
    EXPECT_EQ(position, 8);

    // An empty match still succeeds: it clears the output and leaves the position alone, so
    // success does not mean that anything was consumed.
    Compiled blanks("[ \t]*");
    position = 2;
    out = "unchanged";
    ASSERT_TRUE(ARegularExpression_Impl::MatchExtract(blanks.handle, "abc", position, 0, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(position, 2);

    Compiled all("[a-z]*");
    position = 2;
    ASSERT_TRUE(ARegularExpression_Impl::MatchExtract(all.handle, "abc", position, 0, out));
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(position, -1) << "reading backwards may consume position 0";

    // With 1 instead of 0 the match reads forwards; a failure leaves the output as it was.
    Compiled digit("[0-9]");
    position = 0;
    out = "unchanged";
    EXPECT_FALSE(ARegularExpression_Impl::MatchExtract(digit.handle, "x", position, 1, out));
    EXPECT_EQ(out, "unchanged");
}

TEST(ARegularExpression, CharacterSource) {
    struct Editor {
        std::string text;
    } editor{"  word"};
    // Captures nothing and reaches the text through the context pointer. Past the end it returns
    // 0, as the terminator of a C string would.
    auto source = [](const ARegMatchState& state) -> char {
        const auto* e = static_cast<const Editor*>(state.context);
        return state.position < static_cast<int>(e->text.size())
                   ? e->text[static_cast<size_t>(state.position)]
                   : 0;
    };
    Compiled re("[:blank:]*[a-z]+");
    int position = 0;
    ASSERT_TRUE(ARegularExpression_Impl::MatchSource(re.handle, source, &editor, position, 1));
    EXPECT_EQ(position, 6);
}

TEST(ARegularExpression, MalformedPatternsStayInsideTheirText) {
    // Whether these match is left open; only the position is held to the three characters of the
    // text.
    for (const char* pattern : {"*a", "a**", "(ab", "[abc", "a\\", "[:bla", "((", ")"}) {
        Compiled re(pattern);
        int position = 0;
        ARegularExpression_Impl::Match(re.handle, "aaa", position);
        EXPECT_GE(position, 0) << pattern;
        EXPECT_LE(position, 3) << pattern;
    }
    // A handle that was never compiled matches nothing, and Destroy accepts it.
    ARegularExpression_Impl::Handle none;
    int position = 0;
    EXPECT_FALSE(ARegularExpression_Impl::Match(none, "a", position));
    ARegularExpression_Impl::Destroy(none);
}
