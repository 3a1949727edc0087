#pragma once
// The dense linear algebra of Kivano's numerics: one front end per BLAS or LAPACK routine
// (OpenBLAS), called with Kivano's matrices. The nonlinear-equation, interior-point, conic and
// min-max solvers, the kinematic solvers, muscle recruitment and the wrapping and geometry code
// all use them.
//
// Conventions shared by every front end:
// - The operand named first is the matrix the operation belongs to; every matrix operand is a
//   full column-major matrix (MatrixFC) or a vector; element (i, j) lies at i + j*nRow.
// - An offset is an element offset into an operand's buffer: the routine receives the buffer
//   address plus the offset, which addresses a sub-block, a row (offset i, stride nRow) or a
//   column.
// - Open arguments: a size or count passed negative (callers pass -1) takes the default the
//   front end states; a leading dimension of -1 becomes max(1, nRow) of its operand; a vector
//   count of -1 becomes the number of elements from the offset to the end of the operand at
//   the given stride.
// - A transposition flag counts as 'N' only when it is exactly 'N'; side as 'L' only when
//   exactly 'L'. Characters are handed to the routine unchanged.
// - Nothing tests operand shapes: conforming operands are the caller's duty. An empty problem
//   returns without calling the routine where stated. The LAPACK front ends return the
//   routine's info code unchanged (0 success, negative: the position of an illegal argument,
//   positive: the routine's own failure, such as a singular pivot).

#include "RUzod/linalg/MatrixForward.h"

#include <cstdint>
#include <vector>

namespace RUzod::LinAlg {

// --- BLAS ---------------------------------------------------------------------------------

// The dot product of count elements of x and y; count defaults to what x holds from its offset
// at its stride.
double Dot(const MatrixF<double>& x, const MatrixF<double>& y, int count = -1, int offsetX = 0,
           int offsetY = 0, int strideX = 1, int strideY = 1);
// The Euclidean norm of count elements of x (0 without a call for count 0).
double Nrm2(const MatrixF<double>& x, int count = -1, int offset = 0, int stride = 1);
// x := alpha*x over count elements.
void Scal(MatrixF<double>& x, double alpha, int count = -1, int offset = 0, int stride = 1);
// y := y + alpha*x over count elements (no call for count 0); count defaults from x.
void Axpy(const MatrixF<double>& x, MatrixF<double>& y, double alpha, int offsetX = 0, int offsetY = 0,
          int strideX = 1, int strideY = 1, int count = -1);
// Applies the plane rotation (c, s) to two runs of a, starting at elements offset1 and
// offset2 with a common stride (default nRow: two rows) and count (default: from the column of
// offset1 to the last column).
void Rot(MatrixF<double>& a, int offset1, int offset2, const double* c, const double* s, int stride = -1,
         int count = -1);
// The rotation (c, s) that zeroes b against a.
void Rotg(double a, double b, double* c, double* s);
// y = alpha*op(A)*x + beta*y; m and n default to A's rows and columns. With trans exactly 'N'
// (or 'T'), an empty product still scales y by beta.
void Gemv(const MatrixF<double>& a, const MatrixF<double>& x, MatrixF<double>& y, char trans, double alpha,
          double beta, int m = -1, int n = -1, int lda = -1, int incX = 1, int incY = 1, int offsetA = 0,
          int offsetX = 0, int offsetY = 0);
// y = alpha*A*x + beta*y for symmetric A of which the triangle uplo is read; n defaults to A's
// columns (no call for 0).
void Symv(const MatrixF<double>& a, const MatrixF<double>& x, MatrixF<double>& y, double alpha, double beta,
          char uplo, int n = -1, int lda = -1, int incX = 1, int incY = 1, int offsetA = 0, int offsetX = 0,
          int offsetY = 0);
// Y = alpha*op(A)*op(B) + beta*Y; m, n, k default to the shapes of op(A) and op(B); for m or n
// of 0 Y stays untouched, for k of 0 it becomes beta*Y.
void Gemm(const MatrixF<double>& a, const MatrixF<double>& b, MatrixF<double>& y, char transA, char transB,
          double alpha, double beta, int m = -1, int n = -1, int k = -1, int lda = -1, int ldb = -1,
          int ldy = -1, int offsetA = 0, int offsetB = 0, int offsetY = 0);
// Triangle uplo of Y = alpha*op(A)*op(A)^T + beta*Y; n defaults to A's rows for 'N' (columns
// otherwise), k to the other count; no call for n of 0.
void Syrk(const MatrixF<double>& a, MatrixF<double>& y, char trans, double alpha, double beta, char uplo,
          int n = -1, int k = -1, int lda = -1, int ldy = -1, int offsetA = 0, int offsetY = 0);
// B := the solution X of op(A)*X = alpha*B (side 'L') or X*op(A) = alpha*B, A triangular.
void Trsm(const MatrixF<double>& a, MatrixF<double>& b, char side, char transA, char uplo, char diag,
          double alpha, int m = -1, int n = -1, int lda = -1, int ldb = -1, int offsetA = 0, int offsetB = 0);

// --- LAPACK -------------------------------------------------------------------------------

// LU factorisation with row pivoting in place (0 without a call for an empty matrix).
int LUFactor(MatrixF<double>& a, MatrixF<int>& pivots, int m = -1, int n = -1, int lda = -1, int offsetA = 0);
// Solves op(A)*X = B with the factors of LUFactor, for every column of B.
int LUSolve(const MatrixF<double>& a, MatrixF<double>& b, const MatrixF<int>& pivots, char trans,
            int unused = 0, int n = -1, int lda = -1, int ldb = -1);
// Cholesky factorisation of the triangle uplo in place.
int Cholesky(MatrixF<double>& a, char uplo, int n = -1, int lda = -1, int offsetA = 0);
// Solves A*X = B with the factor of Cholesky.
int CholeskySolve(const MatrixF<double>& a, MatrixF<double>& b, char uplo, int n = -1, int rhs = -1,
                  int lda = -1, int offsetA = 0, int ldb = -1, int offsetB = 0);
// Factorises the symmetric A (Bunch-Kaufman) and solves A*X = B in one call.
int SolveSymmetric(MatrixF<double>& a, MatrixF<double>& b, MatrixF<int>& pivots, char uplo, int n = -1,
                   int rhs = -1, int lda = -1, int ldb = -1, int offsetA = 0, int offsetB = 0);
// Eigenvalues (ascending, into W) and, for jobz 'V', eigenvectors (over A) of symmetric A.
int SymmetricEigen(MatrixF<double>& a, MatrixF<double>& w, char jobz, char uplo, int n = -1, int lda = -1,
                   int offsetA = 0, int offsetW = 0);
// Eigenvalues (WR + i*WI) and left and right eigenvectors of a general A, which is overwritten.
int GeneralEigen(MatrixF<double>& a, MatrixF<double>& wr, MatrixF<double>& wi, MatrixF<double>& vl,
                 MatrixF<double>& vr, char jobvl, char jobvr, int n = -1, int lda = -1, int unused1 = 0,
                 int unused2 = 0, int ldvl = -1, int ldvr = -1);
// Householder QR factorisation in place: R above the diagonal, the reflectors below, their
// factors in tau.
int QR(MatrixF<double>& a, MatrixF<double>& tau, int m = -1, int n = -1, int lda = -1, int offsetA = 0);
// QR factorisation with column pivoting.
int QRPivoted(MatrixF<double>& a, MatrixF<int>& pivots, MatrixF<double>& tau, int m = -1, int n = -1,
              int lda = -1, int offsetA = 0);
// The complete m x m orthogonal factor Q of a QR factorisation held in A (Q has A's row
// count); k defaults to n when m > n, else n - 1.
int QRFormQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& q, int m = -1, int n = -1,
            int k = -1, int lda = -1);
// Z := op(Q)*Z (side 'L') or Z*op(Q) with the factor Q of a QR factorisation held in A; m, n
// default to Z's shape, k to tau's element count.
int QRApplyQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& z, char side, char trans,
             int m = -1, int n = -1, int k = -1, int lda = -1, int ldz = -1, int offsetA = 0,
             int offsetZ = 0);
// QR and QRApplyQ on whole operands with the caller's LAPACK workspace, grown when a call needs
// more: a solver that factorises at every step allocates on its first step only.
int QR(MatrixF<double>& a, MatrixF<double>& tau, std::vector<double>& work);
int QRApplyQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& z, char side, char trans,
             std::vector<double>& work);
// Singular values (S) and vectors (U, VT) of a copy of A; A is left unchanged.
int SVD(const MatrixF<double>& a, MatrixF<double>& s, MatrixF<double>& u, MatrixF<double>& vt, char jobu,
        char jobvt, int m = -1, int n = -1, int lda = -1, int ldu = -1, int ldvt = -1, int offsetA = 0);

// Resizes the matrix and sets every element; counts above 2147483647 throw boost's numeric
// positive_overflow.
void SetSizeFill(MatrixF<double>& a, std::int64_t nRow, std::int64_t nCol, double fill);

// Y = beta*Y + alpha*op(A)*op(A)^T for the dense A, stored in the sparse Y as the complete
// triangle uplo ('L': rows j..n-1 of each column j; anything else: rows 0..j), zeros included,
// rows ascending; n is Y's row count. Y's old elements in the triangle count while beta is not
// exactly 0.
void SyrkIntoSparse(const MatrixF<double>& a, MatrixCCS<double>& y, char trans, double alpha, double beta,
                    char uplo);

} // namespace RUzod::LinAlg
