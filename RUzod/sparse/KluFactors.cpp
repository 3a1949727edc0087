#include "RUzod/sparse/KluFactors.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace RUzod::KluFactors {

namespace {

// KLU keeps each column of a block's L and U as its row indices followed by its values, in one
// array of doubles per block: the indices take the doubles their bytes fill.
constexpr std::size_t IndexUnits(int count) {
    return (sizeof(int) * static_cast<std::size_t>(count) + sizeof(double) - 1) / sizeof(double);
}

using Column = FactorColumn;

// x[k] / d[k] into x[k] for the n values, two to a division of two lanes: each quotient is the one
// a division of its own gives, and the divider takes two at the cost of one. The pairs of x are read
// value by value: x has just been written so, and a read of two values written apart would wait
// for both writes to reach the cache.
void DivideInPairs(double* x, const double* d, int n) {
    int k = 0;
    for (; k + 1 < n; k += 2)
        _mm_storeu_pd(x + k, _mm_div_pd(_mm_set_pd(x[k + 1], x[k]), _mm_loadu_pd(d + k)));
    if (k < n)
        x[k] = x[k] / d[k];
}

Column ColumnOf(double* block, const int* starts, const int* lengths, int k) {
    double* start = block + starts[k];
    const int count = lengths[k];
    return {reinterpret_cast<const int*>(start), count};
}

// A column whose row indices are written as well.
struct WritableColumn {
    int* rows;
    double* values;
};

WritableColumn WritableColumnOf(double* block, const int* starts, const int* lengths, int k) {
    double* start = block + starts[k];
    return {reinterpret_cast<int*>(start), start + IndexUnits(lengths[k])};
}

// Whether every column k of the nk-row block starting at k1 has the full pattern: the nk − 1 − k
// rows below its pivot in L and the k rows above it in U, which every pivot order gives.
bool FullBlock(const klu_numeric& factors, int k1, int nk) {
    for (int k = 0; k < nk; ++k)
        if (factors.Llen[k1 + k] != nk - 1 - k || factors.Ulen[k1 + k] != k)
            return false;
    return true;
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

// The columns of the blocks' L and U, found in the factors' arrays.
struct StoredColumns {
    const klu_numeric& factors;
    Column L(int block, int k1, int k) const {
        return ColumnOf(static_cast<double*>(factors.LUbx[block]), factors.Lip + k1, factors.Llen + k1, k);
    }
    Column U(int block, int k1, int k) const {
        return ColumnOf(static_cast<double*>(factors.LUbx[block]), factors.Uip + k1, factors.Ulen + k1, k);
    }
    // Whether the block is full with U's column k listing the rows 0, 1, ..., k − 1 in order
    // (unknown here).
    bool Full(int) const { return false; }
    // How many off-diagonal rows the block's columns share (RefactorPlan::sharedOffRows; unknown
    // here).
    int SharedOff(int) const { return 0; }
    // How many the columns after the first share (RefactorPlan::sharedOffRowsAfterFirst; unknown
    // here).
    int SharedOffAfterFirst(int) const { return 0; }
    // How many the columns before the last share (RefactorPlan::sharedOffRowsBeforeLast; unknown
    // here).
    int SharedOffBeforeLast(int) const { return 0; }
    // The shared rows (RefactorPlan::sharedOffList; asked for none here, where no block shares its
    // rows).
    const int* SharedOffList(int) const { return nullptr; }
    // Whether the full block's L columns list their rows in ascending order (RefactorPlan::lInOrder;
    // unknown here).
    bool LInOrder(int) const { return false; }
    // The block's code in the solve of the matrix's own system (RefactorPlan::solveKinds; a block
    // that is not full here).
    int SolveKind(int) const { return 0; }
};

// The same columns as a plan lists them.
struct PlannedColumns {
    const RefactorPlan& plan;
    Column L(int, int k1, int k) const { return plan.lColumns[static_cast<std::size_t>(k1 + k)]; }
    Column U(int, int k1, int k) const { return plan.uColumns[static_cast<std::size_t>(k1 + k)]; }
    bool Full(int block) const { return plan.fullBlocks[static_cast<std::size_t>(block)] != 0; }
    int SharedOff(int block) const { return plan.sharedOffRows[static_cast<std::size_t>(block)]; }
    int SharedOffAfterFirst(int block) const {
        return plan.sharedOffRowsAfterFirst[static_cast<std::size_t>(block)];
    }
    int SharedOffBeforeLast(int block) const {
        return plan.sharedOffRowsBeforeLast[static_cast<std::size_t>(block)];
    }
    const int* SharedOffList(int block) const {
        return plan.sharedOffList.data() + plan.sharedOffStarts[static_cast<std::size_t>(block)];
    }
    bool LInOrder(int block) const { return plan.lInOrder[static_cast<std::size_t>(block)] != 0; }
    int SolveKind(int block) const { return plan.solveKinds[static_cast<std::size_t>(block)]; }
};

// Where the factors keep the columns of a full block of N rows (see RefactorPlan::fullBlocks): one
// after the other from the start of the block's array, each with its L part and then its U part,
// as KLU lays out a block it factorises (a plan takes a block as full only when its columns lie so).
// Every count follows from the block's size (column k has N − 1 − k rows in L and k in U), so that
// every column's place is a constant of the size: a full block's pass reads the block's array only,
// not the factors' column starts, which a large model's factorisation would otherwise stream through
// once more.
template <int N> struct FullBlockLayout {
    // Where column k's L part starts.
    static constexpr int LStart(int k) {
        int start = 0;
        for (int c = 0; c < k; ++c)
            start +=
                static_cast<int>(IndexUnits(N - 1 - c)) + (N - 1 - c) + static_cast<int>(IndexUnits(c)) + c;
        return start;
    }
    // Where column k's U part starts.
    static constexpr int UStart(int k) {
        return LStart(k) + static_cast<int>(IndexUnits(N - 1 - k)) + (N - 1 - k);
    }
};

// Whether the columns of the nk-row block starting at k1, full, lie as FullBlockLayout has them.
template <int N> bool LaidOutInOrder(const klu_numeric& factors, int k1) {
    for (int k = 0; k < N; ++k)
        if (factors.Lip[k1 + k] != FullBlockLayout<N>::LStart(k) ||
            factors.Uip[k1 + k] != FullBlockLayout<N>::UStart(k))
            return false;
    return true;
}

// The columns of a full block of N rows in the block's array (see FullBlockLayout).
template <int N> struct FullBlockColumns {
    double* lu;

    const int* LRows(int k) const { return reinterpret_cast<const int*>(lu + FullBlockLayout<N>::LStart(k)); }
    double* LValues(int k) const { return lu + FullBlockLayout<N>::LStart(k) + IndexUnits(N - 1 - k); }
    double* UValues(int k) const { return lu + FullBlockLayout<N>::UStart(k) + IndexUnits(k); }
};

// Calls f with the full block's size nk (2 to kMaxFullBlock) as a constant,
// std::integral_constant<int, N>, so that each size has its own unrolled pass.
template <typename F> decltype(auto) WithFullBlockSize(int nk, F&& f) {
    static_assert(kMaxFullBlock == 8);
    switch (nk) {
    case 2:
        return f(std::integral_constant<int, 2>{});
    case 3:
        return f(std::integral_constant<int, 3>{});
    case 4:
        return f(std::integral_constant<int, 4>{});
    case 5:
        return f(std::integral_constant<int, 5>{});
    case 6:
        return f(std::integral_constant<int, 6>{});
    case 7:
        return f(std::integral_constant<int, 7>{});
    default:
        return f(std::integral_constant<int, 8>{});
    }
}

// A row's scale factor taken as the largest magnitude so far: written where the pass reaches the
// row for the first time (the largest of defined magnitudes and the cleared factor, zero, is the
// magnitude), else compared with it.
template <bool Written> void TakeScale(double& scale, double magnitude) {
    if constexpr (Written)
        scale = magnitude;
    else
        scale = std::max(scale, magnitude);
}

// The largest magnitude of each of a run's rows `from` to `to` − 1 over its R columns of the
// structure, whose `count` entries each lie in the same rows in the same order
// (RefactorPlan::scaleRuns), taken into the rows' scale factors once a row instead of once an
// entry (Written: the rows are reached there for the first time); each magnitude is added to the
// sums. Two rows at a time, in the lanes of one vector: a column's entries of two rows lie side by
// side. Maxima of defined magnitudes are exact in any order, so that the scale factors are those
// of the pass entry by entry whenever the values are accepted (an undefined value makes the sums
// undefined, and the values are refused whatever their scale factors; the sums' order only tells
// whether each value needs a look).
template <int R, bool Written>
[[gnu::always_inline]] inline void ScaleRunRows(const double* ax, const int* rows, int count, int from,
                                                int to, double* rs, __m128d& pairSums, double (&sums)[4]) {
    // (The sign bit cleared by a mask that each loaded value is taken with, so that the mask's
    // register is not copied for every value.)
    const __m128d magnitudeBits = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    int t = from;
    for (; t + 1 < to; t += 2) {
        // The first column's magnitudes start the maxima (no smaller than the zero the scale
        // factors start from), each later one taken into them where it stands.
        __m128d largest = _mm_and_pd(_mm_loadu_pd(ax + t), magnitudeBits);
        pairSums = _mm_add_pd(pairSums, largest);
#pragma GCC unroll 8
        for (int c = 1; c < R; ++c) {
            const __m128d magnitude = _mm_and_pd(_mm_loadu_pd(ax + c * count + t), magnitudeBits);
            pairSums = _mm_add_pd(pairSums, magnitude);
            largest = _mm_max_pd(largest, magnitude);
        }
        double pair[2];
        _mm_storeu_pd(pair, largest);
        TakeScale<Written>(rs[rows[t]], pair[0]);
        TakeScale<Written>(rs[rows[t + 1]], pair[1]);
    }
    if (t < to) {
        double largest = 0.0;
#pragma GCC unroll 8
        for (int c = 0; c < R; ++c) {
            const double magnitude = std::fabs(ax[c * count + t]);
            sums[c & 3] += magnitude;
            largest = std::max(largest, magnitude);
        }
        TakeScale<Written>(rs[rows[t]], largest);
    }
}

// ScaleRunRows over a run's `count` rows, those from `written` on reached there for the first time.
template <int R>
void ScaleRun(const double* ax, const int* rows, int count, int written, double* rs, double (&sums)[4]) {
    __m128d pairSums = _mm_setzero_pd();
    ScaleRunRows<R, false>(ax, rows, count, 0, written, rs, pairSums, sums);
    ScaleRunRows<R, true>(ax, rows, count, written, count, rs, pairSums, sums);
    double pair[2];
    _mm_storeu_pd(pair, pairSums);
    sums[0] += pair[0];
    sums[1] += pair[1];
}

// The entries p to end − 1 of a stretch of columns that repeat no other's rows, entry by entry
// (Written: each entry's row reached there for the first time).
template <bool Written>
void ScaleEntries(const double* ax, const int* rowOf, int p, int end, double* rs, double (&sums)[4]) {
    for (; p + 4 <= end; p += 4) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const double magnitude = std::fabs(ax[p + i]);
            sums[i] += magnitude;
            TakeScale<Written>(rs[rowOf[p + i]], magnitude);
        }
    }
    for (; p < end; ++p) {
        const double magnitude = std::fabs(ax[p]);
        sums[0] += magnitude;
        TakeScale<Written>(rs[rowOf[p]], magnitude);
    }
}

// ScaleFactors for the entries' rows given by their places (RefactorPlan::rowOf), by the plan's runs
// (RefactorPlan::scaleRuns): the same scale factors and answer. Only the rows that the runs do not
// write are cleared first (RefactorPlan::scaleClears). The values are finite when the sum of their
// magnitudes is (an infinite or undefined value makes it so); only a sum that is not, which finite
// values reach only by overflowing, has each value looked at.
bool ScaleFactorsByRuns(int n, int nonZeros, const double* ax, const RefactorPlan& plan, double* rs) {
    const int* rowOf = plan.rowOf.data();
    for (const int p : plan.scaleClears)
        rs[rowOf[p]] = 0.0;
    // Four sums, so that the additions do not wait for one another.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    int p = 0;
    const int* runs = plan.scaleRuns.data();
    const std::size_t runCount = plan.scaleRuns.size() / kScaleRun;
    for (std::size_t s = 0; s < runCount; ++s) {
        const int count = runs[kScaleRun * s];
        const int columns = runs[kScaleRun * s + 1];
        const int written = runs[kScaleRun * s + 2];
        if (columns > 1) {
            WithFullBlockSize(columns, [&](auto size) {
                ScaleRun<size.value>(ax + p, rowOf + p, count, written, rs, sums);
            });
            p += columns * count;
            continue;
        }
        ScaleEntries<false>(ax, rowOf, p, p + written, rs, sums);
        ScaleEntries<true>(ax, rowOf, p + written, p + count, rs, sums);
        p += count;
    }
    if (!std::isfinite((sums[0] + sums[1]) + (sums[2] + sums[3])))
        for (p = 0; p < nonZeros; ++p)
            if (!(std::fabs(ax[p]) <= DBL_MAX))
                return false;
    // A row of zeros scaled by 1: two rows at a time, the one added to a zero factor only (a factor
    // plus zero is the factor).
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    int k = 0;
    for (; k + 1 < n; k += 2) {
        const __m128d scales = _mm_loadu_pd(rs + k);
        _mm_storeu_pd(rs + k, _mm_add_pd(scales, _mm_and_pd(_mm_cmpeq_pd(scales, zero), one)));
    }
    if (k < n && rs[k] == 0.0)
        rs[k] = 1.0;
    return true;
}

template <int N> FullBlockColumns<N> FullColumnsOf(const klu_numeric& factors, int block) {
    return {static_cast<double*>(factors.LUbx[block])};
}

// The largest count of shared rows whose terms TakeSharedTerms takes in straight-line code.
constexpr int kMaxStraightRows = 16;
// The most columns whose shared terms TakeSharedTerms takes in straight-line code (a chain's joints
// and bodies make blocks of three and four rows); more take the loop.
constexpr int kMaxStraightColumns = 4;

// Calls step(i) for i = count, count − 1, ..., 1 (so for the element count − i, the elements in
// ascending order) in straight-line code entered at the count, for a count of 0 to
// kMaxStraightRows: no loop counter, and every element's place a constant from the end.
template <class Step> [[gnu::always_inline]] inline void StepsToEnd(int count, Step&& step) {
    static_assert(kMaxStraightRows == 16);
    switch (count) {
    case 16:
        step(16);
        [[fallthrough]];
    case 15:
        step(15);
        [[fallthrough]];
    case 14:
        step(14);
        [[fallthrough]];
    case 13:
        step(13);
        [[fallthrough]];
    case 12:
        step(12);
        [[fallthrough]];
    case 11:
        step(11);
        [[fallthrough]];
    case 10:
        step(10);
        [[fallthrough]];
    case 9:
        step(9);
        [[fallthrough]];
    case 8:
        step(8);
        [[fallthrough]];
    case 7:
        step(7);
        [[fallthrough]];
    case 6:
        step(6);
        [[fallthrough]];
    case 5:
        step(5);
        [[fallthrough]];
    case 4:
        step(4);
        [[fallthrough]];
    case 3:
        step(3);
        [[fallthrough]];
    case 2:
        step(2);
        [[fallthrough]];
    case 1:
        step(1);
        [[fallthrough]];
    case 0:
        break;
    default:
        __builtin_unreachable();
    }
}

// How TakeSharedTerms takes each term into its column's sum.
enum class SharedTerm { Subtract, Add };

// The terms of N columns whose `count` entries lie in the same rows, column k's entry at the row
// rows[j] being columns[k][j]: each column's term of the row listed j-th, its value times x at that
// row, taken into sums[k] (subtracted or added) in the order listed, the N columns side by side, so
// that each row's value is read once for them. Up to kMaxStraightRows rows of up to
// kMaxStraightColumns columns in straight-line code (StepsToEnd), more in a loop: the same
// operations in the same order.
template <int N, SharedTerm Term>
[[gnu::always_inline]] inline void TakeSharedTerms(const int* rows, int count,
                                                   const double* const (&columns)[N], const double* x,
                                                   double (&sums)[N]) {
    const auto take = [&](double& sum, double term) {
        if constexpr (Term == SharedTerm::Subtract)
            sum -= term;
        else
            sum += term;
    };
    // (Compared unsigned: the straight-line code takes 0 to kMaxStraightRows rows only.)
    if (N > kMaxStraightColumns || static_cast<unsigned>(count) > static_cast<unsigned>(kMaxStraightRows)) {
        for (int j = 0; j < count; ++j) {
            const double value = x[rows[j]];
#pragma GCC unroll 8
            for (int k = 0; k < N; ++k)
                take(sums[k], columns[k][j] * value);
        }
        return;
    }
    const int* rowsEnd = rows + count;
    const double* ends[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        ends[k] = columns[k] + count;
    // (Inlined at every step: a step called would take the sums through memory.)
    const auto step = [&](int i) __attribute__((always_inline)) {
        const double value = x[rowsEnd[-i]];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            take(sums[k], ends[k][-i] * value);
    };
    StepsToEnd(count, step);
}

// TakeSharedTerms subtracting the terms of an off-diagonal part's N columns that share their
// `count` rows, whose entries start at offx, one column after the other.
template <int N>
[[gnu::always_inline]] inline void SubtractSharedOffTerms(const int* rows, int count, const double* offx,
                                                          const double* x, double (&sums)[N]) {
    const double* columns[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        columns[k] = offx + k * count;
    TakeSharedTerms<N, SharedTerm::Subtract>(rows, count, columns, x, sums);
}

// How many off-diagonal rows the columns of the nk-row block starting at k1 share (see
// RefactorPlan::sharedOffRows): the count of each column's entries when every column lists the
// same rows in the same order, else 0.
int SharedOffRows(const klu_numeric& factors, int k1, int nk) {
    if (nk < 2 || nk > kMaxFullBlock)
        return 0;
    const int* offp = factors.Offp;
    const int* offi = factors.Offi;
    const int count = offp[k1 + 1] - offp[k1];
    for (int k = k1 + 1; k < k1 + nk; ++k) {
        if (offp[k + 1] - offp[k] != count)
            return 0;
        for (int j = 0; j < count; ++j)
            if (offi[offp[k] + j] != offi[offp[k1] + j])
                return 0;
    }
    return count;
}

// RefactorPlan::sharedOffRowsAfterFirst for the nk-row block starting at k1.
int SharedOffRowsAfterFirst(const klu_numeric& factors, int k1, int nk) {
    if (nk < 2 || nk > kMaxFullBlock || factors.Offp[k1 + 1] != factors.Offp[k1])
        return 0;
    if (nk == 2)
        return factors.Offp[k1 + 2] - factors.Offp[k1 + 1];
    return SharedOffRows(factors, k1 + 1, nk - 1);
}

// RefactorPlan::sharedOffRowsBeforeLast for the nk-row block starting at k1.
int SharedOffRowsBeforeLast(const klu_numeric& factors, int k1, int nk) {
    if (nk < 2 || nk > kMaxFullBlock || factors.Offp[k1 + nk] != factors.Offp[k1 + nk - 1] ||
        SharedOffRows(factors, k1, nk) > 0 || SharedOffRowsAfterFirst(factors, k1, nk) > 0)
        return 0;
    if (nk == 2)
        return factors.Offp[k1 + 1] - factors.Offp[k1];
    return SharedOffRows(factors, k1, nk - 1);
}

// The values of xb from From on in an array of their own, for the passes over a block's columns
// from From on; PutTail puts them back.
template <int From, int N>
[[gnu::always_inline]] inline void TakeTail(const double (&xb)[N], double (&tail)[N - From]) {
#pragma GCC unroll 8
    for (int k = 0; k < N - From; ++k)
        tail[k] = xb[From + k];
}
template <int From, int N>
[[gnu::always_inline]] inline void PutTail(const double (&tail)[N - From], double (&xb)[N]) {
#pragma GCC unroll 8
    for (int k = 0; k < N - From; ++k)
        xb[From + k] = tail[k];
}

// The first Count values of xb in an array of their own, for the passes over a block's columns
// before the others; PutHead puts them back.
template <int Count, int N>
[[gnu::always_inline]] inline void TakeHead(const double (&xb)[N], double (&head)[Count]) {
#pragma GCC unroll 8
    for (int k = 0; k < Count; ++k)
        head[k] = xb[k];
}
template <int Count, int N>
[[gnu::always_inline]] inline void PutHead(const double (&head)[Count], double (&xb)[N]) {
#pragma GCC unroll 8
    for (int k = 0; k < Count; ++k)
        xb[k] = head[k];
}

// The off-diagonal part of the transposed solve for a block of N columns that share their
// `count` rows (RefactorPlan::sharedOffRows), whose entries start at offx: each column's value
// less its terms in the order of its entries, as SolveBlocks subtracts them, the N columns side
// by side, so that each row's value is read once for the block. xb: the block's part of x.
template <int N>
void SubtractSharedOff(const int* rows, int count, const double* offx, const double* x, double* xb) {
    double sums[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        sums[k] = xb[k];
    SubtractSharedOffTerms<N>(rows, count, offx, x, sums);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        xb[k] = sums[k];
}

// SubtractSharedOff for the block's size.
void SubtractSharedOffOf(int nk, const int* rows, int count, const double* offx, const double* x,
                         double* xb) {
    return WithFullBlockSize(
        nk, [&](auto size) { return SubtractSharedOff<size.value>(rows, count, offx, x, xb); });
}

// How a full block's transposed solve and its elimination find the rows that its L columns list:
// the values each column's sum takes in the order listed, and the values the elimination stores
// in that order.
enum class LRows {
    // Each column lists the rows below its pivot in ascending order (RefactorPlan::lInOrder): they
    // are known from their places, so that the block's values (the solution's part, L's columns)
    // are held in registers throughout.
    Ascending,
    // In another order, in a block of at most kMaxPickedBlock rows: each row's value is picked among
    // the block's values in registers by its number, as a body's four Euler parameters need it
    // (the first column lists its rows as 1, 3, 2).
    Picked,
    // In another order, in a larger block: each row's value is read from the block's values in
    // memory at the row listed.
    Listed,
    // In the order numbered Order (RefactorPlan::lOrders), in a block of at most kMaxPickedBlock
    // rows: each row is known at compile time (LOrder), so that the block's values stay in
    // registers as for Ascending.
    Coded,
};

// The count of orders that column k of an N-row block can list its L rows in: (N − 1 − k)!.
constexpr int ColumnOrders(int n, int k) {
    int count = 1;
    for (int m = 2; m <= n - 1 - k; ++m)
        count *= m;
    return count;
}

// The count of orders that an N-row block's L columns can list their rows in.
constexpr int BlockOrders(int n) {
    int count = 1;
    for (int k = 0; k < n; ++k)
        count *= ColumnOrders(n, k);
    return count;
}

// The rows that the L columns of an N-row block list in the order numbered Order (see
// RefactorPlan::lOrders): rows[k][p] for column k's p-th.
template <int N, int Order> struct LOrder {
    static constexpr std::array<std::array<int, N>, N> Rows() {
        std::array<std::array<int, N>, N> rows{};
        int order = Order;
        for (int k = 0; k < N; ++k) {
            const int m = N - 1 - k;
            int digit = order % ColumnOrders(N, k);
            order /= ColumnOrders(N, k);
            // The column's rows below its pivot, picked by the digit's ranks (a factorial base).
            std::array<int, N> left{};
            for (int i = 0; i < m; ++i)
                left[i] = k + 1 + i;
            for (int p = 0; p < m; ++p) {
                const int weight = ColumnOrders(N, N - m + p);
                const int rank = digit / weight;
                digit %= weight;
                rows[k][p] = left[rank];
                for (int i = rank; i + 1 < m - p; ++i)
                    left[i] = left[i + 1];
            }
        }
        return rows;
    }
    static constexpr std::array<std::array<int, N>, N> rows = Rows();
};

// The number RefactorPlan::refineKinds gives a full block of n rows whose L columns list their rows
// in the way numbered `variant`: 0 for ascending, the order's number (RefactorPlan::lOrders) for a
// block of at most kMaxPickedBlock rows, 1 for another order of a larger block.
constexpr int RefineKind(int n, int variant) {
    int kind = 1;
    for (int m = 2; m < n; ++m)
        kind += m <= kMaxPickedBlock ? BlockOrders(m) : 2;
    return kind + variant;
}

// The value of xb at `row`, chosen among the N values by the row's number rather than read back
// from memory at it, so that xb stays in registers.
template <int N> [[gnu::always_inline]] inline double PickRow(const double (&xb)[N], int row) {
    double value = xb[0];
#pragma GCC unroll 8
    for (int i = 1; i < N; ++i)
        value = row == i ? xb[i] : value;
    return value;
}

// How a full block's columns reach the earlier blocks' rows: the case of SolveFullBlockUpper's
// off-diagonal sums.
enum class OffRows {
    None,       // the first block, whose columns have no off-diagonal entries
    Shared,     // all columns share their rows (RefactorPlan::sharedOffRows)
    AfterFirst, // those after the first do (RefactorPlan::sharedOffRowsAfterFirst)
    BeforeLast, // those before the last do (RefactorPlan::sharedOffRowsBeforeLast)
    Apart,      // each column lists its own
};

// What a full block's transposed solve reads of the factors and the plan besides the values of x,
// found once for the block, so that the two solves of a refined solve do not look it up again.
struct FullBlockPlace {
    int k1;               // the block's first pivot place
    OffRows offRows;      // how its columns reach earlier rows
    int shared;           // how many rows they share (for Shared, AfterFirst and BeforeLast)
    const int* rows;      // the shared rows (Columns::SharedOffList)
    const double* offx;   // the off-diagonal values of the block's first column on
    const double* lu;     // the block's array of the factors
    const double* pivots; // the block's pivots
};

template <int N, class Columns>
[[gnu::always_inline]] inline FullBlockPlace
PlaceOfFullBlock(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns, int block,
                 const int* sharedRows) {
    const int k1 = analysis.R[block];
    FullBlockPlace place{k1,
                         OffRows::None,
                         0,
                         sharedRows,
                         static_cast<const double*>(factors.Offx) + factors.Offp[k1],
                         FullColumnsOf<N>(factors, block).lu,
                         static_cast<const double*>(factors.Udiag) + k1};
    // The off-diagonal entries reach earlier blocks only.
    if (block == 0)
        return place;
    if (const int shared = columns.SharedOff(block); shared > 0) {
        place.offRows = OffRows::Shared;
        place.shared = shared;
    } else if (const int after = columns.SharedOffAfterFirst(block); after > 0) {
        place.offRows = OffRows::AfterFirst;
        place.shared = after;
    } else if (const int before = columns.SharedOffBeforeLast(block); before > 0) {
        place.offRows = OffRows::BeforeLast;
        place.shared = before;
    } else {
        place.offRows = OffRows::Apart;
    }
    return place;
}

// SolveBlocks over the full blocks of N rows (see RefactorPlan::fullBlocks) from `block` on, as
// long as they follow one another (a chain's bodies): each block's off-diagonal sums (those of
// SubtractSharedOff when its columns share their rows), then Uᵀ forward and Lᵀ backward, the
// operations of the general pass in their order with U's row indices (0, 1, ..., k − 1) not read
// and every count known. The block's part of x stays in locals from its first sum to its last,
// and the size is dispatched once for the run. Answers the block after the run.
// Rows: how the block's L columns give the rows they list (see LRows).
// SolveFullBlockUpper takes the block's part of x in xb (its right-hand side on entry) and the
// earlier blocks' solved parts in x, and leaves in xb the block's part after its off-diagonal
// sums and Uᵀ forward; SolveFullBlockLower then takes Lᵀ backward, which leaves the block's
// solution in xb. SolveFullBlockOf takes the block's part from x and puts it back. sharedRows: the
// rows the block's columns share (Columns::SharedOffList), found once for the block's solves.
// SolveFullBlockUpperAt and SolveFullBlockLowerAt do the same for a block whose places are found
// (FullBlockPlace, or its array of the factors), so that a refined solve's two solves share them.
template <int N>
[[gnu::always_inline]] inline void SolveFullBlockUpperAt(const klu_numeric& factors,
                                                         const FullBlockPlace& place, const double* x,
                                                         double (&xb)[N]) {
    switch (place.offRows) {
    case OffRows::None:
        break;
    case OffRows::Shared:
        SubtractSharedOffTerms<N>(place.rows, place.shared, place.offx, x, xb);
        break;
    case OffRows::AfterFirst: {
        // (The first column has no off-diagonal entries: the others' start where its would.)
        double tail[N - 1];
        TakeTail<1>(xb, tail);
        SubtractSharedOffTerms<N - 1>(place.rows, place.shared, place.offx, x, tail);
        PutTail<1>(tail, xb);
        break;
    }
    case OffRows::BeforeLast: {
        // (The last column has no off-diagonal entries.)
        double head[N - 1];
        TakeHead<N - 1>(xb, head);
        SubtractSharedOffTerms<N - 1>(place.rows, place.shared, place.offx, x, head);
        PutHead<N - 1>(head, xb);
        break;
    }
    case OffRows::Apart: {
        const int* offp = factors.Offp + place.k1;
        const int* offi = factors.Offi;
        const double* offx = place.offx - offp[0];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            double value = xb[k];
            for (int p = offp[k]; p < offp[k + 1]; ++p)
                value -= offx[p] * x[offi[p]];
            xb[k] = value;
        }
        break;
    }
    }
    const FullBlockColumns<N> full{const_cast<double*>(place.lu)};
    const double* pivots = place.pivots;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        const double* uValues = full.UValues(k);
        double value = xb[k];
#pragma GCC unroll 8
        for (int p = 0; p < k; ++p)
            value -= uValues[p] * xb[p];
        xb[k] = value / pivots[k];
    }
}

template <int N, class Columns>
[[gnu::always_inline]] inline void
SolveFullBlockUpper(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                    int block, const int* sharedRows, const double* x, double (&xb)[N]) {
    SolveFullBlockUpperAt<N>(factors, PlaceOfFullBlock<N>(analysis, factors, columns, block, sharedRows), x,
                             xb);
}

template <int N, LRows Rows, int Order = 0>
[[gnu::always_inline]] inline void SolveFullBlockLowerAt(const double* lu, double (&xb)[N]) {
    const FullBlockColumns<N> full{const_cast<double*>(lu)};
#pragma GCC unroll 8
    for (int k = N - 1; k >= 0; --k) {
        const int* lRows = full.LRows(k);
        const double* lValues = full.LValues(k);
        double value = xb[k];
#pragma GCC unroll 8
        for (int p = 0; p < N - 1 - k; ++p) {
            if constexpr (Rows == LRows::Ascending)
                value -= lValues[p] * xb[k + 1 + p];
            else if constexpr (Rows == LRows::Coded)
                value -= lValues[p] * xb[LOrder<N, Order>::rows[k][p]];
            else if constexpr (Rows == LRows::Picked)
                value -= lValues[p] * PickRow<N>(xb, lRows[p]);
            else
                value -= lValues[p] * xb[lRows[p]];
        }
        xb[k] = value;
    }
}

template <int N, LRows Rows, int Order = 0>
[[gnu::always_inline]] inline void SolveFullBlockLower(const klu_numeric& factors, int block,
                                                       double (&xb)[N]) {
    SolveFullBlockLowerAt<N, Rows, Order>(FullColumnsOf<N>(factors, block).lu, xb);
}

template <int N, LRows Rows, int Order = 0, class Columns>
[[gnu::always_inline]] inline void SolveFullBlockValues(const klu_symbolic& analysis,
                                                        const klu_numeric& factors, const Columns& columns,
                                                        int block, const double* x, double (&xb)[N]) {
    SolveFullBlockUpper<N>(analysis, factors, columns, block, columns.SharedOffList(block), x, xb);
    SolveFullBlockLower<N, Rows, Order>(factors, block, xb);
}

template <int N, LRows Rows, class Columns>
[[gnu::always_inline]] inline void SolveFullBlockOf(const klu_symbolic& analysis, const klu_numeric& factors,
                                                    const Columns& columns, int block, double* x) {
    const int k1 = analysis.R[block];
    double xb[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        xb[k] = x[k1 + k];
    SolveFullBlockValues<N, Rows>(analysis, factors, columns, block, x, xb);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        x[k1 + k] = xb[k];
}

template <int N, class Columns>
[[gnu::always_inline]] inline void SolveFullBlock(const klu_symbolic& analysis, const klu_numeric& factors,
                                                  const Columns& columns, int block, double* x) {
    if (columns.LInOrder(block))
        SolveFullBlockOf<N, LRows::Ascending>(analysis, factors, columns, block, x);
    else if constexpr (N <= kMaxPickedBlock)
        SolveFullBlockOf<N, LRows::Picked>(analysis, factors, columns, block, x);
    else
        SolveFullBlockOf<N, LRows::Listed>(analysis, factors, columns, block, x);
}

// Whether the block after a run's block continues the run of full blocks of N rows.
template <int N, class Columns>
bool RunGoesOn(const klu_symbolic& analysis, const Columns& columns, int block) {
    return block < analysis.nblocks && analysis.R[block + 1] - analysis.R[block] == N && columns.Full(block);
}

// SolveFullBlock over the run of full blocks of N rows from `block` on. Answers the block after
// the run.
template <int N, class Columns>
int SolveFullBlockRun(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                      int block, double* x) {
    do
        SolveFullBlock<N>(analysis, factors, columns, block, x);
    while (RunGoesOn<N>(analysis, columns, ++block));
    return block;
}

// SolveBlocks on the block (of any kind but a full one of a plan): its off-diagonal sums, then Uᵀ
// forward and Lᵀ backward.
template <class Columns>
void SolveOtherBlock(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                     int block, double* x) {
    const int* offp = factors.Offp;
    const int* offi = factors.Offi;
    const double* offx = static_cast<const double*>(factors.Offx);
    const double* udiag = static_cast<const double*>(factors.Udiag);
    const int k1 = analysis.R[block];
    const int k2 = analysis.R[block + 1];
    // The off-diagonal entries reach earlier blocks only: the sum stays in a register.
    if (block > 0) {
        if (const int shared = columns.SharedOff(block); shared > 0) {
            SubtractSharedOffOf(k2 - k1, columns.SharedOffList(block), shared, offx + offp[k1], x, x + k1);
        } else {
            for (int k = k1; k < k2; ++k) {
                double value = x[k];
                for (int p = offp[k]; p < offp[k + 1]; ++p)
                    value -= offx[p] * x[offi[p]];
                x[k] = value;
            }
        }
    }
    if (k2 - k1 == 1) {
        x[k1] = x[k1] / udiag[k1];
        return;
    }
    double* xb = x + k1;
    const int nk = k2 - k1;
    for (int k = 0; k < nk; ++k) {
        const Column u = columns.U(block, k1, k);
        double value = xb[k];
        for (int p = 0; p < u.count; ++p)
            value -= u.values()[p] * xb[u.rows[p]];
        xb[k] = value / udiag[k1 + k];
    }
    for (int k = nk - 1; k >= 0; --k) {
        const Column l = columns.L(block, k1, k);
        double value = xb[k];
        for (int p = 0; p < l.count; ++p)
            value -= l.values()[p] * xb[l.rows[p]];
        xb[k] = value;
    }
}

// Solves the transposed block system of the factors in place: x holds Qᵀ·b on entry (b
// permuted by the column order) and the scaled, row-permuted solution on return. The blocks
// come in order, each after the off-diagonal entries of its columns, which reach into earlier
// blocks only; within a block Uᵀ forward, then Lᵀ backward.
template <class Columns>
void SolveBlocks(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                 double* x) {
    const int* r = analysis.R;
    for (int block = 0; block < analysis.nblocks;) {
        const int nk = r[block + 1] - r[block];
        if (nk > 1 && columns.Full(block)) {
            const auto run = [&](auto size) {
                return SolveFullBlockRun<size.value>(analysis, factors, columns, block, x);
            };
            block = WithFullBlockSize(nk, run);
            continue;
        }
        SolveOtherBlock(analysis, factors, columns, block, x);
        ++block;
    }
}

} // namespace

Outcome Refactor(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                 klu_numeric& factors, double& growth, double* blockGrowths) {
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
    bool zeroPivot = false;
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
            if (blockGrowths != nullptr)
                blockGrowths[block] = 1.0;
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
                u.values()[up] = ujk;
                if (std::fabs(ujk) > largestU)
                    largestU = std::fabs(ujk);
                const Column l = ColumnOf(lu, lip, llen, j);
                for (int p = 0; p < l.count; ++p)
                    x[l.rows[p]] -= l.values()[p] * ujk;
            }
            const double ukk = x[k];
            x[k] = 0.0;
            if (ukk == 0.0) {
                // The rest of the block is left; the off-diagonal entries of its other columns
                // are kept all the same, so that those of later blocks find their places.
                for (int rest = k + 1; rest < nk; ++rest) {
                    const int restColumn = q[rest + k1];
                    for (int p = ap[restColumn]; p < ap[restColumn + 1]; ++p) {
                        const int row = pinv[ai[p]];
                        if (row - k1 < 0 && poff < nzoff)
                            offx[poff++] = ax[p] / rs[row];
                    }
                }
                for (int i = 0; i < nk; ++i)
                    x[i] = 0.0;
                zeroPivot = true;
                blockGrowth = -1.0;
                break;
            }
            udiag[k + k1] = ukk;
            // Column k of L: the rest of x over the pivot.
            const Column l = ColumnOf(lu, lip, llen, k);
            for (int p = 0; p < l.count; ++p) {
                const int i = l.rows[p];
                l.values()[p] = x[i] / ukk;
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
        if (blockGrowths != nullptr)
            blockGrowths[block] = blockGrowth;
        if (blockGrowth >= 0.0 && blockGrowth < growth)
            growth = blockGrowth;
    }
    return zeroPivot ? Outcome::ZeroPivot : Outcome::Factored;
}

namespace {

// Whether the columns of a full block of nk rows list U's rows as 0, 1, ..., k − 1 and L's as
// the rows below the pivot, each once: the order in which the general elimination takes them.
bool DenselyOrdered(const Column* lColumns, const Column* uColumns, int nk) {
    for (int k = 0; k < nk; ++k) {
        for (int p = 0; p < uColumns[k].count; ++p)
            if (uColumns[k].rows[p] != p)
                return false;
        unsigned seen = 0;
        for (int p = 0; p < lColumns[k].count; ++p) {
            const int i = lColumns[k].rows[p];
            if (i <= k || i >= nk || (seen & (1u << i)) != 0)
                return false;
            seen |= 1u << i;
        }
    }
    return true;
}

// RefactorPlan::fullBlocks for the nk-row block starting at k1, whose columns the plan lists.
int FullBlockRows(const klu_numeric& factors, const RefactorPlan& plan, int k1, int nk) {
    const bool full =
        nk > 1 && nk <= kMaxFullBlock && FullBlock(factors, k1, nk) &&
        DenselyOrdered(plan.lColumns.data() + k1, plan.uColumns.data() + k1, nk) &&
        WithFullBlockSize(nk, [&](auto size) { return LaidOutInOrder<size.value>(factors, k1); });
    return full ? nk : 0;
}

// The off-diagonal entries of R columns whose entries lie in the same rows (see
// RefactorPlan::offStretches): the first column's stretch [from, to), whose entries go to the
// part from `off` on, and the same entries of the others, `stride` entries after one another in
// the structure and `count` places in the part. Each pair of rows' scale factors is read once for
// the R columns, two quotients to a division of two lanes.
template <int R>
void ScaleSharedOff(const double* ax, const double* rs, const int* rowOf, int from, int to, int stride,
                    int count, double* off) {
    double* const place = off - from; // place[p]: where entry p goes
    for (int p = from; p < to - 1; p += 2) {
        const __m128d scales = _mm_set_pd(rs[rowOf[p + 1]], rs[rowOf[p]]);
#pragma GCC unroll 8
        for (int c = 0; c < R; ++c)
            _mm_storeu_pd(place + p + c * count, _mm_div_pd(_mm_loadu_pd(ax + p + c * stride), scales));
    }
    if (((to - from) & 1) != 0) {
        const double scale = rs[rowOf[to - 1]];
        const double* value = ax + (to - 1);
        double* at = place + (to - 1);
#pragma GCC unroll 8
        for (int c = 0; c < R; ++c, value += stride, at += count)
            *at = *value / scale;
    }
}

// ScaleSharedOff for the stretches [begin, end) of RefactorPlan::offStretches, each taken by R
// columns.
template <int R>
void ScaleSharedOffRun(const double* ax, const double* rs, const int* rowOf, const int* stretches,
                       std::size_t begin, std::size_t end, double* off) {
    for (std::size_t s = begin; s < end; s += kOffStretch)
        ScaleSharedOff<R>(ax, rs, rowOf, stretches[s], stretches[s + 1], stretches[s + 4], stretches[s + 5],
                          off + stretches[s + 2]);
}

// The off-diagonal part of the factors: the entries of the plan's stretches (RefactorPlan::offStretches),
// each over its row's scale factor, two to a division of two lanes (each quotient the one a division
// of its own gives), the code for the count of columns that take them chosen once for each of the
// plan's runs of stretches alike (RefactorPlan::offRuns).
[[gnu::noinline]] void ScaleOffDiagonal(const double* ax, const double* rs, const RefactorPlan& plan,
                                        double* off) {
    const int* rowOf = plan.rowOf.data();
    const int* stretches = plan.offStretches.data();
    std::size_t begin = 0;
    for (const int runEnd : plan.offRuns) {
        const std::size_t end = kOffStretch * static_cast<std::size_t>(runEnd);
        const int columns = stretches[begin + 3];
        if (columns == 1)
            ScaleSharedOffRun<1>(ax, rs, rowOf, stretches, begin, end, off);
        else
            WithFullBlockSize(columns, [&](auto size) {
                ScaleSharedOffRun<size.value>(ax, rs, rowOf, stretches, begin, end, off);
            });
        begin = end;
    }
}

// The N values from ax over the N scale factors from rs into scaled, two to a division.
template <int N>
[[gnu::always_inline]] inline void ScaleInPairs(const double* ax, const double* rs, double (&scaled)[N]) {
    int i = 0;
#pragma GCC unroll 4
    for (; i + 1 < N; i += 2)
        _mm_storeu_pd(scaled + i, _mm_div_pd(_mm_loadu_pd(ax + i), _mm_loadu_pd(rs + i)));
    if constexpr (N % 2 != 0)
        scaled[N - 1] = ax[N - 1] / rs[N - 1];
}

// How a full block's columns of the structure give the block's rows.
enum class BlockEntries {
    InOrder,   // in one stretch each, in their pivot order (RefactorPlan::rowStretches)
    Reordered, // in one stretch each, all in one other order (RefactorPlan::reorderedStretches)
    ByRow,     // in another way: each entry's row is looked up
};

// The elimination of a full block of N rows (see RefactorPlan::fullBlocks): the operations of
// the general elimination in Refactor, in the same order, with the block's columns and L's
// columns held in local arrays, so that the factors' row indices are read at most to store L's
// columns in their order (not at all when they list their rows in order). All the block's
// columns are scaled first into the block's dense columns (zero where the structure has no entry,
// as the general elimination's work vector holds them; their entries above the block are the
// off-diagonal part's, which ScaleOffDiagonal takes); the elimination then takes its columns in
// turn, its chain of dependent operations no longer waiting for each column's scaling, and the
// largest magnitude of each column's part in the block is the same whatever the order it is taken
// in. The block's growth, or −1 for a zero pivot (the block then partly factorised, as Refactor
// leaves it).
// Rows: how the block's L columns give the rows they list (see LRows; Order their order's number
// for Coded): where their values go.
// Entries: how the block's columns of the structure give its rows (see BlockEntries); stretches and
// stretchRows: the plan's records of them at the block's first column (RefactorPlan::rowStretches,
// or reorderedStretches and stretchRows), as Entries needs them.
template <int N, LRows Rows, BlockEntries Entries, int Order = 0>
[[gnu::always_inline]] inline double
FactorFullBlock(const double* ax, const double* rs, const int* rowOf, const int* spans, const int* stretches,
                const int* stretchRows, int k1, const FullBlockColumns<N> columns, double* udiag) {
    double a[N][N]; // a[k][i]: the scaled entry of row i in column k
    double largestA[N];
    if constexpr (Entries == BlockEntries::Reordered) {
        // Each column's rows of the block lie in one stretch, all in the order stretchRows gives
        // (RefactorPlan::reorderedStretches): the stretch is scaled by its rows' scale factors,
        // taken in that order once for the block, into the rows' places.
        int rows[N];
        double scales[N];
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            rows[i] = stretchRows[i];
            scales[i] = rs[k1 + rows[i]];
        }
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            double scaled[N];
            ScaleInPairs(ax + stretches[k], scales, scaled);
            double largest = 0.0;
#pragma GCC unroll 8
            for (int i = 0; i < N; ++i) {
                a[k][rows[i]] = scaled[i];
                if (std::fabs(scaled[i]) > largest)
                    largest = std::fabs(scaled[i]);
            }
            largestA[k] = largest;
        }
    } else if constexpr (Entries == BlockEntries::InOrder) {
        // Each column's rows of the block lie in one stretch, in order (RefactorPlan::rowStretches):
        // the stretch is scaled straight into place.
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            ScaleInPairs(ax + stretches[k], rs + k1, a[k]);
            double largest = 0.0;
#pragma GCC unroll 8
            for (int i = 0; i < N; ++i)
                if (std::fabs(a[k][i]) > largest)
                    largest = std::fabs(a[k][i]);
            largestA[k] = largest;
        }
    } else {
        for (auto& column : a)
            for (double& value : column)
                value = 0.0;
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            double largest = 0.0;
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p) {
                const int row = rowOf[p];
                const int local = row - k1;
                if (local < 0)
                    continue;
                const double value = ax[p] / rs[row];
                a[k][local] = value;
                if (std::fabs(value) > largest)
                    largest = std::fabs(value);
            }
            largestA[k] = largest;
        }
    }
    double ld[N][N] = {}; // ld[j][i]: L's entry of row i > j in column j
    double largestUs[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        double x[N];
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i)
            x[i] = a[k][i];
        double largestU = 0.0;
        double* uValues = columns.UValues(k);
#pragma GCC unroll 8
        for (int j = 0; j < k; ++j) {
            const double ujk = x[j];
            uValues[j] = ujk;
            if (std::fabs(ujk) > largestU)
                largestU = std::fabs(ujk);
#pragma GCC unroll 8
            for (int i = j + 1; i < N; ++i)
                x[i] -= ld[j][i] * ujk;
        }
        const double ukk = x[k];
        if (ukk == 0.0)
            return -1.0;
        udiag[k] = ukk;
        // (Two quotients a division, as the entries above.)
        const __m128d pivot = _mm_set1_pd(ukk);
        int i = k + 1;
#pragma GCC unroll 4
        for (; i + 1 < N; i += 2)
            _mm_storeu_pd(&ld[k][i], _mm_div_pd(_mm_set_pd(x[i + 1], x[i]), pivot));
        if (i < N)
            ld[k][i] = x[i] / ukk;
        const int* lRows = columns.LRows(k);
        double* lValues = columns.LValues(k);
#pragma GCC unroll 8
        for (int p = 0; p < N - 1 - k; ++p) {
            if constexpr (Rows == LRows::Ascending)
                lValues[p] = ld[k][k + 1 + p];
            else if constexpr (Rows == LRows::Coded)
                lValues[p] = ld[k][LOrder<N, Order>::rows[k][p]];
            else
                lValues[p] = ld[k][lRows[p]];
        }
        if (std::fabs(ukk) > largestU)
            largestU = std::fabs(ukk);
        largestUs[k] = largestU;
    }
    // The columns' growths once the elimination is done, so that their divisions stay out of its
    // way, two to a division; the smallest is the same in any order, taken without a branch that
    // would wait for the divisions ((c < b) ? c : b).
    double growths[N];
    int k = 0;
#pragma GCC unroll 4
    for (; k + 1 < N; k += 2)
        _mm_storeu_pd(growths + k,
                      _mm_div_pd(_mm_loadu_pd(largestA + k), _mm_set_pd(largestUs[k + 1], largestUs[k])));
    if constexpr (N % 2 != 0)
        growths[N - 1] = largestA[N - 1] / largestUs[N - 1];
    double blockGrowth = 1.0;
#pragma GCC unroll 8
    for (int c = 0; c < N; ++c)
        blockGrowth = std::min(blockGrowth, growths[c]);
    return blockGrowth;
}

// The growths of the blocks a refactorisation has taken so far: the smallest of those without a
// zero pivot, whether any has one, and where each block's goes when asked for.
struct BlockGrowths {
    double growth = 1.0;
    bool zeroPivot = false;
    double* blocks = nullptr; // one a block, or none

    void Take(int block, double blockGrowth) {
        zeroPivot |= blockGrowth < 0.0;
        if (blocks != nullptr)
            blocks[block] = blockGrowth;
        if (blockGrowth >= 0.0 && blockGrowth < growth)
            growth = blockGrowth;
    }
};

// The refactorisation's pass of a run of full blocks of the plan that take the same pass
// (RefactorPlan::blockPasses) from `block` on: each block's elimination, FactorFullBlock for the
// block's size, the order of its L rows (in order, in an order numbered by RefactorPlan::lOrders,
// or another) and its entries, its growth taken as FactorFullBlock gives it. The block after the
// run. The blocks of a run have one size, so that each one's first row follows from the one
// before; the plan's records are found once for the run.
using FullBlockPass = int (*)(const double* ax, const double* rs, const RefactorPlan& plan,
                              const klu_symbolic& analysis, klu_numeric& factors, int block,
                              BlockGrowths& growths);

// The refactorisation's pass of one full block of the plan, as FactorFullBlockRunOfPlan takes each
// block of a run: its growth, as FactorFullBlock gives it.
using FullBlockOnePass = double (*)(const double* ax, const double* rs, const RefactorPlan& plan,
                                    klu_numeric& factors, int block, int k1);

template <int N, LRows Rows, int Order, BlockEntries Entries>
double FactorFullBlockOfPlan(const double* ax, const double* rs, const RefactorPlan& plan,
                             klu_numeric& factors, int block, int k1) {
    const int* stretches = nullptr;
    const int* stretchRows = nullptr;
    if constexpr (Entries == BlockEntries::InOrder)
        stretches = plan.rowStretches.data() + k1;
    if constexpr (Entries == BlockEntries::Reordered) {
        stretches = plan.reorderedStretches.data() + k1;
        stretchRows = plan.stretchRows.data() + k1;
    }
    return FactorFullBlock<N, Rows, Entries, Order>(
        ax, rs, plan.rowOf.data(), plan.columnSpans.data() + 2 * k1, stretches, stretchRows, k1,
        FullColumnsOf<N>(factors, block), static_cast<double*>(factors.Udiag) + k1);
}

template <int N, LRows Rows, int Order, BlockEntries Entries>
int FactorFullBlockRunOfPlan(const double* ax, const double* rs, const RefactorPlan& plan,
                             const klu_symbolic& analysis, klu_numeric& factors, int block,
                             BlockGrowths& growths) {
    const int* passes = plan.blockPasses.data();
    const int pass = passes[block];
    const int* rowOf = plan.rowOf.data();
    const int* spans = plan.columnSpans.data();
    const int* rowStretches = plan.rowStretches.data();
    const int* reorderedStretches = plan.reorderedStretches.data();
    const int* stretchRows = plan.stretchRows.data();
    double* udiag = static_cast<double*>(factors.Udiag);
    BlockGrowths taken = growths;
    int k1 = analysis.R[block];
    do {
        const int* stretches = nullptr;
        const int* rows = nullptr;
        if constexpr (Entries == BlockEntries::InOrder)
            stretches = rowStretches + k1;
        if constexpr (Entries == BlockEntries::Reordered) {
            stretches = reorderedStretches + k1;
            rows = stretchRows + k1;
        }
        taken.Take(block, FactorFullBlock<N, Rows, Entries, Order>(ax, rs, rowOf, spans + 2 * k1, stretches,
                                                                   rows, k1, FullColumnsOf<N>(factors, block),
                                                                   udiag + k1));
        k1 += N;
    } while (passes[++block] == pass);
    growths = taken;
    return block;
}

// How many ways a full block's columns of the structure give its rows (BlockEntries).
constexpr int kEntryKinds = 3;
// The count of RefactorPlan::refineKinds for full blocks (1 to this).
constexpr int kFullBlockKinds = RefineKind(kMaxFullBlock, 1);

// The size, the way its L columns give their rows and the order's number of a full block of
// RefactorPlan::refineKinds' kind (1 or more).
struct FullBlockKind {
    int n = 0;
    LRows rows = LRows::Ascending;
    int order = 0;
};
constexpr FullBlockKind FullBlockKindOf(int kind) {
    for (int n = 2; n <= kMaxFullBlock; ++n) {
        const bool numbered = n <= kMaxPickedBlock;
        for (int variant = 0; variant < (numbered ? BlockOrders(n) : 2); ++variant)
            if (RefineKind(n, variant) == kind)
                return {n,
                        variant == 0 ? LRows::Ascending
                        : numbered   ? LRows::Coded
                                     : LRows::Listed,
                        numbered ? variant : 0};
    }
    return {};
}

// The passes of full blocks, of runs and of single blocks, kEntryKinds a kind of
// RefactorPlan::refineKinds (its size and the way its L columns list their rows): each with the
// entries InOrder, Reordered and ByRow.
template <int Kind> constexpr void SetFullBlockPasses(FullBlockPass* passes, FullBlockOnePass* onePasses) {
    constexpr FullBlockKind kKind = FullBlockKindOf(Kind);
    FullBlockPass* at = passes + kEntryKinds * (Kind - 1);
    at[0] = &FactorFullBlockRunOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::InOrder>;
    at[1] = &FactorFullBlockRunOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::Reordered>;
    at[2] = &FactorFullBlockRunOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::ByRow>;
    FullBlockOnePass* one = onePasses + kEntryKinds * (Kind - 1);
    one[0] = &FactorFullBlockOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::InOrder>;
    one[1] = &FactorFullBlockOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::Reordered>;
    one[2] = &FactorFullBlockOfPlan<kKind.n, kKind.rows, kKind.order, BlockEntries::ByRow>;
}
// The passes of runs of full blocks and of single full blocks, each kind's at the same place.
template <int Count> struct FullBlockPassTables {
    std::array<FullBlockPass, Count> runs{};
    std::array<FullBlockOnePass, Count> ones{};
};
template <int... Kinds>
constexpr FullBlockPassTables<kEntryKinds * sizeof...(Kinds)>
FullBlockPasses(std::integer_sequence<int, Kinds...>) {
    FullBlockPassTables<kEntryKinds * sizeof...(Kinds)> passes;
    (SetFullBlockPasses<Kinds + 1>(passes.runs.data(), passes.ones.data()), ...);
    return passes;
}
constexpr auto kFullBlockPasses = FullBlockPasses(std::make_integer_sequence<int, kFullBlockKinds>{});

// RefactorPlan::blockPasses of a block that is not full: a single row, or the general elimination;
// and its last number, after the last block.
constexpr int kSingleRowPass = -2;
constexpr int kGeneralPass = -1;
constexpr int kNoBlockPass = -3;

// RefactorPlan::blockPasses of the block, from the plan's full blocks, their kinds and stretches.
int BlockPass(const klu_symbolic& analysis, const RefactorPlan& plan, int block) {
    const int k1 = analysis.R[block];
    const int nk = analysis.R[block + 1] - k1;
    const auto at = static_cast<std::size_t>(block);
    if (plan.fullBlocks[at] == 0)
        return nk == 1 ? kSingleRowPass : kGeneralPass;
    const int entries = plan.rowStretches[static_cast<std::size_t>(k1)] >= 0         ? 0
                        : plan.reorderedStretches[static_cast<std::size_t>(k1)] >= 0 ? 1
                                                                                     : 2;
    return kEntryKinds * (plan.refineKinds[at] - 1) + entries;
}

// Sets plan.blockPasses from the plan's full blocks, their kinds and stretches.
void FindBlockPasses(const klu_symbolic& analysis, RefactorPlan& plan) {
    plan.blockPasses.resize(static_cast<std::size_t>(analysis.nblocks) + 1);
    for (int block = 0; block < analysis.nblocks; ++block)
        plan.blockPasses[static_cast<std::size_t>(block)] = BlockPass(analysis, plan, block);
    plan.blockPasses.back() = kNoBlockPass;
}

// Sets plan.sameRowRuns for the n columns of the structure (ap, ai).
void FindSameRowRuns(int n, const int* ap, const int* ai, RefactorPlan& plan) {
    plan.sameRowRuns.resize(static_cast<std::size_t>(n));
    const auto sameRows = [&](int j, int i) {
        const int count = ap[j + 1] - ap[j];
        if (ap[i + 1] - ap[i] != count)
            return false;
        for (int t = 0; t < count; ++t)
            if (ai[ap[i] + t] != ai[ap[j] + t])
                return false;
        return true;
    };
    for (int j = 0; j < n; ++j) {
        int run = 1;
        while (run < kMaxFullBlock && j + run < n && sameRows(j, j + run))
            ++run;
        plan.sameRowRuns[static_cast<std::size_t>(j)] = run;
    }
}

// Sets plan.scaleRuns and plan.scaleClears from plan.sameRowRuns and plan.rowOf for the n columns
// of the structure (ap). The scale pass takes the entries in the structure's order (a run's rows
// all in its first column first), so that a row is reached for the first time by its first entry.
// False when a row has no entry (its scale factor neither written nor cleared).
bool FindScaleRuns(int n, const int* ap, RefactorPlan& plan) {
    plan.scaleRuns.clear();
    for (int j = 0; j < n;) {
        const int run = plan.sameRowRuns[static_cast<std::size_t>(j)];
        const int count = ap[j + 1] - ap[j];
        const std::size_t size = plan.scaleRuns.size();
        if (run > 1) {
            plan.scaleRuns.insert(plan.scaleRuns.end(), {count, run, count});
        } else if (size > 0 && plan.scaleRuns[size - 2] == 1) {
            plan.scaleRuns[size - kScaleRun] += count;
            plan.scaleRuns[size - 1] = plan.scaleRuns[size - kScaleRun];
        } else {
            plan.scaleRuns.insert(plan.scaleRuns.end(), {count, 1, count});
        }
        j += run;
    }
    // Per row (in the work of scaleClears, which keeps its room): its first entry, −1 for none.
    std::vector<int>& first = plan.scaleClears;
    first.assign(static_cast<std::size_t>(n), -1);
    const int* rowOf = plan.rowOf.data();
    for (int p = ap[n] - 1; p >= 0; --p)
        first[static_cast<std::size_t>(rowOf[p])] = p;
    // Each run's rows written from the first of its last rows that are reached first there; their
    // first entries then marked −2, as they need no clearing. A run of columns takes its rows two
    // at a time from its first: its rows written from an even one on, so that no pair takes one
    // row of each kind (the row before them, reached first there, cleared instead).
    int p = 0;
    for (std::size_t s = 0; s < plan.scaleRuns.size(); s += kScaleRun) {
        const int count = plan.scaleRuns[s];
        int written = count;
        while (written > 0 && first[static_cast<std::size_t>(rowOf[p + written - 1])] == p + written - 1)
            --written;
        if (plan.scaleRuns[s + 1] > 1 && written < count && written % 2 != 0)
            ++written;
        for (int t = written; t < count; ++t)
            first[static_cast<std::size_t>(rowOf[p + t])] = -2;
        plan.scaleRuns[s + 2] = written;
        p += count * plan.scaleRuns[s + 1];
    }
    // The other rows' first entries, in the structure's order (which new pivots leave as it is).
    std::size_t clears = 0;
    bool everyRow = true;
    for (std::size_t k = 0; k < first.size(); ++k) {
        everyRow = everyRow && first[k] != -1;
        if (first[k] >= 0)
            first[clears++] = first[k];
    }
    first.resize(clears);
    std::sort(first.begin(), first.end());
    return everyRow;
}

// How many entries each of the columns k1 to k2 − 1 of the structure (in pivot order) has when they
// all have their entries in the same rows in the same order, else 0.
int SharedEntryRows(const RefactorPlan& plan, int k1, int k2) {
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    int count = spans[2 * k1 + 1] - spans[2 * k1];
    for (int k = k1 + 1; k < k2 && count > 0; ++k) {
        if (spans[2 * k + 1] - spans[2 * k] != count)
            count = 0;
        for (int j = 0; j < count; ++j)
            if (rowOf[spans[2 * k] + j] != rowOf[spans[2 * k1] + j])
                count = 0;
    }
    return count;
}

// Sets plan.sharedEntryRows, plan.sharedEntryRowsAfterFirst and plan.sharedEntryRowsBeforeLast from
// the plan's column spans and entry rows.
void FindSharedEntryRows(const klu_symbolic& analysis, RefactorPlan& plan) {
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = analysis.R[block];
        const int k2 = analysis.R[block + 1];
        const bool sized = k2 - k1 >= 2 && k2 - k1 <= kMaxFullBlock;
        const int count = sized ? SharedEntryRows(plan, k1, k2) : 0;
        plan.sharedEntryRows[static_cast<std::size_t>(block)] = count;
        const int after = sized && count == 0 ? SharedEntryRows(plan, k1 + 1, k2) : 0;
        plan.sharedEntryRowsAfterFirst[static_cast<std::size_t>(block)] = after;
        plan.sharedEntryRowsBeforeLast[static_cast<std::size_t>(block)] =
            sized && count == 0 && after == 0 ? SharedEntryRows(plan, k1, k2 - 1) : 0;
    }
}

// Sets the block's plan.lOrders and plan.refineKinds from the plan's full blocks, their L columns
// and lInOrder.
void NumberLOrder(const klu_symbolic& analysis, RefactorPlan& plan, int block) {
    const int k1 = analysis.R[block];
    const int nk = analysis.R[block + 1] - k1;
    const bool full = plan.fullBlocks[static_cast<std::size_t>(block)] != 0;
    const bool inOrder = plan.lInOrder[static_cast<std::size_t>(block)] != 0;
    const bool numbered = full && nk <= kMaxPickedBlock;
    // (A block whose L rows are in order has the order 0: its rows need no ranks.)
    int order = numbered ? 0 : -1;
    if (numbered && !inOrder) {
        int weight = 1;
        for (int k = 0; k < nk; ++k) {
            // The column's number: each listed row's rank among the rows not yet listed, in a
            // factorial base.
            const Column l = plan.lColumns[static_cast<std::size_t>(k1 + k)];
            int digit = 0;
            for (int p = 0; p < l.count; ++p) {
                int rank = 0;
                for (int t = p + 1; t < l.count; ++t)
                    rank += l.rows[t] < l.rows[p] ? 1 : 0;
                digit += rank * ColumnOrders(nk, nk - l.count + p);
            }
            order += digit * weight;
            weight *= ColumnOrders(nk, k);
        }
    }
    plan.lOrders[static_cast<std::size_t>(block)] = order;
    int kind = 0;
    if (full)
        kind = RefineKind(nk, inOrder ? 0 : nk <= kMaxPickedBlock ? order : 1);
    plan.refineKinds[static_cast<std::size_t>(block)] = kind;
}

// NumberLOrder for every block.
void FindLOrders(const klu_symbolic& analysis, RefactorPlan& plan) {
    plan.lOrders.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.refineKinds.resize(static_cast<std::size_t>(analysis.nblocks));
    for (int block = 0; block < analysis.nblocks; ++block)
        NumberLOrder(analysis, plan, block);
}

// RefactorPlan::lInOrder of the block, from the plan's full blocks and their L columns.
int LInOrder(const klu_symbolic& analysis, const RefactorPlan& plan, int block) {
    const int k1 = analysis.R[block];
    const int nk = analysis.R[block + 1] - k1;
    bool inOrder = plan.fullBlocks[static_cast<std::size_t>(block)] != 0;
    for (int k = 0; k < nk && inOrder; ++k) {
        const Column l = plan.lColumns[static_cast<std::size_t>(k1 + k)];
        for (int p = 0; p < l.count; ++p)
            inOrder = inOrder && l.rows[p] == k + 1 + p;
    }
    return inOrder ? 1 : 0;
}

// RefactorPlan::solveKinds of the block, from the plan's full blocks and lInOrder.
int SolveKind(const RefactorPlan& plan, int block) {
    const auto at = static_cast<std::size_t>(block);
    return plan.fullBlocks[at] == 0 ? 0 : 2 * plan.fullBlocks[at] + (plan.lInOrder[at] != 0 ? 1 : 0);
}

// Sets plan.lInOrder and plan.solveKinds from the plan's full blocks and their L columns.
void FindLInOrder(const klu_symbolic& analysis, RefactorPlan& plan) {
    plan.lInOrder.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.solveKinds.resize(static_cast<std::size_t>(analysis.nblocks));
    for (int block = 0; block < analysis.nblocks; ++block) {
        plan.lInOrder[static_cast<std::size_t>(block)] = LInOrder(analysis, plan, block);
        plan.solveKinds[static_cast<std::size_t>(block)] = SolveKind(plan, block);
    }
}

// How many columns from the pivot column k on (up to kMaxFullBlock, within the block ending before
// k2) have their entries in the same rows in the same order as column k, each starting `stride`
// entries after the one before; at least 1.
int SameRowColumns(const RefactorPlan& plan, int k, int k2, int& stride) {
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    const int start = spans[2 * k];
    const int length = spans[2 * k + 1] - start;
    stride = k + 1 < k2 ? spans[2 * (k + 1)] - start : 0;
    int columns = 1;
    while (columns < kMaxFullBlock && k + columns < k2 && stride > 0) {
        const int at = spans[2 * (k + columns)];
        bool same = at == start + columns * stride && spans[2 * (k + columns) + 1] - at == length;
        for (int t = 0; t < length && same; ++t)
            same = rowOf[at + t] == rowOf[start + t];
        if (!same)
            break;
        ++columns;
    }
    return columns;
}

// Sets plan.offStretches from the plan's column spans and entry rows.
void FindOffStretches(const klu_symbolic& analysis, RefactorPlan& plan) {
    plan.offStretches.clear();
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    int place = 0;
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = analysis.R[block];
        const int k2 = analysis.R[block + 1];
        for (int k = k1; k < k2;) {
            int stride = 0;
            const int columns = SameRowColumns(plan, k, k2, stride);
            int count = 0;
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p)
                count += rowOf[p] < k1 ? 1 : 0;
            const bool shared = columns > 1 && count > 0;
            const int taken = shared ? columns : 1;
            int at = place;
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p) {
                if (rowOf[p] >= k1)
                    continue;
                // A stretch of one column goes on from the one before when both entries and places
                // follow on.
                std::vector<int>& stretches = plan.offStretches;
                const std::size_t last = stretches.size() - kOffStretch;
                if (!shared && !stretches.empty() && stretches[last + 3] == 1 && stretches[last + 1] == p &&
                    stretches[last + 2] + (p - stretches[last]) == at) {
                    ++stretches[last + 1];
                } else if (shared && !stretches.empty() && stretches[last + 3] == columns &&
                           stretches[last + 1] == p && stretches[last + 2] + (p - stretches[last]) == at &&
                           stretches[last + 5] == count && stretches[last + 4] == stride) {
                    ++stretches[last + 1];
                } else {
                    stretches.insert(stretches.end(),
                                     {p, p + 1, at, taken, shared ? stride : 0, shared ? count : 0});
                }
                ++at;
            }
            place += taken * count;
            k += taken;
        }
    }
    // The runs of stretches that follow one another with the same count of columns.
    plan.offRuns.clear();
    const std::size_t stretches = plan.offStretches.size() / kOffStretch;
    for (std::size_t s = 0; s < stretches; ++s)
        if (s + 1 == stretches ||
            plan.offStretches[kOffStretch * (s + 1) + 3] != plan.offStretches[kOffStretch * s + 3])
            plan.offRuns.push_back(static_cast<int>(s + 1));
}

// The first entry of the pivot column k, of the block starting at k1, that lies within the block
// (the end of the column's entries when none does).
int FirstEntryInBlock(const RefactorPlan& plan, int k, int k1) {
    const int* spans = plan.columnSpans.data();
    int at = spans[2 * k];
    while (at < spans[2 * k + 1] && plan.rowOf[static_cast<std::size_t>(at)] < k1)
        ++at;
    return at;
}

// Sets plan.reorderedStretches and plan.stretchRows for the full nk-row block starting at k1, whose
// stretches do not list its rows in order.
void FindReorderedStretches(RefactorPlan& plan, int k1, int nk) {
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    bool stretched = true;
    for (int k = k1; k < k1 + nk && stretched; ++k) {
        const int at = FirstEntryInBlock(plan, k, k1);
        // The block's nk rows, each once (no entry lies below the block), in the first column's
        // order.
        stretched = at + nk <= spans[2 * k + 1];
        unsigned seen = 0;
        for (int i = 0; i < nk && stretched; ++i) {
            const int local = rowOf[at + i] - k1;
            stretched = local >= 0 && local < nk && (seen & (1u << local)) == 0 &&
                        (k == k1 || local == plan.stretchRows[static_cast<std::size_t>(k1 + i)]);
            seen |= stretched ? 1u << local : 0u;
            if (k == k1 && stretched)
                plan.stretchRows[static_cast<std::size_t>(k1 + i)] = local;
        }
        plan.reorderedStretches[static_cast<std::size_t>(k)] = at;
    }
    if (!stretched)
        for (int k = k1; k < k1 + nk; ++k)
            plan.reorderedStretches[static_cast<std::size_t>(k)] = -1;
}

// Sets the block's plan.rowStretches (and plan.reorderedStretches and plan.stretchRows) from the
// plan's full blocks, column spans and entry rows, over whatever they held.
void FindBlockRowStretches(const klu_symbolic& analysis, RefactorPlan& plan, int block) {
    const int k1 = analysis.R[block];
    const int nk = analysis.R[block + 1] - k1;
    for (int k = k1; k < k1 + nk; ++k) {
        plan.rowStretches[static_cast<std::size_t>(k)] = -1;
        plan.reorderedStretches[static_cast<std::size_t>(k)] = -1;
        plan.stretchRows[static_cast<std::size_t>(k)] = 0;
    }
    if (plan.fullBlocks[static_cast<std::size_t>(block)] == 0)
        return;
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    // Each column's first entry within the block, whose stretch must list the block's rows.
    bool stretched = true;
    for (int k = k1; k < k1 + nk && stretched; ++k) {
        const int at = FirstEntryInBlock(plan, k, k1);
        stretched = at + nk <= spans[2 * k + 1];
        for (int i = 0; i < nk && stretched; ++i)
            stretched = rowOf[at + i] == k1 + i;
        plan.rowStretches[static_cast<std::size_t>(k)] = at;
    }
    if (!stretched)
        for (int k = k1; k < k1 + nk; ++k)
            plan.rowStretches[static_cast<std::size_t>(k)] = -1;
    if (!stretched)
        FindReorderedStretches(plan, k1, nk);
}

// How many off-diagonal rows some of the block's columns share (at most one of the plan's three
// counts is not 0).
int SharedOffCount(const RefactorPlan& plan, std::size_t block) {
    return std::max({plan.sharedOffRows[block], plan.sharedOffRowsAfterFirst[block],
                     plan.sharedOffRowsBeforeLast[block]});
}

// Sets plan.sharedOffList and plan.sharedOffStarts from the plan's shared rows and the factors'
// off-diagonal part, over whatever they held.
void FindSharedOffList(const klu_symbolic& analysis, const klu_numeric& factors, RefactorPlan& plan) {
    const auto blocks = static_cast<std::size_t>(analysis.nblocks);
    plan.sharedOffStarts.resize(blocks);
    std::size_t count = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        plan.sharedOffStarts[block] = static_cast<int>(count);
        count += static_cast<std::size_t>(SharedOffCount(plan, block));
    }
    plan.sharedOffList.resize(count);
    for (std::size_t block = 0; block < blocks; ++block) {
        // (A block whose columns after the first share their rows has none in its first column:
        // theirs start where its would. Those before the last start at the block's start.)
        const int* rows = factors.Offi + factors.Offp[analysis.R[block]];
        const int shared = SharedOffCount(plan, block);
        std::copy(rows, rows + shared, plan.sharedOffList.begin() + plan.sharedOffStarts[block]);
    }
}

// FindBlockRowStretches for every block.
void FindRowStretches(const klu_symbolic& analysis, RefactorPlan& plan) {
    plan.rowStretches.resize(static_cast<std::size_t>(analysis.n));
    plan.reorderedStretches.resize(static_cast<std::size_t>(analysis.n));
    plan.stretchRows.resize(static_cast<std::size_t>(analysis.n));
    for (int block = 0; block < analysis.nblocks; ++block)
        FindBlockRowStretches(analysis, plan, block);
}

// The block whose rows (in pivot order) hold row i.
int BlockOfRow(const klu_symbolic& analysis, int i) {
    return static_cast<int>(std::upper_bound(analysis.R, analysis.R + analysis.nblocks + 1, i) - analysis.R) -
           1;
}

// Sets plan.reachingStarts, plan.reachingEntries and plan.reachingPlaces from the plan's column
// spans and entry rows.
void FindReachingEntries(const klu_symbolic& analysis, RefactorPlan& plan) {
    const int* spans = plan.columnSpans.data();
    const int* rowOf = plan.rowOf.data();
    // Each block's count at the start of the block after it, then the starts, then each block's
    // entries from its start on, its start moving to the end of its entries (the next one's start).
    plan.reachingStarts.assign(static_cast<std::size_t>(analysis.nblocks) + 2, 0);
    int offCount = 0;
    for (int block = 0; block < analysis.nblocks; ++block)
        for (int k = analysis.R[block]; k < analysis.R[block + 1]; ++k)
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p)
                if (rowOf[p] < analysis.R[block]) {
                    ++plan.reachingStarts[static_cast<std::size_t>(BlockOfRow(analysis, rowOf[p])) + 2];
                    ++offCount;
                }
    for (std::size_t b = 2; b < plan.reachingStarts.size(); ++b)
        plan.reachingStarts[b] += plan.reachingStarts[b - 1];
    plan.reachingEntries.resize(static_cast<std::size_t>(offCount));
    plan.reachingPlaces.resize(static_cast<std::size_t>(offCount));
    int place = 0;
    for (int block = 0; block < analysis.nblocks; ++block)
        for (int k = analysis.R[block]; k < analysis.R[block + 1]; ++k)
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p)
                if (rowOf[p] < analysis.R[block]) {
                    int& at =
                        plan.reachingStarts[static_cast<std::size_t>(BlockOfRow(analysis, rowOf[p])) + 1];
                    plan.reachingEntries[static_cast<std::size_t>(at)] = p;
                    plan.reachingPlaces[static_cast<std::size_t>(at)] = place++;
                    ++at;
                }
    plan.reachingStarts.pop_back();
}

} // namespace

bool MakePlan(const int* ap, const int* ai, const klu_symbolic& analysis, const klu_numeric& factors,
              RefactorPlan& plan) {
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* r = analysis.R;
    const auto count = static_cast<std::size_t>(n);
    plan.rowOf.resize(static_cast<std::size_t>(ap[n]));
    for (int p = 0; p < ap[n]; ++p)
        plan.rowOf[static_cast<std::size_t>(p)] = factors.Pinv[ai[p]];
    plan.columnSpans.resize(2 * count);
    plan.columnStarts.resize(count);
    plan.lColumns.resize(count);
    plan.uColumns.resize(count);
    plan.fullBlocks.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedOffRows.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedEntryRows.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedOffRowsAfterFirst.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedEntryRowsAfterFirst.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedOffRowsBeforeLast.resize(static_cast<std::size_t>(analysis.nblocks));
    plan.sharedEntryRowsBeforeLast.resize(static_cast<std::size_t>(analysis.nblocks));
    const StoredColumns stored{factors};
    // Every entry above its column's block belongs to the off-diagonal part, and none lies below
    // the block: so the refactorisation tells them apart by their rows alone.
    int offCount = 0;
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = r[block];
        const int nk = r[block + 1] - k1;
        for (int k = 0; k < nk; ++k) {
            const auto column = static_cast<std::size_t>(k1 + k);
            plan.columnSpans[2 * column] = ap[q[k1 + k]];
            plan.columnSpans[2 * column + 1] = ap[q[k1 + k] + 1];
            plan.columnStarts[column] = ap[q[k1 + k]];
            for (int p = ap[q[k1 + k]]; p < ap[q[k1 + k] + 1]; ++p) {
                const int local = plan.rowOf[static_cast<std::size_t>(p)] - k1;
                if (local >= nk)
                    return false;
                offCount += local < 0 ? 1 : 0;
            }
            plan.lColumns[column] = nk > 1 ? stored.L(block, k1, k) : Column{};
            plan.uColumns[column] = nk > 1 ? stored.U(block, k1, k) : Column{};
        }
        plan.fullBlocks[static_cast<std::size_t>(block)] = FullBlockRows(factors, plan, k1, nk);
        plan.sharedOffRows[static_cast<std::size_t>(block)] = SharedOffRows(factors, k1, nk);
        plan.sharedOffRowsAfterFirst[static_cast<std::size_t>(block)] =
            SharedOffRowsAfterFirst(factors, k1, nk);
        plan.sharedOffRowsBeforeLast[static_cast<std::size_t>(block)] =
            SharedOffRowsBeforeLast(factors, k1, nk);
    }
    FindSharedEntryRows(analysis, plan);
    FindSharedOffList(analysis, factors, plan);
    FindSameRowRuns(n, ap, ai, plan);
    const bool everyRow = FindScaleRuns(n, ap, plan);
    FindLInOrder(analysis, plan);
    FindLOrders(analysis, plan);
    FindRowStretches(analysis, plan);
    FindOffStretches(analysis, plan);
    FindBlockPasses(analysis, plan);
    FindReachingEntries(analysis, plan);
    return everyRow && offCount == analysis.nzoff;
}

bool UpdatePlan(const int* ap, const int* ai, const klu_symbolic& analysis, const klu_numeric& factors,
                const StaleBlocks& repivoted, RefactorPlan& plan) {
    const int n = analysis.n;
    const auto blocks = static_cast<std::size_t>(analysis.nblocks);
    if (plan.rowOf.size() != static_cast<std::size_t>(ap[n]) ||
        plan.columnSpans.size() != 2 * static_cast<std::size_t>(n) ||
        plan.columnStarts.size() != static_cast<std::size_t>(n) || plan.fullBlocks.size() != blocks ||
        plan.sharedOffRows.size() != blocks || plan.sharedEntryRows.size() != blocks ||
        plan.sharedOffRowsAfterFirst.size() != blocks || plan.sharedEntryRowsAfterFirst.size() != blocks ||
        plan.sharedOffRowsBeforeLast.size() != blocks || plan.sharedEntryRowsBeforeLast.size() != blocks ||
        plan.lInOrder.size() != blocks || plan.solveKinds.size() != blocks || plan.lOrders.size() != blocks ||
        plan.refineKinds.size() != blocks || plan.blockPasses.size() != blocks + 1 ||
        plan.sameRowRuns.size() != static_cast<std::size_t>(n) ||
        plan.rowStretches.size() != static_cast<std::size_t>(n) || plan.reachingStarts.size() != blocks + 1 ||
        plan.reachingEntries.size() != static_cast<std::size_t>(analysis.nzoff))
        return MakePlan(ap, ai, analysis, factors, plan);
    // The moved rows stay in their block: only the entries in those rows take new numbers, those of
    // the block's own columns (which stay within it or above it) and those that reach it from later
    // columns (which stay above theirs, so that which entries are off-diagonal and where each column
    // of the factors lies stay as they were).
    int* rowOf = plan.rowOf.data();
    const int* spans = plan.columnSpans.data();
    const int* pinv = factors.Pinv;
    for (int s = 0; s < repivoted.count; ++s) {
        const int block = repivoted.blocks[s];
        const int k1 = analysis.R[block];
        const int k2 = analysis.R[block + 1];
        for (int k = k1; k < k2; ++k)
            for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p) {
                rowOf[p] = pinv[ai[p]];
                if (rowOf[p] >= k2)
                    return MakePlan(ap, ai, analysis, factors, plan);
            }
        for (int e = plan.reachingStarts[static_cast<std::size_t>(block)];
             e < plan.reachingStarts[static_cast<std::size_t>(block) + 1]; ++e) {
            const int p = plan.reachingEntries[static_cast<std::size_t>(e)];
            rowOf[p] = pinv[ai[p]];
        }
    }
    // Which columns share their rows, above their block or in all, stays as well: the new numbers
    // of the rows are one to one, so that two columns' rows are the same after them where they were
    // the same before. The repivoted blocks' L rows and their rows in their own columns take new
    // orders: their L orders, stretches and passes are found again.
    for (int s = 0; s < repivoted.count; ++s) {
        const int block = repivoted.blocks[s];
        const int k1 = analysis.R[block];
        const int nk = analysis.R[block + 1] - k1;
        plan.fullBlocks[static_cast<std::size_t>(block)] = FullBlockRows(factors, plan, k1, nk);
        plan.lInOrder[static_cast<std::size_t>(block)] = LInOrder(analysis, plan, block);
        plan.solveKinds[static_cast<std::size_t>(block)] = SolveKind(plan, block);
        NumberLOrder(analysis, plan, block);
        FindBlockRowStretches(analysis, plan, block);
        plan.blockPasses[static_cast<std::size_t>(block)] = BlockPass(analysis, plan, block);
    }
    // The shared rows that reach the repivoted blocks have new numbers: the list is copied anew.
    FindSharedOffList(analysis, factors, plan);
    return true;
}

Outcome Refactor(const double* ax, const klu_symbolic& analysis, klu_numeric& factors,
                 const RefactorPlan& plan, double& growth, double* blockGrowths) {
    const int n = analysis.n;
    const int* r = analysis.R;
    double* rs = factors.Rs;
    double* udiag = static_cast<double*>(factors.Udiag);
    double* offx = static_cast<double*>(factors.Offx);
    double* x = static_cast<double*>(factors.Xwork);

    if (!ScaleFactorsByRuns(n, static_cast<int>(plan.rowOf.size()), ax, plan, rs))
        return Outcome::NonFinite;
    for (int k = 0; k < analysis.maxblock; ++k)
        x[k] = 0.0;

    // The off-diagonal part in one pass over its stretches of entries, then one pass over the
    // columns in pivot order, each taking its block's entries into the block's elimination. An
    // entry's row is looked up among the places the scale pass has just read, so that the passes
    // stream no list of entries of their own.
    ScaleOffDiagonal(ax, rs, plan, offx);
    const int* rowOf = plan.rowOf.data();
    const int* spans = plan.columnSpans.data();
    const int* passes = plan.blockPasses.data();
    BlockGrowths growths;
    growths.blocks = blockGrowths;
    for (int block = 0; block < analysis.nblocks;) {
        const int pass = passes[block];
        const int k1 = r[block];
        if (pass >= 0) {
            // A full block, or a run of blocks that take the same pass, by the pass of their size, L
            // rows and entries.
            const auto at = static_cast<std::size_t>(pass);
            if (passes[block + 1] == pass) {
                block = kFullBlockPasses.runs[at](ax, rs, plan, analysis, factors, block, growths);
                continue;
            }
            growths.Take(block, kFullBlockPasses.ones[at](ax, rs, plan, factors, block, k1));
            ++block;
            continue;
        }
        if (pass == kSingleRowPass) {
            // A singleton block: its pivot is its scaled entry; no growth.
            double pivot = 0.0;
            for (int p = spans[2 * k1]; p < spans[2 * k1 + 1]; ++p) {
                const int row = rowOf[p];
                if (row >= k1)
                    pivot = ax[p] / rs[row];
            }
            udiag[k1] = pivot;
            if (blockGrowths != nullptr)
                blockGrowths[block] = 1.0;
            ++block;
            continue;
        }
        double blockGrowth = 1.0;
        const int nk = r[block + 1] - k1;
        const Column* lColumns = plan.lColumns.data() + k1;
        const Column* uColumns = plan.uColumns.data() + k1;
        for (int k = 0; k < nk; ++k) {
            // Scatter the block's part of the scaled column into x and take its largest magnitude.
            double largestA = 0.0;
            for (int p = spans[2 * (k1 + k)]; p < spans[2 * (k1 + k) + 1]; ++p) {
                const int row = rowOf[p];
                const int local = row - k1;
                if (local < 0)
                    continue;
                const double value = ax[p] / rs[row];
                x[local] = value;
                if (std::fabs(value) > largestA)
                    largestA = std::fabs(value);
            }
            // Column k of U, in the order of the factors' pattern, updating the rest of x.
            double largestU = 0.0;
            const Column u = uColumns[k];
            for (int up = 0; up < u.count; ++up) {
                const int j = u.rows[up];
                const double ujk = x[j];
                x[j] = 0.0;
                u.values()[up] = ujk;
                if (std::fabs(ujk) > largestU)
                    largestU = std::fabs(ujk);
                const Column l = lColumns[j];
                for (int p = 0; p < l.count; ++p)
                    x[l.rows[p]] -= l.values()[p] * ujk;
            }
            const double ukk = x[k];
            x[k] = 0.0;
            if (ukk == 0.0) {
                // The rest of the block is left (the off-diagonal part holds its other columns'
                // entries all the same).
                for (int i = 0; i < nk; ++i)
                    x[i] = 0.0;
                blockGrowth = -1.0;
                break;
            }
            udiag[k + k1] = ukk;
            // Column k of L: the rest of x over the pivot.
            const Column l = lColumns[k];
            for (int p = 0; p < l.count; ++p) {
                const int i = l.rows[p];
                l.values()[p] = x[i] / ukk;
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
        growths.Take(block, blockGrowth);
        ++block;
    }
    growth = growths.growth;
    return growths.zeroPivot ? Outcome::ZeroPivot : Outcome::Factored;
}

double ReciprocalCondition(const klu_symbolic& analysis, const klu_numeric& factors) {
    const int n = analysis.n;
    const double* udiag = static_cast<const double*>(factors.Udiag);
    // The pivots two at a time, the extremes of each lane apart and then of both: a minimum and a
    // maximum are exact whatever the order they are taken in, and a zero or NaN pivot (which
    // makes the answer 0) is noted in either lane.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d zero = _mm_setzero_pd();
    __m128d smallestPair = _mm_set1_pd(HUGE_VAL);
    __m128d largestPair = zero;
    __m128d positivePair = _mm_castsi128_pd(_mm_set1_epi32(-1));
    int k = 0;
    for (; k + 1 < n; k += 2) {
        const __m128d magnitude = _mm_andnot_pd(sign, _mm_loadu_pd(udiag + k));
        positivePair = _mm_and_pd(positivePair, _mm_cmpgt_pd(magnitude, zero)); // false for zero or NaN
        smallestPair = _mm_min_pd(magnitude, smallestPair);
        largestPair = _mm_max_pd(magnitude, largestPair);
    }
    double lanes[2];
    _mm_storeu_pd(lanes, smallestPair);
    double smallest = std::min(lanes[0], lanes[1]);
    _mm_storeu_pd(lanes, largestPair);
    double largest = std::max(lanes[0], lanes[1]);
    bool singular = n == 0 || _mm_movemask_pd(positivePair) != 3;
    if (k < n) {
        const double magnitude = std::fabs(udiag[k]);
        singular |= !(magnitude > 0.0); // zero or NaN
        smallest = std::min(smallest, magnitude);
        largest = std::max(largest, magnitude);
    }
    if (singular)
        return 0.0;
    const double estimate = smallest / largest;
    return std::isnan(estimate) || estimate == 0.0 ? 0.0 : estimate;
}

namespace {

// Whether an entry of the L columns of the full block of N rows whose array is lu (see
// FullBlockLayout) is larger in magnitude than largest, or undefined.
template <int N> bool HasLargeMultiplier(double* lu, double largest) {
    const FullBlockColumns<N> columns{lu};
    bool large = false;
#pragma GCC unroll 8
    for (int k = 0; k + 1 < N; ++k) {
        const double* values = columns.LValues(k);
#pragma GCC unroll 8
        for (int p = 0; p < N - 1 - k; ++p)
            large |= !(std::fabs(values[p]) <= largest);
    }
    return large;
}

} // namespace

void FindStaleBlocks(const klu_symbolic& analysis, const klu_numeric& factors, double tolerance,
                     const double* blockGrowths, StaleBlocks& stale, const RefactorPlan* plan) {
    const double largestMultiplier = 1.0 / tolerance;
    stale.count = 0;
    stale.othersGrowth = 1.0;
    for (int block = 0; block < analysis.nblocks; ++block) {
        const int k1 = analysis.R[block];
        const int nk = analysis.R[block + 1] - k1;
        bool isStale = blockGrowths[block] < 0.0;
        if (nk > 1 && !isStale && plan != nullptr && plan->fullBlocks[static_cast<std::size_t>(block)] != 0) {
            // A full block's L columns lie where its size puts them.
            double* lu = static_cast<double*>(factors.LUbx[block]);
            isStale = WithFullBlockSize(
                nk, [&](auto size) { return HasLargeMultiplier<size.value>(lu, largestMultiplier); });
        } else if (nk > 1 && !isStale) {
            double* lu = static_cast<double*>(factors.LUbx[block]);
            for (int k = 0; k < nk && !isStale; ++k) {
                const Column l = ColumnOf(lu, factors.Lip + k1, factors.Llen + k1, k);
                for (int p = 0; p < l.count; ++p)
                    isStale |= !(std::fabs(l.values()[p]) <= largestMultiplier);
            }
        }
        if (isStale)
            stale.blocks[stale.count++] = block;
        else
            stale.othersGrowth = std::min(stale.othersGrowth, blockGrowths[block]);
    }
}

namespace {

// Factorises the full block of nk rows starting at k1 afresh with partial pivoting (see
// RepivotBlocks), its L rows named by their place in the kept order until the block's end,
// then by their new place, and moves the block's rows to their new places (pivot order, scale
// factors, rowMap). False for a block without a non-zero candidate for some pivot.
bool RepivotBlock(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                  klu_numeric& factors, int block, double tolerance, int* rowMap, double& blockGrowth) {
    const int k1 = analysis.R[block];
    const int nk = analysis.R[block + 1] - k1;
    const int* q = analysis.Q;
    int* pinv = factors.Pinv;
    int* pnum = factors.Pnum;
    double* rs = factors.Rs;
    double* udiag = static_cast<double*>(factors.Udiag);
    double* x = static_cast<double*>(factors.Xwork);
    double* lu = static_cast<double*>(factors.LUbx[block]);
    const int* lip = factors.Lip + k1;
    const int* llen = factors.Llen + k1;
    const int* uip = factors.Uip + k1;
    const int* ulen = factors.Ulen + k1;

    // chosen[k]: the row (by its place in the kept order) that pivots column k; place[i]: the
    // new place of row i, −1 until it pivots.
    int chosen[kMaxRepivotBlock];
    int place[kMaxRepivotBlock];
    for (int i = 0; i < nk; ++i) {
        place[i] = -1;
        x[i] = 0.0;
    }
    blockGrowth = 1.0;
    for (int k = 0; k < nk; ++k) {
        // The scaled column's part in the block; its off-diagonal entries stay as refactorised.
        const int column = q[k + k1];
        double largestA = 0.0;
        for (int p = ap[column]; p < ap[column + 1]; ++p) {
            const int row = pinv[ai[p]];
            const int local = row - k1;
            if (local < 0 || local >= nk)
                continue;
            const double value = ax[p] / rs[row];
            x[local] = value;
            largestA = std::max(largestA, std::fabs(value));
        }
        // Column k of U: the pivots so far, in their order, as Refactor takes them.
        double largestU = 0.0;
        const WritableColumn u = WritableColumnOf(lu, uip, ulen, k);
        for (int j = 0; j < k; ++j) {
            const double ujk = x[chosen[j]];
            x[chosen[j]] = 0.0;
            u.rows[j] = j;
            u.values[j] = ujk;
            largestU = std::max(largestU, std::fabs(ujk));
            const Column l = ColumnOf(lu, lip, llen, j);
            for (int p = 0; p < l.count; ++p)
                x[l.rows[p]] -= l.values()[p] * ujk;
        }
        // The pivot: the kept order's row while it is within the tolerance of the largest.
        int best = -1;
        double largest = 0.0;
        for (int i = 0; i < nk; ++i)
            if (place[i] < 0 && std::fabs(x[i]) > largest) {
                largest = std::fabs(x[i]);
                best = i;
            }
        if (best < 0) {
            for (int i = 0; i < nk; ++i)
                x[i] = 0.0;
            return false;
        }
        const int pivotRow = place[k] < 0 && std::fabs(x[k]) >= tolerance * largest ? k : best;
        chosen[k] = pivotRow;
        place[pivotRow] = k;
        const double ukk = x[pivotRow];
        x[pivotRow] = 0.0;
        udiag[k1 + k] = ukk;
        // Column k of L: the rows yet to pivot, over the pivot.
        const WritableColumn l = WritableColumnOf(lu, lip, llen, k);
        int count = 0;
        for (int i = 0; i < nk; ++i) {
            if (place[i] >= 0)
                continue;
            l.rows[count] = i;
            l.values[count] = x[i] / ukk;
            x[i] = 0.0;
            ++count;
        }
        largestU = std::max(largestU, std::fabs(ukk));
        if (largestU > 0.0)
            blockGrowth = std::min(blockGrowth, largestA / largestU);
    }
    // L's rows by their new places; the rows' pivot order and scale factors likewise.
    for (int k = 0; k < nk; ++k) {
        const WritableColumn l = WritableColumnOf(lu, lip, llen, k);
        for (int p = 0; p < llen[k]; ++p)
            l.rows[p] = place[l.rows[p]];
    }
    int keptRows[kMaxRepivotBlock];
    double keptScales[kMaxRepivotBlock];
    for (int i = 0; i < nk; ++i) {
        keptRows[i] = pnum[k1 + i];
        keptScales[i] = rs[k1 + i];
    }
    for (int k = 0; k < nk; ++k) {
        pnum[k1 + k] = keptRows[chosen[k]];
        rs[k1 + k] = keptScales[chosen[k]];
        pinv[pnum[k1 + k]] = k1 + k;
        rowMap[k1 + chosen[k]] = k1 + k;
    }
    return true;
}

} // namespace

bool RepivotBlocks(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                   klu_numeric& factors, double tolerance, const StaleBlocks& stale, int* rowMap,
                   double& growth, const RefactorPlan* plan) {
    const int* r = analysis.R;
    // Every listed block must take a new order in the room its factors have.
    for (int s = 0; s < stale.count; ++s) {
        const int block = stale.blocks[s];
        const int nk = r[block + 1] - r[block];
        if (nk > kMaxRepivotBlock || !FullBlock(factors, r[block], nk))
            return false;
    }
    growth = stale.othersGrowth;
    int done = 0;
    bool regular = true;
    for (; done < stale.count && regular; ++done) {
        double blockGrowth = 1.0;
        regular =
            RepivotBlock(ap, ai, ax, analysis, factors, stale.blocks[done], tolerance, rowMap, blockGrowth);
        growth = std::min(growth, blockGrowth);
    }
    // The off-diagonal entries name their rows by place: those of the moved rows sit in the
    // columns after the first listed block, at the places a plan lists for each block.
    if (regular && plan != nullptr) {
        int* offi = factors.Offi;
        const int* places = plan->reachingPlaces.data();
        for (int s = 0; s < stale.count; ++s)
            for (int e = plan->reachingStarts[static_cast<std::size_t>(stale.blocks[s])];
                 e < plan->reachingStarts[static_cast<std::size_t>(stale.blocks[s]) + 1]; ++e)
                offi[places[e]] = rowMap[offi[places[e]]];
    } else if (regular && stale.count > 0) {
        const int* offp = factors.Offp;
        int* offi = factors.Offi;
        for (int p = offp[r[stale.blocks[0] + 1]]; p < offp[analysis.n]; ++p)
            offi[p] = rowMap[offi[p]];
    }
    for (int s = 0; s < done; ++s)
        for (int k = r[stale.blocks[s]]; k < r[stale.blocks[s] + 1]; ++k)
            rowMap[k] = k;
    return regular;
}

namespace {

template <class Columns>
void SolveTransposedWith(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                         klu_numeric& factors, const Columns& columns, int steps, double* b, double* rhs) {
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* pnum = factors.Pnum;
    const double* rs = factors.Rs;
    double* x = static_cast<double*>(factors.Xwork);
    for (int k = 0; k < n; ++k)
        x[k] = b[q[k]];
    if (steps > 0)
        std::copy(b, b + n, rhs);
    SolveBlocks(analysis, factors, columns, x);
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
        SolveBlocks(analysis, factors, columns, x);
        for (int k = 0; k < n; ++k)
            b[pnum[k]] += x[k] / rs[k];
    }
}

// The residuals of the transposed solve for a block of N columns of the structure whose `count`
// entries each lie in the same rows (RefactorPlan::sharedEntryRows): each column's sum of
// SolveTransposedPlanned in the order of its entries, the N sums side by side, so that each
// row's value is read once for the block. spans: the block's columns' spans.
template <int N>
void SharedResiduals(const double* ax, const int* spans, const int* rows, int count, const double* solution,
                     const double* b, const int* q, double* x) {
    const double* columns[N];
    double sums[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        columns[k] = ax + spans[2 * k];
        sums[k] = 0.0;
    }
    TakeSharedTerms<N, SharedTerm::Add>(rows, count, columns, solution, sums);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        x[k] = b[q[k]] - sums[k];
}

// SharedResiduals for the block's size.
void SharedResidualsOf(int nk, const double* ax, const int* spans, const int* rows, int count,
                       const double* solution, const double* b, const int* q, double* x) {
    return WithFullBlockSize(nk, [&](auto size) {
        return SharedResiduals<size.value>(ax, spans, rows, count, solution, b, q, x);
    });
}

// The residual of the transposed solve for the columns of one block (those of pivot places k1 to
// k2 − 1): the residual of column q[k] into x[k], as SolveTransposedPlanned sums it.
void BlockResiduals(const double* ax, const RefactorPlan& plan, const int* q, int block, int k1, int k2,
                    const double* solution, const double* b, double* x) {
    const int* rowOf = plan.rowOf.data();
    const int* spans = plan.columnSpans.data();
    if (const int shared = plan.sharedEntryRows[static_cast<std::size_t>(block)]; shared > 0) {
        SharedResidualsOf(k2 - k1, ax, spans + 2 * k1, rowOf + spans[2 * k1], shared, solution, b, q + k1,
                          x + k1);
        return;
    }
    for (int k = k1; k < k2; ++k) {
        double sum = 0.0;
        for (int p = spans[2 * k]; p < spans[2 * k + 1]; ++p)
            sum += ax[p] * solution[rowOf[p]];
        x[k] = b[q[k]] - sum;
    }
}

// Where the entries of a block's columns of the structure lie, as the plan's column spans have
// them: column k's from starts[k] (the plan's column starts from the block's first column k1 on) to
// the structure's start of the column after it in the structure's order (ap at q[k1 + k] + 1), so
// that the columns that share their rows read one number each, and a column apart reads the
// structure's starts, which hold a number a column, not the plan's spans, which hold two. (The
// structure's starts and the column order are read where the caller keeps them, when a column
// apart needs them.)
struct BlockColumnStarts {
    const int* starts;
    const int* const& ap;
    const int* const& q;
    int k1;
    int Begin(int k) const { return starts[k]; }
    int End(int k) const { return ap[q[k1 + k] + 1]; }
};

// The sum of column k's terms of the transposed solve's residual, in the order of its entries.
[[gnu::always_inline]] inline double ColumnSum(const double* ax, const BlockColumnStarts& starts,
                                               const int* rowOf, int k, const double* solution) {
    double sum = 0.0;
    for (int p = starts.Begin(k); p < starts.End(k); ++p)
        sum += ax[p] * solution[rowOf[p]];
    return sum;
}

// The residual sums of a block of N columns of the structure whose columns from First on, up to
// the last Last, have their `shared` entries in the same rows: those side by side
// (TakeSharedTerms), the others column by column, each in the order of its entries.
template <int N, int First, int Last = 0>
[[gnu::always_inline]] inline void SharedColumnSums(const double* ax, const BlockColumnStarts& starts,
                                                    const int* rowOf, int shared, const double* solution,
                                                    double (&sums)[N]) {
    constexpr int kShared = N - First - Last;
#pragma GCC unroll 8
    for (int k = 0; k < First; ++k)
        sums[k] = ColumnSum(ax, starts, rowOf, k, solution);
    const double* columns[kShared];
    double part[kShared];
#pragma GCC unroll 8
    for (int k = 0; k < kShared; ++k) {
        columns[k] = ax + starts.Begin(First + k);
        part[k] = 0.0;
    }
    TakeSharedTerms<kShared, SharedTerm::Add>(rowOf + starts.Begin(First), shared, columns, solution, part);
#pragma GCC unroll 8
    for (int k = 0; k < kShared; ++k)
        sums[First + k] = part[k];
#pragma GCC unroll 8
    for (int k = N - Last; k < N; ++k)
        sums[k] = ColumnSum(ax, starts, rowOf, k, solution);
}

// BlockResiduals for a full block of N rows (see RefactorPlan::fullBlocks) into the block's
// residual in registers: the same sums in the same order, each taken from the block's part of
// the right-hand side, rhs.
template <int N>
[[gnu::always_inline]] inline void FullBlockResiduals(const double* ax, const RefactorPlan& plan, int block,
                                                      const BlockColumnStarts& starts, const double* solution,
                                                      const double (&rhs)[N], double (&residual)[N]) {
    const int* rowOf = plan.rowOf.data();
    double sums[N];
    if (const int shared = plan.sharedEntryRows[static_cast<std::size_t>(block)]; shared > 0) {
        SharedColumnSums<N, 0>(ax, starts, rowOf, shared, solution, sums);
    } else if (const int after = plan.sharedEntryRowsAfterFirst[static_cast<std::size_t>(block)]; after > 0) {
        SharedColumnSums<N, 1>(ax, starts, rowOf, after, solution, sums);
    } else if (const int before = plan.sharedEntryRowsBeforeLast[static_cast<std::size_t>(block)];
               before > 0) {
        SharedColumnSums<N, 0, 1>(ax, starts, rowOf, before, solution, sums);
    } else {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            sums[k] = ColumnSum(ax, starts, rowOf, k, solution);
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        residual[k] = rhs[k] - sums[k];
}

// What SolveTransposedRefinedOnce's blocks read and write.
struct RefineWork {
    const int* ap;
    const double* ax;
    const klu_symbolic& analysis;
    const klu_numeric& factors;
    const RefactorPlan& plan;
    const double* b;
    double* x;
    double* solution;
    double* correction;
};

// One full block of N rows of SolveTransposedRefinedOnce, its values held in registers from its
// right-hand side to its correction: the block's part of b (permuted by the column order) into
// the first solve, its solution (kept in x for the later blocks) scaled into `solution`, its
// residual, from the same part of b, into the second solve, whose solution goes to correction.
// Every number takes the operations the passes over memory give it, in their order. Rows and
// Order: how the block's L columns list their rows (see SolveFullBlockLower).
template <int N, LRows Rows, int Order>
[[gnu::always_inline]] inline void RefineFullBlock(const RefineWork& work, int block) {
    const klu_symbolic& analysis = work.analysis;
    const klu_numeric& factors = work.factors;
    const PlannedColumns columns{work.plan};
    const int* q = analysis.Q;
    const double* rs = factors.Rs;
    const double* b = work.b;
    double* solution = work.solution;
    double* correction = work.correction;
    const int k1 = analysis.R[block];
    double rhs[N];
    double xb[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        rhs[k] = b[q[k1 + k]];
        xb[k] = rhs[k];
    }
    const FullBlockPlace place =
        PlaceOfFullBlock<N>(analysis, factors, columns, block, columns.SharedOffList(block));
    SolveFullBlockUpperAt<N>(factors, place, work.x, xb);
    SolveFullBlockLowerAt<N, Rows, Order>(place.lu, xb);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        work.x[k1 + k] = xb[k];
    // (Two quotients a division, each the one a division of its own gives; the pair is put
    // together from the registers the solve leaves it in, not read back from memory.)
    int k = 0;
#pragma GCC unroll 4
    for (; k + 1 < N; k += 2)
        _mm_storeu_pd(solution + k1 + k, _mm_div_pd(_mm_set_pd(xb[k + 1], xb[k]), _mm_loadu_pd(rs + k1 + k)));
    if constexpr (N % 2 != 0)
        solution[k1 + N - 1] = xb[N - 1] / rs[k1 + N - 1];
    double residual[N];
    FullBlockResiduals<N>(work.ax, work.plan, block,
                          BlockColumnStarts{work.plan.columnStarts.data() + k1, work.ap, work.analysis.Q, k1},
                          solution, rhs, residual);
    SolveFullBlockUpperAt<N>(factors, place, correction, residual);
    SolveFullBlockLowerAt<N, Rows, Order>(place.lu, residual);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        correction[k1 + k] = residual[k];
}

// RefineFullBlock over the run of blocks of RefactorPlan::refineKinds' Kind (1 or more) from
// `block` on, as a chain's joints and bodies follow one another, the kind's size and L order
// taken once for the run (in a block of at most kMaxPickedBlock rows every order, ascending
// among them, in code of its own, each row known at compile time). Answers the block after the
// run.
template <int Kind> [[gnu::noinline]] int RefineFullBlockRun(const RefineWork& work, int block) {
    constexpr FullBlockKind kKind = FullBlockKindOf(Kind);
    constexpr LRows kRows = kKind.n <= kMaxPickedBlock ? LRows::Coded : kKind.rows;
    const int* kinds = work.plan.refineKinds.data();
    const int blocks = work.analysis.nblocks;
    // (A copy of its own, which no store of the blocks' values can reach, so that its numbers are
    // not read again for every block.)
    const RefineWork own = work;
    do
        RefineFullBlock<kKind.n, kRows, kKind.order>(own, block);
    while (++block < blocks && kinds[block] == Kind);
    return block;
}

// The codes of RefactorPlan::refineKinds' kinds, by kind (1 or more).
using RefineRun = int (*)(const RefineWork& work, int block);
template <int... Kinds>
constexpr std::array<RefineRun, sizeof...(Kinds) + 1> RefineRuns(std::integer_sequence<int, Kinds...>) {
    return {nullptr, &RefineFullBlockRun<Kinds + 1>...};
}
constexpr auto kRefineRuns = RefineRuns(std::make_integer_sequence<int, kFullBlockKinds>{});

// SolveTransposedPlanned with one refinement step, the two solves taken block by block together:
// a plan's columns have their entries within their block or above it (MakePlan), so a block's
// residual reads the first solve's solution of that block and earlier ones only, and the second
// solve can follow the first one block behind. Each block's first solve, its solution scaled,
// its residual and its second solve, in that order: every number takes the operations it takes
// in the passes one after the other, and the processor runs the two solves' chains of
// dependent operations side by side. x: the first solve's work; correction: the second's.
void SolveTransposedRefinedOnce(const int* ap, const double* ax, const klu_symbolic& analysis,
                                klu_numeric& factors, const RefactorPlan& plan, double* b, double* solution,
                                double* correction) {
    const PlannedColumns columns{plan};
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* r = analysis.R;
    const int* pnum = factors.Pnum;
    const double* rs = factors.Rs;
    double* x = static_cast<double*>(factors.Xwork);
    const RefineWork work{ap, ax, analysis, factors, plan, b, x, solution, correction};
    // The block's solution of the first solve, its residual and its correction. (A full block
    // takes its part of b itself.)
    const auto refine = [&](int block, auto solveCorrection) {
        const int k1 = r[block];
        const int k2 = r[block + 1];
        for (int k = k1; k < k2; ++k)
            x[k] = b[q[k]];
        SolveOtherBlock(analysis, factors, columns, block, x);
        int k = k1;
        for (; k + 1 < k2; k += 2)
            _mm_storeu_pd(solution + k, _mm_div_pd(_mm_set_pd(x[k + 1], x[k]), _mm_loadu_pd(rs + k)));
        if (k < k2)
            solution[k] = x[k] / rs[k];
        BlockResiduals(ax, plan, q, block, k1, k2, solution, b, correction);
        solveCorrection();
    };
    for (int block = 0; block < analysis.nblocks;) {
        const int kind = plan.refineKinds[static_cast<std::size_t>(block)];
        if (kind == 0) {
            refine(block, [&] { SolveOtherBlock(analysis, factors, columns, block, correction); });
            ++block;
            continue;
        }
        block = kRefineRuns[static_cast<std::size_t>(kind)](work, block);
    }
    // The corrections scaled (two quotients a division), then added.
    int k = 0;
    for (; k + 1 < n; k += 2) {
        double sums[2];
        _mm_storeu_pd(sums, _mm_add_pd(_mm_loadu_pd(solution + k),
                                       _mm_div_pd(_mm_loadu_pd(correction + k), _mm_loadu_pd(rs + k))));
        b[pnum[k]] = sums[0];
        b[pnum[k + 1]] = sums[1];
    }
    if (k < n)
        b[pnum[k]] = solution[k] + correction[k] / rs[k];
}

// SolveTransposedWith for a plan, the same operations in the same order, with the solution kept
// by its rows' places between the refinement's passes (in rhs), so that the residual finds each
// entry's value through the places the refactorisation has just read rather than through the
// structure's row indices. b keeps the right-hand side until the end, when it takes the solution.
// One refinement step takes the two solves together (SolveTransposedRefinedOnce), with the second
// n values of rhs for the correction.
void SolveTransposedPlanned(const int* ap, const double* ax, const klu_symbolic& analysis,
                            klu_numeric& factors, const RefactorPlan& plan, int steps, double* b,
                            double* rhs) {
    const int n = analysis.n;
    if (steps == 1) {
        SolveTransposedRefinedOnce(ap, ax, analysis, factors, plan, b, rhs, rhs + n);
        return;
    }
    const PlannedColumns columns{plan};
    const int* q = analysis.Q;
    const int* pnum = factors.Pnum;
    const double* rs = factors.Rs;
    double* x = static_cast<double*>(factors.Xwork);
    for (int k = 0; k < n; ++k)
        x[k] = b[q[k]];
    SolveBlocks(analysis, factors, columns, x);
    if (steps <= 0) {
        for (int k = 0; k < n; ++k)
            b[pnum[k]] = x[k] / rs[k];
        return;
    }
    double* solution = rhs;
    for (int k = 0; k < n; ++k)
        solution[k] = x[k] / rs[k];
    const int* r = analysis.R;
    for (int step = 0; step < steps; ++step) {
        // The residual of column q[k] (a row of the caller's matrix) goes to x[k].
        for (int block = 0; block < analysis.nblocks; ++block)
            BlockResiduals(ax, plan, q, block, r[block], r[block + 1], solution, b, x);
        SolveBlocks(analysis, factors, columns, x);
        if (step + 1 < steps) {
            for (int k = 0; k < n; ++k)
                solution[k] += x[k] / rs[k];
            continue;
        }
        for (int k = 0; k < n; ++k)
            b[pnum[k]] = solution[k] + x[k] / rs[k];
    }
}

} // namespace

namespace {

// Each of the `count` rows listed, distinct, less its terms of the N columns (columns[c][t] for the
// row listed t-th) times their multipliers, in the columns' order: x at the row listed read and
// written once. Two rows at a time, in the lanes of one vector: each lane takes the operations of
// its row alone, in their order. Up to kMaxStraightRows rows of up to kMaxStraightColumns columns
// in straight-line code (StepsToEnd over the pairs), more in a loop: the same operations.
template <int N>
[[gnu::always_inline]] inline void SubtractByRows(const int* rows, int count,
                                                  const double* const (&columns)[N],
                                                  const double (&multipliers)[N], double* x) {
    __m128d pairs[N];
#pragma GCC unroll 8
    for (int c = 0; c < N; ++c)
        pairs[c] = _mm_set1_pd(multipliers[c]);
    // (Compared unsigned: the straight-line code takes 0 to kMaxStraightRows rows only.)
    if (N <= kMaxStraightColumns && static_cast<unsigned>(count) <= static_cast<unsigned>(kMaxStraightRows)) {
        // The pairs counted from the one after the last, each place a constant from there.
        const int paired = count & ~1;
        const int* rowsEnd = rows + paired;
        const double* ends[N];
#pragma GCC unroll 8
        for (int c = 0; c < N; ++c)
            ends[c] = columns[c] + paired;
        // (Inlined at every step: a step called would take the pairs through memory.)
        const auto pair = [&](int i) __attribute__((always_inline)) {
            double* first = x + rowsEnd[-2 * i];
            double* second = x + rowsEnd[1 - 2 * i];
            __m128d value = _mm_loadh_pd(_mm_load_sd(first), second);
#pragma GCC unroll 8
            for (int c = 0; c < N; ++c)
                value = _mm_sub_pd(value, _mm_mul_pd(_mm_loadu_pd(ends[c] - 2 * i), pairs[c]));
            _mm_store_sd(first, value);
            _mm_storeh_pd(second, value);
        };
        StepsToEnd(paired / 2, pair);
        if (paired < count) {
            double value = x[rowsEnd[0]];
#pragma GCC unroll 8
            for (int c = 0; c < N; ++c)
                value -= ends[c][0] * multipliers[c];
            x[rowsEnd[0]] = value;
        }
        return;
    }
    int t = 0;
    for (; t + 1 < count; t += 2) {
        double* first = x + rows[t];
        double* second = x + rows[t + 1];
        __m128d value = _mm_loadh_pd(_mm_load_sd(first), second);
#pragma GCC unroll 8
        for (int c = 0; c < N; ++c)
            value = _mm_sub_pd(value, _mm_mul_pd(_mm_loadu_pd(columns[c] + t), pairs[c]));
        _mm_store_sd(first, value);
        _mm_storeh_pd(second, value);
    }
    if (t < count) {
        double value = x[rows[t]];
#pragma GCC unroll 8
        for (int c = 0; c < N; ++c)
            value -= columns[c][t] * multipliers[c];
        x[rows[t]] = value;
    }
}

// The off-diagonal part of the solve for a block of N columns that share their `count` rows
// (RefactorPlan::sharedOffRows), whose entries start at offx: each row's value less the terms of
// the block's columns in their order, as SolveBlocksOfA subtracts them, taken row by row (the
// rows of a column are distinct), so that each row's value is read and written once for the
// block. xb: the block's part of x, solved.
template <int N>
void ScatterSharedOff(const int* rows, int count, const double* offx, const double* xb, double* x) {
    double solved[N];
    const double* columns[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        solved[k] = xb[k];
        columns[k] = offx + k * count;
    }
    SubtractByRows<N>(rows, count, columns, solved, x);
}

// ScatterSharedOff for the block's size.
void ScatterSharedOffOf(int nk, const int* rows, int count, const double* offx, const double* xb, double* x) {
    return WithFullBlockSize(
        nk, [&](auto size) { return ScatterSharedOff<size.value>(rows, count, offx, xb, x); });
}

// Where SolveBlocksOfA puts each block's solved part of x once the block is done with it (no later
// block reads a block's own rows), in place of a pass over all of x after the solve: the copies and
// the sums that pass takes, row by row.
enum class SolvedTo {
    Result,        // b[q[k]] = x[k]: the solution, when no refinement follows
    Solution,      // solution[q[k]] = x[k], then x[k] = b[pnum[k]]: the first solve of a refined one,
                   // x then holding the right-hand side the first residual starts from
    AddedSolution, // solution[q[k]] += x[k], then x[k] = b[pnum[k]]: a correction before another step
    SummedResult,  // b[q[k]] = solution[q[k]] + x[k]: the last correction added into the solution
};

// What SolvedTo's ways read and write besides x.
struct SolvedEnds {
    const int* q;     // the column order
    const int* pnum;  // the row order
    double* b;        // the right-hand side, and the solution on return
    double* solution; // the solution between the refinement's steps, by the structure's columns
};

// Puts the solved value of pivot place k as `To` has it.
template <SolvedTo To>
[[gnu::always_inline]] inline void PutSolved(const SolvedEnds& ends, double* x, int k, double value) {
    if constexpr (To == SolvedTo::Result) {
        ends.b[ends.q[k]] = value;
    } else if constexpr (To == SolvedTo::Solution) {
        ends.solution[ends.q[k]] = value;
        x[k] = ends.b[ends.pnum[k]];
    } else if constexpr (To == SolvedTo::AddedSolution) {
        ends.solution[ends.q[k]] += value;
        x[k] = ends.b[ends.pnum[k]];
    } else {
        ends.b[ends.q[k]] = ends.solution[ends.q[k]] + value;
    }
}

// One block of SolveFullBlockRunOfA. InOrder: L's columns list their rows in ascending order
// (RefactorPlan::lInOrder), which are then known from their places, so that the block's part of x is
// held in registers throughout (a column's terms go to distinct rows, in any order alike). The
// block's solved part goes where `To` puts it.
template <int N, bool InOrder, SolvedTo To, class Columns>
[[gnu::always_inline]] inline void SolveFullBlockOfA(const klu_symbolic& analysis, const klu_numeric& factors,
                                                     const Columns& columns, const SolvedEnds& ends,
                                                     int block, double* x) {
    const int* r = analysis.R;
    const int* offp = factors.Offp;
    const int* offi = factors.Offi;
    const double* offx = static_cast<const double*>(factors.Offx);
    const double* udiag = static_cast<const double*>(factors.Udiag);
    const int k1 = r[block];
    double xb[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        xb[k] = x[k1 + k];
    const FullBlockColumns<N> full = FullColumnsOf<N>(factors, block);
    const double* pivots = udiag + k1;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        const int* lRows = full.LRows(k);
        const double* lValues = full.LValues(k);
        const double value = xb[k];
#pragma GCC unroll 8
        for (int p = 0; p < N - 1 - k; ++p)
            xb[InOrder ? k + 1 + p : lRows[p]] -= lValues[p] * value;
    }
#pragma GCC unroll 8
    for (int k = N - 1; k >= 0; --k) {
        const double* uValues = full.UValues(k);
        const double value = xb[k] / pivots[k];
        xb[k] = value;
#pragma GCC unroll 8
        for (int p = 0; p < k; ++p)
            xb[p] -= uValues[p] * value;
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        PutSolved<To>(ends, x, k1 + k, xb[k]);
    // The off-diagonal entries reach earlier blocks only.
    if (block > 0) {
        if (const int shared = columns.SharedOff(block); shared > 0) {
            const double* offColumns[N];
#pragma GCC unroll 8
            for (int k = 0; k < N; ++k)
                offColumns[k] = offx + offp[k1] + k * shared;
            SubtractByRows<N>(columns.SharedOffList(block), shared, offColumns, xb, x);
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < N; ++k) {
                const double value = xb[k];
                for (int p = offp[k1 + k]; p < offp[k1 + k + 1]; ++p)
                    x[offi[p]] -= offx[p] * value;
            }
        }
    }
}

// SolveBlocksOfA over the full blocks of N rows (see RefactorPlan::fullBlocks) from `block` down,
// as long as they follow one another (a chain's bodies): each block's L forward and U backward
// solves, then its columns' off-diagonal terms (those of ScatterSharedOff when its columns share
// their rows), the operations of the general pass in their order with U's row indices (0, 1, ...,
// k − 1) not read and every count known. The block's part of x stays in locals from its first
// update to its last, and the size is dispatched once for the run. Answers the block before the
// run.
template <int N, SolvedTo To, class Columns>
int SolveFullBlockRunOfA(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                         const SolvedEnds& ends, int block, double* x) {
    // Each block's code (RefactorPlan::solveKinds) tells both whether it continues the run and
    // whether its L rows are in order.
    int kind = columns.SolveKind(block);
    // (A copy of its own, which no store of the blocks' values can reach, so that its pointers are
    // not read again for every block.)
    const SolvedEnds own = ends;
    do {
        if (kind == 2 * N + 1)
            SolveFullBlockOfA<N, true, To>(analysis, factors, columns, own, block, x);
        else
            SolveFullBlockOfA<N, false, To>(analysis, factors, columns, own, block, x);
        --block;
        kind = block >= 0 ? columns.SolveKind(block) : 0;
    } while (kind == 2 * N || kind == 2 * N + 1);
    return block;
}

// Solves the block system of the factors, as klu_solve does: x holds the scaled, row-permuted b on
// entry; each block's part of the solution (of Qᵀ·x) goes where `To` puts it. The blocks come last
// to first, each solved with L forward and U backward, then its columns' off-diagonal entries taken
// from the earlier rows.
template <SolvedTo To, class Columns>
void SolveBlocksOfA(const klu_symbolic& analysis, const klu_numeric& factors, const Columns& columns,
                    const SolvedEnds& ends, double* x) {
    const int* r = analysis.R;
    const int* offp = factors.Offp;
    const int* offi = factors.Offi;
    const double* offx = static_cast<const double*>(factors.Offx);
    const double* udiag = static_cast<const double*>(factors.Udiag);
    for (int block = analysis.nblocks - 1; block >= 0; --block) {
        const int k1 = r[block];
        const int k2 = r[block + 1];
        const int nk = k2 - k1;
        if (columns.SolveKind(block) != 0) {
            const auto run = [&](auto size) {
                return SolveFullBlockRunOfA<size.value, To>(analysis, factors, columns, ends, block, x);
            };
            // The run's first block, which the loop steps before.
            block = WithFullBlockSize(nk, run) + 1;
            continue;
        }
        if (nk == 1) {
            x[k1] = x[k1] / udiag[k1];
        } else {
            double* xb = x + k1;
            for (int k = 0; k < nk; ++k) {
                const Column l = columns.L(block, k1, k);
                const double value = xb[k];
                for (int p = 0; p < l.count; ++p)
                    xb[l.rows[p]] -= l.values()[p] * value;
            }
            for (int k = nk - 1; k >= 0; --k) {
                const Column u = columns.U(block, k1, k);
                const double value = xb[k] / udiag[k1 + k];
                xb[k] = value;
                for (int p = 0; p < u.count; ++p)
                    xb[u.rows[p]] -= u.values()[p] * value;
            }
        }
        if (block > 0) {
            if (const int shared = columns.SharedOff(block); shared > 0) {
                ScatterSharedOffOf(nk, columns.SharedOffList(block), shared, offx + offp[k1], x + k1, x);
            } else {
                for (int k = k1; k < k2; ++k) {
                    const double value = x[k];
                    for (int p = offp[k]; p < offp[k + 1]; ++p)
                        x[offi[p]] -= offx[p] * value;
                }
            }
        }
        for (int k = k1; k < k2; ++k)
            PutSolved<To>(ends, x, k, x[k]);
    }
}

// The residual terms of N columns of the structure from `first` on whose entries lie in the same
// rows (RefactorPlan::sameRowRuns), subtracted from x at their rows' pivot places (rowOf) row by
// row: each row takes the columns' terms in the columns' order, as the solve subtracts them
// column by column (a column's rows are distinct), and is read and written once for the run. The
// run's columns follow one another in the structure with as many entries each, so that each
// column's entries start a column's count after the previous one's.
template <int N>
void SubtractSameRowRun(const int* ap, const double* ax, const int* rowOf, int first, const double* solution,
                        double* x) {
    const int start = ap[first];
    const int count = ap[first + 1] - start;
    const double* columns[N];
    double values[N];
#pragma GCC unroll 8
    for (int c = 0; c < N; ++c) {
        columns[c] = ax + start + c * count;
        values[c] = solution[first + c];
    }
    SubtractByRows<N>(rowOf + start, count, columns, values, x);
}

// SubtractSameRowRun for the run's length (2 to kMaxFullBlock).
void SubtractSameRowRunOf(int run, const int* ap, const double* ax, const int* rowOf, int first,
                          const double* solution, double* x) {
    switch (run) {
    case 2:
        return SubtractSameRowRun<2>(ap, ax, rowOf, first, solution, x);
    case 3:
        return SubtractSameRowRun<3>(ap, ax, rowOf, first, solution, x);
    case 4:
        return SubtractSameRowRun<4>(ap, ax, rowOf, first, solution, x);
    case 5:
        return SubtractSameRowRun<5>(ap, ax, rowOf, first, solution, x);
    case 6:
        return SubtractSameRowRun<6>(ap, ax, rowOf, first, solution, x);
    case 7:
        return SubtractSameRowRun<7>(ap, ax, rowOf, first, solution, x);
    default:
        return SubtractSameRowRun<8>(ap, ax, rowOf, first, solution, x);
    }
}

template <class Columns>
void SolveWith(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
               klu_numeric& factors, const Columns& columns, const int* rowOf, const int* runs, int steps,
               double* b, double* rhs) {
    const int n = analysis.n;
    const int* q = analysis.Q;
    const int* pnum = factors.Pnum;
    const int* pinv = factors.Pinv;
    const double* rs = factors.Rs;
    double* x = static_cast<double*>(factors.Xwork);
    // b permuted and scaled, two quotients a division.
    int k = 0;
    for (; k + 1 < n; k += 2)
        _mm_storeu_pd(x + k, _mm_div_pd(_mm_set_pd(b[pnum[k + 1]], b[pnum[k]]), _mm_loadu_pd(rs + k)));
    if (k < n)
        x[k] = b[pnum[k]] / rs[k];
    // b keeps the right-hand side until the end; the solution is kept in rhs between the steps.
    // The residual of row pnum[k] goes to x[k], which takes b's value there as the block solve moves
    // the solution out of it: each column's entries then subtracted at their rows' pivot places.
    double* solution = rhs;
    const SolvedEnds ends{q, pnum, b, solution};
    if (steps <= 0) {
        SolveBlocksOfA<SolvedTo::Result>(analysis, factors, columns, ends, x);
        return;
    }
    SolveBlocksOfA<SolvedTo::Solution>(analysis, factors, columns, ends, x);
    for (int step = 0; step < steps; ++step) {
        if (rowOf != nullptr) {
            for (int j = 0; j < n;) {
                if (const int run = runs[j]; run > 1) {
                    SubtractSameRowRunOf(run, ap, ax, rowOf, j, solution, x);
                    j += run;
                    continue;
                }
                // (A column's rows are distinct: two at a time, as a run's.)
                const double* column[1] = {ax + ap[j]};
                const double value[1] = {solution[j]};
                SubtractByRows<1>(rowOf + ap[j], ap[j + 1] - ap[j], column, value, x);
                ++j;
            }
        } else {
            for (int j = 0; j < n; ++j) {
                const double value = solution[j];
                for (int p = ap[j]; p < ap[j + 1]; ++p)
                    x[pinv[ai[p]]] -= ax[p] * value;
            }
        }
        DivideInPairs(x, rs, n);
        if (step + 1 < steps)
            SolveBlocksOfA<SolvedTo::AddedSolution>(analysis, factors, columns, ends, x);
        else
            SolveBlocksOfA<SolvedTo::SummedResult>(analysis, factors, columns, ends, x);
    }
}

} // namespace

void Solve(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis, klu_numeric& factors,
           int steps, double* b, double* rhs, const RefactorPlan* plan) {
    if (plan != nullptr)
        SolveWith(ap, ai, ax, analysis, factors, PlannedColumns{*plan}, plan->rowOf.data(),
                  plan->sameRowRuns.data(), steps, b, rhs);
    else
        SolveWith(ap, ai, ax, analysis, factors, StoredColumns{factors}, nullptr, nullptr, steps, b, rhs);
}

void SolveTransposed(const int* ap, const int* ai, const double* ax, const klu_symbolic& analysis,
                     klu_numeric& factors, int steps, double* b, double* rhs, const RefactorPlan* plan) {
    if (plan != nullptr)
        SolveTransposedPlanned(ap, ax, analysis, factors, *plan, steps, b, rhs);
    else
        SolveTransposedWith(ap, ai, ax, analysis, factors, StoredColumns{factors}, steps, b, rhs);
}

} // namespace RUzod::KluFactors
