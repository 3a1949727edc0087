#pragma once
// The polynomial recruitment criterion, sparse form: CMuscleRecruitmentPolynomial's problem plus
// the record's force constraints, solved by the sparse interior-point solver.

#include "RUzod/optim/CMuscleRecruitment.h"

#include <memory>

namespace DArid {

class CMuscleRecruitmentPolynomial_sparse : public CMuscleRecruitment {
public:
    CMuscleRecruitmentPolynomial_sparse(const CMuscleSystemModel& record, const Vec& weights,
                                        const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                        const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                        double power, double solverTolerance, bool multifrontalCholesky,
                                        int refinementSteps);
    ~CMuscleRecruitmentPolynomial_sparse() override;

    // As the dense form's; the fallback keeps the reactions' upper bounds and always answers
    // "infeasible upper bounds" after finding a solution.
    t_ErrVal Solve() override;

    double power;
    double solverTolerance;
    Vec rootWeights; // wᵢ^(1/power)
    bool multifrontalCholesky;
    int refinementSteps;
    // The bound rows, then G_I.
    std::unique_ptr<Sparse> solverInequalities;
    std::unique_ptr<Vec> solverInequalityRhs;
};

} // namespace DArid
