/*
 * Replaces the Newton direction of the inherited relaxed iteration by J^T*F, the gradient of half
 * the squared residual, so that subtracting a*dx in Solve moves downhill. No linear system is
 * solved: J = diag(2, 1) and F = (1, 3) give dx = (2, 3).
 */
#include "RUzod/optim/CNonLinEqSolverSteepestDescend.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

namespace RUzod::Opt {

CNonLinEqSolverSteepestDescend::CNonLinEqSolverSteepestDescend(CNonLinEqWithJac* solved)
    : CNonLinEqSolverNewtonRaphsonRelax(solved) {}

CNonLinEqSolverSteepestDescend::~CNonLinEqSolverSteepestDescend() = default;

bool CNonLinEqSolverSteepestDescend::NewtonStep(const LinAlg::MatrixFC<double>&,
                                                const LinAlg::MatrixFC<double>& fv,
                                                LinAlg::MatrixFC<double>& dx) {
    const LinAlg::Matrix<double>* jacobian = EvaluateJacobian();
    if (jacobian == nullptr)
        return false;
    MultiplyJacobian(*jacobian, 'T', fv, dx);
    return true;
}

} // namespace RUzod::Opt
