#pragma once
// ZEP::ZEPPrimitiveMarker: a point marker of a point cloud or a chart curve, in one of the
// modelling language's point styles: 0 none, 1 box, 2 sphere, 3 star, 4 cross, 5 diagonal
// cross. It is drawn at its position with its size along x, y and z; its orientation plays no
// part. A style without geometry (0, or a number outside 0 to 5) draws nothing but still frames
// the view with its sphere.

#include "zep/primitives/ZEPPrimitive.h"

namespace osg {
class Geometry;
}

namespace ZEP {

class ZEPPrimitiveMarker : public ZEPPrimitive {
public:
    ZEPPrimitiveMarker(ZEPContainer* container, ZEPCompositeObject* parent, int style, bool part);

    void SetSize(const Vec3d& size) { m_size = size; }
    Vec3d GetSize() const { return m_size; }
    int GetStyle() const { return m_style; }
    // The line geometry of styles 3 to 5 (null for the others).
    osg::Geometry* GetLines() const;

    osg::Node* BuildNode() override;
    // Any flag places the marker: scale by the size, then move to the position.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // One sphere at the position, of half the largest size.
    void UpdateBoundingSpheres() override;

private:
    osg::ref_ptr<osg::Geometry> m_lines;
    Vec3d m_size{1.0, 1.0, 1.0};
    int m_style;
};

} // namespace ZEP
