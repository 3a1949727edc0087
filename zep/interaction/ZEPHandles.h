#pragma once
// The pieces that the grips and the drag feedback of the rotate and translate widgets are made
// of, all in unit size (the owning illustrator or indicator scales them to a constant size on
// the screen):
//   ZEPCircleArcHandle       an arc of the unit circle from the +x axis to an angle about +z,
//                            drawn as a tube, with an arrowhead cone at its end and optionally a
//                            box grip 0.13 rad beyond it;
//   ZEPPrimitiveAngleHandle  a corner marker in the local x-y plane (two strokes meeting at
//                            (0.8, 0.8), a diagonal and a filled corner triangle);
//   ZEPPrimitiveBoxHandle    a wire cube with an invisible solid box that picks still hit.

#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/ZEPCompositeObject.h"

namespace osg {
class Box;
class Geometry;
class ShapeDrawable;
} // namespace osg

namespace ZEP {

class ZEPPLine3D;
class ZEPPrimitiveBoxHandle;
class ZEPPrimitiveCone;

class ZEPCircleArcHandle : public ZEPCompositeObject {
public:
    ZEPCircleArcHandle(ZEPContainer* container, ZEPCompositeObject* parent, double tubeRadius, double angle,
                       const Vec3d& colour, bool withBoxHandle, bool constructionFlag, bool part);
    ~ZEPCircleArcHandle() override;
    // With rebuildGeometry or a new angle: redraws a new arc, then sets the transform to
    // rotate(rotation) * translate(position).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    virtual bool BuildGeometry(bool visible);
    // Draws the arc, the arrowhead and the box for the stored angle; nothing until built.
    virtual void RebuildArc();
    // Radians; drawn at the next update.
    virtual void SetAngle(double angle);

    double GetAngle() const { return m_angle; }
    ZEPPLine3D* GetArc() const { return m_arc; }
    ZEPPrimitiveCone* GetArrowHead() const { return m_arrowHead; }
    ZEPPrimitiveBoxHandle* GetBoxHandle() const { return m_boxHandle; }
    bool IsBuilt() const { return m_built; }

private:
    ZEPPrimitiveBoxHandle* m_boxHandle = nullptr;
    ZEPPLine3D* m_arc = nullptr;
    ZEPPrimitiveCone* m_arrowHead = nullptr;
    double m_angle;
    double m_tubeRadius;
    bool m_withBoxHandle;
    bool m_angleChanged = false;
    Vec3d m_colour;
    bool m_built = false;
};

class ZEPPrimitiveAngleHandle : public ZEPPrimitive {
public:
    ZEPPrimitiveAngleHandle(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour,
                            bool part);
    ~ZEPPrimitiveAngleHandle() override;
    osg::Node* BuildNode() override;
    // With rebuildGeometry: rotate(orientation) * translate(position).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Geometry* GetGeometry() const;

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
};

class ZEPPrimitiveBoxHandle : public ZEPPrimitive {
public:
    ZEPPrimitiveBoxHandle(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& colour,
                          bool part);
    ~ZEPPrimitiveBoxHandle() override;
    osg::Node* BuildNode() override;
    // With rebuildGeometry or after MarkGeometryChanged: scale(size) * rotate(orientation) *
    // translate(position).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The eight corners of the cube, radius 0.
    void UpdateBoundingSpheres() override;
    // Applied at the next update that places the box.
    void SetSize(double x, double y, double z);
    Vec3d GetSize() const { return {m_sizeX, m_sizeY, m_sizeZ}; }
    osg::Geometry* GetWire() const;
    osg::ShapeDrawable* GetPickDrawable() const;

private:
    osg::ref_ptr<osg::Geometry> m_wire;
    osg::ref_ptr<osg::ShapeDrawable> m_pickDrawable;
    osg::ref_ptr<osg::Box> m_pickBox;
    double m_sizeX = 1.0;
    double m_sizeY = 1.0;
    double m_sizeZ = 1.0;
};

} // namespace ZEP
