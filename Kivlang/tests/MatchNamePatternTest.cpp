/*
 * Checks the wildcard matcher in three ways: against a table of fixed answers, against a slow
 * recursive reading of the same rule on random short names, and on one long input that a
 * backtracking matcher could not finish in reasonable time. The recursive version serves as the
 * reference, so a change of the rule has to be made there and in the table as well.
 */
#include "Kivlang/MatchNamePattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// The rule read literally, left to right with backtracking; the tabled version must agree.
bool Literal(std::string_view name, std::string_view pattern) {
    if (pattern.empty())
        return name.empty();
    // An exhausted name fails even if only a star is left, so "Seg" does not match "Seg*".
    if (name.empty())
        return false;
    const char p = pattern[0];
    // Equality is tested before the star, so a star in the name pairs with one in the pattern and
    // uses it up: "*a" does not match "*".
    if (p == '?' || p == name[0])
        return Literal(name.substr(1), pattern.substr(1));
    if (p != '*')
        return false;
    if (pattern.size() == 1)
        return true;
    // Starting at k = 0 lets an inner star stand for nothing: "Sg" matches "S*g" because "g" is
    // tried against "g" at once.
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (Literal(name.substr(k), pattern.substr(1)))
            return true;
    }
    return false;
}

} // namespace

TEST(MatchNamePattern, WildcardRules) {
    const PatternCase cases[] = {
        {"Seg", "S?g", true},      {"Sg", "S*g", true},      {"Sxyzg", "S*g", true},
        {"Seg1", "Seg*", true},    {"Seg", "Seg*", false},   {"x", "*", true},
        {"", "*", false},          {"", "", true},           {"a", "", false},
        {"Seg1", "Seg?", true},    {"Seg2", "Seg?", true},   {"Seg10", "Seg?", false},
        {"Seg", "Seg?", false},    {"seg1", "Seg?", false},  {"Seg", "Seg", true},
        {"*x", "*x", true},        {"*", "*", true},         {"ab", "a*b", true},
        {"abXbYb", "a*b*b", true}, {"abb", "a*b*b", true},   {"ab", "a*b*b", false},
        {"Muscle", "M*s*e", true}, {"Muscle", "*cle", true}, {"Muscle", "*le?", false},
        {"Main", "Mai", false},    {"Mai", "Main", false},   {"?", "?", true},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(MatchNamePattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(MatchNamePattern, AgreesWithTheLiteralRuleOnRandomNames) {
    // The fixed seed gives the same names in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The star among the name letters exercises the pairing of star with star.
    const std::string nameLetters = "ab*";
    const std::string patternLetters = "ab*?";
    auto make = [&random](const std::string& letters, int maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text)
            c = letters[random() % letters.size()];
        return text;
    };
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string name = make(nameLetters, 7);
        const std::string pattern = make(patternLetters, 6);
        const bool expected = Literal(name, pattern);
        matched += expected;
        ASSERT_EQ(MatchNamePattern(name, pattern), expected) << name << " ~ " << pattern;
    }
    EXPECT_GT(matched, 500); // the sample holds both answers in number
}

TEST(MatchNamePattern, ManyStarsOnALongNameAnswerWithoutBacktracking) {
    // The 60 stars can be split over 4000 letters in a vast number of ways. The added "b" occurs
    // nowhere in the name, so plain backtracking would try them all before answering false;
    // Literal is not called here for that reason.
    const std::string name(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 60; ++i)
        pattern += "*a";
    EXPECT_TRUE(MatchNamePattern(name, pattern));
    EXPECT_FALSE(MatchNamePattern(name, pattern + "b"));
}
