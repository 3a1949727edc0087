#include "RUzod/optim/CIterativeMinMax.h"

#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/optim/CCvxSolverBase.h"
#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace DArid {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Free columns whose triangular element falls below this fraction of the first one add no rank.
constexpr double kRankTolerance = 1e-10;
// The tolerance of the probe for the scale of the activities: a level to within some ten per
// cent divides the stage problems well enough.
constexpr double kProbeTolerance = 0.1;
// The stage solver's tolerances at the scale of the activities, relative to the solver tolerance.
constexpr double kStageTightening = 1e-2;

// Ascending by sensitivity; of equal sensitivities the higher column first, so that a walk from
// the end meets the lower column first.
bool SensitivityOrder(const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
}

} // namespace

CIterativeMinMax::CIterativeMinMax(const V& w, const V& A, const V& b)
    : equilibriumCopy(A), equilibriumRhsCopy(b), status(ERR_NOT_RUN) {
    Factorise(w);
    lowerBounds.assign(static_cast<std::size_t>(A.nCol), 0.0);
    upperBounds.assign(static_cast<std::size_t>(A.nCol), kInfinity);
}

CIterativeMinMax::CIterativeMinMax(const V& w, const V& A, const V& b, const V& lowerVal, const IV& lowerIdx,
                                   const V& upperVal, const IV& upperIdx)
    : equilibriumCopy(A), equilibriumRhsCopy(b), status(ERR_NOT_RUN) {
    Factorise(w);
    SetBounds(lowerVal, lowerIdx, upperVal, upperIdx);
}

CIterativeMinMax::~CIterativeMinMax() = default;

void CIterativeMinMax::SetBounds(const V& lowerVal, const IV& lowerIdx, const V& upperVal,
                                 const IV& upperIdx) {
    const int n0 = equilibriumCopy.nCol;
    lowerBounds.assign(static_cast<std::size_t>(n0), -kInfinity);
    upperBounds.assign(static_cast<std::size_t>(n0), kInfinity);
    for (int j = 0; j < lowerIdx.n && j < lowerVal.n; ++j)
        if (lowerIdx.data[j] >= 0 && lowerIdx.data[j] < n0)
            lowerBounds[lowerIdx.data[j]] = lowerVal.data[j];
        else
            malformed = true;
    for (int j = 0; j < upperIdx.n && j < upperVal.n; ++j)
        if (upperIdx.data[j] >= 0 && upperIdx.data[j] < n0)
            upperBounds[upperIdx.data[j]] = upperVal.data[j];
        else
            malformed = true;
    if (lowerIdx.n != lowerVal.n || upperIdx.n != upperVal.n)
        malformed = true;
}

void CIterativeMinMax::Factorise(const V& w) {
    const int m0 = equilibriumCopy.nRow, n0 = equilibriumCopy.nCol;
    nRows = m0;
    nColumns = n0;
    columnOrigin.resize(static_cast<std::size_t>(n0));
    std::iota(columnOrigin.begin(), columnOrigin.end(), 0);
    result = V(n0, 1, 0.0);
    factorR = std::make_unique<V>(equilibriumCopy);
    reducedRhs = std::make_unique<V>(equilibriumRhsCopy);
    columnWeights = std::make_unique<V>(n0, 1, 0.0);
    pivot = IV(n0, 1, 0);
    if (w.n != n0 || equilibriumRhsCopy.n != m0) {
        malformed = true;
        return;
    }
    V& R = *factorR;
    if (m0 > 0 && n0 > 0) {
        V tau(std::min(m0, n0), 1, 0.0);
        if (RUzod::LinAlg::QRPivoted(R, pivot, tau) != 0 ||
            RUzod::LinAlg::QRApplyQ(R, tau, *reducedRhs, 'L', 'T') != 0) {
            malformed = true;
            return;
        }
        for (int k = 0; k < n0; ++k)
            pivot.data[k] -= 1;
        for (int j = 0; j < n0; ++j)
            for (int i = j + 1; i < m0; ++i)
                R(i, j) = 0.0;
    } else {
        std::iota(pivot.data, pivot.data + n0, 0);
    }
    for (int k = 0; k < n0; ++k)
        columnWeights->data[k] = w.data[pivot.data[k]];
    if (m0 > n0) {
        // More equations than variables: the rows below the square factor are zero, and their
        // right-hand sides are the residual of the system, which must vanish for a solution to
        // exist (checked by Solve against the pivot tolerance).
        double scale = 1.0;
        for (int i = 0; i < m0; ++i)
            scale = std::max(scale, std::fabs(equilibriumRhsCopy.data[i]));
        for (int i = n0; i < m0; ++i)
            residualExcess = std::max(residualExcess, std::fabs(reducedRhs->data[i]) / scale);
        V square(n0, n0, 0.0), rhs(n0, 1, 0.0);
        for (int j = 0; j < n0; ++j)
            for (int i = 0; i <= j; ++i)
                square(i, j) = R(i, j);
        std::copy(reducedRhs->data, reducedRhs->data + n0, rhs.data);
        *factorR = std::move(square);
        *reducedRhs = std::move(rhs);
        nRows = n0;
    }
}

t_ErrVal CIterativeMinMax::SolveStage(V& y, V& multipliers) {
    const int m = nRows, n = nColumns;
    // Variables without weight and without bounds (free reactions) give the min-max problem no
    // curvature: they are eliminated with the rows they span and follow from the others.
    std::vector<int> freeColumns, otherColumns;
    for (int k = 0; k < n; ++k) {
        const int v = VariableOf(k);
        const bool free =
            columnWeights->data[k] == 0.0 && lowerBounds[v] == -kInfinity && upperBounds[v] == kInfinity;
        (free ? freeColumns : otherColumns).push_back(k);
    }
    const int f = static_cast<int>(freeColumns.size()), o = static_cast<int>(otherColumns.size());
    const V& R = *factorR;
    V freeBlock(m, f, 0.0), otherBlock(m, o, 0.0), rhs(*reducedRhs);
    for (int j = 0; j < f; ++j)
        std::copy(R.data + static_cast<std::size_t>(freeColumns[j]) * m,
                  R.data + static_cast<std::size_t>(freeColumns[j] + 1) * m,
                  freeBlock.data + static_cast<std::size_t>(j) * m);
    for (int j = 0; j < o; ++j)
        std::copy(R.data + static_cast<std::size_t>(otherColumns[j]) * m,
                  R.data + static_cast<std::size_t>(otherColumns[j] + 1) * m,
                  otherBlock.data + static_cast<std::size_t>(j) * m);

    // Q_Fᵀ·[R_F R_O c] = [T X₁ c₁; 0 X₂ c₂], T of rank r: the last m - r rows constrain the
    // other variables alone.
    IV freeOrder(f, 1, 0);
    V tau(std::min(m, f), 1, 0.0);
    int rank = 0;
    if (f > 0) {
        if (RUzod::LinAlg::QRPivoted(freeBlock, freeOrder, tau) != 0 ||
            RUzod::LinAlg::QRApplyQ(freeBlock, tau, otherBlock, 'L', 'T') != 0 ||
            RUzod::LinAlg::QRApplyQ(freeBlock, tau, rhs, 'L', 'T') != 0)
            return ERR_SOLVER;
        const double leading = std::fabs(freeBlock(0, 0));
        while (rank < std::min(m, f) && std::fabs(freeBlock(rank, rank)) > kRankTolerance * leading)
            ++rank;
    }
    const int p = m - rank;
    V reducedRows(p, o, 0.0), reducedRhsRows(p, 1, 0.0);
    for (int j = 0; j < o; ++j)
        for (int i = 0; i < p; ++i)
            reducedRows(i, j) = otherBlock(rank + i, j);
    for (int i = 0; i < p; ++i)
        reducedRhsRows.data[i] = rhs.data[rank + i];

    V otherY(o, 1, 0.0), reducedMultipliers(p, 1, 0.0);
    if (o > 0) {
        const t_ErrVal outcome =
            SolveMinMax(otherColumns, reducedRows, reducedRhsRows, otherY, reducedMultipliers);
        if (outcome.IsError())
            return outcome;
    }
    stageLevel = 0.0;
    for (int j = 0; j < o; ++j)
        stageLevel = std::max(stageLevel, std::fabs(columnWeights->data[otherColumns[j]] * otherY.data[j]));

    y = V(n, 1, 0.0);
    for (int j = 0; j < o; ++j)
        y.data[otherColumns[j]] = otherY.data[j];
    // T·y_F = c₁ - X₁·y_O by back substitution; free variables beyond the rank stay 0.
    std::vector<double> freeY(static_cast<std::size_t>(f), 0.0);
    for (int i = rank - 1; i >= 0; --i) {
        double sum = rhs.data[i];
        for (int j = 0; j < o; ++j)
            sum -= otherBlock(i, j) * otherY.data[j];
        for (int j = i + 1; j < rank; ++j)
            sum -= freeBlock(i, j) * freeY[j];
        freeY[i] = sum / freeBlock(i, i);
    }
    for (int j = 0; j < f; ++j)
        y.data[freeColumns[freeOrder.data[j] - 1]] = freeY[j];
    // The multipliers of the working rows: λ = Q_F·(0, μ).
    multipliers = V(m, 1, 0.0);
    std::copy(reducedMultipliers.data, reducedMultipliers.data + p, multipliers.data + rank);
    if (f > 0 && RUzod::LinAlg::QRApplyQ(freeBlock, tau, multipliers, 'L', 'N') != 0)
        return ERR_SOLVER;
    return t_ErrVal();
}

t_ErrVal CIterativeMinMax::SolveMinMax(const std::vector<int>& columns, const V& E, const V& d, V& x,
                                       V& multipliers) const {
    const int o = static_cast<int>(columns.size());
    std::vector<int> lowerIdx, upperIdx;
    V weights(o, 1, 0.0);
    for (int j = 0; j < o; ++j) {
        const int v = VariableOf(columns[j]);
        weights.data[j] = columnWeights->data[columns[j]];
        if (lowerBounds[v] > -kInfinity)
            lowerIdx.push_back(j);
        if (upperBounds[v] < kInfinity)
            upperIdx.push_back(j);
    }
    // Every right-hand side divided by the stage's scale.
    V lowerVal(static_cast<int>(lowerIdx.size()), 1, 0.0),
        upperVal(static_cast<int>(upperIdx.size()), 1, 0.0), rhs(d);
    for (std::size_t j = 0; j < lowerIdx.size(); ++j)
        lowerVal.data[j] = lowerBounds[VariableOf(columns[lowerIdx[j]])] / stageScale;
    for (std::size_t j = 0; j < upperIdx.size(); ++j)
        upperVal.data[j] = upperBounds[VariableOf(columns[upperIdx[j]])] / stageScale;
    rhs.Scale(1.0 / stageScale);

    const V zeros(o, 1, 0.0);
    RUzod::Opt::CMPC_MinMaxQP solver(weights, zeros, zeros, E, rhs, lowerVal, lowerIdx, upperVal, upperIdx);
    SetStageTolerances(solver);
    const t_ErrVal outcome = RunSolver(solver);
    if (!IsAcceptedOutcome(outcome))
        return ERR_SOLVER;
    for (int j = 0; j < o; ++j)
        x.data[j] = solver.x.data[j] * stageScale;
    // The multipliers of a problem whose right-hand sides are scaled are the same.
    std::copy(solver.y.data, solver.y.data + E.nRow, multipliers.data);
    return t_ErrVal();
}

void CIterativeMinMax::SetStageTolerances(RUzod::Opt::CCvxSolverBase& solver) const {
    solver.maxIter = stageIterationLimit;
    if (!probing) {
        solver.feasTol = solver.dualTol = solver.relTol = solver.absTol = kStageTightening * solverTolerance;
        return;
    }
    solver.feasTol = solver.dualTol = solver.relTol = kProbeTolerance;
    // A load that the muscles need not carry has the level 0, which no relative gap reaches.
    solver.absTol = kGapTightening * solverTolerance;
}

t_ErrVal CIterativeMinMax::SolveScaledStage(V& y, V& multipliers) {
    if (activityScale == 0.0) {
        // A loose solve at scale 1 tells the level; a failed probe leaves the stage at scale 1.
        probing = true;
        stageScale = 1.0;
        stageLevel = 0.0;
        const t_ErrVal probe = SolveStage(y, multipliers);
        probing = false;
        // A level within the probe's absolute gap of 0 is no scale: the muscles are at rest.
        if (probe.IsEmpty() && stageLevel > kGapTightening * solverTolerance)
            activityScale = stageLevel;
    }
    stageScale = activityScale > 0.0 ? activityScale : 1.0;
    return SolveStage(y, multipliers);
}

void CIterativeMinMax::FixInInequalities(int, double) {}

void CIterativeMinMax::KeepInequalityColumns(const std::vector<int>&, int) {}

t_ErrVal CIterativeMinMax::Solve() {
    if (malformed || !(residualExcess <= pivotTolerance)) {
        status = ERR_SOLVER;
        return status;
    }
    while (nColumns > 0) {
        if (nRows == 0) {
            status = SettleUnconstrained();
            return status;
        }
        V y, multipliers;
        const t_ErrVal outcome = SolveScaledStage(y, multipliers);
        ++stageCount;
        if (outcome.IsError()) {
            status = outcome;
            return status;
        }
        V z(nColumns, 1, 0.0);
        RUzod::LinAlg::Gemv(*factorR, multipliers, z, 'T', 1.0, 0.0);
        ReduceStep(SortedSensitivities(z), y);
    }
    status = t_ErrVal();
    return status;
}

CIterativeMinMax::Sensitivities CIterativeMinMax::SortedSensitivities(const V& z) {
    Sensitivities sorted(static_cast<std::size_t>(z.n));
    for (int k = 0; k < z.n; ++k)
        sorted[k] = {std::fabs(z.data[k]), k};
    std::sort(sorted.begin(), sorted.end(), SensitivityOrder);
    return sorted;
}

void CIterativeMinMax::ReduceStep(const Sensitivities& sorted, const V& y) {
    V& R = *factorR;
    V& rhs = *reducedRhs;
    std::vector<int> position(static_cast<std::size_t>(nColumns)), column(position.size());
    std::iota(position.begin(), position.end(), 0);
    std::iota(column.begin(), column.end(), 0);
    for (auto candidate = sorted.rbegin(); candidate != sorted.rend(); ++candidate) {
        const int c = candidate->second;
        const int d = position[c];
        const double v = y.data[c];
        RUzod::LinAlg::Axpy(R, rhs, -v, c * R.nRow, 0, 1, 1, nRows);
        FixInInequalities(c, v);
        bool drop = false;
        if (d < nRows) {
            // Restore the triangle behind the removed column.
            for (int j = d + 1; j < nRows; ++j) {
                const int col = column[j];
                double cosine = 1.0, sine = 0.0;
                RUzod::LinAlg::Rotg(R(j - 1, col), R(j, col), &cosine, &sine);
                RUzod::LinAlg::Rot(R, j - 1, j, &cosine, &sine);
                RUzod::LinAlg::Rot(rhs, j - 1, j, &cosine, &sine, 1, 1);
                R(j, col) = 0.0;
            }
            // Does the last row still reach a column outside the triangle?
            const int last = nRows - 1;
            double largest = 0.0;
            int t = -1;
            for (int j = nRows; j < nColumns; ++j) {
                const double a = std::fabs(R(last, column[j]));
                if (a > largest) {
                    largest = a;
                    t = j;
                }
            }
            if (t < 0 || largest < pivotTolerance) {
                drop = true;
            } else if (nRows < nColumns) {
                std::swap(column[nRows], column[t]);
                position[column[nRows]] = nRows;
                position[column[t]] = t;
            }
        }
        // Fix c: the positions behind it move one place down.
        for (int j = d; j + 1 < nColumns; ++j) {
            column[j] = column[j + 1];
            position[column[j]] = j;
        }
        position[c] = -1;
        result.data[VariableOf(c)] = v;
        --nColumns;
        if (drop) {
            --nRows;
            Rebuild(column, y);
            return;
        }
    }
}

void CIterativeMinMax::Rebuild(const std::vector<int>& column, const V& y) {
    const int m = nRows, n = nColumns;
    if (m >= n) {
        // The remaining square system determines every remaining column.
        for (int k = 0; k < n; ++k)
            result.data[VariableOf(column[k])] = y.data[column[k]];
        Clear();
        return;
    }
    const V& R = *factorR;
    V newR(m, n, 0.0), newWeights(n, 1, 0.0), newRhs(m, 1, 0.0);
    std::vector<int> newOrigin(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const int old = column[j];
        std::copy(R.data + static_cast<std::size_t>(old) * R.nRow,
                  R.data + static_cast<std::size_t>(old) * R.nRow + m,
                  newR.data + static_cast<std::size_t>(j) * m);
        newWeights.data[j] = columnWeights->data[old];
        newOrigin[j] = columnOrigin[old];
    }
    std::copy(reducedRhs->data, reducedRhs->data + m, newRhs.data);
    KeepInequalityColumns(column, n);
    *factorR = std::move(newR);
    *reducedRhs = std::move(newRhs);
    *columnWeights = std::move(newWeights);
    columnOrigin = std::move(newOrigin);
}

t_ErrVal CIterativeMinMax::SettleUnconstrained() {
    V y(nColumns, 1, 0.0);
    for (int k = 0; k < nColumns; ++k) {
        const int v = VariableOf(k);
        y.data[k] = std::clamp(0.0, lowerBounds[v], std::max(lowerBounds[v], upperBounds[v]));
    }
    FixAll(y);
    return t_ErrVal();
}

void CIterativeMinMax::FixAll(const V& y) {
    for (int k = 0; k < nColumns; ++k)
        result.data[VariableOf(k)] = y.data[k];
    Clear();
}

void CIterativeMinMax::Clear() {
    factorR->SetSize(0, 0);
    reducedRhs->SetSize(0, 0);
    columnWeights->SetSize(0, 0);
    columnOrigin.clear();
    KeepInequalityColumns({}, 0);
    nRows = nColumns = 0;
}

} // namespace DArid
