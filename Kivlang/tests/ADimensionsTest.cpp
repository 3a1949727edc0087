#include "Kivlang/Parser/ADimensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {
constexpr int32_t E = ADimensions::EndMarker;
constexpr int32_t O = ADimensions::OpenSize;
} // namespace

TEST(ADimensions, CollectBuildsKindRankCountStridesAndText) {
    struct Case {
        std::vector<int32_t> list;
        int32_t kind, rank, count;
        std::vector<int32_t> strides;
        const char* text;
    };
    const Case cases[] = {
        {{E}, ADimensions::KindFixed, 0, 1, {0}, ""},
        {{3, 3, E}, ADimensions::KindFixed, 2, 9, {3, 1, 0}, "[3][3]"},
        {{3, 4, E}, ADimensions::KindFixed, 2, 12, {4, 1, 0}, "[3][4]"},
        {{O, 3, E}, ADimensions::KindOpen, 2, 0, {0, 0, 0}, "[ ][3]"},
        {{0, E}, ADimensions::KindFixed, 1, 0, {1, 0}, "[0]"},
        {{2, 3, 4, E}, ADimensions::KindFixed, 3, 24, {12, 4, 1, 0}, "[2][3][4]"},
    };
    for (const Case& c : cases) {
        const ADimensions* d = ADimensions::Collect(c.list.data());
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d->GetKind(), c.kind);
        EXPECT_EQ(d->GetRank(), c.rank);
        EXPECT_EQ(d->GetCount(), c.count);
        EXPECT_EQ(std::vector<int32_t>(d->GetStrides(), d->GetStrides() + c.rank + 1), c.strides);
        EXPECT_EQ(d->ToString(), c.text);
        EXPECT_EQ(ADimensions::Collect(std::vector<int32_t>(c.list).data()), d) << "pooled once";
    }
}

TEST(ADimensions, UndefinedDescriptor) {
    const ADimensions* d = ADimensions::Collect(static_cast<const int32_t*>(nullptr));
    EXPECT_EQ(d, ADimensions::Undefined());
    EXPECT_EQ(d->GetKind(), ADimensions::KindUndefined);
    EXPECT_EQ(d->GetRank(), 0);
    EXPECT_EQ(d->GetCount(), 0);
    EXPECT_EQ(d->ToString(), "[Undefined]");
    const int32_t scalar[] = {E};
    EXPECT_NE(ADimensions::Collect(scalar), d);
    EXPECT_TRUE(d->IsEqual(*ADimensions::Undefined()));
    EXPECT_FALSE(d->IsEqual(*ADimensions::Collect(scalar)));
    EXPECT_FALSE(ADimensions::Collect(scalar)->IsEqual(*d));
    EXPECT_TRUE(d->IsCompatible(scalar));
}

TEST(ADimensions, CompatibilityAndEquality) {
    const int32_t openThree[] = {O, 3, E};
    const ADimensions* d = ADimensions::Collect(openThree);
    const int32_t fiveThree[] = {5, 3, E}, fiveFour[] = {5, 4, E}, five[] = {5, E};
    EXPECT_TRUE(d->IsCompatible(fiveThree));
    EXPECT_FALSE(d->IsCompatible(fiveFour));
    EXPECT_FALSE(d->IsCompatible(five));
    EXPECT_FALSE(d->IsEqual(fiveThree));
    EXPECT_TRUE(d->IsEqual(openThree));
    EXPECT_TRUE(ADimensions::Collect(fiveThree)->IsEqual(fiveThree));
    EXPECT_FALSE(ADimensions::Collect(fiveThree)->IsCompatible(five));
}

TEST(ADimensions, SetSizeAppendsOrLeavesShape) {
    const int32_t three[] = {3, E};
    const ADimensions* d = ADimensions::Collect(three);
    ADimensions::SetSize(d, 5, 1);
    EXPECT_EQ(d->ToString(), "[3][5]");

    d = ADimensions::Collect(three);
    ADimensions::SetSize(d, 7, 3); // beyond the rank: an end marker stays before it
    EXPECT_EQ(d, ADimensions::Collect(three));

    ADimensions::SetSize(d, 4, 0);
    EXPECT_EQ(d->ToString(), "[4]");

    const ADimensions* u = ADimensions::Undefined();
    ADimensions::SetSize(u, 2, 0);
    EXPECT_EQ(u->ToString(), "[2]");
}

TEST(ADimensions, LinearIndexAndFreeStandingDescriptor) {
    const int32_t sizes[] = {3, 4, 99};
    ADimensions own(2, sizes);
    EXPECT_EQ(own.GetCount(), 12);
    const int32_t subscripts[] = {1, 2};
    EXPECT_EQ(own.LinearIndex(subscripts), 6);
    EXPECT_EQ(ADimensions::Collect(own.SizeList())->LinearIndex(subscripts), 6);
}

TEST(ADimensions, PoolIsSafeFromSeveralThreads) {
    std::vector<const ADimensions*> seen(8 * 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 200; ++i) {
                const int32_t list[] = {1000 + i, 2, E};
                seen[static_cast<size_t>(t * 200 + i)] = ADimensions::Collect(list);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 1; t < 8; ++t)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(t * 200 + i)], seen[static_cast<size_t>(i)]);
    EXPECT_EQ(seen[5]->GetCount(), 1005 * 2);
}

// Shapes collected again and again, in turns of more shapes than any short list of recent ones
// holds, from one reused buffer whose contents change: each answer is the pooled descriptor of
// the shape the buffer holds at that moment, never the one a buffer held before.
TEST(ADimensions, RepeatedCollectsFromOneBufferAnswerTheShapeItHoldsNow) {
    const std::vector<std::vector<int32_t>> shapes = {
        {E}, {3, E}, {3, 3, E}, {4, E}, {2, 3, E}, {3, 2, E}, {-1, 3, E}, {3, 3, 3, E}, {30, E}, {3, 30, E}};
    std::vector<const ADimensions*> pooled;
    for (const std::vector<int32_t>& shape : shapes)
        pooled.push_back(ADimensions::Collect(std::vector<int32_t>(shape.begin(), shape.end() - 1)));
    int32_t buffer[4] = {E, E, E, E};
    for (int round = 0; round < 3; ++round) {
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            // Forwards in the first rounds, then one shape and its neighbours in turn.
            const std::size_t k = round < 2 ? s : (s % 2 == 0 ? s / 2 : shapes.size() - 1 - s / 2);
            std::copy(shapes[k].begin(), shapes[k].end(), buffer);
            const ADimensions* collected = ADimensions::Collect(buffer);
            EXPECT_EQ(collected, pooled[k]) << "round " << round << ", shape " << k;
            EXPECT_TRUE(collected->IsEqual(buffer)) << "round " << round << ", shape " << k;
        }
    }
    // A prefix of a remembered shape, and a shape a remembered one is a prefix of, are other shapes.
    const int32_t vector3[] = {3, E};
    const int32_t matrix33[] = {3, 3, E};
    EXPECT_NE(ADimensions::Collect(vector3), ADimensions::Collect(matrix33));
    EXPECT_EQ(ADimensions::Collect(vector3)->GetRank(), 1);
    EXPECT_EQ(ADimensions::Collect(matrix33)->GetRank(), 2);
}

// Many more shapes than the table of remembered shapes holds, of several ranks, collected in turn
// by their end-marked lists and by their size vectors (short ones and one longer than a list kept
// on the stack): every collect of a shape answers its one pooled descriptor, whichever shape came
// before it.
TEST(ADimensions, ShapesOfManySizesAndRanksArePooledOnce) {
    std::vector<std::vector<int32_t>> shapes;
    for (int32_t i = 0; i < 40; ++i) {
        shapes.push_back({i});
        shapes.push_back({i, 3});
        shapes.push_back({3, i});
        shapes.push_back({i, i, 6});
    }
    shapes.push_back({2, 2, 2, 2, 2, 2, 2, 2, 2});
    shapes.push_back({O, 2, 2, 2, 2, 2, 2, 2});
    std::vector<const ADimensions*> pooled;
    for (const std::vector<int32_t>& shape : shapes) {
        pooled.push_back(ADimensions::Collect(shape));
        EXPECT_EQ(pooled.back()->GetRank(), static_cast<int32_t>(shape.size()));
        EXPECT_EQ(pooled.back()->SizeVector(), shape);
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            const std::size_t k = round == 0 ? shapes.size() - 1 - s : (s * 7) % shapes.size();
            std::vector<int32_t> list = shapes[k];
            list.push_back(E);
            EXPECT_EQ(ADimensions::Collect(list.data()), pooled[k]) << "round " << round << ", shape " << k;
            EXPECT_EQ(ADimensions::Collect(shapes[k]), pooled[k]) << "round " << round << ", shape " << k;
        }
    }
}
