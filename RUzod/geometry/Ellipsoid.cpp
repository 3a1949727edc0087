/*
 * Evaluates an ellipsoid centred on the origin as a surface over two parameters, and projects
 * points onto it. The evaluators turn q into the angles a = pi·q[0] and b = pi·q[1]/2 and apply
 * closed formulas, keeping nothing between calls. Projection runs the other way: FindClosestPoint
 * has ClosestSurfacePoint find the nearest point, with axes sorted and signs removed, then inverts
 * the parametrisation by atan2 and asin. The three radii are the state they share.
 */
#include "RUzod/geometry/Ellipsoid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace AMech {

namespace {

constexpr double pi = std::numbers::pi;

// The root of G(s) = Σ (r_i / (s + p_i))² − 1 on the positive components, by bisection;
// e holds the radii (decreasing), y the coordinates (all positive), x receives the point.
void BisectClosest(int m, const double* e, const double* y, double* x) {
    double z[3] = {0, 0, 0};
    double S = 0;
    for (int i = 0; i < m; ++i) {
        z[i] = y[i] / e[i];
        S += z[i] * z[i];
    }
    // S is the left side of the ellipsoid equation: below 1 the point lies inside, above 1
    // outside. On the surface the point is its own answer.
    if (S == 1) {
        std::copy(y, y + m, x);
        return;
    }
    // The last radius is the smallest because e is decreasing, so every p[i] is at least 1 and the
    // last is exactly 1. m must be at least 1.
    const double emin = e[m - 1];
    double p[3];
    double r[3];
    double rmax = 0;
    for (int i = 0; i < m; ++i) {
        p[i] = (e[i] / emin) * (e[i] / emin);
        r[i] = p[i] * z[i];
        rmax = std::max(rmax, std::abs(r[i]));
    }
    // At s0 the last term of G is (z / z)² = 1, so G(s0) ≥ 0, and G falls as s grows. Inside the
    // surface G(0) = S − 1 < 0, which makes 0 a valid upper end.
    double s0 = z[m - 1] - 1;
    double s1 = 0;
    if (S >= 1) {
        double sum = 0;
        for (int i = 0; i < m; ++i) {
            sum += (r[i] / rmax) * (r[i] / rmax);
        }
        // Outside, s1 = |r| − 1 is an upper end: with p[i] ≥ 1 each term is at most r[i]² / |r|²,
        // so G(s1) ≤ 0. Dividing by rmax keeps the squares from overflowing. One axis with e = 1
        // and y = 3 gives s0 = s1 = 2 and x = 3 / 3 = 1.
        s1 = rmax * std::sqrt(sum) - 1;
    }
    double s = 0;
    for (int k = 0; k < 2048; ++k) {
        s = (s0 + s1) / 2;
        // The midpoint equals an end once no double lies between them, so the search needs no
        // tolerance.
        if (s == s0 || s == s1) {
            break;
        }
        double G = -1;
        for (int i = 0; i < m; ++i) {
            const double t = r[i] / (s + p[i]);
            G += t * t;
        }
        if (G > 0) {
            s0 = s;
        } else if (G < 0) {
            s1 = s;
        } else {
            break;
        }
    }
    for (int i = 0; i < m; ++i) {
        x[i] = p[i] * y[i] / (s + p[i]);
    }
}

} // namespace

Ellipsoid::~Ellipsoid() = default;

void Ellipsoid::GetPoint(double* P, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    P[0] = Radius[0] * std::cos(a) * std::cos(b);
    P[1] = Radius[1] * std::sin(a) * std::cos(b);
    P[2] = Radius[2] * std::sin(b);
}

// Takes the gradient of the ellipsoid equation times all three radii, which removes the divisions.
// Unlike the cross product of the parameter tangents, it does not vanish at the poles, where N[2]
// remains.
void Ellipsoid::GetNormal(double* N, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    N[0] = Radius[1] * Radius[2] * std::cos(a) * std::cos(b);
    N[1] = Radius[0] * Radius[2] * std::sin(a) * std::cos(b);
    N[2] = Radius[0] * Radius[1] * std::sin(b);
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int k = 0; k < 3; ++k) {
        N[k] /= len;
    }
}

void Ellipsoid::GetCurvature(double* K, const double* q) const {
    double P[3];
    double t[2][3];
    GetPoint(P, q);
    GetFrameTangent1(t[0], q);
    GetFrameTangent2(t[1], q);
    const double D[3] = {1 / (Radius[0] * Radius[0]), 1 / (Radius[1] * Radius[1]),
                         1 / (Radius[2] * Radius[2])};
    const double DP[3] = {D[0] * P[0], D[1] * P[1], D[2] * P[2]};
    const double len = std::sqrt(DP[0] * DP[0] + DP[1] * DP[1] + DP[2] * DP[2]);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            K[2 * i + j] =
                (t[i][0] * D[0] * t[j][0] + t[i][1] * D[1] * t[j][1] + t[i][2] * D[2] * t[j][2]) / len;
        }
    }
}

void Ellipsoid::ClosestSurfacePoint(const double* pt, double* X) const {
    // Axes by decreasing radius; equal radii keep the order x, y, z.
    std::array<std::pair<double, int>, 3> order{{{-Radius[0], 0}, {-Radius[1], 1}, {-Radius[2], 2}}};
    std::sort(order.begin(), order.end());
    double e[3];
    double y[3];
    bool negative[3];
    for (int i = 0; i < 3; ++i) {
        const int axis = order[i].second;
        e[i] = Radius[axis];
        y[i] = std::abs(pt[axis]);
        negative[i] = pt[axis] < 0;
    }
    double x[3] = {0, 0, 0};
    int index[3];
    double ep[3];
    double yp[3];
    int m = 0;
    for (int i = 0; i < 3; ++i) {
        if (y[i] > 0) {
            index[m] = i;
            ep[m] = e[i];
            yp[m] = y[i];
            ++m;
        }
    }
    double xp[3] = {0, 0, 0};
    bool solved = false;
    if (y[2] > 0) {
        BisectClosest(m, ep, yp, xp);
        solved = true;
    } else {
        // On the plane of the smallest axis: the nearest point may leave that plane.
        const double e2 = e[2];
        bool inside = true;
        double g[3];
        double w = 1;
        for (int k = 0; k < m; ++k) {
            // The candidate off the plane is x = e²y / (e² − e2²), held as g = x / e. A radius
            // equal to the smallest gives d = 0 and fails the test, which leads to the bisection.
            const double d = ep[k] * ep[k] - e2 * e2;
            const double f = ep[k] * yp[k];
            if (!(f < d)) {
                inside = false;
                break;
            }
            g[k] = f / d;
            w -= g[k] * g[k];
        }
        // w is the share left for the smallest axis. Radii 2, 1, 1 and the point (0.75, 0, 0) give
        // d = 3, f = 1.5, g = 0.5, w = 0.75 and X = (1, 0, 0.866). The centre comes here with m =
        // 0 and w = 1, so BisectClosest is not called without components.
        if (inside && w > 0) {
            for (int k = 0; k < m; ++k) {
                xp[k] = ep[k] * g[k];
            }
            x[2] = e2 * std::sqrt(w);
            solved = true;
        }
        if (!solved) {
            BisectClosest(m, ep, yp, xp);
        }
    }
    for (int k = 0; k < m; ++k) {
        x[index[k]] = xp[k];
    }
    for (int i = 0; i < 3; ++i) {
        X[order[i].second] = negative[i] ? -x[i] : x[i];
    }
}

t_ErrVal Ellipsoid::FindClosestPoint(const double* p, double* q, bool) {
    double X[3];
    ClosestSurfacePoint(p, X);
    auto quotient = [](double value, double radius) {
        return std::abs(radius) <= 1e-16 ? 0.0 : value / radius;
    };
    q[0] = std::atan2(quotient(X[1], Radius[1]), quotient(X[0], Radius[0])) / pi;
    // Rounding may carry the quotient just past ±1 at a pole.
    q[1] = std::asin(std::clamp(quotient(X[2], Radius[2]), -1.0, 1.0)) / (pi / 2);
    return {};
}

// Tests against the sphere around the largest radius, so a true result does not mean that the
// surface itself is close. A negative margin counts as 0.
bool Ellipsoid::IsNear(const double* p, double margin) const {
    const double rmax = std::max({Radius[0], Radius[1], Radius[2]});
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) < rmax + std::max(margin, 0.0);
}

void Ellipsoid::GetDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0) {
        out[0] = -pi * Radius[0] * sa * cb;
        out[1] = pi * Radius[1] * ca * cb;
        out[2] = 0;
    } else {
        out[0] = -pi / 2 * Radius[0] * ca * sb;
        out[1] = -pi / 2 * Radius[1] * sa * sb;
        out[2] = pi / 2 * Radius[2] * cb;
    }
}

void Ellipsoid::GetSecondDerivative(double* out, int i, int j, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    if (i == 0 && j == 0) {
        const double f = -pi * pi;
        out[0] = f * Radius[0] * ca * cb, out[1] = f * Radius[1] * sa * cb, out[2] = 0;
    } else if (i != j) {
        const double f = pi * pi / 2;
        out[0] = f * Radius[0] * sa * sb, out[1] = -f * Radius[1] * ca * sb, out[2] = 0;
    } else {
        const double f = -pi * pi / 4;
        out[0] = f * Radius[0] * ca * cb, out[1] = f * Radius[1] * sa * cb, out[2] = f * Radius[2] * sb;
    }
}

void Ellipsoid::GetNormalParamDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], b = pi * q[1] / 2;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double A = Radius[1] * Radius[2], B = Radius[0] * Radius[2], C = Radius[0] * Radius[1];
    const double n[3] = {A * ca * cb, B * sa * cb, C * sb};
    double dn[3];
    if (i == 0) {
        dn[0] = -pi * A * sa * cb, dn[1] = pi * B * ca * cb, dn[2] = 0;
    } else {
        dn[0] = -pi / 2 * A * ca * sb, dn[1] = -pi / 2 * B * sa * sb, dn[2] = pi / 2 * C * cb;
    }
    // The quotient rule for n / |n|: the part of dn along N only changes the length, so it is
    // removed before dividing.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double N[3] = {n[0] / len, n[1] / len, n[2] / len};
    const double Ndn = N[0] * dn[0] + N[1] * dn[1] + N[2] * dn[2];
    for (int k = 0; k < 3; ++k) {
        out[k] = (dn[k] - N[k] * Ndn) / len;
    }
}

} // namespace AMech
