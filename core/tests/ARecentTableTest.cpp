#include "core/ARecentTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
    int question = -1;
    long answer = 0;
};

long Answer(int question) {
    return 1000L * question + 7;
}

// Questions far more than the slots, asked in a seeded shuffled order with repeats: every answer is
// the full answer, and the full work runs only when the question's slot holds another one.
TEST(ARecentTable, AnswersEveryQuestionRightThroughCollisions) {
    ARecentTable<Entry, 4> table;
    std::vector<int> questions;
    for (int round = 0; round < 5; ++round)
        for (int q = 0; q < 40; ++q)
            questions.push_back(q);
    for (int q = 0; q < 50; ++q) // runs of the same question
        questions.insert(questions.end(), 3, q % 7);
    std::mt19937 random(20261216);
    std::shuffle(questions.begin(), questions.begin() + 200, random);

    int made = 0;
    int expectedMade = 0;
    for (const int q : questions) {
        const bool held = table.SlotOf(static_cast<std::uint64_t>(q)).question == q;
        expectedMade += held ? 0 : 1;
        const Entry& entry = table.Find(
            static_cast<std::uint64_t>(q), [q](const Entry& e) { return e.question == q; },
            [q, &made] {
                ++made;
                return Entry{q, Answer(q)};
            });
        EXPECT_EQ(entry.question, q);
        EXPECT_EQ(entry.answer, Answer(q));
    }
    EXPECT_EQ(made, expectedMade);
    // Each run of three asks twice more without work; 40 questions on 4 slots must collide.
    EXPECT_LE(made, static_cast<int>(questions.size()) - 100);
    EXPECT_GT(made, 40);
}

TEST(ARecentTable, SpreadsAlignedAddressesOverTheSlots) {
    // Objects 64 bytes apart (a pool's blocks) differ only above their low six bits.
    constexpr std::size_t kSlots = 64;
    std::set<std::size_t> used;
    for (std::uint64_t i = 0; i < kSlots; ++i)
        used.insert(ARecentTable<int, kSlots>::IndexOf(
            AHashAddress(reinterpret_cast<const void*>(0x7f0000001000 + 64 * i))));
    for (const std::size_t slot : used)
        EXPECT_LT(slot, kSlots);
    EXPECT_GE(used.size(), kSlots / 2);
}

TEST(ARecentTable, TextHashesTellApartWhatTheBytesAndLengthTellApart) {
    const std::vector<std::string> texts = {"",   std::string(1, '\0'),        "a",    "ab",
                                            "ba", "ab" + std::string(1, '\0'), "Axes", "Axes0"};
    std::set<std::uint64_t> hashes;
    for (const std::string& text : texts)
        hashes.insert(AHashText(text));
    EXPECT_EQ(hashes.size(), texts.size());
    EXPECT_EQ(AHashText("Axes"), AHashText(std::string("Axes")));
}

} // namespace
