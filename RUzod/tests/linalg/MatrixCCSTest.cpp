/*
 * Exercises a sparse matrix in compressed column form, where colPtr[j] and colPtr[j + 1] bound
 * column j in rowIdx and values. Small literal matrices are checked array by array, because
 * storage order matters there; random ones are expanded with ToDense and compared with
 * ReferenceGemm or an elementwise sum. Products and sums update their target in place, so the
 * dense expectation is taken from the target before the call. Tests with random data seed their
 * own generator, so the order of draws fixes the data.
 */
#include "RUzod/linalg/MatrixCCS.h"

#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/Vector.h"
#include "RUzod/tests/SparseTestSupport.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using RUzod::LinAlg::Vector;
using namespace kiv_test;

namespace {

std::vector<int> Pointers(const MatrixCCS<double>& m) {
    return std::vector<int>(m.colPtr, m.colPtr + m.nCol + 1);
}
std::vector<int> RowIndices(const MatrixCCS<double>& m) {
    return std::vector<int>(m.rowIdx, m.rowIdx + m.Size());
}
std::vector<double> StoredValues(const MatrixCCS<double>& m) {
    return std::vector<double>(m.values, m.values + m.Size());
}

// A 3 x 3 matrix with unsorted columns: column 0 rows {2, 0}, column 1 none, column 2 rows {1, 2, 0}.
MatrixCCS<double> Unsorted() {
    // Column 1 is empty because its two pointers are both 2. By rows the matrix is 2 0 5, 0 0 3, 1
    // 0 4; the tests below use it to tell whether an operation keeps or sorts the stored order.
    const int colPtr[] = {0, 2, 2, 5};
    const int rows[] = {2, 0, 1, 2, 0};
    const double values[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    return MatrixCCS<double>(3, 3, 5, colPtr, rows, values);
}

} // namespace

TEST(MatrixCCS, SetSizeClearsThePatternAndArraysTakeIt) {
    MatrixCCS<double> m(2, 2, 4);
    m.SetSize(3, 4, 10);
    EXPECT_EQ(m.nRow, 3);
    EXPECT_EQ(m.nCol, 4);
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(Pointers(m), std::vector<int>(5, 0));

    // The last pointer, 4, becomes the size and fits the room for 10 elements asked for above.
    // Null row and value arrays leave those 4 elements with row 0 and value 0.
    const int colPtr[] = {0, 1, 1, 3, 4};
    m.SetArrays(colPtr, nullptr, nullptr);
    EXPECT_EQ(m.Size(), 4);
    EXPECT_EQ(RowIndices(m), std::vector<int>(4, 0));
    EXPECT_EQ(StoredValues(m), std::vector<double>(4, 0.0));
}

TEST(MatrixCCS, FromDenseKeepsNaNAndDropsSignedZeros) {
    MatrixFC<double> dense(2, 2);
    dense(0, 0) = 0.0;
    // -0.0 compares equal to 0.0 and is dropped, while NaN compares unequal to everything and is
    // stored. Column 0 thus ends up empty and the pointers are 0, 0, 2.
    dense(1, 0) = -0.0;
    dense(0, 1) = notANumber;
    dense(1, 1) = 1.0;
    const MatrixCCS<double> m(dense);
    EXPECT_EQ(Pointers(m), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(RowIndices(m), (std::vector<int>{0, 1}));
    EXPECT_TRUE(std::isnan(m.values[0]));
    EXPECT_EQ(m.values[1], 1.0);

    const auto back = m.ToDense();
    EXPECT_TRUE(std::isnan((*back)(0, 1)));
    EXPECT_EQ((*back)(1, 1), 1.0);
    EXPECT_EQ((*back)(0, 0), 0.0);
}

TEST(MatrixCCS, CopiesKeepTheStorageOrder) {
    const MatrixCCS<double> source = Unsorted();
    const MatrixCCS<double> constructed(source);
    MatrixCCS<double> assigned;
    assigned = source;
    // Starts with another shape and room for one element, so Copy has to replace the dimensions
    // and hold five elements.
    MatrixCCS<double> copied(5, 5, 1);
    copied.Copy(source);
    const MatrixCCS<double>* copies[] = {&constructed, &assigned, &copied};
    for (const MatrixCCS<double>* m : copies) {
        EXPECT_EQ(m->nRow, 3);
        EXPECT_EQ(m->nCol, 3);
        EXPECT_EQ(Pointers(*m), Pointers(source));
        EXPECT_EQ(RowIndices(*m), RowIndices(source));
        EXPECT_EQ(StoredValues(*m), StoredValues(source));
    }
    // Self-assignment must not release or clear the arrays it is about to read.
    assigned = assigned;
    EXPECT_EQ(StoredValues(assigned), StoredValues(source));
}

TEST(MatrixCCS, TransposeSortsColumnsAndTakesColumnsInPermutedOrder) {
    const MatrixCCS<double> m = Unsorted();
    const auto t = m.Transposed();
    EXPECT_TRUE(ColumnsSorted(*t));
    const auto dense = m.ToDense();
    const auto denseT = t->ToDense();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ((*denseT)(j, i), (*dense)(i, j));

    // Transposing twice restores the matrix with each column sorted: column 2 goes from rows 1, 2,
    // 0 with values 3, 4, 5 to rows 0, 1, 2 with 5, 3, 4.
    const auto twice = t->Transposed();
    EXPECT_TRUE(ColumnsSorted(*twice));
    EXPECT_EQ(Pointers(*twice), Pointers(m));
    EXPECT_EQ(RowIndices(*twice), (std::vector<int>{0, 2, 0, 1, 2}));
    EXPECT_EQ(StoredValues(*twice), (std::vector<double>{2.0, 1.0, 5.0, 3.0, 4.0}));

    // 2 x 3 with A(r, c) = 10r + c + 1; perm (2, 0, 1): row 0 of the result is column 2 of A.
    MatrixFC<double> a(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            a(r, c) = 10.0 * r + c + 1;
    const int perm[] = {2, 0, 1};
    const auto p = MatrixCCS<double>(a).Transposed(perm);
    ASSERT_EQ(p->nRow, 3);
    ASSERT_EQ(p->nCol, 2);
    const auto pd = p->ToDense();
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ((*pd)(i, r), a(r, perm[i]));
}

TEST(MatrixCCS, ProductsWithVectorsMatchDenseResults) {
    std::mt19937 rng(11);
    const MatrixCCS<double> s = RandomSparse(40, 30, 0.15, rng);
    const auto dense = s.ToDense();
    struct Case {
        char trans;
        bool transposed;
    };
    // 'x' is a letter other than 'N' and 'T' and is expected to transpose like 'T'.
    for (const Case c : {Case{'N', false}, Case{'T', true}, Case{'x', true}}) {
        const int inLength = c.transposed ? 40 : 30;
        const int outLength = c.transposed ? 30 : 40;
        const MatrixFC<double> x = RandomDense(inLength, 1, rng);
        MatrixFC<double> y = RandomDense(outLength, 1, rng);
        MatrixFC<double> expected(y);
        ReferenceGemm(*dense, x, expected, c.transposed, false, 0.7, -1.3);
        s.MultiplyVector(x, y, c.trans, 0.7, -1.3);
        EXPECT_LT(MaxAbsDifference(y, expected), 1e-12) << c.trans;
    }

    Vector<double> x(3, 1.0);
    Vector<double> y(3, 1.0);
    y.data[1] = notANumber;
    // Row 0 gives 2 + 5 = 7 plus 0 times the old 1. Row 1 has 0 times NaN added, which is NaN in
    // floating point.
    Unsorted().MultiplyVector(x, y, 'N', 1.0, 0.0);
    EXPECT_TRUE(std::isnan(y.data[1])) << "beta 0 multiplies, so a NaN stays";
    EXPECT_EQ(y.data[0], 7.0);
}

TEST(MatrixCCS, SymmetricProductReadsOnlyTheLowerTriangle) {
    const MatrixCCS<double> full = Laplacian2D(5, false);
    const MatrixCCS<double> lower = Laplacian2D(5, true);
    std::mt19937 rng(3);
    const MatrixFC<double> x = RandomDense(25, 1, rng);
    const MatrixFC<double> y0 = RandomDense(25, 1, rng);
    MatrixFC<double> fromFull(y0), fromLower(y0), reference(y0);
    // full stores both triangles, yet both calls must give the plain product with the whole
    // matrix. An element below the diagonal acts at (i, j) and (j, i); reading the stored upper
    // one as well would count it twice.
    full.MultiplyVectorSymmetric(x, fromFull, 2.0, 0.5);
    lower.MultiplyVectorSymmetric(x, fromLower, 2.0, 0.5);
    ReferenceGemm(*full.ToDense(), x, reference, false, false, 2.0, 0.5);
    EXPECT_LT(MaxAbsDifference(fromFull, reference), 1e-12);
    EXPECT_LT(MaxAbsDifference(fromLower, reference), 1e-12);
}

TEST(MatrixCCS, AddScaledToMatchesDenseSumOverTheUnionPattern) {
    std::mt19937 rng(5);
    // With alpha 0 the elements found just in a are still expected to be stored in b, as zeros:
    // the size is checked against the union of both patterns.
    for (const double alpha : {1.0, -2.5, 0.0}) {
        const MatrixCCS<double> a = RandomSparse(25, 20, 0.2, rng);
        MatrixCCS<double> b = RandomSparse(25, 20, 0.2, rng);
        const auto da = a.ToDense();
        const auto db = b.ToDense();
        a.AddScaledTo(b, alpha);
        const auto sum = b.ToDense();
        for (int k = 0; k < sum->n; ++k)
            EXPECT_NEAR(sum->data[k], db->data[k] + alpha * da->data[k], 1e-12);
        int unionCount = 0;
        for (int k = 0; k < sum->n; ++k)
            unionCount += (da->data[k] != 0.0 || db->data[k] != 0.0);
        EXPECT_EQ(b.Size(), unionCount) << "alpha " << alpha;
    }

    // Rows of B come first in B's order, then those only A has, in A's order.
    const int aPtr[] = {0, 3};
    // Row 1 is in both, giving 10 + 2 = 12 in b's first place. Row 2 keeps 20, then rows 3 and 0
    // are appended with 1 and 3, so the result is not sorted.
    const int aRows[] = {3, 1, 0};
    const double aValues[] = {1.0, 2.0, 3.0};
    const int bPtr[] = {0, 2};
    const int bRows[] = {1, 2};
    const double bValues[] = {10.0, 20.0};
    const MatrixCCS<double> a(4, 1, 3, aPtr, aRows, aValues);
    MatrixCCS<double> b(4, 1, 2, bPtr, bRows, bValues);
    a.AddScaledTo(b, 1.0);
    EXPECT_EQ(RowIndices(b), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(StoredValues(b), (std::vector<double>{12.0, 20.0, 1.0, 3.0}));

    const MatrixCCS<double> m = Unsorted();
    MatrixCCS<double> copy(m);
    m.AddScaledTo(copy, -1.0);
    EXPECT_EQ(Pointers(copy), Pointers(m));
    EXPECT_EQ(RowIndices(copy), RowIndices(m));
    EXPECT_EQ(StoredValues(copy), std::vector<double>(5, 0.0)) << "cancelled elements stay stored";
}

TEST(MatrixCCS, MixedProductsMatchDenseResultsForEveryTransposition) {
    std::mt19937 rng(7);
    const MatrixCCS<double> s = RandomSparse(30, 20, 0.2, rng);
    const auto sd = s.ToDense();
    struct Case {
        char tS, tD;
    };
    for (const Case c : {Case{'N', 'N'}, Case{'N', 'T'}, Case{'T', 'N'}, Case{'C', 'T'}}) {
        const bool tS = c.tS != 'N', tD = c.tD != 'N';
        // s is 30 x 20, so op(S) has 20 columns as it stands and 30 when transposed; d must have
        // that many rows after its own transposition.
        const int inner = tS ? 30 : 20;
        const int outRows = tS ? 20 : 30;
        // Sparse times dense.
        MatrixFC<double> d = tD ? RandomDense(7, inner, rng) : RandomDense(inner, 7, rng);
        MatrixFC<double> y = RandomDense(outRows, 7, rng);
        MatrixFC<double> expected(y);
        ReferenceGemm(*sd, d, expected, tS, tD, -0.5, 2.0);
        MultiplySparseDense(s, d, y, c.tS, c.tD, -0.5, 2.0);
        EXPECT_LT(MaxAbsDifference(y, expected), 1e-12) << c.tS << c.tD;
        // Dense times sparse: op(D) has as many columns as op(S) has rows.
        const int sRows = tS ? 20 : 30;
        const int outCols = tS ? 30 : 20;
        MatrixFC<double> d2 = tD ? RandomDense(sRows, 6, rng) : RandomDense(6, sRows, rng);
        MatrixFC<double> y2 = RandomDense(6, outCols, rng);
        MatrixFC<double> expected2(y2);
        ReferenceGemm(d2, *sd, expected2, tD, tS, 1.5, -1.0);
        MultiplyDenseSparse(d2, s, y2, c.tD, c.tS, 1.5, -1.0);
        EXPECT_LT(MaxAbsDifference(y2, expected2), 1e-12) << c.tD << c.tS;
    }

    // An empty product leaves Y unscaled, even for beta 0.
    MatrixFC<double> d(4, 2, 1.0);
    MatrixFC<double> y3(3, 2, notANumber);
    MultiplySparseDense(MatrixCCS<double>(3, 4, 0), d, y3, 'N', 'N', 1.0, 0.0, 0, 2);
    EXPECT_TRUE(std::isnan(y3.data[0])) << "m = 0 returns before scaling";
}

TEST(MatrixCCS, RebuildingSyrkMatchesTheDenseProductOnTheTriangle) {
    std::mt19937 rng(13);
    struct Case {
        char trans, uplo;
    };
    // 'N' forms A*A^T, 15 x 15, and 'T' forms A^T*A, 12 x 12. An uplo of 0 asks for both
    // triangles.
    for (const Case c : {Case{'N', 'L'}, Case{'T', 'L'}, Case{'N', 'U'}, Case{'T', 0}}) {
        const MatrixCCS<double> a = RandomSparse(15, 12, 0.25, rng);
        const int d = c.trans == 'N' ? 15 : 12;
        MatrixCCS<double> y = RandomSparse(d, d, 0.2, rng);
        const auto y0 = y.ToDense();
        MatrixFC<double> expected(*y0);
        ReferenceGemm(*a.ToDense(), *a.ToDense(), expected, c.trans != 'N', c.trans == 'N', 0.5, 3.0);
        a.Syrk(y, c.trans, 0.5, 3.0, c.uplo, false);
        EXPECT_TRUE(ColumnsSorted(y));
        const auto result = y.ToDense();
        for (int j = 0; j < d; ++j)
            for (int i = 0; i < d; ++i) {
                // y can start with elements on both sides of the diagonal. The rebuild drops those
                // outside the chosen triangle, so 0 is expected there and not the old value times
                // 3.
                const bool inTriangle = c.uplo == 0 || (c.uplo == 'L' ? i >= j : i <= j);
                EXPECT_NEAR((*result)(i, j), inTriangle ? expected(i, j) : 0.0, 1e-12)
                    << c.trans << " " << int(c.uplo) << " (" << i << "," << j << ")";
            }
    }
}

TEST(MatrixCCS, RebuildingSyrkReplacesYForBetaZeroAndKeepsItsElementsForNaN) {
    // A = [1 0; 0 0]: A*A^T has the single element (0, 0).
    const int aPtr[] = {0, 1, 1};
    const int aRows[] = {0};
    const double aValues[] = {1.0};
    const MatrixCCS<double> a(2, 2, 1, aPtr, aRows, aValues);
    // y holds 5 and 6 in column 0 and 7 at (1, 1), all in the lower triangle. With beta 0 these
    // vanish from the pattern and the product's 1 at (0, 0) is all that remains.
    const int yPtr[] = {0, 2, 3};
    const int yRows[] = {0, 1, 1};
    const double yValues[] = {5.0, 6.0, 7.0};

    MatrixCCS<double> replaced(2, 2, 3, yPtr, yRows, yValues);
    a.Syrk(replaced, 'N', 1.0, 0.0, 'L', false);
    EXPECT_EQ(Pointers(replaced), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(StoredValues(replaced), (std::vector<double>{1.0}));

    MatrixCCS<double> kept(2, 2, 3, yPtr, yRows, yValues);
    // NaN is not equal to 0, so y's elements are scaled and stay: all three become NaN, at (0, 0)
    // even with the product's 1 added.
    a.Syrk(kept, 'N', 1.0, notANumber, 'L', false);
    EXPECT_EQ(Pointers(kept), (std::vector<int>{0, 2, 3}));
    for (double v : StoredValues(kept))
        EXPECT_TRUE(std::isnan(v));
}

TEST(MatrixCCS, KeepPatternSyrkUpdatesOnlyStoredTriangleElements) {
    std::mt19937 rng(17);
    for (const char trans : {'N', 'T'}) {
        const MatrixCCS<double> a = RandomSparse(10, 8, 0.3, rng);
        const int d = trans == 'N' ? 10 : 8;
        MatrixCCS<double> y = RandomSparse(d, d, 0.5, rng);
        const MatrixCCS<double> before(y);
        MatrixFC<double> product(d, d, 0.0);
        ReferenceGemm(*a.ToDense(), *a.ToDense(), product, trans != 'N', trans == 'N', 1.0, 0.0);
        a.Syrk(y, trans, 2.0, -1.0, 'L', true);
        // A differing pattern has to end the test here, because the loop uses positions in y to
        // index the values of before.
        ASSERT_EQ(Pointers(y), Pointers(before));
        ASSERT_EQ(RowIndices(y), RowIndices(before));
        for (int j = 0; j < d; ++j)
            for (int k = y.colPtr[j]; k < y.colPtr[j + 1]; ++k) {
                const int r = y.rowIdx[k];
                // Elements above the diagonal are left alone, not even multiplied by beta; product
                // elements at positions y does not store are lost.
                const double expected = r >= j ? -before.values[k] + 2.0 * product(r, j) : before.values[k];
                EXPECT_NEAR(y.values[k], expected, 1e-12);
            }
    }
}

TEST(MatrixCCS, TripletsAndSixtyFourBitInputs) {
    const std::int64_t rows[] = {2, 0, 1, 0};
    const std::int64_t cols[] = {1, 1, 0, 2};
    const double values[] = {1.0, 2.0, 3.0, 4.0};
    // Column 1 receives rows 2 and 0 in the order of the triplets, so this constructor groups by
    // column without sorting rows.
    const MatrixCCS<double> m(rows, cols, values, 3, 3, 4);
    EXPECT_EQ(Pointers(m), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(RowIndices(m), (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(StoredValues(m), (std::vector<double>{3.0, 1.0, 2.0, 4.0}));

    // 2^31 is the first value a 32-bit int cannot hold. It is tried as row count and as row index;
    // the later call with small values shows that 64-bit input as such is accepted.
    const std::int64_t big = std::int64_t(1) << 31;
    const std::int64_t colPtr[] = {0, 1};
    const std::int64_t badRows[] = {big};
    const std::int64_t okRows[] = {0};
    EXPECT_THROW(MatrixCCS<double>(big, 1, 1, colPtr, okRows, values), boost::numeric::positive_overflow);
    EXPECT_THROW(MatrixCCS<double>(1, 1, 1, colPtr, badRows, values), boost::numeric::positive_overflow);
    const MatrixCCS<double> ok(std::int64_t(1), std::int64_t(1), std::int64_t(1), colPtr, okRows, values);
    EXPECT_EQ(ok.Size(), 1);
    // Row 3 fits an int but lies outside 3 rows, so the range check and not the conversion throws.
    // The count of 1 limits the input to the first triplet.
    const std::int64_t outside[] = {3};
    EXPECT_THROW(MatrixCCS<double>(outside, cols, values, 3, 3, 1), std::out_of_range);
}
