/*
 * Describes a sphere centred on the origin by two scaled angles: q[0] is the longitude divided by
 * pi and q[1] the latitude divided by pi/2, so values from -1 to 1 cover the surface.
 * FindClosestPoint inverts the mapping of GetPoint, and the derivatives are taken by q, not by the
 * angles, hence their factors pi and pi/2.
 */
#include "RUzod/geometry/Sphere.h"

#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AMech {

namespace {
constexpr double pi = std::numbers::pi;
} // namespace

Sphere::~Sphere() = default;

void Sphere::GetPoint(double* P, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    P[0] = Radius * std::cos(a) * std::cos(b);
    P[1] = Radius * std::sin(a) * std::cos(b);
    P[2] = Radius * std::sin(b);
}

void Sphere::GetNormal(double* N, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    N[0] = std::cos(a) * std::cos(b);
    N[1] = std::sin(a) * std::cos(b);
    N[2] = std::sin(b);
}

// Unit tangent towards increasing latitude; unlike the longitude derivative it does not vanish at
// the poles.
void Sphere::GetFrameTangent1(double* t, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    t[0] = -std::cos(a) * std::sin(b);
    t[1] = -std::sin(a) * std::sin(b);
    t[2] = std::cos(b);
}

void Sphere::GetCurvature(double* K, const double*) const {
    K[0] = K[3] = 1 / Radius;
    K[1] = K[2] = 0;
}

t_ErrVal Sphere::FindClosestPoint(const double* p, double* q, bool) {
    const double s = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (s == 0) {
        // Every surface point is nearest; answer a definite one rather than NaN parameters.
        q[0] = q[1] = 0;
    } else {
        q[0] = std::atan2(p[1] / s, p[0] / s) / pi;
        // Rounding can push the ratio just past 1, where asin would give NaN. For p = (0, 2, 0)
        // the record becomes (0.5, 0).
        q[1] = std::asin(std::clamp(p[2] / s, -1.0, 1.0)) / (pi / 2);
    }
    // q is already filled here, so the caller gets usable parameters along with the error.
    if (s < Radius && s < 1e-32) {
        return ERR_CP_SPHERE_CENTER;
    }
    return {};
}

// Tests against the solid ball, so interior points count as near at any depth.
bool Sphere::IsNear(const double* p, double margin) const {
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) < Radius + std::max(margin, 0.0);
}

void Sphere::GetDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0) {
        out[0] = -pi * Radius * sa * cb;
        out[1] = pi * Radius * ca * cb;
        out[2] = 0;
    } else {
        out[0] = -pi / 2 * Radius * ca * sb;
        out[1] = -pi / 2 * Radius * sa * sb;
        out[2] = pi / 2 * Radius * cb;
    }
}

void Sphere::GetSecondDerivative(double* out, int i, int j, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0 && j == 0) {
        const double f = -pi * pi * Radius;
        out[0] = f * ca * cb, out[1] = f * sa * cb, out[2] = 0;
    } else if (i != j) {
        // The mixed derivative is the same in either order, so (0, 1) and (1, 0) share this
        // branch.
        const double f = pi * pi / 2 * Radius;
        out[0] = f * sa * sb, out[1] = -f * ca * sb, out[2] = 0;
    } else {
        const double f = -pi * pi / 4 * Radius;
        out[0] = f * ca * cb, out[1] = f * sa * cb, out[2] = f * sb;
    }
}

// The normal is the surface point divided by Radius, so its derivatives scale the same way.
void Sphere::GetNormalParamDerivative(double* out, int i, const double* q) const {
    GetDerivative(out, i, q);
    for (int k = 0; k < 3; ++k) {
        out[k] /= Radius;
    }
}

} // namespace AMech
