#pragma once
// Steepest descent on the squared residual: the relaxed Newton iteration with the direction
// J^T*F(x). The continuation solvers use it as the backup of their Newton corrector.

#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"

namespace RUzod::Opt {

class CNonLinEqSolverSteepestDescend : public CNonLinEqSolverNewtonRaphsonRelax {
public:
    explicit CNonLinEqSolverSteepestDescend(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverSteepestDescend() override;

    // dx = J^T*fv at the problem's current point.
    bool NewtonStep(const LinAlg::MatrixFC<double>& xv, const LinAlg::MatrixFC<double>& fv,
                    LinAlg::MatrixFC<double>& dx) override;
};

} // namespace RUzod::Opt
