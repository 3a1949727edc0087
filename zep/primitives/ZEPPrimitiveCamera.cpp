/*
 * Draws a camera as a fixed set of line segments, a box with a pyramid opening from it, and places
 * it through a transform. The constructor computes the vertices once from the picture's ratio;
 * after that only the matrix changes. BuildNode runs Update first, which sets the matrix on a
 * rebuild and then derives the bounding spheres from it, so the spheres have to come last.
 */
#include "zep/primitives/ZEPPrimitiveCamera.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Quat>

#include <array>

namespace ZEP {

namespace {

// The 40 vertices of the glyph's 20 segments, in drawing order; w and h are half the far
// rectangle's extents along y and z.
osg::Vec3Array* GlyphVertices(double w, double h) {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float front = -0.001f;
    // Returned with no reference held: the geometry that receives the array through setVertexArray
    // becomes its owner.
    auto* vertices = new osg::Vec3Array;
    const auto segment = [vertices](const osg::Vec3& a, const osg::Vec3& b) {
        vertices->push_back(a);
        vertices->push_back(b);
    };
    // The body's faces z = 0.5 and z = -0.5.
    for (float z : {0.5f, -0.5f}) {
        segment({-1, -0.5f, z}, {front, -0.5f, z});
        segment({-1, -0.5f, z}, {-1, 0.5f, z});
        segment({front, -0.5f, z}, {front, 0.5f, z});
        segment({-1, 0.5f, z}, {front, 0.5f, z});
    }
    // The body's edges along z.
    segment({-1, -0.5f, 0.5f}, {-1, -0.5f, -0.5f});
    segment({-1, 0.5f, 0.5f}, {-1, 0.5f, -0.5f});
    segment({front, -0.5f, 0.5f}, {front, -0.5f, -0.5f});
    segment({front, 0.5f, 0.5f}, {front, 0.5f, -0.5f});
    // The rays from the apex, the centre of the front face.
    const osg::Vec3 apex(front, 0, 0);
    // The corners are listed in order around the rectangle, so joining each to the next, with
    // index 3 wrapping to 0, draws its four sides and no diagonal.
    const std::array<osg::Vec3, 4> far = {osg::Vec3(1, fw, fh), osg::Vec3(1, fw, -fh), osg::Vec3(1, -fw, -fh),
                                          osg::Vec3(1, -fw, fh)};
    segment(apex, far[0]);
    segment(apex, far[1]);
    segment(apex, far[3]);
    segment(apex, far[2]);
    // The far rectangle.
    for (int i = 0; i < 4; ++i)
        segment(far[i], far[(i + 1) % 4]);
    return vertices;
}

} // namespace

ZEPPrimitiveCamera::ZEPPrimitiveCamera(ZEPContainer* container, ZEPCompositeObject* parent, double ratio,
                                       bool part)
    : ZEPPrimitive(container, parent, part), m_width(ratio * 1.01) {
    SetLineLike(true);
    m_geometry = new osg::Geometry;
    // Half extents are passed. With a ratio of 1, m_width is 1.01, which gives 0.505 along y and
    // 1.34 * 1.01 / 2 = 0.6767 along z.
    osg::Vec3Array* vertices = GlyphVertices(m_width / 2.0, m_aspect * m_width / 2.0);
    m_geometry->setVertexArray(vertices);
    auto* lines = new osg::DrawElementsUInt(GL_LINES);
    // Each segment has two vertices of its own, so the indices simply count up and GL_LINES pairs
    // 0 with 1, 2 with 3 and so on.
    for (unsigned int i = 0; i < vertices->size(); ++i)
        lines->push_back(i);
    m_geometry->addPrimitiveSet(lines);
    m_geometry->setDataVariance(osg::Object::DYNAMIC);
    SetDrawable(m_geometry.get());
    AddDrawable(m_geometry.get());
    SetUnlitLines();
    SetOrientation({0.0, 0.0, 0.0, 1.0});
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
    SetColor(Vec3d(0.2, 0.2, 0.6), 1.0, CommonView);
}

ZEPPrimitiveCamera::~ZEPPrimitiveCamera() = default;

osg::Geometry* ZEPPrimitiveCamera::GetGeometry() const {
    return m_geometry.get();
}

osg::Node* ZEPPrimitiveCamera::BuildNode() {
    if (const ZEPContainer* container = GetContainer())
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveCamera::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // Only the rebuild flag counts here. A changed scale, orientation or position stays invisible
    // while the other two flags alone are set.
    if (!rebuildGeometry)
        return;
    // A quarter turn about +y: the glyph's +x (where it opens) becomes -z, its +z becomes +x.
    osg::Quat quarterTurn(0.0, 1.0, 0.0, 1.0);
    quarterTurn /= quarterTurn.length();
    const EulerParameters e = GetOrientation();
    GetTransform()->setMatrix(osg::Matrixd::scale(m_scale) * osg::Matrixd::rotate(quarterTurn) *
                              osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                              osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveCamera::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    // The same half extents as in the constructor; the two must agree or the spheres no longer
    // match the drawn rectangle. The body's front corners below are taken at x = 0, a thousandth
    // beyond the drawn face.
    const double w = m_width / 2.0, h = m_aspect * m_width / 2.0;
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    for (const Vec3d& corner :
         {Vec3d(0, 0.5, 0.5), Vec3d(0, 0.5, -0.5), Vec3d(0, -0.5, 0.5), Vec3d(0, -0.5, -0.5),
          Vec3d(-1, 0.5, 0.5), Vec3d(-1, 0.5, -0.5), Vec3d(-1, -0.5, 0.5), Vec3d(-1, -0.5, -0.5),
          Vec3d(1, w, h), Vec3d(1, -w, h), Vec3d(1, w, -h), Vec3d(1, -w, -h)})
        AddBoundingSphere({matrix.preMult(corner), 0.0, 0.0});
}

} // namespace ZEP
