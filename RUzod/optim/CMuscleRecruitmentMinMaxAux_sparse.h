#pragma once
// The min-max recruitment criterion with auxiliary terms, sparse form: the problem of
// CMuscleRecruitmentMinMaxAux plus the record's force constraints (G_I·x <= h_I, and the extra
// equality rows stacked under the equilibrium), solved by the sparse quadratic interior-point
// solver.

#include "RUzod/optim/CMuscleRecruitment.h"

#include <memory>

namespace DArid {

class CMuscleRecruitmentMinMaxAux_sparse : public CMuscleRecruitment {
public:
    CMuscleRecruitmentMinMaxAux_sparse(const CMuscleSystemModel& record, const Vec& weights,
                                       const Vec& quadraticCoefficients, const Vec& linearCoefficients,
                                       const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                       const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                       double solverTolerance, bool multifrontalCholesky,
                                       int refinementSteps);
    ~CMuscleRecruitmentMinMaxAux_sparse() override;

    // As the dense form's; the fallback keeps the reactions' upper bounds and always answers
    // "infeasible upper bounds" after finding a solution.
    t_ErrVal Solve() override;

    Vec quadraticCoefficients;
    Vec linearCoefficients;
    double solverTolerance;
    bool multifrontalCholesky;
    int refinementSteps;
    // Rows over (x, t): ±wᵢxᵢ - t <= 0, the bounds, then G_I.
    std::unique_ptr<Sparse> solverInequalities;
    std::unique_ptr<Vec> solverInequalityRhs;
};

} // namespace DArid
