/*
 * Presents an equation system as a design problem: variables set here are forwarded to the system,
 * and Evaluate copies its residuals into the constraint values.
 */
#include "RUzod/optim/COptProbNonLinEq.h"

#include "RUzod/optim/CNonLinEq.h"

#include <algorithm>

namespace RUzod::Opt {

// The system is read while the base is being built, so the pointer must not be null.
COptProbNonLinEq::COptProbNonLinEq(CNonLinEq* equations)
    : COptProb(equations->nUnknowns, equations->nEquations, 0), equations(equations),
      nResiduals(equations->nEquations) {
    funValues[0] = 0.0;
}

COptProbNonLinEq::~COptProbNonLinEq() = default;

void COptProbNonLinEq::SetVariables(const double* values) {
    COptProb::SetVariables(values);
    equations->SetUnknowns(values);
}

void COptProbNonLinEq::SetVariable(std::uint64_t i, double value) {
    COptProb::SetVariable(i, value);
    equations->SetUnknown(i, value);
}

bool COptProbNonLinEq::Evaluate() {
    if (!equations->EvalResidual())
        return false;
    const double* residuals = equations->residual.data;
    // Residual k lands in funValues[k + 1], behind the objective.
    std::copy(residuals, residuals + nResiduals, funValues.begin() + 1);
    return true;
}

bool COptProbNonLinEq::EvaluateGradients() {
    return false;
}

} // namespace RUzod::Opt
