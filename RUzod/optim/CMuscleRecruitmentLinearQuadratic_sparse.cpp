/*
 * Forwards the linear and quadratic criterion to the sparse min-max criterion with auxiliary
 * terms, switching off its min-max part through zero weights.
 */
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic_sparse.h"

namespace DArid {

// The weights take their shape from linearCoefficients, not from the record's variable count. The
// tolerance and both solver settings reach the base unchanged.
CMuscleRecruitmentLinearQuadratic_sparse::CMuscleRecruitmentLinearQuadratic_sparse(
    const CMuscleSystemModel& record, const Vec& quadraticCoefficients, const Vec& linearCoefficients,
    const Vec& lowerBoundValues, const IntVec& lowerBoundIndices, const Vec& upperBoundValues,
    const IntVec& upperBoundIndices, double solverTolerance, bool multifrontalCholesky, int refinementSteps)
    : CMuscleRecruitmentMinMaxAux_sparse(record, Vec(linearCoefficients.nRow, linearCoefficients.nCol, 0.0),
                                         quadraticCoefficients, linearCoefficients, lowerBoundValues,
                                         lowerBoundIndices, upperBoundValues, upperBoundIndices,
                                         solverTolerance, multifrontalCholesky, refinementSteps) {}

CMuscleRecruitmentLinearQuadratic_sparse::~CMuscleRecruitmentLinearQuadratic_sparse() = default;

} // namespace DArid
