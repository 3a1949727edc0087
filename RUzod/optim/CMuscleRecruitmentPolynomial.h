#pragma once
// The polynomial recruitment criterion, dense form: minimise Σᵢ wᵢ·|xᵢ|^power subject to the
// bound lists and A·x = b. A record with force constraints (extra rows or cones), or with a free
// variable of weight 0, is solved by the sparse form, which honours the constraints and holds
// such variables; both forms pose the same objective.

#include "RUzod/optim/CMuscleRecruitment.h"

namespace DArid {

class CMuscleRecruitmentPolynomial : public CMuscleRecruitment {
public:
    // power > 0 and weights >= 0, else every Solve answers DArid::ERR_MALFORMED_RECRUITMENT.
    CMuscleRecruitmentPolynomial(const CMuscleSystemModel& record, const Vec& weights,
                                 const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                 const Vec& upperBoundValues, const IntVec& upperBoundIndices, double power,
                                 double solverTolerance);
    ~CMuscleRecruitmentPolynomial() override;

    // Success (or "nearly optimal solution found") stores the solution. A failure without upper
    // bounds answers the solver's error. With upper bounds, a min-max-strict solution (weights w,
    // no upper bounds) is stored when one is found, and "infeasible upper bounds" answered when
    // it exceeds the largest upper bound, else the solver's own error; when none is found, the
    // solver's error with the solution unchanged.
    t_ErrVal Solve() override;

    double power;
    double solverTolerance;
    // wᵢ^(1/power): the solver minimises Σ |rᵢ·xᵢ|^power.
    Vec rootWeights;

    // wᵢ^(1/power) of every weight into roots; false when the power is not positive or a weight
    // is negative or not finite.
    static bool RootWeights(const Vec& weights, double power, Vec& roots);
};

} // namespace DArid
