#pragma once
// The min-max recruitment criterion with auxiliary terms, dense form: over the activities and
// reactions x and the bound t it minimises t + Σᵢ (½·qᵢ·xᵢ² + lᵢ·xᵢ) subject to -t <= wᵢ·xᵢ <= t,
// the bound lists and the equilibrium A·x = b. A record with force constraints (extra rows or
// cones), or with a free variable that the objective does not weigh, is solved by the sparse
// form, which honours the constraints and holds such variables.

#include "RUzod/optim/CMuscleRecruitment.h"

namespace DArid {

class CMuscleRecruitmentMinMaxAux : public CMuscleRecruitment {
public:
    // quadratic and linear coefficients: one per variable, copied.
    CMuscleRecruitmentMinMaxAux(const CMuscleSystemModel& record, const Vec& weights,
                                const Vec& quadraticCoefficients, const Vec& linearCoefficients,
                                const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                double solverTolerance);
    ~CMuscleRecruitmentMinMaxAux() override;

    // Success (or "nearly optimal solution found") stores the solution. A failure without upper
    // bounds answers the solver's error; with upper bounds a min-max-strict solution (unit muscle
    // weights, no upper bounds) is stored and "infeasible upper bounds" answered, or, when that
    // fails too, the solver's error with the solution unchanged.
    t_ErrVal Solve() override;

    Vec quadraticCoefficients;
    Vec linearCoefficients;
    double solverTolerance;
};

} // namespace DArid
