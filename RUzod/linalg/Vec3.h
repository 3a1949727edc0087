#pragma once
// Small operations on 3-vectors held as three doubles.

#include <cmath>

namespace RUzod::Vec3 {

inline double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The result may overwrite either argument.
inline void Cross(const double* a, const double* b, double* out) {
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline double Length(const double* v) {
    return std::sqrt(Dot(v, v));
}

inline double Distance2(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot(d, d);
}

// Divides v by its length when that is positive.
inline void Normalise(double* v) {
    const double len = Length(v);
    if (len > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= len;
}

// out = A·x with A a row-major 3 × 3 matrix; out may overwrite x.
inline void MulMat(const double* A, const double* x, double* out) {
    const double y[3] = {Dot(A, x), Dot(A + 3, x), Dot(A + 6, x)};
    out[0] = y[0];
    out[1] = y[1];
    out[2] = y[2];
}

// out = Aᵀ·x with A a row-major 3 × 3 matrix; out may overwrite x.
inline void MulMatT(const double* A, const double* x, double* out) {
    const double y[3] = {A[0] * x[0] + A[3] * x[1] + A[6] * x[2], A[1] * x[0] + A[4] * x[1] + A[7] * x[2],
                         A[2] * x[0] + A[5] * x[1] + A[8] * x[2]};
    out[0] = y[0];
    out[1] = y[1];
    out[2] = y[2];
}

} // namespace RUzod::Vec3
