/*
 * Plugs a do-nothing step into the optimiser protocol, reporting success while the design stays
 * put.
 */
#include "RUzod/optim/COptSolverSimpleSearch.h"

namespace RUzod::Opt {

COptSolverSimpleSearch::COptSolverSimpleSearch(COptProb* problem) : COptSolver(problem, true) {}

COptSolverSimpleSearch::~COptSolverSimpleSearch() = default;

bool COptSolverSimpleSearch::Step() {
    return true;
}

} // namespace RUzod::Opt
