/*
 * Builds and repairs rotation matrices in arrays owned by the caller, keeping nothing between
 * calls. Both OrthonormalizeAxes overloads run one template, which must take the columns in order
 * because each step builds on the columns repaired before it.
 */
#include "RUzod/linalg/Matrix3x3.h"

#include <cmath>

namespace RUzod {

void RotationAboutAxis(double R[9], double angle, int axis) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The cases below overwrite just four entries each and rely on the rest coming from the
    // identity.
    for (int k = 0; k < 9; ++k)
        R[k] = identity[k];
    switch (axis) {
    case 0:
        R[4] = c, R[5] = -s, R[7] = s, R[8] = c;
        break;
    case 1:
        R[0] = c, R[2] = s, R[6] = -s, R[8] = c;
        break;
    case 2:
        R[0] = c, R[1] = -s, R[3] = s, R[4] = c;
        break;
    default:
        break;
    }
}

void MultiplyTransposed3x3(double P[9], const double A[9], const double B[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            // The index i + 3k walks down column i of A, so the transpose is never formed.
            for (int k = 0; k < 3; ++k)
                sum += A[i + 3 * k] * B[3 * k + j];
            P[3 * i + j] = sum;
        }
}

namespace {

template <class T> T ColumnNorm(const T R[9], int c) {
    return std::sqrt(R[c] * R[c] + R[3 + c] * R[3 + c] + R[6 + c] * R[6 + c]);
}

template <class T> int Orthonormalize(T R[9], T tol) {
    int changed = 0;
    // Column 0: unit length.
    const T normA = ColumnNorm(R, 0);
    if (std::abs(normA - 1) > tol) {
        for (int r = 0; r < 3; ++r)
            R[3 * r] /= normA;
        changed += 3;
    }
    // Column 1: orthogonal to column 0, then unit length.
    const T m = R[0] * R[1] + R[3] * R[4] + R[6] * R[7];
    // m is the length of column 1's part along column 0, provided column 0 already has unit
    // length.
    if (std::abs(m) > tol) {
        for (int r = 0; r < 3; ++r)
            R[3 * r + 1] -= m * R[3 * r];
        changed += 3;
    }
    // Measured after the subtraction, which shortens the column.
    const T normB = ColumnNorm(R, 1);
    if (std::abs(normB - 1) > tol) {
        for (int r = 0; r < 3; ++r)
            R[3 * r + 1] /= normB;
        changed += 3;
    }
    // Column 2: the cross product of the first two.
    const T a0 = R[0], a1 = R[3], a2 = R[6];
    const T b0 = R[1], b1 = R[4], b2 = R[7];
    // The order of the factors gives a right-handed result: the identity with R[8] = -1 has cross
    // product (0, 0, 1), so that single entry is replaced and the answer is 1.
    const T cross[3] = {a1 * b2 - a2 * b1, a2 * b0 - a0 * b2, a0 * b1 - a1 * b0};
    for (int r = 0; r < 3; ++r) {
        if (std::abs(R[3 * r + 2] - cross[r]) > tol) {
            R[3 * r + 2] = cross[r];
            ++changed;
        }
    }
    return changed;
}

} // namespace

int OrthonormalizeAxes(double R[9], const double* tol) {
    return Orthonormalize(R, *tol);
}

int OrthonormalizeAxes(float R[9], const float* tol) {
    return Orthonormalize(R, *tol);
}

} // namespace RUzod
