/*
 * Runs a primal-dual interior-point solve for a problem class that supplies the objective, the
 * residuals and the Newton solver, and applies simple bounds as inequality rows without storing a
 * matrix. CMPC::solve hands PrimalDualIteration hooks that call back into the object; the scale
 * hook fills scaling from z and s, which the w hook inverts and the factorisation relies on. The
 * CMPCBounds methods take vectors over all inequality rows but touch only the bound rows, so a
 * problem class can combine them with rows of its own.
 */
#include "RUzod/optim/CMPC.h"

#include "RUzod/optim/PrimalDualIteration.h"
#include "core/LogStream.h"

#include <cmath>
#include <optional>
#include <ostream>

namespace RUzod::Opt {

CMPCBounds::CMPCBounds(const V& lowerVal, const std::vector<int>& lowerIdx, const V& upperVal,
                       const std::vector<int>& upperIdx, int firstRow)
    : upperIdx(upperIdx), upperVal(upperVal), lowerIdx(lowerIdx), lowerVal(lowerVal), firstRow(firstRow) {}

// An upper row of G holds a single +1 and a lower row a single -1, so the product needs one
// addition or subtraction per row.
void CMPCBounds::AddToGradient(const V& z, V& rx) const {
    const int u = static_cast<int>(upperIdx.size());
    for (int j = 0; j < u; ++j)
        rx.data[upperIdx[j]] += z.data[firstRow + j];
    for (std::size_t j = 0; j < lowerIdx.size(); ++j)
        rx.data[lowerIdx[j]] -= z.data[firstRow + u + static_cast<int>(j)];
}

// Overwrites its rows. With x = 3, an upper bound 10 and slack 7 give 3 - 10 + 7 = 0; a lower
// bound 1 and slack 2 give 1 - 3 + 2 = 0.
void CMPCBounds::Residuals(const V& x, const V& s, V& rz) const {
    const int u = static_cast<int>(upperIdx.size());
    for (int j = 0; j < u; ++j) {
        const int r = firstRow + j;
        rz.data[r] = x.data[upperIdx[j]] - upperVal.data[j] + s.data[r];
    }
    for (std::size_t j = 0; j < lowerIdx.size(); ++j) {
        const int r = firstRow + u + static_cast<int>(j);
        rz.data[r] = lowerVal.data[j] - x.data[lowerIdx[j]] + s.data[r];
    }
}

// The row's sign squares away, so both kinds add: scalings 2 and 3 on one variable's two bounds
// contribute 4 + 9 = 13.
void CMPCBounds::AddCurvature(const V& d, V& diagonal) const {
    const int u = static_cast<int>(upperIdx.size());
    for (int j = 0; j < u; ++j)
        diagonal.data[upperIdx[j]] += d.data[firstRow + j] * d.data[firstRow + j];
    for (std::size_t j = 0; j < lowerIdx.size(); ++j) {
        const int r = firstRow + u + static_cast<int>(j);
        diagonal.data[lowerIdx[j]] += d.data[r] * d.data[r];
    }
}

void CMPCBounds::AddTransposed(const V& d, const V& t, V& bx) const {
    const int u = static_cast<int>(upperIdx.size());
    for (int j = 0; j < u; ++j)
        bx.data[upperIdx[j]] += d.data[firstRow + j] * t.data[firstRow + j];
    for (std::size_t j = 0; j < lowerIdx.size(); ++j) {
        const int r = firstRow + u + static_cast<int>(j);
        bx.data[lowerIdx[j]] -= d.data[r] * t.data[r];
    }
}

void CMPCBounds::AddProducts(const V& d, const V& dx, V& t) const {
    const int u = static_cast<int>(upperIdx.size());
    for (int j = 0; j < u; ++j)
        t.data[firstRow + j] += d.data[firstRow + j] * dx.data[upperIdx[j]];
    for (std::size_t j = 0; j < lowerIdx.size(); ++j) {
        const int r = firstRow + u + static_cast<int>(j);
        t.data[r] -= d.data[r] * dx.data[lowerIdx[j]];
    }
}

CMPC::CMPC(int m, int n, int p) : CCvxSolverBase(m, n, p), PrimalDualSearch(m, n, p), scaling(m, 1, 0.0) {}

CMPC::~CMPC() = default;

t_ErrVal CMPC::solve() {
    std::optional<LogStream> record;
    if (GetLogTargets().Debug.IsEnabled())
        record.emplace(GetLogTargets().Debug);
    std::ostream* out = record ? &*record : nullptr;
    // Tested before the row count, so a problem without variables succeeds even if it has equality
    // rows.
    if (n == 0)
        return Finish(t_ErrVal());
    // More equality rows than variables cannot be linearly independent.
    if (p > n)
        return Finish(ERR_MALFORMED_PROBLEM);
    if (out != nullptr)
        *out << "CMPC::solve()\n" << PrimalDual::kColumns << '\n';
    PrimalDualIteration::Hooks hooks;
    hooks.objective = [this] { return objective(); };
    hooks.residuals = [this](V& rx, V& ry, V& rz) { residuals(rx, ry, rz); };
    hooks.scale = [this] {
        // z = 4 and s = 1 give a scaling of 2, and the w hook then answers 0.5. A negative ratio
        // stops the loop with the earlier rows already overwritten.
        for (int r = 0; r < m; ++r) {
            const double ratio = z.data[r] / s.data[r];
            if (ratio < 0.0)
                return false;
            scaling.data[r] = std::sqrt(ratio);
        }
        return true;
    };
    hooks.factor = [this] { return factorKKT(); };
    hooks.solve = [this](V& bx, V& by, V& bz) { solveKKT(bx, by, bz); };
    hooks.w = [this](int r) { return 1.0 / scaling.data[r]; };
    PrimalDualIteration iteration{*this, *this, std::move(hooks), 0, ERR_BACKTRACK, ERR_LINESEARCH};
    return iteration.Run(out);
}

} // namespace RUzod::Opt
