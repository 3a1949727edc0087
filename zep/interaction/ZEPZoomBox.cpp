/*
 * Draws a rectangle as one geometry under a projection of its own, so that the corner values serve
 * directly as vertex coordinates. The corner setters only store values and raise the
 * geometry-changed flag; Update later finds the flag, calls Rebuild and clears it. Rebuild
 * replaces the whole drawable instead of editing its arrays. The projection is the parent of the
 * primitive's transform, which is why BuildNode and GetNode hand out the projection.
 */
#include "zep/interaction/ZEPZoomBox.h"

#include "zep/scene/OSGLinkGeode.h"

#include <osg/BlendFunc>
#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/LineWidth>
#include <osg/MatrixTransform>
#include <osg/Projection>

#include <algorithm>

namespace ZEP {

ZEPZoomBox::ZEPZoomBox(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    // Maps the unit square onto the whole viewport: x = 0.2 lands at -0.6 in clip space, x = 0.8
    // at 0.6.
    m_projection = new osg::Projection(osg::Matrixd::ortho2D(0.0, 1.0, 0.0, 1.0));
    GetTransform()->setMatrix(osg::Matrixd::identity());
    // An absolute frame drops the view matrix inherited from above; with a relative one the box
    // would move with the camera.
    GetTransform()->setReferenceFrame(osg::Transform::ABSOLUTE_RF);

    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    // The fill shows over the model at its opacity.
    stateSet->setAttributeAndModes(
        new osg::BlendFunc(osg::BlendFunc::SRC_ALPHA, osg::BlendFunc::ONE_MINUS_SRC_ALPHA),
        osg::StateAttribute::ON);
    stateSet->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // The hint picks a render bin itself, so the explicit bin 101 has to be set after it or it
    // would be overwritten.
    stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    stateSet->setRenderBinDetails(101, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    GetGeode()->setStateSet(stateSet.get());

    // Rebuild reads both values back from the current record and copies them into the fill's
    // vertex colours.
    SetOpacity(0.3, CommonView, FilterAll);
    SetColor(Vec3d(0.976, 0.796, 0.325), 1.0, CommonView);
    m_projection->addChild(GetTransform());
}

ZEPZoomBox::~ZEPZoomBox() = default;

osg::Geometry* ZEPZoomBox::GetGeometry() const {
    return m_geometry.get();
}

osg::Projection* ZEPZoomBox::GetProjection() const {
    return m_projection.get();
}

void ZEPZoomBox::SetFirstCorner(double x, double y) {
    if (x == m_x0 && y == m_y0)
        return;
    m_x0 = x;
    m_y0 = y;
    MarkGeometryChanged(true);
}

void ZEPZoomBox::SetSecondCorner(double x, double y) {
    if (x == m_x1 && y == m_y1)
        return;
    m_x1 = x;
    m_y1 = y;
    MarkGeometryChanged(true);
}

void ZEPZoomBox::Rebuild() {
    // The old drawable goes first, otherwise every corner move would leave another rectangle
    // behind.
    if (GetDrawable() != nullptr)
        RemoveDrawable(GetDrawable());

    const auto x0 = static_cast<float>(m_x0), x1 = static_cast<float>(m_x1);
    const auto y0 = static_cast<float>(m_y0), y1 = static_cast<float>(m_y1);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // The corners are stored twice because colours are bound per vertex: 0 to 3 carry the
    // outline's black, 4 to 7 the fill colour.
    for (int copy = 0; copy < 2; ++copy)
        for (const osg::Vec3& corner :
             {osg::Vec3(x0, y0, 0), osg::Vec3(x1, y0, 0), osg::Vec3(x1, y1, 0), osg::Vec3(x0, y1, 0)})
            vertices->push_back(corner);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(8);
    std::fill(normals->begin(), normals->end(), osg::Vec3(0.0f, 0.0f, 1.0f));
    // The outline black, the fill in the colour and opacity shown now.
    const ViewRecord& shown = GetCurrentRecord();
    const osg::Vec4 fill(static_cast<float>(shown.diffuse.x()), static_cast<float>(shown.diffuse.y()),
                         static_cast<float>(shown.diffuse.z()), static_cast<float>(shown.opacity));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    for (int i = 0; i < 4; ++i)
        colours->push_back(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (int i = 0; i < 4; ++i)
        colours->push_back(fill);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::DrawElementsUInt> outline = new osg::DrawElementsUInt(GL_LINE_STRIP);
    // A line strip does not close itself, hence the return to index 0.
    for (unsigned index : {0u, 1u, 2u, 3u, 0u})
        outline->push_back(index);
    osg::ref_ptr<osg::DrawElementsUInt> first = new osg::DrawElementsUInt(GL_TRIANGLES);
    for (unsigned index : {4u, 5u, 6u})
        first->push_back(index);
    osg::ref_ptr<osg::DrawElementsUInt> second = new osg::DrawElementsUInt(GL_TRIANGLES);
    // Shares the diagonal from 4 to 6 with the first triangle, completing the quad.
    for (unsigned index : {4u, 6u, 7u})
        second->push_back(index);
    geometry->addPrimitiveSet(outline.get());
    geometry->addPrimitiveSet(first.get());
    geometry->addPrimitiveSet(second.get());
    osg::StateSet* stateSet = geometry->getOrCreateStateSet();
    stateSet->setAttributeAndModes(new osg::LineWidth(1.0f), osg::StateAttribute::ON);
    // The seven low bits are set, giving dashes of 7 pixels and gaps of 9.
    stateSet->setAttributeAndModes(new osg::LineStipple(1, 0x007F), osg::StateAttribute::ON);

    // Each rebuild makes a new geometry, so a pointer taken earlier from GetGeometry no longer
    // denotes the box shown.
    m_geometry = geometry;
    SetDrawable(geometry.get());
    AddDrawable(geometry.get());
}

void ZEPZoomBox::Update(bool, bool, bool) {
    if (!IsGeometryChanged())
        return;
    Rebuild();
    MarkGeometryChanged(false);
}

osg::Node* ZEPZoomBox::BuildNode() {
    // The drawable is in place before the base class builds its part; the base's result is dropped
    // in favour of the projection.
    Rebuild();
    ZEPPrimitive::BuildNode();
    return m_projection.get();
}

osg::Node* ZEPZoomBox::GetNode() {
    return IsBuilt() ? m_projection.get() : BuildNode();
}

} // namespace ZEP
