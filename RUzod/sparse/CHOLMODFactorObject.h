#pragma once
// Sparse Cholesky factorisation of a symmetric positive definite matrix through CHOLMOD, for
// the stiffness matrices of the wrapping solvers and the Hessian blocks of the convex solvers.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixForward.h"

#include <memory>

struct cholmod_factor_struct;
struct cholmod_common_struct;

namespace RUzod::CHOLMOD {

// Construct from the matrix (only its lower triangle is read; entries above the diagonal are
// ignored) to analyse it once, Factorize as often as its values change, and Solve in place.
// Failures are thrown as the error value RUzod::CHOLMOD::ERR_SINGULAR (RUzod/ErrorValues.h).
class FactorObject : public CMathFactorObject {
public:
    // Analyses the matrix with the CHOLMOD common of the calling thread (final factor in L·L^T
    // form, no printing). A failed analysis shows in Factorize. The object makes every call with
    // that common, so it is used on one thread at a time with the other objects of its thread.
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

private:
    // Sets the settings of the shared common that the object relies on.
    void Configure();

    std::shared_ptr<cholmod_common_struct> common;
};

} // namespace RUzod::CHOLMOD
