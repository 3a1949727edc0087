#pragma once
// The flat shapes of the manipulator graphics, each built once in unit size around the origin
// and placed by its transform (scale, then the orientation, then the position):
//   ZEPPrimitiveCircle       a circle of radius 1 in the x-y plane, drawn as an unlit line, with
//                            an invisible band around it that picks still hit;
//   ZEPPrimitiveBoundingBox  corner brackets of the cube [-0.5, 0.5]^3, sized to the extent of
//                            another scene object's bounding spheres (not to its centre);
//   ZEPPrimitivePieSlice     a filled sector of radius 0.8 from the +x axis to an angle
//                            (counter-clockwise about +z for positive angles), with its two
//                            radii drawn to 1.

#include "zep/primitives/ZEPPrimitive.h"

namespace osg {
class Geometry;
}

namespace ZEP {

class ZEPPrimitiveCircle : public ZEPPrimitive {
public:
    ZEPPrimitiveCircle(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    // The radius.
    void SetScale(double scale) { m_scale = scale; }
    double GetScale() const { return m_scale; }
    osg::Geometry* GetPickBand() const;
    // With RebuildGeometry: scale, turn and place the circle.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    void UpdateBoundingSpheres() override;

private:
    osg::ref_ptr<osg::Geometry> m_pickBand;
    double m_scale = 1.0;
};

class ZEPPrimitiveBoundingBox : public ZEPPrimitive {
public:
    ZEPPrimitiveBoundingBox(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour,
                            ZEPCompositeObject* tracked, bool part);
    osg::Node* BuildNode() override;
    // With RebuildGeometry: takes the tracked object's extent as its size.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The eight corners, radius 0.
    void UpdateBoundingSpheres() override;
    Vec3d GetSize() const { return {m_sizeX, m_sizeY, m_sizeZ}; }

private:
    osg::ref_ptr<osg::Geometry> m_outline;
    double m_sizeX = 1.0;
    double m_sizeY = 1.0;
    double m_sizeZ = 1.0;
    ZEPCompositeObject* m_tracked;
};

class ZEPPrimitivePieSlice : public ZEPPrimitive {
public:
    ZEPPrimitivePieSlice(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour, bool part);
    osg::Node* BuildNode() override;
    // With RebuildGeometry, or after a new angle or scale: builds the sector anew, keeping the
    // state of the previous one, and places it.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Radians.
    virtual void SetAngle(double angle);
    virtual void SetScale(double scale);
    osg::Geometry* GetGeometry() const;

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    double m_angle = 0.0;
    bool m_geometryDirty = false;
    double m_scale = 1.0;
};

} // namespace ZEP
