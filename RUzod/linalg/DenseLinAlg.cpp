/*
 * Wraps BLAS and LAPACK routines for the library's column-major matrices. A wrapper fills the
 * sizes and leading dimensions its caller left open from the matrix shapes, turns element offsets
 * into pointers, provides workspace where the routine needs it, and passes on LAPACK's info code.
 * Shapes and offsets are not checked against the storage, and outputs other than those of
 * SetSizeFill and SyrkIntoSparse must already have their size. The factorisations overwrite their
 * matrix, and the matching solve or apply functions read that overwritten form, together with the
 * same pivots or tau.
 */
#include "RUzod/linalg/DenseLinAlg.h"

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/Vector.h"

#include <boost/numeric/conversion/cast.hpp>
#include <lapack.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// The Fortran BLAS routines (OpenBLAS). Character arguments carry their hidden lengths at the
// end, as the Fortran calling convention has them.
extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);
void drot_(const int* n, double* x, const int* incx, double* y, const int* incy, const double* c,
           const double* s);
void drotg_(double* a, double* b, double* c, double* s);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y, const int* incy,
            std::size_t);
void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
            std::size_t, std::size_t, std::size_t, std::size_t);
}

namespace RUzod::LinAlg {

namespace {

// Offsets count elements of the column-major storage, so row r of column c is at r + c · lda.
const double* In(const MatrixF<double>& m, int offset) {
    return m.data + offset;
}
double* Out(MatrixF<double>& m, int offset) {
    return m.data + offset;
}

// BLAS and LAPACK reject a leading dimension below 1, even for a matrix without rows, hence the
// lower bound.
int LeadingDimension(int given, const MatrixF<double>& m) {
    return given == -1 ? std::max(1, m.nRow) : given;
}

// Elements from the offset to the end of the storage at the stride.
int VectorCount(const MatrixF<double>& m, int offset, int stride) {
    if (m.n < offset + 1)
        return 0;
    return (m.n - offset - 1) / stride + 1;
}

// LAPACK reports the optimal workspace as a double in the first work element.
int QueriedSize(double word) {
    return std::max(1, static_cast<int>(word));
}

// Calls a LAPACK routine twice: as a workspace query (lwork -1, the optimal size returned in
// the first work word), then with a work array of that size, at least minimum: a zero-filled
// one of its own, or the caller's kept one, grown (zero-filled) when it is smaller.
template <class Routine>
int WithQueriedWork(Routine routine, int minimum = 1, std::vector<double>* kept = nullptr) {
    int info = 0;
    double word = 0.0;
    const int query = -1;
    routine(&word, &query, &info);
    // The length passed on is the one needed now, even when the kept array is longer from an
    // earlier call.
    const int lwork = std::max(QueriedSize(word), minimum);
    std::vector<double> own;
    std::vector<double>& work = kept != nullptr ? *kept : own;
    if (work.size() < static_cast<std::size_t>(lwork))
        work.assign(static_cast<std::size_t>(lwork), 0.0);
    routine(work.data(), &lwork, &info);
    return info;
}

// Fills open row and column counts from the matrix.
void DefaultShape(const MatrixF<double>& a, int& m, int& n) {
    if (m < 0)
        m = a.nRow;
    if (n < 0)
        n = a.nCol;
}

// The same; true when the problem is empty.
bool DefaultShapeIsEmpty(const MatrixF<double>& a, int& m, int& n) {
    DefaultShape(a, m, n);
    return m == 0 || n == 0;
}

// Fills an open order of a square problem from the matrix's row count; true when it is empty.
bool DefaultOrderIsEmpty(const MatrixF<double>& a, int& n) {
    if (n < 0)
        n = a.nRow;
    return n == 0;
}

} // namespace

// An open count comes from x alone, so y must hold as many elements at its own stride. For a
// negative stride BLAS starts at the far end of the vector, so the offset still names the lowest
// address used, and the magnitude of the stride is enough for counting.
double Dot(const MatrixF<double>& x, const MatrixF<double>& y, int count, int offsetX, int offsetY,
           int strideX, int strideY) {
    if (count < 0)
        count = VectorCount(x, offsetX, std::abs(strideX));
    return ddot_(&count, In(x, offsetX), &strideX, In(y, offsetY), &strideY);
}

double Nrm2(const MatrixF<double>& x, int count, int offset, int stride) {
    if (count < 0)
        count = VectorCount(x, offset, stride);
    if (count == 0)
        return 0.0;
    return dnrm2_(&count, In(x, offset), &stride);
}

void Scal(MatrixF<double>& x, double alpha, int count, int offset, int stride) {
    if (count < 0)
        count = VectorCount(x, offset, stride);
    dscal_(&count, &alpha, Out(x, offset), &stride);
}

// As in Dot, the open count is taken from x, and y must have room for it.
void Axpy(const MatrixF<double>& x, MatrixF<double>& y, double alpha, int offsetX, int offsetY, int strideX,
          int strideY, int count) {
    if (count < 0)
        count = VectorCount(x, offsetX, std::abs(strideX));
    if (count == 0)
        return;
    daxpy_(&count, &alpha, In(x, offsetX), &strideX, Out(y, offsetY), &strideY);
}

// With the default stride the rotation combines two rows, each offset naming the first element of
// its row. The open count covers the columns from that of offset1 to the last: with 4 rows, 6
// columns and offset1 = 9, the start is row 1 of column 2, and 6 − 9 / 4 = 4 columns are rotated.
void Rot(MatrixF<double>& a, int offset1, int offset2, const double* c, const double* s, int stride,
         int count) {
    if (stride == -1)
        stride = a.nRow;
    if (count < 0)
        count = a.nCol - (a.nRow > 0 ? offset1 / a.nRow : 0);
    drot_(&count, Out(a, offset1), &stride, Out(a, offset2), &stride, c, s);
}

// drotg overwrites its first two arguments with the rotated length and a reconstruction value.
// They are this function's own copies, so the caller receives only c and s.
void Rotg(double a, double b, double* c, double* s) {
    drotg_(&a, &b, c, s);
}

void Gemv(const MatrixF<double>& a, const MatrixF<double>& x, MatrixF<double>& y, char trans, double alpha,
          double beta, int m, int n, int lda, int incX, int incY, int offsetA, int offsetX, int offsetY) {
    DefaultShape(a, m, n);
    lda = LeadingDimension(lda, a);
    // An empty product scales y by beta (dgemv itself would leave y alone).
    if (trans == 'N' && (m == 0 || n == 0)) {
        if (m > 0)
            dscal_(&m, &beta, Out(y, offsetY), &incY);
        return;
    }
    if (trans == 'T' && (m == 0 || n == 0)) {
        if (n > 0)
            dscal_(&n, &beta, Out(y, offsetY), &incY);
        return;
    }
    dgemv_(&trans, &m, &n, &alpha, In(a, offsetA), &lda, In(x, offsetX), &incX, &beta, Out(y, offsetY), &incY,
           1);
}

// Only the uplo triangle of a is read; the other may hold anything.
void Symv(const MatrixF<double>& a, const MatrixF<double>& x, MatrixF<double>& y, double alpha, double beta,
          char uplo, int n, int lda, int incX, int incY, int offsetA, int offsetX, int offsetY) {
    if (n < 0)
        n = a.nCol;
    if (n == 0)
        return;
    lda = LeadingDimension(lda, a);
    dsymv_(&uplo, &n, &alpha, In(a, offsetA), &lda, In(x, offsetX), &incX, &beta, Out(y, offsetY), &incY, 1);
}

void Gemm(const MatrixF<double>& a, const MatrixF<double>& b, MatrixF<double>& y, char transA, char transB,
          double alpha, double beta, int m, int n, int k, int lda, int ldb, int ldy, int offsetA, int offsetB,
          int offsetY) {
    // For the open sizes every letter but an upper-case 'N' counts as transposed. For example,
    // with a 3 × 5 and transA 'T', m is 5 and k is 3.
    const bool tA = transA != 'N';
    const bool tB = transB != 'N';
    if (m < 0)
        m = tA ? a.nCol : a.nRow;
    if (n < 0)
        n = tB ? b.nRow : b.nCol;
    if (k < 0)
        k = tA ? a.nRow : a.nCol;
    // An inner size k of 0 is not a reason to return: dgemm must still scale y by beta.
    if (m == 0 || n == 0)
        return;
    lda = LeadingDimension(lda, a);
    ldb = LeadingDimension(ldb, b);
    ldy = LeadingDimension(ldy, y);
    dgemm_(&transA, &transB, &m, &n, &k, &alpha, In(a, offsetA), &lda, In(b, offsetB), &ldb, &beta,
           Out(y, offsetY), &ldy, 1, 1);
}

// 'N' forms a·aᵀ, of the order of a's rows; otherwise it is aᵀ·a, of the order of a's columns.
// Only the uplo triangle of y is written, so a caller who needs the full matrix has to mirror it.
void Syrk(const MatrixF<double>& a, MatrixF<double>& y, char trans, double alpha, double beta, char uplo,
          int n, int k, int lda, int ldy, int offsetA, int offsetY) {
    const bool notTransposed = trans == 'N';
    if (n < 0)
        n = notTransposed ? a.nRow : a.nCol;
    if (k < 0)
        k = notTransposed ? a.nCol : a.nRow;
    if (n == 0)
        return;
    lda = LeadingDimension(lda, a);
    ldy = LeadingDimension(ldy, y);
    dsyrk_(&uplo, &trans, &n, &k, &alpha, In(a, offsetA), &lda, &beta, Out(y, offsetY), &ldy, 1, 1);
}

void Trsm(const MatrixF<double>& a, MatrixF<double>& b, char side, char transA, char uplo, char diag,
          double alpha, int m, int n, int lda, int ldb, int offsetA, int offsetB) {
    // The triangle multiplies from the given side, so its order has to equal m on the left and n
    // on the right; the other size comes from b, which is overwritten by the solution.
    if (side == 'L') {
        if (m < 0)
            m = a.nRow;
        if (n < 0)
            n = b.nCol;
    } else {
        if (m < 0)
            m = b.nRow;
        if (n < 0)
            n = a.nRow;
    }
    if (m == 0 || n == 0)
        return;
    lda = LeadingDimension(lda, a);
    ldb = LeadingDimension(ldb, b);
    dtrsm_(&side, &uplo, &transA, &diag, &m, &n, &alpha, In(a, offsetA), &lda, Out(b, offsetB), &ldb, 1, 1, 1,
           1);
}

// The pivots need min(m, n) elements and receive LAPACK's row interchanges, numbered from 1. A
// positive info names a zero diagonal element of U: the factorisation is complete, but solving
// with it would divide by zero.
int LUFactor(MatrixF<double>& a, MatrixF<int>& pivots, int m, int n, int lda, int offsetA) {
    if (DefaultShapeIsEmpty(a, m, n))
        return 0;
    lda = LeadingDimension(lda, a);
    int info = 0;
    LAPACK_dgetrf(&m, &n, Out(a, offsetA), &lda, pivots.data, &info);
    return info;
}

// Expects the factor and pivots as LUFactor left them, from the start of a's storage. The number
// of right-hand sides is always b's column count.
int LUSolve(const MatrixF<double>& a, MatrixF<double>& b, const MatrixF<int>& pivots, char trans, int, int n,
            int lda, int ldb) {
    if (n < 0)
        n = a.nCol;
    if (n == 0)
        return 0;
    lda = LeadingDimension(lda, a);
    ldb = LeadingDimension(ldb, b);
    const int rhs = b.nCol;
    int info = 0;
    LAPACK_dgetrs(&trans, &n, &rhs, a.data, &lda, pivots.data, b.data, &ldb, &info);
    return info;
}

// Only the uplo triangle is read and replaced by the factor. A positive info is the order of the
// first leading minor that is not positive definite; the factor is then incomplete and must not go
// to CholeskySolve.
int Cholesky(MatrixF<double>& a, char uplo, int n, int lda, int offsetA) {
    if (DefaultOrderIsEmpty(a, n))
        return 0;
    lda = LeadingDimension(lda, a);
    int info = 0;
    LAPACK_dpotrf(&uplo, &n, Out(a, offsetA), &lda, &info);
    return info;
}

// The uplo must be the one given to Cholesky, since the other triangle does not hold the factor. b
// is replaced by the solution.
int CholeskySolve(const MatrixF<double>& a, MatrixF<double>& b, char uplo, int n, int rhs, int lda,
                  int offsetA, int ldb, int offsetB) {
    if (n < 0)
        n = a.nRow;
    if (rhs < 0)
        rhs = b.nCol;
    if (n == 0 || rhs == 0)
        return 0;
    lda = LeadingDimension(lda, a);
    ldb = LeadingDimension(ldb, b);
    int info = 0;
    LAPACK_dpotrs(&uplo, &n, &rhs, In(a, offsetA), &lda, Out(b, offsetB), &ldb, &info);
    return info;
}

int SolveSymmetric(MatrixF<double>& a, MatrixF<double>& b, MatrixF<int>& pivots, char uplo, int n, int rhs,
                   int lda, int ldb, int offsetA, int offsetB) {
    if (n < 0)
        n = a.nRow;
    if (rhs < 0)
        rhs = b.nCol;
    lda = LeadingDimension(lda, a);
    ldb = LeadingDimension(ldb, b);
    int info = 0;
    double word = 0.0;
    const int query = -1;
    // The workspace of dsysv is governed by the factorisation inside it, so dsytrf is asked for
    // the size. The query leaves a untouched, and dsysv then factorises and solves in one call,
    // overwriting a with the factor and b with the solution.
    LAPACK_dsytrf(&uplo, &n, Out(a, offsetA), &lda, pivots.data, &word, &query, &info);
    const int lwork = QueriedSize(word);
    std::vector<double> work(static_cast<std::size_t>(lwork), 0.0);
    LAPACK_dsysv(&uplo, &n, &rhs, Out(a, offsetA), &lda, pivots.data, Out(b, offsetB), &ldb, work.data(),
                 &lwork, &info);
    return info;
}

int SymmetricEigen(MatrixF<double>& a, MatrixF<double>& w, char jobz, char uplo, int n, int lda, int offsetA,
                   int offsetW) {
    if (DefaultOrderIsEmpty(a, n))
        return 0;
    lda = LeadingDimension(lda, a);
    int info = 0;
    double word = 0.0;
    int iword = 0;
    const int query = -1;
    // This routine needs a real and an integer work array, and one call with both lengths at −1
    // returns both sizes. After the second call w holds the eigenvalues in ascending order, and
    // with jobz 'V' the eigenvectors replace a.
    LAPACK_dsyevd(&jobz, &uplo, &n, Out(a, offsetA), &lda, Out(w, offsetW), &word, &query, &iword, &query,
                  &info);
    const int lwork = QueriedSize(word);
    const int liwork = std::max(1, iword);
    auto work = std::make_unique<double[]>(static_cast<std::size_t>(lwork));
    auto iwork = std::make_unique<int[]>(static_cast<std::size_t>(liwork));
    LAPACK_dsyevd(&jobz, &uplo, &n, Out(a, offsetA), &lda, Out(w, offsetW), work.get(), &lwork, iwork.get(),
                  &liwork, &info);
    return info;
}

int GeneralEigen(MatrixF<double>& a, MatrixF<double>& wr, MatrixF<double>& wi, MatrixF<double>& vl,
                 MatrixF<double>& vr, char jobvl, char jobvr, int n, int lda, int, int, int ldvl, int ldvr) {
    if (DefaultOrderIsEmpty(a, n))
        return 0;
    lda = LeadingDimension(lda, a);
    ldvl = LeadingDimension(ldvl, vl);
    ldvr = LeadingDimension(ldvr, vr);
    // Four times the order is the least workspace dgeev accepts when eigenvectors are wanted, so
    // no query is made. Complex eigenvalues come as neighbouring conjugate pairs, their real parts
    // in wr and imaginary parts in wi.
    const int lwork = 4 * n;
    std::vector<double> work(static_cast<std::size_t>(lwork), 0.0);
    int info = 0;
    LAPACK_dgeev(&jobvl, &jobvr, &n, a.data, &lda, wr.data, wi.data, vl.data, &ldvl, vr.data, &ldvr,
                 work.data(), &lwork, &info);
    return info;
}

namespace {

// Common body of both QR overloads. A kept work array saves the allocation when factorisations are
// repeated. Afterwards R is on and above the diagonal of a, and the reflectors that make up Q lie
// below it, with their factors in tau.
int QRWith(MatrixF<double>& a, MatrixF<double>& tau, int m, int n, int lda, int offsetA,
           std::vector<double>* kept) {
    if (DefaultShapeIsEmpty(a, m, n))
        return 0;
    lda = LeadingDimension(lda, a);
    return WithQueriedWork(
        [&](double* work, const int* lwork, int* info) {
            LAPACK_dgeqrf(&m, &n, Out(a, offsetA), &lda, tau.data, work, lwork, info);
        },
        3 * n + 1, kept);
}

} // namespace

int QR(MatrixF<double>& a, MatrixF<double>& tau, int m, int n, int lda, int offsetA) {
    return QRWith(a, tau, m, n, lda, offsetA, nullptr);
}

int QR(MatrixF<double>& a, MatrixF<double>& tau, std::vector<double>& work) {
    return QRWith(a, tau, -1, -1, -1, 0, &work);
}

// The pivots are input as well as output: a nonzero entry moves its column to the front before the
// factorisation, and zero leaves the column free, so they must be set before the call. On return
// entry j is the original number, from 1, of the column now at j.
int QRPivoted(MatrixF<double>& a, MatrixF<int>& pivots, MatrixF<double>& tau, int m, int n, int lda,
              int offsetA) {
    if (DefaultShapeIsEmpty(a, m, n))
        return 0;
    lda = LeadingDimension(lda, a);
    return WithQueriedWork(
        [&](double* work, const int* lwork, int* info) {
            LAPACK_dgeqp3(&m, &n, Out(a, offsetA), &lda, pivots.data, tau.data, work, lwork, info);
        },
        3 * n + 1);
}

int QRFormQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& q, int m, int n, int k,
            int lda) {
    if (DefaultShapeIsEmpty(a, m, n))
        return 0;
    // A tall matrix has one reflector per column. In a square one the last reflector acts on a
    // single element and is the identity, so n − 1 are enough.
    if (k < 0)
        k = m > n ? n : n - 1;
    lda = LeadingDimension(lda, a);
    // Q is formed as a full m × m matrix from the reflectors copied into its first n columns. It
    // is addressed with the leading dimension of a, so q needs room for m columns of that length.
    q.Scale(0.0);
    for (int j = 0; j < n; ++j)
        std::copy(a.data + static_cast<std::size_t>(j) * lda, a.data + static_cast<std::size_t>(j) * lda + m,
                  q.data + static_cast<std::size_t>(j) * lda);
    return WithQueriedWork([&](double* work, const int* lwork, int* info) {
        LAPACK_dorgqr(&m, &m, &k, q.data, &lda, tau.data, work, lwork, info);
    });
}

namespace {

// Multiplies z in place by Q or its transpose without forming Q, straight from the reflectors QR
// left in a. The open k is the length of tau, so a tau longer than the number of reflectors needs
// an explicit k.
int QRApplyQWith(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& z, char side,
                 char trans, int m, int n, int k, int lda, int ldz, int offsetA, int offsetZ,
                 std::vector<double>* kept) {
    if (m < 0)
        m = z.nRow;
    if (n < 0)
        n = z.nCol;
    if (k < 0)
        k = tau.n;
    if (m == 0 || n == 0 || k == 0)
        return 0;
    lda = LeadingDimension(lda, a);
    ldz = LeadingDimension(ldz, z);
    return WithQueriedWork(
        [&](double* work, const int* lwork, int* info) {
            LAPACK_dormqr(&side, &trans, &m, &n, &k, In(a, offsetA), &lda, tau.data, Out(z, offsetZ), &ldz,
                          work, lwork, info);
        },
        1, kept);
}

} // namespace

int QRApplyQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& z, char side, char trans,
             int m, int n, int k, int lda, int ldz, int offsetA, int offsetZ) {
    return QRApplyQWith(a, tau, z, side, trans, m, n, k, lda, ldz, offsetA, offsetZ, nullptr);
}

int QRApplyQ(const MatrixF<double>& a, const MatrixF<double>& tau, MatrixF<double>& z, char side, char trans,
             std::vector<double>& work) {
    return QRApplyQWith(a, tau, z, side, trans, -1, -1, -1, -1, -1, 0, 0, &work);
}

int SVD(const MatrixF<double>& a, MatrixF<double>& s, MatrixF<double>& u, MatrixF<double>& vt, char jobu,
        char jobvt, int m, int n, int lda, int ldu, int ldvt, int offsetA) {
    DefaultShape(a, m, n);
    lda = LeadingDimension(lda, a);
    ldu = LeadingDimension(ldu, u);
    ldvt = LeadingDimension(ldvt, vt);
    // The routine destroys its input: it factorises a copy.
    std::vector<double> copy(a.data, a.data + a.n);
    // This is the minimum dgesvd documents plus one: for a 6 × 4 matrix, max(6 + 12, 20) + 1 = 21.
    const int lwork = std::max(std::max(m, n) + 3 * std::min(m, n), 5 * std::min(m, n)) + 1;
    std::vector<double> work(static_cast<std::size_t>(lwork), 0.0);
    int info = 0;
    LAPACK_dgesvd(&jobu, &jobvt, &m, &n, copy.data() + offsetA, &lda, s.data, u.data, &ldu, vt.data, &ldvt,
                  work.data(), &lwork, &info);
    return info;
}

void SetSizeFill(MatrixF<double>& a, std::int64_t nRow, std::int64_t nCol, double fill) {
    // The checked casts throw when a size does not fit an int. Both come before the resize, so a
    // is unchanged in that case.
    const int cols = boost::numeric_cast<int>(nCol);
    const int rows = boost::numeric_cast<int>(nRow);
    a.SetSize(rows, cols, fill);
}

// Computes the product in a dense work matrix, adds the old sparse values and rebuilds y from one
// triangle. The order of the product must equal y's row count.
void SyrkIntoSparse(const MatrixF<double>& a, MatrixCCS<double>& y, char trans, double alpha, double beta,
                    char uplo) {
    const int n = y.nRow;
    MatrixFC<double> w(n, n, 0.0);
    Syrk(a, w, trans, alpha, beta, uplo);
    const bool lower = uplo == 'L';
    // Mirrors the BLAS rule that a zero beta means the old values are not read, so a NaN among
    // them does not spread. The dense matrix starts at zero, so the beta given to Syrk contributes
    // nothing and the old values enter here once. Entries outside the chosen triangle are dropped,
    // and duplicates add up.
    if (!(beta == 0.0)) {
        for (int j = 0; j < y.nCol; ++j)
            for (int k = y.colPtr[j]; k < y.colPtr[j + 1]; ++k) {
                const int r = y.rowIdx[k];
                const bool inTriangle = uplo == 'L' ? r >= j : (uplo == 'U' ? r <= j : false);
                if (inTriangle)
                    w(r, j) += beta * y.values[k];
            }
    }
    // Resizing has to wait until the old values are in w. The new pattern stores the whole
    // triangle, zeros included: for n = 3 and 'L' that is 6 entries, with column starts 0, 3, 5
    // and the end 6. Rows ascend within each column.
    y.SetSize(n, n, n * (n + 1) / 2);
    int pos = 0;
    for (int j = 0; j < n; ++j) {
        y.colPtr[j] = pos;
        const int first = lower ? j : 0;
        const int last = lower ? n - 1 : j;
        for (int r = first; r <= last; ++r) {
            y.rowIdx[pos] = r;
            y.values[pos++] = w(r, j);
        }
    }
    y.colPtr[n] = pos;
}

} // namespace RUzod::LinAlg
