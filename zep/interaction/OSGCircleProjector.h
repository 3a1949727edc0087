#pragma once
// ZEP::OSGCircleProjector: projects the mouse pointer onto a circle (its centre, the orientation
// that turns the local x-y circle into place, its radius), for the rings of the rotate widget.
// The answer is the point of the circle in the pointer's direction, as an offset from the centre;
// GetRotation turns one such point onto another: the rotation of a drag step.

#include <osg/Plane>
#include <osg/Quat>
#include <osgManipulator/Projector>

namespace ZEP {

class OSGCircleProjector : public osgManipulator::Projector {
public:
    OSGCircleProjector(const osg::Vec3d& centre, const osg::Quat& orientation, double radius);

    // Intersects the pointer ray (taken into local coordinates) with the circle's plane, or, when
    // the circle is seen nearly edge-on, with the plane through the centre facing the eye; the
    // answer is the offset from the centre to the circle in the direction of that point. False,
    // with a warning, when the circle's plane is not valid (a zero orientation).
    bool project(const osgManipulator::PointerInfo& pi, osg::Vec3d& projectedPoint) const override;
    virtual void SetCircle(const osg::Vec3d& centre, const osg::Quat& orientation, double radius);
    // The rotation that turns the direction `from` onto the direction `to`; the identity unless
    // both are valid.
    virtual osg::Quat GetRotation(const osg::Vec3d& from, const osg::Vec3d& to, bool fromValid,
                                  bool toValid) const;

    const osg::Plane& GetPlane() const { return m_plane; }
    const osg::Vec3d& GetCentre() const { return m_centre; }
    const osg::Vec3d& GetNormal() const { return m_normal; }
    double GetRadius() const { return m_radius; }

protected:
    ~OSGCircleProjector() override;

private:
    osg::Plane m_plane;
    osg::Vec3d m_centre;
    osg::Vec3d m_normal;
    osg::Quat m_orientation;
    double m_radius = 1.0;
};

} // namespace ZEP
