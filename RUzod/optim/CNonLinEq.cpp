/*
 * Sizes the residual as a zero-filled column with one entry per equation; the defaults evaluate
 * nothing and just store the step hint.
 */
#include "RUzod/optim/CNonLinEq.h"

namespace RUzod::Opt {

CNonLinEq::CNonLinEq(std::size_t equations, std::size_t unknowns)
    : CProbWithUnknowns(unknowns), nEquations(equations), residual(equations, std::size_t{1}, 0.0) {}

CNonLinEq::~CNonLinEq() = default;

bool CNonLinEq::EvalResidual() {
    return false;
}

void CNonLinEq::SetSmallStepHint(bool small) {
    smallStepHint = small;
}

} // namespace RUzod::Opt
