/*
 * Compares the dense block kernels with plain loops that follow the mathematical definition. Each
 * test builds pseudo-random blocks from fixed seeds, keeps a copy of whatever the kernel
 * overwrites, calls the kernel, and then recomputes or multiplies back entry by entry. The table
 * of sizes is shared, but each test takes from it only the dimensions it needs.
 */
#include "RUzod/linalg/BlockKernels.h"

#include "RUzod/tests/SparseTestMatrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace RUzod::LinAlg;
using blocks::Op;
using blocks::Side;

namespace {

// Initialised at namespace scope and ahead of the test registrations below, so the call is made
// before a test of this file can run.
const bool kSingleThreadedKernels = sparsetest::useSingleThreadedBlas();

// A column-major block with a leading dimension larger than its row count, so that strides matter.
struct Block {
    int rows;
    int cols;
    int ld;
    std::vector<double> v;
    // The three extra rows in each column receive random values too, so a kernel that took the row
    // count for the stride would compute with wrong numbers. A 3 x 2 block has ld 6 and 12 values.
    // The initialiser of v reads ld, so ld must stay declared before it.
    Block(int r, int c, unsigned seed) : rows(r), cols(c), ld(r + 3), v(static_cast<std::size_t>(ld) * c) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (double& x : v) {
            x = value(rng);
        }
    }
    // Widened before the multiplication, so the offset is not computed in int. With ld 6, entry
    // (2, 1) lies at 2 + 1 * 6 = 8.
    double& operator()(int r, int c) { return v[r + static_cast<std::size_t>(c) * ld]; }
    double operator()(int r, int c) const { return v[r + static_cast<std::size_t>(c) * ld]; }
};

// Supplies the ones and zeros without looking at what is stored there. Swapping r and c at the
// call gives the transpose.
double unitLower(const Block& A, int r, int c) {
    return r == c ? 1.0 : (r > c ? A(r, c) : 0.0);
}

// Sizes below and above the switch to BLAS, and a single right-hand side.
const std::vector<std::vector<int>> kSizes = {{3, 2, 4}, {5, 1, 6}, {40, 30, 20}, {60, 1, 50}};

} // namespace

TEST(BlockKernelsTest, GemmMatchesTheProductDefinition) {
    for (const auto& s : kSizes) {
        for (const Op op : {Op::None, Op::Transpose}) {
            const int m = s[0], n = s[1], k = s[2];
            SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k));
            // A transposed operand is stored as k x m, so that op(A) is m x k in both cases and
            // the other blocks keep their shape.
            const Block A = op == Op::None ? Block(m, k, 1) : Block(k, m, 1);
            const Block B(k, n, 2);
            Block C(m, n, 3);
            // The kernel adds to C in place, so the reference sum has to start from the values C
            // had before the call.
            const Block C0 = C;
            blocks::gemm(op, m, n, k, -0.75, A.v.data(), A.ld, B.v.data(), B.ld, C.v.data(), C.ld);
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j < n; ++j) {
                    double sum = C0(i, j);
                    for (int p = 0; p < k; ++p) {
                        sum += -0.75 * (op == Op::None ? A(i, p) : A(p, i)) * B(p, j);
                    }
                    EXPECT_NEAR(C(i, j), sum, 1e-13);
                }
            }
        }
    }
}

TEST(BlockKernelsTest, SyrkUpdatesTheLowerTriangleOnly) {
    for (const auto& s : kSizes) {
        const int n = s[0], k = s[2];
        SCOPED_TRACE(n * 100 + k);
        const Block A(n, k, 4);
        // Filled completely, upper triangle included: for i < j the expected value is the old
        // entry, so a write above the diagonal would show.
        Block C(n, n, 5);
        const Block C0 = C;
        blocks::syrk(n, k, -1.0, A.v.data(), A.ld, C.v.data(), C.ld);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double expected = C0(i, j);
                if (i >= j) {
                    for (int p = 0; p < k; ++p) {
                        expected -= A(i, p) * A(j, p);
                    }
                }
                EXPECT_NEAR(C(i, j), expected, 1e-13);
            }
        }
    }
}

TEST(BlockKernelsTest, TriangularSolvesInvertTheUnitLowerProduct) {
    for (const auto& s : kSizes) {
        for (const Side side : {Side::Left, Side::Right}) {
            for (const Op op : {Op::None, Op::Transpose}) {
                const int m = s[0], n = s[1];
                const int order = side == Side::Left ? m : n;
                SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) +
                             (side == Side::Left ? " left" : " right") +
                             (op == Op::None ? "" : " transposed"));
                // The strict upper triangle keeps its random values, so a solve that read it would
                // miss B. With n = 1 on the right the order is 1, and X must simply equal B.
                Block L(order, order, 6);
                for (int i = 0; i < order; ++i) {
                    L(i, i) = 99.0; // ignored: the diagonal is unit
                    for (int j = 0; j < i; ++j) {
                        // Smaller entries below the diagonal limit how far rounding errors grow
                        // during substitution, which the tolerance of 1e-12 relies on.
                        L(i, j) *= 0.3;
                    }
                }
                const Block B(m, n, 7);
                Block X = B;
                blocks::trsmUnitLower(side, op, m, n, L.v.data(), L.ld, X.v.data(), X.ld);
                // Multiply back: op(L)·X or X·op(L) must give B.
                for (int i = 0; i < m; ++i) {
                    for (int j = 0; j < n; ++j) {
                        double sum = 0.0;
                        for (int p = 0; p < order; ++p) {
                            if (side == Side::Left) {
                                sum += (op == Op::None ? unitLower(L, i, p) : unitLower(L, p, i)) * X(p, j);
                            } else {
                                sum += X(i, p) * (op == Op::None ? unitLower(L, p, j) : unitLower(L, j, p));
                            }
                        }
                        EXPECT_NEAR(sum, B(i, j), 1e-12);
                    }
                }
            }
        }
    }
}
