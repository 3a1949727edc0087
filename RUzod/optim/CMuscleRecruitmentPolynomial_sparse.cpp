/*
 * Solves the polynomial criterion with sparse inequality rows, which the constructor builds once
 * and each Solve reuses. The roots come from the dense form's RootWeights, so both forms scale the
 * variables alike. An error found during construction leaves the row pointers null, and Solve
 * returns that error before using them.
 */
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"

#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleSystemModel.h"
#include "RUzod/optim/CNonlinearSolver_Polynomial.h"

#include <cmath>

namespace DArid {

CMuscleRecruitmentPolynomial_sparse::CMuscleRecruitmentPolynomial_sparse(
    const CMuscleSystemModel& record, const Vec& weights, const Vec& lowerBoundValues,
    const IntVec& lowerBoundIndices, const Vec& upperBoundValues, const IntVec& upperBoundIndices,
    double power, double solverTolerance, bool multifrontalCholesky, int refinementSteps)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      power(power), solverTolerance(solverTolerance), multifrontalCholesky(multifrontalCholesky),
      refinementSteps(refinementSteps) {
    // The roots are tried only on a record without an earlier error, so that the first error stays
    // the one answered.
    if (RecordError().IsEmpty() &&
        !CMuscleRecruitmentPolynomial::RootWeights(this->weights, power, rootWeights))
        Reject("the polynomial criterion needs a positive power and weights of at least 0");
    if (RecordError().IsError())
        return;
    solverInequalityRhs = std::make_unique<Vec>();
    // Without min-max weights there is no bound t: the rows have one column per variable, which is
    // why Solve can pass the equality system on unwidened.
    solverInequalities = BoundAndConstraintRows(*this, nullptr, *solverInequalityRhs);
}

CMuscleRecruitmentPolynomial_sparse::~CMuscleRecruitmentPolynomial_sparse() = default;

t_ErrVal CMuscleRecruitmentPolynomial_sparse::Solve() {
    if (RecordError().IsError())
        return RecordError();
    RUzod::Opt::CNonlinearSolver_Polynomial<Sparse, Vec> solver(
        power, rootWeights, *solverInequalities, *solverInequalityRhs, EqualitySystem(), EqualityRhs());
    SetSolverTolerances(solver, solverTolerance, std::pow(0.1, power) * solverTolerance);
    solver.meritSearch = true;
    solver.factorKind = multifrontalCholesky ? 1 : 0;
    solver.refineSteps = refinementSteps;
    const t_ErrVal outcome = RunSolver(solver);
    // The last parameter keeps its default false, so a retry that finds a solution is answered as
    // infeasible upper bounds even if it respects them.
    return SettleOutcome(*this, outcome, solver.x, {weights, true, refinementSteps});
}

} // namespace DArid
