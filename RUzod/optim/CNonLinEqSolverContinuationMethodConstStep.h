#pragma once
// Continuation with tangent predictor, constant step length and a golden-section Newton corrector
// (the modelling language's CONTINUATION1 choice).

#include "RUzod/optim/CNonLinContinuationEq.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverSteepestDescend.h"

#include <memory>

namespace RUzod::Opt {

class CNonLinEqSolverContinuationMethodConstStep : public CNonLinEqSolverContinuationMethod {
public:
    explicit CNonLinEqSolverContinuationMethodConstStep(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverContinuationMethodConstStep() override;

    bool Solve() override;

    // The homotopy on the problem, its Newton corrector and the steepest-descent backup.
    std::unique_ptr<CNonLinContinuationEq> eq;
    std::unique_ptr<CNonLinEqSolverNewtonRaphsonGSS> corrector;
    std::unique_ptr<CNonLinEqSolverSteepestDescend> backup;
};

} // namespace RUzod::Opt
