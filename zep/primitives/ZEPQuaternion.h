#pragma once
// Quaternion helpers of the glyphs, on Euler parameters (the scalar part first: w, x, y, z), the
// layout in which the model keeps its frames' orientations.

#include "zep/scene/ZEPTypes.h"

#include <array>

namespace ZEP {

// The Hamilton product a * b (first b, then a).
EulerParameters QuatProduct(const EulerParameters& a, const EulerParameters& b);
// conj(a) * b: b seen from a.
EulerParameters QuatConjugateProduct(const EulerParameters& a, const EulerParameters& b);
// The rotation matrix of a unit quaternion, rows first: column j is the image of axis j.
std::array<std::array<double, 3>, 3> QuatToMatrix(const EulerParameters& q);

} // namespace ZEP
