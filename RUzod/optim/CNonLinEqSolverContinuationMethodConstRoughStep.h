#pragma once
// Continuation with a rough predictor that only lowers lambda by the step length, a golden-section
// Newton corrector and step halving when the corrector fails (the modelling language's
// CONTINUATION2 choice).

#include "RUzod/optim/CNonLinContinuationEq.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverSteepestDescend.h"

#include <memory>

namespace RUzod::Opt {

class CNonLinEqSolverContinuationMethodConstRoughStep : public CNonLinEqSolverContinuationMethod {
public:
    explicit CNonLinEqSolverContinuationMethodConstRoughStep(CNonLinEqWithJac* problem);
    ~CNonLinEqSolverContinuationMethodConstRoughStep() override;

    bool Solve() override;

    // The homotopy on the problem, its Newton corrector and the steepest-descent backup.
    std::unique_ptr<CNonLinContinuationEq> eq;
    std::unique_ptr<CNonLinEqSolverNewtonRaphsonGSS> corrector;
    std::unique_ptr<CNonLinEqSolverSteepestDescend> backup;
};

} // namespace RUzod::Opt
