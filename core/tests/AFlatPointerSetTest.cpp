#include "core/AFlatPointerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

struct Item {
    double payload[3];
};

} // namespace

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

// Neighbouring objects of one block (the addresses a walk meets) and scattered ones, in a shuffled
// order and each offered twice, give the answers of a standard set while the table grows from
// its smallest size and when it was sized beforehand.
TEST(AFlatPointerSet, AgreesWithAStandardSetWhileGrowing) {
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
        AFlatPointerSet<Item> set(expected);
        std::unordered_set<const Item*> reference;
        for (const Item* pointer : offered) {
            const bool wasAbsent = !set.Contains(pointer);
            ASSERT_EQ(wasAbsent, reference.count(pointer) == 0);
            ASSERT_EQ(set.Insert(pointer), reference.insert(pointer).second);
            ASSERT_TRUE(set.Contains(pointer));
        }
        EXPECT_EQ(set.Size(), distinct);
        for (const Item& item : block)
            EXPECT_TRUE(set.Contains(&item));
        // Addresses inside the block's items are not items of their own.
        EXPECT_FALSE(set.Contains(reinterpret_cast<const Item*>(&block[10].payload[1])));
    }
}
