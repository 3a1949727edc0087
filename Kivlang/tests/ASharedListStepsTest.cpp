#include "Kivlang/ASharedListSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

enum Step : std::uint64_t { kAppend, kErase };

// The change a key stands for in these tests: append the value, or erase at the index.
void Apply(std::vector<int>& items, Step step, std::uint64_t argument) {
    if (step == kAppend)
        items.push_back(static_cast<int>(argument));
    else
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(argument));
}

} // namespace

// The same changes made through the steps and made directly give the same shared lists, the
// first time (made) and every time after (remembered), for lists that reach each other's contents
// by different paths.
TEST(ASharedListSteps, ChangesGiveTheListsOfDirectChanges) {
    ASharedListSteps<int, 2> steps;
    struct Change {
        Step step;
        std::uint64_t argument;
    };
    const std::vector<std::vector<Change>> paths = {
        {{kAppend, 1}, {kAppend, 2}, {kAppend, 3}},
        {{kAppend, 1}, {kAppend, 3}},
        {{kAppend, 1}, {kAppend, 2}, {kAppend, 3}, {kErase, 1}},
        {{kAppend, 2}, {kAppend, 1}, {kAppend, 3}, {kErase, 0}},
        {{kAppend, 1}, {kAppend, 2}, {kErase, 0}, {kErase, 0}},
    };
    for (int round = 0; round < 3; ++round) {
        for (std::size_t p = 0; p < paths.size(); ++p) {
            ASharedList<int> stepped;
            ASharedList<int> direct;
            for (const Change& change : paths[p]) {
                steps.Change(stepped, {change.step, change.argument},
                             [&](std::vector<int>& items) { Apply(items, change.step, change.argument); });
                direct.Change([&](std::vector<int>& items) { Apply(items, change.step, change.argument); });
                EXPECT_EQ(&stepped.Get(), &direct.Get()) << "round " << round << ", path " << p;
            }
        }
    }
    ASharedList<int> twoPaths;
    steps.Change(twoPaths, {kAppend, 1}, [](std::vector<int>& items) { items.push_back(1); });
    steps.Change(twoPaths, {kAppend, 3}, [](std::vector<int>& items) { items.push_back(3); });
    EXPECT_EQ(twoPaths.Get(), (std::vector<int>{1, 3}));
}

// Far more changes than the steps keep, many of them from one list: each answer is the list of
// its own change, never that of another change that fell on the same slot.
TEST(ASharedListSteps, ManyChangesOfOneListKeepTheirOwnResults) {
    ASharedListSteps<int, 2> steps;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 2000; ++value) {
            ASharedList<int> list;
            steps.Change(list, {kAppend, 7}, [](std::vector<int>& items) { items.push_back(7); });
            steps.Change(list, {kAppend, static_cast<std::uint64_t>(value)},
                         [value](std::vector<int>& items) { items.push_back(value); });
            ASSERT_EQ(list.Get(), (std::vector<int>{7, value})) << "round " << round;
        }
    }
}
