/*
 * Checks a storage that keeps a few elements in its own bytes, moves to a heap block when they
 * outgrow it, and can instead live in room lent by a shared block. The storage records neither its
 * length nor where its elements are: the owner keeps a count and marks and passes them to the
 * calls that need them. The tests play that owner, compare the contents with a std::vector across
 * many resizes, and watch whether the address of the data changes. The last test leaves the
 * storage aside and checks how the size of a lent room is found from an address alone.
 */
#include "Kivlang/Parser/ASmallElements.h"
#include "Kivlang/Parser/ALentElements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Elements of 16 bytes, as object pointers with their scope are.
struct Pair {
    const void* first = nullptr;
    const void* second = nullptr;
    friend bool operator==(const Pair& a, const Pair& b) {
        return a.first == b.first && a.second == b.second;
    }
};

// A storage with the count and the marks that an owner keeps for it, freed at the end.
template <typename T> struct Owned {
    ASmallElements<T> elements;
    // Changed by the storage during Resize and MoveInto, and needed to find the data again. Zero
    // together with a count of zero is the empty start.
    std::uintptr_t marks = 0;
    std::size_t count = 0;

    // The storage cannot free itself, since only the marks tell whether there is anything outside
    // it to give back.
    ~Owned() { elements.Free(marks); }
    // The storage needs the old count to know which elements to keep, so the member is updated
    // only after the call.
    void Resize(std::size_t n, const T& fill) {
        elements.Resize(count, n, fill, marks);
        count = n;
    }
    AElementView<T> View() const { return AElementView<T>(elements.Data(marks), count); }
    bool IsAway() const { return ASmallElements<T>::IsAway(marks); }
    bool IsLent() const { return ASmallElements<T>::IsLent(marks); }
};

} // namespace

TEST(ASmallElements, OneWordHoldsWhatFitsAndTheOwnersMarksTellWhere) {
    static_assert(sizeof(ASmallElements<double>) == 8 && sizeof(ASmallElements<std::int32_t>) == 8,
                  "one word");
    // A pair of pointers does not fit in one word, so the storage widens to hold one whole
    // element; with one word, even a single pair would have to live elsewhere.
    static_assert(sizeof(ASmallElements<Pair>) == 16, "two words for an element of 16 bytes");
    EXPECT_EQ(ASmallElements<double>::kInline, 1u);
    EXPECT_EQ(ASmallElements<std::int32_t>::kInline, 2u);
    EXPECT_EQ(ASmallElements<Pair>::kInline, 1u);

    Owned<std::int32_t> integers;
    // Two integers of 4 bytes fill the 8 bytes exactly; the third needs 12 and forces the move.
    // The fill value goes only to added elements, hence 7, 7, -1.
    integers.Resize(2, 7);
    EXPECT_FALSE(integers.IsAway()) << "two integers stay inside";
    EXPECT_EQ(integers.View(), (std::vector<std::int32_t>{7, 7}));
    integers.Resize(3, -1);
    EXPECT_TRUE(integers.IsAway());
    EXPECT_FALSE(integers.IsLent());
    EXPECT_EQ(integers.View(), (std::vector<std::int32_t>{7, 7, -1}));

    Owned<Pair> pairs;
    const int target = 0;
    pairs.Resize(1, Pair{&target, nullptr});
    EXPECT_FALSE(pairs.IsAway());
    pairs.Resize(2, Pair{nullptr, &target});
    EXPECT_TRUE(pairs.IsAway());
    EXPECT_EQ(pairs.View(), (std::vector<Pair>{{&target, nullptr}, {nullptr, &target}}));
}

TEST(ASmallElements, AHeapBlockGrowsLikeAVectorsAndAShorterArrayKeepsIt) {
    Owned<double> numbers;
    numbers.Resize(1, 2.5);
    EXPECT_FALSE(numbers.IsAway());
    numbers.Resize(5, 1.0);
    ASSERT_TRUE(numbers.IsAway());
    const double* block = numbers.elements.Data(numbers.marks);
    // The room can be larger than the five asked for, so the test goes on with the real capacity
    // instead of assuming five.
    const std::size_t capacity = numbers.elements.Capacity(numbers.count, numbers.marks);
    EXPECT_GE(capacity, 5u) << "the heap answers at least the room asked for";
    numbers.Resize(capacity, 3.0);
    EXPECT_EQ(numbers.elements.Data(numbers.marks), block) << "growing within the block moves nothing";
    // One element would fit inside again, but the block is kept, so a pointer to the data survives
    // shrinking.
    numbers.Resize(1, 0.0);
    EXPECT_EQ(numbers.elements.Data(numbers.marks), block) << "a shorter array keeps its block";
    EXPECT_EQ(numbers.View(), (std::vector<double>{2.5}));
    // Growing past the capacity at least doubles it: a block of 5 asked for 6 must offer 10 or
    // more. The shrink to one element dropped the earlier 1.0 and 3.0, so only 2.5 survives and
    // all later places hold 4.0.
    numbers.Resize(capacity + 1, 4.0);
    EXPECT_GE(numbers.elements.Capacity(numbers.count, numbers.marks), 2 * capacity)
        << "a full block doubles";
    std::vector<double> expected(capacity + 1, 4.0);
    expected[0] = 2.5;
    EXPECT_EQ(numbers.View(), expected);
}

TEST(ASmallElements, RandomResizesMatchAVector) {
    // A fixed seed repeats the same sequence on each run, so a failing round and step can be found
    // again.
    std::mt19937 generator(33);
    std::uniform_int_distribution<int> pick(0, 40);
    for (int round = 0; round < 20; ++round) {
        Owned<std::int32_t> storage;
        std::vector<std::int32_t> expected;
        for (int step = 0; step < 100; ++step) {
            // Even rounds use lengths 0 to 3, which keep crossing the border of two inline
            // integers; odd rounds use 0 to 40 and exercise growth on the heap.
            const auto n = static_cast<std::size_t>(pick(generator) % (round % 2 == 0 ? 4 : 41));
            storage.Resize(n, step);
            expected.resize(n, step);
            // Overwrite one element, so that moves must carry what was written.
            if (n > 0) {
                storage.elements.Data(storage.marks)[n / 2] = -step;
                expected[n / 2] = -step;
            }
            ASSERT_TRUE(storage.View() == expected) << "round " << round << " step " << step;
        }
    }
}

TEST(ASmallElements, LentRoomHoldsTheElementsUntilTheyOutgrowIt) {
    ALentElementBlock* block = ALentElementBlock::Open(64);
    ASSERT_NE(block, nullptr);
    auto* wide = static_cast<double*>(block->Take(4 * sizeof(double), alignof(double)));
    auto* narrow = static_cast<double*>(block->Take(sizeof(double), alignof(double)));
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    // The answer ends at the room's own end: 32 bytes for wide, although narrow was taken from the
    // same block.
    EXPECT_EQ(ALentElementBlock::RoomBytesFrom(wide), 4 * sizeof(double));
    EXPECT_EQ(ALentElementBlock::RoomBytesFrom(narrow), sizeof(double));
    const double elsewhere = 0.0;
    EXPECT_EQ(ALentElementBlock::RoomBytesFrom(&elsewhere), 0u) << "no block's room";

    Owned<double> grows;
    grows.Resize(2, 1.5);
    // Moves the two elements into the room and marks the storage as lent; from then on the size of
    // the room, not the inline limit, decides when it must move.
    grows.elements.MoveInto(wide, grows.count, grows.marks);
    EXPECT_TRUE(grows.IsLent());
    grows.Resize(4, 2.5);
    EXPECT_EQ(grows.elements.Data(grows.marks), wide) << "the room holds four";
    EXPECT_EQ(grows.View(), (std::vector<double>{1.5, 1.5, 2.5, 2.5}));
    // Five doubles need 40 bytes and the room has 32, so the elements move out and their values go
    // with them.
    grows.Resize(5, 3.5);
    EXPECT_FALSE(grows.IsLent()) << "five leave the room";
    EXPECT_EQ(grows.View(), (std::vector<double>{1.5, 1.5, 2.5, 2.5, 3.5}));

    // One element fits inside the storage, yet lent it stays in its room.
    Owned<double> single;
    single.Resize(1, -2.0);
    single.elements.MoveInto(narrow, single.count, single.marks);
    EXPECT_EQ(single.elements.Data(single.marks), narrow);
    single.Resize(0, 0.0);
    single.Resize(1, 6.0);
    EXPECT_EQ(single.elements.Data(single.marks), narrow) << "an emptied array keeps its room";
    EXPECT_EQ(single.View(), (std::vector<double>{6.0}));
    // The second storage is still lent at this point and is freed only when the test ends, so the
    // block is closed before that room is given back.
    block->Close();
}

TEST(ASmallElements, TheRoomOfAnAddressIsFoundInWhateverOrderTheRoomsAreAsked) {
    // Rooms of many sizes in two blocks, asked for in the order taken, backwards, shuffled (seeded),
    // each twice, from one block and the other in turn, and from inside: each answer is the bytes
    // from the address to the end of the room it lies in, as the room was taken.
    struct Room {
        char* at;
        std::size_t bytes;
    };
    std::mt19937 generator(7211);
    std::uniform_int_distribution<int> words(1, 40);
    std::vector<ALentElementBlock*> blocks;
    std::vector<Room> rooms;
    for (int b = 0; b < 2; ++b) {
        ALentElementBlock* block = ALentElementBlock::Open(64 * 1024);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
        for (int i = 0; i < 300; ++i) {
            const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(words(generator));
            // Every third room starts at a multiple of 64, which can leave a gap before it. Such a
            // gap must not be counted as part of the room in front.
            const std::size_t alignment = i % 3 == 0 ? 64 : alignof(double);
            auto* at = static_cast<char*>(block->Take(bytes, alignment));
            ASSERT_NE(at, nullptr);
            rooms.push_back({at, bytes});
        }
    }
    std::vector<std::size_t> inOrder(rooms.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        inOrder[i] = i;
    std::vector<std::size_t> backwards(inOrder.rbegin(), inOrder.rend());
    std::vector<std::size_t> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), generator);
    std::vector<std::size_t> twice, inTurn;
    for (const std::size_t i : inOrder) {
        twice.insert(twice.end(), {i, i});
        // The first half of the rooms lies in the first block and the second half in the other, so
        // the order 0, 300, 1, 301 changes blocks at each question.
        if (i < rooms.size() / 2)
            inTurn.insert(inTurn.end(), {i, i + rooms.size() / 2});
    }
    const struct {
        const char* name;
        const std::vector<std::size_t>* order;
        bool inside; // asked from the middle of each room (from its start when empty)
    } cases[] = {{"in the order taken", &inOrder, false},
                 {"backwards", &backwards, false},
                 {"shuffled", &shuffled, false},
                 {"each twice", &twice, false},
                 {"one block and the other", &inTurn, false},
                 {"from inside, in order", &inOrder, true},
                 {"from inside, shuffled", &shuffled, true}};
    for (const auto& c : cases) {
        for (const std::size_t i : *c.order) {
            // Half the bytes may fall within an element: a room of 24 bytes is asked at offset 12
            // and must answer 12.
            const std::size_t offset = c.inside ? rooms[i].bytes / 2 : 0;
            EXPECT_EQ(ALentElementBlock::RoomBytesFrom(rooms[i].at + offset), rooms[i].bytes - offset)
                << c.name << ", room " << i;
        }
        // Asked right after a run of hits, so an answer found for an earlier address must not be
        // reused for one outside both blocks.
        const double elsewhere = 0.0;
        EXPECT_EQ(ALentElementBlock::RoomBytesFrom(&elsewhere), 0u) << c.name;
    }
    // No storage owns these rooms, so the test gives each one back itself, once for each Take.
    for (const Room& room : rooms)
        ALentElementBlock::Leave(room.at);
    for (ALentElementBlock* block : blocks)
        block->Close();
}
