#pragma once
// Small geometry helpers of the scene layer: distances, lengths, and the rotation that turns one
// direction onto another (to lay a shape's axis along a wanted direction).

#include "zep/scene/ZEPTypes.h"

namespace ZEP {

double PointDistance(const Vec3d& a, const Vec3d& b);
double VectorLength(const Vec3d& v);
// Makes v a unit vector; false (and v unchanged) for the zero vector.
bool NormalizeVector(Vec3d& v);
// The unit rotation, as Euler parameters (scalar first), that turns the direction u onto the
// direction v; a half turn about an axis normal to u when they are opposite.
EulerParameters RotationBetweenVectors(const Vec3d& u, const Vec3d& v);

} // namespace ZEP
