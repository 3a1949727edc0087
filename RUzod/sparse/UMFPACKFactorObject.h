#pragma once
// Sparse LU factorisation of a general square matrix through UMFPACK, for the kinematic
// solvers, the nonlinear-equation solvers and the fallback of the convex solvers.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixForward.h"
#include "core/t_ErrVal.h"

#include <memory>

namespace RUzod {
class UmfpackFactorization;
}

namespace RUzod::UMFPACK {

// Construct from the square matrix A (the symbolic analysis), Factorize with A's values, then
// Solve A X = B for any number of right-hand sides. Outcomes are the UMFPACK error values
// (RUzod/ErrorValues.h): ERR_SYMBOLIC, ERR_MEMORY, ERR_SINGULAR, ERR_UNSPECIFIED.
class FactorObject : public CMathFactorObject {
public:
    // Runs the symbolic analysis; a failure is kept in status (ERR_SYMBOLIC).
    explicit FactorObject(const LinAlg::MatrixCCS<double>& a);
    ~FactorObject() override;

    // Numerical factorisation of A's current values (A has the structure given at
    // construction); replaces an earlier one. Returns the recorded analysis failure, or the
    // factorisation's outcome; a failed factorisation leaves none behind.
    t_ErrVal Factorize(const LinAlg::MatrixCCS<double>& a);
    // Solves A X = B column by column (B and X are n x k); stops at the first failing column,
    // leaving later columns of X untouched.
    t_ErrVal Solve(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b);

    int n = 0;
    // The failure of the symbolic analysis, if any.
    t_ErrVal status;

private:
    std::unique_ptr<UmfpackFactorization> lu;
};

// Analyses, factorises and solves A X = B for every column of B in one call.
t_ErrVal SolveOnce(const LinAlg::MatrixCCS<double>& a, LinAlg::MatrixFC<double>& x,
                   const LinAlg::MatrixFC<double>& b);

} // namespace RUzod::UMFPACK
