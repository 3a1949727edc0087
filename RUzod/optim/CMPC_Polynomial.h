#pragma once
// The polynomial muscle-recruitment criterion for the dense recruitment solver:
//
//     minimise Σᵢ |aᵢ·xᵢ - bᵢ|^P  subject to simple bounds on chosen variables and A·x = d.

#include "RUzod/optim/CMPC.h"

namespace RUzod::Opt {

// Inequality rows: the bounds (CMPCBounds from row 0). The Newton matrix is diagonal apart from
// the equality rows, so only their p × p Schur complement is factorised densely.
class CMPC_Polynomial : public CMPC {
public:
    // P: the exponent; b, a: offsets and coefficients (n each); A: p × n; d: p.
    CMPC_Polynomial(double P, const V& b, const V& a, const V& A, const V& d, const V& lowerVal,
                    const std::vector<int>& lowerIdx, const V& upperVal, const std::vector<int>& upperIdx);
    ~CMPC_Polynomial() override;

    // The largest |aᵢ|^P: the objective's size at unit variables.
    double ObjectiveScale() const override;
    double objective() override;
    void residuals(V& rx, V& ry, V& rz) override;
    // Fails when a diagonal element is not positive or the Schur complement is not positive
    // definite.
    int factorKKT() override;
    void solveKKT(V& bx, V& by, V& bz) override;

    double exponent;
    V coef;
    V offset;
    V eqMatrix;
    V eqRhs;
    CMPCBounds bounds;
    // √ of the Newton matrix's diagonal.
    V diagL;
    V schur;
    V scaledA;
    V work;
};

} // namespace RUzod::Opt
