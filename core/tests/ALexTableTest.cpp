/*
 * Checks how patterns compiled into one state table split text into tokens. Build turns pattern
 * rows into a table, ScanOne makes a single NextToken call on it, and the tests compare code and
 * length with worked values. Others drive a table through Recognize or one Transition at a time,
 * or try the limits of Create.
 */
#include "core/ALexTable.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes the rows by value because it appends the null pattern that ends the list; Create gets a
// bare pointer and no count. The array is gone on return, so the table must work without it.
ALexTable::Handle Build(std::vector<ALexPattern> rows) {
    rows.push_back({nullptr, 0});
    ALexTable::Handle table;
    ALexTable::Create(table, rows.data());
    return table;
}

struct Scan {
    uint16_t token;
    int length;
};

// Start and length begin with values that would fail the checks if NextToken left them alone.
Scan ScanOne(const ALexTable& table, const char* text) {
    const char* cursor = text;
    const char* start = nullptr;
    int length = -1;
    const uint16_t token = table.NextToken(cursor, start, length);
    EXPECT_EQ(start, text);
    EXPECT_EQ(cursor, text + length) << "the cursor ends where the token (or the bad character) ends";
    return {token, length};
}

constexpr uint16_t None = ALexTable::NoToken;

} // namespace

// Once a longer match has begun, the scanner does not return to a shorter one. In "1.a" the point
// leaves the integer behind and the letter fits nothing, so the result is NoToken with length 3,
// bad character included. Empty text gives length 1 because the terminator counts as that
// character.
TEST(ALexTable, LongestMatchWithoutGoingBack) {
    struct Case {
        std::vector<ALexPattern> rows;
        const char* text;
        uint16_t token;
        int length;
    };
    const char* ident = "[_a-zA-Z][_0-9a-zA-Z]*";
    const Case cases[] = {
        {{{"[0-9]+", 1}, {"[0-9]*[.][0-9]+", 2}}, "1.a", None, 3},
        {{{"[0-9]+", 1}, {"[0-9]*[.][0-9]+", 2}}, "12.5;", 2, 4},
        {{{"[0-9]+", 1}, {"[0-9]*[.][0-9]+", 2}}, "12;", 1, 2},
        {{{"[0-9]+", 1}, {"[0-9]*[.][0-9]+", 2}}, ".5", 2, 2},
        {{{"run", 1}, {"runmacro", 2}}, "run x", 1, 3},
        {{{"run", 1}, {"runmacro", 2}}, "runm x", None, 5},
        {{{"run", 1}, {"runmacro", 2}}, "runmacro\n", 2, 8},
        {{{ident, 7}}, "abc def", 7, 3},
        {{{ident, 7}}, "_a1", 7, 3},
        {{{ident, 7}}, "", None, 1},
        {{{ident, 7}}, "9", None, 1},
        {{{"x*", 3}}, "yyy", 3, 0},
        {{{"x*", 3}}, "xxy", 3, 2},
        {{{"[_a-zA-Z][_0-9a-zA-Z]*(##[_a-zA-Z][_0-9a-zA-Z]*)+", 5}}, "a##b ", 5, 4},
        {{{"[_a-zA-Z][_0-9a-zA-Z]*(##[_a-zA-Z][_0-9a-zA-Z]*)+", 5}}, "ab##c1##d;", 5, 9},
        {{{"[_a-zA-Z][_0-9a-zA-Z]*(##[_a-zA-Z][_0-9a-zA-Z]*)+", 5}}, "a## ", None, 4},
        {{{"\"[^\"\t\n]*\"", 4}}, "\"a\rb\" ", 4, 5},
        {{{"\"[^\"\t\n]*\"", 4}}, "\"a\tb\"", None, 3},
        {{{"a(b[0-9]*)*d", 6}}, "ab12b3bd", 6, 8},
        {{{"a(b[0-9]*)*d", 6}}, "ad", 6, 2},
        {{{"a(b?c*)+;", 8}}, "acbcc;", 8, 6},
        {{{"\\*\\+", 9}}, "*+", 9, 2},
        {{{"[\\]\\-]", 9}}, "]", 9, 1},
        {{{"[a-c]", 1}}, "\xc3\xa6", None, 1},
    };
    for (const Case& c : cases) {
        const ALexTable::Handle table = Build(c.rows);
        const Scan scan = ScanOne(*table, c.text);
        EXPECT_EQ(scan.token, c.token) << c.rows.front().pattern << " on '" << c.text << "'";
        EXPECT_EQ(scan.length, c.length) << c.rows.front().pattern << " on '" << c.text << "'";
    }
}

TEST(ALexTable, SameTextDifferentCodesFollowsTheMergeOrder) {
    // Indexed by the row count, so the first two entries are fillers. The winner is neither always
    // the first row nor always the last: three rows give 3, four give 1.
    const uint16_t expected[] = {0, 0, 1, 3, 1, 3}; // for 2, 3, 4, 5 rows
    for (int count = 2; count <= 5; ++count) {
        std::vector<ALexPattern> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({"abc", static_cast<uint16_t>(i)});
        const ALexTable::Handle table = Build(rows);
        EXPECT_EQ(ScanOne(*table, "abc ").token, expected[count]) << count << " rows";
    }
}

TEST(ALexTable, RecognizeAndTransition) {
    const ALexTable::Handle table = Build({{"run", 1}, {"print", 2}});
    const char* text = "print";
    const char* cursor = text;
    EXPECT_EQ(table->Recognize(cursor), 2);
    EXPECT_EQ(cursor, text + 5) << "left on the character that ended the run";
    const char* bad = "pr";
    // Recognize leaves the cursor on the character that fits nothing, where NextToken would step
    // past it.
    cursor = bad;
    EXPECT_EQ(table->Recognize(cursor), None);
    EXPECT_EQ(cursor, bad + 2);

    uint16_t state = table->StartState();
    for (const char c : std::string("run"))
        state = table->Transition(state, c);
    // When the run ends, the cell holds the token code with AcceptBit set instead of a next state.
    EXPECT_EQ(table->Transition(state, ' '), ALexTable::AcceptBit | 1);
    EXPECT_EQ(table->Transition(table->StartState(), 200), ALexTable::ErrorCell);
}

TEST(ALexTable, SeveralTokensInARow) {
    const ALexTable::Handle table =
        Build({{"[_a-zA-Z][_0-9a-zA-Z]*", 1}, {"[0-9]+", 2}, {"[ \t\n]+", 3}, {"=", 4}, {";", 5}});
    const char* cursor = "x1 = 42;";
    std::vector<uint16_t> tokens;
    // The terminator is tested before each call because NextToken would take it as a bad character
    // and move past it.
    while (*cursor != '\0') {
        const char* start = nullptr;
        int length = 0;
        tokens.push_back(table->NextToken(cursor, start, length));
    }
    EXPECT_EQ(tokens, (std::vector<uint16_t>{1, 3, 4, 3, 2, 5}));
}

TEST(ALexTable, TooManyStatesThrowOverflow) {
    // So many characters in a row need more states than a uint16_t can number, which ends at
    // 65535.
    const std::string huge(70000, 'a');
    EXPECT_THROW(Build({{huge.c_str(), 1}}), boost::numeric::positive_overflow);
}

TEST(ALexTable, MalformedPatternsBuild) {
    for (const char* pattern : {"(ab", "ab)", "[abc", "a\\", "*a", "()", "(a*)*"}) {
        const ALexTable::Handle table = Build({{pattern, 1}});
        ASSERT_TRUE(table) << pattern;
        EXPECT_GE(table->StateCount(), 1) << pattern;
    }
}
