/*
 * Runs a CHOLMOD Cholesky factorisation in three steps: the constructor analyses the pattern,
 * Factorize computes the numerical factor, and Solve overwrites the right-hand sides with the
 * result. SparseCopy presents the caller's matrix to the library for the length of one call. The
 * steps share the thread's common, whose settings are applied again before each step because other
 * objects change them.
 */
#include "RUzod/sparse/CHOLMODFactorObject.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/CholmodCommon.h"
#include "RUzod/sparse/UmfpackFactorization.h"

#include <cholmod.h>

#include <algorithm>
#include <memory>

namespace RUzod::CHOLMOD {

namespace {

// The matrix for CHOLMOD, which reads only its lower triangle: a view of its arrays when it is
// square, otherwise a copy (which CHOLMOD refuses as it refuses the matrix), freed with the holder.
struct SparseCopy {
    // Leaves matrix null when the copy cannot be allocated, which callers have to check.
    SparseCopy(const LinAlg::MatrixCCS<double>& a, cholmod_common* common) : common(common) {
        const int nnz = a.Size();
        if (a.nRow == a.nCol && a.nCol > 0 && a.colPtr != nullptr && a.rowIdx != nullptr &&
            a.values != nullptr) {
            view.nrow = view.ncol = static_cast<size_t>(a.nCol);
            view.nzmax = static_cast<size_t>(nnz);
            view.p = a.colPtr;
            view.i = a.rowIdx;
            view.x = a.values;
            // Negative stype marks a symmetric matrix given by its lower triangle.
            view.stype = -1;
            view.itype = CHOLMOD_INT;
            view.xtype = CHOLMOD_REAL;
            view.dtype = CHOLMOD_DOUBLE;
            view.sorted = HasSortedColumns(a) ? 1 : 0;
            view.packed = 1;
            matrix = &view;
            return;
        }
        matrix = cholmod_allocate_sparse(static_cast<size_t>(a.nRow), static_cast<size_t>(a.nCol),
                                         static_cast<size_t>(nnz), HasSortedColumns(a) ? 1 : 0, 1, -1,
                                         CHOLMOD_REAL, common);
        if (matrix == nullptr)
            return;
        matrix->nzmax = static_cast<size_t>(nnz);
        std::copy(a.colPtr, a.colPtr + a.nCol + 1, static_cast<int*>(matrix->p));
        std::copy(a.rowIdx, a.rowIdx + nnz, static_cast<int*>(matrix->i));
        std::copy(a.values, a.values + nnz, static_cast<double*>(matrix->x));
    }
    ~SparseCopy() {
        // The view borrows the caller's arrays, so only a matrix allocated by CHOLMOD is freed.
        if (matrix != nullptr && matrix != &view)
            cholmod_free_sparse(&matrix, common);
    }
    // matrix may point at this object's own view, so a copied holder would point into the
    // original.
    SparseCopy(const SparseCopy&) = delete;
    SparseCopy& operator=(const SparseCopy&) = delete;

    cholmod_sparse view{};
    cholmod_sparse* matrix = nullptr;
    cholmod_common* common;
};

} // namespace

FactorObject::FactorObject(const LinAlg::MatrixCCS<double>& a) : common(ThreadCommon()) {
    cholCommon = common.get();
    Configure();
    SparseCopy copy(a, cholCommon);
    if (copy.matrix)
        cholFactor = cholmod_analyze(copy.matrix, cholCommon);
}

FactorObject::~FactorObject() {
    if (cholFactor)
        cholmod_free_factor(&cholFactor, cholCommon);
}

void FactorObject::Configure() {
    cholCommon->final_ll = 1;
    cholCommon->print = 0;
    cholCommon->supernodal = CHOLMOD_AUTO;
    // A zero bound turns pivot perturbation off; an L·D·L^T object on the same thread may have
    // left a positive one.
    cholCommon->dbound = 0.0;
}

void FactorObject::Factorize(const LinAlg::MatrixCCS<double>& a) {
    Configure();
    // Built anew on each call, so the matrix may have moved its arrays, but its pattern must still
    // be the one analysed.
    SparseCopy copy(a, cholCommon);
    if (copy.matrix == nullptr || cholFactor == nullptr)
        throw t_ErrVal(ERR_SINGULAR);
    cholmod_factorize(copy.matrix, cholFactor, cholCommon);
    // CHOLMOD reports a matrix that is not positive definite as a positive warning code, so the
    // test is for equality with CHOLMOD_OK rather than for negative values.
    if (cholCommon->status != CHOLMOD_OK)
        throw t_ErrVal(ERR_SINGULAR);
}

void FactorObject::Solve(LinAlg::MatrixFC<double>& b, int system) {
    // Covers a failed analysis, a factorisation that stopped at column minor, and a factor that
    // was analysed but has no numerical values yet.
    if (cholFactor == nullptr || cholFactor->minor < cholFactor->n || cholFactor->xtype == CHOLMOD_PATTERN)
        throw t_ErrVal(ERR_SINGULAR);
    Configure();
    const size_t n = cholFactor->n;
    // b must hold n rows per column without gaps: with n = 100 and 3 columns, 300 values are
    // copied each way.
    const size_t count = n * static_cast<size_t>(b.nCol);
    cholmod_dense* rhs = cholmod_allocate_dense(n, static_cast<size_t>(b.nCol), n, CHOLMOD_REAL, cholCommon);
    if (rhs == nullptr)
        throw t_ErrVal(ERR_SINGULAR);
    std::copy(b.data, b.data + count, static_cast<double*>(rhs->x));
    cholmod_dense* solution = cholmod_solve(system, cholFactor, rhs, cholCommon);
    // Freed before the result is examined, so that the error path does not leak it.
    cholmod_free_dense(&rhs, cholCommon);
    if (solution == nullptr || cholCommon->status != CHOLMOD_OK) {
        if (solution)
            cholmod_free_dense(&solution, cholCommon);
        throw t_ErrVal(ERR_SINGULAR);
    }
    const double* x = static_cast<const double*>(solution->x);
    // b is written only here, after all checks have passed.
    std::copy(x, x + count, b.data);
    cholmod_free_dense(&solution, cholCommon);
}

} // namespace RUzod::CHOLMOD
