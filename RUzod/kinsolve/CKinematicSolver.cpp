/*
 * Keeps the state that kinematic solvers share: one status per analysis level, the
 * nonlinear-equation solvers they own and a factory for new ones. The state setters only mark
 * levels as not completed, except that the time also goes on to the model; taking in coordinate
 * values and running the analyses is left to derived classes. The factory answers null until a
 * derived class has set the equation problem.
 */
#include "RUzod/kinsolve/CKinematicSolver.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstRoughStep.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"

namespace AMech {

CKinematicSolverBase::~CKinematicSolverBase() = default;

CKinematicSolver::CKinematicSolver(CKinematicModel& kinematicModel) : model(kinematicModel) {}

// Resetting the elements one by one fixes the destruction order, which clearing the vector alone
// would leave unspecified.
CKinematicSolver::~CKinematicSolver() {
    // Fallback solvers go first, in list order, then the main solver.
    for (auto& solver : fallbackSolvers)
        solver.reset();
    fallbackSolvers.clear();
    mainSolver.reset();
}

void CKinematicSolver::SetTime(double t) {
    model.SetTime(t);
    positionStatus = ERR_POSITION_INCOMPLETE;
    velocityStatus = ERR_VELOCITY_INCOMPLETE;
    accelerationStatus = ERR_ACCELERATION_INCOMPLETE;
}

// The values are ignored here, so an override that stores them has to mark the level as well, by
// calling this or by itself; otherwise a success status from the old positions would survive.
void CKinematicSolver::SetPositions(const double*) {
    positionStatus = ERR_POSITION_INCOMPLETE;
}

void CKinematicSolver::SetVelocities(const double*) {
    velocityStatus = ERR_VELOCITY_INCOMPLETE;
}

void CKinematicSolver::SetAccelerations(const double*) {
    accelerationStatus = ERR_ACCELERATION_INCOMPLETE;
}

void CKinematicSolver::SetSmallStepFlag(int flag) {
    smallStepFlag = flag != 0;
}

void CKinematicSolver::AddFallbackNonLinEqSolver(std::unique_ptr<RUzod::Opt::CNonLinEqSolver> solver) {
    fallbackSolvers.push_back(std::move(solver));
}

// Replacing the main solver destroys the previous one, so pointers obtained earlier from
// GetMainNonLinEqSolver become invalid.
void CKinematicSolver::SetMainNonLinEqSolver(std::unique_ptr<RUzod::Opt::CNonLinEqSolver> solver) {
    mainSolver = std::move(solver);
}

// Every solver made here receives the same problem pointer, so they all work on one equation
// system. The new solver is not registered; it takes part only once passed to
// SetMainNonLinEqSolver or AddFallbackNonLinEqSolver.
std::unique_ptr<RUzod::Opt::CNonLinEqSolver> CKinematicSolver::CreateNonLinEqSolver(int kind) {
    using namespace RUzod::Opt;
    if (nonLinEqProblem == nullptr)
        return nullptr;
    switch (kind) {
    case 0:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonBase>(nonLinEqProblem);
    case 1:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonRelax>(nonLinEqProblem);
    case 2:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(nonLinEqProblem);
    case 3:
        return std::make_unique<CNonLinEqSolverContinuationMethodConstStep>(nonLinEqProblem);
    case 4:
        return std::make_unique<CNonLinEqSolverContinuationMethodConstRoughStep>(nonLinEqProblem);
    default:
        return nullptr;
    }
}

void CKinematicSolver::SetReanalysisFlag(int) {}

} // namespace AMech
