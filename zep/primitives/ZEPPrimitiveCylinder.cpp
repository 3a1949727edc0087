#include "zep/primitives/ZEPPrimitiveCylinder.h"

#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>

namespace ZEP {

namespace {

// Builds the unit shape's drawable and gives the primitive its grey look on both faces.
void AddShape(ZEPPrimitive& primitive, osg::Shape* shape) {
    shape->setDataVariance(osg::Object::STATIC);
    osg::ref_ptr<osg::ShapeDrawable> drawable = new osg::ShapeDrawable(shape);
    drawable->setDataVariance(osg::Object::STATIC);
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
    AddShape(*this, new osg::Cylinder(osg::Vec3(0, 0, 0), 1.0f, 1.0f));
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
    AddShape(*this, new osg::Cone(osg::Vec3(0, 0, 0), 1.0f, 1.0f));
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
