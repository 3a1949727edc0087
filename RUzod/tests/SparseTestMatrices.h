#pragma once

// Sparse symmetric test matrices for the sparse LDLᵀ tests and benchmarks: dense conversion,
// grid Laplacians and random diagonally dominant matrices, all as full symmetric patterns with
// ascending rows.

#include "RUzod/sparse/SparseLDLTNumeric.h"
#include "RUzod/sparse/SparseLDLTSymbolic.h"

#include <cblas.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace RUzod::LinAlg::sparsetest {

// Kivano runs its numerical libraries on one thread; the tests and benchmarks do the same.
inline bool useSingleThreadedBlas() {
    openblas_set_num_threads(1);
    return true;
}

struct CscDeleter {
    void operator()(mf_csc* A) const { mf_csc_free(A); }
};
struct SolverDeleter {
    void operator()(mf_solver* S) const { mf_free(S); }
};
using CscPtr = std::unique_ptr<mf_csc, CscDeleter>;
using SolverPtr = std::unique_ptr<mf_solver, SolverDeleter>;

// The identity permutation of order n.
inline std::vector<int> identity(int n) {
    std::vector<int> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        p[i] = i;
    }
    return p;
}

// Entries by (column, row); std::map keeps rows ascending within a column.
using Entries = std::map<std::pair<int, int>, double>;

inline CscPtr fromEntries(int nrow, int ncol, const Entries& entries) {
    CscPtr A(mf_csc_new(nrow, ncol, static_cast<int>(entries.size())));
    int t = 0;
    for (const auto& [key, value] : entries) {
        A->rowIdx[t] = key.second;
        A->values[t] = value;
        ++A->colPtr[key.first + 1];
        ++t;
    }
    for (int c = 0; c < ncol; ++c) {
        A->colPtr[c + 1] += A->colPtr[c];
    }
    return A;
}

// A square dense matrix given row by row; zeros are left out of the pattern unless keepZeros.
inline CscPtr fromDense(int n, const std::vector<double>& rowMajor, bool keepZeros = false) {
    Entries entries;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const double v = rowMajor[static_cast<std::size_t>(r) * n + c];
            if (v != 0.0 || keepZeros) {
                entries[{c, r}] = v;
            }
        }
    }
    return fromEntries(n, n, entries);
}

// Column-major dense copy.
inline std::vector<double> toDense(const mf_csc& A) {
    std::vector<double> D(static_cast<std::size_t>(A.nrow) * A.ncol, 0.0);
    for (int c = 0; c < A.ncol; ++c) {
        for (int t = A.colPtr[c]; t < A.colPtr[c + 1]; ++t) {
            D[A.rowIdx[t] + static_cast<std::size_t>(c) * A.nrow] = A.values[t];
        }
    }
    return D;
}

// 5-point (2-D) or 7-point (3-D) Laplacian of an nx × ny × nz grid with Dirichlet boundaries.
inline CscPtr laplacian(int nx, int ny, int nz = 1) {
    Entries entries;
    const auto index = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
    const int dims = nz > 1 ? 3 : 2;
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                const int i = index(x, y, z);
                entries[{i, i}] = 2.0 * dims;
                const int neighbours[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z},
                                              {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
                for (const auto& nb : neighbours) {
                    if (nb[0] >= 0 && nb[0] < nx && nb[1] >= 0 && nb[1] < ny && nb[2] >= 0 && nb[2] < nz) {
                        entries[{i, index(nb[0], nb[1], nb[2])}] = -1.0;
                    }
                }
            }
        }
    }
    const int n = nx * ny * nz;
    return fromEntries(n, n, entries);
}

// Random symmetric matrix with about offPerColumn off-diagonal entries per column and values in
// [-1, 1]. With dominant set the diagonal exceeds each row's absolute sum, which makes it positive
// definite; otherwise the diagonal is drawn like the other entries.
inline CscPtr randomSymmetric(int n, int offPerColumn, unsigned seed, bool dominant = true) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Entries entries;
    std::vector<double> rowSum(static_cast<std::size_t>(n), 0.0);
    for (int c = 0; c < n; ++c) {
        for (int e = 0; e < offPerColumn; ++e) {
            const int r = pick(rng);
            if (r == c || entries.count({c, r}) != 0) {
                continue;
            }
            const double v = value(rng);
            entries[{c, r}] = v;
            entries[{r, c}] = v;
            rowSum[r] += std::fabs(v);
            rowSum[c] += std::fabs(v);
        }
    }
    for (int i = 0; i < n; ++i) {
        entries[{i, i}] = dominant ? rowSum[i] + 0.5 + std::fabs(value(rng)) : value(rng);
    }
    return fromEntries(n, n, entries);
}

// y = A·x for a square matrix.
inline std::vector<double> multiply(const mf_csc& A, const double* x) {
    std::vector<double> y(static_cast<std::size_t>(A.nrow), 0.0);
    for (int c = 0; c < A.ncol; ++c) {
        for (int t = A.colPtr[c]; t < A.colPtr[c + 1]; ++t) {
            y[A.rowIdx[t]] += A.values[t] * x[c];
        }
    }
    return y;
}

} // namespace RUzod::LinAlg::sparsetest
