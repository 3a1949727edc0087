#include "RUzod/linalg/LUFullPivot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
// GCC's vector intrinsic headers fill unused lanes from deliberately undefined values, which
// its own uninitialised-value warnings report once the intrinsics are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#include <array>
#include <span>
#include <utility>
#include <vector>

// The elimination below must round exactly as the plain loop `row[j] -= f * pivotRow[j]` does, so
// that pivots and ranks never depend on the machine: this file is compiled without contraction of
// multiplications and subtractions into fused operations (see the library's CMakeLists.txt).

namespace RUzod::LinAlg {

namespace {

// The largest magnitude in the block after an elimination pass, NaN ignored, and the first row
// holding it; -1 when the pass had no rows.
struct PassResult {
    double largest = -1;
    std::size_t row = 0;
};

// Row kernels of one instruction set. One eliminates a row over columns [begin, end):
// row[j] ← row[j] − f·pivotRow[j], and answers the largest magnitude of the new values, NaN
// ignored, 0 for none. Two does the same for two rows, sharing the loads of the pivot row.
// Largest answers the largest magnitude of count values.

struct PlainRows {
    static double One(double* row, const double* pivotRow, std::size_t begin, std::size_t end, double f) {
        double largest = 0;
        for (std::size_t j = begin; j < end; ++j) {
            const double value = row[j] - f * pivotRow[j];
            row[j] = value;
            const double magnitude = std::abs(value);
            if (magnitude > largest)
                largest = magnitude;
        }
        return largest;
    }
    static void Two(double* row0, double* row1, const double* pivotRow, std::size_t begin, std::size_t end,
                    double f0, double f1, double* largest) {
        largest[0] = One(row0, pivotRow, begin, end, f0);
        largest[1] = One(row1, pivotRow, begin, end, f1);
    }
    static double Largest(const double* values, std::size_t count) {
        double largest = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const double magnitude = std::abs(values[j]);
            if (magnitude > largest)
                largest = magnitude;
        }
        return largest;
    }
};

// The vector forms take the maximum as max(candidate, running): a NaN candidate leaves the running
// value, as the comparison of the plain form does.

__attribute__((target("avx2"))) inline double ReduceLargest(__m256d largest) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

struct Avx2Rows {
    __attribute__((target("avx2"))) static double One(double* row, const double* pivotRow, std::size_t begin,
                                                      std::size_t end, double f) {
        const __m256d signBit = _mm256_set1_pd(-0.0);
        const __m256d factor = _mm256_set1_pd(f);
        __m256d largest0 = _mm256_setzero_pd();
        std::size_t j = begin;
        for (; j + 4 <= end; j += 4) {
            const __m256d a =
                _mm256_sub_pd(_mm256_loadu_pd(row + j), _mm256_mul_pd(factor, _mm256_loadu_pd(pivotRow + j)));
            _mm256_storeu_pd(row + j, a);
            largest0 = _mm256_max_pd(_mm256_andnot_pd(signBit, a), largest0);
        }
        double largest = ReduceLargest(largest0);
        for (; j < end; ++j) {
            const double value = row[j] - f * pivotRow[j];
            row[j] = value;
            if (std::abs(value) > largest)
                largest = std::abs(value);
        }
        return largest;
    }
    __attribute__((target("avx2"))) static void Two(double* row0, double* row1, const double* pivotRow,
                                                    std::size_t begin, std::size_t end, double f0, double f1,
                                                    double* largest) {
        const __m256d signBit = _mm256_set1_pd(-0.0);
        const __m256d factor0 = _mm256_set1_pd(f0);
        const __m256d factor1 = _mm256_set1_pd(f1);
        __m256d largest0 = _mm256_setzero_pd();
        __m256d largest1 = _mm256_setzero_pd();
        std::size_t j = begin;
        for (; j + 4 <= end; j += 4) {
            const __m256d p = _mm256_loadu_pd(pivotRow + j);
            const __m256d a0 = _mm256_sub_pd(_mm256_loadu_pd(row0 + j), _mm256_mul_pd(factor0, p));
            const __m256d a1 = _mm256_sub_pd(_mm256_loadu_pd(row1 + j), _mm256_mul_pd(factor1, p));
            _mm256_storeu_pd(row0 + j, a0);
            _mm256_storeu_pd(row1 + j, a1);
            largest0 = _mm256_max_pd(_mm256_andnot_pd(signBit, a0), largest0);
            largest1 = _mm256_max_pd(_mm256_andnot_pd(signBit, a1), largest1);
        }
        double l0 = ReduceLargest(largest0);
        double l1 = ReduceLargest(largest1);
        for (; j < end; ++j) {
            const double v0 = row0[j] - f0 * pivotRow[j];
            const double v1 = row1[j] - f1 * pivotRow[j];
            row0[j] = v0;
            row1[j] = v1;
            if (std::abs(v0) > l0)
                l0 = std::abs(v0);
            if (std::abs(v1) > l1)
                l1 = std::abs(v1);
        }
        largest[0] = l0;
        largest[1] = l1;
    }
    __attribute__((target("avx2"))) static double Largest(const double* values, std::size_t count) {
        const __m256d signBit = _mm256_set1_pd(-0.0);
        __m256d largest0 = _mm256_setzero_pd();
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4)
            largest0 = _mm256_max_pd(_mm256_andnot_pd(signBit, _mm256_loadu_pd(values + j)), largest0);
        double largest = ReduceLargest(largest0);
        for (; j < count; ++j)
            if (std::abs(values[j]) > largest)
                largest = std::abs(values[j]);
        return largest;
    }
};

// Lanes outside a row load as zeros and leave the maxima as they are.
struct Avx512Rows {
    __attribute__((target("avx512f"))) static double One(double* row, const double* pivotRow,
                                                         std::size_t begin, std::size_t end, double f) {
        const __m512d factor = _mm512_set1_pd(f);
        __m512d largest = _mm512_setzero_pd();
        for (std::size_t j = begin; j < end; j += 8) {
            const auto lanes = static_cast<__mmask8>(end - j >= 8 ? 0xFF : (1u << (end - j)) - 1);
            const __m512d a =
                _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, row + j),
                              _mm512_mul_pd(factor, _mm512_maskz_loadu_pd(lanes, pivotRow + j)));
            _mm512_mask_storeu_pd(row + j, lanes, a);
            largest = _mm512_max_pd(_mm512_abs_pd(a), largest);
        }
        return _mm512_reduce_max_pd(largest);
    }
    __attribute__((target("avx512f"))) static void Two(double* row0, double* row1, const double* pivotRow,
                                                       std::size_t begin, std::size_t end, double f0,
                                                       double f1, double* largest) {
        const __m512d factor0 = _mm512_set1_pd(f0);
        const __m512d factor1 = _mm512_set1_pd(f1);
        __m512d largest0 = _mm512_setzero_pd();
        __m512d largest1 = _mm512_setzero_pd();
        std::size_t j = begin;
        for (; j + 8 <= end; j += 8) {
            const __m512d p = _mm512_loadu_pd(pivotRow + j);
            const __m512d a0 = _mm512_sub_pd(_mm512_loadu_pd(row0 + j), _mm512_mul_pd(factor0, p));
            const __m512d a1 = _mm512_sub_pd(_mm512_loadu_pd(row1 + j), _mm512_mul_pd(factor1, p));
            _mm512_storeu_pd(row0 + j, a0);
            _mm512_storeu_pd(row1 + j, a1);
            largest0 = _mm512_max_pd(_mm512_abs_pd(a0), largest0);
            largest1 = _mm512_max_pd(_mm512_abs_pd(a1), largest1);
        }
        if (j < end) {
            const auto lanes = static_cast<__mmask8>((1u << (end - j)) - 1);
            const __m512d p = _mm512_maskz_loadu_pd(lanes, pivotRow + j);
            const __m512d a0 =
                _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, row0 + j), _mm512_mul_pd(factor0, p));
            const __m512d a1 =
                _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, row1 + j), _mm512_mul_pd(factor1, p));
            _mm512_mask_storeu_pd(row0 + j, lanes, a0);
            _mm512_mask_storeu_pd(row1 + j, lanes, a1);
            largest0 = _mm512_max_pd(_mm512_abs_pd(a0), largest0);
            largest1 = _mm512_max_pd(_mm512_abs_pd(a1), largest1);
        }
        largest[0] = _mm512_reduce_max_pd(largest0);
        largest[1] = _mm512_reduce_max_pd(largest1);
    }
    __attribute__((target("avx512f"))) static double Largest(const double* values, std::size_t count) {
        __m512d largest = _mm512_setzero_pd();
        for (std::size_t j = 0; j < count; j += 8) {
            const auto lanes = static_cast<__mmask8>(count - j >= 8 ? 0xFF : (1u << (count - j)) - 1);
            largest = _mm512_max_pd(_mm512_abs_pd(_mm512_maskz_loadu_pd(lanes, values + j)), largest);
        }
        return _mm512_reduce_max_pd(largest);
    }
};

// Starts the elimination of a row: carries out the pending column exchange, stores the
// multiplier and answers it.
inline double StartRow(double* row, std::size_t i, std::size_t exchangedCol, double pivot) {
    if (exchangedCol != i)
        std::swap(row[i], row[exchangedCol]);
    const double f = row[i] / pivot;
    row[i] = f;
    return f;
}

// One elimination pass of step i on the rows below the pivot row i of the row-major block A
// (rows × cols): first the pending exchange of columns i and exchangedCol, then
// f = A(k, i) / A(i, i), A(k, j) ← A(k, j) − f·A(i, j) for j > i, and f stored in A(k, i).
// Answers the largest new magnitude and the first row holding it, so that the next pivot search
// reads one row only. Passes alternate their direction (upward: from the last row to the first),
// so that each starts on the rows the one before left in the cache; the upward pass keeps an
// equal magnitude of an earlier row.
template <class Rows>
PassResult EliminatePass(double* A, std::size_t rows, std::size_t cols, std::size_t i,
                         std::size_t exchangedCol, bool upward) {
    const double* pivotRow = A + i * cols;
    const double pivot = pivotRow[i];
    const std::size_t first = i + 1;
    const auto rowAt = [A, cols](std::size_t k) { return A + k * cols; };
    PassResult best;
    const auto keep = [&best](double largest, std::size_t k) {
        if (largest > best.largest) {
            best.largest = largest;
            best.row = k;
        }
    };
    const auto keepEarlier = [&best](double largest, std::size_t k) {
        if (largest >= best.largest) {
            best.largest = largest;
            best.row = k;
        }
    };
    double largest[2];
    if (!upward) {
        std::size_t k = first;
        for (; k + 2 <= rows; k += 2) {
            double* row0 = rowAt(k);
            double* row1 = rowAt(k + 1);
            const double f0 = StartRow(row0, i, exchangedCol, pivot);
            const double f1 = StartRow(row1, i, exchangedCol, pivot);
            Rows::Two(row0, row1, pivotRow, first, cols, f0, f1, largest);
            keep(largest[0], k);
            keep(largest[1], k + 1);
        }
        if (k < rows)
            keep(Rows::One(rowAt(k), pivotRow, first, cols, StartRow(rowAt(k), i, exchangedCol, pivot)), k);
    } else {
        std::size_t k = rows; // rows first … k − 1 remain
        for (; k >= first + 2; k -= 2) {
            double* row0 = rowAt(k - 2);
            double* row1 = rowAt(k - 1);
            const double f1 = StartRow(row1, i, exchangedCol, pivot);
            const double f0 = StartRow(row0, i, exchangedCol, pivot);
            Rows::Two(row0, row1, pivotRow, first, cols, f0, f1, largest);
            keepEarlier(largest[1], k - 1);
            keepEarlier(largest[0], k - 2);
        }
        if (k > first)
            keepEarlier(Rows::One(rowAt(first), pivotRow, first, cols,
                                  StartRow(rowAt(first), i, exchangedCol, pivot)),
                        first);
    }
    return best;
}

using EliminatePassFn = PassResult (*)(double* A, std::size_t rows, std::size_t cols, std::size_t i,
                                       std::size_t exchangedCol, bool upward);
using LargestMagnitudeFn = double (*)(const double* values, std::size_t count);

struct Kernels {
    EliminatePassFn eliminatePass;
    LargestMagnitudeFn largestMagnitude;
};

template <class Rows> constexpr Kernels KernelsOf() {
    return {EliminatePass<Rows>, Rows::Largest};
}

const Kernels& SelectKernels() {
    static const Kernels kernels = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            return KernelsOf<Avx512Rows>();
        if (__builtin_cpu_supports("avx2"))
            return KernelsOf<Avx2Rows>();
        return KernelsOf<PlainRows>();
    }();
    return kernels;
}

// Blocks of at most this many elements (3 × 3 rotational measures, short constraint sets) are
// factorised faster by scanning the whole remaining block at every step than through the kept
// maxima and the vector kernels.
constexpr std::size_t kSmallBlock = 200;

// The elimination of a small block: the same steps, with a plain scan for each pivot.
template <class I>
I FactorSmall(double* A, std::size_t rows, std::size_t cols, I* rowPerm, I* colPerm, double exchangeThreshold,
              double singularityTolerance) {
    for (std::size_t i = 0;; ++i) {
        if (i >= rows)
            return static_cast<I>(rows);
        if (i == cols)
            return static_cast<I>(cols);
        const double c = std::abs(A[i * cols + i]);
        double d = c;
        std::size_t pivotRow = i;
        std::size_t pivotCol = i;
        const std::size_t lastRow = rowPerm != nullptr ? rows : i + 1;
        const std::size_t lastCol = colPerm != nullptr ? cols : i + 1;
        for (std::size_t r = i; r < lastRow; ++r) {
            const double* row = A + r * cols;
            for (std::size_t q = i; q < lastCol; ++q) {
                const double magnitude = std::abs(row[q]);
                if (magnitude > d) {
                    d = magnitude;
                    pivotRow = r;
                    pivotCol = q;
                }
            }
        }
        if (d < singularityTolerance)
            return static_cast<I>(i);
        if (d > c * exchangeThreshold) {
            if (pivotRow != i) {
                std::swap_ranges(A + i * cols, A + i * cols + cols, A + pivotRow * cols);
                std::swap(rowPerm[i], rowPerm[pivotRow]);
            }
            if (pivotCol != i) {
                for (std::size_t r = 0; r < rows; ++r)
                    std::swap(A[r * cols + i], A[r * cols + pivotCol]);
                std::swap(colPerm[i], colPerm[pivotCol]);
            }
        }
        const double* pivotRowData = A + i * cols;
        const double pivot = pivotRowData[i];
        for (std::size_t k = i + 1; k < rows; ++k) {
            double* row = A + k * cols;
            const double f = row[i] / pivot;
            for (std::size_t j = i + 1; j < cols; ++j)
                row[j] -= f * pivotRowData[j];
            row[i] = f;
        }
    }
}

// Right-looking elimination on rows. With both permutations, each elimination pass also keeps the
// largest magnitude of the remaining block and the first row holding it, so the pivot search of the
// next step reads one row instead of the whole block. Row maxima in row order, the first column of
// that magnitude within the row, and the diagonal kept on a tie choose the same element as a scan of
// the block row by row, strictly larger replacing the candidate. A column exchange is carried out
// in the rows below the pivot by the following pass, while they are read anyway.
template <class I>
I Factor(double* A, I m, I n, I* rowPerm, I* colPerm, double exchangeThreshold, double singularityTolerance) {
    if (m == 0 || n == 0)
        return 0;
    if (rowPerm != nullptr)
        for (I k = 0; k < m; ++k)
            rowPerm[k] = k;
    if (colPerm != nullptr)
        for (I k = 0; k < n; ++k)
            colPerm[k] = k;

    const auto rows = static_cast<std::size_t>(m);
    const auto cols = static_cast<std::size_t>(n);
    if (rows * cols <= kSmallBlock)
        return FactorSmall(A, rows, cols, rowPerm, colPerm, exchangeThreshold, singularityTolerance);

    const Kernels& kernels = SelectKernels();
    const auto rowAt = [A, cols](std::size_t r) { return A + r * cols; };
    const bool completeSearch = rowPerm != nullptr && colPerm != nullptr;

    // The largest magnitude of rows i… and columns i… of the block, and the first row holding it.
    double blockLargest = -1;
    std::size_t blockLargestRow = 0;
    if (completeSearch) {
        for (std::size_t r = 0; r < rows; ++r) {
            const double largest = kernels.largestMagnitude(rowAt(r), cols);
            if (largest > blockLargest) {
                blockLargest = largest;
                blockLargestRow = r;
            }
        }
    }

    for (std::size_t i = 0;; ++i) {
        if (i >= rows)
            return m;
        if (i == cols)
            return n;

        double* pivotRowData = rowAt(i);
        const double c = std::abs(pivotRowData[i]);
        double d = c;
        std::size_t pivotRow = i;
        std::size_t pivotCol = i;
        if (completeSearch) {
            if (blockLargest > c) {
                d = blockLargest;
                pivotRow = blockLargestRow;
                const double* row = rowAt(pivotRow);
                for (std::size_t q = i; q < cols; ++q) {
                    if (std::abs(row[q]) == d) {
                        pivotCol = q;
                        break;
                    }
                }
            }
        } else if (rowPerm != nullptr) {
            for (std::size_t r = i + 1; r < rows; ++r) {
                const double magnitude = std::abs(rowAt(r)[i]);
                if (magnitude > d) {
                    d = magnitude;
                    pivotRow = r;
                }
            }
        } else if (colPerm != nullptr) {
            for (std::size_t q = i + 1; q < cols; ++q) {
                const double magnitude = std::abs(pivotRowData[q]);
                if (magnitude > d) {
                    d = magnitude;
                    pivotCol = q;
                }
            }
        }
        if (d < singularityTolerance)
            return static_cast<I>(i);

        std::size_t exchangedCol = i;
        if (d > c * exchangeThreshold) {
            if (pivotRow != i) {
                std::swap_ranges(pivotRowData, pivotRowData + cols, rowAt(pivotRow));
                std::swap(rowPerm[i], rowPerm[pivotRow]);
            }
            if (pivotCol != i) {
                exchangedCol = pivotCol;
                std::swap(colPerm[i], colPerm[pivotCol]);
                for (std::size_t r = 0; r <= i; ++r)
                    std::swap(rowAt(r)[i], rowAt(r)[pivotCol]);
            }
        }

        const PassResult pass = kernels.eliminatePass(A, rows, cols, i, exchangedCol, i % 2 == 0);
        blockLargest = pass.largest;
        blockLargestRow = pass.row;
    }
}

// countRank asks for the rank as the count of diagonal entries of magnitude at least the
// tolerance instead of the given one.
template <class I>
I Solve(const double* LU, I m, I n, double* B, I nrhs, const I* rowPerm, const I* colPerm, bool countRank,
        I rank, double tolerance) {
    if (m == 0 || n == 0) {
        I nonZero = 0;
        for (I k = 0; k < m * nrhs; ++k)
            if (B[k] != 0)
                ++nonZero;
        return nonZero;
    }
    if (colPerm != nullptr && n > m)
        return nrhs * (n - m);

    // Small systems (the 3×3 solves that rotation measures make at every step) work on the stack.
    const auto size = static_cast<std::size_t>(m * nrhs);
    std::array<double, 64> small;
    std::vector<double> large(size > small.size() ? size : 0);
    const std::span<double> W(size > small.size() ? large.data() : small.data(), size);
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
            double value = W[row * nrhs + k];
            for (I t = row + 1; t < r; ++t)
                value -= LU[row * n + t] * W[t * nrhs + k];
            W[row * nrhs + k] = value / LU[row * n + row];
        }
    }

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
    return Solve<int>(LU, m, std::max(n, 0), B, nrhs, rowPerm, colPerm, rank < 0, std::max(rank, 0),
                      tolerance);
}

std::uint64_t LUSolveFullPivot(const double* LU, std::uint64_t m, std::uint64_t n, double* B,
                               std::uint64_t nrhs, const std::uint64_t* rowPerm, const std::uint64_t* colPerm,
                               std::uint64_t rank, double tolerance) {
    return Solve<std::uint64_t>(LU, m, n, B, nrhs, rowPerm, colPerm, false, rank, tolerance);
}

} // namespace RUzod::LinAlg
