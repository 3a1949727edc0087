/*
 * Checks the dense L·D·Lᵀ kernels on matrices whose properties are known by construction. A
 * factored block holds D on its diagonal and L below it, with the ones of L left implicit, and the
 * helpers multiply these parts back together for comparison with the input. The solve and the
 * rank-one update both work on such a block, so their tests factor first and go on only if that
 * succeeded.
 */
#include "RUzod/linalg/DenseLDLT.h"

#include "RUzod/tests/SparseTestMatrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace RUzod::LinAlg;

namespace {

const bool kSingleThreaded = sparsetest::useSingleThreadedBlas();

using ColumnMajor = std::vector<double>; // a dense matrix, n × n

double& entryOf(ColumnMajor& A, int n, int r, int c) {
    return A[r + static_cast<std::size_t>(c) * n];
}

// A = G·Gᵀ with G of n × n random integers, then every row and column whose index is a multiple of
// zeroEvery cleared: positive definite (zeroEvery 0), or semidefinite with exact zero pivots.
ColumnMajor gram(int n, int zeroEvery, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-3, 3);
    std::vector<double> G(static_cast<std::size_t>(n) * n);
    for (double& g : G) {
        g = value(rng);
    }
    for (int i = 0; i < n; ++i) {
        G[i + static_cast<std::size_t>(i) * n] = 8.0; // keep the columns independent
    }
    ColumnMajor A(static_cast<std::size_t>(n) * n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            for (int k = 0; k < n; ++k) {
                entryOf(A, n, r, c) +=
                    G[r + static_cast<std::size_t>(k) * n] * G[c + static_cast<std::size_t>(k) * n];
            }
        }
    }
    // The test of zeroEvery has to stay in the condition, since a step of 0 would never end the
    // loop. Index 0 is always among those cleared: n = 40 with zeroEvery 3 clears 0, 3, ..., 39,
    // which makes 14.
    for (int z = 0; zeroEvery > 0 && z < n; z += zeroEvery) {
        for (int i = 0; i < n; ++i) {
            entryOf(A, n, z, i) = 0.0;
            entryOf(A, n, i, z) = 0.0;
        }
    }
    return A;
}

// L·D·Lᵀ from a factored block.
ColumnMajor reconstruct(const ColumnMajor& F, int n) {
    ColumnMajor A(static_cast<std::size_t>(n) * n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            double sum = 0.0;
            // L is zero above its diagonal, so terms beyond the smaller index vanish. For r == k
            // the stored value belongs to D, which is why a literal 1 stands in for L.
            for (int k = 0; k <= std::min(r, c); ++k) {
                const double lr = r == k ? 1.0 : F[r + static_cast<std::size_t>(k) * n];
                const double lc = c == k ? 1.0 : F[c + static_cast<std::size_t>(k) * n];
                sum += lr * F[k + static_cast<std::size_t>(k) * n] * lc;
            }
            A[r + static_cast<std::size_t>(c) * n] = sum;
        }
    }
    return A;
}

// Runs over the length of a, so b must have at least as many entries.
double maxDifference(const ColumnMajor& a, const ColumnMajor& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
    }
    return d;
}

} // namespace

TEST(DenseLDLTTest, BlockedFactorisationReproducesTheMatrix) {
    struct Case {
        int n;
        int zeroEvery; // 0: positive definite
        int result;
    };
    // Orders below, at and across the panel width; definite and semidefinite.
    for (const Case& c : {Case{5, 0, 0}, Case{32, 0, 0}, Case{70, 0, 0}, Case{40, 3, 1}, Case{70, 9, 1}}) {
        // Packs both parameters into one number: order 70 with zeroEvery 9 shows as 70009.
        SCOPED_TRACE(c.n * 1000 + c.zeroEvery);
        const ColumnMajor A = gram(c.n, c.zeroEvery, c.n + c.zeroEvery);
        // Subtracts the number of cleared indices, n / zeroEvery rounded up. For 40 and 3 that is
        // 42 / 3 = 14, so the rank is 26; for 70 and 9 it is 78 / 9 = 8, so the rank is 62.
        const int rank = c.zeroEvery > 0 ? c.n - (c.n + c.zeroEvery - 1) / c.zeroEvery : c.n;
        ColumnMajor F = A;
        ASSERT_EQ(ldlt_blocked(F.data(), c.n, c.n, 1e-14), c.result);
        double scale = 0.0;
        for (double a : A) {
            scale = std::max(scale, std::fabs(a));
        }
        // The bound grows with the largest entry of A, because the entries grow with the order and
        // rounding errors grow with them.
        EXPECT_LT(maxDifference(reconstruct(F, c.n), A), 1e-12 * scale);
        int zeros = 0;
        for (int i = 0; i < c.n; ++i) {
            zeros += std::fabs(F[i + static_cast<std::size_t>(i) * c.n]) < 1e-14 ? 1 : 0;
        }
        // Each cleared row and column must leave one negligible pivot in D, and no other pivot may
        // be that small.
        EXPECT_EQ(zeros, c.n - rank);
    }
}

TEST(DenseLDLTTest, PivotClasses) {
    struct Case {
        const char* name;
        ColumnMajor A; // 2 × 2, column-major
        int unblocked;
        int blocked;
    };
    // The second pivot is A(1,1) - A(1,0)² / A(0,0): 3 - 4/4 = 2 for the regular case, 1 - 4 = -3
    // for the negative last pivot and 1 - 1 = 0 for the zero one. In the last two cases the
    // kernels answer differently, so their results are not interchangeable.
    const std::vector<Case> cases = {
        {"regular", {4, 2, 2, 3}, 0, 0},
        {"zero pivot, negligible column", {1e-15, 1e-15, 1e-15, 1}, 1, 1},
        {"zero pivot, coupled column", {0, 1, 1, 1}, 3, 3},
        {"negative first pivot", {-1, 0, 0, 1}, 3, 3},
        {"negative last pivot, seen only by the blocked kernel", {1, 2, 2, 1}, 0, 3},
        {"zero last pivot", {1, 1, 1, 1}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both kernels overwrite their input, so each gets a fresh copy.
        ColumnMajor u = c.A;
        EXPECT_EQ(ldlt_unblocked(u.data(), 2, 2, 1e-14), c.unblocked);
        ColumnMajor b = c.A;
        EXPECT_EQ(ldlt_blocked(b.data(), 2, 2, 1e-14), c.blocked);
    }
}

TEST(DenseLDLTTest, FrontSolveModes) {
    const int n = 6;
    const ColumnMajor A = gram(n, 0, 77);
    ColumnMajor F = A;
    ASSERT_EQ(ldlt_blocked(F.data(), n, n, 1e-14), 0);
    const int k = 2;
    ColumnMajor B(static_cast<std::size_t>(n) * k);
    for (std::size_t i = 0; i < B.size(); ++i) {
        B[i] = static_cast<double>(i % 5) - 1.5;
    }
    // Mode 0 solves A·X = B.
    ColumnMajor X = B;
    ASSERT_EQ(ldlt_front_solve(F.data(), X.data(), n, k, 0, 1e-14), 0);
    for (int j = 0; j < k; ++j) {
        for (int r = 0; r < n; ++r) {
            double sum = 0.0;
            for (int c = 0; c < n; ++c) {
                sum += A[r + static_cast<std::size_t>(c) * n] * X[c + static_cast<std::size_t>(j) * n];
            }
            EXPECT_NEAR(sum, B[r + static_cast<std::size_t>(j) * n], 1e-10);
        }
    }
    // Mode 2 then mode 1 equals mode 0.
    ColumnMajor Y = B;
    // The order matters: mode 2 has to come before mode 1, as the second call continues from what
    // the first left in Y.
    ASSERT_EQ(ldlt_front_solve(F.data(), Y.data(), n, k, 2, 1e-14), 0);
    ASSERT_EQ(ldlt_front_solve(F.data(), Y.data(), n, k, 1, 1e-14), 0);
    EXPECT_LT(maxDifference(X, Y), 1e-12);
    // Mode 4 turns the rows A = L·D·Lᵀ into L·D^½.
    ColumnMajor Z = A;
    // Here the block is treated as n rows and multiplied from the right: L·D·Lᵀ times L⁻ᵀ·D^-½
    // leaves L·D^½. The square roots need positive pivots, which the definite matrix provides.
    ASSERT_EQ(ldlt_front_solve(F.data(), Z.data(), n, n, 4, 1e-14), 0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const double l = r == c ? 1.0 : (r > c ? F[r + static_cast<std::size_t>(c) * n] : 0.0);
            const double expected = l * std::sqrt(F[c + static_cast<std::size_t>(c) * n]);
            EXPECT_NEAR(Z[r + static_cast<std::size_t>(c) * n], expected,
                        1e-12 * (1.0 + std::fabs(expected)));
        }
    }
}

TEST(DenseLDLTTest, RankOneUpdate) {
    const int n = 9;
    const ColumnMajor A = gram(n, 0, 5);
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        // Runs from -2 to 2 and is exactly 0 at index 4, so the update also meets a zero
        // component.
        v[i] = 0.5 * i - 2.0;
    }
    std::vector<double> work(2 * n);
    struct Case {
        double alpha;
        int result;
    };
    // The last case must fail: it would take 4e6 from A(0,0), which is at most 64 + 8 * 9 = 136,
    // so the result cannot be positive definite.
    for (const Case& c : {Case{1.0, 0}, Case{2.5, 0}, Case{-0.01, 0}, Case{-1e6, -1}}) {
        SCOPED_TRACE(c.alpha);
        ColumnMajor F = A;
        // The update works in place, so each case begins with a new factorisation of A.
        ASSERT_EQ(ldlt_blocked(F.data(), n, n, 1e-14), 0);
        EXPECT_EQ(ldlt_rank_one_update(F.data(), n, n, c.alpha, v.data(), work.data(), 1e-14), c.result);
        // After a failure there is no updated matrix to compare with, so the contents of F are not
        // examined.
        if (c.result != 0) {
            continue;
        }
        ColumnMajor expected = A;
        for (int r = 0; r < n; ++r) {
            for (int col = 0; col < n; ++col) {
                entryOf(expected, n, r, col) += c.alpha * v[r] * v[col];
            }
        }
        EXPECT_LT(maxDifference(reconstruct(F, n), expected), 1e-10);
    }
}
