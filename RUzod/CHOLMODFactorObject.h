#pragma once
// Sparse Cholesky factorisation of a symmetric positive definite matrix through CHOLMOD, for
// the stiffness matrices of the wrapping solvers and the Hessian blocks of the convex solvers.

#include "RUzod/CMathFactorObject.h"
#include "RUzod/MatrixForward.h"

struct cholmod_factor_struct;
struct cholmod_common_struct;

namespace RUzod::CHOLMOD {

// Construct from the matrix (only its lower triangle is read; entries above the diagonal are
// ignored) to analyse it once, Factorize as often as its values change, and Solve in place.
// Failures are thrown as the error value RUzod::CHOLMOD::ERR_SINGULAR (RUzod/ErrorValues.h).
class FactorObject : public CMathFactorObject {
public:
    // Starts CHOLMOD (final factor in L·L^T form, no printing) and analyses the matrix. A
    // failed analysis shows in Factorize.
    explicit FactorObject(const LinAlg::MatrixCCS<double>& a);
    ~FactorObject() override;

    // Factorises the matrix's current values with the analysis; throws ERR_SINGULAR when
    // CHOLMOD reports anything but success (a matrix that is not positive definite included).
    void Factorize(const LinAlg::MatrixCCS<double>& a);
    // Replaces B (n x k) by the solution of CHOLMOD's system code: 0 solves A X = B, 4 applies
    // L^-1, 7 the fill-reducing permutation. Throws ERR_SINGULAR, leaving B unchanged, when
    // there is no complete factor or the solve fails.
    void Solve(LinAlg::MatrixFC<double>& b, int system);

    cholmod_factor_struct* cholFactor = nullptr;
    cholmod_common_struct* cholCommon = nullptr;
};

} // namespace RUzod::CHOLMOD
