/*
 * Turns three parallel arrays of points, normals and lengths into one GL_LINES mesh with a
 * separate segment per point. The constructor stores the lengths and asks the base class for the
 * first mesh; BuildMesh checks that the array sizes agree and returns null otherwise, so the
 * indexing in its loop stays in range.
 */
#include "zep/primitives/ZEPPrimitiveNormalGeometry.h"

#include <osg/Geometry>
#include <osg/LineWidth>

#include <cstdint>
#include <limits>

namespace ZEP {

ZEPPrimitiveNormalGeometry::ZEPPrimitiveNormalGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                                       const std::vector<double>* points,
                                                       const std::vector<double>* normals,
                                                       const std::vector<double>* lengths, const Vec3d& scale,
                                                       const Vec3d& colour, bool part)
    : ZEPPrimitiveArrayGeometry(container, parent, points, normals, scale, colour, part), m_lengths(lengths) {
    // Called from this body and not left to the base constructor: while that runs, virtual calls
    // do not reach this class's BuildMesh and m_lengths is not yet set.
    AttachFirstMesh();
}

ZEPPrimitiveNormalGeometry::~ZEPPrimitiveNormalGeometry() = default;

osg::ref_ptr<osg::Geometry> ZEPPrimitiveNormalGeometry::BuildMesh() const {
    const std::optional<std::size_t> n = CountTriples(GetPoints());
    const std::optional<std::size_t> m = CountTriples(GetNormals());
    // Two vertices a point, indexed by 32-bit numbers.
    if (!n || !m || *n == 0 || *m != *n || m_lengths == nullptr || m_lengths->size() != *n ||
        *n > std::numeric_limits<std::uint32_t>::max() / 2)
        return nullptr;
    const std::vector<double>& points = *GetPoints();
    const std::vector<double>& normals = *GetNormals();
    const std::vector<double>& lengths = *m_lengths;
    // The size check above keeps this doubling within 32 bits: the largest n it lets through,
    // 2147483647, gives 4294967294.
    const auto count = static_cast<unsigned int>(2 * *n);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    auto* vertices = new osg::Vec3Array(count);
    auto* normalArray = new osg::Vec3Array(count);
    auto* indices = new osg::DrawElementsUInt(GL_LINES, count);
    // Point i owns vertices 2i and 2i + 1, so point 3 uses 6 and 7. A point (1, 0, 0) with normal
    // (0, 0, 1) and length -2 ends at (1, 0, -2). The normal is used as given, so one that is not
    // of unit length stretches its segment.
    for (std::size_t i = 0; i < *n; ++i) {
        const Vec3d p(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        const Vec3d normal(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
        (*vertices)[2 * i] = osg::Vec3(p);
        (*vertices)[2 * i + 1] = osg::Vec3(p + normal * lengths[i]);
        (*normalArray)[2 * i] = osg::Vec3(normal);
        (*normalArray)[2 * i + 1] = osg::Vec3(normal);
        (*indices)[2 * i] = static_cast<unsigned int>(2 * i);
        (*indices)[2 * i + 1] = static_cast<unsigned int>(2 * i + 1);
    }
    geometry->setVertexArray(vertices);
    geometry->setNormalArray(normalArray, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(indices);
    osg::StateSet* state = geometry->getOrCreateStateSet();
    state->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    state->setAttribute(new osg::LineWidth(1.0f));
    return geometry;
}

} // namespace ZEP
