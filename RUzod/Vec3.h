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

} // namespace RUzod::Vec3
