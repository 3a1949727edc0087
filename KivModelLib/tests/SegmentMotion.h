/*
 * Gives tests a moving segment whose rates are known in closed form. A SegmentMotion evaluates six
 * scalar functions of time, composes its three angles into Euler parameters, and builds the
 * angular velocity and acceleration from the partial rotations. Apply turns both into the
 * segment's own axes and then sets positions, velocities and accelerations, all for the same t.
 * Nothing is kept between calls, so times may be visited in any order.
 */
#pragma once
// A smooth analytic motion of a segment for rate and Jacobian tests: every position coordinate
// and the three angles of Rz(α)·Ry(β)·Rx(γ) follow a + b·t + c·t² + d·sin(w·t), and the
// segment's position, velocity and acceleration coordinates are set from their exact values.

#include "KivModelLib/mechanics/KivSeg.h"

#include <array>
#include <cmath>

namespace mechtest {

using Vec3 = std::array<double, 3>;

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The sum a + s·b; with the default s it is the plain sum.
inline Vec3 Add(const Vec3& a, const Vec3& b, double s = 1.0) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}

// m·v for a rotation matrix stored row by row.
inline Vec3 Times(const double m[9], const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The transpose of a rotation matrix is its inverse, so this takes a global vector into the
// rotated axes.
inline Vec3 TransposeTimes(const double m[9], const Vec3& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

// A 3 × 3 matrix stored row by row.
using Mat3 = std::array<double, 9>;

// The product a·b.
inline Mat3 Multiply(const Mat3& a, const Mat3& b) {
    // The zero start is needed, because the loops accumulate into p.
    Mat3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return p;
}

struct Smooth {
    double a, b, c, d, w;
    double At(double t) const { return a + b * t + c * t * t + d * std::sin(w * t); }
    // Rate and Acc are the exact derivatives of At and must change with it. For kMotionA.alpha at
    // t = 0, Rate gives 0.5 + 0.1·1.3 = 0.63.
    double Rate(double t) const { return b + 2 * c * t + d * w * std::cos(w * t); }
    double Acc(double t) const { return 2 * c - d * w * w * std::sin(w * t); }
};

struct SegmentMotion {
    Smooth r[3];
    Smooth alpha, beta, gamma;

    // The axes at t, row by row.
    void Axes(double t, double axes[9]) const {
        double e[4];
        EulerParameters(t, e);
        AxesFromEulerParameters(e, axes);
    }

    void Apply(KivSeg& segment, double t) const {
        double e[4], axes[9], rz[9], rzy[9], zy[4];
        EulerParameters(t, e, zy);
        AxesFromEulerParameters(e, axes);
        const std::array<double, 4> qz = Quaternion(2, alpha.At(t));
        AxesFromEulerParameters(qz.data(), rz);
        AxesFromEulerParameters(zy, rzy);
        const Vec3 z{0, 0, 1};
        const Vec3 y1 = Times(rz, {0, 1, 0});
        const Vec3 x2 = Times(rzy, {1, 0, 0});
        // Each angle turns about an axis already moved by the angles before it: α about the fixed
        // z, β about y1 = Rz·ey, γ about x2 = Rz·Ry·ex.
        const Vec3 omegaZY = Add(Vec3{0, 0, alpha.Rate(t)}, y1, beta.Rate(t));
        const Vec3 omega = Add(omegaZY, x2, gamma.Rate(t));
        // The axes y1 and x2 move too, so the product rule adds their own rates: z × y1 scaled by
        // α'·β', and below ω_zy × x2 scaled by γ'.
        Vec3 omegaDot =
            Add(Add(Vec3{0, 0, alpha.Acc(t)}, y1, beta.Acc(t)), Cross(z, y1), alpha.Rate(t) * beta.Rate(t));
        omegaDot = Add(Add(omegaDot, x2, gamma.Acc(t)), Cross(omegaZY, x2), gamma.Rate(t));
        const double q[7] = {r[0].At(t), r[1].At(t), r[2].At(t), e[0], e[1], e[2], e[3]};
        segment.SetPosCoordinates(q);
        // The angular coordinates are set in the segment's own axes, while the sums above are
        // global.
        const Vec3 omegaLocal = TransposeTimes(axes, omega), omegaDotLocal = TransposeTimes(axes, omegaDot);
        const double v[6] = {r[0].Rate(t),  r[1].Rate(t),  r[2].Rate(t),
                             omegaLocal[0], omegaLocal[1], omegaLocal[2]};
        segment.SetVelCoordinates(v);
        const double a[6] = {r[0].Acc(t),      r[1].Acc(t),      r[2].Acc(t),
                             omegaDotLocal[0], omegaDotLocal[1], omegaDotLocal[2]};
        segment.SetAccCoordinates(a);
    }

private:
    static std::array<double, 4> Quaternion(int axis, double angle) {
        std::array<double, 4> q{std::cos(angle / 2), 0.0, 0.0, 0.0};
        q[static_cast<std::size_t>(axis + 1)] = std::sin(angle / 2);
        return q;
    }
    void EulerParameters(double t, double e[4], double zy[4] = nullptr) const {
        double own[4];
        // The product Rz·Ry goes to the caller's zy when one is given, otherwise to a local buffer
        // that is dropped.
        double* partial = zy != nullptr ? zy : own;
        const std::array<double, 4> qz = Quaternion(2, alpha.At(t)), qy = Quaternion(1, beta.At(t)),
                                    qx = Quaternion(0, gamma.At(t));
        MultiplyEulerParameters(qz.data(), qy.data(), partial);
        MultiplyEulerParameters(partial, qx.data(), e);
    }
};

// Two motions that keep two segments apart, turning about every axis: the shared test motions.
inline const SegmentMotion kMotionA{
    {{0.2, 0.3, 0.1, 0.0, 1.0}, {-0.1, 0.0, 0.0, 0.2, 1.0}, {0.5, -0.1, 0.0, 0.3, 0.7}},
    {0.3, 0.5, 0.0, 0.1, 1.3},
    {0.2, -0.4, 0.1, 0.0, 1.0},
    {-0.1, 0.0, 0.0, 0.6, 0.8}};
inline const SegmentMotion kMotionB{
    {{1.2, -0.2, 0.05, 0.1, 0.9}, {0.8, 0.1, 0.0, -0.3, 1.1}, {-0.4, 0.2, -0.1, 0.0, 1.0}},
    {-0.6, 0.7, 0.0, 0.2, 0.5},
    {0.4, 0.0, -0.05, 0.3, 1.2},
    {0.9, -0.5, 0.0, 0.1, 2.0}};

} // namespace mechtest
