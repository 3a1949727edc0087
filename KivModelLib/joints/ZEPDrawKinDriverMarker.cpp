/*
 * Shows how far a driven marker is from where its trajectory wants it, with a sphere at either
 * place and an optional line between them. BuildGeometry creates the primitives as children, and
 * UpdateLabels then moves them to the positions of the moment. Updates that come before the
 * building do nothing.
 */
#include "KivModelLib/joints/ZEPDrawKinDriverMarker.h"

#include "KivModelLib/joints/KivKinDriver.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"

namespace ZEP {

ZEPDrawKinDriverMarker::ZEPDrawKinDriverMarker(ZEPContainer* container, ZEPCompositeObject* parent,
                                               KivKinDriverMarker* driver, KivDrawKinMeasure* drawMeasure,
                                               bool constructionFlag, bool part)
    : ZEPDrawKinMeasureBase(container, parent, driver, drawMeasure, constructionFlag, part),
      m_driver(driver) {
    SetName("KDM");
}

ZEPDrawKinDriverMarker::~ZEPDrawKinDriverMarker() = default;

void ZEPDrawKinDriverMarker::BuildGeometry(bool visible) {
    ZEPDrawKinMeasureBase::BuildGeometry(visible);
    ZEPContainer* container = GetContainer();
    // Without a line m_line stays null, which is why UpdateLabels tests it before each use.
    if (ShowsLine()) {
        m_line = new ZEPPLine2D(container, this, 0, true);
        AddChild(m_line);
        m_line->SetVisible(visible, CommonView, FilterAll);
    }
    m_markerSphere = new ZEPPrimitiveSphere(container, this, true);
    m_targetSphere = new ZEPPrimitiveSphere(container, this, true);
    for (ZEPPrimitiveSphere* sphere : {m_markerSphere, m_targetSphere}) {
        AddChild(sphere);
        sphere->SetVisible(visible, CommonView, FilterAll);
    }
    m_markerSphere->SetColor(Colour1(), 1.0, CommonView);
    m_targetSphere->SetColor(Colour3(), 1.0, CommonView);
    SetBuilt();
}

void ZEPDrawKinDriverMarker::UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!IsBuilt())
        return;
    ZEPDrawKinMeasureBase::UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
    // Emptied before the early returns below, so a driver without a usable first frame shows no
    // line from an earlier update. The spheres are not touched in that case and keep their last
    // places.
    if (m_line != nullptr)
        m_line->ClearPoints();
    if (m_driver == nullptr)
        return;
    const KivKinLinear2& linear = m_driver->GetLinear();
    const KivObjectPtrArray& frames = linear.GetRefFramesMember();
    const Kiv3DObject* frame =
        frames.Data().GetCount() > 0 ? Kiv3DObject::DynamicCast(frames.GetObjectAt(0)) : nullptr;
    if (frame == nullptr)
        return;
    const std::array<double, 3> p = frame->GetDrawPosition();
    const Vec3d marker(p[0], p[1], p[2]);
    const std::vector<double>& t = linear.GetTrajectoryPosMember().Data().ElementVector();
    // With fewer than three trajectory numbers the target falls on the marker: the spheres
    // coincide and the distance of 0 draws no line.
    const Vec3d target = t.size() >= 3 ? Vec3d(t[0], t[1], t[2]) : marker;
    const double r = SizeOrDefault();
    m_markerSphere->SetSize(r);
    m_targetSphere->SetSize(r);
    m_markerSphere->SetPosition(marker);
    m_targetSphere->SetPosition(target);
    // The line was emptied above, so it exists just for this update's points. A target 0.00005
    // from the marker leaves it empty; one 0.3 away gives a line of two points.
    if (m_line != nullptr && (target - marker).length() >= 1e-4) {
        m_line->AppendPoint(marker, 1.0, Colour1());
        m_line->AppendPoint(target, 1.0, Colour1());
        m_line->MarkGeometryChanged(true);
    }
    // Set here as well as at building, so that changed colour settings reach spheres that already
    // exist.
    m_markerSphere->SetColor(Colour1(), 1.0, CommonView);
    m_targetSphere->SetColor(Colour3(), 1.0, CommonView);
}

} // namespace ZEP
