#pragma once
// Continuation with tangent predictor, the adaptive step length of the base method and a
// relaxed Newton corrector.

#include "RUzod/optim/CNonLinContinuationEq.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"
#include "RUzod/optim/CNonLinEqSolverSteepestDescend.h"

#include <memory>

namespace RUzod::Opt {

class CNonLinEqSolverContinuationMethodNewtonGSS : public CNonLinEqSolverContinuationMethod {
public:
    explicit CNonLinEqSolverContinuationMethodNewtonGSS(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverContinuationMethodNewtonGSS() override;

    bool Solve() override;

    // The homotopy on the problem, its Newton corrector and the steepest-descent backup.
    std::unique_ptr<CNonLinContinuationEq> eq;
    std::unique_ptr<CNonLinEqSolverNewtonRaphsonRelax> corrector;
    std::unique_ptr<CNonLinEqSolverSteepestDescend> backup;
};

} // namespace RUzod::Opt
