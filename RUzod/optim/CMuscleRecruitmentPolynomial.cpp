/*
 * Minimises the weighted power sum with a dense interior-point solver, or through a temporary
 * sparse criterion when the dense one does not apply. The constructor folds the weights into roots
 * once; Solve gives those roots to the dense solver, but the plain weights to the sparse form,
 * which takes its own roots, and to the min-max retry.
 */
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"

#include "RUzod/optim/CMPC_Polynomial.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <cmath>
#include <vector>

namespace DArid {

CMuscleRecruitmentPolynomial::CMuscleRecruitmentPolynomial(const CMuscleSystemModel& record,
                                                           const Vec& weights, const Vec& lowerBoundValues,
                                                           const IntVec& lowerBoundIndices,
                                                           const Vec& upperBoundValues,
                                                           const IntVec& upperBoundIndices, double power,
                                                           double solverTolerance)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      power(power), solverTolerance(solverTolerance) {
    if (RecordError().IsEmpty() && !RootWeights(this->weights, power, rootWeights))
        Reject("the polynomial criterion needs a positive power and weights of at least 0");
}

CMuscleRecruitmentPolynomial::~CMuscleRecruitmentPolynomial() = default;

bool CMuscleRecruitmentPolynomial::RootWeights(const Vec& weights, double power, Vec& roots) {
    // The negated comparison also turns away NaN, for which power > 0 is false; infinity needs the
    // second test.
    if (!(power > 0.0) || !std::isfinite(power))
        return false;
    roots = Vec(weights.n, 1, 0.0);
    for (int i = 0; i < weights.n; ++i) {
        const double w = weights.data[i];
        if (!(w >= 0.0) || !std::isfinite(w))
            return false;
        // Moves the weight inside the power: w = 8 with power 3 gives r = 2, and |2·x|³ = 8·|x|³.
        // A weight of 0 gives root 0.
        roots.data[i] = std::pow(w, 1.0 / power);
    }
    return true;
}

t_ErrVal CMuscleRecruitmentPolynomial::Solve() {
    if (RecordError().IsError())
        return RecordError();
    if (!DenseFormApplies(*this, weights)) {
        CMuscleRecruitmentPolynomial_sparse sparse(*model, weights, lowerBoundValues, lowerBoundIndices,
                                                   upperBoundValues, upperBoundIndices, power,
                                                   solverTolerance, false, 1);
        const t_ErrVal outcome = sparse.Solve();
        solution.CopyValues(sparse.solution);
        return outcome;
    }

    const int n = VariableCount();
    RUzod::Opt::CMPC_Polynomial solver(
        power, Vec(n, 1, 0.0), rootWeights, equilibriumMatrix, equilibriumRhs, lowerBoundValues,
        std::vector<int>(lowerBoundIndices.data, lowerBoundIndices.data + lowerBoundIndices.n),
        upperBoundValues,
        std::vector<int>(upperBoundIndices.data, upperBoundIndices.data + upperBoundIndices.n));
    // The dual limit tightens as the power grows: power 3 and tolerance 1e-6 give 1e-9.
    SetSolverTolerances(solver, solverTolerance, std::pow(0.1, power) * solverTolerance);
    solver.meritSearch = true;
    const t_ErrVal outcome = RunSolver(solver);
    // The last argument lets the retry's size pick the answer: against a bound of 1, a retry
    // reaching 1.5 is answered as infeasible upper bounds, one staying at 0.9 as the solver's own
    // outcome. Its solution is stored either way.
    return SettleOutcome(*this, outcome, solver.x, {weights, false, 1}, true);
}

} // namespace DArid
