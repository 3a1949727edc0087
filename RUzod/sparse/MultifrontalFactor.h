#pragma once
// The Cholesky-type factor of the convex solvers' Newton matrix by Kivano's own supernodal
// multifrontal sparse LDLᵀ (RUzod/sparse/SparseLDLTNumeric.h), the alternative to CHOLMOD.

#include "RUzod/linalg/CMathFactorObject.h"
#include "RUzod/linalg/MatrixForward.h"

namespace RUzod::LinAlg {
struct mf_solver;
}

namespace RUzod::Opt {

// Built from a symmetric matrix of which only the stored elements on and below the diagonal are
// read (rows in any order): the ordering (AMD) and symbolic analysis are made once; Factorize
// works on new values of the same pattern. Failures are thrown as the error values
// ERR_LDLT_SINGULAR (RUzod/ErrorValues.h).
class MultifrontalFactor : public CMathFactorObject {
public:
    explicit MultifrontalFactor(const LinAlg::MatrixCCS<double>& h);
    ~MultifrontalFactor() override;

    // Factorises H's current values; sets positiveDefinite (false when a zero pivot was met).
    // Throws ERR_LDLT_SINGULAR when there is no analysis or the matrix is not positive
    // semidefinite.
    void Factorize(const LinAlg::MatrixCCS<double>& h);
    // In place: mode 0 B := H⁻¹·B; mode 1 B := R with Rᵀ·R = Bᵀ·H⁻¹·B (the permuted, scaled
    // forward half). Throws ERR_LDLT_SINGULAR when the solve fails.
    void Solve(LinAlg::MatrixFC<double>& b, int mode);

    LinAlg::mf_solver* factorHandle = nullptr;
    bool positiveDefinite = false;
};

} // namespace RUzod::Opt
