#include "RUzod/kinsolve/CKinOptSolver.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinOptProblem.h"

namespace AMech {

CKinOptSolver::CKinOptSolver(CKinematicModel& modelIn, CKinOptProblem& problemIn)
    : CKinematicSolver(modelIn), problem(problemIn) {}

CKinOptSolver::~CKinOptSolver() = default;

void CKinOptSolver::SetTime(double t) {
    // The problem passes the time on to the model: the model hears of the new time once, so that
    // a model that keeps its positions of the previous time as approximate positions for the new
    // one does not take a second call at the same time for a repeated analysis.
    problem.SetTime(t);
    positionStatus = ERR_POSITION_INCOMPLETE;
    velocityStatus = ERR_VELOCITY_INCOMPLETE;
    accelerationStatus = ERR_ACCELERATION_INCOMPLETE;
}

} // namespace AMech
