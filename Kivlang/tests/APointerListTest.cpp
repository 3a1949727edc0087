#include "Kivlang/Parser/APointerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using List = APointerList<const std::int64_t*>;

// The same pointers in the list and in a vector: size, elements, iteration both ways.
void ExpectSame(const List& list, const std::vector<const std::int64_t*>& expected,
                const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    EXPECT_TRUE(list == expected);
    EXPECT_TRUE(expected == list);
    EXPECT_EQ(static_cast<std::vector<const std::int64_t*>>(list), expected);
    EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), expected.rbegin(), expected.rend()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[i], expected[i]) << i;
}

} // namespace

TEST(APointerList, ReadsAsTheVectorOfWhatWasAppended) {
    static_assert(sizeof(List) == sizeof(void*), "a pointer list is one word");
    const std::int64_t targets[20] = {};
    // Each case: indices into `targets` appended in order, -1 for a null pointer; whether the
    // pointers then live inside the word.
    struct Case {
        const char* name;
        std::vector<int> appended;
        bool inside;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"one", {3}, true},
        {"a null alone", {-1}, false},
        {"two", {3, 4}, false},
        {"a null after one", {3, -1}, false},
        {"a null first", {-1, 3}, false},
        {"three", {0, 1, 2}, false},
        {"five, one twice", {0, 1, 2, 1, 4}, false},
        {"seventeen with nulls", {0, 1, -1, 3, 4, 5, 6, 7, -1, 9, 10, 11, 12, 13, 14, 15, 16}, false},
    };
    for (const Case& c : cases) {
        List list;
        // Two rounds: the second fills the list again after clear, which keeps a block.
        for (int round = 0; round < 2; ++round) {
            std::vector<const std::int64_t*> expected;
            for (const int i : c.appended) {
                const std::int64_t* pointer = i < 0 ? nullptr : &targets[i];
                list.push_back(pointer);
                expected.push_back(pointer);
            }
            ExpectSame(list, expected, std::string(c.name) + ", round " + std::to_string(round));
            if (round == 0) {
                EXPECT_EQ(!list.IsOnHeap(), c.inside) << c.name;
            }
            list.clear();
            ExpectSame(list, {}, std::string(c.name) + ", cleared");
        }
    }
}

TEST(APointerList, AnOddAddressIsNotTakenForABlock) {
    // A pointer with its low bit set cannot stay inside the word, where that bit marks a block.
    alignas(8) const char bytes[8] = {};
    APointerList<const char*> list;
    list.push_back(bytes + 1);
    EXPECT_TRUE(list.IsOnHeap());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], bytes + 1);
    list.push_back(bytes + 2);
    EXPECT_EQ(list, (std::vector<const char*>{bytes + 1, bytes + 2}));
}

TEST(APointerList, InsertsAnywhereAndReadsItsEnds) {
    const std::int64_t targets[8] = {};
    // Each case: the pointers first appended, then where one more goes in (an index, the size for
    // the end) and which.
    struct Case {
        const char* name;
        std::vector<int> appended;
        std::size_t at;
        int inserted;
    };
    const Case cases[] = {
        {"into none", {}, 0, 5},
        {"before the one inside", {1}, 0, 5},
        {"after the one inside", {1}, 1, 5},
        {"first of three", {1, 2, 3}, 0, 5},
        {"middle of three", {1, 2, 3}, 1, 5},
        {"a null first", {1, 2}, 0, -1},
        {"filling a block", {0, 1, 2}, 3, 5},
        {"beyond a full block", {0, 1, 2, 3}, 2, 5},
    };
    for (const Case& c : cases) {
        List list;
        std::vector<const std::int64_t*> expected;
        for (const int i : c.appended) {
            list.push_back(&targets[i]);
            expected.push_back(&targets[i]);
        }
        const std::int64_t* pointer = c.inserted < 0 ? nullptr : &targets[c.inserted];
        list.insert(list.begin() + c.at, pointer);
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.at), pointer);
        ExpectSame(list, expected, c.name);
        EXPECT_EQ(list.front(), expected.front()) << c.name;
        EXPECT_EQ(list.back(), expected.back()) << c.name;
        EXPECT_EQ(list.at(expected.size() - 1), expected.back()) << c.name;
        EXPECT_THROW(list.at(expected.size()), std::out_of_range) << c.name;
    }
}
