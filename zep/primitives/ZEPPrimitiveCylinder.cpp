#include "zep/primitives/ZEPPrimitiveCylinder.h"

#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>

namespace ZEP {

namespace {

// The unit cylinder's and the unit cone's triangles are built once for the process: each
// primitive draws a drawable of its own (its state set carries its look) that shares the
// template's shape, vertices, normals and primitive sets, so that a scene of many glyphs neither
// tessellates nor uploads the same shape for each of them. The templates are never drawn nor
// changed and live until the process ends. A template's bound is computed once, here: the
// drawables copied from it take it over with the vertices, so that a scene's first frame does not
// run through the same vertices again for each of them.
const osg::ShapeDrawable& UnitShapeDrawable(bool cone) {
    const auto make = [](osg::Shape* shape) {
        shape->setDataVariance(osg::Object::STATIC);
        osg::ref_ptr<osg::ShapeDrawable> drawable = new osg::ShapeDrawable(shape);
        drawable->setDataVariance(osg::Object::STATIC);
        drawable->getBound();
        return drawable.release();
    };
    static const osg::ShapeDrawable* const cylinder = make(new osg::Cylinder(osg::Vec3(0, 0, 0), 1.0f, 1.0f));
    static const osg::ShapeDrawable* const coneShape = make(new osg::Cone(osg::Vec3(0, 0, 0), 1.0f, 1.0f));
    return cone ? *coneShape : *cylinder;
}

// Gives the primitive its drawable of the unit shape and its grey look on both faces.
void AddShape(ZEPPrimitive& primitive, bool cone) {
    osg::ref_ptr<osg::ShapeDrawable> drawable =
        new osg::ShapeDrawable(UnitShapeDrawable(cone), osg::CopyOp::SHALLOW_COPY);
    primitive.SetColor(Vec3d(0.8, 0.8, 0.8), 1.0, CommonView);
    primitive.AddDrawable(drawable.get());
    primitive.SetFaceMode(primitive.GetFaceMode());
    drawable->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
}

// scale (radius, radius, height), the orientation, the position.
void Place(ZEPPrimitive& primitive, double radius, double height) {
    const EulerParameters e = primitive.GetOrientation();
    primitive.GetTransform()->setMatrix(osg::Matrixd::scale(radius, radius, height) *
                                        osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                                        osg::Matrixd::translate(primitive.GetPosition()));
}

} // namespace

ZEPPrimitiveCylinder::ZEPPrimitiveCylinder(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    AddShape(*this, false);
}

void ZEPPrimitiveCylinder::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry && !IsGeometryChanged())
        return;
    MarkGeometryChanged(false);
    Place(*this, m_radius, m_height);
    UpdateBoundingSpheres();
}

void ZEPPrimitiveCylinder::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    AddBoundingSphere({matrix.preMult(Vec3d(0, 0, -0.5)), m_radius, 0.0});
    AddBoundingSphere({matrix.preMult(Vec3d(0, 0, 0.5)), m_radius, 0.0});
}

ZEPPrimitiveCone::ZEPPrimitiveCone(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    AddShape(*this, true);
}

void ZEPPrimitiveCone::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry && !IsGeometryChanged())
        return;
    MarkGeometryChanged(false);
    Place(*this, m_radius, m_height);
    UpdateBoundingSpheres();
}

void ZEPPrimitiveCone::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    AddBoundingSphere({matrix.preMult(Vec3d(0, 0, -0.25)), m_radius, 0.0});
    AddBoundingSphere({matrix.preMult(Vec3d(0, 0, 0.75)), 0.0, 0.0});
}

} // namespace ZEP
