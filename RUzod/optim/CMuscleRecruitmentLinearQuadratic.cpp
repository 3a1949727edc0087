/*
 * Forwards the linear and quadratic criterion to the min-max criterion with auxiliary terms and
 * adds no solving steps.
 */
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic.h"

namespace DArid {

// The zero weights copy the shape of linearCoefficients, so those two vectors agree in size
// whatever the record holds.
CMuscleRecruitmentLinearQuadratic::CMuscleRecruitmentLinearQuadratic(
    const CMuscleSystemModel& record, const Vec& quadraticCoefficients, const Vec& linearCoefficients,
    const Vec& lowerBoundValues, const IntVec& lowerBoundIndices, const Vec& upperBoundValues,
    const IntVec& upperBoundIndices, double solverTolerance)
    : CMuscleRecruitmentMinMaxAux(record, Vec(linearCoefficients.nRow, linearCoefficients.nCol, 0.0),
                                  quadraticCoefficients, linearCoefficients, lowerBoundValues,
                                  lowerBoundIndices, upperBoundValues, upperBoundIndices, solverTolerance) {}

CMuscleRecruitmentLinearQuadratic::~CMuscleRecruitmentLinearQuadratic() = default;

} // namespace DArid
