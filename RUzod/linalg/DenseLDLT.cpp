/*
 * Factorises dense symmetric blocks as L·D·Lᵀ in place, solves with the result and updates it for
 * a rank-one change. The blocked factorisation runs the column-wise one on each diagonal block,
 * solves for the panel below it and subtracts the panel's product from the trailing triangle. The
 * solves and the update then read L and D from that same storage. Pivots are judged against τ
 * throughout, and a failing call returns with its block or right-hand side partly overwritten.
 */
#include "RUzod/linalg/DenseLDLT.h"

#include "RUzod/linalg/BlockKernels.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace RUzod::LinAlg {

namespace {

constexpr int kPanelWidth = 32;

// The column offset is formed in long, so that c · lda is not limited to the range of int.
inline double& at(double* A, int lda, int r, int c) {
    return A[r + static_cast<long>(c) * lda];
}

inline double at(const double* A, int lda, int r, int c) {
    return A[r + static_cast<long>(c) * lda];
}

} // namespace

int ldlt_unblocked(double* A, int lda, int n, double tau) {
    bool zeroPivot = false;
    for (int k = 0; k + 1 < n; ++k) {
        const double d = at(A, lda, k, k);
        // With the columns (4, 2) and (·, 3), f is 2, the entry below the pivot becomes 2 / 4 =
        // 0.5, and the next pivot becomes 3 − 2 · 0.5 = 2.
        if (d > tau) {
            // Descending j: A(j, k) is still the undivided value when column j is updated, and the
            // rows below j have been divided already.
            for (int j = n - 1; j > k; --j) {
                const double f = at(A, lda, j, k);
                at(A, lda, j, k) = f / d;
                if (f != 0.0 || std::isnan(f)) {
                    for (int r = j; r < n; ++r) {
                        at(A, lda, r, j) -= f * at(A, lda, r, k);
                    }
                }
            }
        } else if (d <= -tau) {
            return 3;
        } else {
            // A zero pivot is only acceptable when the rest of its column is negligible too; otherwise
            // the matrix is indefinite and the factor would be wrong.
            for (int r = k + 1; r < n; ++r) {
                // The comparison is negated so that a NaN in the column fails as well.
                if (!(std::fabs(at(A, lda, r, k)) <= tau)) {
                    return 3;
                }
            }
            at(A, lda, k, k) = 0.0;
            zeroPivot = true;
        }
    }
    return zeroPivot ? 1 : 0;
}

int ldlt_blocked(double* A, int lda, int n, double tau) {
    bool zeroPivot = false;
    for (int i = 0; i < n; i += kPanelWidth) {
        const int e = std::min(i + kPanelWidth, n);
        const int b = e - i;
        const int r = n - e;
        double* diag = &at(A, lda, i, i);
        double* panel = &at(A, lda, e, i);

        const int res = ldlt_unblocked(diag, lda, b, tau);
        if (res == 3) {
            return 3;
        }
        zeroPivot = zeroPivot || res == 1;
        if (r > 0) {
            // Leaves L₂₁·D in the panel, not yet L₂₁: the pivots are divided out below in two
            // halves.
            blocks::trsmUnitLower(blocks::Side::Right, blocks::Op::Transpose, r, b, diag, lda, panel, lda);
        }
        // This pass also examines the block's last pivot, which ldlt_unblocked leaves unchecked.
        // Dividing by √h turns L₂₁·D into L₂₁·√D, the form whose product with its own transpose is
        // the update syrk needs. With h = 4, an entry 6 becomes 3 and takes 9 off its diagonal
        // element.
        for (int j = i; j < e; ++j) {
            const double h = at(A, lda, j, j);
            double* column = &at(A, lda, e, j);
            if (h < -tau) {
                return 3;
            }
            if (h < tau) {
                zeroPivot = true;
                if (r > 0 && cblas_dnrm2(r, column, 1) > tau) {
                    return 3;
                }
            } else if (r > 0) {
                cblas_dscal(r, 1.0 / std::sqrt(h), column, 1);
            }
        }
        if (r > 0) {
            blocks::syrk(r, b, -1.0, panel, lda, &at(A, lda, e, e), lda);
            // The second division by √h yields L₂₁ itself: the 3 of the example becomes 1.5, and
            // 1.5² · 4 is again 9. It must follow syrk, which needs the half-scaled panel. Columns
            // of zero pivots stay as they are.
            for (int j = i; j < e; ++j) {
                const double h = at(A, lda, j, j);
                if (h >= tau) {
                    cblas_dscal(r, 1.0 / std::sqrt(h), &at(A, lda, e, j), 1);
                }
            }
        }
    }
    return zeroPivot ? 1 : 0;
}

namespace {

// Divides row i of X (a × b, leading dimension a) by √F(i, i), or at a zero pivot checks that the row
// is negligible.
bool scaleRowsBySqrtPivot(const double* F, int lda, double* X, int a, int b, double tau, bool squareRoot) {
    for (int i = 0; i < a; ++i) {
        const double d = at(F, lda, i, i);
        if (std::fabs(d) < tau) {
            for (int j = 0; j < b; ++j) {
                if (std::fabs(at(X, a, i, j)) > tau) {
                    return false;
                }
            }
            continue;
        }
        // Without squareRoot the row is divided by the pivot itself, as the full solve of mode 0
        // needs. The root requires a pivot that is not negative.
        const double s = squareRoot ? std::sqrt(d) : d;
        for (int j = 0; j < b; ++j) {
            at(X, a, i, j) /= s;
        }
    }
    return true;
}

} // namespace

int ldlt_front_solve(const double* F, double* X, int a, int b, int mode, double tau) {
    if (a == 0 || b == 0) {
        return 0;
    }
    // Modes 2 and 1 are the two halves of mode 0: applied in that order they give
    // L⁻ᵀ·D^-½·D^-½·L⁻¹·X, which is F⁻¹X. F is read with its own order as leading dimension, so it
    // must be stored without gaps between columns.
    switch (mode) {
    case 0:
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, a, b, F, a, X, a);
        if (!scaleRowsBySqrtPivot(F, a, X, a, b, tau, false)) {
            return 3;
        }
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::Transpose, a, b, F, a, X, a);
        return 0;
    case 1:
        if (!scaleRowsBySqrtPivot(F, a, X, a, b, tau, true)) {
            return 3;
        }
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::Transpose, a, b, F, a, X, a);
        return 0;
    case 2:
        blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, a, b, F, a, X, a);
        return scaleRowsBySqrtPivot(F, a, X, a, b, tau, true) ? 0 : 3;
    case 4:
        blocks::trsmUnitLower(blocks::Side::Right, blocks::Op::Transpose, a, b, F, b, X, a);
        for (int i = 0; i < b; ++i) {
            const double d = at(F, b, i, i);
            double* column = X + static_cast<long>(i) * a;
            if (std::fabs(d) < tau) {
                for (int r = 0; r < a; ++r) {
                    if (std::fabs(column[r]) > tau) {
                        return 3;
                    }
                }
                continue;
            }
            cblas_dscal(a, 1.0 / std::sqrt(d), column, 1);
        }
        return 0;
    default:
        return 0;
    }
}

int ldlt_rank_one_update(double* F, int n, int lda, double alpha, const double* v, double* work, double tau) {
    if (n == 0) {
        return 0;
    }
    double* p = work;
    double* y = work + n;
    for (int r = 0; r < n; ++r) {
        p[r] = v[r];
        y[r] = v[r];
    }
    // Must run before the loop changes L: y becomes L⁻¹·v for the old factor, while p keeps v and
    // is reduced column by column.
    blocks::trsmUnitLower(blocks::Side::Left, blocks::Op::None, n, 1, F, lda, y, n);
    // Once the remaining weight falls below τ, the later columns are left unchanged. With pivot 4,
    // α = 1 and y[j] = 2, the new pivot is 8, the column factor 2 · 1 / 8 = 0.25, and the weight
    // passed on 4 · 1 / 8 = 0.5.
    for (int j = 0; j < n && std::fabs(alpha) >= tau; ++j) {
        const double dOld = at(F, lda, j, j);
        const double dNew = dOld + alpha * y[j] * y[j];
        at(F, lda, j, j) = dNew;
        for (int r = j + 1; r < n; ++r) {
            // Uses the old column of L, so it has to precede the column's own update below.
            p[r] -= y[j] * at(F, lda, r, j);
        }
        if (dNew <= tau) {
            return -1;
        }
        const double factor = y[j] * alpha / dNew;
        for (int r = j + 1; r < n; ++r) {
            at(F, lda, r, j) += factor * p[r];
        }
        alpha = dOld * alpha / dNew;
    }
    return 0;
}

} // namespace RUzod::LinAlg
