#pragma once
// ZEP::ZEPPrimitiveBox: a box with three edge lengths, centred on its position and turned by its
// orientation; the box-shaped parts of joint glyphs. Built once as the unit cube around the origin
// and placed by its transform: scale (the edge lengths), then the orientation, then the position.

#include "zep/primitives/ZEPPrimitive.h"

namespace ZEP {

class ZEPPrimitiveBox : public ZEPPrimitive {
public:
    // A light grey unit cube.
    ZEPPrimitiveBox(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPPrimitiveBox() override;

    // Stored only: the next update with RebuildGeometry, or after MarkGeometryChanged, follows.
    void SetSize(const Vec3d& size) { m_size = size; }
    Vec3d GetSize() const { return m_size; }

    // Places the cube with the container's flags, then answers the transform.
    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The eight corners, radius 0.
    void UpdateBoundingSpheres() override;

private:
    Vec3d m_size{1.0, 1.0, 1.0};
};

} // namespace ZEP
