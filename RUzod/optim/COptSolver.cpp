/*
 * Keeps the run state and the convergence test of a design optimiser. RecordStart stores the
 * objective and the variables before a step changes them, CheckConvergence compares them with the
 * problem's current values and stores two flags, and IsConverged merely reads those flags back.
 */
#include "RUzod/optim/COptSolver.h"

#include "RUzod/optim/COptProb.h"

#include <cmath>
#include <ostream>

namespace RUzod::Opt {

// Function 0 is the objective, hence nCon = nFun - 1: a problem with 3 functions and 2 variables,
// bounds counted as constraints, gives nFun = 7 and nCon = 6.
COptSolver::COptSolver(COptProb* problem, bool boundsAsConstraints)
    : problem(problem), boundsAsConstraints(boundsAsConstraints), nVar(problem->nVar),
      nFun(problem->nFun + (boundsAsConstraints ? 2 * problem->nVar : 0)), nCon(nFun - 1), designTol(nVar),
      designAtStart(nVar), range(nVar), activeTol(nFun, 0.0) {
    for (std::uint64_t i = 0; i < nVar; ++i)
        range[i] = problem->upperBound[i] - problem->lowerBound[i];
}

COptSolver::~COptSolver() = default;

bool COptSolver::Initialize() {
    started = false;
    objectiveConverged = false;
    designConverged = false;
    if (boundsAsConstraints)
        for (std::uint64_t i = 0; i < nVar; ++i)
            if (!problem->hasBounds[i])
                return false;
    return true;
}

bool COptSolver::IsConverged() {
    return objectiveConverged && designConverged;
}

bool COptSolver::CheckConvergence() {
    objectiveConverged = false;
    designConverged = false;
    if (!started)
        return false;
    designConverged = true;
    for (std::uint64_t i = 0; i < nVar; ++i)
        if (designTol[i] <= std::fabs(designAtStart[i] - problem->x[i]) / range[i])
            designConverged = false;
    // The comparison is strict, so an objectiveTol left at 0 is not met even when the objective
    // stays the same.
    objectiveConverged = std::fabs(objectiveAtStart - problem->funValues[0]) < objectiveTol;
    return objectiveConverged && designConverged;
}

void COptSolver::RecordStart() {
    started = true;
    objectiveAtStart = problem->funValues[0];
    designAtStart = problem->x;
}

void COptSolver::LogLine(const char* text) {
    if (log != nullptr)
        *log << text << '\n';
}

} // namespace RUzod::Opt
