/*
 * Fits a plane to weighted points by finding the direction in which they spread least. FitPlane
 * makes two passes over the input, one for the centroid and one for the covariance about it, then
 * hands the matrix to SymmetricEigen3. That solver reduces the matrix to tridiagonal form, lets
 * TridiagonalQL diagonalise it and sorts the results. The rotations of both stages gather in one
 * matrix, whose columns end as the eigenvectors.
 */
#include "zep/interaction/ZEPPlane.h"

#include <cmath>
#include <utility>

namespace ZEP {

namespace {

// The stride counts bytes, not doubles, so points may sit inside larger records; for packed
// triples it is 24, and index 2 starts at byte 48.
const double* At(const double* base, std::size_t index, std::size_t stride) {
    return reinterpret_cast<const double*>(reinterpret_cast<const char*>(base) + index * stride);
}

// QL iteration with implicit shifts on the tridiagonal matrix (diagonal d, sub-diagonal e, e[0]
// unused after the shift below), accumulating the rotations into the columns of v. At most 32
// iterations per eigenvalue; an eigenvalue that does not converge keeps what was reached.
void TridiagonalQL(double d[3], double e[3], double v[3][3]) {
    constexpr int n = 3;
    for (int i = 1; i < n; ++i)
        e[i - 1] = e[i];
    e[n - 1] = 0.0;
    for (int l = 0; l < n; ++l) {
        for (int iteration = 0; iteration < 32; ++iteration) {
            int m = l;
            for (; m < n - 1; ++m) {
                const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                // The relative test holds once the entry is too small to change the sum of its
                // diagonal neighbours in double precision; the absolute one catches tiny entries
                // where that sum is itself zero.
                if (std::fabs(e[m]) <= 1e-300 || std::fabs(e[m]) + dd == dd)
                    break;
            }
            if (m == l)
                break;
            // The shift estimates an eigenvalue from the leading 2 by 2 block. e[l] is not zero
            // here, because m would equal l otherwise, and giving r the sign of g keeps the
            // denominator away from zero. For diagonal (2, 2) and off-diagonal 1, g is 0 and r is
            // 1, so the shift is 2 - 1 = 1, an exact eigenvalue, and one sweep leaves 1 and 3.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::hypot(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? std::fabs(r) : -std::fabs(r)));
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            int i = m - 1;
            for (; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                r = std::hypot(f, g);
                e[i + 1] = r;
                // With f and g both zero no rotation is defined: the pending correction p is
                // applied, the matrix is split at m and the search for m starts again.
                if (r == 0.0) {
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < n; ++k) {
                    f = v[k][i + 1];
                    v[k][i + 1] = s * v[k][i] + c * f;
                    v[k][i] = c * v[k][i] - s * f;
                }
            }
            // r is reassigned during a sweep and may end at zero normally; i >= l tells the early
            // break apart from that case.
            if (r == 0.0 && i >= l)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        }
    }
}

} // namespace

void SymmetricEigen3(const double matrix[3][3], double values[3], double vectors[3][3]) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = matrix[i][j];
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // One plane rotation in the (y, z) plane clears the (x, z) entry: the matrix becomes
    // tridiagonal.
    if (a[0][2] != 0.0) {
        // r is positive because a[0][2] is not zero. With entries 3 and 4, r = 5, c = 0.6 and s =
        // 0.8: the new (x, y) entry is 0.6 * 3 + 0.8 * 4 = 5 and the (x, z) entry is -0.8 * 3 +
        // 0.6 * 4 = 0.
        const double r = std::hypot(a[0][1], a[0][2]);
        const double c = a[0][1] / r;
        const double s = a[0][2] / r;
        double t[3][3];
        // t = G^T a G with G = [[1, 0, 0], [0, c, -s], [0, s, c]].
        const double g[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        sum += g[k][i] * a[k][l] * g[l][j];
                t[i][j] = sum;
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                a[i][j] = t[i][j];
                // Starting the accumulation from G makes the final columns eigenvectors of the
                // input matrix, not of the tridiagonal one.
                v[i][j] = g[i][j];
            }
        a[0][2] = a[2][0] = 0.0;
    }
    double d[3] = {a[0][0], a[1][1], a[2][2]};
    double e[3] = {0.0, a[0][1], a[1][2]};
    TridiagonalQL(d, e, v);
    // Largest first; a stable insertion sort keeps equal values in their order.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && d[order[j]] > d[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    for (int i = 0; i < 3; ++i) {
        values[i] = d[order[i]];
        for (int k = 0; k < 3; ++k)
            vectors[k][i] = v[k][order[i]];
    }
}

void FitPlane(std::size_t count, const double* points, std::size_t pointStride, const double* weights,
              std::size_t weightStride, double result[4]) {
    const auto weight = [&](std::size_t i) {
        return weights != nullptr ? *At(weights, i, weightStride) : 1.0;
    };
    double total = 0.0;
    double centre[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < count; ++i) {
        const double* p = At(points, i, pointStride);
        const double w = weight(i);
        total += w;
        for (int k = 0; k < 3; ++k)
            centre[k] += w * p[k];
    }
    // With no points, or weights that are all zero, this is 0 / 0 and the coefficients come out as
    // NaN.
    for (double& c : centre)
        c /= total;
    double m[3][3] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const double* p = At(points, i, pointStride);
        const double w = weight(i);
        const double q[3] = {w * (p[0] - centre[0]), w * (p[1] - centre[1]), w * (p[2] - centre[2])};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] += q[r] * q[c];
    }
    for (auto& row : m)
        for (double& x : row)
            x /= total;
    double values[3];
    double vectors[3][3];
    SymmetricEigen3(m, values, vectors);
    // The values are sorted largest first, so column 2 belongs to the smallest. For (0, 0, 2), (1,
    // 0, 2) and (0, 1, 2) the z spread is 0, which gives the normal (0, 0, 1) and d = -2. Points
    // on one line leave the normal free to be any perpendicular.
    const double n[3] = {vectors[0][2], vectors[1][2], vectors[2][2]};
    result[0] = n[0];
    result[1] = n[1];
    result[2] = n[2];
    result[3] = -(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2]);
}

} // namespace ZEP
