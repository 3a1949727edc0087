/*
 * Wraps a UMFPACK LU factorisation so that repeated factorisations of matrices with one sparsity
 * pattern share a single ordering. Factorize compares the pattern with its own saved copy, builds
 * a new UmfpackFactorization only when they differ, then runs the numerical step. Solve depends on
 * the factorised flag, which is set only at the end of a successful Factorize.
 */
#include "RUzod/sparse/ADSSFactorObject.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/UmfpackFactorization.h"

#include <umfpack.h>

#include <algorithm>

namespace RUzod::ADSS {

FactorObject::FactorObject(const LinAlg::MatrixCCS<double>& a) : n(a.nCol) {}

FactorObject::~FactorObject() = default;

// Compares sizes first, so the element-wise comparison cannot run past the saved arrays. Values
// are not compared, as the ordering depends on the pattern alone.
bool FactorObject::SameStructure(const LinAlg::MatrixCCS<double>& a) const {
    if (!lu || a.nCol + 1 != static_cast<int>(structureColPtr.size()) ||
        a.Size() != static_cast<int>(structureRowIdx.size()))
        return false;
    return std::equal(structureColPtr.begin(), structureColPtr.end(), a.colPtr) &&
           std::equal(structureRowIdx.begin(), structureRowIdx.end(), a.rowIdx);
}

t_ErrVal FactorObject::Factorize(const LinAlg::MatrixCCS<double>& a) {
    factorised = false;
    if (a.nRow != a.nCol || a.nCol != n) {
        status = ERR_CREATE;
        return status;
    }
    if (!SameStructure(a)) {
        structureColPtr.assign(a.colPtr, a.colPtr + a.nCol + 1);
        structureRowIdx.assign(a.rowIdx, a.rowIdx + a.Size());
        lu = std::make_unique<UmfpackFactorization>(a);
        if (lu->SymbolicStatus() != UMFPACK_OK) {
            // Dropping the object makes SameStructure fail next time, so a pattern whose ordering
            // failed is analysed again.
            lu.reset();
            status = ERR_REORDER;
            return status;
        }
    }
    if (lu->Numeric(a) != UMFPACK_OK) {
        status = ERR_NUMERIC;
        return status;
    }
    factorised = true;
    return t_ErrVal();
}

t_ErrVal FactorObject::Solve(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                             const LinAlg::MatrixFC<double>& b) {
    if (!factorised || lu->SolveColumns(a, x, b) != UMFPACK_OK) {
        status = ERR_SOLVE;
        return status;
    }
    return t_ErrVal();
}

} // namespace RUzod::ADSS
