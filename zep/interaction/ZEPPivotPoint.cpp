/*
 * Builds a grey sphere on demand and places it through the composite's own transform. The first
 * show creates the sphere before it attaches pending children, so that the sphere is among them.
 * Each update writes the matrix before handing over to the base class.
 */
#include "zep/interaction/ZEPPivotPoint.h"

#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

namespace ZEP {

ZEPPivotPoint::ZEPPivotPoint(ZEPContainer* container, ZEPCompositeObject* parent, bool constructionFlag,
                             bool part)
    : ZEPCompositeObject(container, parent, constructionFlag, part) {}

bool ZEPPivotPoint::OnFirstShow() {
    CreateSphere(GetCurrentRecord().visible);
    ZEPContainer* container = GetContainer();
    SetCurrentView(container != nullptr ? container->GetCurrentView() : GetCurrentView());
    if (container != nullptr) {
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

bool ZEPPivotPoint::CreateSphere(bool) {
    // A repeated call keeps the first sphere, so no second child is added.
    if (m_sphere != nullptr)
        return true;
    auto* sphere = new ZEPPrimitiveSphere(GetContainer(), this, true);
    sphere->SetColor(Vec3d(0.6, 0.6, 0.6), 1.0, CommonView);
    sphere->SetOpacity(1.0, CommonView, FilterAll);
    AddChild(sphere);
    sphere->SetParent(this);
    m_sphere = sphere;
    SetShownOnce(true);
    return true;
}

void ZEPPivotPoint::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const Vec3d scale = GetScale();
    // OSG multiplies row vectors, so the scale acts first and leaves the position unscaled: with
    // scale 2 and position (5, 0, 0) the centre stays at x = 5, not 10.
    GetTransform()->setMatrix(osg::Matrixd::scale(scale) * osg::Matrixd::translate(GetPosition()));
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
