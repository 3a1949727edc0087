/*
 * Forwards variables and evaluations to a wrapped problem and lets a derived class turn the
 * results into one penalised objective.
 */
#include "RUzod/optim/COptProbUnconstrainedBase.h"

namespace RUzod::Opt {

COptProbUnconstrainedBase::COptProbUnconstrainedBase(COptProb* wrapped, double penaltyFactor)
    : COptProb(wrapped->nVar, 0, 0), problem(wrapped), penaltyFactor(penaltyFactor) {
    // Copied directly, since the wrapped problem already holds these values.
    x = wrapped->x;
}

COptProbUnconstrainedBase::~COptProbUnconstrainedBase() = default;

void COptProbUnconstrainedBase::SetVariables(const double* values) {
    COptProb::SetVariables(values);
    problem->SetVariables(values);
}

void COptProbUnconstrainedBase::SetVariable(std::uint64_t i, double value) {
    COptProb::SetVariable(i, value);
    problem->SetVariable(i, value);
}

bool COptProbUnconstrainedBase::Evaluate() {
    if (!problem->Evaluate())
        return false;
    // The penalty reads the wrapped problem's values, so it must come after a successful
    // evaluation.
    EvaluatePenalty();
    return true;
}

bool COptProbUnconstrainedBase::EvaluateGradients() {
    if (!problem->EvaluateGradients())
        return false;
    return EvaluatePenaltyGradients();
}

} // namespace RUzod::Opt
