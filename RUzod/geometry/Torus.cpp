/*
 * Evaluates a torus in closed form: points, unit normals, curvature and parameter derivatives from
 * a parameter pair q, and the way back from a point in space to q. Parameters are multiplied by pi
 * to get angles, so a full turn is a parameter step of 2 and each differentiation brings in one
 * factor pi. The methods only read the two radii and do not call one another, so a change of the
 * parametrisation has to be made in all of them alike.
 */
#include "RUzod/geometry/Torus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AMech {

namespace {
constexpr double pi = std::numbers::pi;
} // namespace

Torus::~Torus() = default;

void Torus::GetPoint(double* P, const double* q) const {
    const double a = pi * q[0], b = pi * q[1];
    const double w = MajorRadius + MinorRadius * std::cos(b);
    P[0] = w * std::cos(a);
    P[1] = w * std::sin(a);
    P[2] = MinorRadius * std::sin(b);
}

void Torus::GetNormal(double* N, const double* q) const {
    const double a = pi * q[0], b = pi * q[1];
    N[0] = std::cos(a) * std::cos(b);
    N[1] = std::sin(a) * std::cos(b);
    N[2] = std::sin(b);
}

// The second curvature changes sign around the tube: with radii 3 and 1 it is 1/4 on the outer
// equator (v = 0) and -1/2 on the inner one (v = 1).
void Torus::GetCurvature(double* K, const double* q) const {
    const double cb = std::cos(pi * q[1]);
    K[0] = 1 / MinorRadius;
    K[1] = K[2] = 0;
    K[3] = cb / (MajorRadius + MinorRadius * cb);
}

t_ErrVal Torus::FindClosestPoint(const double* p, double* q, bool) {
    const double x = p[0], y = p[1], z = p[2];
    if (std::sqrt(x * x + y * y + z * z) < 1e-14) {
        // Every point of the inner equator is nearest; (−1, 1) is one of them.
        q[0] = -1;
        q[1] = 1;
        return {};
    }
    const double rho = std::sqrt(x * x + y * y);
    // On the axis every direction around it is equally near, so angle 0 is chosen.
    const double theta = rho == 0 ? 0.0 : std::atan2(y, x);
    const double phi =
        (std::abs(z) < 1e-14 && std::abs(rho - MajorRadius) < 1e-14) ? 0.0 : std::atan2(z, rho - MajorRadius);
    // With major radius 3, the point (0, 5, 0) has rho 5, theta pi/2 and phi atan2(0, 2) = 0,
    // which gives q = (0.5, 0).
    q[0] = theta / pi;
    q[1] = phi / pi;
    return {};
}

bool Torus::IsNear(const double* p, double margin) const {
    const double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    // A negative margin counts as 0, so it cannot shrink the tube.
    return std::hypot(rho - MajorRadius, p[2]) < MinorRadius + std::max(margin, 0.0);
}

void Torus::GetDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], b = pi * q[1];
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0) {
        const double w = pi * (MajorRadius + MinorRadius * cb);
        out[0] = -w * sa, out[1] = w * ca, out[2] = 0;
    } else {
        const double f = pi * MinorRadius;
        out[0] = -f * ca * sb, out[1] = -f * sa * sb, out[2] = f * cb;
    }
}

void Torus::GetSecondDerivative(double* out, int i, int j, const double* q) const {
    const double a = pi * q[0], b = pi * q[1];
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0 && j == 0) {
        const double w = -pi * pi * (MajorRadius + MinorRadius * cb);
        out[0] = w * ca, out[1] = w * sa, out[2] = 0;
    } else if (i != j) {
        const double f = pi * pi * MinorRadius * sb;
        out[0] = f * sa, out[1] = -f * ca, out[2] = 0;
    } else {
        const double f = -pi * pi * MinorRadius;
        out[0] = f * ca * cb, out[1] = f * sa * cb, out[2] = f * sb;
    }
}

void Torus::GetNormalParamDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], b = pi * q[1];
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0) {
        out[0] = -pi * sa * cb, out[1] = pi * ca * cb, out[2] = 0;
    } else {
        out[0] = -pi * ca * sb, out[1] = -pi * sa * sb, out[2] = pi * cb;
    }
}

} // namespace AMech
