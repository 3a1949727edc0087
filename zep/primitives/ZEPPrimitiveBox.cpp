/*
 * Draws a box by scaling, turning and moving one unit cube, so a new size or pose changes a matrix
 * and no vertices. BuildNode runs Update first, and Update returns early unless a rebuild is asked
 * for or the geometry is marked changed. Update ends with the bounding spheres because they are
 * read from the matrix it has just set.
 */
#include "zep/primitives/ZEPPrimitiveBox.h"

#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>

namespace ZEP {

ZEPPrimitiveBox::ZEPPrimitiveBox(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    // The cube is scaled: its normals are normalised.
    SetUnitShape(new osg::Box(osg::Vec3(0, 0, 0), 1.0f));
}

ZEPPrimitiveBox::~ZEPPrimitiveBox() = default;

osg::Node* ZEPPrimitiveBox::BuildNode() {
    const ZEPContainer* container = GetContainer();
    if (container != nullptr)
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveBox::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry && !IsGeometryChanged())
        return;
    MarkGeometryChanged(false);
    const EulerParameters e = GetOrientation();
    // OSG multiplies row vectors, so the leftmost factor acts first. e[0] is the scalar part,
    // which osg::Quat takes last.
    GetTransform()->setMatrix(osg::Matrixd::scale(m_size) *
                              osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                              osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

void ZEPPrimitiveBox::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::Matrixd& matrix = GetTransform()->getMatrix();
    // Bits 0, 1 and 2 of the counter choose the signs of x, y and z: corner 5 is (0.5, -0.5, 0.5).
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3d local((corner & 1) ? 0.5 : -0.5, (corner & 2) ? 0.5 : -0.5, (corner & 4) ? 0.5 : -0.5);
        AddBoundingSphere({matrix.preMult(local), 0.0, 0.0});
    }
}

} // namespace ZEP
