/*
 * Hands the whole path to FollowTangentPath with the adaptive rule switched off. Corrector and
 * backup share one homotopy, so both work at the same lambda.
 */
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"

namespace RUzod::Opt {

CNonLinEqSolverContinuationMethodConstStep::CNonLinEqSolverContinuationMethodConstStep(
    CNonLinEqWithJac* solved)
    : CNonLinEqSolverContinuationMethod(solved), eq(std::make_unique<CNonLinContinuationEq>(solved)),
      corrector(std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(eq.get())),
      backup(std::make_unique<CNonLinEqSolverSteepestDescend>(eq.get())) {
    // The tangent has unit length, so lambda falls by at most 0.2 per step.
    initialStep = 0.2;
}

CNonLinEqSolverContinuationMethodConstStep::~CNonLinEqSolverContinuationMethodConstStep() = default;

bool CNonLinEqSolverContinuationMethodConstStep::Solve() {
    return FollowTangentPath(*eq, *corrector, *backup, false);
}

} // namespace RUzod::Opt
