#pragma once
// The penalty form of a design problem: the wrapped problem's constraints and bounds folded into
// its objective, for the gradient-free Complex optimiser, which handles no constraints itself.

#include "RUzod/optim/COptProb.h"

namespace RUzod::Opt {

// Presents the wrapped problem (not owned) with the same variables and no constraints
// (nFun = 1). Setting variables sets them in the wrapped problem too; an evaluation evaluates
// it and then forms the penalised objective in funValues[0].
class COptProbUnconstrainedBase : public COptProb {
public:
    // Starts from the wrapped problem's current variables.
    COptProbUnconstrainedBase(COptProb* wrapped, double penaltyFactor);
    ~COptProbUnconstrainedBase() override;

    void SetVariables(const double* values) override;
    void SetVariable(std::uint64_t i, double value) override;
    // The wrapped problem's failure is answered as it is.
    bool Evaluate() override;
    // The wrapped problem's gradients, then the penalty's; false when either is unavailable.
    bool EvaluateGradients() override;

    // funValues[0] := the penalised objective from the wrapped problem's values.
    virtual void EvaluatePenalty() = 0;
    // Adds the penalty's gradient to row 0; false when the penalty offers none.
    virtual bool EvaluatePenaltyGradients() = 0;

    COptProb* problem;
    double penaltyFactor;
};

} // namespace RUzod::Opt
