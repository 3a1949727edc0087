/*
 * Hands each new time to the kinematic base first and then to the optimisation problem, so both
 * hold the same time.
 */
#include "RUzod/CKinOptSolver.h"

#include "RUzod/CKinOptProblem.h"

namespace AMech {

CKinOptSolver::CKinOptSolver(CKinematicModel& modelIn, CKinOptProblem& problemIn)
    : CKinematicSolver(modelIn), problem(problemIn) {}

CKinOptSolver::~CKinOptSolver() = default;

void CKinOptSolver::SetTime(double t) {
    CKinematicSolver::SetTime(t);
    problem.SetTime(t);
}

} // namespace AMech
