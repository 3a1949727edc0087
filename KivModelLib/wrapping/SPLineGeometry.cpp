/*
 * Multiplies and offsets 3-D triples, measures distances and places evenly spaced points along a
 * polyline. ResamplePolyline makes two passes: the first measures the legs and their unit
 * directions, the second walks along them and writes the points. No state is kept between calls.
 */
#include "KivModelLib/wrapping/SPLineGeometry.h"

#include <cmath>
#include <vector>

void MulMat3Vec(const double* m, const double* v, double* out) {
    // Copying v first lets out be the same triple as v; out must not overlap m, which is still
    // read while out is written.
    const double x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z;
}

void AddMulMat3Vec(const double* a, const double* m, const double* v, double* out) {
    double mv[3];
    MulMat3Vec(m, v, mv);
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + mv[i];
}

double PointDistance(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void ResamplePolyline(const double* a, const double* b, int k, const double* given, int n, double* out,
                      double& length, int stride) {
    const auto legs = static_cast<std::size_t>(k + 1);
    std::vector<double> legLength(legs), direction(3 * legs);
    length = 0.0;
    for (std::size_t j = 0; j < legs; ++j) {
        const double* from = j == 0 ? a : given + 3 * static_cast<std::size_t>(stride) * (j - 1);
        const double* to = j + 1 == legs ? b : given + 3 * static_cast<std::size_t>(stride) * j;
        double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        legLength[j] = l;
        // A leg of length 0 gets a zero direction, which avoids a division by zero.
        for (int c = 0; c < 3; ++c)
            direction[3 * j + static_cast<std::size_t>(c)] = l > 0.0 ? d[c] / l : 0.0;
        length += l;
    }
    if (n <= 0)
        return;
    const double spacing = length / (n + 1);
    double point[3] = {a[0], a[1], a[2]};
    double l = 0.0;
    std::size_t j = 0;
    double e = legLength[0];
    for (int i = 0; i < n; ++i) {
        const double t = l + spacing;
        // Legs of 3 and 1 with n = 3 give a spacing of 1; the third point has t = 3, not beyond e
        // = 3, so it lands on the corner. The bound on j keeps rounding from stepping past the
        // last leg.
        while (t > e && j + 1 < legs) {
            for (int c = 0; c < 3; ++c)
                point[c] += (e - l) * direction[3 * j + static_cast<std::size_t>(c)];
            l = e;
            ++j;
            e += legLength[j];
        }
        for (int c = 0; c < 3; ++c)
            point[c] += (t - l) * direction[3 * j + static_cast<std::size_t>(c)];
        l = t;
        double* target = out + 3 * static_cast<std::size_t>(stride) * static_cast<std::size_t>(i);
        for (int c = 0; c < 3; ++c)
            target[c] = point[c];
    }
}
