/*
 * Exercises the dense linear algebra wrappers, from vector operations through products and solves
 * to factorisations, eigenvalues and a product stored in sparse form. Expected results come from
 * small cases worked by hand, from a reference product, or from a known solution X whose
 * right-hand side is computed first and then solved back. Many routines overwrite their arguments,
 * so the tests hand them copies and keep the originals for comparison. Random matrices come from
 * generators with fixed seeds.
 */
#include "RUzod/linalg/DenseLinAlg.h"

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
#include <vector>

using namespace RUzod::LinAlg;
using kiv_test::MaxAbsDifference;
using kiv_test::notANumber;
using kiv_test::RandomDense;
using kiv_test::ReferenceGemm;

namespace {

// Gives 1, 2, ..., n, so that a sum reveals which elements took part.
Vector<double> Sequence(int n) {
    Vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v.data[i] = i + 1.0;
    return v;
}

// With transA the rows of the result are the columns of a. The factors 1 and 0 make it a plain
// product with nothing carried over.
MatrixFC<double> Product(const MatrixFC<double>& a, const MatrixFC<double>& b, bool transA = false) {
    MatrixFC<double> y(transA ? a.nCol : a.nRow, b.nCol, 0.0);
    ReferenceGemm(a, b, y, transA, false, 1.0, 0.0);
    return y;
}

// Takes the largest deviation of QᵀQ from the identity, which tests the length of the columns and
// their mutual right angles together.
double OrthogonalityError(const MatrixFC<double>& q) {
    MatrixFC<double> qtq = Product(q, q, true);
    double e = 0.0;
    for (int i = 0; i < qtq.nRow; ++i)
        for (int j = 0; j < qtq.nCol; ++j)
            e = std::max(e, std::fabs(qtq(i, j) - (i == j ? 1.0 : 0.0)));
    return e;
}

} // namespace

TEST(DenseLinAlg, VectorCountsDefaultFromOffsetAndStride) {
    const Vector<double> x = Sequence(7);
    const Vector<double> y(7, 1.0);
    // Elements 2, 4 and 6 (values 3, 5, 7) against ones.
    EXPECT_EQ(Dot(x, y, -1, 2, 0, 2, 1), 15.0);
    // All arguments left out means the whole vector: 1 + 4 + 9 + 16 + 25 + 36 + 49 = 140.
    EXPECT_EQ(Dot(x, x), 140.0);
    EXPECT_DOUBLE_EQ(Nrm2(Sequence(5)), std::sqrt(55.0));
    // An explicit count of 0 means no elements, whereas -1 asks for the count to be derived from
    // length, offset and stride.
    EXPECT_EQ(Nrm2(x, 0), 0.0);
    EXPECT_EQ(Nrm2(x, -1, 7), 0.0) << "nothing after the offset";

    Vector<double> s = Sequence(6);
    Scal(s, 10.0, -1, 1, 2); // elements 1, 3, 5
    EXPECT_EQ(std::vector<double>(s.data, s.data + 6), (std::vector<double>{1, 20, 3, 40, 5, 60}));

    Vector<double> target(4, 1.0);
    // Offset 0 applies to x and offset 1 to the target, so target[0] stays 1 and the others become
    // 1 + 2 * {1, 2, 3}.
    Axpy(Sequence(3), target, 2.0, 0, 1); // count from x: 3
    EXPECT_EQ(std::vector<double>(target.data, target.data + 4), (std::vector<double>{1, 3, 5, 7}));
    Axpy(Sequence(3), target, 2.0, 3, 0); // nothing from offset 3 on
    EXPECT_EQ(target.data[0], 1.0);
}

TEST(DenseLinAlg, RotationsOfTwoRows) {
    double c = 0.0, s = 0.0;
    // The hypotenuse is 5, so c = 3/5 and s = 4/5.
    Rotg(3.0, 4.0, &c, &s);
    EXPECT_DOUBLE_EQ(c, 0.6);
    EXPECT_DOUBLE_EQ(s, 0.8);

    // Rows 0 and 1 of a 2 x 3 matrix, from column 1 on (offset 2 lies in column 1).
    MatrixFC<double> a(2, 3);
    for (int j = 0; j < 3; ++j) {
        a(0, j) = 3.0;
        a(1, j) = 4.0;
    }
    // Offsets 2 and 3 are the entries (0, 1) and (1, 1) in column-major order, and the rotation
    // runs on to the last column. There 0.6 * 3 + 0.8 * 4 = 5 and 0.6 * 4 - 0.8 * 3 = 0, while
    // column 0 lies before the offsets and keeps its values.
    Rot(a, 2, 3, &c, &s);
    EXPECT_EQ(a(0, 0), 3.0);
    EXPECT_EQ(a(1, 0), 4.0);
    for (int j = 1; j < 3; ++j) {
        EXPECT_NEAR(a(0, j), 5.0, 1e-15);
        EXPECT_NEAR(a(1, j), 0.0, 1e-15);
    }
}

TEST(DenseLinAlg, EmptyMatrixVectorProductsStillScale) {
    const MatrixFC<double> a(3, 0);
    const Vector<double> x(0);
    struct Case {
        char trans;
        int m, n;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {'N', 3, 0, {2, 4, 6, 4}}, // n = 0: the 3 elements of y scaled by beta
        {'N', 0, 0, {1, 2, 3, 4}}, // m = 0: nothing
        {'T', 3, 0, {1, 2, 3, 4}}, // n = 0 with 'T': nothing
        {'T', 0, 2, {2, 4, 3, 4}}, // m = 0 with 'T': n elements scaled
    };
    // What gets scaled depends on the length of the result, which is m for 'N' and n for 'T'. The
    // vector has four elements in each case, so scaling too many of them would show.
    for (const Case& c : cases) {
        Vector<double> y = Sequence(4);
        Gemv(a, x, y, c.trans, 1.0, 2.0, c.m, c.n);
        EXPECT_EQ(std::vector<double>(y.data, y.data + 4), c.expected) << c.trans << c.m << c.n;
    }

    std::mt19937 rng(1);
    const MatrixFC<double> b = RandomDense(5, 4, rng);
    const MatrixFC<double> v = RandomDense(5, 1, rng);
    MatrixFC<double> y = RandomDense(4, 1, rng);
    // Copied before the call, as both products start from the same old y.
    MatrixFC<double> expected(y);
    ReferenceGemm(b, v, expected, true, false, 0.5, -1.0);
    Gemv(b, v, y, 'T', 0.5, -1.0);
    EXPECT_LT(MaxAbsDifference(y, expected), 1e-14);
}

TEST(DenseLinAlg, MatrixProductsTakeTheirSizesFromTheOperands) {
    std::mt19937 rng(2);
    const MatrixFC<double> a = RandomDense(4, 3, rng);
    const MatrixFC<double> b = RandomDense(4, 2, rng);
    MatrixFC<double> y = RandomDense(3, 2, rng);
    MatrixFC<double> expected(y);
    ReferenceGemm(a, b, expected, true, false, 2.0, 0.5);
    Gemm(a, b, y, 'T', 'N', 2.0, 0.5);
    EXPECT_LT(MaxAbsDifference(y, expected), 1e-14);

    // A of 0 rows: Y untouched even for beta 0.
    MatrixFC<double> untouched(2, 2, notANumber);
    // Had beta been applied, the zero would have replaced the NaN, so a NaN that survives proves
    // that Y was not written.
    Gemm(MatrixFC<double>(0, 3), RandomDense(3, 2, rng), untouched, 'N', 'N', 1.0, 0.0);
    EXPECT_TRUE(std::isnan(untouched.data[0]));
    // k = 0 with m, n positive: Y becomes beta*Y.
    MatrixFC<double> scaled(2, 2, 3.0);
    Gemm(MatrixFC<double>(2, 0), MatrixFC<double>(0, 2), scaled, 'N', 'N', 1.0, 2.0);
    EXPECT_EQ(scaled(1, 1), 6.0);

    // Syrk on the lower triangle; the upper one is left alone.
    MatrixFC<double> s(3, 3, -7.0);
    // The filler -7 marks the upper triangle as unwritten. With 'T' the 4 x 3 operand gives the 3
    // x 3 product AᵀA.
    Syrk(a, s, 'T', 1.0, 0.0, 'L');
    const MatrixFC<double> ata = Product(a, a, true);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s(i, j), i >= j ? ata(i, j) : -7.0, 1e-14);

    // Symv with the lower triangle.
    Vector<double> sx(3, 1.0);
    Vector<double> sy(3, 0.0);
    // Uses the result of Syrk, whose upper triangle still holds -7, so reading the wrong half
    // would spoil the sums. With a vector of ones, each element is a row sum of AᵀA.
    Symv(s, sx, sy, 1.0, 0.0, 'L');
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sy.data[i], ata(i, 0) + ata(i, 1) + ata(i, 2), 1e-13);
}

TEST(DenseLinAlg, TriangularSolvesOnEitherSide) {
    MatrixFC<double> u(3, 3, 0.0);
    u(0, 0) = 2;
    u(0, 1) = 1;
    u(0, 2) = -1;
    u(1, 1) = 3;
    u(1, 2) = 2;
    u(2, 2) = 4;
    std::mt19937 rng(3);
    const MatrixFC<double> x = RandomDense(3, 2, rng);
    // The solution is chosen first and the right-hand side computed from it, so the solve, which
    // replaces b, must bring x back.
    MatrixFC<double> b = Product(u, x); // U*X
    Trsm(u, b, 'L', 'N', 'U', 'N', 1.0);
    EXPECT_LT(MaxAbsDifference(b, x), 1e-14);

    // From the right the triangle of order 3 meets the columns, so this X has three columns
    // instead of three rows.
    const MatrixFC<double> xr = RandomDense(2, 3, rng);
    MatrixFC<double> br = Product(xr, u); // X*U
    Trsm(u, br, 'R', 'N', 'U', 'N', 1.0);
    EXPECT_LT(MaxAbsDifference(br, xr), 1e-14);
}

TEST(DenseLinAlg, FactorisationsSolveAndReportTheirInfo) {
    std::mt19937 rng(4);
    MatrixFC<double> a = RandomDense(5, 5, rng);
    // Adding to the diagonal moves the random matrix away from singular, which the tolerance on
    // the solution below relies on.
    for (int i = 0; i < 5; ++i)
        a(i, i) += 5.0;
    const MatrixFC<double> x = RandomDense(5, 2, rng);
    const MatrixFC<double> b = Product(a, x);

    // The factors replace the copy, because a itself is needed again for the symmetric matrices
    // further down.
    MatrixFC<double> lu(a);
    MatrixFC<int> pivots(5, 1);
    ASSERT_EQ(LUFactor(lu, pivots), 0);
    MatrixFC<double> solution(b);
    // The factors only make sense with the pivots of the same LUFactor call, so the two must stay
    // together.
    ASSERT_EQ(LUSolve(lu, solution, pivots, 'N'), 0);
    EXPECT_LT(MaxAbsDifference(solution, x), 1e-12);

    // In a matrix of ones, elimination leaves 1 - 1 = 0 as the second pivot. The result counts
    // columns from one.
    MatrixFC<double> singular(2, 2, 1.0);
    MatrixFC<int> p2(2, 1);
    EXPECT_EQ(LUFactor(singular, p2), 2) << "a zero pivot in column 2";
    MatrixFC<double> empty(0, 5);
    EXPECT_EQ(LUFactor(empty, pivots), 0);

    // Symmetric positive definite A^T A + I: Cholesky, and the symmetric indefinite solve of A + A^T.
    MatrixFC<double> spd = Product(a, a, true);
    for (int i = 0; i < 5; ++i)
        spd(i, i) += 1.0;
    const MatrixFC<double> spdB = Product(spd, x);
    MatrixFC<double> chol(spd);
    ASSERT_EQ(Cholesky(chol, 'L'), 0);
    MatrixFC<double> cholX(spdB);
    ASSERT_EQ(CholeskySolve(chol, cholX, 'L'), 0);
    EXPECT_LT(MaxAbsDifference(cholX, x), 1e-12);
    MatrixFC<double> notPositive(2, 2, 0.0);
    notPositive(0, 0) = -1.0;
    // The first pivot is already negative, so the failure is reported for column 1.
    EXPECT_EQ(Cholesky(notPositive, 'U'), 1);

    MatrixFC<double> sym(5, 5);
    // Subtracting 12 takes away the weight on the diagonal: a random entry r became r + 5, and 2 *
    // (r + 5) - 12 = 2r - 2, which is negative for r below 1. Such a matrix is symmetric but not
    // positive definite, so it needs the indefinite solver.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            sym(i, j) = a(i, j) + a(j, i) - (i == j ? 12.0 : 0.0);
    MatrixFC<double> symB = Product(sym, x);
    MatrixFC<double> symCopy(sym);
    // The solution replaces symB, and the matrix is passed as a copy.
    ASSERT_EQ(SolveSymmetric(symCopy, symB, pivots, 'U'), 0);
    EXPECT_LT(MaxAbsDifference(symB, x), 1e-11);
}

TEST(DenseLinAlg, EigenvaluesOfKnownMatrices) {
    // [2 1; 1 2] has eigenvalues 1 and 3 with vectors (1, -1) and (1, 1) over sqrt(2).
    MatrixFC<double> s(2, 2, 1.0);
    s(0, 0) = s(1, 1) = 2.0;
    Vector<double> w(2);
    ASSERT_EQ(SymmetricEigen(s, w, 'V', 'L'), 0);
    EXPECT_NEAR(w.data[0], 1.0, 1e-14);
    EXPECT_NEAR(w.data[1], 3.0, 1e-14);
    // An eigenvector is determined only up to its sign, so the test looks at the magnitude and at
    // how the components relate, not at their signs.
    EXPECT_NEAR(std::fabs(s(0, 1)), std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(s(0, 1), s(1, 1), 1e-14);
    EXPECT_NEAR(s(0, 0), -s(1, 0), 1e-14);

    // A quarter turn has eigenvalues +-i.
    MatrixFC<double> r(2, 2, 0.0);
    r(0, 1) = -1.0;
    r(1, 0) = 1.0;
    Vector<double> wr(2), wi(2);
    MatrixFC<double> vl(2, 2), vr(2, 2);
    ASSERT_EQ(GeneralEigen(r, wr, wi, vl, vr, 'N', 'V'), 0);
    EXPECT_NEAR(wr.data[0], 0.0, 1e-14);
    EXPECT_NEAR(std::fabs(wi.data[0]), 1.0, 1e-14);
    // The two conjugate eigenvalues may come in either order, so only their opposite signs are
    // fixed.
    EXPECT_NEAR(wi.data[0], -wi.data[1], 1e-14);
}

TEST(DenseLinAlg, QRFactorsAndTheirOrthogonalFactor) {
    std::mt19937 rng(5);
    struct Case {
        int m, n;
    };
    for (const Case c : {Case{4, 2}, Case{3, 3}, Case{10, 3}}) {
        const MatrixFC<double> a = RandomDense(c.m, c.n, rng);
        MatrixFC<double> f(a);
        Vector<double> tau(c.n);
        ASSERT_EQ(QR(f, tau), 0);
        // Q is requested whole, m x m, although the factorisation holds only n reflectors;
        // Product(q, r) below needs all m columns.
        MatrixFC<double> q(c.m, c.m, notANumber);
        ASSERT_EQ(QRFormQ(f, tau, q), 0);
        EXPECT_LT(OrthogonalityError(q), 1e-14) << c.m << "x" << c.n;
        MatrixFC<double> r(c.m, c.n, 0.0);
        // R occupies f on and above the diagonal. What lies below belongs to the reflectors and
        // must not be copied.
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i <= std::min(j, c.m - 1); ++i)
                r(i, j) = f(i, j);
        EXPECT_LT(MaxAbsDifference(Product(q, r), a), 1e-14) << c.m << "x" << c.n;

        // Q^T applied from the left turns A into R.
        MatrixFC<double> z(a);
        // Applies the reflectors directly, without forming Q, and must agree with R including its
        // zeros below the diagonal.
        ASSERT_EQ(QRApplyQ(f, tau, z, 'L', 'T'), 0);
        EXPECT_LT(MaxAbsDifference(z, r), 1e-14);
    }

    const MatrixFC<double> a = RandomDense(6, 3, rng);
    MatrixFC<double> f(a);
    Vector<double> tau(3);
    MatrixFC<int> jpvt(3, 1, 0);
    ASSERT_EQ(QRPivoted(f, jpvt, tau), 0);
    // Sorting a copy checks only that each column occurs once; the order chosen by the pivoting is
    // left open.
    std::vector<int> columns(jpvt.data, jpvt.data + 3);
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 3})) << "a permutation of the columns (one-based)";
}

TEST(DenseLinAlg, SingularValuesLeaveTheInputAlone) {
    std::mt19937 rng(6);
    const MatrixFC<double> a = RandomDense(5, 3, rng);
    const MatrixFC<double> before(a);
    Vector<double> s(3);
    MatrixFC<double> u(5, 5), vt(3, 3);
    ASSERT_EQ(SVD(a, s, u, vt, 'A', 'A'), 0);
    // Demands exactly zero and not a tolerance, since the input must not change at all.
    EXPECT_EQ(MaxAbsDifference(a, before), 0.0);
    // Sigma has the 5 x 3 shape of A so that the 5 x 5 and 3 x 3 factors fit around it. The factor
    // vt is already transposed and is used as it stands.
    MatrixFC<double> sigma(5, 3, 0.0);
    for (int i = 0; i < 3; ++i)
        sigma(i, i) = s.data[i];
    EXPECT_LT(MaxAbsDifference(Product(Product(u, sigma), vt), a), 1e-14);
    EXPECT_GE(s.data[0], s.data[1]);
    EXPECT_GE(s.data[1], s.data[2]);
}

TEST(DenseLinAlg, SetSizeFillRejectsSizesBeyondInt) {
    MatrixFC<double> m;
    SetSizeFill(m, 2, 3, 1.5);
    EXPECT_EQ(m.nRow, 2);
    EXPECT_EQ(m.nCol, 3);
    EXPECT_EQ(m.data[5], 1.5);
    // The value 2^31 is one more than the largest 32-bit int, and 2^32 would be cut to 0 by a
    // plain conversion. Both must throw instead of producing a wrong size.
    EXPECT_THROW(SetSizeFill(m, std::int64_t(1) << 31, 1, 0.0), boost::numeric::positive_overflow);
    EXPECT_THROW(SetSizeFill(m, 1, std::int64_t(1) << 32, 0.0), boost::numeric::positive_overflow);
}

TEST(DenseLinAlg, SyrkIntoSparseStoresTheCompleteTriangle) {
    std::mt19937 rng(7);
    const MatrixFC<double> a = RandomDense(3, 4, rng);
    // Holds the full product, so the same reference serves both triangles.
    const MatrixFC<double> aat = [&] {
        MatrixFC<double> p(3, 3, 0.0);
        ReferenceGemm(a, a, p, false, true, 1.0, 0.0);
        return p;
    }();
    struct Case {
        char uplo;
        std::vector<int> colPtr, rows;
    };
    // For 'L' the columns hold 3, 2 and 1 entries, giving the column pointers 0, 3, 5, 6; for 'U'
    // they hold 1, 2 and 3, giving 0, 1, 3, 6. Row indices ascend within each column.
    const Case cases[] = {{'L', {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2}}, {'U', {0, 1, 3, 6}, {0, 0, 1, 0, 1, 2}}};
    for (const Case& c : cases) {
        // Old Y: the full 3 x 3 matrix of ones; only its triangle counts with beta 2.
        MatrixCCS<double> y(MatrixFC<double>(3, 3, 1.0));
        // The old Y stores nine entries and the new one six. Each is half the product plus 2 * 1
        // from the old value.
        SyrkIntoSparse(a, y, 'N', 0.5, 2.0, c.uplo);
        ASSERT_EQ(std::vector<int>(y.colPtr, y.colPtr + 4), c.colPtr);
        ASSERT_EQ(std::vector<int>(y.rowIdx, y.rowIdx + 6), c.rows);
        for (int j = 0; j < 3; ++j)
            for (int k = y.colPtr[j]; k < y.colPtr[j + 1]; ++k)
                EXPECT_NEAR(y.values[k], 0.5 * aat(y.rowIdx[k], j) + 2.0, 1e-14);
    }
    // A zero product keeps its complete triangle of explicit zeros.
    MatrixCCS<double> y(3, 3, 0);
    SyrkIntoSparse(MatrixFC<double>(3, 2, 0.0), y, 'N', 1.0, 0.0, 'L');
    EXPECT_EQ(y.Size(), 6);
}
