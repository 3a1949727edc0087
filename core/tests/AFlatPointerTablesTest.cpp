#include "core/AErasablePointerMap.h"
#include "core/AFlatPointerMap.h"
#include "core/AFlatPointerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Item {
    double payload[3];
};

// Neighbouring objects of one block (the addresses a walk meets) and scattered ones, each offered
// twice, in an order shuffled with a fixed seed.
struct ShuffledOffers {
    std::vector<Item> block = std::vector<Item>(5000);
    std::vector<std::unique_ptr<Item>> scattered;
    std::vector<const Item*> offered;
    std::size_t distinct = 0;

    ShuffledOffers() {
        for (int i = 0; i < 500; ++i)
            scattered.push_back(std::make_unique<Item>());
        for (const Item& item : block)
            offered.push_back(&item);
        for (const auto& item : scattered)
            offered.push_back(item.get());
        distinct = offered.size();
        offered.insert(offered.end(), offered.begin(), offered.end());
        std::mt19937 random(20261216);
        std::shuffle(offered.begin(), offered.end(), random);
    }
    // An address inside one of the block's items, which is no item of its own.
    const Item* Inside() const { return reinterpret_cast<const Item*>(&block[10].payload[1]); }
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

// The map answers as a standard map while the table grows from its smallest size and when it was
// sized beforehand, each key offered twice with a new value the second time; values set after
// insertion survive the growth.
TEST(AFlatPointerMap, AgreesWithAStandardMapWhileGrowing) {
    const ShuffledOffers offers;
    for (const std::size_t expected : {std::size_t{0}, offers.distinct}) {
        SCOPED_TRACE(testing::Message() << "sized for " << expected);
        AFlatPointerMap<Item, long> map(expected);
        std::unordered_map<const Item*, long> reference;
        long next = 0;
        for (const Item* pointer : offers.offered) {
            const long* before = map.Find(pointer);
            const auto known = reference.find(pointer);
            ASSERT_EQ(before == nullptr, known == reference.end());
            if (before != nullptr) {
                ASSERT_EQ(*before, known->second);
            }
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
        EXPECT_EQ(map.Size(), offers.distinct);
        for (const auto& [pointer, value] : reference) {
            ASSERT_NE(map.Find(pointer), nullptr);
            EXPECT_EQ(*map.Find(pointer), value);
        }
        // Addresses inside the block's items are not keys of their own.
        EXPECT_EQ(map.Find(offers.Inside()), nullptr);
    }
}

TEST(AFlatPointerSet, HoldsEachPointerOnceAndNeverNull) {
    Item items[3];
    AFlatPointerSet<Item> set;
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(&items[0]));
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_FALSE(set.Contains(nullptr));
    EXPECT_TRUE(set.Insert(&items[0]));
    EXPECT_FALSE(set.Insert(&items[0]));
    EXPECT_TRUE(set.Insert(&items[2]));
    EXPECT_EQ(set.Size(), 2u);
    EXPECT_TRUE(set.Contains(&items[0]));
    EXPECT_FALSE(set.Contains(&items[1]));
    EXPECT_TRUE(set.Contains(&items[2]));
}

// The set answers as a standard set while it grows from its smallest size and when it was sized
// beforehand.
TEST(AFlatPointerSet, AgreesWithAStandardSetWhileGrowing) {
    const ShuffledOffers offers;
    for (const std::size_t expected : {std::size_t{0}, offers.distinct}) {
        SCOPED_TRACE(testing::Message() << "sized for " << expected);
        AFlatPointerSet<Item> set(expected);
        std::unordered_set<const Item*> reference;
        for (const Item* pointer : offers.offered) {
            const bool wasAbsent = !set.Contains(pointer);
            ASSERT_EQ(wasAbsent, reference.count(pointer) == 0);
            ASSERT_EQ(set.Insert(pointer), reference.insert(pointer).second);
            ASSERT_TRUE(set.Contains(pointer));
        }
        EXPECT_EQ(set.Size(), offers.distinct);
        for (const Item& item : offers.block)
            EXPECT_TRUE(set.Contains(&item));
        EXPECT_FALSE(set.Contains(offers.Inside()));
        // Its walk meets every pointer held once.
        std::vector<const Item*> visited;
        set.ForEach([&visited](const Item* pointer) { visited.push_back(pointer); });
        std::vector<const Item*> expected(reference.begin(), reference.end());
        std::sort(visited.begin(), visited.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visited, expected);
    }
}

// Inserted, found and erased in a shuffled order, the map answers as a standard map at every
// step: keys erased in runs of neighbours and alone, keys inserted again after their erasure,
// and the block let go once the last key is gone.
TEST(AErasablePointerMap, AgreesWithAStandardMapThroughInsertionsAndErasures) {
    const ShuffledOffers offers;
    AErasablePointerMap<Item, int> map;
    std::unordered_map<const Item*, int> reference;
    EXPECT_EQ(map.Find(nullptr), nullptr);
    map.Erase(&offers.block[0]);
    EXPECT_TRUE(map.Empty());
    std::mt19937 random(7);
    int next = 1;
    const auto agrees = [&] {
        ASSERT_EQ(map.Size(), reference.size());
        for (const Item* pointer : offers.offered) {
            const auto held = reference.find(pointer);
            const int* found = map.Find(pointer);
            ASSERT_EQ(found != nullptr, held != reference.end());
            if (found != nullptr) {
                ASSERT_EQ(*found, held->second);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const Item* pointer : offers.offered) {
            int& value = map.Emplace(pointer);
            const bool added = reference.emplace(pointer, next).second;
            ASSERT_EQ(value == 0, added);
            if (added)
                value = next++;
        }
        agrees();
        // Three quarters of the keys go, in a shuffled order, some of them twice.
        std::vector<const Item*> leaving(offers.offered.begin(), offers.offered.end());
        std::shuffle(leaving.begin(), leaving.end(), random);
        leaving.resize(leaving.size() * 3 / 4);
        for (const Item* pointer : leaving) {
            map.Erase(pointer);
            reference.erase(pointer);
        }
        agrees();
    }
    for (const auto& [pointer, value] : reference)
        map.Erase(pointer);
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.SlotCount(), 0u);
    EXPECT_EQ(map.Find(&offers.block[0]), nullptr);
}
