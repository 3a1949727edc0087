/*
 * Dense kernels on column-major blocks: an accumulating product, a symmetric update of a lower
 * triangle and a solve with a unit lower triangular matrix. Each estimates its work from the block
 * sizes, hands large blocks to CBLAS and runs small ones in plain loops. Both paths compute the
 * same result up to rounding. Results overwrite C or B in place.
 */
#include "RUzod/linalg/BlockKernels.h"

#include <cblas.h>

namespace RUzod::LinAlg::blocks {

namespace {

// Below this many multiply-adds a block operation runs in plain loops.
constexpr long kSmallWork = 4096;

// Widening the first factor before multiplying keeps the product out of int arithmetic, which 2000
// · 2000 · 2000 would overflow.
inline long work(int a, int b, int c) {
    return static_cast<long>(a) * b * c;
}

// Column-major offset, where ld is the distance between column starts: row 2, column 3 with ld 10
// gives 32.
inline long idx(int r, int c, int ld) {
    return r + static_cast<long>(c) * ld;
}

} // namespace

// Adds alpha · op(A) · B to C, so the caller clears C first when it wants the plain product. op(A)
// is m × k; B is never transposed.
void gemm(Op opA, int m, int n, int k, double alpha, const double* A, int lda, const double* B, int ldb,
          double* C, int ldc) {
    if (m == 0 || n == 0 || k == 0) {
        return;
    }
    // A 16 × 16 × 16 product is exactly 4096 and stays in the loops; 17 × 16 × 16 = 4352 goes to
    // CBLAS.
    if (work(m, n, k) > kSmallWork) {
        const CBLAS_TRANSPOSE t = opA == Op::None ? CblasNoTrans : CblasTrans;
        if (n == 1) {
            // dgemv takes the dimensions of A as stored, which is k × m when transposed, hence the
            // swap.
            cblas_dgemv(CblasColMajor, t, opA == Op::None ? m : k, opA == Op::None ? k : m, alpha, A, lda, B,
                        1, 1.0, C, 1);
        } else {
            cblas_dgemm(CblasColMajor, t, CblasNoTrans, m, n, k, alpha, A, lda, B, ldb, 1.0, C, ldc);
        }
        return;
    }
    for (int j = 0; j < n; ++j) {
        double* c = C + idx(0, j, ldc);
        const double* b = B + idx(0, j, ldb);
        // Both variants run down the columns of A, so the inner loops read adjacent memory: scaled
        // columns are added up without transposition, dot products are formed with it.
        if (opA == Op::None) {
            for (int p = 0; p < k; ++p) {
                const double f = alpha * b[p];
                const double* a = A + idx(0, p, lda);
                for (int i = 0; i < m; ++i) {
                    c[i] += f * a[i];
                }
            }
        } else {
            for (int i = 0; i < m; ++i) {
                const double* a = A + idx(0, i, lda);
                double sum = 0.0;
                for (int p = 0; p < k; ++p) {
                    sum += a[p] * b[p];
                }
                c[i] += alpha * sum;
            }
        }
    }
}

// Computes C = beta · C + alpha · A · Aᵀ in the lower triangle only; entries above the diagonal
// are neither read nor written.
void syrk(int n, int k, double alpha, const double* A, int lda, double* C, int ldc, double beta) {
    if (n == 0) {
        return;
    }
    // The estimate counts the full square although only about half is computed, and the limit is
    // doubled. With k = 0 the loops below still apply beta.
    if (k > 0 && work(n, n, k) > 2 * kSmallWork) {
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, k, alpha, A, lda, beta, C, ldc);
        return;
    }
    if (beta != 1.0) {
        for (int j = 0; j < n; ++j) {
            double* c = C + idx(0, j, ldc);
            for (int i = j; i < n; ++i) {
                // A beta of zero stores zeros instead of multiplying, so NaN or uninitialised
                // contents of C do not carry over.
                c[i] = beta == 0.0 ? 0.0 : beta * c[i];
            }
        }
    }
    for (int p = 0; p < k; ++p) {
        const double* a = A + idx(0, p, lda);
        for (int j = 0; j < n; ++j) {
            const double f = alpha * a[j];
            double* c = C + idx(0, j, ldc);
            for (int i = j; i < n; ++i) {
                c[i] += f * a[i];
            }
        }
    }
}

// Overwrites B with the solution X of op(A) · X = B or X · op(A) = B. The diagonal of A is taken
// as 1 and not read, nor is anything above it, so other data may be kept there.
void trsmUnitLower(Side side, Op opA, int m, int n, const double* A, int lda, double* B, int ldb) {
    if (m == 0 || n == 0) {
        return;
    }
    const int order = side == Side::Left ? m : n;
    if (work(m, n, order) > 2 * kSmallWork) {
        const CBLAS_TRANSPOSE t = opA == Op::None ? CblasNoTrans : CblasTrans;
        if (side == Side::Left && n == 1) {
            cblas_dtrsv(CblasColMajor, CblasLower, t, CblasUnit, m, A, lda, B, 1);
        } else {
            cblas_dtrsm(CblasColMajor, side == Side::Left ? CblasLeft : CblasRight, CblasLower, t, CblasUnit,
                        m, n, 1.0, A, lda, B, ldb);
        }
        return;
    }
    if (side == Side::Left) {
        for (int j = 0; j < n; ++j) {
            double* b = B + idx(0, j, ldb);
            if (opA == Op::None) {
                // Forward substitution, column by column of L.
                for (int p = 0; p < m; ++p) {
                    // b[p] is final here, since all earlier columns have been subtracted. With
                    // L(1,0) = 2 and b = (3, 10), step p = 0 leaves (3, 4).
                    const double f = b[p];
                    const double* a = A + idx(0, p, lda);
                    for (int i = p + 1; i < m; ++i) {
                        b[i] -= f * a[i];
                    }
                }
            } else {
                // Back substitution with Lᵀ: row i of Lᵀ is column i of L.
                for (int i = m - 1; i >= 0; --i) {
                    // Rows below i are solved already. With L(1,0) = 2 and b = (11, 4), row 1
                    // stays 4 and row 0 becomes 11 − 2 · 4 = 3.
                    const double* a = A + idx(0, i, lda);
                    double sum = b[i];
                    for (int p = i + 1; p < m; ++p) {
                        sum -= a[p] * b[p];
                    }
                    b[i] = sum;
                }
            }
        }
        return;
    }
    if (opA == Op::None) {
        // X·L = B: the last column first.
        for (int j = n - 1; j >= 0; --j) {
            // Column j of B is X's column j plus later columns p weighted by L(p, j), so those
            // must be final first.
            double* x = B + idx(0, j, ldb);
            for (int p = j + 1; p < n; ++p) {
                const double f = A[idx(p, j, lda)];
                const double* xp = B + idx(0, p, ldb);
                for (int i = 0; i < m; ++i) {
                    x[i] -= f * xp[i];
                }
            }
        }
    } else {
        // X·Lᵀ = B: the first column first.
        for (int j = 0; j < n; ++j) {
            // Here only earlier columns p contribute, weighted by L(j, p), which reverses the
            // order.
            double* x = B + idx(0, j, ldb);
            for (int p = 0; p < j; ++p) {
                const double f = A[idx(j, p, lda)];
                const double* xp = B + idx(0, p, ldb);
                for (int i = 0; i < m; ++i) {
                    x[i] -= f * xp[i];
                }
            }
        }
    }
}

} // namespace RUzod::LinAlg::blocks
