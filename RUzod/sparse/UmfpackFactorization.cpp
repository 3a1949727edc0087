/*
 * Runs UMFPACK's phases on a compressed-column matrix: symbolic analysis in the constructor,
 * numeric factors in Numeric, solves in Solve. The matrix itself is not kept, so the caller passes
 * it again to each call, and three accessors choose between its own arrays and the sorted copy.
 * Where that copy exists, Values gathers the numbers anew through order, so changed values are
 * picked up while the structure stays fixed.
 */
#include "RUzod/sparse/UmfpackFactorization.h"

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"

#include <umfpack.h>

#include <algorithm>
#include <numeric>

namespace RUzod {

// Equal neighbours also give false, so a repeated row index leads to the sorted copy, where
// sorting leaves the repeat in place.
bool HasSortedColumns(const LinAlg::MatrixCCS<double>& a) {
    for (int j = 0; j < a.nCol; ++j)
        for (int k = a.colPtr[j] + 1; k < a.colPtr[j + 1]; ++k)
            if (a.rowIdx[k - 1] >= a.rowIdx[k])
                return false;
    return true;
}

UmfpackFactorization::UmfpackFactorization(const LinAlg::MatrixCCS<double>& a, int refinementSteps)
    : n(a.nCol) {
    // Otherwise control stays null, which UMFPACK takes as a request for its default settings.
    if (refinementSteps >= 0) {
        control = std::make_unique<double[]>(UMFPACK_CONTROL);
        umfpack_di_defaults(control.get());
        control[UMFPACK_IRSTEP] = refinementSteps;
    }
    if (!HasSortedColumns(a)) {
        sortedCopy = true;
        sortedColPtr.assign(a.colPtr, a.colPtr + n + 1);
        const int nnz = a.Size();
        // order[k] is the storage index of the element at sorted position k. A first column stored
        // with rows 2, 0 gives order 1, 0 and sorted rows 0, 2; Values then delivers values[1],
        // values[0].
        order.resize(static_cast<std::size_t>(nnz));
        std::iota(order.begin(), order.end(), 0);
        for (int j = 0; j < n; ++j)
            std::sort(order.begin() + a.colPtr[j], order.begin() + a.colPtr[j + 1],
                      [&a](int p, int q) { return a.rowIdx[p] < a.rowIdx[q]; });
        sortedRowIdx.resize(static_cast<std::size_t>(nnz));
        for (int k = 0; k < nnz; ++k)
            sortedRowIdx[k] = a.rowIdx[order[k]];
        gathered.resize(static_cast<std::size_t>(nnz));
    }
    double info[UMFPACK_INFO];
    symbolicStatus =
        umfpack_di_symbolic(n, n, ColumnStarts(a), RowIndices(a), Values(a), &symbolic, control.get(), info);
    if (symbolicStatus != UMFPACK_OK && symbolic != nullptr) {
        umfpack_di_free_symbolic(&symbolic);
        symbolic = nullptr;
    }
}

UmfpackFactorization::~UmfpackFactorization() {
    FreeNumeric();
    if (symbolic)
        umfpack_di_free_symbolic(&symbolic);
}

const double* UmfpackFactorization::Values(const LinAlg::MatrixCCS<double>& a) {
    if (!sortedCopy)
        return a.values;
    for (std::size_t k = 0; k < order.size(); ++k)
        gathered[k] = a.values[order[k]];
    return gathered.data();
}

const int* UmfpackFactorization::ColumnStarts(const LinAlg::MatrixCCS<double>& a) const {
    return sortedCopy ? sortedColPtr.data() : a.colPtr;
}

const int* UmfpackFactorization::RowIndices(const LinAlg::MatrixCCS<double>& a) const {
    return sortedCopy ? sortedRowIdx.data() : a.rowIdx;
}

void UmfpackFactorization::FreeNumeric() {
    if (numeric)
        umfpack_di_free_numeric(&numeric);
    numeric = nullptr;
}

int UmfpackFactorization::Numeric(const LinAlg::MatrixCCS<double>& a) {
    // umfpack_di_numeric overwrites the handle, so older factors must be freed first or they would
    // leak.
    FreeNumeric();
    if (symbolic == nullptr)
        return symbolicStatus != UMFPACK_OK ? symbolicStatus : UMFPACK_ERROR_invalid_Symbolic_object;
    double info[UMFPACK_INFO];
    const int status = umfpack_di_numeric(ColumnStarts(a), RowIndices(a), Values(a), symbolic, &numeric,
                                          control.get(), info);
    lastFactorNonZeros = info[UMFPACK_LNZ] + info[UMFPACK_UNZ];
    lastFactorFlops = info[UMFPACK_FLOPS];
    // A singular matrix is only a warning to UMFPACK and still yields a numeric object; it is
    // freed too, so a later Solve returns the invalid-object status.
    if (status != UMFPACK_OK)
        FreeNumeric();
    return status;
}

int UmfpackFactorization::Solve(const LinAlg::MatrixCCS<double>& a, const double* b, double* x,
                                bool transposed) {
    if (numeric == nullptr)
        return UMFPACK_ERROR_invalid_Numeric_object;
    double info[UMFPACK_INFO];
    // UMFPACK reads the matrix again for iterative refinement, so a should still hold the values
    // last given to Numeric.
    const int status = umfpack_di_solve(transposed ? UMFPACK_At : UMFPACK_A, ColumnStarts(a), RowIndices(a),
                                        Values(a), x, b, numeric, control.get(), info);
    lastRefinementSteps = static_cast<int>(info[UMFPACK_IR_TAKEN]);
    return status;
}

int UmfpackFactorization::SolveColumns(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                                       const LinAlg::MatrixFC<double>& b) {
    const std::size_t rows = static_cast<std::size_t>(n);
    for (int c = 0; c < b.nCol; ++c) {
        // Columns lie n elements apart: with n = 3, column 2 starts at offset 6.
        const int status = Solve(a, b.data + c * rows, x.data + c * rows);
        if (status != UMFPACK_OK)
            return status;
    }
    return UMFPACK_OK;
}

} // namespace RUzod
