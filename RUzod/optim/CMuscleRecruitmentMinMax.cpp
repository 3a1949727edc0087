/*
 * Holds the steps the min-max type criteria share around a cone or dense solver: setting
 * tolerances, choosing the dense form, assembling the inequality matrix and settling the outcome.
 * SettleOutcome copies an accepted solver result; otherwise, if there are upper bounds, it calls
 * SolveByMinMaxStrict, which solves the record again with the muscles' upper bounds removed. The
 * fallback's solution is then stored, but the answer is still an error, so callers must not take
 * an error to mean that solution is empty.
 */
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CCvxSolverBase.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DArid {

using Vec = CMuscleRecruitment::Vec;
using IntVec = CMuscleRecruitment::IntVec;

void SetSolverTolerances(RUzod::Opt::CCvxSolverBase& solver, double tolerance, double dualTolerance) {
    solver.feasTol = tolerance;
    solver.dualTol = dualTolerance;
    solver.relTol = solver.absTol = kGapTightening * tolerance;
}

// A nearly optimal result counts as success, so SettleOutcome uses it and does not start the
// fallback.
bool IsAcceptedOutcome(const t_ErrVal& outcome) {
    return outcome.IsEmpty() || outcome == RUzod::Opt::ERR_NEARLY_OPTIMAL;
}

// The min-max-strict fallback's attempts, first pivot tolerance and solver tolerance; the solver
// tolerance is also the slack allowed on the upper bounds.
constexpr int kStrictAttempts = 3;
constexpr double kStrictPivotTolerance = 1e-6, kStrictSolverTolerance = 1e-6;

// The slack is relative for large bounds and absolute for small ones: with tolerance 1e-6, a bound
// of 500 allows 0.0005 more and a bound of 0 allows 0.000001. Reactions' bounds are tested as well
// as muscles'.
bool ExceedsUpperBounds(const CMuscleRecruitment& criterion, const RUzod::LinAlg::MatrixFC<double>& x,
                        double tolerance) {
    for (int k = 0; k < criterion.upperBoundIndices.n; ++k) {
        const double bound = criterion.upperBoundValues.data[k];
        if (x.data[criterion.upperBoundIndices.data[k]] > bound + tolerance * std::max(1.0, std::fabs(bound)))
            return true;
    }
    return false;
}

// Asks for a bound or a nonzero curvature on each variable. One with neither would add nothing to
// the diagonal of a Newton matrix like CMPC_Polynomial's, which cannot be factorised with a zero
// there.
bool DenseFormApplies(const CMuscleRecruitment& criterion, const Vec& curvature) {
    if (criterion.model->HasExtraConstraints())
        return false;
    // One pass suffices because both lists ascend. The two tests are independent, since a variable
    // with both bounds must advance both cursors; a cursor left behind would miss each later
    // bound.
    int nextUpper = 0, nextLower = 0;
    for (int i = 0; i < criterion.VariableCount(); ++i) {
        bool bounded = false;
        if (nextUpper < criterion.upperBoundIndices.n && criterion.upperBoundIndices.data[nextUpper] == i)
            bounded = true, ++nextUpper;
        if (nextLower < criterion.lowerBoundIndices.n && criterion.lowerBoundIndices.data[nextLower] == i)
            bounded = true, ++nextLower;
        if (!bounded && curvature.data[i] == 0.0)
            return false;
    }
    return true;
}

// The zero for reactions keeps them out of the maximum that BoundAndConstraintRows builds from
// such weights.
Vec UnitMuscleWeights(const CMuscleRecruitment& criterion) {
    Vec unit(criterion.VariableCount(), 1, 0.0);
    for (int i = 0; i < unit.n; ++i)
        unit.data[i] = criterion.IsMuscle(i) ? 1.0 : 0.0;
    return unit;
}

// Builds G·x <= rhs in the block order min-max rows, upper bounds, lower bounds, force
// constraints. With weights, a last unknown t is added and two rows per variable state |wᵢ·xᵢ| <=
// t. For n = 3, two upper bounds, one lower bound and four constraint rows, first is 6 and there
// are 13 rows: upper bounds at 6 and 7, the lower bound at 8, constraints at 9 to 12.
std::unique_ptr<CMuscleRecruitment::Sparse> BoundAndConstraintRows(const CMuscleRecruitment& criterion,
                                                                   const Vec* minMaxWeights, Vec& rhs) {
    const int n = criterion.VariableCount();
    const int upper = criterion.upperBoundIndices.n, lower = criterion.lowerBoundIndices.n;
    const CMuscleRecruitment::Sparse& GI = *criterion.inequalityMatrix;
    const int first = minMaxWeights ? 2 * n : 0;
    const int rows = first + upper + lower + GI.nRow;
    const int cols = minMaxWeights ? n + 1 : n;

    std::vector<int> colPtr{0}, rowIdx;
    std::vector<double> values;
    auto put = [&](int row, double value) {
        rowIdx.push_back(row);
        values.push_back(value);
    };
    int nextUpper = 0, nextLower = 0;
    for (int i = 0; i < n; ++i) {
        // A weight of 0 stores no entry, and its two rows then only say -t <= 0. The blocks are
        // written from top to bottom, which keeps their row numbers ascending within the column.
        if (minMaxWeights && minMaxWeights->data[i] != 0.0) {
            put(i, minMaxWeights->data[i]);
            put(n + i, -minMaxWeights->data[i]);
        }
        if (nextUpper < upper && criterion.upperBoundIndices.data[nextUpper] == i)
            put(first + nextUpper++, 1.0);
        if (nextLower < lower && criterion.lowerBoundIndices.data[nextLower] == i)
            put(first + upper + nextLower++, -1.0);
        for (int k = GI.colPtr[i]; k < GI.colPtr[i + 1]; ++k)
            put(first + upper + lower + GI.rowIdx[k], GI.values[k]);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    // The column of t comes last, after those of the n variables, and has -1 in both min-max
    // blocks.
    if (minMaxWeights) {
        for (int r = 0; r < 2 * n; ++r)
            put(r, -1.0);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }

    // The min-max rows keep the right-hand side 0 from this fill.
    rhs = Vec(rows, 1, 0.0);
    for (int k = 0; k < upper; ++k)
        rhs.data[first + k] = criterion.upperBoundValues.data[k];
    // x >= l is written as -x <= -l, matching the -1 put into the matrix: a lower bound of 2 gives
    // the right-hand side -2.
    for (int k = 0; k < lower; ++k)
        rhs.data[first + upper + k] = -criterion.lowerBoundValues.data[k];
    for (int k = 0; k < GI.nRow; ++k)
        rhs.data[first + upper + lower + k] = criterion.inequalityRhs->data[k];
    return std::make_unique<CMuscleRecruitment::Sparse>(rows, cols, static_cast<int>(rowIdx.size()),
                                                        colPtr.data(), rowIdx.data(), values.data());
}

// Answers whether a solution was found, not whether it respects the upper bounds. On false,
// criterion.solution is unchanged.
bool SolveByMinMaxStrict(CMuscleRecruitment& criterion, const MinMaxFallback& fallback) {
    const CMuscleSystemModel& record = *criterion.model;
    std::unique_ptr<CMuscleRecruitment> strict;
    if (fallback.sparse) {
        // The reactions keep their upper bounds; the muscles lose theirs.
        Vec upperValues;
        IntVec upperIndices;
        NonMuscleUpperBounds(criterion, upperValues, upperIndices);
        strict = std::make_unique<CMuscleRecruitmentIterativeMinMax_sparse>(
            record, fallback.weights, criterion.lowerBoundValues, criterion.lowerBoundIndices, upperValues,
            upperIndices, kStrictAttempts, kStrictPivotTolerance, kStrictSolverTolerance, false,
            fallback.refinementSteps);
    } else {
        strict = std::make_unique<CMuscleRecruitmentIterativeMinMax>(
            record, fallback.weights, criterion.lowerBoundValues, criterion.lowerBoundIndices, Vec(0, 1),
            IntVec(0, 1), kStrictAttempts, kStrictPivotTolerance, kStrictSolverTolerance);
    }
    // An outcome of "infeasible upper bounds" comes with a solution as well.
    const t_ErrVal outcome = strict->Solve();
    if (!outcome.IsEmpty() && !(outcome == ERR_INFEASIBLE_UPPER_BOUNDS))
        return false;
    criterion.solution.CopyValues(strict->solution);
    return true;
}

// An error from the solver is returned as it is when there are no upper bounds to drop or the
// fallback fails too. In the other error cases solution holds the fallback's result.
t_ErrVal SettleOutcome(CMuscleRecruitment& criterion, const t_ErrVal& outcome, const Vec& solverSolution,
                       const MinMaxFallback& fallback, bool ownErrorWithinLimit) {
    if (IsAcceptedOutcome(outcome)) {
        // Copies only as many values as there are variables, because the solver's vector may be
        // longer, for example by the unknown t of the min-max form.
        for (int i = 0; i < criterion.solution.n; ++i)
            criterion.solution.data[i] = solverSolution.data[i];
        return {};
    }
    if (criterion.upperBoundIndices.n == 0 || !SolveByMinMaxStrict(criterion, fallback))
        return outcome;
    // The bounds dropped by the fallback turn out to be respected, so they are not to blame;
    // callers that set the flag get the solver's own error in that case.
    if (ownErrorWithinLimit && !ExceedsUpperBounds(criterion, criterion.solution, kStrictSolverTolerance))
        return outcome;
    return ERR_INFEASIBLE_UPPER_BOUNDS;
}

} // namespace DArid
