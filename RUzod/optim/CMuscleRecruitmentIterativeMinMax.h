#pragma once
// The min-max strict recruitment criterion, dense form: the lexicographic min-max of the
// weighted muscle activities (the largest as small as possible, then the largest of the others,
// and so on) under the equilibrium equations and the bounds of the variables' kinds, solved by
// the iterative min-max engine. Each attempt runs a new engine with a ten times larger pivot
// tolerance; the muscles' upper bounds are checked on the result.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMuscleRecruitment.h"

namespace DArid {

class CMuscleRecruitmentIterativeMinMax : public CMuscleRecruitment,
                                          public CMuscleRecruitmentIterativeMinMaxErrorValues {
public:
    // The base's record, weights and bound lists, then the number of attempts and the pivot and
    // solver tolerances of the first attempt.
    CMuscleRecruitmentIterativeMinMax(const CMuscleSystemModel& record, const Vec& weights,
                                      const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                      const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                      int attempts, double pivotTolerance, double solverTolerance);
    ~CMuscleRecruitmentIterativeMinMax() override;

    // Success, "infeasible upper bounds" (solution holds the result, which exceeds a muscle's
    // upper bound) or "maximum number of setbacks occured" (every attempt failed; solution keeps
    // its content). A record with force-constraint rows or cones, which the dense engine cannot
    // pose, is solved by the sparse form with the same settings.
    t_ErrVal Solve() override;

    int attempts;
    double pivotTolerance;
    double solverTolerance;
};

// The upper-bound pairs of the criterion whose variables are not muscles (the reactions' signs).
void NonMuscleUpperBounds(const CMuscleRecruitment& criterion, RUzod::LinAlg::MatrixFC<double>& values,
                          RUzod::LinAlg::MatrixFC<int>& indices);

} // namespace DArid
