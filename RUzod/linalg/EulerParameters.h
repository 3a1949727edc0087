#pragma once
// Orientation matrices as Euler parameters: the four components (e0, e1, e2, e3) of a unit
// quaternion, e0 the scalar part and (e1, e2, e3) the rotation axis scaled by the sine of half
// the angle. Reference frames, segments, widgets, cameras, drawing objects and the motion-file
// reader turn their rotation matrices into Euler parameters here.

#include <iosfwd>

namespace RUzod {

// Converts the 3 × 3 rotation matrix R (row by row, R[3r + c]) into unit Euler parameters e.
// Small departures from orthonormality are repaired on a copy first; R itself is not changed.
// Every branch writes all four parameters; a half turn gives e0 = 0.
void Amatrix2eulerpar(const double R[9], double e[4]);
void Amatrix2eulerpar(const float R[9], float e[4]);

// The rotation matrix (row by row) of unit Euler parameters.
template <class T> void EulerParametersToMatrix(const T e[4], T R[9]);

// The library's self test of the conversion in T (float or double): 800 rotations, built from
// Euler parameters (10 angles from 0 to 80 degrees, each also plus 90, 180 and 270 degrees;
// negated or not; unperturbed or with one component moved by ±ε), are converted to a matrix,
// back to parameters and to a matrix again; a case fails when an entry of the two matrices
// differs by more than 20ε (ε = 2^-52 for double, 2^-23 for float). Each failure is reported on
// RUzod::MathLog(). Answers the number of failing cases.
template <class T> int Amatrix2eulerpar_SelfTest();

// The same round trips through any conversion, with the failure reports written to report.
template <class T> int CheckMatrixToEulerRoundTrips(void (*convert)(const T*, T*), std::ostream& report);

} // namespace RUzod
