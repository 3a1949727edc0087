#pragma once
// KLU's analysis of a sparse pattern (the block-triangular order and the fill-reducing order
// within its blocks) in time linear in the pattern's entries for the patterns of mechanical
// models.
//
// KLU first looks for a zero-free diagonal (its maximum transversal), matching each column to
// the first free row it lists and searching the matrix for another where none is free. Listed
// in an order that first-come matching cannot follow, a pattern costs that search a walk along
// the whole matrix for each of many columns: the position Jacobian of a chain of n segments,
// its joints' rows first and the segments' normalisation rows last, takes ~0.5·n times its
// entries in work, seconds at 10,000 segments. Here the search is given a work budget linear in
// the entries; a pattern that needs more is analysed again in an order that first-come matching
// follows (RowsByLastColumn), and the analysis is mapped back to the pattern as given.
//
// Included by SparseRowLU's source and its tests only, so that KLU's header stays out of the
// headers other libraries include.

#include <klu.h>

#include <cstddef>
#include <vector>

namespace RUzod::KluAnalysis {

// The work budget of the search for a zero-free diagonal, in multiples of the entries. A
// pattern that needs no more keeps the analysis KLU gives it as listed.
constexpr double kTransversalWorkBudget = 100.0;

// The rows of the n × n row-compressed pattern (row i holds the columns columns[p] for p in
// [starts[i], starts[i + 1]), ascending) in the order of their last column, the order given
// among rows that end in the same column (an empty row first): a row then finds a column of its
// own that the rows before it left free, as a chain's constraint rows do, each ending in the
// segment it adds.
std::vector<int> RowsByLastColumn(std::size_t n, const int* starts, const int* columns);

// KLU's analysis of the n × n row-compressed pattern (KLU reads it as the compressed columns of
// the transpose, as SparseRowLU factorises it), as klu_analyze with `common`'s settings gives
// it when its search for a zero-free diagonal stays within the budget; otherwise the analysis
// of the pattern with its rows in the order of RowsByLastColumn, its column order mapped back to
// the rows as given (a factorisation on it of the pattern as given is bit for bit that of the
// reordered pattern on the reordered analysis); should that exceed the budget too, klu_analyze
// of the pattern as given without a limit. work: the search's work in the analysis returned.
// nullptr where klu_analyze fails (common.status tells why).
klu_symbolic* Analyse(std::size_t n, const int* starts, const int* columns, klu_common& common,
                      double& work);

} // namespace RUzod::KluAnalysis
