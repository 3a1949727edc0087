/*
 * Collects triangles in a vertex and a normal array that grow in step, and wraps them in a new
 * osg::Geometry at each build. AddTriangle only appends; RebuildGeometry swaps the drawable and is
 * reached from BuildNode or from Update.
 */
#include "zep/primitives/ZEPPrimitiveSurface.h"

#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>

#include <climits>
#include <stdexcept>

namespace ZEP {

ZEPPrimitiveSurface::ZEPPrimitiveSurface(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part), m_vertices(new osg::Vec3Array), m_normals(new osg::Vec3Array) {
    SetPosition(Vec3d(0.0, 0.0, 0.0));
}

ZEPPrimitiveSurface::~ZEPPrimitiveSurface() = default;

void ZEPPrimitiveSurface::AddTriangle(const Vec3d& p1, const Vec3d& p2, const Vec3d& p3) {
    for (const Vec3d& p : {p1, p2, p3})
        m_vertices->push_back(osg::Vec3(p));
    // The corners (0,0,0), (1,0,0), (0,1,0) give (-1,0,0) x (1,-1,0) = (0,0,1): counter-clockwise
    // corners have their normal towards the viewer.
    Vec3d n = (p1 - p2) ^ (p2 - p3);
    const double length = n.length();
    // Skips the division for a degenerate triangle, which would fill the normal with NaN.
    if (length > 0.0)
        n /= length;
    for (int i = 0; i < 3; ++i)
        m_normals->push_back(osg::Vec3(n));
}

// The set is held by reference and its indices refer to the triangles' vertex array, so they must
// stay below GetVertexCount when it is drawn.
void ZEPPrimitiveSurface::AddPrimitiveSet(osg::PrimitiveSet* set) {
    m_primitiveSets.emplace_back(set);
}

osg::Node* ZEPPrimitiveSurface::BuildNode() {
    RebuildGeometry();
    return ZEPPrimitive::BuildNode();
}

// The arguments are ignored: the container's own flag decides, and without a container only
// BuildNode builds.
void ZEPPrimitiveSurface::Update(bool, bool, bool) {
    ZEPContainer* container = GetContainer();
    if (container != nullptr && container->GetStateChanged())
        RebuildGeometry();
}

void ZEPPrimitiveSurface::RebuildGeometry() {
    // The former geometry leaves first, or the old and new sheets would both be drawn.
    if (m_geometry != nullptr)
        RemoveDrawable(m_geometry.get());
    m_geometry = new osg::Geometry;
    m_geometry->setVertexArray(m_vertices.get());
    m_geometry->setNormalArray(m_normals.get(), osg::Array::BIND_PER_VERTEX);
    // The triangle list itself: three vertices a triangle.
    if (m_vertices->size() > static_cast<std::size_t>(INT_MAX))
        throw std::overflow_error("too many surface vertices for one drawing call");
    m_geometry->addPrimitiveSet(
        new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_vertices->size())));
    for (const osg::ref_ptr<osg::PrimitiveSet>& set : m_primitiveSets)
        m_geometry->addPrimitiveSet(set.get());
    SetDrawable(m_geometry.get());
    // The new geometry starts without state, so a material already held is applied again once
    // SetDrawable has made this geometry the current one.
    if (osg::Material* material = GetMaterialAttribute())
        ApplyMaterialAttribute(material);
    AddDrawable(m_geometry.get());
}

osg::Geometry* ZEPPrimitiveSurface::GetGeometry() const {
    return m_geometry.get();
}

std::size_t ZEPPrimitiveSurface::GetVertexCount() const {
    return m_vertices->size();
}

// The index counts vertices and is not checked: triangle k has the normals 3k to 3k + 2.
Vec3d ZEPPrimitiveSurface::GetNormal(std::size_t index) const {
    return Vec3d((*m_normals)[index]);
}

} // namespace ZEP
