#pragma once
// A nonlinear equation system posed as a design problem: a feasibility problem with zero
// objective whose equality constraints are the equations' residuals. Force-dependent
// kinematics hands its equilibrium equations to the Complex optimiser this way.

#include "RUzod/optim/COptProb.h"

namespace RUzod::Opt {

class CNonLinEq;

// nVar = the system's unknowns, nEq = its equations, nIneq = 0; funValues[0] stays 0.
class COptProbNonLinEq : public COptProb {
public:
    // The system is not owned.
    explicit COptProbNonLinEq(CNonLinEq* equations);
    ~COptProbNonLinEq() override;

    // Set the variables here and the unknowns of the system.
    void SetVariables(const double* values) override;
    void SetVariable(std::uint64_t i, double value) override;
    // Evaluates the residual; on success funValues[1..] holds it.
    bool Evaluate() override;
    // Always false: the system offers no gradients here.
    bool EvaluateGradients() override;

    CNonLinEq* equations;
    std::uint64_t nResiduals;
};

} // namespace RUzod::Opt
