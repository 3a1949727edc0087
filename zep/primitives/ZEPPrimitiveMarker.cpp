/*
 * Draws a point marker as a unit-sized box, sphere or set of lines, chosen once by the style in
 * the constructor. Size and position act only through the transform, which Update sets to a scale
 * followed by a move. BuildNode runs Update before handing out the node, and Update refreshes the
 * single bounding sphere after the matrix, since the sphere's centre is read from it.
 */
#include "zep/primitives/ZEPPrimitiveMarker.h"

#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>

#include <algorithm>
#include <cmath>

namespace ZEP {

namespace {

// Three segments along the axes, each reaching sqrt(2) / 2, about 0.707, to either side of the
// origin, so they are longer than the unit box's edges.
void AddCross(osg::Vec3Array& points) {
    const float a = std::sqrt(2.0f) * 0.5f;
    points.push_back({-a, 0, 0});
    points.push_back({a, 0, 0});
    points.push_back({0, -a, 0});
    points.push_back({0, a, 0});
    points.push_back({0, 0, -a});
    points.push_back({0, 0, a});
}

// The four space diagonals of the unit cube: each pair of points is a corner and its opposite,
// with all three signs reversed.
void AddDiagonals(osg::Vec3Array& points) {
    const float h = 0.5f;
    points.push_back({-h, -h, -h});
    points.push_back({h, h, h});
    points.push_back({-h, -h, h});
    points.push_back({h, h, -h});
    points.push_back({-h, h, -h});
    points.push_back({h, -h, h});
    points.push_back({h, -h, -h});
    points.push_back({-h, h, h});
}

// Style 3 takes both sets, 7 segments from 14 points; style 4 has 3 segments and style 5 has 4.
// Any other style would give a geometry without points, so the constructor calls this for 3 to 5
// only.
osg::Geometry* MakeLines(int style) {
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    if (style == 3 || style == 4)
        AddCross(*points);
    if (style == 3 || style == 5)
        AddDiagonals(*points);
    auto* lines = new osg::Geometry;
    lines->setVertexArray(points.get());
    auto* indices = new osg::DrawElementsUInt(GL_LINES);
    for (unsigned int i = 0; i < points->size(); ++i)
        indices->push_back(i);
    lines->addPrimitiveSet(indices);
    lines->setDataVariance(osg::Object::DYNAMIC);
    return lines;
}

} // namespace

ZEPPrimitiveMarker::ZEPPrimitiveMarker(ZEPContainer* container, ZEPCompositeObject* parent, int style,
                                       bool part)
    : ZEPPrimitive(container, parent, part), m_style(style) {
    osg::ref_ptr<osg::Drawable> drawable;
    if (style == 1) {
        osg::ref_ptr<osg::Box> box = new osg::Box;
        box->setDataVariance(osg::Object::DYNAMIC);
        drawable = new osg::ShapeDrawable(box.get());
    } else if (style == 2) {
        osg::ref_ptr<osg::TessellationHints> hints = new osg::TessellationHints;
        // Half the default detail gives the sphere fewer triangles, which counts when a cloud has
        // many markers.
        hints->setDetailRatio(0.5f);
        drawable = new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(0, 0, 0), 0.5f), hints.get());
    } else if (style >= 3 && style <= 5) {
        m_lines = MakeLines(style);
        drawable = m_lines.get();
    }
    // Styles without a shape skip this block but still get their colour and transform below.
    if (drawable != nullptr) {
        SetDrawable(drawable.get());
        drawable->setDataVariance(osg::Object::DYNAMIC);
        drawable->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
        AddDrawable(drawable.get());
        SetFaceMode(GetFaceMode());
    }
    SetOrientation({0.0, 0.0, 1.0, 1.0});
    SetColor(Vec3d(0.8, 0.8, 0.8), 1.0, CommonView);
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
}

osg::Geometry* ZEPPrimitiveMarker::GetLines() const {
    return m_lines.get();
}

osg::Node* ZEPPrimitiveMarker::BuildNode() {
    const ZEPContainer* container = GetContainer();
    if (container != nullptr)
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveMarker::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // Any one flag is enough, and the geometry-changed mark is not consulted.
    if (!rebuildGeometry && !stateChanged && !fullRedraw)
        return;
    GetTransform()->setMatrix(osg::Matrixd::scale(m_size) * osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveMarker::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    BoundingSphere sphere;
    sphere.centre = GetTransform()->getMatrix().preMult(Vec3d(0, 0, 0));
    // The largest absolute size decides, so a negative size still gives a positive radius: (1, -4,
    // 2) gives 2. The radius follows m_size directly, while the centre follows the matrix of the
    // last Update.
    sphere.radius = 0.5 * std::max({std::abs(m_size.x()), std::abs(m_size.y()), std::abs(m_size.z())});
    AddBoundingSphere(sphere);
}

} // namespace ZEP
