/*
 * Builds the helper shapes of the scene: a circle, the corner strokes of a bounding box and a pie
 * slice. The free functions make geometry of unit size around the origin, and each primitive's
 * Update brings it to size and place through the transform, so resizing a circle or a box leaves
 * its vertices alone. The pie slice is the exception in that its Update also makes new geometry,
 * since the angle is part of the vertices. Box and pie slice run an Update before their node is
 * built, with the container's flags or, without a container, with all flags set.
 */
#include "zep/primitives/ZEPPrimitiveShapes.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PolygonMode>
#include <osgManipulator/Dragger>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace ZEP {

namespace {

// The product reads left to right for OSG's row vectors: scale, then rotate, then translate. With
// scale 2, a quarter turn about z and position (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0),
// (0, 2, 0) and finally (5, 2, 0). osg::Quat wants the scalar part e[0] last.
osg::Matrixd Placement(const ZEPPrimitive& primitive, const Vec3d& scale) {
    const EulerParameters e = primitive.GetOrientation();
    return osg::Matrixd::scale(scale) * osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
           osg::Matrixd::translate(primitive.GetPosition());
}

// The result carries no reference yet; the geometry it is added to becomes its owner.
osg::DrawElementsUInt* Elements(GLenum mode, std::initializer_list<unsigned int> indices) {
    auto* elements = new osg::DrawElementsUInt(mode);
    for (unsigned int index : indices)
        elements->push_back(index);
    return elements;
}

// GLsizei is a signed integer, so a count above INT_MAX would not survive the cast; it throws
// instead.
GLsizei VertexCount(std::size_t count) {
    if (count > static_cast<std::size_t>(INT_MAX))
        throw std::overflow_error("too many vertices for one drawing call");
    return static_cast<GLsizei>(count);
}

// With 100 points the step is 3.6 degrees and the last point sits at 356.4; GL_LINE_LOOP draws the
// closing piece, so the first point is not repeated. The caller has to take the returned geometry
// into a reference.
osg::Geometry* CircleLoop(int points, double radius) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (int i = 0; i < points; ++i) {
        const double angle = i * 2.0 * M_PI / points;
        vertices->push_back(osg::Vec3(radius * std::cos(angle), radius * std::sin(angle), 0.0));
        normals->push_back(osg::Vec3(std::cos(angle), std::sin(angle), 0.0));
    }
    auto* loop = new osg::Geometry;
    loop->setVertexArray(vertices.get());
    loop->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    loop->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, VertexCount(vertices->size())));
    return loop;
}

// An open cylinder wall around the z axis, width high and centred on z = 0. Vertices come in
// pairs, even numbers on the upper rim and odd ones on the lower, both with the same outward
// normal.
osg::Geometry* CircleBand(int segments, double radius, double width) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    auto* band = new osg::Geometry;
    for (int i = 0; i < segments; ++i) {
        const double angle = i * 2.0 * M_PI / segments;
        const double x = radius * std::cos(angle), y = radius * std::sin(angle);
        vertices->push_back(osg::Vec3(x, y, width / 2));
        vertices->push_back(osg::Vec3(x, y, -width / 2));
        normals->push_back(osg::Vec3(std::cos(angle), std::sin(angle), 0.0));
        normals->push_back(osg::Vec3(std::cos(angle), std::sin(angle), 0.0));
    }
    band->setVertexArray(vertices.get());
    band->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    for (unsigned int i = 0; i < static_cast<unsigned int>(segments); ++i) {
        // d is the lower vertex of segment i and d - 1 the upper one. Segment 0 gives (0, 1, 2)
        // and (1, 3, 2). The last segment has no next pair and goes back to vertices 0 and 1: with
        // 100 segments d is 199 and the triangles are (198, 199, 0) and (199, 1, 0).
        const unsigned int d = 2 * i + 1;
        const bool last = i + 1 == static_cast<unsigned int>(segments);
        band->addPrimitiveSet(Elements(GL_TRIANGLES, {d - 1, d, last ? 0 : d + 1}));
        band->addPrimitiveSet(last ? Elements(GL_TRIANGLES, {d, 1, 0})
                                   : Elements(GL_TRIANGLES, {d, d + 2, d + 1}));
    }
    return band;
}

// The corners of the box around the origin with these half sizes, in the outline's order.
std::vector<Vec3d> Corners(double x, double y, double z) {
    // The z sign changes fastest: corner 0 is (x, y, z), corner 1 (x, y, -z) and corner 4 (-x, y,
    // z).
    std::vector<Vec3d> corners;
    for (double sx : {1.0, -1.0})
        for (double sy : {1.0, -1.0})
            for (double sz : {1.0, -1.0})
                corners.emplace_back(sx * x, sy * y, sz * z);
    return corners;
}

// Three short strokes at each of the 8 corners instead of full edges, 24 lines with 48 vertices.
// At corner (0.5, 0.5, 0.5) the stroke along x runs from 0.25 to 0.5.
osg::Geometry* BoxOutline() {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const Vec3d& corner : Corners(0.5, 0.5, 0.5)) {
        for (int axis = 0; axis < 3; ++axis) {
            Vec3d inner = corner;
            inner[axis] *= 0.5; // a quarter of the edge in from the corner
            vertices->push_back(osg::Vec3(inner));
            vertices->push_back(osg::Vec3(corner));
        }
    }
    auto* outline = new osg::Geometry;
    outline->setVertexArray(vertices.get());
    auto* lines = new osg::DrawElementsUInt(GL_LINES);
    // The vertices were pushed as start and end pairs, so counting up is enough for GL_LINES.
    for (unsigned int i = 0; i < vertices->size(); ++i)
        lines->push_back(i);
    outline->addPrimitiveSet(lines);
    outline->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    return outline;
}

// Two radii of length 1, along x and at the angle, with a filled sector of radius 0.8 between
// them. All share one vertex array: 0 is the centre, 1 and 2 the ends of the radii, and the rim of
// the sector starts at 3.
osg::Geometry* PieGeometry(double angle) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(osg::Vec3(1, 0, 0));
    vertices->push_back(osg::Vec3(std::cos(angle), std::sin(angle), 0));
    osg::DrawElementsUInt* radii = Elements(GL_LINES, {0, 1, 2, 0});
    // Keeps each step below about 0.05 radians: an angle of 0.12 gives 3 steps of 0.04. The
    // absolute value lets negative angles sweep the other way, and the added 1 avoids a division
    // by zero at angle 0.
    const int steps = 1 + static_cast<int>(std::abs(angle) / 0.05);
    auto* fan = new osg::DrawElementsUInt(GL_TRIANGLE_FAN);
    fan->push_back(0);
    for (int i = 0; i <= steps; ++i) {
        const double a = i * angle / steps;
        vertices->push_back(osg::Vec3(0.8 * std::cos(a), 0.8 * std::sin(a), 0));
        fan->push_back(static_cast<unsigned int>(3 + i));
    }
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    // Filled only after the rim is complete, since per-vertex binding needs one normal for each
    // vertex.
    normals->assign(vertices->size(), osg::Vec3(0, 0, 1));
    auto* geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(radii);
    geometry->addPrimitiveSet(fan);
    geometry->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    return geometry;
}

void UpdateWithContainerFlags(ZEPPrimitive& primitive) {
    const ZEPContainer* container = primitive.GetContainer();
    if (container != nullptr)
        primitive.Update(container->GetRebuildGeometry(), container->GetStateChanged(),
                         container->GetFullRedraw());
    else
        primitive.Update(true, true, true);
}

} // namespace

// --- Circle ------------------------------------------------------------------------------------

ZEPPrimitiveCircle::ZEPPrimitiveCircle(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    SetLineLike(true);
    // A line is hard to hit with the pointer, so a band of height 0.1 with the same radius lies
    // along it for picking.
    m_pickBand = CircleBand(100, 1.0, 0.1);
    osg::ref_ptr<osg::Geometry> loop = CircleLoop(100, 1.0);
    SetDrawable(loop.get());
    AddDrawable(m_pickBand.get());
    // The cull callback set here keeps the band from being drawn while it remains a drawable of
    // the geode.
    osgManipulator::setDrawableToAlwaysCull(*m_pickBand);
    AddDrawable(loop.get());
    for (OSGLinkGeode* geode : {GetGeode(), GetBackGeode()}) {
        if (geode == nullptr)
            continue;
        osg::StateSet* stateSet = geode->getOrCreateStateSet();
        // OVERRIDE makes line mode win over polygon modes set further down the graph, unless those
        // are marked PROTECTED.
        stateSet->setAttributeAndModes(
            new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE),
            osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
        stateSet->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
        stateSet->setAttributeAndModes(new osg::LineWidth(2.0f), osg::StateAttribute::ON);
    }
    SetUnlitLines();
    SetColor(Vec3d(0.8, 0.8, 0.8), 1.0, CommonView);
}

osg::Geometry* ZEPPrimitiveCircle::GetPickBand() const {
    return m_pickBand.get();
}

void ZEPPrimitiveCircle::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry)
        return;
    GetTransform()->setMatrix(Placement(*this, Vec3d(m_scale, m_scale, m_scale)));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveCircle::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    // The circle has radius 1 before placement, so m_scale is its radius in the result. The centre
    // is read from the transform, which must therefore be set first, as Update does.
    AddBoundingSphere({GetTransform()->getMatrix().preMult(Vec3d(0, 0, 0)), m_scale, 0.0});
}

// --- Bounding box ------------------------------------------------------------------------------

ZEPPrimitiveBoundingBox::ZEPPrimitiveBoundingBox(ZEPContainer* container, ZEPCompositeObject* parent,
                                                 const Vec3d& colour, ZEPCompositeObject* tracked, bool part)
    : ZEPPrimitive(container, parent, part), m_tracked(tracked) {
    // The outline stays the unit box for good; the box's dimensions enter through the scale in
    // Update's matrix.
    m_outline = BoxOutline();
    m_outline->setDataVariance(osg::Object::STATIC);
    SetDrawable(m_outline.get());
    SetLineLike(true);
    AddDrawable(m_outline.get());
    SetUnlitLines();
    SetColor(colour, 1.0, CommonView);
    GetTransform()->setDataVariance(osg::Object::STATIC);
    GetGeode()->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
}

osg::Node* ZEPPrimitiveBoundingBox::BuildNode() {
    // Brings size and transform up to date before the base class builds the node.
    UpdateWithContainerFlags(*this);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveBoundingBox::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry)
        return;
    // The extents are read afresh at each rebuild: a box from (1, 0, 0) to (4, 2, 1) gives sizes
    // 3, 2 and 1. Without a tracked object the sizes stay as they are.
    if (m_tracked != nullptr) {
        const BoundingBox box = m_tracked->GetBoundingBox(false, 0.0);
        m_sizeX = box.max.x() - box.min.x();
        m_sizeY = box.max.y() - box.min.y();
        m_sizeZ = box.max.z() - box.min.z();
    }
    GetTransform()->setMatrix(Placement(*this, GetSize()));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveBoundingBox::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    // Eight spheres of radius 0 at the placed corners bound a rotated box more tightly than one
    // sphere around it would. The matrix has to be current here.
    for (const Vec3d& corner : Corners(0.5, 0.5, 0.5))
        AddBoundingSphere({matrix.preMult(corner), 0.0, 0.0});
}

// --- Pie slice ---------------------------------------------------------------------------------

ZEPPrimitivePieSlice::ZEPPrimitivePieSlice(ZEPContainer* container, ZEPCompositeObject* parent,
                                           const Vec3d& colour, bool part)
    : ZEPPrimitive(container, parent, part) {
    // Both faces, requested (the default) and shown, so the first sector goes to both geodes.
    SetAppliedFace(GL_FRONT_AND_BACK);
    SetLineLike(true);
    // State that must outlast a change of angle sits on the geodes, because the sector's geometry
    // is replaced. None exists yet at this point; Update makes the first one.
    for (OSGLinkGeode* geode : {GetGeode(), GetBackGeode()}) {
        if (geode == nullptr)
            continue;
        geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
        geode->getOrCreateStateSet()->setMode(GL_BLEND, osg::StateAttribute::ON);
    }
    SetColor(colour, 1.0, CommonView);
    GetTransform()->setDataVariance(osg::Object::STATIC);
    osg::StateSet* stateSet = GetGeode()->getOrCreateStateSet();
    stateSet->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    stateSet->setAttributeAndModes(new osg::LineWidth(2.0f), osg::StateAttribute::ON);
}

osg::Geometry* ZEPPrimitivePieSlice::GetGeometry() const {
    return m_geometry.get();
}

// Only notes the angle; the next Update makes the new sector, even when it is called without
// rebuildGeometry.
void ZEPPrimitivePieSlice::SetAngle(double angle) {
    m_angle = angle;
    m_geometryDirty = true;
}

void ZEPPrimitivePieSlice::SetScale(double scale) {
    m_scale = scale;
    // The scale affects just the matrix, but Update returns early without this flag and would
    // leave the old matrix in place.
    m_geometryDirty = true;
}

osg::Node* ZEPPrimitivePieSlice::BuildNode() {
    UpdateWithContainerFlags(*this);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitivePieSlice::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry && !m_geometryDirty)
        return;
    // Holds the old sector's state set across the swap, since the old geometry may be freed once
    // m_geometry is reassigned. It stays null on the first build, and the new geometry then keeps
    // the state PieGeometry gave it.
    osg::ref_ptr<osg::StateSet> kept;
    if (osg::Drawable* old = GetDrawable()) {
        kept = old->getOrCreateStateSet();
        RemoveDrawable(old);
    }
    m_geometry = PieGeometry(m_angle);
    SetDrawable(m_geometry.get());
    AddDrawable(m_geometry.get());
    if (kept != nullptr)
        m_geometry->setStateSet(kept.get());
    // The drawable is a new object, so the primitive's material is applied to it again, after the
    // state set it goes with is in place.
    if (GetMaterialAttribute() != nullptr)
        ApplyMaterialAttribute(GetMaterialAttribute());
    m_geometryDirty = false;
    GetTransform()->setMatrix(Placement(*this, Vec3d(m_scale, m_scale, m_scale)));
}

} // namespace ZEP
