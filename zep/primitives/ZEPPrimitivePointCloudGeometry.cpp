/*
 * Turns a flat coordinate array into a GL_POINTS mesh with optional normals. The constructor
 * triggers the first mesh through the base class, BuildMesh makes the geometry with its point
 * size, and PrepareFreshMesh switches the lighting off on the primitive.
 */
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"

#include <osg/Geometry>
#include <osg/Point>

#include <cstdint>
#include <limits>

namespace ZEP {

ZEPPrimitivePointCloudGeometry::ZEPPrimitivePointCloudGeometry(
    ZEPContainer* container, ZEPCompositeObject* parent, const std::vector<double>* points,
    const std::vector<double>* normals, const Vec3d& scale, const Vec3d& colour, bool part)
    : ZEPPrimitiveArrayGeometry(container, parent, points, normals, scale, colour, part) {
    // Left to this constructor because a virtual call made while the base is under construction
    // would not reach the BuildMesh and PrepareFreshMesh of this class.
    AttachFirstMesh();
}

ZEPPrimitivePointCloudGeometry::~ZEPPrimitivePointCloudGeometry() = default;

osg::ref_ptr<osg::Geometry> ZEPPrimitivePointCloudGeometry::BuildMesh() const {
    const std::optional<std::size_t> n = CountTriples(GetPoints());
    const std::optional<std::size_t> m = CountTriples(GetNormals());
    // Zero normals are accepted and just leave the normal array out, but a normal count without a
    // value refuses the whole mesh, even when the points are good.
    if (!n || !m || *n == 0 || *n > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    const std::vector<double>& points = *GetPoints();
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    auto* vertices = new osg::Vec3Array(static_cast<unsigned int>(*n));
    for (std::size_t i = 0; i < *n; ++i)
        (*vertices)[i].set(static_cast<float>(points[3 * i]), static_cast<float>(points[3 * i + 1]),
                           static_cast<float>(points[3 * i + 2]));
    geometry->setVertexArray(vertices);
    if (*m > 0) {
        const std::vector<double>& normals = *GetNormals();
        auto* normalArray = new osg::Vec3Array(static_cast<unsigned int>(*m));
        for (std::size_t i = 0; i < *m; ++i)
            (*normalArray)[i].set(static_cast<float>(normals[3 * i]), static_cast<float>(normals[3 * i + 1]),
                                  static_cast<float>(normals[3 * i + 2]));
        geometry->setNormalArray(normalArray, osg::Array::BIND_PER_VERTEX);
    }
    // The indices simply count up, so point i is vertex i. They are 32-bit, which is why larger
    // counts were turned away above.
    auto* indices = new osg::DrawElementsUInt(GL_POINTS, static_cast<unsigned int>(*n));
    for (std::size_t i = 0; i < *n; ++i)
        (*indices)[i] = static_cast<unsigned int>(i);
    geometry->addPrimitiveSet(indices);
    osg::StateSet* state = geometry->getOrCreateStateSet();
    state->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    state->setAttribute(new osg::Point(3.0f));
    return geometry;
}

// Kept apart from BuildMesh, which is const and only fills the geometry it returns, while this
// changes the primitive itself.
void ZEPPrimitivePointCloudGeometry::PrepareFreshMesh() {
    SetLighting(false);
}

} // namespace ZEP
