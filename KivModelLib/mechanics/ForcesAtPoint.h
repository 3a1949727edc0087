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

// Add into rows that hold zeros (not read: each number starts as +0 and takes the same
// sums), each row's sums taken two at a time in the lanes of vectors, with the axes and the arm
// held in registers for all the rows: the same operations on the same numbers in the same order,
// so the same numbers to the last bit, in a fraction of the time of the plain sums (which read the
// axes again for each rotation, since the forces written might lie where they are).
//   The moment's first two components are one difference of products, (arm1, arm2)·(f2, f0) −
//   (arm2, arm0)·(f1, f2); the rotations back take their first two components side by side from
//   the pairs of the axes' rows, and their third as (a2·v0 + a5·v1) + a8·v2 from (a2, a5)·(v0, v1).
//   A sum or product whose operands are written the other way round is the same number (IEEE
//   addition and multiplication commute, the sign of a zero sum included).
[[gnu::always_inline]] inline void Set(const double* a, const double* origin, double* forces,
                                       const double point[3], const double* rows, int count) {
    const double arm[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    const __m128d a01 = _mm_loadu_pd(a), a34 = _mm_loadu_pd(a + 3), a67 = _mm_loadu_pd(a + 6);
    const __m128d a25 = _mm_set_pd(a[5], a[2]), a8 = _mm_set_sd(a[8]);
    const __m128d arm12 = _mm_set_pd(arm[2], arm[1]), arm20 = _mm_set_pd(arm[0], arm[2]);
    const __m128d arm0 = _mm_set_sd(arm[0]);
    const __m128d zero = _mm_setzero_pd();
    // A lane of v in both lanes (the bits moved as they are), in one instruction that leaves v be.
    const auto low = [](__m128d v) { return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0x44)); };
    const auto high = [](__m128d v) {
        return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0xee));
    };
    // Lane 0 of a vector: (a2·v0 + a5·v1) + a8·v2, from v01 = (v0, v1) and v2 in lane 0.
    const auto third = [a25, a8, high](__m128d v01, __m128d v2) {
        const __m128d products = _mm_mul_pd(a25, v01);
        return _mm_add_sd(_mm_add_sd(products, high(products)), _mm_mul_sd(v2, a8));
    };
    // The first two components of the rotation back of v.
    const auto firstTwo = [a01, a34, a67](__m128d v0, __m128d v1, __m128d v2) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a01, v0), _mm_mul_pd(a34, v1)), _mm_mul_pd(a67, v2));
    };
    for (int k = 0; k < count; ++k) {
        const double* row = rows + static_cast<std::ptrdiff_t>(k) * 6;
        double* force = forces + static_cast<std::ptrdiff_t>(k) * 6;
        const __m128d f01 = _mm_loadu_pd(row), f12 = _mm_loadu_pd(row + 1), f2n0 = _mm_loadu_pd(row + 2);
        const __m128d n01 = _mm_loadu_pd(row + 3), n12 = _mm_loadu_pd(row + 4);
        const __m128d moment01 =
            _mm_sub_pd(_mm_mul_pd(arm12, _mm_shuffle_pd(f2n0, f01, 0)), _mm_mul_pd(arm20, f12));
        // arm0·f1 − arm1·f0 in lane 0.
        const __m128d moment2 = _mm_sub_sd(_mm_mul_sd(arm0, f12), _mm_mul_sd(arm12, f01));
        const __m128d rotated01 = firstTwo(low(moment01), high(moment01), low(moment2));
        const __m128d own01 = firstTwo(high(f2n0), low(n12), high(n12));
        const __m128d rotated2 = third(moment01, moment2);
        const __m128d own2 = third(n01, high(n12));
        _mm_storeu_pd(force, _mm_add_pd(zero, f01));
        _mm_store_sd(force + 2, _mm_add_sd(f2n0, zero));
        _mm_storeu_pd(force + 3, _mm_add_pd(_mm_add_pd(zero, rotated01), own01));
        _mm_store_sd(force + 5, _mm_add_sd(_mm_add_sd(rotated2, zero), own2));
    }
}

} // namespace forcesatpoint
