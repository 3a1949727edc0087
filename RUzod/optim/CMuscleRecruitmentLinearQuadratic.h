#pragma once
// The linear and quadratic recruitment criteria, dense form: minimise Σᵢ (½·qᵢ·xᵢ² + lᵢ·xᵢ)
// subject to the bound lists and A·x = b; the min-max criterion with auxiliary terms with every
// min-max weight 0.

#include "RUzod/optim/CMuscleRecruitmentMinMaxAux.h"

namespace DArid {

class CMuscleRecruitmentLinearQuadratic : public CMuscleRecruitmentMinMaxAux {
public:
    CMuscleRecruitmentLinearQuadratic(const CMuscleSystemModel& record, const Vec& quadraticCoefficients,
                                      const Vec& linearCoefficients, const Vec& lowerBoundValues,
                                      const IntVec& lowerBoundIndices, const Vec& upperBoundValues,
                                      const IntVec& upperBoundIndices, double solverTolerance);
    ~CMuscleRecruitmentLinearQuadratic() override;
};

} // namespace DArid
