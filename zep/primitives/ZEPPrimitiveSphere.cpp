/*
 * Shows a sphere or ellipsoid by keeping one unit sphere as the shape and putting all size and
 * placement into the transform above it. The setters only store values; Update with its first flag
 * set composes the matrix, then reads it back for the bounding sphere. BuildNode passes the
 * container's flags to Update before the base class answers the node.
 */
#include "zep/primitives/ZEPPrimitiveSphere.h"

#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>

#include <algorithm>
#include <cmath>

namespace ZEP {

ZEPPrimitiveSphere::ZEPPrimitiveSphere(ZEPContainer* container, ZEPCompositeObject* parent, bool part)
    : ZEPPrimitive(container, parent, part) {
    SetUnitShape(new osg::Sphere(osg::Vec3(0, 0, 0), 1.0f));
    // Scalar part first, as Update reads it: a half turn about the axis (0, 1, 1), which swaps y
    // and z and reverses x. An axis scale of (1, 2, 3) therefore shows 3 along y and 2 along z.
    SetOrientation({0.0, 0.0, 1.0, 1.0});
}

void ZEPPrimitiveSphere::SetExtraMatrix(const double (*matrix)[4]) {
    if (matrix == nullptr)
        return;
    // osg multiplies points as row vectors, so a translation belongs in the fourth row, not the
    // fourth column.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m_extraMatrix(row, column) = matrix[row][column];
    m_hasExtraMatrix = true;
}

void ZEPPrimitiveSphere::SetDetailRatio(double ratio) {
    auto* shapeDrawable = dynamic_cast<osg::ShapeDrawable*>(GetDrawable());
    if (shapeDrawable == nullptr)
        return;
    osg::ref_ptr<osg::TessellationHints> hints = shapeDrawable->getTessellationHints();
    if (hints == nullptr)
        hints = new osg::TessellationHints;
    hints->setDetailRatio(static_cast<float>(ratio));
    shapeDrawable->setTessellationHints(hints.get());
}

osg::Node* ZEPPrimitiveSphere::BuildNode() {
    const ZEPContainer* container = GetContainer();
    if (container != nullptr)
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    else
        Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveSphere::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry)
        return;
    // With row vectors the leftmost factor acts first. Size 2 with scale (1, 0.5, 1) gives
    // half-axes of 2, 1 and 2.
    osg::Matrixd matrix =
        osg::Matrixd::scale(m_size * m_scale.x(), m_size * m_scale.y(), m_size * m_scale.z());
    if (m_hasExtraMatrix)
        matrix = matrix * m_extraMatrix;
    const EulerParameters e = GetOrientation();
    // osg::Quat takes x, y, z, w, while the parameters hold the scalar part in e[0].
    matrix = matrix * osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
             osg::Matrixd::translate(GetPosition());
    GetTransform()->setMatrix(matrix);
    UpdateBoundingSpheres();
}

void ZEPPrimitiveSphere::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    BoundingSphere sphere;
    // Reads the transform, so the matrix must be set first.
    sphere.centre = GetTransform()->getMatrix().preMult(Vec3d(0, 0, 0));
    sphere.radius = m_size * std::max({std::abs(m_scale.x()), std::abs(m_scale.y()), std::abs(m_scale.z())});
    AddBoundingSphere(sphere);
}

std::unique_ptr<ZEPObject> MakeBoundingSphereMarker(ZEPContainer* container, ZEPCompositeObject& parent,
                                                    const BoundingSphere& sphere,
                                                    const ViewRecordMap& records) {
    auto marker = std::make_unique<ZEPPrimitiveSphere>(container, &parent, false);
    marker->SetDetailRatio(0.4);
    marker->AssignViewRecords(records);
    marker->SetPosition(sphere.centre);
    // A sphere of radius 0, such as a text corner, would otherwise have a marker of no size.
    marker->SetSize(std::max(sphere.radius, 0.01));
    return marker;
}

} // namespace ZEP
