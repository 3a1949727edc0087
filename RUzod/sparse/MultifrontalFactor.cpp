/*
 * Factors a sparse symmetric matrix and solves with it, reading only the triangle on and below the
 * diagonal. The constructor and Factorize expand that triangle into a full matrix through the same
 * helper. The constructor hands the result to the symbolic analysis kept in factorHandle,
 * Factorize runs the numeric phase on that handle, and Solve applies it. When the expansion fails
 * in the constructor the handle stays null, which shows only later, as ERR_LDLT_SINGULAR from
 * Factorize or Solve.
 */
#include "RUzod/sparse/MultifrontalFactor.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/SparseLDLTNumeric.h"

#include <memory>
#include <vector>

namespace RUzod::Opt {

namespace {

struct CscDeleter {
    void operator()(LinAlg::mf_csc* a) const { LinAlg::mf_csc_free(a); }
};
using CscHolder = std::unique_ptr<LinAlg::mf_csc, CscDeleter>;

// The full symmetric matrix (both triangles, rows ascending) of H's elements on and below the
// diagonal; null when out of memory.
CscHolder FullSymmetric(const LinAlg::MatrixCCS<double>& h) {
    const int n = h.nCol;
    std::vector<int> colPtr(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j)
        for (int k = h.colPtr[j]; k < h.colPtr[j + 1]; ++k)
            if (h.rowIdx[k] >= j)
                ++colPtr[static_cast<std::size_t>(j) + 1];
    // The counts sit one place to the right, so the running sum turns them into column starts:
    // counts 2, 1, 1 become 0, 2, 3, 4.
    for (int j = 0; j < n; ++j)
        colPtr[static_cast<std::size_t>(j) + 1] += colPtr[static_cast<std::size_t>(j)];
    CscHolder lower(LinAlg::mf_csc_new(h.nRow, n, colPtr.back()));
    if (!lower)
        return nullptr;
    std::copy(colPtr.begin(), colPtr.end(), lower->colPtr);
    for (int j = 0; j < n; ++j) {
        int next = colPtr[static_cast<std::size_t>(j)];
        for (int k = h.colPtr[j]; k < h.colPtr[j + 1]; ++k) {
            // The same test as in the counting loop; the two must agree, or a column would overrun
            // the space counted for it.
            if (h.rowIdx[k] < j)
                continue;
            lower->rowIdx[next] = h.rowIdx[k];
            lower->values[next] = h.values[k];
            ++next;
        }
    }
    // Rows ascending in every column: transpose twice.
    CscHolder upper(LinAlg::mf_csc_transpose(lower.get(), nullptr));
    if (!upper)
        return nullptr;
    CscHolder sorted(LinAlg::mf_csc_transpose(upper.get(), nullptr));
    if (!sorted)
        return nullptr;
    return CscHolder(LinAlg::mf_csc_full_from_lower(sorted.get()));
}

} // namespace

MultifrontalFactor::MultifrontalFactor(const LinAlg::MatrixCCS<double>& h) {
    const CscHolder full = FullSymmetric(h);
    if (full)
        factorHandle = LinAlg::mf_symbolic(full.get(), nullptr, 0, 1e-14, 0);
}

MultifrontalFactor::~MultifrontalFactor() {
    LinAlg::mf_free(factorHandle);
}

void MultifrontalFactor::Factorize(const LinAlg::MatrixCCS<double>& h) {
    // Cleared first, so that a throw below does not leave the flag of an earlier factorisation
    // standing.
    positiveDefinite = false;
    const CscHolder full = FullSymmetric(h);
    if (!full || factorHandle == nullptr || LinAlg::mf_numeric(factorHandle, full.get(), nullptr, 'N') != 0)
        throw t_ErrVal(ERR_LDLT_SINGULAR);
    positiveDefinite = factorHandle->nonsingular != 0;
}

void MultifrontalFactor::Solve(LinAlg::MatrixFC<double>& b, int mode) {
    if (factorHandle == nullptr || LinAlg::mf_solve(factorHandle, b.data, b.nCol, mode) != 0)
        throw t_ErrVal(ERR_LDLT_SINGULAR);
}

} // namespace RUzod::Opt
