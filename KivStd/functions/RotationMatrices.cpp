/*
 * Computes cross products and 3×3 rotation matrices in plain double arithmetic, with no state
 * between calls. The axis rotation fills in a fixed pattern of sines and cosines. The three-point
 * frame is built by Gram-Schmidt: normalise the first direction, remove its share from the second,
 * and take the cross product for the third.
 */
#include "KivStd/functions/RotationMatrices.h"

#include <cmath>

namespace {

// Below this length the part of the third point's unit direction that is perpendicular to the
// x axis is rounding noise: the points are taken as lying on one line.
constexpr double kCollinearSine = 1e-12;

} // namespace

void CrossProduct(const double* a, const double* b, double* r) {
    // All three components are computed before r is written, so r may be the same array as a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = b[0] * a[2] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void RotationAboutAxis(double angle, RotationAxis axis, double* m) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double ns = -s;
    switch (axis) {
    case RotationAxis::Z: {
        // For a quarter turn c is about 0 and s is 1, so the column vector (1, 0, 0) becomes (0,
        // 1, 0).
        const double z[9] = {c, ns, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
        for (int i = 0; i < 9; ++i)
            m[i] = z[i];
        return;
    }
    case RotationAxis::Y: {
        const double y[9] = {c, 0.0, s, 0.0, 1.0, 0.0, ns, 0.0, c};
        for (int i = 0; i < 9; ++i)
            m[i] = y[i];
        return;
    }
    case RotationAxis::X: {
        const double x[9] = {1.0, 0.0, 0.0, 0.0, c, ns, 0.0, s, c};
        for (int i = 0; i < 9; ++i)
            m[i] = x[i];
        return;
    }
    }
}

PointFrameProblem RotationFromPoints(const double* p1, const double* p2, const double* p3, double* m) {
    const double d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double g = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negated comparison so that a NaN length is refused as well as zero.
    if (!(g > 0.0) || !std::isfinite(g))
        return PointFrameProblem::XAxisUndefined;
    const double inverseG = 1.0 / g;
    const double ex[3] = {d[0] * inverseG, d[1] * inverseG, d[2] * inverseG};

    const double q[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const double o = 1.0 / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double w[3] = {q[0] * o, q[1] * o, q[2] * o};
    // t is the cosine between the unit vectors w and ex, so v has the sine of that angle as its
    // length, whatever the distance to p3. With p1 = (0, 0, 0), p2 = (2, 0, 0), p3 = (3, 4, 0): w
    // = (0.6, 0.8, 0), t = 0.6, v = (0, 0.8, 0), and ey becomes (0, 1, 0).
    const double t = w[1] * ex[1] + w[0] * ex[0] + w[2] * ex[2];
    const double v[3] = {w[0] - ex[0] * t, w[1] - ex[1] * t, w[2] - ex[2] * t};
    const double vLength = std::sqrt(v[1] * v[1] + v[0] * v[0] + v[2] * v[2]);
    // Also catches a third point equal to the first (o infinite, w NaN) or not finite.
    if (!(vLength > kCollinearSine))
        return PointFrameProblem::XYPlaneUndefined;
    const double u = 1.0 / vLength;
    const double ey[3] = {v[0] * u, v[1] * u, v[2] * u};
    double ez[3];
    // ex and ey are perpendicular unit vectors, so their product has length 1 and needs no
    // normalising.
    ez[0] = ex[1] * ey[2] - ex[2] * ey[1];
    ez[1] = ex[2] * ey[0] - ex[0] * ey[2];
    ez[2] = ex[0] * ey[1] - ex[1] * ey[0];
    for (int i = 0; i < 3; ++i) {
        m[3 * i + 0] = ex[i];
        m[3 * i + 1] = ey[i];
        m[3 * i + 2] = ez[i];
    }
    return PointFrameProblem::None;
}
