/*
 * Folds a constrained problem into a single objective by adding a penalty to the wrapped problem's
 * objective for each violated constraint or bound. The wrapped function values are read as they
 * stand, so they must already belong to the design in x.
 */
#include "RUzod/optim/COptProbUnconstrainedPolynomial.h"

#include <cmath>

namespace RUzod::Opt {

COptProbUnconstrainedPolynomial::COptProbUnconstrainedPolynomial(COptProb* wrapped, double penaltyFactor,
                                                                 int power)
    : COptProbUnconstrainedBase(wrapped, penaltyFactor), power(power) {}

COptProbUnconstrainedPolynomial::~COptProbUnconstrainedPolynomial() = default;

double COptProbUnconstrainedPolynomial::Penalty(double violation) const {
    // The magnitude is raised to the power, so an odd power never rewards a violation.
    const double size = std::fabs(violation);
    // With penaltyFactor 1000 and power 2, a violation of 0.1 or of -0.1 costs 1000 * 0.01 = 10.
    return penaltyFactor * (power == 2 ? size * size : std::pow(size, power));
}

void COptProbUnconstrainedPolynomial::EvaluatePenalty() {
    const COptProb& w = *problem;
    double value = w.funValues[0];
    for (std::uint64_t j = 1; j <= w.nEq; ++j)
        value += Penalty(w.funValues[j]);
    // An inequality is met at 0 or below, so a value of -0.2 adds nothing here, while an equality
    // value of -0.2 is penalised.
    for (std::uint64_t j = w.nEq + 1; j <= w.nEq + w.nIneq; ++j)
        if (w.funValues[j] > 0.0)
            value += Penalty(w.funValues[j]);
    for (std::uint64_t k = 0; k < nVar; ++k) {
        if (!w.hasBounds[k])
            continue;
        if (w.lowerBound[k] > x[k])
            value += Penalty(x[k] - w.lowerBound[k]);
        if (x[k] > w.upperBound[k])
            value += Penalty(x[k] - w.upperBound[k]);
    }
    funValues[0] = value;
}

bool COptProbUnconstrainedPolynomial::EvaluatePenaltyGradients() {
    return false;
}

} // namespace RUzod::Opt
