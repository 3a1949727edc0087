#pragma once

// Dense LDLᵀ kernels of the supernodal sparse factorisation: factorisation of one diagonal block
// without pivoting, solves with a factored block, and a rank-one update of a factored block.
// Blocks are column-major. A factored block holds the unit lower factor L strictly below its
// diagonal and D on it; entries above the diagonal are not used.
//
// Results: 0 success, 1 zero pivots met (their columns negligible), 3 failure (a negative pivot, or a
// zero pivot whose column is not negligible, or a zero pivot meeting a right-hand side above τ).

namespace RUzod::LinAlg {

// LDLᵀ of the n × n block A in place, one column at a time. A pivot d > τ is regular; d <= -τ fails;
// otherwise the pivot is set to 0 and its column must be negligible. The last pivot is left for the
// caller to examine.
int ldlt_unblocked(double* A, int lda, int n, double tau);

// LDLᵀ of the n × n block A in place, in panels of 32 columns with level-3 BLAS. A pivot h >= τ is
// regular, -τ <= h < τ is a zero pivot, h < -τ fails.
int ldlt_blocked(double* A, int lda, int n, double tau);

// Solves with a factored block F. Modes 0 to 2: F is a × a and X is a × b with leading dimension a:
// mode 0 X ← F⁻¹X, mode 1 X ← L⁻ᵀ·D^-½·X, mode 2 X ← D^-½·L⁻¹·X.
// Mode 4: F is b × b, X is a × b with leading dimension a, and X ← X·L⁻ᵀ·D^-½.
// |F(i, i)| < τ counts as a zero pivot. Returns 0 or 3.
int ldlt_front_solve(const double* F, double* X, int a, int b, int mode, double tau);

// Updates the factored n × n block F (leading dimension lda) from L·D·Lᵀ to L·D·Lᵀ + α·v·vᵀ. work holds
// 2n doubles. Returns 0, or -1 when an updated pivot is not above τ.
int ldlt_rank_one_update(double* F, int n, int lda, double alpha, const double* v, double* work, double tau);

} // namespace RUzod::LinAlg
