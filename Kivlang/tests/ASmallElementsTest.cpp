#include "Kivlang/Parser/ASmallElements.h"
#include "Kivlang/Parser/APointerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using PointerList = ASmallElements<const int*, sizeof(int*)>;

} // namespace

TEST(ASmallElements, AOnePointerBufferKeepsOneInsideAndGrowsOnTheHeapLikeAVector) {
    static_assert(sizeof(PointerList) == 16, "a one-pointer list is two words");
    static_assert(sizeof(ASmallElements<double>) == 24, "the default keeps 16 bytes inside");
    const int targets[12] = {};
    PointerList list;
    std::vector<const int*> expected;
    EXPECT_FALSE(list.IsOnHeap());
    EXPECT_EQ(PointerList::kInline, 1u);
    for (int i = 0; i < 12; ++i) {
        list.push_back(&targets[i]);
        expected.push_back(&targets[i]);
        EXPECT_EQ(list, expected);
        EXPECT_EQ(list.IsOnHeap(), i >= 1) << i;
        EXPECT_EQ(list.front(), expected.front());
        EXPECT_EQ(list.back(), expected.back());
    }
    EXPECT_EQ(list.capacity(), 16u);
    EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), expected.rbegin(), expected.rend()));

    // An element of the list itself appended while the list grows (a full block of 16).
    for (int i = 0; i < 4; ++i) {
        list.push_back(list[0]);
        expected.push_back(expected[0]);
    }
    list.push_back(list.back());
    expected.push_back(expected.back());
    EXPECT_EQ(list, expected);
    EXPECT_EQ(list.capacity(), 32u);

    // Cleared, the list keeps its block and fills again from the start.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 32u);
    list.push_back(&targets[3]);
    EXPECT_EQ(list, (std::vector<const int*>{&targets[3]}));
}

// Both lists that keep few pointers inside read as the vector of the same appends and clears,
// nulls and pointers taken from the list itself included.
template <typename List> class SmallPointerLists : public testing::Test {};
using SmallPointerListTypes = testing::Types<PointerList, APointerList<const int*>>;
TYPED_TEST_SUITE(SmallPointerLists, SmallPointerListTypes);

TYPED_TEST(SmallPointerLists, RandomAppendsAndClearsMatchAVector) {
    std::mt19937 generator(64);
    std::uniform_int_distribution<int> pick(0, 99);
    const int targets[100] = {};
    for (int round = 0; round < 20; ++round) {
        TypeParam list;
        std::vector<const int*> expected;
        for (int step = 0; step < 200; ++step) {
            const int n = pick(generator);
            if (n < 3) {
                list.clear();
                expected.clear();
            } else if (n < 6) {
                list.push_back(nullptr);
                expected.push_back(nullptr);
            } else if (n < 12 && !expected.empty()) {
                const std::size_t i = static_cast<std::size_t>(n) % expected.size();
                list.push_back(list[i]);
                expected.push_back(expected[i]);
            } else {
                list.push_back(&targets[n]);
                expected.push_back(&targets[n]);
            }
            ASSERT_TRUE(list == expected) << "round " << round << " step " << step;
            ASSERT_EQ(list.size(), expected.size());
        }
    }
}
