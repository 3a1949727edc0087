/*
 * Checks how a TokenSource takes its text, from a raw pointer or from a string with a start
 * offset, and how DescribeCharacter turns a token plus the source's upcoming text into a readable
 * description.
 */
#include "core/TokenSource.h"

#include <gtest/gtest.h>

TEST(TokenSource, SetAndSetFromString) {
    TokenSource source;
    source.Set(nullptr, ACollectedStr::Empty(), 0);
    EXPECT_EQ(source.GetPosition(), nullptr);

    const ACollectedStr& file = ACollectedStr::Collect("model.kiv");
    source.SetFromString(0, "abc", file, 1);
    ASSERT_NE(source.GetPosition(), nullptr);
    EXPECT_EQ(*source.GetPosition(), 'a');
    EXPECT_EQ(source.GetFileName(), file);
    source.NextLine();
    EXPECT_EQ(source.GetLine(), 2);

    // The argument is the source's own text, so replacing it must not destroy it first; offset 2
    // in "abc" then lands on 'c'.
    source.SetFromString(2, source.GetText(), file, 5);
    EXPECT_EQ(*source.GetPosition(), 'c') << "its own text is kept, the offset applies";
    source.SetFromString(7, "", file, 1);
    EXPECT_EQ(source.GetPosition(), nullptr);
    source.Set("xy", file, 3);
    EXPECT_STREQ(source.GetPosition(), "xy");
}

TEST(TokenSource, DescribeCharacter) {
    TokenSource source;
    source.SetFromString(0, "cd efg", ACollectedStr::Empty(), 1);
    struct Case {
        const char* token;
        int length;
        const char* expected;
    };
    // With the source at "cd efg", a printable token is followed by the source's text up to the
    // space, so "ab" gives "abcd". A zero byte ends the token early despite length 3, and "\x80"
    // shows a sign-extended char.
    const Case cases[] = {
        {"\n", 1, "\\n (new line)"},
        {"\t", 1, "character : 0x9"},
        {"", 0, "character : 0"},
        {" ", 1, "' ' (space)"},
        {"\x80", 1, "character : 0xffffff80"},
        {"ab", 2, "abcd"},
        {"#", 1, "#cd"},
        {"a\0b", 3, "acd"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        DescribeCharacter(c.token, c.length, source, out);
        EXPECT_EQ(out, c.expected) << c.length;
    }
    std::string out = "old";
    DescribeCharacter(nullptr, 1, source, out);
    EXPECT_EQ(out, "");
}
