#pragma once
// The per-step work on SparseRowLU's KLU factors, in fewer passes over the matrix and the
// factors than KLU's own routines take, with every operation rounded as KLU rounds it, so that
// factors and solutions are the same to the last bit.
//
// The numeric refactorisation: the values of a matrix whose structure KLU has analysed and
// factorised before are factorised again with the pivot order of that factorisation, and the
// reciprocal pivot growth is measured on the way. KLU gives the same factors and growth in three
// passes over the matrix (the row scale factors, the elimination, the growth) and two over U;
// this takes two over the matrix (the scale factors with the check that every value is finite,
// then the elimination with the growth) and one over the factors.
//
// The new pivots of stale blocks: where the kept order no longer suits some blocks (a turning
// body's pivots change places now and then), only those blocks take new pivots, within the room
// their factors have; the other blocks keep the factors the refactorisation gave them.
//
// The refined solve: the solution of the factors' transposed system and its refinement steps,
// each residual computed straight into the permuted work vector of the next solve, with no
// copies of the right-hand side or the correction between them.
//
// Included by SparseRowLU's source and its tests only, so that KLU's header stays out of the
// headers other libraries include.

#include <klu.h>

#include <cstddef>
#include <vector>

namespace RUzod::KluFactors {

enum class Outcome {
    Factored,  // the factors hold the new values; growth is set
    NonFinite, // a value is infinite or NaN; the factors are unchanged but their scale factors
    ZeroPivot, // a pivot of the kept order is exactly zero; the factors are partly overwritten
};

// Refactorises the n × n matrix given by compressed columns (column j holds the rows ai[p] and
// values ax[p] for p in [ap[j], ap[j + 1])), the structure `factors` was factorised with by
// klu_factor on `analysis`, with KLU's row scaling by the largest magnitude (klu_common::scale
// = 2). On Factored the factors, their scale factors and off-diagonal entries are bit for bit
// those of klu_refactor, and growth is the reciprocal pivot growth klu_rgrowth gives for them.
// blockGrowths, when given, receives each block's own growth (1 for a single row, −1 for a block
// with a zero pivot). On ZeroPivot the blocks with a zero pivot are left partly factorised, the
// others are factorised as on Factored, and growth is theirs. Uses the factors' own work vector,
// as klu_refactor does; allocates nothing.
Outcome Refactor(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                 klu_numeric& factors, double& growth, double* blockGrowths = nullptr);

// One column of a block's L or U: its row indices (local to the block) and values. KLU keeps the
// values straight after the indices, in the doubles after those the indices fill, so the record
// holds where the column starts and its count only (a plan keeps two a column).
struct FactorColumn {
    const int* rows = nullptr;
    int count = 0;

    double* values() const {
        constexpr std::size_t kUnit = sizeof(double);
        const std::size_t units = (sizeof(int) * static_cast<std::size_t>(count) + kUnit - 1) / kUnit;
        return reinterpret_cast<double*>(const_cast<int*>(rows)) + units;
    }
};

// Where a refactorisation with the kept pivot order takes each value of the matrix and where it
// finds each column of the factors, worked out once (MakePlan) rather than looked up for every
// entry at every refactorisation. A plan holds for the structure, the analysis and the factors
// it was made for while their pivot order stays: a fresh factorisation or new pivots for some
// blocks (RepivotBlocks) need a new one. Made in vectors that keep their room, so that a new
// plan for the same structure allocates nothing.
struct RefactorPlan {
    std::vector<int> rowOf; // per entry: its row's place in the pivot order
    // Per column in pivot order: the first entry of its column of the structure and the one after
    // its last. The entries whose rows lie above the column's block are the off-diagonal part's,
    // in its order; the others lie within the block.
    std::vector<int> columnSpans;
    // Per column in pivot order: the first entry of its column of the structure (columnSpans'
    // first number), a number a column, for the transposed solve's residual sums of full blocks,
    // which read the starts alone where the columns share their rows.
    std::vector<int> columnStarts;
    // Per column in pivot order. A full block's passes find its columns from the factors' column
    // starts instead (every count follows from the block's size), so that a large model's step
    // does not stream these records; they serve the other blocks and the plan's own checks.
    std::vector<FactorColumn> lColumns, uColumns;
    // Per block: its rows when every entry of the block is in its factors, its U columns list
    // their rows in order (as a body's block of six or seven coordinates has them), its columns
    // lie one after the other in its array of the factors, each L part before its U part (as KLU
    // lays out a block it factorises), and it has at most kMaxFullBlock rows, else 0. Such a block
    // is factorised and solved in code of its size, with its L held densely, in the same
    // operations, every column found at a place its size gives.
    std::vector<int> fullBlocks;
    // Per block: how many off-diagonal entries each of its columns has when the block has 2 to
    // kMaxFullBlock rows and its columns all reach the same earlier rows in the same order (as the
    // rows of a chain's joint reach the segment before it), else 0. The solves then read those
    // rows once for the whole block and take its columns' sums side by side, each in its order.
    std::vector<int> sharedOffRows;
    // Per block: how many entries each of its columns of the structure has when the block has 2
    // to kMaxFullBlock rows and its columns all have their entries in the same rows in the same
    // order, else 0. The refined transposed solve then sums the block's residuals side by side.
    std::vector<int> sharedEntryRows;
    // Per block: the same counts (sharedOffRows, sharedEntryRows) for the block's columns after its
    // first when those columns share their rows and the whole block's do not, else 0; for the
    // off-diagonal rows only when the first column has no off-diagonal entries (as the row of a
    // body's four Euler parameters that keeps their norm reaches no other body). The transposed
    // solves of a full block then take the other columns' sums side by side, the first one's apart.
    std::vector<int> sharedOffRowsAfterFirst;
    std::vector<int> sharedEntryRowsAfterFirst;
    // Per block: the same counts for the block's columns before its last when those columns share
    // their rows and neither the whole block's nor those after its first do, else 0; for the
    // off-diagonal rows only when the last column has no off-diagonal entries (as the row that
    // keeps the norm of a body's four Euler parameters stands when the block's order puts it last).
    // The transposed solves of a full block then take the other columns' sums side by side, the
    // last one's apart.
    std::vector<int> sharedOffRowsBeforeLast;
    std::vector<int> sharedEntryRowsBeforeLast;
    // The off-diagonal rows that the columns of each block with such shared rows share
    // (sharedOffRows, sharedOffRowsAfterFirst or sharedOffRowsBeforeLast), block after block, as the
    // factors' off-diagonal part numbers them (copied again when new pivots number them anew);
    // sharedOffStarts holds per block where its rows start. The solves read a block's shared rows
    // here rather than in the factors, which list them once a column: a chain's joint reads a short
    // list of its own, not the first of its columns' lists with the others' between it and the next
    // joint's.
    std::vector<int> sharedOffList, sharedOffStarts;
    // Per block: 1 when it is full (fullBlocks) and each column of its L lists its rows in
    // ascending order (as a chain's bodies mostly have them), else 0. The refactorisation and the
    // solves then know L's rows from their places and hold L's columns and the block's part of the
    // solution in registers.
    std::vector<int> lInOrder;
    // Per block: when it is full (fullBlocks) with at most kMaxPickedBlock rows, the number of the
    // order in which its L columns list their rows among all the orders a block of its size can
    // have, 0 for ascending (each column's order numbered by the ranks of its rows, column 0's
    // the lowest digit), else −1. The refined transposed solve then knows every listed row at
    // compile time, in code of that order (as a body's four Euler parameters list theirs).
    std::vector<int> lOrders;
    // Per block: which code of the refined transposed solve takes the block, 0 for one that is not
    // full (fullBlocks), else one number per size and way its L columns list their rows (ascending,
    // in one of the orders lOrders numbers, or otherwise in a block of more than kMaxPickedBlock
    // rows), so that the solve finds the code of a block in one look-up.
    std::vector<int> refineKinds;
    // Per block: which code of the solve of the matrix's own system takes the block, 0 for one that
    // is not full (fullBlocks), else twice its rows, plus 1 when its L columns list their rows in
    // ascending order (lInOrder), so that the solve tells a block of a run of full blocks of one
    // size, and the way it lists its rows, in one look-up.
    std::vector<int> solveKinds;
    // Per column in pivot order: when the column's block is full (fullBlocks) and each of the
    // block's columns of the structure has the block's rows in one stretch of its entries, in
    // their pivot order (as a chain's bodies have them), the entry where that stretch starts, else
    // −1. The refactorisation then scales the block's part of a column straight into place, and
    // the entries before and after the stretch straight into the off-diagonal part.
    std::vector<int> rowStretches;
    // Per column in pivot order, for a full block whose columns of the structure have its rows in
    // one stretch of their entries each, all in one order other than their pivot order (as a body's
    // four Euler parameters may stand once their pivots are chosen): the entry where the column's
    // stretch starts, else −1 (and −1 where rowStretches serves). For such a block, stretchRows
    // holds at k1 + i the row, less k1, of each stretch's i-th entry. The refactorisation then
    // scales the stretches straight into their rows' places.
    std::vector<int> reorderedStretches, stretchRows;
    // Per block: which of the refactorisation's passes takes it (a single row, the general
    // elimination, or the pass of a full block for its size, its L rows and its stretches), worked
    // out from the records above; a number that only the refactorisation reads. One more than the
    // blocks: the last number takes no block's pass, so that a run of blocks alike ends there.
    std::vector<int> blockPasses;
    // The entries of the off-diagonal part (column by column in pivot order, each column's entries
    // in the structure's order) as stretches of consecutive entries of the structure, kOffStretch
    // numbers a stretch: its first entry, the one after its last, the place of its first entry in
    // the part, and how many columns take it with the strides between them (1, 0, 0 for one column;
    // for 2 to kMaxFullBlock columns one after another in pivot order whose entries lie in the same
    // rows in the same order, as the rows of a chain's joint reach the same coordinates: their
    // count, the entries between a column's start and the next's in the structure, and the
    // off-diagonal entries of each column). The refactorisation scales the whole part in one pass
    // over them, each row's scale factor read once for the columns that share it, and each block's
    // pass then takes its own rows only.
    std::vector<int> offStretches;
    // The runs of offStretches that follow one another with the same count of columns: per run, the
    // stretch after its last. The refactorisation chooses its code for the count once a run.
    std::vector<int> offRuns;
    // Per column of the structure (in its own order): how many columns from it on, up to
    // kMaxFullBlock, have their entries in the same rows in the same order (a joint's rows, which
    // reach the same coordinates), at least 1. The refined solve of the matrix's own system then
    // takes such a run's residual terms row by row.
    std::vector<int> sameRowRuns;
    // The scale pass's runs of columns of the structure, in its order: per run, kScaleRun numbers,
    // the entries of each of its columns and its columns, for runs of sameRowRuns (2 to
    // kMaxFullBlock columns whose entries lie in the same rows), whose rows' largest magnitudes are
    // then taken over the run before they are compared with the scale factors, and for stretches
    // of the other columns (the count of all their entries and 1), taken entry by entry; then the
    // first of the run's rows (of its first column, or of its entries for a stretch) from which on
    // the pass reaches each row there for the first time (the count when it reaches none so), whose
    // scale factors are then written rather than compared with a cleared one (as a chain's joint
    // reaches the segment before it, then its own).
    std::vector<int> scaleRuns;
    // The entries by which the scale pass reaches a row for the first time outside the rows that
    // scaleRuns has written, whose rows' scale factors it clears before it starts (a plan is made
    // only for a structure with an entry in every row).
    std::vector<int> scaleClears;
    // Per block, from reachingStarts[block] to reachingStarts[block + 1] (one more than the
    // blocks): the entries of the structure in the columns of later blocks whose rows lie in the
    // block (the off-diagonal entries that reach it), column by column in pivot order, each
    // column's in the structure's order; reachingPlaces holds each one's place in the off-diagonal
    // part. New pivots for a block move its rows among themselves, so that these entries and those
    // of its own columns are the only ones whose rows are numbered anew.
    std::vector<int> reachingStarts, reachingEntries, reachingPlaces;
};

// The largest block that a plan factorises densely.
constexpr int kMaxFullBlock = 8;
// How many numbers RefactorPlan::offStretches holds a stretch.
constexpr int kOffStretch = 6;
// How many numbers RefactorPlan::scaleRuns holds a run.
constexpr int kScaleRun = 3;
// The largest full block whose L columns, listing their rows in another order than ascending, a
// plan's refactorisation and transposed solve take with L's columns and the block's part of the
// solution in registers, each row picked among them (a choice among the block's values an entry);
// larger ones read the rows from memory.
constexpr int kMaxPickedBlock = 4;

// Makes the plan for the n × n structure (as for Refactor) and the factors of `analysis`. False
// for a structure whose entries do not fall as the factors' off-diagonal part and blocks have
// them, or with a row of no entries (the plain Refactor then serves).
bool MakePlan(const int* ap, const int* ai, const klu_symbolic& analysis, const klu_numeric& factors,
              RefactorPlan& plan);

// Refactor with a plan made for the factors: the same outcome, factors and growth to the last
// bit, without the look-ups the plan holds.
Outcome Refactor(const double* ax, const klu_symbolic& analysis, klu_numeric& factors,
                 const RefactorPlan& plan, double& growth, double* blockGrowths = nullptr);

// The blocks of the kept pivot order that partial pivoting would choose differently: a body
// that turns in a model makes its block's best pivots change places now and then, and
// factorising only such blocks afresh (RepivotBlocks) costs a fraction of a fresh factorisation
// of the whole matrix.
struct StaleBlocks {
    int* blocks = nullptr;     // room for one block number per block of the analysis
    int count = 0;             // listed, in ascending order
    double othersGrowth = 1.0; // the reciprocal pivot growth of the blocks not listed
};

// The largest block that RepivotBlocks factorises afresh.
constexpr int kMaxRepivotBlock = 32;

// Lists in `stale` the blocks of factors just refactorised (Refactor with blockGrowths) that
// have a zero pivot or an entry of L larger than 1 / tolerance (a pivot smaller than tolerance
// times another candidate of its column), and the growth of the others. A plan made for the
// factors, when given, spares the look-ups of its full blocks' L columns.
void FindStaleBlocks(const klu_symbolic& analysis, const klu_numeric& factors, double tolerance,
                     const double* blockGrowths, StaleBlocks& stale, const RefactorPlan* plan = nullptr);

// Factorises the blocks listed by FindStaleBlocks with the same values afresh, each with partial
// pivoting within the block (the row of the kept order while its magnitude is at least
// `tolerance` times the largest candidate's, else the first of the largest), and moves the
// blocks' rows, scale factors and the row numbers of the off-diagonal entries to the new order,
// so that the factors solve as before. growth: the reciprocal pivot growth of all blocks, as
// klu_rgrowth gives it for the new factors. rowMap: n ints of work that hold 0, 1, ..., n − 1
// and are left so. False when a listed block has more than kMaxRepivotBlock rows, L and U
// columns that are not full (whose pattern another pivot order could change), or no non-zero
// candidate for a pivot: the factors are then partly overwritten and must be made afresh. A plan
// made for the factors (before the new pivots), when given, spares the search of the off-diagonal
// entries in the moved rows among all those of the later columns.
bool RepivotBlocks(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                   klu_numeric& factors, double tolerance, const StaleBlocks& stale, int* rowMap,
                   double& growth, const RefactorPlan* plan = nullptr);

// Brings a plan made for the factors before RepivotBlocks gave the blocks listed in `repivoted`
// new pivots up to date with the factors it left: the plan MakePlan makes for them, found without
// walking the blocks that kept their rows (the moved rows stay in their blocks, so which entries
// are off-diagonal and where each column of the factors lies stay as they were): it takes the
// repivoted blocks' columns and the entries that reach those blocks (RefactorPlan::reachingEntries)
// only. A plan of another size is made afresh. The answer is MakePlan's.
bool UpdatePlan(const int* ap, const int* ai, const klu_symbolic& analysis, const klu_numeric& factors,
                const StaleBlocks& repivoted, RefactorPlan& plan);

// The reciprocal condition estimate of the factors, as klu_rcond sets it: the smallest pivot
// magnitude over the largest, 0 when a pivot is zero or undefined or the quotient is zero or
// undefined (a subnormal smallest pivot). One pass over the pivots, without KLU's checks of its
// arguments.
double ReciprocalCondition(const klu_symbolic& analysis, const klu_numeric& factors);

// Solves Aᵀ·x = b in place (b holds the n values of b, then of x) for the matrix A of the
// factors, given by compressed columns as for Refactor, then takes `steps` steps of iterative
// refinement: each solves Aᵀ·d = b − Aᵀ·x for the correction d, the product summed column by
// column in the order of the entries, and adds d to x. The results are bit for bit those of
// klu_tsolve, of the same residual computed apart and of x + d. rhs: n values of work (a copy
// of b, or with a plan the solution between the steps, when steps > 0), 2n with a plan and one
// step (the solution and the correction, whose solve then follows the first one block by block).
// Uses the factors' work vector, as klu_tsolve does. A plan made for the factors, when given,
// spares the look-ups of their columns and the structure's row indices.
void SolveTransposed(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                     klu_numeric& factors, int steps, double* b, double* rhs,
                     const RefactorPlan* plan = nullptr);

// Solves A·x = b in place for the matrix A of the factors (given by compressed columns as for
// Refactor), then takes `steps` steps of iterative refinement, as SolveTransposed does for Aᵀ: each
// residual b − A·x is summed column by column straight into the scaled, permuted work vector of the
// next solve. The solve is bit for bit that of klu_solve. rhs: n values of work (the solution
// between the steps when steps > 0). Uses the factors' work vector; a plan made for the factors,
// when given, spares the look-ups of their columns and of the entries' pivot rows.
void Solve(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis, klu_numeric& factors,
           int steps, double* b, double* rhs, const RefactorPlan* plan = nullptr);

} // namespace RUzod::KluFactors
