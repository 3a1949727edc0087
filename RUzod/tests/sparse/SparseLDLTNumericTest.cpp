/*
 * Checks that sparse symmetric positive semidefinite systems are factored and solved correctly,
 * and that unsuitable input is reported by a return code. The tests follow one path: build a
 * matrix, analyse its pattern, compute the factor for its values, then solve, which overwrites the
 * right-hand side with the solution. The solver object carries the tree and the factor from call
 * to call, so the order analysis, factorisation, solve is fixed, while the last two may be
 * repeated on one analysis. Small cases compare exact numbers; larger ones use a residual or a
 * dense LAPACK solution.
 */
#include "RUzod/sparse/SparseLDLTNumeric.h"

#include "RUzod/tests/SparseTestMatrices.h"

#include <gtest/gtest.h>

#include <lapacke.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace RUzod::LinAlg;
using namespace RUzod::LinAlg::sparsetest;

namespace {

// A namespace-scope initialiser, so the call runs during static initialisation and not inside a
// test.
const bool kSingleThreadedNumeric = useSingleThreadedBlas();

// With identityOrder the columns are eliminated as numbered, which the tests on hand-computed
// factors need; a null permutation leaves the ordering to the analysis. The vector natural dies on
// return, so the solver must not hold on to its pointer. A positive m announces the dense columns
// passed later to mf_numeric.
SolverPtr analyse(const mf_csc& A, bool identityOrder, int m = 0) {
    const std::vector<int> natural = identity(A.ncol);
    return SolverPtr(mf_symbolic(&A, identityOrder ? natural.data() : nullptr, m, 1e-14, 0));
}

std::vector<double> randomVector(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) {
        x = value(rng);
    }
    return v;
}

double norm(const std::vector<double>& v) {
    // The initial value must be the double 0.0: with an int 0 the running sum would be truncated
    // at each step.
    return std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
}

// ‖A·x − b‖ / ‖b‖ of column j of the n × k blocks X and B.
double relativeResidual(const mf_csc& A, const std::vector<double>& X, const std::vector<double>& B, int j) {
    const std::size_t n = static_cast<std::size_t>(A.ncol);
    std::vector<double> r = multiply(A, X.data() + j * n);
    for (std::size_t i = 0; i < n; ++i) {
        r[i] -= B[j * n + i];
    }
    // Column j must not be zero, since its norm is the divisor; a 0/0 would give NaN, which fails
    // the EXPECT_LT of the callers.
    std::vector<double> b(B.begin() + j * n, B.begin() + (j + 1) * n);
    return norm(r) / norm(b);
}

// Solves the dense symmetric system column-major M·x = b with LAPACK, for reference.
std::vector<double> denseSolve(std::vector<double> M, std::vector<double> b, int n) {
    std::vector<int> ipiv(n);
    // dgesv overwrites M with its LU factors and b with the solution, hence the parameters taken
    // by value. EXPECT is used because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_COL_MAJOR, n, 1, M.data(), n, ipiv.data(), b.data(), n), 0);
    return b;
}

} // namespace

TEST(SparseLDLTNumericTest, SmallExamplesSolveExactly) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> A;
        std::vector<double> b;
        std::vector<double> x;
    };
    // The numbers are picked so that elimination is exact in binary. In the second case the pivots
    // are 4 and 3 − 2·2/4 = 2, and the right-hand side reduces to 5 − 6·2/4 = 2, so x = {1, 1}. In
    // the last case the second pivot is 1 − 1 = 0 and its right-hand side 2 − 2 = 0; that unknown
    // is expected as 0, which singles out {2, 0} among the many solutions.
    const std::vector<Case> cases = {
        {"order one", 1, {4}, {8}, {2}},
        {"one node of two columns", 2, {4, 2, 2, 3}, {6, 5}, {1, 1}},
        {"root with one child", 3, {4, 0, 2, 0, 4, 2, 2, 2, 5}, {6, 6, 9}, {1, 1, 1}},
        {"zero pivot, consistent", 2, {1, 1, 1, 1}, {2, 2}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CscPtr A = fromDense(c.n, c.A);
        SolverPtr S = analyse(*A, true);
        ASSERT_TRUE(S);
        ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
        std::vector<double> b = c.b;
        ASSERT_EQ(mf_solve(S.get(), b.data(), 1, 0), 0);
        // Compares the doubles for equality, without a tolerance.
        EXPECT_EQ(b, c.x);
    }
}

TEST(SparseLDLTNumericTest, FactorOfTheThreeByThreeExample) {
    CscPtr A = fromDense(3, {4, 0, 2, 0, 4, 2, 2, 2, 5});
    SolverPtr S = analyse(*A, true);
    ASSERT_TRUE(S);
    const mf_tree& tree = *S->tree;
    // Columns 0 and 1 both have column 2 as their parent. Column 2 joins column 0 in one node and
    // column 1 stays a child, so three columns make two nodes.
    ASSERT_EQ(tree.nnodes, 2);
    const mf_node& root = *tree.preorder[0];
    const mf_node& child = *tree.preorder[1];
    EXPECT_EQ(std::vector<int>(root.colIdx, root.colIdx + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(child.colIdx[0], 1);
    EXPECT_EQ(child.parent, &root);
    // Row 2 of the child sits at position 1 of the root's columns {0, 2}.
    EXPECT_EQ(child.relMap[0], 1);

    ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
    EXPECT_EQ(S->nonsingular, 1);
    // The fronts are indexed by preorder position, so 0 is the root and 1 the child. Entry 3 of
    // the root's 2 × 2 block is its second diagonal place, holding 5 − 2·2/4 − 2·2/4 = 3; the
    // child's off-diagonal entry is 2/4 = 0.5.
    const mf_fronts& F = *S->fronts;
    EXPECT_EQ(F.diag[1][0], 4.0);    // pivot 1
    EXPECT_EQ(F.diag[0][0], 4.0);    // pivot 0
    EXPECT_EQ(F.diag[0][3], 3.0);    // pivot 2
    EXPECT_EQ(F.offdiag[1][0], 0.5); // W of the child
}

TEST(SparseLDLTNumericTest, HalfSolvesOfOrderOne) {
    CscPtr A = fromDense(1, {4});
    SolverPtr S = analyse(*A, true);
    ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
    struct Case {
        int mode;
        double in;
        double out;
    };
    // Mode 0 divides by 4, modes 1 and 2 each by √4 = 2, so 8 becomes 4 and then 2, as in the full
    // solve. Other modes, here 3 and −1, return 0 and leave b as it was.
    for (const Case& c : {Case{0, 8, 2}, Case{1, 8, 4}, Case{2, 4, 2}, Case{3, 8, 8}, Case{-1, 8, 8}}) {
        double b = c.in;
        EXPECT_EQ(mf_solve(S.get(), &b, 1, c.mode), 0) << c.mode;
        EXPECT_EQ(b, c.out) << c.mode;
    }
}

TEST(SparseLDLTNumericTest, FailuresAreReportedByCode) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> A;
        int numeric;
        std::vector<double> b; // empty: no solve
        // Compared only when the factorisation is expected to succeed.
        int solve;
    };
    // In the first case the second pivot is 1 − 2·2/1 = −3, so the matrix is refused with 3. In
    // the last case the second pivot is 0, which is accepted, but the right-hand side leaves 3 − 2
    // = 1 there, so it is the solve that returns 3.
    const std::vector<Case> cases = {
        {"indefinite", 2, {1, 2, 2, 1}, 3, {}, 0},
        {"negative diagonal", 1, {-1}, 3, {}, 0},
        // A zero pivot whose column is not negligible is indefinite too.
        {"zero pivot with coupling", 2, {0, 1, 1, 1}, 3, {}, 0},
        {"zero pivot meets right-hand side", 2, {1, 1, 1, 1}, 0, {2, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CscPtr A = fromDense(c.n, c.A, true);
        SolverPtr S = analyse(*A, true);
        ASSERT_TRUE(S);
        EXPECT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), c.numeric);
        if (c.numeric != 0) {
            // Two entries are enough for both orders used here, 1 and 2.
            double b[2] = {1, 1};
            EXPECT_EQ(mf_solve(S.get(), b, 1, 0), 3) << "no factor to solve with";
            continue;
        }
        // A singular semidefinite matrix is no failure: mf_numeric returns 0 and only this flag
        // tells it apart from a definite one.
        EXPECT_EQ(S->nonsingular, 0);
        std::vector<double> b = c.b;
        EXPECT_EQ(mf_solve(S.get(), b.data(), 1, 0), c.solve);
    }

    // A matrix of another order than the analysed one.
    CscPtr A = fromDense(2, {4, 1, 1, 4});
    CscPtr other = fromDense(3, {4, 1, 0, 1, 4, 0, 0, 0, 4});
    SolverPtr S = analyse(*A, false);
    EXPECT_EQ(mf_numeric(S.get(), other.get(), nullptr, 'N'), 5);
}

TEST(SparseLDLTNumericTest, RandomSparseSystemsSolveToSmallResidual) {
    struct Case {
        const char* name;
        CscPtr A;
        bool identityOrder;
    };
    std::vector<Case> cases;
    cases.push_back({"2-D Laplacian", laplacian(40, 35), false});
    cases.push_back({"3-D Laplacian", laplacian(12, 11, 10), false});
    cases.push_back({"3-D Laplacian, natural order", laplacian(8, 7, 6), true});
    cases.push_back({"random sparse", randomSymmetric(2000, 3, 21), false});
    cases.push_back({"random denser (panels of 32)", randomSymmetric(400, 25, 22), false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scale the values so the matrix is not merely diagonally dominant with unit entries.
        for (int t = 0; t < c.A->colPtr[c.A->ncol]; ++t) {
            // One positive factor on all entries keeps the matrix symmetric and its definiteness
            // unchanged.
            c.A->values[t] *= 3.7;
        }
        const int n = c.A->ncol;
        const int k = 3;
        SolverPtr S = analyse(*c.A, c.identityOrder);
        ASSERT_TRUE(S);
        ASSERT_EQ(mf_numeric(S.get(), c.A.get(), nullptr, 'N'), 0);
        EXPECT_EQ(S->nonsingular, 1);
        const std::vector<double> B = randomVector(static_cast<std::size_t>(n) * k, 7);
        // The solve works in place, so B is kept for the residuals and for the second run in
        // halves.
        std::vector<double> X = B;
        ASSERT_EQ(mf_solve(S.get(), X.data(), k, 0), 0);
        for (int j = 0; j < k; ++j) {
            EXPECT_LT(relativeResidual(*c.A, X, B, j), 1e-12);
        }
        // The two halves together are the full solve.
        std::vector<double> Y = B;
        ASSERT_EQ(mf_solve(S.get(), Y.data(), k, 1), 0);
        ASSERT_EQ(mf_solve(S.get(), Y.data(), k, 2), 0);
        for (std::size_t i = 0; i < Y.size(); ++i) {
            // The bound is relative for large entries and absolute, 1e-12, for those near zero.
            EXPECT_NEAR(Y[i], X[i], 1e-12 * (1.0 + std::fabs(X[i])));
        }
    }
}

TEST(SparseLDLTNumericTest, SemidefiniteSystemsWithExactZeroBlock) {
    // A positive definite Laplacian beside a block that is zero in value but present in the pattern.
    CscPtr L = laplacian(6, 5);
    const int nl = L->ncol;
    const int n = nl + 4;
    Entries entries;
    for (int c = 0; c < nl; ++c) {
        for (int t = L->colPtr[c]; t < L->colPtr[c + 1]; ++t) {
            // The key is {column, row}.
            entries[{c, L->rowIdx[t]}] = L->values[t];
        }
    }
    for (int i = nl; i < n; ++i) {
        // Each extra unknown i is tied to i − nl in the pattern by stored zeros, mirrored on both
        // sides because the analysis wants a symmetric pattern. The elimination thus passes
        // through these places although they add nothing.
        entries[{i, i}] = 0.0;
        entries[{i, i - nl}] = 0.0;
        entries[{i - nl, i}] = 0.0;
    }
    CscPtr A = fromEntries(n, n, entries);
    SolverPtr S = analyse(*A, false);
    ASSERT_TRUE(S);
    ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
    EXPECT_EQ(S->nonsingular, 0);

    std::vector<double> b = randomVector(n, 3);
    for (int i = nl; i < n; ++i) {
        // The last four rows of A are zero, so the system has a solution only if b is zero there.
        b[i] = 0.0;
    }
    std::vector<double> x = b;
    ASSERT_EQ(mf_solve(S.get(), x.data(), 1, 0), 0);
    EXPECT_LT(relativeResidual(*A, x, b, 0), 1e-12);
    for (int i = nl; i < n; ++i) {
        EXPECT_EQ(x[i], 0.0);
    }
    // The last equation now reads 0 = 1.
    b[n - 1] = 1.0; // outside the range of A
    EXPECT_EQ(mf_solve(S.get(), b.data(), 1, 0), 3);
}

TEST(SparseLDLTNumericTest, RefactorisationUsesTheNewValues) {
    CscPtr A = randomSymmetric(300, 4, 31);
    SolverPtr S = analyse(*A, false);
    ASSERT_TRUE(S);
    ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
    for (int c = 0; c < A->ncol; ++c) {
        for (int t = A->colPtr[c]; t < A->colPtr[c + 1]; ++t) {
            // Off-diagonal entries grow by 2.5 and the diagonal of column c also gains 1 + c, so
            // column 2 goes from d to 2.5·d + 3. The new matrix is no multiple of the old one, and
            // a stale factor would show in the residual.
            A->values[t] = A->values[t] * 2.5 + (A->rowIdx[t] == c ? 1.0 + c : 0.0);
        }
    }
    ASSERT_EQ(mf_numeric(S.get(), A.get(), nullptr, 'N'), 0);
    const std::vector<double> b = randomVector(300, 4);
    std::vector<double> x = b;
    ASSERT_EQ(mf_solve(S.get(), x.data(), 1, 0), 0);
    EXPECT_LT(relativeResidual(*A, x, b, 0), 1e-12);
}

TEST(SparseLDLTNumericTest, DenseColumnsByProductForm) {
    // Solves (A + V·Vᵀ)·x = b, with V given column-major ('N') or row-major.
    for (const int m : {1, 3}) {
        for (const char layout : {'N', 'T'}) {
            SCOPED_TRACE(std::to_string(m) + layout);
            CscPtr A = laplacian(7, 6, 3);
            const int n = A->ncol;
            const std::vector<double> V = randomVector(static_cast<std::size_t>(n) * m, 40 + m);
            std::vector<double> given(V.size());
            for (int r = 0; r < n; ++r) {
                for (int j = 0; j < m; ++j) {
                    // With m = 3, the entry of row 2 and column 1 goes to 2 + n for 'N' and to 1 +
                    // 2·3 = 7 for 'T'. For m = 1 the two layouts coincide.
                    given[layout == 'N' ? r + j * n : j + r * m] = V[r + static_cast<std::size_t>(j) * n];
                }
            }
            SolverPtr S = analyse(*A, false, m);
            ASSERT_TRUE(S);
            ASSERT_EQ(mf_numeric(S.get(), A.get(), given.data(), layout), 0);

            std::vector<double> M = toDense(*A);
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    for (int j = 0; j < m; ++j) {
                        // Forms the updated matrix explicitly, so the reference solution does not
                        // depend on the sparse code.
                        M[r + static_cast<std::size_t>(c) * n] += V[r + j * n] * V[c + j * n];
                    }
                }
            }
            const std::vector<double> b = randomVector(n, 5);
            const std::vector<double> expected = denseSolve(M, b, n);
            std::vector<double> x = b;
            ASSERT_EQ(mf_solve(S.get(), x.data(), 1, 0), 0);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(x[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i])));
            }
            // The half solves must take the dense columns into account too, since together they
            // are held to the same solution.
            std::vector<double> y = b;
            ASSERT_EQ(mf_solve(S.get(), y.data(), 1, 1), 0);
            ASSERT_EQ(mf_solve(S.get(), y.data(), 1, 2), 0);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(y[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i])));
            }
        }
    }
}

TEST(SparseLDLTNumericTest, RefactorisationFollowsAChangedPatternWithinTheAnalysis) {
    // The factor's storage and the places of the entries are kept between factorisations; a matrix
    // that stores fewer entries (a sub-pattern of the analysed one) gets places of its own.
    CscPtr A = laplacian(9, 8, 3);
    const int n = A->ncol;
    SolverPtr S = analyse(*A, false);
    ASSERT_TRUE(S);
    Entries fewer;
    for (int c = 0; c < n; ++c) {
        for (int t = A->colPtr[c]; t < A->colPtr[c + 1]; ++t) {
            const int r = A->rowIdx[t];
            // Drop the couplings between every third pair of neighbours, both ways.
            if (r == c || (std::min(r, c) % 3) != 0) {
                // The test on min(r, c) treats (r, c) and (c, r) alike, so the pattern stays
                // symmetric: the pair 3, 4 is dropped and 4, 5 kept. Halving the remaining
                // couplings under an unchanged diagonal keeps the matrix definite.
                fewer[{c, r}] = A->values[t] * (r == c ? 1.0 : 0.5);
            }
        }
    }
    CscPtr B = fromEntries(n, n, fewer);
    ASSERT_LT(B->colPtr[n], A->colPtr[n]);
    const std::vector<double> b = randomVector(n, 11);
    // Going back to A after B checks that the places made for the smaller pattern are not used for
    // the full one.
    for (const mf_csc* M : {A.get(), B.get(), A.get()}) {
        ASSERT_EQ(mf_numeric(S.get(), M, nullptr, 'N'), 0);
        std::vector<double> x = b;
        ASSERT_EQ(mf_solve(S.get(), x.data(), 1, 0), 0);
        EXPECT_LT(relativeResidual(*M, x, b, 0), 1e-12);
    }
}
