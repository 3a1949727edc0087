/*
 * Keeps one sparse inequality system for a lexicographic min-max problem and solves a stage as a
 * conic programme over the working variables y and a level t. The constructor lays out the rows,
 * SolveStage reads them, FixInInequalities moves a fixed variable's share to the right-hand side,
 * and KeepInequalityColumns drops columns. Rows are never removed, so the offsets set by the
 * constructor stay valid. A fixed column has to be moved to the right-hand side before it is
 * dropped, because its entries are needed for that.
 */
#include "RUzod/optim/CIterativeMinMax_sparse.h"

#include "RUzod/optim/CConicSolver.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"

#include <algorithm>

namespace DArid {

CIterativeMinMax_sparse::CIterativeMinMax_sparse(const V& w, const CCS& inequalities, const V& inequalityRhs,
                                                 const V& A, const V& b, const V& lowerVal,
                                                 const IV& lowerIdx, const V& upperVal, const IV& upperIdx,
                                                 bool multifrontalCholesky, int refinementSteps)
    : CIterativeMinMax(w, A, b), multifrontalCholesky(multifrontalCholesky),
      refinementSteps(refinementSteps) {
    SetBounds(lowerVal, lowerIdx, upperVal, upperIdx);
    const int n0 = A.nCol;
    const int nUpper = upperIdx.n, nLower = lowerIdx.n;
    const int mI = inequalities.nRow;
    if (inequalities.nCol != n0 || inequalityRhs.n != mI)
        malformed = true;
    minMaxRowCount = 2 * n0;
    // With n₀ = 3, two upper bounds, one lower bound and four inequality rows this gives 13 rows:
    // 0 to 5 min-max, 6 and 7 upper, 8 lower, 9 to 12 inequalities.
    const int rows = 2 * n0 + nUpper + nLower + mI;

    // The list position of each variable's bound pairs.
    std::vector<int> upperAt(static_cast<std::size_t>(n0), -1), lowerAt(static_cast<std::size_t>(n0), -1);
    for (int i = 0; i < nUpper; ++i)
        if (upperIdx.data[i] >= 0 && upperIdx.data[i] < n0)
            upperAt[upperIdx.data[i]] = i;
    for (int j = 0; j < nLower; ++j)
        if (lowerIdx.data[j] >= 0 && lowerIdx.data[j] < n0)
            lowerAt[lowerIdx.data[j]] = j;

    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    const auto add = [&](int row, double value) {
        rowIdx.push_back(row);
        values.push_back(value);
    };
    // Column k stands for variable v = pivot[k]: min-max rows go by k, bound rows by list
    // position, inequality entries by v. A malformed problem skips the loop, so arrays of
    // mismatched size are not indexed.
    for (int k = 0; k < n0 && !malformed; ++k) {
        const int v = pivot.data[k];
        add(k, w.data[v]);
        add(n0 + k, -w.data[v]);
        if (upperAt[v] >= 0)
            add(2 * n0 + upperAt[v], 1.0);
        if (lowerAt[v] >= 0)
            add(2 * n0 + nUpper + lowerAt[v], -1.0);
        for (int e = inequalities.colPtr[v]; e < inequalities.colPtr[v + 1]; ++e)
            add(2 * n0 + nUpper + nLower + inequalities.rowIdx[e], inequalities.values[e]);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    // The column of t comes last and has entries in the min-max rows alone.
    for (int i = 0; i < 2 * n0; ++i)
        add(i, -1.0);
    colPtr.push_back(static_cast<int>(rowIdx.size()));
    const int columns = static_cast<int>(colPtr.size()) - 1;
    solverInequalities = std::make_unique<CCS>(rows, columns, static_cast<int>(values.size()), colPtr.data(),
                                               rowIdx.data(), values.data());

    solverInequalityRhs = std::make_unique<V>(rows, 1, 0.0);
    for (int i = 0; i < nUpper && i < upperVal.n; ++i)
        solverInequalityRhs->data[2 * n0 + i] = upperVal.data[i];
    // A lower bound x >= 5 is stored as -x <= -5, hence the sign.
    for (int j = 0; j < nLower && j < lowerVal.n; ++j)
        solverInequalityRhs->data[2 * n0 + nUpper + j] = -lowerVal.data[j];
    for (int r = 0; r < mI && r < inequalityRhs.n; ++r)
        solverInequalityRhs->data[2 * n0 + nUpper + nLower + r] = inequalityRhs.data[r];
}

CIterativeMinMax_sparse::~CIterativeMinMax_sparse() = default;

t_ErrVal CIterativeMinMax_sparse::SolveStage(V& y, V& multipliers) {
    const int n = nColumns, m = nRows;
    V objective(n + 1, 1, 0.0);
    objective.data[n] = 1.0;
    V equations(m, n + 1, 0.0);
    // The first n columns are copied as one block; the column of t stays zero because t is in no
    // equation.
    std::copy(factorR->data, factorR->data + static_cast<std::size_t>(m) * n, equations.data);
    // Every right-hand side divided by the stage's scale.
    V inequalityRhs(*solverInequalityRhs), rhs(*reducedRhs);
    inequalityRhs.Scale(1.0 / stageScale);
    rhs.Scale(1.0 / stageScale);
    RUzod::Opt::CConicSolver<CCS, V> solver(objective, *solverInequalities, inequalityRhs, equations, rhs);
    SetStageTolerances(solver);
    solver.factorKind = multifrontalCholesky ? 1 : 0;
    solver.refineSteps = refinementSteps;
    const t_ErrVal outcome = RunSolver(solver);
    // A rejected outcome leaves y, multipliers and stageLevel untouched; an accepted one is
    // answered with the empty value.
    if (!IsAcceptedOutcome(outcome))
        return outcome;
    y = V(n, 1, 0.0);
    // Undoes the division: with a scale of 200, a right-hand side of 500 is solved as 2.5, and a
    // solved 1.5 comes back as 300.
    for (int k = 0; k < n; ++k)
        y.data[k] = solver.x.data[k] * stageScale;
    stageLevel = solver.x.data[n] * stageScale;
    // The multipliers of a problem whose right-hand sides are scaled are the same.
    multipliers = V(m, 1, 0.0);
    std::copy(solver.y.data, solver.y.data + m, multipliers.data);
    return t_ErrVal();
}

t_ErrVal CIterativeMinMax_sparse::SettleUnconstrained() {
    V y, multipliers;
    const t_ErrVal outcome = SolveScaledStage(y, multipliers);
    // A failed stage is counted too, but fixes nothing.
    ++stageCount;
    if (outcome.IsEmpty())
        FixAll(y);
    return outcome;
}

// Example: with 2a + 3b <= 12 and a fixed at 3, h drops to 6 and leaves 3b <= 6. Min-max rows are
// passed over, so their right-hand side stays 0. c is a column of the current matrix.
void CIterativeMinMax_sparse::FixInInequalities(int c, double value) {
    const CCS& G = *solverInequalities;
    V& h = *solverInequalityRhs;
    for (int e = G.colPtr[c]; e < G.colPtr[c + 1]; ++e)
        if (G.rowIdx[e] >= minMaxRowCount)
            h.data[G.rowIdx[e]] -= value * G.values[e];
}

// column[j] is the old index of new column j. The min-max rows of a dropped column keep just their
// t entry and read -t <= 0.
void CIterativeMinMax_sparse::KeepInequalityColumns(const std::vector<int>& column, int n) {
    const CCS& G = *solverInequalities;
    const int t = G.nCol - 1;
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    std::vector<char> reached(static_cast<std::size_t>(G.nRow), 0);
    const auto copyColumn = [&](int old) {
        for (int e = G.colPtr[old]; e < G.colPtr[old + 1]; ++e) {
            rowIdx.push_back(G.rowIdx[e]);
            values.push_back(G.values[e]);
            reached[G.rowIdx[e]] = 1;
        }
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    };
    for (int j = 0; j < n; ++j)
        copyColumn(column[j]);
    // Without working columns the level goes too, and the matrix ends up with no columns.
    if (n > 0 && t >= 0)
        copyColumn(t);
    // A bound or inequality row left without working columns holds for the fixed values; the
    // rounding of those values must not make it look violated.
    V& h = *solverInequalityRhs;
    for (int r = minMaxRowCount; r < G.nRow; ++r)
        if (!reached[r])
            h.data[r] = std::max(h.data[r], 0.0);
    const int columns = static_cast<int>(colPtr.size()) - 1;
    // G refers to the matrix replaced here, so it must not be used after this assignment.
    solverInequalities = std::make_unique<CCS>(G.nRow, columns, static_cast<int>(values.size()),
                                               colPtr.data(), rowIdx.data(), values.data());
}

} // namespace DArid
