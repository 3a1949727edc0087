#pragma once
// The rows of a measure's Jacobian (or any forces and moments) acting at a point, as the forces
// and moments they give a segment: the force in global axes and the moment about the segment's
// origin in its own axes (KivSeg::AddForcesAtPoint and SetForcesAtPoint), for the segment's axes
// a (row-major, as KivRefFrame keeps them) and origin. Inline, so that a pass over many rows and
// segments (a measure's segment blocks) costs no call per segment.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
// SetAtPoint holds the axes and the arm of one point for rows that need not lie one after the
// other; Set takes them for `count` rows in a row.
class SetAtPoint {
public:
    [[gnu::always_inline]] SetAtPoint(const double* a, const double* origin, const double point[3]) {
        const double arm[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
        m_a01 = _mm_loadu_pd(a);
        m_a34 = _mm_loadu_pd(a + 3);
        m_a67 = _mm_loadu_pd(a + 6);
        m_a25 = _mm_set_pd(a[5], a[2]);
        m_a8 = _mm_set_sd(a[8]);
        m_arm12 = _mm_set_pd(arm[2], arm[1]);
        m_arm20 = _mm_set_pd(arm[0], arm[2]);
        m_arm0 = _mm_set_sd(arm[0]);
    }

    // The forces and moments of the six numbers at `row` into `force`.
    [[gnu::always_inline]] void Row(const double* row, double* force) const {
        const __m128d f01 = _mm_loadu_pd(row), f12 = _mm_loadu_pd(row + 1), f2n0 = _mm_loadu_pd(row + 2);
        const __m128d n01 = _mm_loadu_pd(row + 3), n12 = _mm_loadu_pd(row + 4);
        Store(f01, f12, f2n0, n01, n12, force);
    }
    // Row, with the six numbers also copied to `copy` as they are (the bits moved).
    [[gnu::always_inline]] void RowCopied(const double* row, double* copy, double* force) const {
        const __m128d f01 = _mm_loadu_pd(row), f12 = _mm_loadu_pd(row + 1), f2n0 = _mm_loadu_pd(row + 2);
        const __m128d n01 = _mm_loadu_pd(row + 3), n12 = _mm_loadu_pd(row + 4);
        _mm_storeu_pd(copy, f01);
        _mm_storeu_pd(copy + 2, f2n0);
        _mm_storeu_pd(copy + 4, n12);
        Store(f01, f12, f2n0, n01, n12, force);
    }
    // Whether the arm and the axes are finite numbers (a sum of them that overflows answers false):
    // the moment of a force of +0 is then a zero in each component, and so is its rotation back,
    // which the +0 that the sums of its components start from turns into +0. A row whose force is
    // +0 then takes the forces +0 and the moments +0 + (its own moment rotated back), the very
    // numbers of Row (RowCopiedOwnMomentAlone).
    [[gnu::always_inline]] bool ZeroForcesTurnToZeros() const {
        const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_add_pd(m_a01, m_a34), _mm_add_pd(m_a67, m_a25)),
                                       _mm_add_pd(_mm_add_pd(m_a8, m_arm12), m_arm20));
        const __m128d difference = _mm_sub_pd(sum, sum);
        return _mm_movemask_pd(_mm_cmpunord_pd(difference, difference)) == 0;
    }
    // RowCopied, for a point where ZeroForcesTurnToZeros holds: a row whose force is +0 (every bit
    // of its first three numbers clear) takes the numbers of Row without its moment's arithmetic.
    [[gnu::always_inline]] void RowCopiedOwnMomentAlone(const double* row, double* copy,
                                                        double* force) const {
        std::uint64_t f0 = 0, f1 = 0, f2 = 0;
        std::memcpy(&f0, row, sizeof f0);
        std::memcpy(&f1, row + 1, sizeof f1);
        std::memcpy(&f2, row + 2, sizeof f2);
        if ((f0 | f1 | f2) != 0) {
            RowCopied(row, copy, force);
            return;
        }
        const __m128d f01 = _mm_loadu_pd(row), f2n0 = _mm_loadu_pd(row + 2);
        const __m128d n01 = _mm_loadu_pd(row + 3), n12 = _mm_loadu_pd(row + 4);
        _mm_storeu_pd(copy, f01);
        _mm_storeu_pd(copy + 2, f2n0);
        _mm_storeu_pd(copy + 4, n12);
        const __m128d zero = _mm_setzero_pd();
        const __m128d moment01 = _mm_add_pd(zero, FirstTwo(High(f2n0), Low(n12), High(n12)));
        const __m128d moment2 = _mm_add_sd(zero, Third(n01, High(n12)));
        // The six numbers in three pairs: +0, +0; +0, moment 0; moment 1, moment 2.
        _mm_storeu_pd(force, zero);
        _mm_storeu_pd(force + 2, _mm_unpacklo_pd(zero, moment01));
        _mm_storeu_pd(force + 4, _mm_shuffle_pd(moment01, moment2, 1));
    }

private:
    // A lane of v in both lanes (the bits moved as they are), in one instruction that leaves v be.
    [[gnu::always_inline]] static __m128d Low(__m128d v) {
        return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0x44));
    }
    [[gnu::always_inline]] static __m128d High(__m128d v) {
        return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0xee));
    }
    // Lane 0 of a vector: (a2·v0 + a5·v1) + a8·v2, from v01 = (v0, v1) and v2 in lane 0.
    [[gnu::always_inline]] __m128d Third(__m128d v01, __m128d v2) const {
        const __m128d products = _mm_mul_pd(m_a25, v01);
        return _mm_add_sd(_mm_add_sd(products, High(products)), _mm_mul_sd(v2, m_a8));
    }
    // The first two components of the rotation back of v.
    [[gnu::always_inline]] __m128d FirstTwo(__m128d v0, __m128d v1, __m128d v2) const {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(m_a01, v0), _mm_mul_pd(m_a34, v1)), _mm_mul_pd(m_a67, v2));
    }
    [[gnu::always_inline]] void Store(__m128d f01, __m128d f12, __m128d f2n0, __m128d n01, __m128d n12,
                                      double* force) const {
        const __m128d zero = _mm_setzero_pd();
        const __m128d moment01 =
            _mm_sub_pd(_mm_mul_pd(m_arm12, _mm_shuffle_pd(f2n0, f01, 0)), _mm_mul_pd(m_arm20, f12));
        // arm0·f1 − arm1·f0 in lane 0.
        const __m128d moment2 = _mm_sub_sd(_mm_mul_sd(m_arm0, f12), _mm_mul_sd(m_arm12, f01));
        const __m128d rotated01 = FirstTwo(Low(moment01), High(moment01), Low(moment2));
        const __m128d own01 = FirstTwo(High(f2n0), Low(n12), High(n12));
        const __m128d rotated2 = Third(moment01, moment2);
        const __m128d own2 = Third(n01, High(n12));
        _mm_storeu_pd(force, _mm_add_pd(zero, f01));
        _mm_store_sd(force + 2, _mm_add_sd(f2n0, zero));
        _mm_storeu_pd(force + 3, _mm_add_pd(_mm_add_pd(zero, rotated01), own01));
        _mm_store_sd(force + 5, _mm_add_sd(_mm_add_sd(rotated2, zero), own2));
    }

    __m128d m_a01, m_a34, m_a67, m_a25, m_a8;
    __m128d m_arm12, m_arm20, m_arm0;
};

[[gnu::always_inline]] inline void Set(const double* a, const double* origin, double* forces,
                                       const double point[3], const double* rows, int count) {
    const SetAtPoint at(a, origin, point);
    for (int k = 0; k < count; ++k)
        at.Row(rows + static_cast<std::ptrdiff_t>(k) * 6, forces + static_cast<std::ptrdiff_t>(k) * 6);
}

} // namespace forcesatpoint
