#pragma once
// ZEP::ZEPPrimitivePointCloudGeometry: a set of points given as a flat array of coordinates
// (x, y, z of each point in turn), optionally with one normal per point in the same layout. The
// points are drawn unlit, 3 pixels large, in the leaf's colour. Point clouds of the model and the
// contact points of surface contacts use it. The arrays belong to the caller (ZEPPrimitiveArray-
// Geometry.h says when they are read).
//
// Normals are bound per vertex as given; a normal array of another length than the points' is not
// checked against them.

#include "zep/primitives/ZEPPrimitiveArrayGeometry.h"

namespace ZEP {

class ZEPPrimitivePointCloudGeometry : public ZEPPrimitiveArrayGeometry {
public:
    ZEPPrimitivePointCloudGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                   const std::vector<double>* points, const std::vector<double>* normals,
                                   const Vec3d& scale, const Vec3d& colour, bool part);
    ~ZEPPrimitivePointCloudGeometry() override;

protected:
    osg::ref_ptr<osg::Geometry> BuildMesh() const override;
    void PrepareFreshMesh() override;
};

} // namespace ZEP
