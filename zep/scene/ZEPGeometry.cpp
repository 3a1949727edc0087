/*
 * Does small vector calculations, and builds the rotation between two directions from the vector
 * halfway between them, with a half turn for nearly opposite ones.
 */
#include "zep/scene/ZEPGeometry.h"

#include <cmath>

namespace ZEP {

double PointDistance(const Vec3d& a, const Vec3d& b) {
    return (a - b).length();
}

double VectorLength(const Vec3d& v) {
    return v.length();
}

bool NormalizeVector(Vec3d& v) {
    const double length = v.length();
    // Written as a negation so that a NaN length is refused too.
    if (!(length > 0.0))
        return false;
    v /= length;
    return true;
}

EulerParameters RotationBetweenVectors(const Vec3d& u, const Vec3d& v) {
    const Vec3d uHat = u / u.length();
    const Vec3d vHat = v / v.length();
    // Here the sum of the two vectors is close to zero and gives no reliable direction. Crossing
    // uHat with the coordinate axis it leans on least keeps the normal well away from zero: for u
    // = (0,0,1), the y axis is taken and the normal is (-1,0,0). Both inputs must be non-zero.
    if (uHat * vHat < -0.999999) {
        const double ax = std::abs(uHat.x()), ay = std::abs(uHat.y()), az = std::abs(uHat.z());
        Vec3d axis(0.0, 0.0, 1.0);
        if (ax < ay && ax < az)
            axis = Vec3d(1.0, 0.0, 0.0);
        else if (ay <= ax && ay < az)
            axis = Vec3d(0.0, 1.0, 0.0);
        Vec3d normal = uHat ^ axis;
        normal /= normal.length();
        return {0.0, normal.x(), normal.y(), normal.z()};
    }
    // The angle from uHat to the halfway vector is half the turn, so the dot product is its cosine
    // and the cross product has its sine as length. From x to y this gives {0.707, 0, 0, 0.707}, a
    // quarter turn about z.
    Vec3d halfway = uHat + vHat;
    halfway /= halfway.length();
    const Vec3d cross = uHat ^ halfway;
    return {uHat * halfway, cross.x(), cross.y(), cross.z()};
}

} // namespace ZEP
