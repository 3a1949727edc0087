/*
 * Factorises a sparse square matrix with complete pivoting and solves systems with the result.
 * Entries stay stored under their input row and column numbers; an exchange changes only the
 * permutations, where rowAt and rowPosition, like columnAt and columnPosition, are inverses of
 * each other. Factor loads the matrix, then for each step picks a pivot and lets Eliminate update
 * the later rows in place. Only after the last step does CollectFactors lay the factors out by
 * position, which is the form Solve reads.
 */
#include "RUzod/sparse/SparseFullPivotLU.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Like the dense LU, this file is compiled without contraction of multiplications and subtractions
// into fused operations (see the library's CMakeLists.txt): every update rounds as
// `row[j] - f * pivotRow[j]` does there.

namespace RUzod {

double SparseFullPivotLU::ValueAt(int r, int c) const {
    const std::vector<int>& columns = rowColumns[static_cast<std::size_t>(r)];
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k] == c)
            return rowValues[static_cast<std::size_t>(r)][k];
    return 0.0;
}

// Columns at positions up to the step hold multipliers or finished entries and must not compete
// for a later pivot. A NaN fails the comparison and is passed over.
double SparseFullPivotLU::ActiveLargest(int r, std::size_t step) const {
    const std::vector<int>& columns = rowColumns[static_cast<std::size_t>(r)];
    const std::vector<double>& values = rowValues[static_cast<std::size_t>(r)];
    double largest = 0.0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (static_cast<std::size_t>(columnPosition[static_cast<std::size_t>(columns[k])]) <= step)
            continue;
        const double magnitude = std::abs(values[k]);
        if (magnitude > largest)
            largest = magnitude;
    }
    return largest;
}

std::size_t SparseFullPivotLU::Factor(std::size_t n, const int* rowStarts, const int* columns,
                                      const double* values, double exchangeThreshold,
                                      double singularityTolerance) {
    dimension = n;
    rank = 0;
    rowColumns.resize(n);
    rowValues.resize(n);
    columnRows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        rowColumns[i].clear();
        rowValues[i].clear();
        columnRows[i].clear();
    }
    // Besides the rows, each column gets the list of rows that hold an entry in it, so that
    // Eliminate can go straight to the rows it has to change.
    for (std::size_t i = 0; i < n; ++i) {
        for (int p = rowStarts[i]; p < rowStarts[i + 1]; ++p) {
            rowColumns[i].push_back(columns[p]);
            rowValues[i].push_back(values[p]);
            columnRows[static_cast<std::size_t>(columns[p])].push_back(static_cast<int>(i));
        }
    }
    rowAt.resize(n);
    rowPosition.resize(n);
    columnAt.resize(n);
    columnPosition.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        rowAt[i] = rowPosition[i] = columnAt[i] = columnPosition[i] = static_cast<int>(i);
    // Every slot is -1 between steps; Eliminate relies on this and restores it before it returns.
    pivotSlot.assign(n, -1);
    rowLargest.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double largest = 0.0;
        for (const double value : rowValues[i])
            if (std::abs(value) > largest)
                largest = std::abs(value);
        rowLargest[i] = largest;
    }

    for (std::size_t step = 0; step < n; ++step) {
        // Zero when the diagonal position has no stored entry; any larger candidate then passes
        // the exchange test below.
        const double c = std::abs(ValueAt(rowAt[step], columnAt[step]));
        double d = c;
        std::size_t pivotRow = step;
        std::size_t pivotColumn = step;
        // The first remaining row of the largest magnitude (its maximum is kept up to date).
        double largest = -1.0;
        std::size_t largestRow = step;
        for (std::size_t position = step; position < n; ++position) {
            const double value = rowLargest[static_cast<std::size_t>(rowAt[position])];
            if (value > largest) {
                largest = value;
                largestRow = position;
            }
        }
        // Only a strictly larger magnitude displaces the diagonal candidate, so a tie keeps it.
        if (largest > c) {
            d = largest;
            pivotRow = largestRow;
            const auto r = static_cast<std::size_t>(rowAt[largestRow]);
            // A row's entries are not ordered by position, so all are scanned for the leftmost
            // match. The exact comparison is sound because d was copied from the magnitude of one
            // of them. Positions before the step are excluded, since a multiplier there may have
            // the same magnitude.
            std::size_t first = n;
            for (std::size_t k = 0; k < rowColumns[r].size(); ++k) {
                const auto position =
                    static_cast<std::size_t>(columnPosition[static_cast<std::size_t>(rowColumns[r][k])]);
                if (position >= step && position < first && std::abs(rowValues[r][k]) == d)
                    first = position;
            }
            pivotColumn = first < n ? first : step;
        }
        // This return skips CollectFactors; the rank is then below n, so Solve refuses to run.
        if (d < singularityTolerance) {
            rank = step;
            return rank;
        }
        // With a threshold of 10, a diagonal candidate of 0.5 and a largest element of 4, the
        // diagonal stays, as 4 does not exceed 5; an element of 6 would be exchanged in.
        if (d > c * exchangeThreshold) {
            if (pivotRow != step) {
                std::swap(rowAt[step], rowAt[pivotRow]);
                // Both rows that moved need their inverse entry renewed; the row data itself stays
                // where it is.
                rowPosition[static_cast<std::size_t>(rowAt[step])] = static_cast<int>(step);
                rowPosition[static_cast<std::size_t>(rowAt[pivotRow])] = static_cast<int>(pivotRow);
            }
            if (pivotColumn != step) {
                std::swap(columnAt[step], columnAt[pivotColumn]);
                columnPosition[static_cast<std::size_t>(columnAt[step])] = static_cast<int>(step);
                columnPosition[static_cast<std::size_t>(columnAt[pivotColumn])] =
                    static_cast<int>(pivotColumn);
            }
        }
        Eliminate(step);
    }
    rank = n;
    CollectFactors();
    return rank;
}

// Subtracts a multiple of the pivot row from each later row with an entry in the pivot column. For
// a pivot row (4, 2) and a row (2, 5) the multiplier is 0.5, and the row becomes (0.5, 4), with
// the multiplier kept in place of the eliminated entry.
void SparseFullPivotLU::Eliminate(std::size_t step) {
    const auto pr = static_cast<std::size_t>(rowAt[step]);
    const int pc = columnAt[step];
    // These references stay valid during the loop because fill-in is appended only to rows at
    // later positions, never to the pivot row.
    const std::vector<int>& pivotColumns = rowColumns[pr];
    const std::vector<double>& pivotValues = rowValues[pr];
    const double pivot = ValueAt(static_cast<int>(pr), pc);
    // The pivot row's columns after the step, scattered.
    for (std::size_t k = 0; k < pivotColumns.size(); ++k)
        if (static_cast<std::size_t>(columnPosition[static_cast<std::size_t>(pivotColumns[k])]) > step)
            pivotSlot[static_cast<std::size_t>(pivotColumns[k])] = static_cast<int>(k);
    const std::vector<int>& rows = columnRows[static_cast<std::size_t>(pc)];
    // Fill-in appends to the lists of other columns only, so the pivot column's list stays put.
    for (std::size_t q = 0; q < rows.size(); ++q) {
        const int r = rows[q];
        const auto row = static_cast<std::size_t>(r);
        // The column's list also names the pivot row and rows eliminated earlier, whose entries
        // are final.
        if (static_cast<std::size_t>(rowPosition[row]) <= step)
            continue;
        std::vector<int>& columns = rowColumns[row];
        std::vector<double>& values = rowValues[row];
        double f = 0.0;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (columns[k] == pc) {
                f = values[k] / pivot;
                // The update below leaves this multiplier alone, since the pivot column's own slot
                // is still -1.
                values[k] = f;
                break;
            }
        }
        // The entries the row holds in the pivot row's columns; the slots met are marked by
        // turning them negative (−2 − slot) and turned back below.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int slot = pivotSlot[static_cast<std::size_t>(columns[k])];
            if (slot < 0)
                continue;
            values[k] = values[k] - f * pivotValues[static_cast<std::size_t>(slot)];
            // The offset of 2 keeps a marked slot apart from the -1 of an absent column: slot 0
            // becomes -2 and slot 3 becomes -5, and the same formula turns them back.
            pivotSlot[static_cast<std::size_t>(columns[k])] = -2 - slot;
        }
        for (std::size_t k = 0; k < pivotColumns.size(); ++k) {
            const auto column = static_cast<std::size_t>(pivotColumns[k]);
            const int slot = pivotSlot[column];
            if (slot >= 0) {
                // Fill-in: 0 − f·p, as the dense elimination computes it.
                columns.push_back(pivotColumns[k]);
                values.push_back(0.0 - f * pivotValues[k]);
                // A later step that pivots on this column finds the row only through this list.
                // The row is added once, because afterwards it holds a stored entry there, even if
                // the value is zero.
                columnRows[column].push_back(r);
            } else if (slot <= -2) {
                pivotSlot[column] = -2 - slot;
            }
        }
        // Renewed after the fill-in, which may hold the new maximum. Rows without an entry in the
        // pivot column are unchanged by the step, so their maxima still hold.
        rowLargest[row] = ActiveLargest(r, step);
    }
    for (std::size_t k = 0; k < pivotColumns.size(); ++k)
        pivotSlot[static_cast<std::size_t>(pivotColumns[k])] = -1;
}

// Translates columns into positions, which are final only once every step is done. If row 2 holds
// positions 0, 3, 1 and 2, the lower part receives 1, 0, the diagonal takes 2 and the upper part
// receives 3.
void SparseFullPivotLU::CollectFactors() {
    const std::size_t n = dimension;
    lowerStarts.assign(n + 1, 0);
    upperStarts.assign(n + 1, 0);
    lowerPositions.clear();
    lowerValues.clear();
    upperPositions.clear();
    upperValues.clear();
    diagonal.assign(n, 0.0);
    std::vector<std::pair<int, double>>& entries = sortScratch;
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<std::size_t>(rowAt[i]);
        entries.clear();
        for (std::size_t k = 0; k < rowColumns[r].size(); ++k)
            entries.emplace_back(columnPosition[static_cast<std::size_t>(rowColumns[r][k])], rowValues[r][k]);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (static_cast<std::size_t>(it->first) < i) {
                lowerPositions.push_back(it->first);
                lowerValues.push_back(it->second);
            }
        }
        for (const auto& [position, value] : entries) {
            if (static_cast<std::size_t>(position) == i)
                diagonal[i] = value;
            else if (static_cast<std::size_t>(position) > i) {
                upperPositions.push_back(position);
                upperValues.push_back(value);
            }
        }
        // Recorded for an empty part too, so that the row's range is then empty.
        lowerStarts[i + 1] = lowerPositions.size();
        upperStarts[i + 1] = upperPositions.size();
    }
}

// Leaves b untouched when it answers false. Otherwise the work vector holds the values by
// position, because b is indexed by input row on the way in and by input column on the way out.
bool SparseFullPivotLU::Solve(double* b) {
    const std::size_t n = dimension;
    if (rank != n)
        return false;
    work.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        work[i] = b[rowAt[i]];
    // Forward substitution with the unit lower factor, terms subtracted from the last one down.
    for (std::size_t i = 1; i < n; ++i) {
        double value = work[i];
        for (std::size_t p = lowerStarts[i]; p < lowerStarts[i + 1]; ++p)
            value -= lowerValues[p] * work[static_cast<std::size_t>(lowerPositions[p])];
        work[i] = value;
    }
    // Back substitution with the upper factor, terms in ascending order.
    for (std::size_t i = n; i-- > 0;) {
        double value = work[i];
        for (std::size_t p = upperStarts[i]; p < upperStarts[i + 1]; ++p)
            value -= upperValues[p] * work[static_cast<std::size_t>(upperPositions[p])];
        work[i] = value / diagonal[i];
    }
    // The unknown at position j belongs to input column columnAt[j], so the column exchanges are
    // undone here.
    for (std::size_t j = 0; j < n; ++j)
        b[columnAt[j]] = work[j];
    return true;
}

// Multipliers count as well, and so do stored entries whose value is zero.
std::size_t SparseFullPivotLU::NonZeros() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < dimension; ++i)
        count += rowColumns[i].size();
    return count;
}

} // namespace RUzod
