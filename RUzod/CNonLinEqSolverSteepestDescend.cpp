/*
 * Supplies the step of a relaxed Newton solver as Jᵀf, the gradient of ½·|f|², instead of solving
 * a linear system. No minus sign is applied here.
 */
#include "RUzod/CNonLinEqSolverSteepestDescend.h"

#include "RUzod/CNonLinEqWithJac.h"
#include "RUzod/DenseLinAlg.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/MatrixCCS.h"

namespace RUzod::Opt {

CNonLinEqSolverSteepestDescend::CNonLinEqSolverSteepestDescend(CNonLinEqWithJac* solved)
    : CNonLinEqSolverNewtonRaphsonRelax(solved) {}

CNonLinEqSolverSteepestDescend::~CNonLinEqSolverSteepestDescend() = default;

bool CNonLinEqSolverSteepestDescend::NewtonStep(const LinAlg::MatrixFC<double>&,
                                                const LinAlg::MatrixFC<double>& fv,
                                                LinAlg::MatrixFC<double>& dx) {
    LinAlg::Matrix<double>* jacobian = nullptr;
    // The Jacobian has to be evaluated before it is fetched; if either fails, status tells why and
    // dx is left as it was.
    if (!problem->EvalJacobian() || problem->GetJacobian(jacobian) == nullptr) {
        status = ERR_NLEQ_JACOBIAN;
        return false;
    }
    // The sparse flag must match the matrix's real type, because static_cast does not check it.
    if (problem->sparse)
        LinAlg::MultiplySparseDense(*static_cast<const LinAlg::MatrixCCS<double>*>(jacobian), fv, dx, 'T',
                                    'N', 1.0, 0.0);
    else
        LinAlg::Gemm(*static_cast<const LinAlg::MatrixFC<double>*>(jacobian), fv, dx, 'T', 'N', 1.0, 0.0);
    return true;
}

} // namespace RUzod::Opt
