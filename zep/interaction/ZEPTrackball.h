#pragma once
// ZEP::ZEPTrackball: the wire sphere around the point the camera turns about, which shows the
// rotation while the user turns the model view. Its lines are unlit and keep the colour they
// were built with.

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/Matrixd>

namespace osg {
class Geometry;
}

namespace ZEP {

class ZEPTrackball : public ZEPPrimitive {
public:
    ZEPTrackball(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPTrackball() override;

    // At every call, whatever the flags: scale (size times the extra scale), the extra matrix,
    // the rotation and the position; then the bounding sphere.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;

    // The radius in model units.
    void SetSize(double size) { m_size = size; }
    double GetSize() const { return m_size; }
    void SetScale(const Vec3d& scale) { m_scale = scale; }
    Vec3d GetScale() const { return m_scale; }
    // A 4 x 4 matrix, rows first, placed between scale and rotation; null changes nothing.
    void SetExtraMatrix(const double (*matrix)[4]);
    bool HasExtraMatrix() const { return m_hasExtraMatrix; }
    // The wire keeps its colour: nothing changes.
    void SetWireColor(double red, double green, double blue) {}

    osg::Geometry* GetGeometry() const;

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    double m_size = 1.0;
    Vec3d m_scale{1.0, 1.0, 1.0};
    bool m_hasExtraMatrix = false;
    osg::Matrixd m_extraMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

} // namespace ZEP
