#pragma once
// A sparse LU factorisation with complete pivoting that takes, step by step, the pivots the dense
// LUFactorFullPivot takes on the same matrix and rounds every product and difference as it does,
// on the non-zeros only. Its numerical rank and its solution are therefore those of the dense
// factorisation, bit for bit (for finite matrices), while its memory follows the non-zeros and
// their fill-in instead of n².
//
// The reaction solve uses it to decide whether an equilibrium matrix is regular (the rank of the
// complete-pivoting elimination with an absolute singularity tolerance) and to solve the matrices
// the sparse partial-pivoting factors (SparseRowLU) do not accept.
//
// The pivot of a step is the first element, in the row-major order of the current row and column
// positions, of the largest magnitude among the rows and columns not yet eliminated (NaN ignored),
// unless it does not exceed the diagonal candidate's magnitude; it is exchanged in only when its
// magnitude exceeds exchangeThreshold times the diagonal candidate's.

#include <cstddef>
#include <utility>
#include <vector>

namespace RUzod {

class SparseFullPivotLU {
public:
    // Factorises the n × n matrix given by rows: row i holds the entries columns[p], values[p] for
    // p in [rowStarts[i], rowStarts[i + 1]), each column at most once per row, in any order.
    // Answers the numerical rank: the first step whose largest candidate is below
    // singularityTolerance, or n.
    std::size_t Factor(std::size_t n, const int* rowStarts, const int* columns, const double* values,
                       double exchangeThreshold, double singularityTolerance);
    std::size_t Rank() const { return rank; }
    // Solves a·x = b in place (b holds n values) with the factors of a matrix of full rank, as
    // LUSolveFullPivot solves with the dense factors; false when the rank is not full.
    bool Solve(double* b);
    // After Factor: position i of the factors holds row RowAt(i) and column ColumnAt(i) of the input
    // (the dense factorisation's rowPerm and colPerm).
    int RowAt(std::size_t i) const { return rowAt[i]; }
    int ColumnAt(std::size_t i) const { return columnAt[i]; }
    // The stored entries of the factors (the non-zeros of the input and the fill-in).
    std::size_t NonZeros() const;

private:
    // The elimination of one step on the rows below the pivot that hold an entry in its column;
    // answers nothing, the row maxima of the rows it changed are renewed.
    void Eliminate(std::size_t step);
    // The largest magnitude of the entries of row r in columns at positions after `step` (NaN
    // ignored, 0 for none).
    double ActiveLargest(int r, std::size_t step) const;
    // The stored value of row r in column c, 0 when the row has no entry there.
    double ValueAt(int r, int c) const;
    // The factors by position, in the order the substitutions read them.
    void CollectFactors();

    std::size_t dimension = 0;
    std::size_t rank = 0;
    // Entries by input row: columns and values; the multipliers sit in the pivot columns.
    std::vector<std::vector<int>> rowColumns;
    std::vector<std::vector<double>> rowValues;
    // Per input column: the rows that hold an entry in it.
    std::vector<std::vector<int>> columnRows;
    std::vector<int> rowAt, rowPosition, columnAt, columnPosition;
    std::vector<double> rowLargest;
    // Scatter map of the pivot row's columns (index into its entries, or -1).
    std::vector<int> pivotSlot;

    // The factors by position: the unit lower factor's rows with their positions descending, the
    // upper factor's rows with their positions ascending (diagonal apart).
    std::vector<std::size_t> lowerStarts, upperStarts;
    std::vector<int> lowerPositions, upperPositions;
    std::vector<double> lowerValues, upperValues, diagonal;
    std::vector<double> work;
    std::vector<std::pair<int, double>> sortScratch;
};

} // namespace RUzod
