#pragma once

// Column-major dense block operations of the sparse LDLᵀ, with the meaning of the BLAS routines of
// the same name. Small blocks, which dominate sparse factors, are done in plain loops (a BLAS call
// costs more than their arithmetic); larger ones go to BLAS, with the level-2 routines for a single
// right-hand side.

namespace RUzod::LinAlg::blocks {

enum class Op { None, Transpose };
enum class Side { Left, Right };

// C ← alpha·op(A)·B + C, op(A) m × k, B k × n (B not transposed).
void gemm(Op opA, int m, int n, int k, double alpha, const double* A, int lda, const double* B, int ldb,
          double* C, int ldc);

// Lower triangle of C ← alpha·A·Aᵀ + beta·C, with A n × k; with beta 0, C is only written.
void syrk(int n, int k, double alpha, const double* A, int lda, double* C, int ldc, double beta = 1.0);

// B ← op(L)⁻¹·B (Side::Left, B m × n, L m × m) or B ← B·op(L)⁻¹ (Side::Right, L n × n), L the unit
// lower triangle of A.
void trsmUnitLower(Side side, Op opA, int m, int n, const double* A, int lda, double* B, int ldb);

} // namespace RUzod::LinAlg::blocks
