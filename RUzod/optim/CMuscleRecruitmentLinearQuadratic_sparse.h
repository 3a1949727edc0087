/*
 * Declares a thin subclass that differs from its sparse base only in its constructor, which takes
 * no min-max weights; solving is inherited.
 */
#pragma once
// The linear and quadratic recruitment criteria, sparse form: CMuscleRecruitmentLinearQuadratic's
// problem plus the record's force constraints.

#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"

namespace DArid {

class CMuscleRecruitmentLinearQuadratic_sparse : public CMuscleRecruitmentMinMaxAux_sparse {
public:
    // The quadratic coefficients come before the linear ones. Because of the factor ½ in the
    // objective, a cost of 3·x² needs a quadratic coefficient of 6.
    CMuscleRecruitmentLinearQuadratic_sparse(const CMuscleSystemModel& record,
                                             const Vec& quadraticCoefficients, const Vec& linearCoefficients,
                                             const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                             const Vec& upperBoundValues, const IntVec& upperBoundIndices,
                                             double solverTolerance, bool multifrontalCholesky,
                                             int refinementSteps);
    ~CMuscleRecruitmentLinearQuadratic_sparse() override;
};

} // namespace DArid
