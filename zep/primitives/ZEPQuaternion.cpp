/*
 * Multiplies quaternions and turns them into rotation matrices; conjugation negates x, y and z,
 * which inverts a unit quaternion.
 */
#include "zep/primitives/ZEPQuaternion.h"

namespace ZEP {

EulerParameters QuatProduct(const EulerParameters& a, const EulerParameters& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

EulerParameters QuatConjugateProduct(const EulerParameters& a, const EulerParameters& b) {
    return QuatProduct({a[0], -a[1], -a[2], -a[3]}, b);
}

// The diagonal relies on w² + x² + y² + z² = 1, so other lengths give no rotation. With w = z =
// √0.5, column 0 becomes (0, 1, 0): x turns to y.
std::array<std::array<double, 3>, 3> QuatToMatrix(const EulerParameters& q) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {{{2 * (w * w + x * x - 0.5), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 2 * (w * w + y * y - 0.5), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 2 * (w * w + z * z - 0.5)}}};
}

} // namespace ZEP
