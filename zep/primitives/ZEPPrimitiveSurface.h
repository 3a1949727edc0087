#pragma once
// ZEP::ZEPPrimitiveSurface: a leaf that draws a list of triangles, three vertices per triangle
// and one normal per vertex (the sheets of chart surfaces). Triangles added after a build show
// after the next build: BuildNode, or an update while the container's StateChanged flag is set.

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/Array>

#include <vector>

namespace osg {
class Geometry;
class PrimitiveSet;
} // namespace osg

namespace ZEP {

class ZEPPrimitiveSurface : public ZEPPrimitive {
public:
    ZEPPrimitiveSurface(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPPrimitiveSurface() override;

    // Appends the triangle's corners in the order given, with the normal (p1 - p2) x (p2 - p3)
    // made a unit vector (the zero vector for a degenerate triangle) for each.
    void AddTriangle(const Vec3d& p1, const Vec3d& p2, const Vec3d& p3);
    // Builds the geometry over the triangles so far and answers the transform.
    osg::Node* BuildNode() override;
    // Builds the geometry anew when the container's StateChanged flag is set.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // A primitive set drawn besides the triangles at every build.
    void AddPrimitiveSet(osg::PrimitiveSet* set);

    osg::Geometry* GetGeometry() const;
    std::size_t GetVertexCount() const;
    Vec3d GetNormal(std::size_t index) const;

private:
    void RebuildGeometry();

    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec3Array> m_normals;
    std::vector<osg::ref_ptr<osg::PrimitiveSet>> m_primitiveSets;
};

} // namespace ZEP
