#pragma once
// ZEP::ZEPPrimitiveNormalGeometry: one line segment per point, from the point along its normal
// with its own length (against the normal for a negative length): the pressure lines of surface
// contacts (along the vertex normals, as long as the pressure) and their connector lines (towards
// the closest point of the other surface, as long as the distance). Points and normals are flat
// arrays of coordinates, the lengths one double per point; all three belong to the caller
// (ZEPPrimitiveArrayGeometry.h says when they are read). Nothing is drawn unless the three arrays
// describe the same number of points, at least one.

#include "zep/primitives/ZEPPrimitiveArrayGeometry.h"

namespace ZEP {

class ZEPPrimitiveNormalGeometry : public ZEPPrimitiveArrayGeometry {
public:
    ZEPPrimitiveNormalGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                               const std::vector<double>* points, const std::vector<double>* normals,
                               const std::vector<double>* lengths, const Vec3d& scale, const Vec3d& colour,
                               bool part);
    ~ZEPPrimitiveNormalGeometry() override;

    void SetLengths(const std::vector<double>* lengths) { m_lengths = lengths; }
    const std::vector<double>* GetLengths() const { return m_lengths; }

protected:
    osg::ref_ptr<osg::Geometry> BuildMesh() const override;

private:
    const std::vector<double>* m_lengths;
};

} // namespace ZEP
