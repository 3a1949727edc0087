#pragma once
// Small routines on 3 × 3 matrices held in plain arrays of 9 elements stored row by row
// (R(r, c) at R[3r + c]): elementary rotations, Aᵀ·B, and the repair of nearly orthonormal
// orientation matrices.

namespace RUzod {

// The rotation by angle (radians) about axis 0 (x), 1 (y) or 2 (z); any other axis gives the
// identity.
void RotationAboutAxis(double R[9], double angle, int axis);

// P = Aᵀ·B. P must not alias A or B.
void MultiplyTransposed3x3(double P[9], const double A[9], const double B[9]);

// Repairs a nearly orthonormal matrix column by column: column 0 is normalised, column 1 made
// orthogonal to it and normalised, and column 2 replaced by their cross product where an entry
// differs by more than the tolerance. Each step acts only when its deviation exceeds *tol.
// Answers the number of entries changed (0 to 12).
int OrthonormalizeAxes(double R[9], const double* tol);
int OrthonormalizeAxes(float R[9], const float* tol);

} // namespace RUzod
