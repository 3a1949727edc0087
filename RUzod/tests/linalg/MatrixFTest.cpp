/*
 * Pins down the shape, buffer and element rules of the dense matrix types through their public
 * fields. Expected values are largely given in buffer order, not by (i, j): MatrixFC has to hold
 * its columns one after another, MatrixFR its rows. The helpers turn a buffer into a vector for
 * comparison as a whole and test an address for alignment. Failed calls are checked twice, for the
 * exception and for a matrix left as it was.
 */
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <vector>

using namespace RUzod::LinAlg;

namespace {

// Reads n elements in storage order, so equal matrices held by rows and by columns give different
// vectors. Null data with n = 0 gives an empty vector.
template <class M> std::vector<double> Elements(const M& m) {
    return std::vector<double>(m.data, m.data + m.n);
}

// Null passes too, since 0 % 64 is 0, so this tells something only about matrices that have
// elements.
bool Aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

} // namespace

TEST(MatrixF, ConstructorsGiveShapeFillAndAlignedBuffer) {
    const MatrixFC<double> empty;
    EXPECT_EQ(empty.nRow, 0);
    EXPECT_EQ(empty.nCol, 0);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.data, nullptr);

    const MatrixFC<double> filled(3, 5, 2.5);
    EXPECT_EQ(filled.nRow, 3);
    EXPECT_EQ(filled.nCol, 5);
    EXPECT_EQ(filled.Size(), 15);
    EXPECT_EQ(Elements(filled), std::vector<double>(15, 2.5));

    // Both sizes are passed as size_t here, where the matrix above takes int.
    const MatrixFR<int> ints(std::size_t{2}, std::size_t{4}, 7);
    EXPECT_EQ(ints.n, 8);
    EXPECT_EQ(std::vector<int>(ints.data, ints.data + 8), std::vector<int>(8, 7));

    // None of these row counts gives a byte size that is a multiple of 64 (3 x 3 doubles take 72),
    // so the alignment cannot be a by-product of a round size.
    for (const int rows : {1, 3, 7, 17, 100}) {
        const MatrixFC<double> d(rows, 3);
        const MatrixFR<float> f(rows, 3);
        const Vector<int> v(rows);
        EXPECT_TRUE(Aligned(d.data) && Aligned(f.data) && Aligned(v.data)) << rows;
    }

    // A vector without elements still has one column, unlike the empty matrix with 0 x 0.
    const Vector<double> none;
    EXPECT_EQ(none.nRow, 0);
    EXPECT_EQ(none.nCol, 1);
    const Vector<double> column(4, -1.0);
    EXPECT_EQ(column.nRow, 4);
    EXPECT_EQ(column.nCol, 1);
    EXPECT_EQ(Elements(column), std::vector<double>(4, -1.0));
}

TEST(MatrixF, OversizedAndNegativeSizesThrowBoostOverflow) {
    // The smallest size that an int cannot hold.
    const std::size_t big = std::size_t{INT_MAX} + 1;
    EXPECT_THROW(MatrixFC<double>(big, std::size_t{1}), boost::numeric::positive_overflow);
    EXPECT_THROW(MatrixFC<double>(std::size_t{1}, big), boost::numeric::positive_overflow);
    EXPECT_THROW(MatrixFR<int>(std::size_t{2}, big, 0), boost::numeric::positive_overflow);
    EXPECT_THROW(MatrixFC<double>(big, 1), boost::numeric::positive_overflow);
    // CheckedToInt lets this value through as -1, yet a constructor must refuse it, and as a
    // positive overflow, unlike the int -1 further down.
    EXPECT_THROW(MatrixFC<double>(SIZE_MAX, 1), boost::numeric::positive_overflow);
    // Two sizes that fit alone but not as an element count.
    EXPECT_THROW(MatrixFC<double>(65536, 65536), boost::numeric::positive_overflow);
    EXPECT_THROW(MatrixFC<double>(-1, 3), boost::numeric::negative_overflow);

    MatrixFC<double> m(2, 2, 1.0);
    // The sizes have to be checked before a field or the buffer changes, because the old shape and
    // elements are read back after the throw.
    EXPECT_THROW(m.SetSize(-2, 2), boost::numeric::negative_overflow);
    EXPECT_EQ(m.nRow, 2);
    EXPECT_EQ(Elements(m), std::vector<double>(4, 1.0));
}

TEST(MatrixF, CheckedToIntMapsAllBitsToMinusOne) {
    // An int of -1 turned into size_t is SIZE_MAX, so this one value goes back to -1, while its
    // neighbour SIZE_MAX - 1 is refused as too large.
    EXPECT_EQ(CheckedToInt(SIZE_MAX), -1);
    EXPECT_EQ(CheckedToInt(0), 0);
    EXPECT_EQ(CheckedToInt(std::size_t{INT_MAX}), INT_MAX);
    EXPECT_THROW(CheckedToInt(std::size_t{INT_MAX} + 1), boost::numeric::positive_overflow);
    EXPECT_THROW(CheckedToInt(SIZE_MAX - 1), boost::numeric::positive_overflow);
}

TEST(MatrixF, SetSizeKeepsElementsOnlyForTheSameShape) {
    MatrixFC<double> m(2, 3);
    for (int k = 0; k < 6; ++k)
        m.data[k] = k;
    m.SetSize(2, 3);
    EXPECT_EQ(Elements(m), (std::vector<double>{0, 1, 2, 3, 4, 5}));

    // Still six elements but another shape: the contents are deliberately not compared, since they
    // may be relied on only when both sizes stay the same.
    m.SetSize(3, 2);
    EXPECT_EQ(m.nRow, 3);
    EXPECT_EQ(m.nCol, 2);
    EXPECT_EQ(m.n, 6);
    EXPECT_NE(m.data, nullptr);

    m.SetSize(4, 5, 0.5);
    EXPECT_EQ(m.n, 20);
    EXPECT_EQ(Elements(m), std::vector<double>(20, 0.5));

    // Just the counts are checked, which leaves open whether data becomes null.
    m.SetSize(0, 0);
    EXPECT_EQ(m.n, 0);
    EXPECT_EQ(m.Size(), 0);
}

TEST(MatrixF, VectorSetSizeWithValueFillsTheElements) {
    // The fill value reaches a vector's elements as it does a matrix's.
    Vector<double> v(2, 9.0);
    v.SetSize(4, 1, 0.0);
    EXPECT_EQ(v.nRow, 4);
    EXPECT_EQ(v.nCol, 1);
    EXPECT_EQ(Elements(v), std::vector<double>(4, 0.0));

    Vector<int> w;
    w.SetSize(3);
    EXPECT_EQ(w.nRow, 3);
    EXPECT_EQ(w.n, 3);
}

TEST(MatrixF, CopyKeepsBufferOrderWhileConstructorReorders) {
    const double rowMajor[6] = {1, 2, 3, 4, 5, 6}; // rows (1, 2, 3) and (4, 5, 6)
    // The last argument gives the order of the source array, true for rows. Element (1, 0) is then
    // buffer index 1 * 3 + 0 = 3, the value 4.
    const MatrixFR<double> fr(2, 3, rowMajor, true);
    EXPECT_DOUBLE_EQ(fr(0, 2), 3);
    EXPECT_DOUBLE_EQ(fr(1, 0), 4);

    MatrixFC<double> copied(5, 5, 0.0);
    // Copy takes the shape and the buffer as it lies, so the elements change places between
    // storage orders: copied(1, 0) is buffer index 1, the value 2, where fr(1, 0) is 4.
    copied.Copy(fr);
    EXPECT_EQ(copied.nRow, 2);
    EXPECT_EQ(copied.nCol, 3);
    EXPECT_EQ(Elements(copied), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // The converting constructor keeps (i, j) instead and rearranges the buffer: (0, 1) moves from
    // index 1 to index 0 + 1 * 2 = 2.
    const MatrixFC<double> converted(fr);
    EXPECT_EQ(Elements(converted), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(converted(i, j), fr(i, j));

    // Column-ordered values land in their places of the row-major matrix.
    const double columnMajor[6] = {1, 4, 2, 5, 3, 6};
    const MatrixFR<double> fromColumns(2, 3, columnMajor, false);
    EXPECT_EQ(Elements(fromColumns), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    Vector<double> column;
    // A vector keeps its single column, so the 2 x 3 source becomes 6 x 1.
    column.Copy(fr);
    EXPECT_EQ(column.nRow, 6);
    EXPECT_EQ(column.nCol, 1);
    EXPECT_EQ(Elements(column), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(MatrixF, CopiesAreDeepAndMovesTakeTheBuffer) {
    MatrixFC<double> a(2, 2, 1.0);
    MatrixFC<double> b(a);
    b.data[0] = 5;
    EXPECT_DOUBLE_EQ(a.data[0], 1);
    EXPECT_NE(a.data, b.data);

    MatrixFC<double> c;
    c = b;
    EXPECT_EQ(Elements(c), (std::vector<double>{5, 1, 1, 1}));

    // Noted before the move, as c no longer has the address afterwards.
    double* buffer = c.data;
    MatrixFC<double> d(std::move(c));
    EXPECT_EQ(d.data, buffer);
    // The source must give up its pointer, or two matrices would own one buffer.
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.n, 0);
    EXPECT_EQ(c.nRow, 0);

    Vector<int> v(3, 2);
    Vector<int> w;
    w = v;
    EXPECT_EQ(w.nRow, 3);
    EXPECT_EQ(w.nCol, 1);
    EXPECT_EQ(std::vector<int>(w.data, w.data + 3), (std::vector<int>{2, 2, 2}));
}

TEST(MatrixF, ElementOperationsWorkInBufferOrder) {
    // One operation with its expected buffer. The chained case holds only if each call returns the
    // matrix itself: the first element goes 1 * 2 = 2, 2 + 2 = 4, 4 / 2 = 2, whereas a returned
    // copy would leave m merely scaled.
    struct Case {
        const char* name;
        void (*apply)(MatrixFC<double>& m, const MatrixFC<double>& other);
        std::vector<double> expected;
    };
    // this = (1, 2, 4, 8), other = (2, 4, 4, 2) in buffer order.
    const Case cases[] = {
        {"Fill", [](auto& m, auto&) { m.Fill(3); }, {3, 3, 3, 3}},
        {"CopyValues", [](auto& m, auto& o) { m.CopyValues(o); }, {2, 4, 4, 2}},
        {"Scale", [](auto& m, auto&) { m.Scale(-2); }, {-2, -4, -8, -16}},
        {"DivideBy", [](auto& m, auto&) { m.DivideBy(4); }, {0.25, 0.5, 1, 2}},
        {"AddElements", [](auto& m, auto& o) { m.AddElements(o); }, {3, 6, 8, 10}},
        {"SubtractElements", [](auto& m, auto& o) { m.SubtractElements(o); }, {-1, -2, 0, 6}},
        {"MultiplyElements", [](auto& m, auto& o) { m.MultiplyElements(o); }, {2, 8, 16, 16}},
        {"DivideElements", [](auto& m, auto& o) { m.DivideElements(o); }, {0.5, 0.5, 1, 4}},
        {"Chained", [](auto& m, auto& o) { m.Scale(2).AddElements(o).DivideBy(2); }, {2, 4, 6, 9}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the operations change m in place.
        MatrixFC<double> m(2, 2);
        MatrixFC<double> other(2, 2);
        const double mine[4] = {1, 2, 4, 8};
        const double theirs[4] = {2, 4, 4, 2};
        std::copy(mine, mine + 4, m.data);
        std::copy(theirs, theirs + 4, other.data);
        c.apply(m, other);
        // Exact comparison is fine here: the results are small integers or fractions by powers of
        // two, which a double holds without rounding.
        EXPECT_EQ(Elements(m), c.expected) << c.name;
        EXPECT_EQ(Elements(other), (std::vector<double>{2, 4, 4, 2})) << c.name;
    }
}

TEST(MatrixF, SqrtElementsStopsAtTheFirstNegative) {
    Vector<double> v(5);
    const double values[5] = {4, 9, -1, 16, -4};
    std::copy(values, values + 5, v.data);
    EXPECT_FALSE(v.SqrtElements());
    // Roots are taken in place, so the elements before the negative one are already changed, while
    // the 16 after it is untouched.
    EXPECT_EQ(Elements(v), (std::vector<double>{2, 3, -1, 16, -4}));

    Vector<float> w(3);
    // NaN is not less than zero, so it must not count as negative and stop the loop.
    w.data[0] = 0.25f, w.data[1] = std::numeric_limits<float>::quiet_NaN(), w.data[2] = 0;
    EXPECT_TRUE(w.SqrtElements());
    EXPECT_FLOAT_EQ(w.data[0], 0.5f);
    EXPECT_TRUE(std::isnan(w.data[1]));
    EXPECT_FLOAT_EQ(w.data[2], 0);
}
