/*
 * Builds the unit-size arc, corner marker and box grip used as handles, and places each through
 * its transform. The arc handle is a composite that makes its children on first show and redraws
 * them when the angle changes; the other two are primitives whose geometry is fixed at
 * construction, so their updates change only the matrix and the bounding spheres. Setters store
 * values, and the next update applies them, for the box only if its geometry is marked changed or
 * a rebuild is asked for.
 */
#include "zep/interaction/ZEPHandles.h"

#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPFirstShow.h"
#include "zep/scene/ZEPGeometry.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osgManipulator/Dragger>

#include <cmath>

namespace ZEP {

namespace {

// OSG multiplies row vectors from the left, so the leftmost matrix acts first: scale, then rotate,
// then translate. In another order the scale would also stretch the position, or act along the
// turned axes.
osg::Matrixd Placement(const ZEPPrimitive& primitive, const Vec3d& scale) {
    return osg::Matrixd::scale(scale) * osg::Matrixd::rotate(ToQuat(primitive.GetOrientation())) *
           osg::Matrixd::translate(primitive.GetPosition());
}

// Without a container there are no flags to read, so everything counts as changed and the
// primitive is still placed.
void UpdateWithContainerFlags(ZEPPrimitive& primitive) {
    const ZEPContainer* container = primitive.GetContainer();
    if (container != nullptr)
        primitive.Update(container->GetRebuildGeometry(), container->GetStateChanged(),
                         container->GetFullRedraw());
    else
        primitive.Update(true, true, true);
}

void SetGeodeModes(ZEPPrimitive& primitive, std::initializer_list<std::pair<GLenum, bool>> modes) {
    // Either geode may be null and is then skipped, so call this after the drawables are added if
    // their geodes are to get the modes.
    for (OSGLinkGeode* geode : {primitive.GetGeode(), primitive.GetBackGeode()}) {
        if (geode == nullptr)
            continue;
        for (const auto& [mode, on] : modes)
            geode->getOrCreateStateSet()->setMode(mode,
                                                  on ? osg::StateAttribute::ON : osg::StateAttribute::OFF);
    }
}

osg::Geometry* AngleMarker() {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const osg::Vec3& v :
         {osg::Vec3(0.6f, 0.8f, 0.0f), osg::Vec3(0.8f, 0.8f, 0.0f), osg::Vec3(0.8f, 0.6f, 0.0f),
          osg::Vec3(0.8f, 0.8f, 0.0f), osg::Vec3(0.7f, 0.8f, 0.0f), osg::Vec3(0.8f, 0.7f, 0.0f)})
        vertices->push_back(v);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->assign(6, osg::Vec3(0.0f, 0.0f, 1.0f));
    auto* geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    // The line pairs are 0-1 and 2-3 for the two strokes and 4-5 for the diagonal. The triangle
    // reuses 3, 4 and 5, the corner and both ends of the diagonal, so the order of the vertices
    // above matters.
    auto* lines = new osg::DrawElementsUInt(GL_LINES);
    for (unsigned int i = 0; i < 6; ++i)
        lines->push_back(i);
    auto* triangle = new osg::DrawElementsUInt(GL_TRIANGLES);
    for (unsigned int i : {3u, 4u, 5u})
        triangle->push_back(i);
    geometry->addPrimitiveSet(lines);
    geometry->addPrimitiveSet(triangle);
    geometry->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
    return geometry;
}

// The twelve edges of [-0.5, 0.5]^3: four on z = +0.5, the same four on z = -0.5, then the four
// parallel to z.
osg::Geometry* CubeWire() {
    // Each edge stores its own two ends, so 12 edges give 24 vertices and the index list simply
    // runs from 0 to 23.
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    const auto edge = [&](float x1, float y1, float z1, float x2, float y2, float z2) {
        vertices->push_back(osg::Vec3(x1, y1, z1));
        vertices->push_back(osg::Vec3(x2, y2, z2));
    };
    for (const float z : {0.5f, -0.5f}) {
        edge(-0.5f, -0.5f, z, 0.5f, -0.5f, z);
        edge(-0.5f, -0.5f, z, -0.5f, 0.5f, z);
        edge(0.5f, -0.5f, z, 0.5f, 0.5f, z);
        edge(-0.5f, 0.5f, z, 0.5f, 0.5f, z);
    }
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}})
        edge(x, y, 0.5f, x, y, -0.5f);
    auto* geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    auto* lines = new osg::DrawElementsUInt(GL_LINES);
    for (unsigned int i = 0; i < 24; ++i)
        lines->push_back(i);
    geometry->addPrimitiveSet(lines);
    return geometry;
}

} // namespace

// --- Arc handle --------------------------------------------------------------------------------

ZEPCircleArcHandle::ZEPCircleArcHandle(ZEPContainer* container, ZEPCompositeObject* parent, double tubeRadius,
                                       double angle, const Vec3d& colour, bool withBoxHandle,
                                       bool constructionFlag, bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part), m_angle(angle), m_tubeRadius(tubeRadius),
      m_withBoxHandle(withBoxHandle), m_colour(colour) {
    SetFrameObject(true);
}

ZEPCircleArcHandle::~ZEPCircleArcHandle() = default;

// Only stores the angle and raises the flag; the points are recomputed in Update, so several calls
// between two updates cost one redraw.
void ZEPCircleArcHandle::SetAngle(double angle) {
    m_angle = angle;
    m_angleChanged = true;
}

bool ZEPCircleArcHandle::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    FinishFirstShow(*this);
    return true;
}

bool ZEPCircleArcHandle::BuildGeometry(bool visible) {
    // The children are made once; a second call would otherwise add another arc, cone and box.
    if (m_built)
        return true;
    ZEPContainer* container = GetContainer();
    m_arc = new ZEPPLine3D(container, this, 0, true);
    m_arc->SetVisible(visible, CommonView, FilterAll);
    AddChild(m_arc);
    m_arrowHead = new ZEPPrimitiveCone(container, this, true);
    m_arrowHead->SetVisible(visible, CommonView, FilterAll);
    AddChild(m_arrowHead);
    m_arrowHead->SetRadius(1.5 * m_tubeRadius);
    m_arrowHead->SetHeight(3.0 * m_tubeRadius);
    SetColor(m_colour, 1.0, CommonView);
    SetOpacity(0.5, CommonView, FilterAll);
    if (m_withBoxHandle) {
        // Made after the handle's colour was set: the box keeps its own.
        m_boxHandle = new ZEPPrimitiveBoxHandle(container, this, Vec3d(1.0, 0.8, 0.2), true);
        AddChild(m_boxHandle);
        m_boxHandle->SetSize(0.07, 0.07, 0.07);
        m_boxHandle->SetVisible(visible, CommonView, FilterAll);
    }
    // Must be set before RebuildArc, which returns at once while the handle is unbuilt and would
    // leave the arc without points.
    m_built = true;
    SetShownOnce(true);
    RebuildArc();
    return true;
}

void ZEPCircleArcHandle::RebuildArc() {
    if (!m_built)
        return;
    const double a = m_angle;
    // The sign of the angle gives the drawing direction, and zero counts as positive. It keeps the
    // box and the arrowhead pointing onward for negative angles too.
    const double s = a >= 0.0 ? 1.0 : -1.0;
    if (m_boxHandle != nullptr) {
        // The box sits 0.13 rad past the end in the drawing direction: an angle of 1.0 puts it at
        // 1.13, and -1.0 at -1.13.
        m_boxHandle->SetPosition(Vec3d(std::cos(a + 0.13 * s), std::sin(a + 0.13 * s), 0.0));
        m_boxHandle->MarkGeometryChanged(true);
    }
    m_arc->ClearPoints();
    // Adding 1 after truncation keeps each step below about 0.05 rad and n at least 1, so the
    // division below is valid even for a zero angle. For 0.52, 0.52 / 0.05 truncates to 10, n is
    // 11 and the loop appends 12 points, both ends included.
    const int n = 1 + static_cast<int>(std::trunc(std::fabs(a) / 0.05));
    for (int i = 0; i <= n; ++i)
        m_arc->AppendPoint(Vec3d(std::cos(i * a / n), std::sin(i * a / n), 0.0), m_tubeRadius, m_colour);
    m_arc->MarkGeometryChanged(true);
    m_arrowHead->SetPosition(Vec3d(std::cos(a), std::sin(a), 0.0));
    // The tangent is the end angle turned a quarter circle onward. At angle 0 it is (0, 1, 0); at
    // -pi/2, where the arc runs clockwise, it is (-1, 0, 0).
    const Vec3d tangent(std::cos(a + s * M_PI / 2.0), std::sin(a + s * M_PI / 2.0), 0.0);
    // The rotation starts from the cone's own axis, not from its present orientation, so repeated
    // rebuilds do not add up.
    m_arrowHead->SetOrientation(RotationBetweenVectors(m_arrowHead->GetAxis(), tangent));
    m_arrowHead->MarkGeometryChanged(true);
}

void ZEPCircleArcHandle::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // A rebuild without a new angle only refreshes the matrix; the arc points are recomputed only
    // when the flag is up.
    if (rebuildGeometry || m_angleChanged) {
        if (m_angleChanged) {
            RebuildArc();
            m_angleChanged = false;
        }
        GetTransform()->setMatrix(osg::Matrixd::rotate(ToQuat(GetRotation())) *
                                  osg::Matrixd::translate(GetPosition()));
    }
    // Runs on every call, after the arc has its new points and change marks, so the base update
    // works with the current state.
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Angle handle ------------------------------------------------------------------------------

ZEPPrimitiveAngleHandle::ZEPPrimitiveAngleHandle(ZEPContainer* container, ZEPCompositeObject* parent,
                                                 const Vec3d& colour, bool part)
    : ZEPPrimitive(container, parent, part) {
    SetFaceMode(GL_FRONT_AND_BACK);
    SetLineLike(true);
    m_geometry = AngleMarker();
    m_geometry->setDataVariance(osg::Object::STATIC);
    SetDrawable(m_geometry.get());
    AddDrawable(m_geometry.get());
    ApplyFaceMode(GL_FRONT_AND_BACK);
    // With lighting off the marker shows its plain colour whatever its orientation, and blending
    // lets an opacity below 1 take effect.
    SetGeodeModes(*this, {{GL_LIGHTING, false}, {GL_BLEND, true}});
    SetColor(colour, 1.0, CommonView);
    GetTransform()->setDataVariance(osg::Object::STATIC);
    GetGeode()->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
}

ZEPPrimitiveAngleHandle::~ZEPPrimitiveAngleHandle() = default;

osg::Node* ZEPPrimitiveAngleHandle::BuildNode() {
    // The matrix is brought up to date before the node is handed out.
    UpdateWithContainerFlags(*this);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveAngleHandle::Update(bool rebuildGeometry, bool, bool) {
    // Only the rebuild flag counts here: unlike the box handle, this one does not look at
    // IsGeometryChanged, so a moved marker waits for the next rebuild.
    if (!rebuildGeometry)
        return;
    GetTransform()->setMatrix(Placement(*this, Vec3d(1.0, 1.0, 1.0)));
    UpdateBoundingSpheres();
}

osg::Geometry* ZEPPrimitiveAngleHandle::GetGeometry() const {
    return m_geometry.get();
}

// --- Box handle --------------------------------------------------------------------------------

ZEPPrimitiveBoxHandle::ZEPPrimitiveBoxHandle(ZEPContainer* container, ZEPCompositeObject* parent,
                                             const Vec3d& colour, bool part)
    : ZEPPrimitive(container, parent, part) {
    MarkGeometryChanged(false);
    // A default osg::Box is the unit cube about the origin, the same extent as the wire, so one
    // matrix scales both and the pick volume matches what is seen.
    m_pickBox = new osg::Box;
    m_pickDrawable = new osg::ShapeDrawable(m_pickBox.get());
    // Never drawn, but intersections still find it: the grip is easy to hit.
    osgManipulator::setDrawableToAlwaysCull(*m_pickDrawable);
    m_wire = CubeWire();
    m_wire->setDataVariance(osg::Object::STATIC);
    SetDrawable(m_wire.get());
    SetLineLike(true);
    AddDrawable(m_pickDrawable.get());
    AddDrawable(m_wire.get());
    SetGeodeModes(*this, {{GL_LIGHTING, false}, {GL_LINE_SMOOTH, true}, {GL_BLEND, true}});
    SetColor(colour, 1.0, CommonView);
    GetTransform()->setDataVariance(osg::Object::STATIC);
    GetGeode()->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
}

ZEPPrimitiveBoxHandle::~ZEPPrimitiveBoxHandle() = default;

osg::Node* ZEPPrimitiveBoxHandle::BuildNode() {
    UpdateWithContainerFlags(*this);
    return ZEPPrimitive::BuildNode();
}

// Does not mark the geometry as changed. A caller who wants the size applied without a full
// rebuild must call MarkGeometryChanged(true) as well; the arc handle gets this from RebuildArc,
// which runs after its SetSize.
void ZEPPrimitiveBoxHandle::SetSize(double x, double y, double z) {
    m_sizeX = x;
    m_sizeY = y;
    m_sizeZ = z;
}

void ZEPPrimitiveBoxHandle::Update(bool rebuildGeometry, bool, bool) {
    if (!rebuildGeometry && !IsGeometryChanged())
        return;
    // Clears the mark, so later updates return early until the box is marked again or a rebuild
    // comes.
    MarkGeometryChanged(false);
    GetTransform()->setMatrix(Placement(*this, GetSize()));
    // Must follow setMatrix, because the corners are computed from the transform's matrix.
    UpdateBoundingSpheres();
}

void ZEPPrimitiveBoxHandle::UpdateBoundingSpheres() {
    // Emptied first, or each placement would add eight more corners to the old ones.
    ClearBoundingSpheres();
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    for (const double x : {-0.5, 0.5})
        for (const double y : {-0.5, 0.5})
            for (const double z : {-0.5, 0.5})
                AddBoundingSphere({matrix.preMult(Vec3d(x, y, z)), 0.0, 0.0});
}

osg::Geometry* ZEPPrimitiveBoxHandle::GetWire() const {
    return m_wire.get();
}

osg::ShapeDrawable* ZEPPrimitiveBoxHandle::GetPickDrawable() const {
    return m_pickDrawable.get();
}

} // namespace ZEP
