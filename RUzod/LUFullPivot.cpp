/*
 * Factorises a dense row-major m x n matrix in place as L·U with optional row and column
 * exchanges, and solves systems with the result. Factor leaves the multipliers of the unit lower
 * factor below the diagonal and U on and above it, and returns the number of pivots completed;
 * Solve needs those factors with the same permutation arrays. Both are templates over the index
 * type, behind int wrappers that settle negative sizes and 64-bit unsigned ones that pass their
 * sizes on.
 */
#include "RUzod/LUFullPivot.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace RUzod::LinAlg {

namespace {

template <class I>
I Factor(double* A, I m, I n, I* rowPerm, I* colPerm, double exchangeThreshold, double singularityTolerance) {
    if (m == 0 || n == 0)
        return 0;
    // Entry k of a permutation names the original row or column now at position k. For the rows
    // (1, 2) and (3, 4) with threshold 1, the pivot 4 moves to the front, both permutations become
    // (1, 0) and the stored rows are (4, 3) and (0.5, −0.5).
    if (rowPerm != nullptr)
        for (I k = 0; k < m; ++k)
            rowPerm[k] = k;
    if (colPerm != nullptr)
        for (I k = 0; k < n; ++k)
            colPerm[k] = k;
    for (I i = 0;; ++i) {
        if (i >= m)
            return m;
        if (i == n)
            return n;
        // Pivot search: rows in order, columns ascending within a row; only a strictly larger
        // magnitude replaces the candidate, so the diagonal wins ties.
        const double c = std::abs(A[i * n + i]);
        double d = c;
        I pivotRow = i;
        I pivotCol = i;
        // A null permutation confines the search to position i in that direction, so the exchange
        // below is not entered and the null pointer is not indexed.
        const I lastRow = rowPerm != nullptr ? m : i + 1;
        const I lastCol = colPerm != nullptr ? n : i + 1;
        for (I r = i; r < lastRow; ++r) {
            const double* row = A + r * n;
            for (I q = i; q < lastCol; ++q) {
                const double magnitude = std::abs(row[q]);
                if (magnitude > d) {
                    d = magnitude;
                    pivotRow = r;
                    pivotCol = q;
                }
            }
        }
        if (d < singularityTolerance)
            return i;
        // The diagonal is kept unless the candidate exceeds it by the threshold factor: with
        // threshold 10 and diagonal 0.5, a candidate of 4 is passed over and one of 6 is
        // exchanged.
        if (d > c * exchangeThreshold) {
            if (pivotRow != i) {
                // The whole row moves, including multipliers already stored left of the diagonal,
                // so L stays in step with rowPerm.
                std::swap_ranges(A + i * n, A + i * n + n, A + pivotRow * n);
                std::swap(rowPerm[i], rowPerm[pivotRow]);
            }
            if (pivotCol != i) {
                // Finished rows of U hold entries in these columns too, so all m rows take part.
                for (I r = 0; r < m; ++r)
                    std::swap(A[r * n + i], A[r * n + pivotCol]);
                std::swap(colPerm[i], colPerm[pivotCol]);
            }
        }
        const double* pivotRowData = A + i * n;
        const double pivot = pivotRowData[i];
        for (I k = i + 1; k < m; ++k) {
            double* row = A + k * n;
            const double f = row[i] / pivot;
            for (I j = i + 1; j < n; ++j)
                row[j] -= f * pivotRowData[j];
            row[i] = f;
        }
    }
}

// countRank asks for the rank as the count of diagonal entries of magnitude at least the
// tolerance instead of the given one.
template <class I>
I Solve(const double* LU, I m, I n, double* B, I nrhs, const I* rowPerm, const I* colPerm, bool countRank,
        I rank, double tolerance) {
    // Without unknowns each equation reads 0 = b, so the nonzero entries of B are the unsatisfied
    // ones.
    if (m == 0 || n == 0) {
        I nonZero = 0;
        for (I k = 0; k < m * nrhs; ++k)
            if (B[k] != 0)
                ++nonZero;
        return nonZero;
    }
    // With column exchanges, a system with more unknowns than equations is turned down and B stays
    // untouched; n = 5, m = 3 and nrhs = 2 return 4.
    if (colPerm != nullptr && n > m)
        return nrhs * (n - m);

    std::vector<double> W(static_cast<std::size_t>(m * nrhs));
    for (I i = 0; i < m; ++i) {
        const I source = rowPerm != nullptr ? rowPerm[i] : i;
        std::copy(B + source * nrhs, B + source * nrhs + nrhs,
                  W.begin() + static_cast<std::ptrdiff_t>(i * nrhs));
    }

    // Forward substitution with the unit lower factor, terms subtracted from the last one down.
    for (I i = 1; i < m; ++i) {
        const I last = std::min(i, n);
        for (I k = 0; k < nrhs; ++k) {
            double value = W[i * nrhs + k];
            // Testing before decrementing lets the loop stop at zero for an unsigned index type as
            // well.
            for (I t = last; t-- > 0;)
                value -= LU[i * n + t] * W[t * nrhs + k];
            W[i * nrhs + k] = value;
        }
    }

    const I diagonal = std::min(m, n);
    I r;
    if (countRank) {
        r = 0;
        for (I i = 0; i < diagonal; ++i)
            if (std::abs(LU[i * n + i]) >= tolerance)
                ++r;
    } else {
        // A rank beyond the factors' diagonal cannot be right; the diagonal bounds it.
        r = std::min(rank, diagonal);
    }

    I unsatisfied = 0;
    if (r < m) {
        // Rows past the rank have no pivot, so their reduced right-hand sides must vanish. With m
        // = 3, r = 2, one right-hand side and 0.3 left in the last row, 1 · (3 − 2) − 0 = 1 entry
        // is unsatisfied.
        I small = 0;
        for (I i = r; i < m; ++i)
            for (I k = 0; k < nrhs; ++k)
                if (std::abs(W[i * nrhs + k]) < tolerance)
                    ++small;
        unsatisfied = nrhs * (m - r) - small;
        if (unsatisfied == 0)
            std::fill(W.begin() + static_cast<std::ptrdiff_t>(r * nrhs), W.end(), 0.0);
    }

    // Back substitution with U over the leading r rows.
    for (I row = r; row-- > 0;) {
        for (I k = 0; k < nrhs; ++k) {
            // Columns from r on are left out, which amounts to taking their unknowns as zero.
            double value = W[row * nrhs + k];
            for (I t = row + 1; t < r; ++t)
                value -= LU[row * n + t] * W[t * nrhs + k];
            W[row * nrhs + k] = value / LU[row * n + row];
        }
    }

    // Undoes the column exchanges. With the stored rows (4, 3) and (0.5, −0.5), both permutations
    // (1, 0) and B = (5, 11), W ends as (2, 1) and B receives (1, 2).
    if (colPerm != nullptr) {
        for (I j = 0; j < n; ++j)
            std::copy(W.begin() + static_cast<std::ptrdiff_t>(j * nrhs),
                      W.begin() + static_cast<std::ptrdiff_t>(j * nrhs + nrhs), B + colPerm[j] * nrhs);
    } else {
        std::copy(W.begin(), W.end(), B);
    }
    return unsatisfied;
}

} // namespace

int LUFactorFullPivot(double* A, int m, int n, int* rowPerm, int* colPerm, double exchangeThreshold,
                      double singularityTolerance) {
    if (m <= 0 || n <= 0)
        return 0;
    return Factor<int>(A, m, n, rowPerm, colPerm, exchangeThreshold, singularityTolerance);
}

std::uint64_t LUFactorFullPivot(double* A, std::uint64_t m, std::uint64_t n, std::uint64_t* rowPerm,
                                std::uint64_t* colPerm, double exchangeThreshold,
                                double singularityTolerance) {
    return Factor<std::uint64_t>(A, m, n, rowPerm, colPerm, exchangeThreshold, singularityTolerance);
}

int LUSolveFullPivot(const double* LU, int m, int n, double* B, int nrhs, const int* rowPerm,
                     const int* colPerm, int rank, double tolerance) {
    if (m <= 0 || nrhs <= 0)
        return 0;
    // A negative rank requests counting from the diagonal, and the clamped 0 is then not used.
    return Solve<int>(LU, m, std::max(n, 0), B, nrhs, rowPerm, colPerm, rank < 0, std::max(rank, 0),
                      tolerance);
}

std::uint64_t LUSolveFullPivot(const double* LU, std::uint64_t m, std::uint64_t n, double* B,
                               std::uint64_t nrhs, const std::uint64_t* rowPerm, const std::uint64_t* colPerm,
                               std::uint64_t rank, double tolerance) {
    return Solve<std::uint64_t>(LU, m, n, B, nrhs, rowPerm, colPerm, false, rank, tolerance);
}

} // namespace RUzod::LinAlg
