/*
 * Turns the status codes of an UmfpackFactorization into t_ErrVal constants. The object analyses
 * the matrix structure once at construction, and each Factorize then replaces the numeric factors
 * that Solve reads, so the order is construct, Factorize, Solve. SolveOnce takes the same path
 * with a local factorisation that is released on return.
 */
#include "RUzod/sparse/UMFPACKFactorObject.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/sparse/UmfpackFactorization.h"

#include <umfpack.h>

namespace RUzod::UMFPACK {

namespace {

t_ErrVal FactorizeError(int status) {
    if (status == UMFPACK_ERROR_out_of_memory)
        return ERR_MEMORY;
    if (status == UMFPACK_WARNING_singular_matrix)
        return ERR_SINGULAR;
    return ERR_UNSPECIFIED;
}

// Solves column by column; the first failing column ends the solve.
t_ErrVal SolveColumns(UmfpackFactorization& lu, const LinAlg::MatrixCCS<double>& a,
                      LinAlg::MatrixFC<double>& x, const LinAlg::MatrixFC<double>& b) {
    const int status = lu.SolveColumns(a, x, b);
    if (status == UMFPACK_OK)
        return t_ErrVal();
    return status == UMFPACK_ERROR_out_of_memory ? ERR_MEMORY : ERR_UNSPECIFIED;
}

} // namespace

FactorObject::FactorObject(const LinAlg::MatrixCCS<double>& a) : n(a.nCol) {
    lu = std::make_unique<UmfpackFactorization>(a);
    if (lu->SymbolicStatus() != UMFPACK_OK)
        status = ERR_SYMBOLIC;
}

// Defined here because the header only forward-declares UmfpackFactorization, and unique_ptr needs
// the complete type to delete it.
FactorObject::~FactorObject() = default;

t_ErrVal FactorObject::Factorize(const LinAlg::MatrixCCS<double>& a) {
    // Dropped before the status check, so that a failed call leaves no older factors for Solve to
    // use.
    lu->FreeNumeric();
    if (status.IsError())
        return status;
    const int result = lu->Numeric(a);
    return result == UMFPACK_OK ? t_ErrVal() : FactorizeError(result);
}

t_ErrVal FactorObject::Solve(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                             const LinAlg::MatrixFC<double>& b) {
    return SolveColumns(*lu, a, x, b);
}

t_ErrVal SolveOnce(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b) {
    UmfpackFactorization lu(a);
    // A failed analysis is ERR_UNSPECIFIED here, where FactorObject records ERR_SYMBOLIC.
    if (lu.SymbolicStatus() != UMFPACK_OK)
        return ERR_UNSPECIFIED;
    const int result = lu.Numeric(a);
    if (result != UMFPACK_OK)
        return FactorizeError(result);
    return SolveColumns(lu, a, x, b);
}

} // namespace RUzod::UMFPACK
