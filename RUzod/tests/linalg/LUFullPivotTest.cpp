/*
 * Checks an LU factorisation with full pivoting and the solver that goes with it, on row-major
 * matrices. The factorisation overwrites the matrix with L and U, fills up to two permutation
 * vectors and returns the rank; the solver takes these results, overwrites the right-hand sides
 * with the solution and returns how many of their entries could not be satisfied. The tests
 * compare both with hand-worked cases, with LAPACK within tolerances, and with a plain elimination
 * that must agree bit for bit. Matrices come from generators with fixed seeds or from a table of
 * awkward inputs.
 */
#include "RUzod/linalg/LUFullPivot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <lapacke.h>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace RUzod::LinAlg;

// LAPACK's LU factorisation with complete pivoting. LAPACKE has no wrapper for it, so the
// Fortran routine is called directly (column-major, 1-based exchange sequences).
extern "C" void dgetc2_(const lapack_int* n, double* a, const lapack_int* lda, lapack_int* ipiv,
                        lapack_int* jpiv, lapack_int* info);

namespace {

using Values = std::vector<double>;

// The generator is passed by reference and advances by m · n draws, so adding or moving a call
// changes the matrices drawn after it.
Values RandomMatrix(std::mt19937& random, int m, int n) {
    std::uniform_real_distribution<double> value(-1, 1);
    Values a(static_cast<size_t>(m * n));
    for (double& x : a)
        x = value(random);
    return a;
}

// Row-major product of an m × k and a k × n matrix.
Values Multiply(const Values& a, const Values& b, int m, int k, int n) {
    Values p(static_cast<size_t>(m * n), 0.0);
    // The inner loop runs along a row of b and a row of p, both contiguous. Each entry is a
    // running sum, which is why p has to start at zero.
    for (int i = 0; i < m; ++i)
        for (int t = 0; t < k; ++t)
            for (int j = 0; j < n; ++j)
                p[i * n + j] += a[i * k + t] * b[t * n + j];
    return p;
}

// The length of a decides how many entries are compared, so b must be at least as long.
double LargestDifference(const Values& a, const Values& b) {
    double worst = 0;
    for (size_t k = 0; k < a.size(); ++k)
        worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
}

// Rank by LAPACK's singular values: those above 1e-10 times the largest.
int SvdRank(Values a, int m, int n) {
    Values s(static_cast<size_t>(std::min(m, n)));
    Values superb(s.size() + 1);
    // No singular vectors are requested, hence the null pointers with leading dimension 1. The
    // routine destroys its input, which is why a is taken by value.
    const int info = LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'N', 'N', m, n, a.data(), n, s.data(), nullptr, 1,
                                    nullptr, 1, superb.data());
    EXPECT_EQ(info, 0);
    // LAPACK returns the singular values in descending order, so s[0] is the largest. For a zero
    // matrix nothing exceeds 0 and the rank is 0.
    return static_cast<int>(std::count_if(s.begin(), s.end(), [&](double v) { return v > 1e-10 * s[0]; }));
}

// LAPACK's exchange sequence (1-based) as a permutation vector.
std::vector<int> PermutationOf(const std::vector<lapack_int>& exchanges) {
    // The exchanges must be replayed in ascending order, since each acts on the result of the
    // earlier ones. {3, 3, 3} turns {0, 1, 2} into {2, 1, 0}, then {2, 0, 1}, and the last
    // exchange does nothing. Entry i then names the original row or column now at position i.
    std::vector<int> perm(exchanges.size());
    std::iota(perm.begin(), perm.end(), 0);
    for (size_t i = 0; i < exchanges.size(); ++i)
        std::swap(perm[i], perm[static_cast<size_t>(exchanges[i] - 1)]);
    return perm;
}

} // namespace

TEST(LUFullPivot, SmallCasesPivotAsDescribed) {
    {
        // Both ones are equally large. The scan goes row by row and only a strictly larger entry
        // replaces the candidate, so the one at row 0, column 1 wins and the columns are
        // exchanged, not the rows. The system says x1 = 3 and x0 = 5, and the solution comes back
        // in the original order of the unknowns.
        Values a = {0, 1, 1, 0};
        int rowPerm[2], colPerm[2];
        EXPECT_EQ(LUFactorFullPivot(a.data(), 2, 2, rowPerm, colPerm, 1.05, 1e-16), 2);
        EXPECT_EQ(std::vector<int>(colPerm, colPerm + 2), (std::vector<int>{1, 0}));
        EXPECT_EQ(std::vector<int>(rowPerm, rowPerm + 2), (std::vector<int>{0, 1}));
        Values b = {3, 5};
        EXPECT_EQ(LUSolveFullPivot(a.data(), 2, 2, b.data(), 1, rowPerm, colPerm, 2, 1e-16), 0);
        EXPECT_EQ(b, (Values{5, 3}));
    }
    {
        // Without permutation vectors only the diagonal may serve as pivot. It is 0, so the rank
        // is 0 and the matrix stays as it was.
        Values a = {0, 1, 1, 0};
        EXPECT_EQ(LUFactorFullPivot(a.data(), 2, 2, nullptr, nullptr, 1.05, 1e-16), 0);
        EXPECT_EQ(a, (Values{0, 1, 1, 0}));
    }
    struct Case {
        Values a;
        std::vector<int> rowPerm;
    } cases[] = {
        {{1, 0.5, 1.04, 0}, {0, 1}}, // 1.04 is not above 1.05 · 1: the diagonal stays
        {{1, 0.5, 2, 0}, {1, 0}},    // 2 is: rows 0 and 1 change places
    };
    for (Case& c : cases) {
        int rowPerm[2], colPerm[2];
        // In the first case the multiplier is 1.04 and the last pivot 0 − 1.04 · 0.5 = −0.52. In
        // the second the exchanged rows give the multiplier 0.5 and the last pivot 0.5. Both
        // therefore have rank 2.
        EXPECT_EQ(LUFactorFullPivot(c.a.data(), 2, 2, rowPerm, colPerm, 1.05, 1e-16), 2);
        EXPECT_EQ(std::vector<int>(rowPerm, rowPerm + 2), c.rowPerm);
        EXPECT_EQ(std::vector<int>(colPerm, colPerm + 2), (std::vector<int>{0, 1}));
    }
}

TEST(LUFullPivot, RankTwoSystemSolvesConsistentAndCountsInconsistentEntries) {
    // Third row = first + second.
    const Values a = {1, 2, 3, 4, 5, 6, 5, 7, 9};
    // The factors are computed once and serve all four solves below.
    Values lu = a;
    int rowPerm[3], colPerm[3];
    ASSERT_EQ(LUFactorFullPivot(lu.data(), 3, 3, rowPerm, colPerm, 1.05, 1e-12), 2);

    Values b = {6, 15, 21}; // A·(1, 1, 1)
    EXPECT_EQ(LUSolveFullPivot(lu.data(), 3, 3, b.data(), 1, rowPerm, colPerm, 2, 1e-10), 0);
    // With rank 2 the solution is not unique, so the product A·x is checked instead of x = (1, 1,
    // 1).
    EXPECT_LT(LargestDifference(Multiply(a, b, 3, 3, 1), Values{6, 15, 21}), 1e-12);
    EXPECT_EQ(b[static_cast<size_t>(colPerm[2])], 0.0); // the basic solution

    // The third entry would have to be 6 + 15 = 21, so one entry is left unsatisfied.
    Values bad = {6, 15, 22};
    EXPECT_EQ(LUSolveFullPivot(lu.data(), 3, 3, bad.data(), 1, rowPerm, colPerm, 2, 1e-10), 1);

    // A negative rank is counted from the diagonal; both right-hand sides at once.
    Values two = {6, 1, 15, 0, 21, 2};
    // Right-hand sides lie side by side in the rows of B. The first column {6, 15, 21} is
    // consistent; the second, {1, 0, 2}, is not, because 1 + 0 is not 2. The count covers both
    // columns together.
    EXPECT_EQ(LUSolveFullPivot(lu.data(), 3, 3, two.data(), 2, rowPerm, colPerm, -1, 1e-10), 1);
    Values consistentPair = {6, 3, 15, 9, 21, 12}; // A·(1, 1, 1) and A·(1, 1, 0)
    EXPECT_EQ(LUSolveFullPivot(lu.data(), 3, 3, consistentPair.data(), 2, rowPerm, colPerm, -1, 1e-10), 0);
    EXPECT_LT(LargestDifference(Multiply(a, consistentPair, 3, 3, 2), Values{6, 3, 15, 9, 21, 12}), 1e-12);
}

TEST(LUFullPivot, EmptySystems) {
    double a[1] = {0};
    double b[2] = {0, 0};
    int perm[1];
    // perm has room for one entry although there are three columns, so the factorisation has to
    // return before it fills the permutations.
    EXPECT_EQ(LUFactorFullPivot(a, 0, 3, perm, perm, 1.05, 1e-16), 0);
    EXPECT_EQ(LUSolveFullPivot(a, 0, 3, b, 1, perm, perm, 0, 1e-16), 0);
    EXPECT_EQ(LUFactorFullPivot(a, std::uint64_t{0}, std::uint64_t{2}, nullptr, nullptr, 1.05, 1e-16), 0u);
    EXPECT_EQ(LUSolveFullPivot(a, std::uint64_t{0}, std::uint64_t{2}, b, std::uint64_t{1}, nullptr, nullptr,
                               std::uint64_t{0}, 1e-16),
              0u);
    // No factors but right-hand sides: the non-zero entries cannot be satisfied.
    double rhs[2] = {0, 4};
    // Two equations without unknowns: 0 = 0 holds, 0 = 4 does not, so the count is 1.
    EXPECT_EQ(LUSolveFullPivot(a, 2, 0, rhs, 1, nullptr, nullptr, 0, 1e-16), 1);
}

TEST(LUFullPivot, FactorsAgreeWithLapackCompletePivoting) {
    std::mt19937 random(2024);
    for (const int n : {1, 2, 3, 5, 8, 13, 24}) {
        for (int trial = 0; trial < 4; ++trial) {
            const Values a = RandomMatrix(random, n, n);
            Values mine = a;
            std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
            // Threshold 1: every strictly larger candidate is exchanged in, as LAPACK does.
            ASSERT_EQ(LUFactorFullPivot(mine.data(), n, n, rowPerm.data(), colPerm.data(), 1.0, 1e-300), n);

            // Column-major copy for LAPACK; transposed back to rows afterwards.
            Values columns(a.size());
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    columns[j * n + i] = a[i * n + j];
            std::vector<lapack_int> ipiv(static_cast<size_t>(n)), jpiv(static_cast<size_t>(n));
            // A start value other than 0 makes the assertion below fail if the routine does not
            // set info.
            lapack_int info = -1;
            // Fortran takes its arguments by address; the same value serves as order and as
            // leading dimension.
            const lapack_int order = n;
            dgetc2_(&order, columns.data(), &order, ipiv.data(), jpiv.data(), &info);
            // A positive info would mean that LAPACK had altered a pivot that was too small, and
            // the factors would no longer be comparable.
            ASSERT_EQ(info, 0);
            Values theirs(a.size());
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    theirs[i * n + j] = columns[j * n + i];

            EXPECT_EQ(rowPerm, PermutationOf(ipiv)) << n;
            EXPECT_EQ(colPerm, PermutationOf(jpiv)) << n;
            EXPECT_LT(LargestDifference(mine, theirs), 1e-12) << n;

            // L·U rebuilds the permuted input.
            Values l(static_cast<size_t>(n * n), 0.0), u(static_cast<size_t>(n * n), 0.0);
            // Both factors share one array: the multipliers lie strictly below the diagonal and U
            // on and above it. The unit diagonal of L is not stored and is added afterwards.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    (j < i ? l : u)[i * n + j] = mine[i * n + j];
            for (int i = 0; i < n; ++i)
                l[i * n + i] = 1;
            const Values product = Multiply(l, u, n, n, n);
            Values permuted(static_cast<size_t>(n * n));
            // The permutations name the original row and column for each position. With a = {0, 1,
            // 1, 0}, rowPerm {0, 1} and colPerm {1, 0}, the permuted matrix is the identity.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    permuted[i * n + j] = a[rowPerm[i] * n + colPerm[j]];
            EXPECT_LT(LargestDifference(product, permuted), 1e-12) << n;
        }
    }
}

TEST(LUFullPivot, SolutionsAgreeWithLapackGesv) {
    std::mt19937 random(99);
    for (const int n : {1, 4, 9, 30}) {
        const int nrhs = 3;
        const Values a = RandomMatrix(random, n, n);
        const Values b = RandomMatrix(random, n, nrhs);

        // The solver works in place, so b is copied and the original kept for the residual check.
        Values lu = a, x = b;
        std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
        const int rank = LUFactorFullPivot(lu.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
        ASSERT_EQ(rank, n);
        EXPECT_EQ(
            LUSolveFullPivot(lu.data(), n, n, x.data(), nrhs, rowPerm.data(), colPerm.data(), rank, 1e-12),
            0);

        Values reference = a, y = b;
        std::vector<lapack_int> pivots(static_cast<size_t>(n));
        ASSERT_EQ(
            LAPACKE_dgesv(LAPACK_ROW_MAJOR, n, nrhs, reference.data(), n, pivots.data(), y.data(), nrhs), 0);
        // LAPACK pivots on rows only here, so the two solutions round differently. Their distance
        // grows with the condition of the matrix, and it gets a wider bound than the residual
        // below.
        EXPECT_LT(LargestDifference(x, y), 1e-9) << n;
        EXPECT_LT(LargestDifference(Multiply(a, x, n, n, nrhs), b), 1e-10) << n;
    }
}

TEST(LUFullPivot, RankOfDeficientMatricesMatchesSingularValues) {
    std::mt19937 random(5);
    struct Shape {
        int m, n, r;
    } shapes[] = {{4, 4, 2}, {6, 6, 5}, {8, 5, 3}, {7, 3, 3}, {5, 5, 1}, {10, 10, 7}};
    for (const Shape& s : shapes) {
        const Values a =
            Multiply(RandomMatrix(random, s.m, s.r), RandomMatrix(random, s.r, s.n), s.m, s.r, s.n);
        // A product through r inner columns has rank r at most; the singular values confirm that
        // the random factors reach it before the factorisation is judged. C++ does not fix which
        // of the two factors is drawn first, so the entries may depend on the compiler, but the
        // rank does not.
        ASSERT_EQ(SvdRank(a, s.m, s.n), s.r);
        Values lu = a;
        std::vector<int> rowPerm(static_cast<size_t>(s.m)), colPerm(static_cast<size_t>(s.n));
        const int rank = LUFactorFullPivot(lu.data(), s.m, s.n, rowPerm.data(), colPerm.data(), 1.05, 1e-10);
        EXPECT_EQ(rank, s.r) << s.m << "x" << s.n;

        // A right-hand side in the range is solved; B has room for max(m, n) rows.
        const Values x0 = RandomMatrix(random, s.n, 1);
        // b lies in the range by construction. With rank < n many solutions exist, so x need not
        // equal x0 and only A·x = b is checked.
        const Values b = Multiply(a, x0, s.m, s.n, 1);
        Values x = b;
        x.resize(static_cast<size_t>(std::max(s.m, s.n)));
        EXPECT_EQ(
            LUSolveFullPivot(lu.data(), s.m, s.n, x.data(), 1, rowPerm.data(), colPerm.data(), rank, 1e-8), 0)
            << s.m << "x" << s.n;
        // The solution occupies the first n rows. For the 8 × 5 shape, five of the eight entries
        // are kept.
        x.resize(static_cast<size_t>(s.n));
        EXPECT_LT(LargestDifference(Multiply(a, x, s.m, s.n, 1), b), 1e-9) << s.m << "x" << s.n;
        // Columns from position rank onwards received no pivot. Their unknowns are set to exactly
        // 0, and colPerm tells where each one sits in x.
        for (int j = rank; j < s.n; ++j)
            EXPECT_EQ(x[static_cast<size_t>(colPerm[j])], 0.0);

        // A random right-hand side is (almost surely) not: every residual row counts.
        if (rank < s.m) {
            // After elimination m − rank rows have only zeros on the left, up to rounding, so
            // their right-hand sides would have to vanish too. The 8 × 5 matrix of rank 3 leaves
            // five such rows.
            Values y = RandomMatrix(random, s.m, 1);
            EXPECT_EQ(LUSolveFullPivot(lu.data(), s.m, s.n, y.data(), 1, rowPerm.data(), colPerm.data(), rank,
                                       1e-8),
                      s.m - rank);
        }
    }
}

TEST(LUFullPivot, SixtyFourBitFormRunsTheSameSteps) {
    std::mt19937 random(31);
    for (const int n : {3, 6, 11}) {
        // The inner dimension n − 1 makes the matrix singular, so both integer forms also go
        // through the early stop and the solve with a free unknown.
        const Values a =
            Multiply(RandomMatrix(random, n, n - 1), RandomMatrix(random, n - 1, n), n, n - 1, n);
        const Values b = Multiply(a, RandomMatrix(random, n, 2), n, n, 2);

        Values lu32 = a, x32 = b;
        std::vector<int> r32(static_cast<size_t>(n)), c32(static_cast<size_t>(n));
        const int rank32 = LUFactorFullPivot(lu32.data(), n, n, r32.data(), c32.data(), 1.05, 1e-10);
        const int solved32 =
            LUSolveFullPivot(lu32.data(), n, n, x32.data(), 2, r32.data(), c32.data(), rank32, 1e-8);

        Values lu64 = a, x64 = b;
        const auto un = static_cast<std::uint64_t>(n);
        std::vector<std::uint64_t> r64(un), c64(un);
        const std::uint64_t rank64 =
            LUFactorFullPivot(lu64.data(), un, un, r64.data(), c64.data(), 1.05, 1e-10);
        const std::uint64_t solved64 = LUSolveFullPivot(lu64.data(), un, un, x64.data(), std::uint64_t{2},
                                                        r64.data(), c64.data(), rank64, 1e-8);

        EXPECT_EQ(rank64, static_cast<std::uint64_t>(rank32));
        EXPECT_EQ(rank32, n - 1);
        EXPECT_EQ(solved64, static_cast<std::uint64_t>(solved32));
        EXPECT_EQ(solved32, 0);
        // Exact equality is meant: the index type must not change a single arithmetic step.
        EXPECT_EQ(lu64, lu32);
        EXPECT_EQ(x64, x32);
        EXPECT_TRUE(std::equal(r32.begin(), r32.end(), r64.begin(),
                               [](int p, std::uint64_t q) { return static_cast<std::uint64_t>(p) == q; }));
    }
}

TEST(LUFullPivot, WithoutPermutationsThePivotsStayOnTheDiagonal) {
    // Diagonally dominant: no exchange is needed; the factors equal plain Gaussian elimination.
    const Values a = {4, 1, 0, 1, 5, 2, 0, 2, 6};
    Values lu = a;
    EXPECT_EQ(LUFactorFullPivot(lu.data(), 3, 3, nullptr, nullptr, 1.05, 1e-16), 3);
    // Each multiplier takes the place of the entry it eliminated: 1 / 4 = 0.25 goes to row 1,
    // column 0, and reduces the 5 on the diagonal to 4.75. The zeros in the corners stay zero.
    EXPECT_DOUBLE_EQ(lu[3], 0.25);               // l10
    EXPECT_DOUBLE_EQ(lu[4], 5 - 0.25);           // u11
    EXPECT_DOUBLE_EQ(lu[7], 2 / 4.75);           // l21
    EXPECT_DOUBLE_EQ(lu[8], 6 - (2 / 4.75) * 2); // u22
    Values b = {5, 8, 8};                        // A·(1, 1, 1)
    EXPECT_EQ(LUSolveFullPivot(lu.data(), 3, 3, b.data(), 1, nullptr, nullptr, 3, 1e-12), 0);
    EXPECT_LT(LargestDifference(b, Values{1, 1, 1}), 1e-15);
}

TEST(LUFullPivot, WideSystemWithColumnPermutationIsRefused) {
    Values a = {1, 2, 3, 4, 5, 6}; // 2 × 3
    int rowPerm[2], colPerm[3];
    const int rank = LUFactorFullPivot(a.data(), 2, 3, rowPerm, colPerm, 1.05, 1e-12);
    EXPECT_EQ(rank, 2);
    Values b = {1, 2};
    // The factorisation accepts a wide matrix, but its solution has three unknowns and B holds two
    // entries. The solver answers 1 and leaves B as it was.
    EXPECT_EQ(LUSolveFullPivot(a.data(), 2, 3, b.data(), 1, rowPerm, colPerm, rank, 1e-12), 1);
    EXPECT_EQ(b, (Values{1, 2}));
}

namespace {

// The plain complete-pivoting elimination, step by step as described: each step scans the whole
// remaining block row by row, strictly larger replacing the candidate, exchanges rows and columns
// in full and eliminates. The factorisation must choose the same pivots and compute the same
// numbers, bit for bit.
int ReferenceFactor(double* A, int m, int n, int* rowPerm, int* colPerm, double exchangeThreshold,
                    double singularityTolerance) {
    // This return comes before the permutations are touched, so an empty matrix leaves them as
    // they were.
    if (m <= 0 || n <= 0)
        return 0;
    if (rowPerm != nullptr)
        std::iota(rowPerm, rowPerm + m, 0);
    if (colPerm != nullptr)
        std::iota(colPerm, colPerm + n, 0);
    // The loop ends at the smaller dimension or at the singularity test below. The value returned
    // is the number of pivots used.
    for (int i = 0;; ++i) {
        if (i >= m)
            return m;
        if (i == n)
            return n;
        // The diagonal is the first candidate, so it wins a tie. A NaN here makes each comparison
        // below false: nothing is exchanged, the loop does not stop, and the NaN spreads through
        // the elimination.
        const double c = std::abs(A[i * n + i]);
        double d = c;
        int pivotRow = i, pivotCol = i;
        // A missing permutation vector narrows the scan to row i or column i. With both missing,
        // only the diagonal entry is left.
        const int lastRow = rowPerm != nullptr ? m : i + 1;
        const int lastCol = colPerm != nullptr ? n : i + 1;
        for (int r = i; r < lastRow; ++r)
            for (int q = i; q < lastCol; ++q)
                if (std::abs(A[r * n + q]) > d) {
                    d = std::abs(A[r * n + q]);
                    pivotRow = r;
                    pivotCol = q;
                }
        // The test looks at the largest candidate, not at the diagonal, so a zero diagonal alone
        // does not end the elimination when an exchange can help.
        if (d < singularityTolerance)
            return i;
        // A candidate within the threshold is ignored and the diagonal kept. With a threshold of
        // 1.05, 1.04 against 1 stays and 2 against 1 is exchanged. A zero diagonal gives way to
        // any candidate above 0.
        if (d > c * exchangeThreshold) {
            // pivotRow can differ from i only if the scan covered more than one row, that is, if
            // rowPerm is not null; the same holds for pivotCol and colPerm.
            if (pivotRow != i) {
                // The whole row moves, including the multipliers left of column i, so that L keeps
                // matching the permutation.
                for (int q = 0; q < n; ++q)
                    std::swap(A[i * n + q], A[pivotRow * n + q]);
                std::swap(rowPerm[i], rowPerm[pivotRow]);
            }
            if (pivotCol != i) {
                // The whole column moves, including the finished rows of U above row i.
                for (int r = 0; r < m; ++r)
                    std::swap(A[r * n + i], A[r * n + pivotCol]);
                std::swap(colPerm[i], colPerm[pivotCol]);
            }
        }
        for (int k = i + 1; k < m; ++k) {
            // The form of this arithmetic is part of the comparison. Multiplying by a reciprocal
            // or fusing the multiply and subtract below can round differently and change the last
            // bits.
            const double f = A[k * n + i] / A[i * n + i];
            for (int j = i + 1; j < n; ++j)
                A[k * n + j] -= f * A[i * n + j];
            A[k * n + i] = f;
        }
    }
}

// Equal bit for bit, NaN equal to NaN.
bool SameNumbers(const Values& a, const Values& b) {
    // The sizes are compared first because this form of std::equal reads as many entries of b as a
    // has. memcmp tells 0.0 from −0.0, which == would not.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
           });
}

// One input matrix, row-major with m · n entries in a; the name appears only in failure messages.
struct Table {
    const char* name;
    int m, n;
    Values a;
};

std::vector<Table> FactorTable() {
    // One generator feeds the entries in turn, so a new random entry placed in the middle changes
    // the ones after it.
    std::mt19937 random(20261213);
    std::vector<Table> table;
    // Random blocks of every width around the vector lengths, odd and even row counts.
    for (const int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 101})
        table.push_back({"random", n, n, RandomMatrix(random, n, n)});
    for (const auto& [m, n] : {std::pair{1, 7}, {7, 1}, {5, 9}, {9, 5}, {30, 47}, {47, 30}, {2, 40}})
        table.push_back({"random rectangular", m, n, RandomMatrix(random, m, n)});
    // Rank-deficient products, square and not.
    for (const auto& [m, n, r] : {std::tuple{12, 12, 5}, {40, 40, 39}, {25, 18, 7}, {18, 25, 7}, {60, 60, 1}})
        table.push_back({"rank-deficient", m, n,
                         Multiply(RandomMatrix(random, m, r), RandomMatrix(random, r, n), m, r, n)});
    // Ties: small integers, a ±1 matrix, an all-equal matrix, the identity, a reversal, zeros.
    {
        // Only the magnitudes 0, 1 and 2 occur, so many candidates tie and the scan order decides
        // the pivot.
        std::uniform_int_distribution<int> small(-2, 2);
        for (const int n : {6, 19, 40}) {
            Values a(static_cast<size_t>(n * n));
            for (double& x : a)
                x = small(random);
            table.push_back({"small integers", n, n, a});
        }
        Values signs(static_cast<size_t>(24 * 24));
        for (double& x : signs)
            x = (random() & 1) != 0 ? 1.0 : -1.0;
        table.push_back({"plus and minus one", 24, 24, signs});
        for (const int n : {9, 20}) {
            // The first step subtracts 1 · 3 from each remaining entry and leaves exact zeros, so
            // elimination stops with rank 1.
            table.push_back({"all equal", n, n, Values(static_cast<size_t>(n * n), 3.0)});
            // reversal copies identity while that is still all zeros; the ones are set below.
            Values identity(static_cast<size_t>(n * n), 0.0), reversal(identity);
            for (int i = 0; i < n; ++i) {
                identity[static_cast<size_t>(i * n + i)] = 1;
                // Apart from the middle entry for n = 9, the diagonal is zero. Without
                // permutations the factorisation must stop at once with rank 0; with them,
                // exchanges lead to full rank.
                reversal[static_cast<size_t>(i * n + n - 1 - i)] = 1;
            }
            table.push_back({"identity", n, n, identity});
            table.push_back({"reversal", n, n, reversal});
        }
        table.push_back({"zeros", 5, 8, Values(40, 0.0)});
        table.push_back({"zeros", 18, 12, Values(216, 0.0)});
    }
    // Tiny, huge and mixed scales.
    for (const double scale : {1e-300, 1e-150, 1e150, 1e300}) {
        for (const int n : {5, 23}) {
            // Scaled by 1e-300 or 1e-150, the entries lie below even the smallest tolerance used
            // with this table, 1e-16, so the rank must come out as 0.
            Values a = RandomMatrix(random, n, n);
            for (double& x : a)
                x *= scale;
            table.push_back({"scaled", n, n, a});
        }
    }
    {
        Values a = RandomMatrix(random, 20, 20);
        std::uniform_int_distribution<int> exponent(-200, 200);
        for (double& x : a)
            x = std::ldexp(x, exponent(random));
        table.push_back({"mixed scales", 20, 20, a});
    }
    // Non-finite entries take the same course, in small blocks and large.
    for (const int n : {6, 21}) {
        const auto at = [n](int i, int j) { return static_cast<size_t>(i * n + j); };
        Values a = RandomMatrix(random, n, n);
        // Off the diagonal a NaN is never chosen as pivot, because no comparison with it is true,
        // but elimination carries it into other entries.
        a[at(2, 3)] = std::numeric_limits<double>::quiet_NaN();
        table.push_back({"with NaN", n, n, a});
        Values b = RandomMatrix(random, n, n);
        // As the first diagonal entry it becomes the pivot itself and turns the rest of the matrix
        // into NaN, with no early stop.
        b[at(0, 0)] = std::numeric_limits<double>::quiet_NaN();
        table.push_back({"NaN on the diagonal", n, n, b});
        Values c = RandomMatrix(random, n, n);
        // Infinity beats each finite candidate. As pivot it makes the multipliers of finite
        // entries 0.
        c[at(3, 2)] = std::numeric_limits<double>::infinity();
        table.push_back({"with infinity", n, n, c});
    }
    return table;
}

} // namespace

TEST(LUFullPivot, PivotsRankFactorsAndSolutionsEqualThePlainElimination) {
    // The settings cover both permutations, each one alone and none, with thresholds from no
    // tolerance for a larger candidate up to a factor of 2.
    struct Settings {
        bool rowPerm, colPerm;
        double threshold, tolerance;
    } settings[] = {{true, true, 1.05, 1e-16},  {true, true, 1.0, 1e-10},   {true, true, 2.0, 1e-6},
                    {true, false, 1.05, 1e-12}, {false, true, 1.05, 1e-12}, {false, false, 1.05, 1e-16}};
    std::mt19937 random(77);
    for (const Table& t : FactorTable()) {
        for (const Settings& s : settings) {
            Values mine = t.a, theirs = t.a;
            // Filled with −1, a vector that is not passed stays equal on both sides, so the
            // comparisons below need no special case.
            std::vector<int> rowMine(static_cast<size_t>(t.m), -1), rowTheirs(rowMine);
            std::vector<int> colMine(static_cast<size_t>(t.n), -1), colTheirs(colMine);
            const int rank =
                LUFactorFullPivot(mine.data(), t.m, t.n, s.rowPerm ? rowMine.data() : nullptr,
                                  s.colPerm ? colMine.data() : nullptr, s.threshold, s.tolerance);
            const int expected =
                ReferenceFactor(theirs.data(), t.m, t.n, s.rowPerm ? rowTheirs.data() : nullptr,
                                s.colPerm ? colTheirs.data() : nullptr, s.threshold, s.tolerance);
            const std::string where = std::string(t.name) + " " + std::to_string(t.m) + "x" +
                                      std::to_string(t.n) + " rows " + std::to_string(s.rowPerm) +
                                      " columns " + std::to_string(s.colPerm) + " threshold " +
                                      std::to_string(s.threshold);
            EXPECT_EQ(rank, expected) << where;
            EXPECT_EQ(rowMine, rowTheirs) << where;
            EXPECT_EQ(colMine, colTheirs) << where;
            EXPECT_TRUE(SameNumbers(mine, theirs)) << where;

            // Solutions from both factorisations: B has room for max(m, n) rows.
            if (s.colPerm && t.n > t.m)
                continue;
            // Wide matrices with a column permutation were skipped because the solver refuses
            // them. The remaining wide ones need n rows in B for their unknowns.
            const int nrhs = 2;
            Values b = RandomMatrix(random, std::max(t.m, t.n), nrhs);
            Values x = b, y = b;
            const int* rowArg = s.rowPerm ? rowMine.data() : nullptr;
            const int* colArg = s.colPerm ? colMine.data() : nullptr;
            const int* rowRef = s.rowPerm ? rowTheirs.data() : nullptr;
            const int* colRef = s.colPerm ? colTheirs.data() : nullptr;
            // The same solver runs on both sides, each time with that side's own factors,
            // permutations and rank. Identical factorisations must therefore lead to identical
            // counts and solutions, also where these contain NaN.
            EXPECT_EQ(
                LUSolveFullPivot(mine.data(), t.m, t.n, x.data(), nrhs, rowArg, colArg, rank, 1e-9),
                LUSolveFullPivot(theirs.data(), t.m, t.n, y.data(), nrhs, rowRef, colRef, expected, 1e-9))
                << where;
            EXPECT_TRUE(SameNumbers(x, y)) << where;
        }
    }
}

TEST(LUFullPivot, FullRankRandomSystemsAreSolvedAfterTheFactorisation) {
    // The table above checks equality; here the answers themselves, on sizes with longer rows.
    std::mt19937 random(4711);
    for (const int n : {50, 129, 200}) {
        const Values a = RandomMatrix(random, n, n);
        const Values b = RandomMatrix(random, n, 1);
        Values lu = a, x = b;
        std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
        const int rank = LUFactorFullPivot(lu.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
        ASSERT_EQ(rank, n);
        ASSERT_EQ(LUSolveFullPivot(lu.data(), n, n, x.data(), 1, rowPerm.data(), colPerm.data(), rank, 1e-12),
                  0);
        // The residual is formed with the untouched a, since lu now holds the factors.
        EXPECT_LT(LargestDifference(Multiply(a, x, n, n, 1), b), 1e-10) << n;

        // The reference starts from the original matrix again, so that accuracy and pivot choice
        // are checked on the same input.
        Values reference = a;
        std::vector<int> rowRef(rowPerm.size()), colRef(colPerm.size());
        EXPECT_EQ(ReferenceFactor(reference.data(), n, n, rowRef.data(), colRef.data(), 1.05, 1e-16), rank);
        EXPECT_EQ(rowRef, rowPerm);
        EXPECT_EQ(colRef, colPerm);
        EXPECT_TRUE(SameNumbers(reference, lu)) << n;
    }
}
