#include "core/AFlatPointerMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Item {
    double payload[3];
};

} // namespace

TEST(AFlatPointerMap, KeepsTheFirstValueOfEachKeyAndNoNullKey) {
    Item items[3];
    AFlatPointerMap<Item, int> map;
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(&items[0]), nullptr);
    EXPECT_EQ(map.TryEmplace(nullptr, 5).first, nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    auto [first, added] = map.TryEmplace(&items[0], 7);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(added);
    EXPECT_EQ(*first, 7);
    auto [again, addedAgain] = map.TryEmplace(&items[0], 9);
    EXPECT_FALSE(addedAgain);
    EXPECT_EQ(again, first);
    EXPECT_EQ(*again, 7);
    *again = 11; // a value changed through its address
    EXPECT_TRUE(map.TryEmplace(&items[2], 3).second);
    EXPECT_EQ(map.Size(), 2u);
    ASSERT_NE(map.Find(&items[0]), nullptr);
    EXPECT_EQ(*map.Find(&items[0]), 11);
    EXPECT_EQ(map.Find(&items[1]), nullptr);
    EXPECT_EQ(*map.Find(&items[2]), 3);
}

// Neighbouring objects of one block and scattered ones, in a shuffled order and each offered
// twice with a new value the second time, give the answers of a standard map while the table
// grows from its smallest size and when it was sized beforehand; values set after insertion
// survive the growth.
TEST(AFlatPointerMap, AgreesWithAStandardMapWhileGrowing) {
    std::vector<Item> block(5000);
    std::vector<std::unique_ptr<Item>> scattered;
    for (int i = 0; i < 500; ++i)
        scattered.push_back(std::make_unique<Item>());
    std::vector<const Item*> offered;
    for (const Item& item : block)
        offered.push_back(&item);
    for (const auto& item : scattered)
        offered.push_back(item.get());
    const std::size_t distinct = offered.size();
    offered.insert(offered.end(), offered.begin(), offered.end());
    std::mt19937 random(20261216);
    std::shuffle(offered.begin(), offered.end(), random);

    for (const std::size_t expected : {std::size_t{0}, distinct}) {
        SCOPED_TRACE(testing::Message() << "sized for " << expected);
        AFlatPointerMap<Item, long> map(expected);
        std::unordered_map<const Item*, long> reference;
        long next = 0;
        for (const Item* pointer : offered) {
            const long* before = map.Find(pointer);
            const auto known = reference.find(pointer);
            ASSERT_EQ(before == nullptr, known == reference.end());
            if (before != nullptr)
                ASSERT_EQ(*before, known->second);
            const long value = ++next;
            auto [held, added] = map.TryEmplace(pointer, value);
            ASSERT_EQ(added, reference.emplace(pointer, value).second);
            ASSERT_NE(held, nullptr);
            if (!added) { // the second offer sets a value of its own after the insertion
                *held = -value;
                reference[pointer] = -value;
            }
            ASSERT_EQ(*held, reference[pointer]);
        }
        EXPECT_EQ(map.Size(), distinct);
        for (const auto& [pointer, value] : reference) {
            ASSERT_NE(map.Find(pointer), nullptr);
            EXPECT_EQ(*map.Find(pointer), value);
        }
        // Addresses inside the block's items are not keys of their own.
        EXPECT_EQ(map.Find(reinterpret_cast<const Item*>(&block[10].payload[1])), nullptr);
    }
}
