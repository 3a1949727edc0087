/*
 * Fills, transposes and prints small dense matrices stored by columns and by rows, and compares
 * the outcome with literal values. The block tests read results back through RowsOf, so one
 * row-by-row table serves both storage orders. Block bounds are inclusive, an upper bound of -1
 * reaches the last row or column, and source elements are consumed in sequence. The print tests
 * compare whole strings, so blanks and line ends count as much as digits.
 */
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/MatrixTextView.h"
#include "RUzod/linalg/Vector.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace RUzod::LinAlg;

namespace {

// The matrix row by row, whatever its storage order.
template <class M> std::vector<std::vector<double>> RowsOf(const M& m) {
    std::vector<std::vector<double>> rows(static_cast<size_t>(m.nRow));
    for (int i = 0; i < m.nRow; ++i)
        for (int j = 0; j < m.nCol; ++j)
            rows[static_cast<size_t>(i)].push_back(m(i, j));
    return rows;
}

using Rowset = std::vector<std::vector<double>>;

} // namespace

TEST(MatrixBlock, SetBlockFillsTheClampedRangeInItsReadingOrder) {
    const double src[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        int r0, r1, c0, c1;
        Rowset columnWise; // MatrixFC::SetBlock
        Rowset rowWise;    // MatrixFC::SetBlockRowWise and MatrixFR::SetBlock
    };
    // In the first case the 2 x 2 block takes 1, 2, 3, 4 from the start of src: by columns 1 and 2
    // go down column 0, by rows they fill row 1. The single element case uses just src[0]. A
    // non-negative upper bound below its start, such as 2 to 1, writes nothing.
    const Case cases[] = {
        {"rows 1 to last, all columns", 1, -1, 0, -1, {{0, 0}, {1, 3}, {2, 4}}, {{0, 0}, {1, 2}, {3, 4}}},
        {"upper bounds beyond the matrix", 0, 7, 1, 9, {{0, 1}, {0, 2}, {0, 3}}, {{0, 1}, {0, 2}, {0, 3}}},
        {"single element", 2, 2, 1, 1, {{0, 0}, {0, 0}, {0, 1}}, {{0, 0}, {0, 0}, {0, 1}}},
        {"whole matrix", 0, -1, 0, -1, {{1, 4}, {2, 5}, {3, 6}}, {{1, 2}, {3, 4}, {5, 6}}},
        {"empty row range", 2, 1, 0, -1, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}},
        {"empty column range", 0, -1, 1, 0, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        MatrixFC<double> fc(3, 2, 0.0);
        fc.SetBlock(src, c.r0, c.r1, c.c0, c.c1);
        EXPECT_EQ(RowsOf(fc), c.columnWise) << c.name;

        MatrixFC<double> fcRows(3, 2, 0.0);
        fcRows.SetBlockRowWise(src, c.r0, c.r1, c.c0, c.c1);
        EXPECT_EQ(RowsOf(fcRows), c.rowWise) << c.name;

        MatrixFR<double> fr(3, 2, 0.0);
        fr.SetBlock(src, c.r0, c.r1, c.c0, c.c1);
        EXPECT_EQ(RowsOf(fr), c.rowWise) << c.name;
    }
}

TEST(MatrixBlock, SetBlockRejectsStartsOutsideTheMatrix) {
    const double src[4] = {1, 2, 3, 4};
    MatrixFC<double> fc(3, 2, 0.0);
    // An upper bound may be -1, but a negative start throws. The comparisons at the end show that
    // the rejected calls wrote nothing.
    EXPECT_THROW(fc.SetBlock(src, -1, 1, 0, 0), std::out_of_range);
    EXPECT_THROW(fc.SetBlockRowWise(src, 0, 1, -2, 1), std::out_of_range);
    MatrixFR<double> fr(3, 2, 0.0);
    EXPECT_THROW(fr.SetBlock(src, 0, 0, -1, 1), std::out_of_range);
    EXPECT_EQ(RowsOf(fc), (Rowset{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(RowsOf(fr), (Rowset{{0, 0}, {0, 0}, {0, 0}}));
}

TEST(MatrixBlock, SixtyFourBitBoundsConvertWithChecks) {
    const double src[4] = {1, 2, 3, 4};
    MatrixFC<double> fc(3, 2, 0.0);
    // SIZE_MAX reaches the last row or column, as -1 does for int, so this repeats the first case
    // of the table above.
    fc.SetBlock(src, std::size_t{1}, SIZE_MAX, std::size_t{0}, SIZE_MAX);
    EXPECT_EQ(RowsOf(fc), (Rowset{{0, 0}, {1, 3}, {2, 4}}));

    // 2^31 is one more than INT_MAX: it throws as a start and as an upper bound, whereas an int
    // upper bound such as 9 is clamped.
    const std::size_t big = std::size_t{INT_MAX} + 1;
    EXPECT_THROW(fc.SetBlock(src, std::size_t{0}, std::size_t{1}, std::size_t{0}, big),
                 boost::numeric::positive_overflow);
    EXPECT_THROW(fc.SetBlock(src, big, std::size_t{1}, std::size_t{0}, std::size_t{1}),
                 boost::numeric::positive_overflow);
}

TEST(MatrixBlock, TransposeInPlaceSwapsRowsAndColumns) {
    MatrixFC<double> m(2, 3);
    const double values[6] = {1, 2, 3, 4, 5, 6};
    m.SetBlockRowWise(values, 0, -1, 0, -1);
    // Kept to show that the transposed elements go back into the same allocation.
    const double* buffer = m.data;
    m.TransposeInPlace();
    EXPECT_EQ(m.nRow, 3);
    EXPECT_EQ(m.nCol, 2);
    EXPECT_EQ(m.n, 6);
    EXPECT_EQ(m.data, buffer);
    EXPECT_EQ(RowsOf(m), (Rowset{{1, 4}, {2, 5}, {3, 6}}));
    m.TransposeInPlace();
    EXPECT_EQ(RowsOf(m), (Rowset{{1, 2, 3}, {4, 5, 6}}));

    MatrixFC<double> row(1, 4, 2.0);
    row.TransposeInPlace();
    EXPECT_EQ(row.nRow, 4);
    EXPECT_EQ(row.nCol, 1);
}

TEST(MatrixPrint, MatrixAndVectorForms) {
    const double values[4] = {1, 2, 3, 4};
    MatrixFC<double> fc(2, 2);
    fc.SetBlockRowWise(values, 0, -1, 0, -1);
    std::ostringstream a;
    fc.Print(a);
    EXPECT_EQ(a.str(), "1 2 \n3 4 \n");

    const MatrixFR<double> fr(2, 2, values, true);
    std::ostringstream b;
    fr.Print(b);
    EXPECT_EQ(b.str(), "1 2 \n3 4 \n");

    Vector<int> v(3);
    v[0] = 7, v[1] = -8, v[2] = 9;
    std::ostringstream c;
    v.Print(c);
    EXPECT_EQ(c.str(), "7\n-8\n9\n");

    std::ostringstream d;
    d.precision(3);
    // The temporary vector lives until the end of the full expression, so its pointer is still
    // valid in Print. Precision comes from the stream: 1/3 becomes 0.333.
    MatrixFR<double>(1, 2, std::vector<double>{1.0 / 3, 2.5}.data(), true).Print(d);
    EXPECT_EQ(d.str(), "0.333 2.5 \n");
}

TEST(MatrixPrint, TextFormAlignsNegativeElements) {
    const double values[4] = {1, -2, 3, 4};
    const MatrixFR<double> fr(2, 2, values, true);
    std::ostringstream out;
    out << MatrixTextView<double>::Of(fr);
    // A blank before each non-negative element, ' ' plus two blanks between columns.
    EXPECT_EQ(out.str(), " 1   -2; 3    4;");

    // The same matrix seen column by column.
    const double columns[4] = {1, 3, -2, 4};
    const MatrixTextView<double> view{2, 2, ',', '|', columns, 'C'};
    std::ostringstream other;
    view.Print(other);
    EXPECT_EQ(other.str(), " 1,  -2| 3,   4|");

    std::ostringstream vectorForm;
    // Zero counts as non-negative, so four blanks stand before it: the separator, two blanks and
    // the sign blank.
    const float e[4] = {0.5f, -0.25f, 0, 1};
    vectorForm << MatrixTextView<float>::OfRows(e, 1, 4);
    EXPECT_EQ(vectorForm.str(), " 0.5   -0.25    0    1;");
}
