#pragma once
// The polynomial penalty form of a design problem, as the Complex optimiser of the design study
// and of force-dependent kinematics uses it.

#include "RUzod/optim/COptProbUnconstrainedBase.h"

namespace RUzod::Opt {

// The penalised objective: the wrapped objective plus P(v) = penaltyFactor·|v|^power for every
// equality constraint value v, for every inequality value above 0, and for the distance of a
// bounded variable below its lower or above its upper bound. Variables without bounds are not
// penalised. Offers no gradients.
class COptProbUnconstrainedPolynomial : public COptProbUnconstrainedBase {
public:
    COptProbUnconstrainedPolynomial(COptProb* wrapped, double penaltyFactor, int power);
    ~COptProbUnconstrainedPolynomial() override;

    void EvaluatePenalty() override;
    // Always false: this penalty serves gradient-free optimisers only.
    bool EvaluatePenaltyGradients() override;

    int power;

private:
    double Penalty(double violation) const;
};

} // namespace RUzod::Opt
