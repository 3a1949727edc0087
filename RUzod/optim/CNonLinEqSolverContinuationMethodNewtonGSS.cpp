/*
 * Hands the path to FollowTangentPath with the adaptive rule switched on, so the step length can
 * shrink or grow between points.
 */
#include "RUzod/optim/CNonLinEqSolverContinuationMethodNewtonGSS.h"

namespace RUzod::Opt {

// initialStep keeps the base value 0.01, a cautious first step that the adaptive rule can enlarge.
CNonLinEqSolverContinuationMethodNewtonGSS::CNonLinEqSolverContinuationMethodNewtonGSS(
    CNonLinEqWithJac* solved)
    : CNonLinEqSolverContinuationMethod(solved), eq(std::make_unique<CNonLinContinuationEq>(solved)),
      corrector(std::make_unique<CNonLinEqSolverNewtonRaphsonRelax>(eq.get())),
      backup(std::make_unique<CNonLinEqSolverSteepestDescend>(eq.get())) {}

CNonLinEqSolverContinuationMethodNewtonGSS::~CNonLinEqSolverContinuationMethodNewtonGSS() = default;

bool CNonLinEqSolverContinuationMethodNewtonGSS::Solve() {
    return FollowTangentPath(*eq, *corrector, *backup, true);
}

} // namespace RUzod::Opt
