/*
 * Solves the quadratic program held in the shared matrices and leaves the answer in solution and
 * the multiplier vectors. Solve picks a path from the row counts: a plain product with H⁻¹,
 * SolveFull on the sparse matrices, or SolveReduced on a dense problem over the active variables,
 * which turns to SolveFull when its own solver falls short. H, H⁻¹, c, the rows and their
 * transposes must agree before a call, since the paths read different ones. qpSolver is kept
 * between calls, reducedSolver is not.
 */
#include "RUzod/wrapping/SPSheetBase.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonlinearSolver_QP_const.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace RUzod {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

namespace {

// Hard failures of the interior-point solve: no usable result.
bool IsHardFailure(const t_ErrVal& e) {
    // Failures are recognised by their text, so these strings must match the solver's messages
    // character for character; a changed message would let a failed solve pass as usable.
    static const char* const texts[] = {"solver aborted; cannot backtrack to point inside the domain",
                                        "Unable to factorize KKT system!",
                                        "solver aborted due to singular KKT matrix",
                                        "unspecified solver error",
                                        "solver has not been run",
                                        "KKT system not factorized and solved yet!"};
    if (e.IsEmpty())
        return false;
    for (const char* t : texts)
        if (std::strcmp(e.what(), t) == 0)
            return true;
    return false;
}

template <class QP> void SetTolerances(QP& qp, double tol, double tolerance) {
    // The solver works ten times tighter than asked: the default 1e-10 gives 1e-11. A tol of zero
    // or below selects the member value.
    const double t = (tol > 0.0 ? tol : tolerance) / 10.0;
    qp.feasTol = t;
    qp.dualTol = t;
    qp.relTol = t;
    qp.absTol = t;
}

void CopyValues(const MatrixFC<double>& from, MatrixFC<double>& to) {
    to.SetSize(from.nRow, 1);
    for (int i = 0; i < from.n; ++i)
        to.data[i] = from.data[i];
}

} // namespace

SPSheetBase::SPSheetBase(int kind, bool acceptNearly)
    : stiffness(std::make_unique<MatrixCCS<double>>(0, 0, 0)),
      stiffnessInverse(std::make_unique<MatrixFC<double>>(0, 0)),
      linearTerm(std::make_unique<MatrixFC<double>>(0, 1)),
      ineqRowsT(std::make_unique<MatrixCCS<double>>(0, 0, 0)),
      ineqRows(std::make_unique<MatrixCCS<double>>(0, 0, 0)),
      ineqRhs(std::make_unique<MatrixFC<double>>(0, 1)),
      eqRowsT(std::make_unique<MatrixCCS<double>>(0, 0, 0)),
      eqRows(std::make_unique<MatrixCCS<double>>(0, 0, 0)), eqRhs(std::make_unique<MatrixFC<double>>(0, 1)),
      eqRowsDense(std::make_unique<MatrixFC<double>>(0, 0)),
      solution(std::make_unique<MatrixFC<double>>(0, 1)), slacks(std::make_unique<MatrixFC<double>>(0, 1)),
      ineqMultipliers(std::make_unique<MatrixFC<double>>(0, 1)),
      eqMultipliers(std::make_unique<MatrixFC<double>>(0, 1)), solverKind(kind), activeVariable(0, 1),
      acceptNearlyOptimal(acceptNearly) {}

// Defined here because the header only forward-declares the solver class, and unique_ptr needs the
// complete type to delete it.
SPSheetBase::~SPSheetBase() = default;

void SPSheetBase::MarkActive(std::uint64_t v) {
    int& flag = activeVariable.data[v];
    if (!flag) {
        flag = 1;
        ++activeCount;
    }
}

t_ErrVal SPSheetBase::Solve(double tol) {
    if (ineqRows->nRow > 0 || eqRowsDense->nRow > 0)
        return solverKind == SPSolverModes ? SolveReduced(tol) : SolveFull(tol);
    const MatrixFC<double>& inv = *stiffnessInverse;
    const MatrixFC<double>& c = *linearTerm;
    const int n = inv.nRow;
    solution->SetSize(n, 1, 0.0);
    for (int j = 0; j < n; ++j) {
        const double cj = c.data[j];
        if (cj == 0.0)
            continue;
        for (int i = 0; i < n; ++i)
            solution->data[i] += inv(i, j) * cj;
    }
    solution->Scale(-1.0);
    // Clears the multipliers so that values from an earlier solve with rows do not remain beside
    // this solution.
    ineqMultipliers->Scale(0.0);
    eqMultipliers->Scale(0.0);
    iterations = 0;
    return t_ErrVal();
}

t_ErrVal SPSheetBase::SolveFull(double tol) {
    // A kept solver receives new rows and a new c but not H, which is passed only at construction;
    // after a change of H, qpSolver has to be cleared for the new matrix to be handed over.
    if (qpSolver) {
        qpSolver->setInequalities(*ineqRows, *ineqRhs);
        qpSolver->setEqualities(*eqRowsDense, *eqRhs);
        qpSolver->setLinearTerm(*linearTerm);
    } else {
        qpSolver =
            std::make_unique<SparseQP>(*stiffness, *linearTerm, *ineqRows, *ineqRhs, *eqRowsDense, *eqRhs, 0);
    }
    SetTolerances(*qpSolver, tol, tolerance);
    const t_ErrVal outcome = qpSolver->solve();
    // Returning before the copies below leaves the previous results in place, as the accuracy
    // error does too.
    if (IsHardFailure(outcome))
        return ERR_SP_SINGULAR_KKT;
    t_ErrVal answer;
    if (outcome == Opt::ERR_NEARLY_OPTIMAL) {
        if (!acceptNearlyOptimal)
            return ERR_SP_ACCURACY;
        answer = ERR_SP_FALLBACK;
    } else if (outcome == Opt::ERR_MAX_ITERATIONS) {
        answer = outcome;
    }
    CopyValues(qpSolver->x, *solution);
    CopyValues(qpSolver->s, *slacks);
    CopyValues(qpSolver->z, *ineqMultipliers);
    CopyValues(qpSolver->y, *eqMultipliers);
    iterations = qpSolver->iter;
    return answer;
}

// At the optimum Hx is a combination of c and the rows, so x lies in the span of the columns of
// H⁻¹ that belong to active variables. Writing x = B·y therefore loses nothing and leaves only r
// unknowns.
t_ErrVal SPSheetBase::SolveReduced(double tol) {
    const MatrixFC<double>& inv = *stiffnessInverse;
    const int n = inv.nRow;
    // Flags are dropped only when the size changes, so marks from earlier solves stay. An extra
    // active variable merely widens the basis, whereas a missing one could exclude the optimum.
    if (activeVariable.nRow != n) {
        activeVariable.SetSize(n, 1, 0);
        activeCount = 0;
    }
    if (scanOnSolve) {
        // The transposed rows: a variable occurs in a row when a column of A (E) holds it.
        if (scanIneqColumns) {
            for (int k = 0; k < ineqRowsT->nCol; ++k)
                for (int e = ineqRowsT->colPtr[k]; e < ineqRowsT->colPtr[k + 1]; ++e)
                    MarkActive(ineqRowsT->rowIdx[e]);
        }
        if (scanEqColumns) {
            for (int k = 0; k < eqRowsT->nCol; ++k)
                for (int e = eqRowsT->colPtr[k]; e < eqRowsT->colPtr[k + 1]; ++e)
                    MarkActive(eqRowsT->rowIdx[e]);
        }
        for (int v = 0; v < n; ++v)
            if (linearTerm->data[v] != 0.0)
                MarkActive(v);
    }
    std::vector<int> active;
    for (int v = 0; v < n; ++v)
        if (activeVariable.data[v])
            active.push_back(v);
    const int r = static_cast<int>(active.size());
    // B = H⁻¹S: the columns of the active variables.
    MatrixFC<double> b(n, r);
    for (int k = 0; k < r; ++k)
        std::memcpy(&b(0, k), &inv(0, active[k]), sizeof(double) * static_cast<std::size_t>(n));
    MatrixFC<double> hr(r, r), cr(r, 1, 0.0);
    for (int k = 0; k < r; ++k) {
        // SᵀH⁻¹S is just the active rows of B: for active variables 2 and 7, hr(0, 1) is inv(2,
        // 7).
        for (int l = 0; l < r; ++l)
            hr(l, k) = b(active[l], k);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += b(i, k) * linearTerm->data[i];
        cr.data[k] = sum;
    }
    // A·B and E·B from the transposed rows: row j of A is column j of Aᵀ.
    const auto project = [&](const MatrixCCS<double>& t, MatrixFC<double>& out) {
        out.SetSize(t.nCol, r, 0.0);
        for (int j = 0; j < t.nCol; ++j)
            for (int e = t.colPtr[j]; e < t.colPtr[j + 1]; ++e) {
                const int v = t.rowIdx[e];
                const double a = t.values[e];
                for (int k = 0; k < r; ++k)
                    out(j, k) += a * b(v, k);
            }
    };
    MatrixFC<double> ar, er;
    project(*ineqRowsT, ar);
    project(*eqRowsT, er);

    reducedUsed = true;
    reducedSolver.reset();
    t_ErrVal outcome;
    try {
        reducedSolver = std::make_unique<DenseQP>(hr, cr, ar, *ineqRhs, er, *eqRhs, 0);
        SetTolerances(*reducedSolver, tol, tolerance);
        outcome = reducedSolver->solve();
        iterations = reducedSolver->iter;
        solution->SetSize(n, 1, 0.0);
        // Expands back to the full coordinates, x = B·y. Slacks and multipliers need no such step,
        // because the reduced problem keeps the rows of A and E one for one.
        for (int k = 0; k < r; ++k) {
            const double yk = reducedSolver->x.data[k];
            for (int i = 0; i < n; ++i)
                solution->data[i] += b(i, k) * yk;
        }
        CopyValues(reducedSolver->s, *slacks);
        CopyValues(reducedSolver->z, *ineqMultipliers);
        CopyValues(reducedSolver->y, *eqMultipliers);
    } catch (const t_ErrVal& e) {
        outcome = e;
    }
    reducedSolver.reset();
    // A nearly optimal result is accepted here without a warning, whatever acceptNearlyOptimal
    // says. Other outcomes, including the iteration limit and a thrown error, go on to the full
    // solve.
    if (outcome.IsEmpty() || outcome == Opt::ERR_NEARLY_OPTIMAL)
        return t_ErrVal();
    const t_ErrVal fallback = SolveFull(tol);
    if (fallback == ERR_SP_SINGULAR_KKT || fallback == ERR_SP_ACCURACY) {
        reducedUsed = true;
        return fallback;
    }
    // Covers both a clean full solve and one that ended with a warning, so the caller learns that
    // the fallback ran but not which warning it gave.
    return ERR_SP_FALLBACK_FULL;
}

} // namespace RUzod
