/*
 * Solves the min-max strict criterion with force constraints by repeated runs of the sparse engine
 * at growing pivot tolerances. The constructor scales the equilibrium rows and copies the
 * inequality data, and RunEngine builds a new engine from these for each run. Solve reacts to the
 * kind of failure: an infeasible problem is tried again at the same tolerance with only the
 * reactions' upper bounds, while other errors move on to the next tolerance.
 */
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"

#include "RUzod/optim/CConicSolver.h"
#include "RUzod/optim/CIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"

#include <algorithm>
#include <cmath>

namespace DArid {

namespace {

// The conic solver's verdicts on the problem itself, after which a repetition without the
// muscles' upper bounds may succeed.
bool IsInfeasibility(const t_ErrVal& outcome) {
    using Conic = RUzod::Opt::CConicSolverErrorValues;
    return outcome == Conic::ERR_PRIMAL_INFEASIBLE || outcome == Conic::ERR_DUAL_INFEASIBLE ||
           outcome == Conic::ERR_STATUS_UNKNOWN;
}

} // namespace

CMuscleRecruitmentIterativeMinMax_sparse::CMuscleRecruitmentIterativeMinMax_sparse(
    const CMuscleSystemModel& record, const Vec& weights, const Vec& lowerBoundValues,
    const IntVec& lowerBoundIndices, const Vec& upperBoundValues, const IntVec& upperBoundIndices,
    int attempts, double pivotTolerance, double solverTolerance, bool multifrontalCholesky,
    int refinementSteps)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      attempts(attempts), refinementSteps(refinementSteps), pivotTolerance(pivotTolerance),
      solverTolerance(solverTolerance), multifrontalCholesky(multifrontalCholesky) {
    if (RecordError().IsError())
        return;
    // Rows of very different sizes (forces and moments) are brought to comparable ones.
    Vec& A = equilibriumMatrix;
    Vec& b = equilibriumRhs;
    // Both sides are divided by the same positive number, so the equation keeps its solutions. A
    // row (200, -50) with right-hand side 400 becomes (0.5, -0.125) with 1. The lower limit of 1
    // leaves small rows as they are and avoids dividing a zero row by zero.
    for (int i = 0; i < A.nRow; ++i) {
        double scale = std::max(1.0, std::fabs(b.data[i]));
        for (int j = 0; j < A.nCol; ++j)
            scale = std::max(scale, std::fabs(A(i, j)));
        for (int j = 0; j < A.nCol; ++j)
            A(i, j) /= scale;
        b.data[i] /= scale;
    }
    inequalityCopy = std::make_unique<Sparse>(*inequalityMatrix);
    inequalityRhsCopy = std::make_unique<Vec>(*inequalityRhs);
}

CMuscleRecruitmentIterativeMinMax_sparse::~CMuscleRecruitmentIterativeMinMax_sparse() = default;

// Leaves solution untouched on failure, so a result from an earlier run is never overwritten by a
// failed one. Needs an accepted record, since the inequality copies are null otherwise.
t_ErrVal CMuscleRecruitmentIterativeMinMax_sparse::RunEngine(const Vec& upperValues,
                                                             const IntVec& upperIndices, double pivot) {
    CIterativeMinMax_sparse engine(weights, *inequalityCopy, *inequalityRhsCopy, EqualitySystem(),
                                   EqualityRhs(), lowerBoundValues, lowerBoundIndices, upperValues,
                                   upperIndices, multifrontalCholesky, refinementSteps);
    engine.pivotTolerance = pivot;
    engine.solverTolerance = solverTolerance;
    const t_ErrVal outcome = engine.Solve();
    if (outcome.IsEmpty())
        solution.CopyValues(engine.result);
    return outcome;
}

t_ErrVal CMuscleRecruitmentIterativeMinMax_sparse::Solve() {
    if (RecordError().IsError())
        return RecordError();
    if (attempts < 0)
        return ERR_MAX_SETBACKS;
    double pivot = pivotTolerance;
    // The upper end is inclusive: attempts = 3 allows four rounds, the last with 1000 times the
    // first tolerance, and attempts = 0 still allows one.
    for (int k = 0; k <= attempts; ++k, pivot *= 10.0) {
        const t_ErrVal outcome = RunEngine(upperBoundValues, upperBoundIndices, pivot);
        if (outcome.IsEmpty())
            return outcome;
        // Without upper bounds there is nothing to drop, and a second run at this tolerance would
        // pose the same problem.
        if (!IsInfeasibility(outcome) || upperBoundIndices.n == 0)
            continue;
        Vec reactionValues;
        IntVec reactionIndices;
        NonMuscleUpperBounds(*this, reactionValues, reactionIndices);
        // The reactions' signs alone make the problem infeasible: no repetition helps.
        if (reactionIndices.n == upperBoundIndices.n)
            return outcome;
        // A success has already stored its result in solution. After a failure the next round
        // starts again with the full bound list.
        if (RunEngine(reactionValues, reactionIndices, pivot).IsError())
            continue;
        // The muscles' limits were left out of this run, so they are tested now; a result that
        // happens to respect them counts as a full success.
        return ExceedsUpperBounds(*this, solution, solverTolerance) ? ERR_INFEASIBLE_UPPER_BOUNDS
                                                                    : t_ErrVal();
    }
    return ERR_MAX_SETBACKS;
}

} // namespace DArid
