#pragma once
// Newton's method with a relaxation factor (the modelling language's NEWTON_RELAX choice): the
// factor is halved while the merit norm does not decrease enough and doubled after a decrease.

#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"

namespace RUzod::Opt {

// Steps x <- x - a*dx with the relaxation factor a, starting at maxRelaxation. When the merit
// norm grows, a is halved until the norm falls below (1 - d/100) times its previous value (d
// the factor of the last search). A factor below minStep switches the solve to the
// finite-difference Jacobian for the rest of the solve; below minStep again with it, the
// solve ends with "Failed to converge in linesearch iteration.".
class CNonLinEqSolverNewtonRaphsonRelax : public CNonLinEqSolverNewtonRaphsonBase {
public:
    explicit CNonLinEqSolverNewtonRaphsonRelax(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverNewtonRaphsonRelax() override;

    bool Solve() override;

    // Every step with maxRelaxation (the halving still searches from 1 when the norm grows).
    bool fixedRelaxation = false;
};

} // namespace RUzod::Opt
