/*
 * Runs the dense iterative min-max engine until one attempt succeeds, and passes records with rows
 * or cones to a temporary sparse criterion instead. The engine sees only the upper bounds of
 * non-muscles, selected by NonMuscleUpperBounds. The complete list is compared with the result
 * afterwards, so a muscle over its limit yields an error together with a usable solution.
 */
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"

#include "RUzod/optim/CIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <algorithm>
#include <vector>

namespace DArid {

// Collects positions in the bound list, not variable numbers, so that value and index are taken
// from the same pair. The relative order is kept, and the filtered list therefore stays ascending.
// Both outputs are replaced, with empty vectors when nothing is kept.
void NonMuscleUpperBounds(const CMuscleRecruitment& criterion, RUzod::LinAlg::MatrixFC<double>& values,
                          RUzod::LinAlg::MatrixFC<int>& indices) {
    std::vector<int> kept;
    for (int k = 0; k < criterion.upperBoundIndices.n; ++k)
        if (!criterion.IsMuscle(criterion.upperBoundIndices.data[k]))
            kept.push_back(k);
    values = RUzod::LinAlg::MatrixFC<double>(static_cast<int>(kept.size()), 1, 0.0);
    indices = RUzod::LinAlg::MatrixFC<int>(static_cast<int>(kept.size()), 1, 0);
    for (std::size_t j = 0; j < kept.size(); ++j) {
        values.data[j] = criterion.upperBoundValues.data[kept[j]];
        indices.data[j] = criterion.upperBoundIndices.data[kept[j]];
    }
}

CMuscleRecruitmentIterativeMinMax::CMuscleRecruitmentIterativeMinMax(
    const CMuscleSystemModel& record, const Vec& weights, const Vec& lowerBoundValues,
    const IntVec& lowerBoundIndices, const Vec& upperBoundValues, const IntVec& upperBoundIndices,
    int attempts, double pivotTolerance, double solverTolerance)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      attempts(attempts), pivotTolerance(pivotTolerance), solverTolerance(solverTolerance) {}

CMuscleRecruitmentIterativeMinMax::~CMuscleRecruitmentIterativeMinMax() = default;

t_ErrVal CMuscleRecruitmentIterativeMinMax::Solve() {
    if (RecordError().IsError())
        return RecordError();
    if (model->HasExtraConstraints()) {
        CMuscleRecruitmentIterativeMinMax_sparse sparse(*model, weights, lowerBoundValues, lowerBoundIndices,
                                                        upperBoundValues, upperBoundIndices, attempts,
                                                        pivotTolerance, solverTolerance, false, 1);
        // The sparse criterion is local, so its result must be copied out here, also for the error
        // that comes with a solution.
        const t_ErrVal outcome = sparse.Solve();
        if (outcome.IsEmpty() || outcome == ERR_INFEASIBLE_UPPER_BOUNDS)
            solution.CopyValues(sparse.solution);
        return outcome;
    }
    // The engine holds the reactions to the signs of their kinds and the muscles to their lower
    // bounds; the muscles' upper bounds are checked on the result.
    Vec upperValues;
    IntVec upperIndices;
    NonMuscleUpperBounds(*this, upperValues, upperIndices);
    double pivot = pivotTolerance;
    // Starting at 1e-6, three attempts use 1e-6, 1e-5 and 1e-4. With attempts at 0 or below no
    // engine runs and the setback error is returned.
    for (int k = 0; k < attempts; ++k, pivot *= 10.0) {
        CIterativeMinMax engine(weights, equilibriumMatrix, equilibriumRhs, lowerBoundValues,
                                lowerBoundIndices, upperValues, upperIndices);
        engine.pivotTolerance = pivot;
        engine.solverTolerance = solverTolerance;
        if (engine.Solve().IsError())
            continue;
        // Stored before the bound check, because the caller gets the result even when it is over a
        // limit.
        solution.CopyValues(engine.result);
        if (ExceedsUpperBounds(*this, solution, solverTolerance))
            return ERR_INFEASIBLE_UPPER_BOUNDS;
        return t_ErrVal();
    }
    return ERR_MAX_SETBACKS;
}

} // namespace DArid
