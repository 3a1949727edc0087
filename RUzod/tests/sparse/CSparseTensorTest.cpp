/*
 * Checks the sparse tensor container for orders one to four: what a read returns for stored and
 * absent entries, the order of iteration, clearing, error values and copying. Reads report through
 * two channels at once, the value written to the out-parameter and the returned t_ErrVal, and the
 * tests check both. Entries arrive through SetValue, which replaces, or Add, which accumulates,
 * and both feed the same ordered storage that iteration walks. Extents are separate state: they
 * are set through GetDims and do not limit which indices can be stored.
 */
#include "RUzod/sparse/CSparseTensor.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/tests/AllocationCount.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using AMech::CSparseTensor;

// Collects the keys in the tensor's own iteration order without sorting them, so comparing the
// result with a literal list checks the order as well as the content.
template <int N> std::vector<std::array<int, N>> KeysOf(const CSparseTensor<N>& tensor) {
    std::vector<std::array<int, N>> keys;
    for (const auto& [index, value] : tensor)
        keys.push_back(index);
    return keys;
}

} // namespace

TEST(CSparseTensor, NewTensorHasItsOrderZeroExtentsAndNoEntries) {
    CSparseTensor<1> t1;
    CSparseTensor<2> t2;
    CSparseTensor<3> t3;
    CSparseTensor<4> t4;
    EXPECT_EQ(t1.GetOrder(), 1);
    EXPECT_EQ(t2.GetOrder(), 2);
    EXPECT_EQ(t3.GetOrder(), 3);
    EXPECT_EQ(t4.GetOrder(), 4);
    EXPECT_EQ(t3.GetDims(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(t4.Empty());

    // Starts from a non-zero value so that the check below proves the failed read overwrites the
    // out-parameter with zero instead of leaving it alone.
    double value = 7.0;
    const t_ErrVal err = t2.GetValue({0, 0}, value);
    EXPECT_EQ(value, 0.0);
    EXPECT_STREQ(err.what(), "Requested tensor data is zero");
    EXPECT_TRUE(err == AMech::CSparseTensorErrorValues<2>::ERR_ZERO_ENTRY);
}

// Each case stores a sequence of values (or accumulates them) and states what a read gives.
TEST(CSparseTensor, EntriesReadAsStoredAndAbsentOnesAsZero) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::array<int, 2>, double>> sets;
        std::vector<std::pair<std::array<int, 2>, double>> adds;
        std::array<int, 2> read;
        double expected;
        bool present;
        std::size_t entries;
    };
    // Rows run their sets first and their adds second. For the stored 1.0 the adds give 1.0 + 2.5
    // + 0.25 = 3.75, which binary floating point holds exactly, so exact comparison is valid. The
    // accumulated 0.0 reads as the same number as an absent entry; only the presence flag and the
    // entry count tell them apart.
    const Case cases[] = {
        {"absent entry", {{{1, 1}, 2.0}}, {}, {0, 1}, 0.0, false, 1},
        {"second SetValue replaces the first", {{{2, 3}, 1.5}, {{2, 3}, -4.0}}, {}, {2, 3}, -4.0, true, 1},
        {"accumulating 0 creates an explicit entry", {}, {{{4, 0}, 0.0}}, {4, 0}, 0.0, true, 1},
        {"accumulation adds to a stored value",
         {{{1, 2}, 1.0}},
         {{{1, 2}, 2.5}, {{1, 2}, 0.25}},
         {1, 2},
         3.75,
         true,
         1},
        {"accumulation into an absent entry", {{{0, 0}, 9.0}}, {{{3, 1}, -2.0}}, {3, 1}, -2.0, true, 2},
        {"index beyond the extents", {{{1000, 2000}, 5.0}}, {}, {1000, 2000}, 5.0, true, 1},
        {"negative index", {{{-1, 0}, 6.0}}, {}, {-1, 0}, 6.0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSparseTensor<2> t;
        // Extents of 5 x 5 make {1000, 2000} and {-1, 0} lie outside them, yet both must be stored
        // and read back like any other index.
        t.GetDims() = {5, 5};
        for (const auto& [index, value] : c.sets)
            EXPECT_TRUE(t.SetValue(index, value).IsEmpty());
        for (const auto& [index, value] : c.adds)
            t.Add(index, value);
        // No row expects -1.0, so a read that left the variable untouched would fail.
        double value = -1.0;
        const t_ErrVal err = t.GetValue(c.read, value);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(err.IsEmpty(), c.present);
        EXPECT_EQ(t.Contains(c.read), c.present);
        EXPECT_EQ(t.Size(), c.entries);
        if (c.present) {
            EXPECT_EQ(KeysOf(t).size(), c.entries);
        }
    }
}

TEST(CSparseTensor, IterationRunsInKeyOrderFirstIndexMostSignificant) {
    CSparseTensor<2> t2;
    t2.SetValue({1, 0}, 1.0);
    t2.SetValue({0, 5}, 2.0);
    t2.SetValue({0, 2}, 3.0);
    EXPECT_EQ(KeysOf(t2), (std::vector<std::array<int, 2>>{{0, 2}, {0, 5}, {1, 0}}));
    std::vector<double> values;
    for (const auto& entry : t2)
        values.push_back(entry.second);
    EXPECT_EQ(values, (std::vector<double>{3.0, 2.0, 1.0}));

    CSparseTensor<3> t3;
    t3.Add({1, 0, 0}, 1.0);
    t3.Add({0, 1, 0}, 1.0);
    t3.Add({0, 0, 7}, 1.0);
    t3.Add({0, 0, 1}, 1.0);
    EXPECT_EQ(KeysOf(t3), (std::vector<std::array<int, 3>>{{0, 0, 1}, {0, 0, 7}, {0, 1, 0}, {1, 0, 0}}));

    CSparseTensor<4> t4;
    t4.SetValue({0, 0, 0, 3}, 1.0);
    // Inserted after 3 but listed first: indices compare as signed numbers.
    t4.SetValue({0, 0, 0, -2}, 1.0);
    EXPECT_EQ(KeysOf(t4), (std::vector<std::array<int, 4>>{{0, 0, 0, -2}, {0, 0, 0, 3}}));
}

TEST(CSparseTensor, ClearingRemovesEntriesAndKeepsExtents) {
    CSparseTensor<3> t;
    t.GetDims() = {2, 3, 4};
    t.SetValue({1, 2, 3}, 1.0);
    t.Add({0, 0, 0}, 2.0);
    t.Clear();
    EXPECT_TRUE(t.Empty());
    EXPECT_EQ(t.GetDims(), (std::array<int, 3>{2, 3, 4}));
    double value = 1.0;
    EXPECT_FALSE(t.GetValue({1, 2, 3}, value).IsEmpty());
    EXPECT_EQ(value, 0.0);
}

// The four errors share one text, so they can be told apart only by comparing the t_ErrVal
// objects, which the pairwise loop does. The second half counts allocations around one failing
// read, one successful read and one overwrite.
TEST(CSparseTensor, EachOrderHasItsOwnZeroEntryErrorAndReturningItAllocatesNothing) {
    CSparseTensor<1> t1;
    CSparseTensor<2> t2;
    CSparseTensor<3> t3;
    CSparseTensor<4> t4;
    t1.SetValue({4}, 1.0);
    double v = 0;
    const t_ErrVal errors[] = {t1.GetValue({0}, v), t2.GetValue({0, 0}, v), t3.GetValue({0, 0, 0}, v),
                               t4.GetValue({0, 0, 0, 0}, v)};
    EXPECT_TRUE(errors[0] == AMech::CSparseTensorErrorValues<1>::ERR_ZERO_ENTRY);
    EXPECT_TRUE(errors[1] == AMech::CSparseTensorErrorValues<2>::ERR_ZERO_ENTRY);
    EXPECT_TRUE(errors[2] == AMech::CSparseTensorErrorValues<3>::ERR_ZERO_ENTRY);
    EXPECT_TRUE(errors[3] == AMech::CSparseTensorErrorValues<4>::ERR_ZERO_ENTRY);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(errors[i].what(), "Requested tensor data is zero");
        for (int j = i + 1; j < 4; ++j)
            EXPECT_FALSE(errors[i] == errors[j]);
    }

    bool absentFails = false;
    bool presentSucceeds = false;
    bool setSucceeds = false;
    // Outcomes go into plain bools and are asserted after the second count, which keeps the test
    // framework's own allocations out of the measured stretch. The inner scope also places the
    // destruction of the three error values between the two counts.
    const long before = TestAllocationCount();
    {
        const t_ErrVal absent = t1.GetValue({1}, v);
        const t_ErrVal present = t1.GetValue({4}, v);
        // Index 4 was stored at the start of the test, so this call replaces a value and needs no
        // new entry.
        const t_ErrVal set = t1.SetValue({4}, 2.0);
        absentFails = absent.IsError();
        presentSucceeds = present.IsEmpty();
        setSucceeds = set.IsEmpty();
    }
    const long after = TestAllocationCount();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(absentFails);
    EXPECT_TRUE(presentSucceeds);
    EXPECT_TRUE(setSucceeds);
}

// Adding 1.0 to the copy must give 3.0 there and leave 2.0 in the source; shared storage would
// change both. The extents are copied along with the entries.
TEST(CSparseTensor, CopiesAreIndependent) {
    CSparseTensor<2> a;
    a.GetDims() = {3, 3};
    a.SetValue({1, 1}, 2.0);
    CSparseTensor<2> b = a;
    b.Add({1, 1}, 1.0);
    double va = 0, vb = 0;
    a.GetValue({1, 1}, va);
    b.GetValue({1, 1}, vb);
    EXPECT_EQ(va, 2.0);
    EXPECT_EQ(vb, 3.0);
    EXPECT_EQ(b.GetDims(), a.GetDims());
}
