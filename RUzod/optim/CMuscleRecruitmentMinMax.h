#pragma once
// What the recruitment criteria share around their solvers: which outcomes count as a solution,
// the per-bound check of the upper bounds, the sparse bound-and-constraint rows,
// and the fallback to a min-max-strict solution that disregards the muscles' upper bounds when a
// criterion with upper bounds finds no solution. A solution found by the fallback is answered
// as DArid::ERR_INFEASIBLE_UPPER_BOUNDS (RUzod/ErrorValues.h), so that it never reads as a
// plain success.

#include "RUzod/optim/CMuscleRecruitment.h"

#include <memory>

namespace RUzod::Opt {
class CCvxSolverBase;
} // namespace RUzod::Opt

namespace DArid {

// Sets an interior-point solver of a criterion to the recruitment's solver tolerance: the
// primal residual stops at it, the dual residual at dualTolerance, and the duality gap (absolute
// and relative) at kGapTightening times it. The gap alone measures the objective, not the
// variables: a gap of ε may leave an activity whose bound carries a small multiplier some √ε
// away from its optimum, so a gap of the requested tolerance would meet it in the objective only.
// A run that cannot close the tightened gap but comes within the requested one (1000 times the
// tightened gap) ends "nearly optimal solution found", which counts as a solution.
inline constexpr double kGapTightening = 1e-3;
void SetSolverTolerances(RUzod::Opt::CCvxSolverBase& solver, double tolerance, double dualTolerance);

// Whether a solver's outcome gives a solution: success or "nearly optimal solution found".
bool IsAcceptedOutcome(const t_ErrVal& outcome);

// Runs a solver's solve, answering an error value it throws (a factorisation failure) as its
// outcome.
template <class Solver> t_ErrVal RunSolver(Solver& solver) {
    try {
        return solver.solve();
    } catch (const t_ErrVal& thrown) {
        return thrown;
    }
}

// Whether x exceeds one of the criterion's upper bounds: xⱼ > vⱼ + tolerance·max(1, |vⱼ|) for some
// upper-bound pair (j, vⱼ). Each variable is held to its own bound only.
bool ExceedsUpperBounds(const CMuscleRecruitment& criterion, const CMuscleRecruitment::Vec& x,
                        double tolerance);

// Whether the dense solvers can take the criterion's problem: the record has no force
// constraints (they know only the equilibrium and the bounds), and every variable without a
// bound has curvature in the objective (curvature[i] != 0), which their Newton matrices need.
// The dense forms hand any other problem to their sparse forms.
bool DenseFormApplies(const CMuscleRecruitment& criterion, const CMuscleRecruitment::Vec& curvature);

// 1 for every muscle, 0 for every reaction.
CMuscleRecruitment::Vec UnitMuscleWeights(const CMuscleRecruitment& criterion);

// The inequality rows of the sparse criteria over the variables x (and, with minMaxWeights, the
// bound t in a last column): with minMaxWeights first wᵢxᵢ - t <= 0 (row i) and -wᵢxᵢ - t <= 0
// (row n + i), then xⱼ <= v for each upper-bound pair, -xⱼ <= -v for each lower-bound pair, then
// the criterion's force-constraint rows G_I·x <= h_I. The right-hand side goes to rhs.
std::unique_ptr<CMuscleRecruitment::Sparse>
BoundAndConstraintRows(const CMuscleRecruitment& criterion, const CMuscleRecruitment::Vec* minMaxWeights,
                       CMuscleRecruitment::Vec& rhs);

// How a failed criterion with upper bounds retries with min-max strict.
struct MinMaxFallback {
    const CMuscleRecruitment::Vec& weights;
    // The sparse engine (with the upper bounds of the reactions) or the dense one (without upper
    // bounds).
    bool sparse;
    int refinementSteps;
};

// Solves the criterion's record by min-max strict with the criterion's lower bounds and, as the
// fallback says, no upper bounds on muscles: 3 attempts, pivot tolerance 1e-6, solver tolerance
// 1e-6. On success copies the whole solution into criterion.solution and answers true; on
// failure the solution is left as it was.
bool SolveByMinMaxStrict(CMuscleRecruitment& criterion, const MinMaxFallback& fallback);

// What a criterion answers after its solver's outcome: on success (or "nearly optimal solution
// found") the first n values of solverSolution become the solution and the answer is success;
// without upper bounds a failure is answered as it is; with upper bounds the fallback runs, and
// when it finds a solution the answer is "infeasible upper bounds" (with ownErrorWithinLimit,
// only when that solution exceeds one of the upper bounds, the solver's outcome otherwise); when it finds
// none, the solver's outcome with the solution unchanged.
t_ErrVal SettleOutcome(CMuscleRecruitment& criterion, const t_ErrVal& outcome,
                       const CMuscleRecruitment::Vec& solverSolution, const MinMaxFallback& fallback,
                       bool ownErrorWithinLimit = false);

} // namespace DArid
