#pragma once
// The min-max strict recruitment criterion, sparse form: the lexicographic min-max of the
// weighted muscle activities under the equilibrium equations, the force-constraint rows and
// cones and every bound of the lists, solved by the sparse iterative min-max engine. When the
// conic solver finds the problem infeasible with the muscles' upper bounds, the attempt is
// repeated without them.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMuscleRecruitment.h"

namespace DArid {

class CMuscleRecruitmentIterativeMinMax_sparse : public CMuscleRecruitment,
                                                 public CMuscleRecruitmentIterativeMinMax_sparseErrorValues {
public:
    // The base's record, weights and bound lists, the number of attempts beyond the first, the
    // pivot and solver tolerances of the first attempt and the conic solver's settings. Scales
    // each equilibrium row of its copies of A and b by max(1, |bᵢ|, maxⱼ |Aᵢⱼ|).
    CMuscleRecruitmentIterativeMinMax_sparse(const CMuscleSystemModel& record, const Vec& weights,
                                             const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                             const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                             int attempts, double pivotTolerance, double solverTolerance,
                                             bool multifrontalCholesky, int refinementSteps);
    ~CMuscleRecruitmentIterativeMinMax_sparse() override;

    // Success, "infeasible upper bounds" (the problem was solved without the muscles' upper
    // bounds and the result exceeds one), the conic solver's certificate when the upper bounds
    // on reactions alone make the problem infeasible, or "maximum number of setbacks occured".
    t_ErrVal Solve() override;

    int attempts;
    int refinementSteps;
    double pivotTolerance;
    double solverTolerance;
    bool multifrontalCholesky;
    std::unique_ptr<Sparse> inequalityCopy;
    std::unique_ptr<Vec> inequalityRhsCopy;

private:
    // One engine run with the given upper-bound list and pivot tolerance; the result goes to
    // solution on success.
    t_ErrVal RunEngine(const Vec& upperValues, const IntVec& upperIndices, double pivot);
};

} // namespace DArid
