/*
 * Solves the min-max criterion with auxiliary terms by a dense interior-point solver when the
 * problem suits it, and otherwise by a temporary sparse criterion built from the same data. The
 * constructor keeps a wrong number of coefficients as the record error, so Solve tests that error
 * before it reads them. Both routes end in SettleOutcome, here or inside the sparse object, which
 * decides what is stored and answered.
 */
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux.h"

#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <cmath>
#include <vector>

namespace DArid {

namespace {

std::vector<int> IndexList(const CMuscleRecruitment::IntVec& indices) {
    return std::vector<int>(indices.data, indices.data + indices.n);
}

} // namespace

CMuscleRecruitmentMinMaxAux::CMuscleRecruitmentMinMaxAux(
    const CMuscleSystemModel& record, const Vec& weights, const Vec& quadraticCoefficients,
    const Vec& linearCoefficients, const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
    const Vec& upperBoundValues, const IntVec& upperBoundIndices, double solverTolerance)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      quadraticCoefficients(quadraticCoefficients), linearCoefficients(linearCoefficients),
      solverTolerance(solverTolerance) {
    if (quadraticCoefficients.n != record.nVariables || linearCoefficients.n != record.nVariables)
        Reject("there is not one quadratic and one linear coefficient per variable");
}

CMuscleRecruitmentMinMaxAux::~CMuscleRecruitmentMinMaxAux() = default;

t_ErrVal CMuscleRecruitmentMinMaxAux::Solve() {
    if (RecordError().IsError())
        return RecordError();
    Vec curvature(quadraticCoefficients);
    // A variable without a quadratic term is still held by its ±w·x - t rows, so the weight counts
    // as curvature too: q = 0 with w = 0.5 gives 0.5. Without the absolute values, q = -1 and w =
    // 1 would cancel to 0.
    for (int i = 0; i < curvature.n; ++i)
        curvature.data[i] = std::fabs(curvature.data[i]) + std::fabs(weights.data[i]);
    if (!DenseFormApplies(*this, curvature)) {
        CMuscleRecruitmentMinMaxAux_sparse sparse(*model, weights, quadraticCoefficients, linearCoefficients,
                                                  lowerBoundValues, lowerBoundIndices, upperBoundValues,
                                                  upperBoundIndices, solverTolerance, false, 1);
        const t_ErrVal outcome = sparse.Solve();
        // The sparse object is local, so its solution has to be copied out; its outcome is already
        // settled, fallback included.
        solution.CopyValues(sparse.solution);
        return outcome;
    }

    RUzod::Opt::CMPC_MinMaxQP solver(weights, quadraticCoefficients, linearCoefficients, equilibriumMatrix,
                                     equilibriumRhs, lowerBoundValues, IndexList(lowerBoundIndices),
                                     upperBoundValues, IndexList(upperBoundIndices));
    SetSolverTolerances(solver, solverTolerance, solverTolerance);
    const t_ErrVal outcome = RunSolver(solver);
    return SettleOutcome(*this, outcome, solver.x, {UnitMuscleWeights(*this), false, 1});
}

} // namespace DArid
