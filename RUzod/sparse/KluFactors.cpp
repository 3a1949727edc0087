#include "RUzod/sparse/KluFactors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace RUzod::KluFactors {

namespace {

// KLU keeps each column of a block's L and U as its row indices followed by its values, in one
// array of doubles per block: the indices take the doubles their bytes fill.
constexpr std::size_t IndexUnits(int count) {
    return (sizeof(int) * static_cast<std::size_t>(count) + sizeof(double) - 1) / sizeof(double);
}

struct Column {
    const int* rows;
    double* values;
    int count;
};

Column ColumnOf(double* block, const int* starts, const int* lengths, int k) {
    double* start = block + starts[k];
    const int count = lengths[k];
    return {reinterpret_cast<const int*>(start), start + IndexUnits(count), count};
}

// The row scale factors in pivot order: the largest magnitude of each row, 1 for a row of zeros.
// False when a value is not finite.
bool ScaleFactors(int n, const int* ap, const int* ai, const double* ax, const int* pinv, double* rs) {
    for (int k = 0; k < n; ++k)
        rs[k] = 0.0;
    // Without branches on the values: the largest magnitudes come in no predictable order.
    const int nonZeros = ap[n];
    bool finite = true;
    for (int p = 0; p < nonZeros; ++p) {
        const double magnitude = std::fabs(ax[p]);
        finite &= magnitude <= DBL_MAX;
        double& scale = rs[pinv[ai[p]]];
        scale = std::max(scale, magnitude);
    }
    if (!finite)
        return false;
    for (int k = 0; k < n; ++k)
        if (rs[k] == 0.0)
            rs[k] = 1.0;
    return true;
}

// Solves the transposed block system of the factors in place: x holds Qᵀ·b on entry (b
// permuted by the column order) and the scaled, row-permuted solution on return. The blocks
// come in order, each after the off-diagonal entries of its columns, which reach into earlier
// blocks only; within a block Uᵀ forward, then Lᵀ backward.
void SolveBlocks(const klu_symbolic& analysis, const klu_numeric& factors, double* x) {
    const int* r = analysis.R;
    const int* offp = factors.Offp;
    const int* offi = factors.Offi;
    const double* offx = static_cast<const double*>(factors.Offx);
    const double* udiag = static_cast<const double*>(factors.Udiag);
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = r[block];
        const int k2 = r[block + 1];
        // The off-diagonal entries reach earlier blocks only: the sum stays in a register.
        if (block > 0) {
            for (int k = k1; k < k2; ++k) {
                double value = x[k];
                for (int p = offp[k]; p < offp[k + 1]; ++p)
                    value -= offx[p] * x[offi[p]];
                x[k] = value;
            }
        }
        if (k2 - k1 == 1) {
            x[k1] = x[k1] / udiag[k1];
            continue;
        }
        double* lu = static_cast<double*>(factors.LUbx[block]);
        double* xb = x + k1;
        const int nk = k2 - k1;
        for (int k = 0; k < nk; ++k) {
            const Column u = ColumnOf(lu, factors.Uip + k1, factors.Ulen + k1, k);
            double value = xb[k];
            for (int p = 0; p < u.count; ++p)
                value -= u.values[p] * xb[u.rows[p]];
            xb[k] = value / udiag[k1 + k];
        }
        for (int k = nk - 1; k >= 0; --k) {
            const Column l = ColumnOf(lu, factors.Lip + k1, factors.Llen + k1, k);
            double value = xb[k];
            for (int p = 0; p < l.count; ++p)
                value -= l.values[p] * xb[l.rows[p]];
            xb[k] = value;
        }
    }
}

} // namespace

Outcome Refactor(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                 klu_numeric& factors, double& growth) {
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* r = analysis.R;
    const int nzoff = analysis.nzoff;
    const int* pinv = factors.Pinv;
    double* rs = factors.Rs;
    double* udiag = static_cast<double*>(factors.Udiag);
    double* offx = static_cast<double*>(factors.Offx);
    double* x = static_cast<double*>(factors.Xwork);

    // The scale factors are kept in pivot order, where the solves read them: the entry of
    // original row i is divided by rs[pinv[i]].
    if (!ScaleFactors(n, ap, ai, ax, pinv, rs))
        return Outcome::NonFinite;
    for (int k = 0; k < analysis.maxblock; ++k)
        x[k] = 0.0;

    growth = 1.0;
    int poff = 0;
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = r[block];
        const int nk = r[block + 1] - k1;
        if (nk == 1) {
            // A singleton block: its pivot is its scaled entry; no growth.
            const int column = q[k1];
            double pivot = 0.0;
            for (int p = ap[column]; p < ap[column + 1]; ++p) {
                const int row = pinv[ai[p]];
                const double value = ax[p] / rs[row];
                if (row - k1 < 0 && poff < nzoff)
                    offx[poff++] = value;
                else
                    pivot = value;
            }
            udiag[k1] = pivot;
            continue;
        }
        double* lu = static_cast<double*>(factors.LUbx[block]);
        const int* lip = factors.Lip + k1;
        const int* llen = factors.Llen + k1;
        const int* uip = factors.Uip + k1;
        const int* ulen = factors.Ulen + k1;
        double blockGrowth = 1.0;
        for (int k = 0; k < nk; ++k) {
            // Scatter the scaled column into x (the block's part) and the off-diagonal entries,
            // and take the largest magnitude of the block's part.
            const int column = q[k + k1];
            double largestA = 0.0;
            for (int p = ap[column]; p < ap[column + 1]; ++p) {
                const int row = pinv[ai[p]];
                const double value = ax[p] / rs[row];
                const int local = row - k1;
                if (local < 0 && poff < nzoff) {
                    offx[poff++] = value;
                    continue;
                }
                x[local] = value;
                if (local >= 0 && std::fabs(value) > largestA)
                    largestA = std::fabs(value);
            }
            // Column k of U, in the order of the factors' pattern, updating the rest of x.
            double largestU = 0.0;
            const Column u = ColumnOf(lu, uip, ulen, k);
            for (int up = 0; up < u.count; ++up) {
                const int j = u.rows[up];
                const double ujk = x[j];
                x[j] = 0.0;
                u.values[up] = ujk;
                if (std::fabs(ujk) > largestU)
                    largestU = std::fabs(ujk);
                const Column l = ColumnOf(lu, lip, llen, j);
                for (int p = 0; p < l.count; ++p)
                    x[l.rows[p]] -= l.values[p] * ujk;
            }
            const double ukk = x[k];
            x[k] = 0.0;
            if (ukk == 0.0)
                return Outcome::ZeroPivot;
            udiag[k + k1] = ukk;
            // Column k of L: the rest of x over the pivot.
            const Column l = ColumnOf(lu, lip, llen, k);
            for (int p = 0; p < l.count; ++p) {
                const int i = l.rows[p];
                l.values[p] = x[i] / ukk;
                x[i] = 0.0;
            }
            // The column's growth: its largest scaled entry over its largest entry of U.
            if (std::fabs(ukk) > largestU)
                largestU = std::fabs(ukk);
            if (largestU == 0.0)
                continue;
            const double columnGrowth = largestA / largestU;
            if (columnGrowth < blockGrowth)
                blockGrowth = columnGrowth;
        }
        if (blockGrowth < growth)
            growth = blockGrowth;
    }
    return Outcome::Factored;
}

void SolveTransposed(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                     klu_numeric& factors, int steps, double* b, double* rhs) {
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* pnum = factors.Pnum;
    const double* rs = factors.Rs;
    double* x = static_cast<double*>(factors.Xwork);
    for (int k = 0; k < n; ++k)
        x[k] = b[q[k]];
    if (steps > 0)
        std::copy(b, b + n, rhs);
    SolveBlocks(analysis, factors, x);
    for (int k = 0; k < n; ++k)
        b[pnum[k]] = x[k] / rs[k];
    for (int step = 0; step < steps; ++step) {
        // The residual of column q[k] (a row of the caller's matrix) goes to x[k].
        for (int k = 0; k < n; ++k) {
            const int column = q[k];
            double sum = 0.0;
            for (int p = ap[column]; p < ap[column + 1]; ++p)
                sum += ax[p] * b[ai[p]];
            x[k] = rhs[column] - sum;
        }
        SolveBlocks(analysis, factors, x);
        for (int k = 0; k < n; ++k)
            b[pnum[k]] += x[k] / rs[k];
    }
}

} // namespace RUzod::KluFactors
