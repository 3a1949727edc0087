#pragma once
// The simple search of the design study: an optimiser whose step leaves the design as it is, so
// a study can run its analysis at the starting design within the optimiser protocol.

#include "RUzod/optim/COptSolver.h"

namespace RUzod::Opt {

class COptSolverSimpleSearch : public COptSolver {
public:
    // Bounds count as constraints.
    explicit COptSolverSimpleSearch(COptProb* problem);
    ~COptSolverSimpleSearch() override;

    // Changes nothing and answers true.
    bool Step() override;
};

} // namespace RUzod::Opt
