#pragma once
// The min/max muscle-recruitment criterion for the dense recruitment solver:
//
//     minimise β + Σᵢ (½·Qᵢ·xᵢ² + cᵢ·xᵢ) over forces x₁..x_k and the bound β
//     subject to -β <= wᵢ·xᵢ <= β, simple bounds on chosen forces and E·x = d.
//
// With Q = 0 and c = 0 it is the linear min/max problem.

#include "RUzod/optim/CMPC.h"

namespace RUzod::Opt {

// Variables x₁..x_k, then β (n = k + 1). Inequality rows: i (wᵢxᵢ - β <= 0), k + i
// (-wᵢxᵢ - β <= 0), then the upper-bound rows and the lower-bound rows (CMPCBounds from 2k).
// The Newton matrix is an arrow matrix (diagonal plus the β row and column), factorised
// directly, so that only the p × p Schur complement of the equality rows is dense.
class CMPC_MinMaxQP : public CMPC {
public:
    // w, Q, c: k each; E: p × k; d: p; the bounds as CMPCBounds lists.
    CMPC_MinMaxQP(const V& w, const V& Q, const V& c, const V& E, const V& d, const V& lowerVal,
                  const std::vector<int>& lowerIdx, const V& upperVal, const std::vector<int>& upperIdx);
    // The linear form: Q = 0, c = 0, no upper bounds, every force at least 0.
    CMPC_MinMaxQP(const V& w, const V& E, const V& d);
    ~CMPC_MinMaxQP() override;

    double objective() override;
    void residuals(V& rx, V& ry, V& rz) override;
    // Fails when a diagonal element or the arrow's last pivot is not positive, or the Schur
    // complement is not positive definite.
    int factorKKT() override;
    void solveKKT(V& bx, V& by, V& bz) override;

    V weights;
    V quadCoef;
    V linCoef;
    // [E 0]: the β column is zero.
    V eqMatrix;
    V eqRhs;
    CMPCBounds bounds;
    // The arrow factor: ℓ₁..ℓ_k and δ.
    V diagL;
    // The factor's last row λᵢ.
    V arrowL;
    V schur;
    // A times the inverse transposed arrow factor.
    V scaledA;
    V work;
    // The refinement's right-hand side and residual.
    V refineX;
    V refineY;
    V refineZ;
    V refineDz;
    V ones;

private:
    int k;
    // v := M⁻¹·v with the arrow factor M = L·Lᵀ.
    void SolveArrow(V& v) const;
    // solveKKT without refinement.
    void SolveOnce(V& bx, V& by, V& bz);
};

} // namespace RUzod::Opt
