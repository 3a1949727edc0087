/*
 * Poses the problem over n + 1 unknowns, the variables and then the bound t, as a sparse quadratic
 * programme. The inequality rows are built once in the constructor, while the objective and the
 * equalities are assembled at each Solve from the current coefficients. A rejected record leaves
 * the rows unbuilt, and Solve returns its error before it would dereference them.
 */
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"

#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleSystemModel.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"

#include <vector>

namespace DArid {

CMuscleRecruitmentMinMaxAux_sparse::CMuscleRecruitmentMinMaxAux_sparse(
    const CMuscleSystemModel& record, const Vec& weights, const Vec& quadraticCoefficients,
    const Vec& linearCoefficients, const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
    const Vec& upperBoundValues, const IntVec& upperBoundIndices, double solverTolerance,
    bool multifrontalCholesky, int refinementSteps)
    : CMuscleRecruitment(record, weights, lowerBoundValues, lowerBoundIndices, upperBoundValues,
                         upperBoundIndices),
      quadraticCoefficients(quadraticCoefficients), linearCoefficients(linearCoefficients),
      solverTolerance(solverTolerance), multifrontalCholesky(multifrontalCholesky),
      refinementSteps(refinementSteps) {
    if (quadraticCoefficients.n != record.nVariables || linearCoefficients.n != record.nVariables)
        Reject("there is not one quadratic and one linear coefficient per variable");
    if (RecordError().IsError())
        return;
    solverInequalityRhs = std::make_unique<Vec>();
    // Passing the weights asks for the 2n leading min-max rows and the column of t; weights
    // changed later do not reach these rows.
    solverInequalities = BoundAndConstraintRows(*this, &this->weights, *solverInequalityRhs);
}

CMuscleRecruitmentMinMaxAux_sparse::~CMuscleRecruitmentMinMaxAux_sparse() = default;

t_ErrVal CMuscleRecruitmentMinMaxAux_sparse::Solve() {
    if (RecordError().IsError())
        return RecordError();
    const int n = VariableCount();
    // [A′ 0]: the bound t takes no part in the equalities.
    const Vec& Ap = EqualitySystem();
    Vec A(Ap.nRow, n + 1, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < Ap.nRow; ++i)
            A(i, j) = Ap(i, j);
    Vec objective(n + 1, 1, 0.0);
    for (int i = 0; i < n; ++i)
        objective.data[i] = linearCoefficients.data[i];
    objective.data[n] = 1.0;
    // diag(q) with an empty last column.
    std::vector<int> colPtr(static_cast<std::size_t>(n) + 2), rowIdx(static_cast<std::size_t>(n));
    // Column j spans colPtr[j] to colPtr[j + 1], so two equal last pointers leave the column of t
    // empty: n = 2 gives colPtr {0, 1, 2, 2} and rowIdx {0, 1}.
    for (int i = 0; i <= n; ++i)
        colPtr[static_cast<std::size_t>(i)] = i;
    colPtr[static_cast<std::size_t>(n) + 1] = n;
    for (int i = 0; i < n; ++i)
        rowIdx[static_cast<std::size_t>(i)] = i;
    const Sparse P(n + 1, n + 1, n, colPtr.data(), rowIdx.data(), quadraticCoefficients.data);

    RUzod::Opt::CNonlinearSolver_QP<Sparse, Vec> solver(P, objective, *solverInequalities,
                                                        *solverInequalityRhs, A, EqualityRhs());
    SetSolverTolerances(solver, solverTolerance, solverTolerance);
    solver.factorKind = multifrontalCholesky ? 1 : 0;
    solver.refineSteps = refinementSteps;
    const t_ErrVal outcome = RunSolver(solver);
    // solver.x holds n + 1 values with t last, of which SettleOutcome takes the first n. The retry
    // weighs muscles 1 and reactions 0, whatever the criterion's own weights, and reuses its
    // refinement count.
    return SettleOutcome(*this, outcome, solver.x, {UnitMuscleWeights(*this), true, refinementSteps});
}

} // namespace DArid
