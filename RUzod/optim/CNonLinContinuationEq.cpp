/*
 * Wraps a system F as the homotopy F(x) - λ·r0, which shares F's unknowns and Jacobian. Each
 * setter writes both objects, because F is evaluated at its own copy of x.
 */
#include "RUzod/optim/CNonLinContinuationEq.h"

#include <algorithm>

namespace RUzod::Opt {

CNonLinContinuationEq::CNonLinContinuationEq(CNonLinEqWithJac* system)
    : CNonLinEqWithJac(system->nEquations, system->nUnknowns, system->sparse), wrapped(system),
      r0(system->nEquations, std::size_t{1}, 0.0) {}

CNonLinContinuationEq::~CNonLinContinuationEq() = default;

void CNonLinContinuationEq::SetUnknowns(const double* values) {
    CNonLinEqWithJac::SetUnknowns(values);
    wrapped->SetUnknowns(values);
}

double* CNonLinContinuationEq::SetUnknown(std::size_t i, double value) {
    CNonLinEqWithJac::SetUnknown(i, value);
    wrapped->SetUnknown(i, value);
    return x.data();
}

bool CNonLinContinuationEq::EvalResidual() {
    const bool evaluated = wrapped->EvalResidual();
    std::copy(wrapped->residual.data, wrapped->residual.data + nEquations, residual.data);
    // If r0 is F at the start point, λ = 1 makes that point a root and λ = 0 leaves plain F. The
    // shift runs even when F's evaluation fails; only the return value tells.
    for (std::size_t i = 0; i < nEquations; ++i)
        residual.data[i] -= lambda * r0.data[i];
    return evaluated;
}

bool CNonLinContinuationEq::EvalJacobianAnalytic() {
    // λ·r0 does not depend on x, so F's Jacobian is also the homotopy's; it stays in the wrapped
    // system, where GetJacobian fetches it.
    return wrapped->EvalJacobian();
}

LinAlg::Matrix<double>* CNonLinContinuationEq::GetJacobian(LinAlg::Matrix<double>*& out) {
    // With its own finite differences switched on, the homotopy answers those; otherwise F's.
    if (useNumericJacobian)
        return CNonLinEqWithJac::GetJacobian(out);
    return wrapped->GetJacobian(out);
}

} // namespace RUzod::Opt
