#pragma once
// The rows of a measure's Jacobian (or any forces and moments) acting at a point, as the forces
// and moments they give a segment: the force in global axes and the moment about the segment's
// origin in its own axes (KivSeg::AddForcesAtPoint and SetForcesAtPoint), for the segment's axes
// a (row-major, as KivRefFrame keeps them) and origin. Inline, so that a pass over many rows and
// segments (a measure's segment blocks) costs no call per segment.

#include <cstddef>
#include <emmintrin.h>

namespace forcesatpoint {

// KivSeg::AddForcesAtPoint with the segment's axes a and origin.
[[gnu::always_inline]] inline void Add(const double* a, const double* origin, double* forces,
                                       const double point[3], const double* rows, int count) {
    // The arm is the same for every row; the cross product and the two rotations are written out
    // so that a Jacobian's rows cost no calls (the operations and their order are CrossProduct's
    // and RotateBack's). Each row is read into locals first: the forces written may not be taken
    // to lie elsewhere, so that every write would have the row read again. (The axes stay where
    // they are: a copy of them costs more than reading them again.)
    const double arm[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    for (int k = 0; k < count; ++k) {
        const double* row = rows + static_cast<std::ptrdiff_t>(k) * 6;
        const double f[3] = {row[0], row[1], row[2]};
        const double n[3] = {row[3], row[4], row[5]};
        double* force = forces + static_cast<std::ptrdiff_t>(k) * 6;
        double sums[6];
        for (int i = 0; i < 6; ++i)
            sums[i] = force[i];
        for (int i = 0; i < 3; ++i)
            sums[i] += f[i];
        const double moment[3] = {arm[1] * f[2] - arm[2] * f[1], f[0] * arm[2] - arm[0] * f[2],
                                  arm[0] * f[1] - arm[1] * f[0]};
        for (int i = 0; i < 3; ++i)
            sums[3 + i] += a[i] * moment[0] + a[3 + i] * moment[1] + a[6 + i] * moment[2];
        for (int i = 0; i < 3; ++i)
            sums[3 + i] += a[i] * n[0] + a[3 + i] * n[1] + a[6 + i] * n[2];
        for (int i = 0; i < 6; ++i)
            force[i] = sums[i];
    }
}

// The rotation back of v by the axes a (a[i]·v[0] + a[3 + i]·v[1] + a[6 + i]·v[2], as
// RotateBack sums it) for i = 0 and 1 in the two lanes of the answer, from the pairs a01, a34 and
// a67 of the axes, and for i = 2 from a2 = {a[2], a[5], a[8]} into *third: each lane takes the
// operations of the plain sum in its order, and so its number.
[[gnu::always_inline]] inline __m128d RotatedBackInPairs(__m128d a01, __m128d a34, __m128d a67,
                                                         const double a2[3], const double v[3],
                                                         double* third) {
    const __m128d first = _mm_add_pd(_mm_mul_pd(a01, _mm_set1_pd(v[0])), _mm_mul_pd(a34, _mm_set1_pd(v[1])));
    *third = a2[0] * v[0] + a2[1] * v[1] + a2[2] * v[2];
    return _mm_add_pd(first, _mm_mul_pd(a67, _mm_set1_pd(v[2])));
}

// Add into rows that hold zeros (not read: each number starts as +0 and takes the same
// sums), with the axes held in registers for all the rows and each row's first two
// force and moment sums taken side by side in the two lanes of a vector: the same operations on
// the same numbers in the same order, so the same numbers to the last bit, in half the time of
// the plain sums (which read the axes again for each rotation, since the forces written might
// lie where they are).
[[gnu::always_inline]] inline void Set(const double* a, const double* origin, double* forces,
                                       const double point[3], const double* rows, int count) {
    const double arm[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    const __m128d a01 = _mm_loadu_pd(a), a34 = _mm_loadu_pd(a + 3), a67 = _mm_loadu_pd(a + 6);
    const double a2[3] = {a[2], a[5], a[8]};
    const __m128d zero = _mm_setzero_pd();
    for (int k = 0; k < count; ++k) {
        const double* row = rows + static_cast<std::ptrdiff_t>(k) * 6;
        const double f[3] = {row[0], row[1], row[2]};
        const double n[3] = {row[3], row[4], row[5]};
        double* force = forces + static_cast<std::ptrdiff_t>(k) * 6;
        const __m128d force01 = _mm_add_pd(zero, _mm_loadu_pd(row));
        const double force2 = 0.0 + f[2];
        const double moment[3] = {arm[1] * f[2] - arm[2] * f[1], f[0] * arm[2] - arm[0] * f[2],
                                  arm[0] * f[1] - arm[1] * f[0]};
        double third = 0.0;
        __m128d moment01 = _mm_add_pd(zero, RotatedBackInPairs(a01, a34, a67, a2, moment, &third));
        double moment2 = 0.0 + third;
        moment01 = _mm_add_pd(moment01, RotatedBackInPairs(a01, a34, a67, a2, n, &third));
        moment2 += third;
        _mm_storeu_pd(force, force01);
        force[2] = force2;
        _mm_storeu_pd(force + 3, moment01);
        force[5] = moment2;
    }
}

} // namespace forcesatpoint
