/*
 * Turns a pointer ray into a point on a circle, given as an offset from the circle's centre.
 * SetCircle derives the normal and the plane from the orientation, and project cuts the ray with
 * that plane, or with one facing the eye, and stretches the hit to the radius. Two such offsets go
 * to GetRotation, which yields the turn between them.
 */
#include "zep/interaction/OSGCircleProjector.h"

#include <osg/Matrixd>
#include <osg/Notify>

namespace ZEP {

OSGCircleProjector::OSGCircleProjector(const osg::Vec3d& centre, const osg::Quat& orientation,
                                       double radius) {
    // The qualified name fixes the call to this class's version, since a derived override cannot
    // run during base construction.
    OSGCircleProjector::SetCircle(centre, orientation, radius);
}

OSGCircleProjector::~OSGCircleProjector() = default;

void OSGCircleProjector::SetCircle(const osg::Vec3d& centre, const osg::Quat& orientation, double radius) {
    m_centre = centre;
    m_orientation = orientation;
    m_radius = radius;
    // Through the rotation matrix, which is zero for a zero orientation (the quaternion product
    // would leave the vector as it is).
    m_normal = osg::Vec3d(0.0, 0.0, 1.0) * osg::Matrixd::rotate(orientation);
    // The normal and the plane are derived values, so they must be set again whenever the centre
    // or orientation changes.
    m_plane = osg::Plane(m_normal, centre);
}

bool OSGCircleProjector::project(const osgManipulator::PointerInfo& pi, osg::Vec3d& projectedPoint) const {
    // osg::Plane counts a zero normal as valid; a circle without a plane cannot take a point.
    if (!m_plane.valid() || m_plane.getNormal().length2() == 0.0) {
        if (osg::isNotifyEnabled(osg::WARN))
            osg::notify(osg::WARN) << "Warning: Invalid plane set. CircleProjector::project() failed."
                                   << std::endl;
        return false;
    }
    osg::Vec3d nearPoint;
    osg::Vec3d farPoint;
    pi.getNearFarPoints(nearPoint, farPoint);
    const osg::Vec3d n = nearPoint * getWorldToLocal();
    const osg::Vec3d f = farPoint * getWorldToLocal();
    const osg::Vec3d d = f - n;
    // Transforming the normal as a point also adds the matrix's translation; subtracting the
    // transformed origin removes it and leaves a pure direction.
    osg::Vec3d worldNormal = m_normal * getLocalToWorld() - osg::Vec3d(0.0, 0.0, 0.0) * getLocalToWorld();
    if (worldNormal.length() > 0.0)
        worldNormal.normalize();
    const osg::Vec3d& eye = pi.getEyeDir();
    double t = 0.0;
    // With a unit eye direction the product is the sine of the angle between view and plane, so
    // 0.05 switches at about 2.9 degrees. Nearer to edge-on, the ray would meet the circle's own
    // plane far away or not at all.
    if (std::abs(eye * worldNormal) < 0.05) {
        const osg::Plane facing(eye, m_centre);
        t = (facing.getNormal() * n + facing[3]) / (facing.getNormal() * d);
    } else {
        // t is the negated ray parameter, hence the minus where the point is formed. For the plane
        // z = 0, n = (0, 0, 1) and d = (0, 0, -2), t is 1 / -2 = -0.5, and n - d * t gives the
        // origin. The length of the normal cancels out.
        t = (m_plane.getNormal() * n + m_plane[3]) / (m_plane.getNormal() * d);
    }
    const osg::Vec3d onPlane = n - d * t;
    const osg::Vec3d v = onPlane - m_centre;
    const double length = v.length();
    if (length > 0.0)
        projectedPoint = v * (m_radius / length);
    else
        projectedPoint = m_orientation * osg::Vec3d(m_radius, 0.0, 0.0);
    return true;
}

osg::Quat OSGCircleProjector::GetRotation(const osg::Vec3d& from, const osg::Vec3d& to, bool fromValid,
                                          bool toValid) const {
    // A default osg::Quat is the identity, which is the answer when either point is invalid.
    osg::Quat rotation;
    if (fromValid && toValid)
        rotation.makeRotate(from, to);
    return rotation;
}

} // namespace ZEP
