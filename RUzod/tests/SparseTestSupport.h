#pragma once
// Random sparse matrices and dense reference results shared by the sparse matrix and factor
// object tests.

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kiv_test {

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

// A quiet NaN, for entries a test expects to be overwritten, left alone or carried through.
inline const double notANumber = std::numeric_limits<double>::quiet_NaN();

// A rows x cols matrix with about density·rows·cols stored elements whose rows are listed in
// random order within each column (so nothing may rely on sorted columns).
inline MatrixCCS<double> RandomSparse(int rows, int cols, double density, std::mt19937& rng,
                                      bool shuffled = true) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::bernoulli_distribution keep(density);
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < cols; ++j) {
        std::vector<int> column;
        for (int i = 0; i < rows; ++i)
            if (keep(rng))
                column.push_back(i);
        if (shuffled)
            std::shuffle(column.begin(), column.end(), rng);
        for (int i : column) {
            rowIdx.push_back(i);
            values.push_back(value(rng));
        }
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    return MatrixCCS<double>(rows, cols, colPtr.back(), colPtr.data(), rowIdx.data(), values.data());
}

inline MatrixFC<double> RandomDense(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    MatrixFC<double> m(rows, cols);
    for (int k = 0; k < m.n; ++k)
        m.data[k] = value(rng);
    return m;
}

// Y = beta*Y + alpha*op(A)*op(B) by OpenBLAS.
inline void ReferenceGemm(const MatrixFC<double>& a, const MatrixFC<double>& b, MatrixFC<double>& y,
                          bool transA, bool transB, double alpha, double beta) {
    const int m = transA ? a.nCol : a.nRow;
    const int k = transA ? a.nRow : a.nCol;
    const int n = transB ? b.nRow : b.nCol;
    cblas_dgemm(CblasColMajor, transA ? CblasTrans : CblasNoTrans, transB ? CblasTrans : CblasNoTrans, m, n,
                k, alpha, a.data, std::max(1, a.nRow), b.data, std::max(1, b.nRow), beta, y.data,
                std::max(1, y.nRow));
}

inline double MaxAbsDifference(const MatrixFC<double>& a, const MatrixFC<double>& b) {
    double d = 0.0;
    for (int k = 0; k < a.n; ++k)
        d = std::max(d, std::fabs(a.data[k] - b.data[k]));
    return d;
}

inline bool ColumnsSorted(const MatrixCCS<double>& m) {
    for (int j = 0; j < m.nCol; ++j)
        for (int k = m.colPtr[j] + 1; k < m.colPtr[j + 1]; ++k)
            if (m.rowIdx[k - 1] >= m.rowIdx[k])
                return false;
    return true;
}

// The 2-D Laplacian of a g x g grid (5-point stencil), symmetric positive definite; with
// lowerOnly only the lower triangle is stored.
inline MatrixCCS<double> Laplacian2D(int g, bool lowerOnly) {
    const int n = g * g;
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        const int x = j % g, yy = j / g;
        const auto add = [&](int r, double v) {
            if (!lowerOnly || r >= j) {
                rowIdx.push_back(r);
                values.push_back(v);
            }
        };
        if (yy > 0)
            add(j - g, -1.0);
        if (x > 0)
            add(j - 1, -1.0);
        add(j, 4.0);
        if (x < g - 1)
            add(j + 1, -1.0);
        if (yy < g - 1)
            add(j + g, -1.0);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    return MatrixCCS<double>(n, n, colPtr.back(), colPtr.data(), rowIdx.data(), values.data());
}

} // namespace kiv_test
