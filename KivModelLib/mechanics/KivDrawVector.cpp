/*
 * Computes the end points, label point and direction of an arrow that shows a vector at a
 * reference frame, and creates the scene lines for it. RunMemberUpdates drives the work: the Const
 * moment finds the frame, and each RuntimeVar moment recomputes the geometry from the frame's
 * current position and axes. The results stay in float members that the getters and GetBoundingBox
 * read. BuildSceneComposite creates the line objects without giving them coordinates, so it does
 * not depend on the geometry being computed.
 */
#include "KivModelLib/mechanics/KivDrawVector.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/LineDrawingSupport.h"
#include "KivModelLib/mechanics/ZEPDrawVector.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPLine3D.h"

#include <algorithm>
#include <cmath>

KivDrawVector::KivDrawVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_framePick(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)),
      m_vec(CreateMember<KivVec3>(this, "Vec", InitDemand::Obligatory, EvalMoment::RuntimeVar)),
      m_pointAway(CreateMember<KivSwitchVar>(this, "PointAway", InitDemand::Optional, EvalMoment::Const)),
      m_globalCoord(CreateMember<KivSwitchVar>(this, "GlobalCoord", InitDemand::Optional, EvalMoment::Const)),
      m_line(CreateMember<KivStyleDrawLineWithCaps>(this, "Line", InitDemand::Optional, EvalMoment::Const)),
      m_text(KivStringVar::CreateMember(this, "Text", InitDemand::Optional, EvalMoment::Const)),
      m_textRelPos(CreateMember<KivVar>(this, "TextRelPos", InitDemand::Optional, EvalMoment::Const)),
      m_textFont(CreateMember<KivStyleFont3DView>(this, "TextFont", InitDemand::Optional, EvalMoment::Const)),
      m_drawCoord(CreateMember<KivSwitchVar>(this, "DrawCoord", InitDemand::Optional, EvalMoment::Const)) {
    m_pointAway->SetOn(true);
    m_globalCoord->SetOn(true);
    m_textRelPos->Data()[0] = 1.0;
    m_drawCoord->SetOn(false);
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 1, 0);
}

KivDrawVector::~KivDrawVector() = default;

// The base class runs first in both cases. ComputeGeometry needs the frame stored at Const; until
// then m_refFrame is null and it returns without touching the points.
void KivDrawVector::RunMemberUpdates(EvalMoment moment) {
    KivDrawObject::RunMemberUpdates(moment);
    if (moment == EvalMoment::Const) {
        m_line->Update();
        // The first frame among the members wins; null tells the resolver that the model gave
        // none, which leaves the owner as candidate.
        m_refFrame = linedrawing::ResolveRefFrame(
            *this, m_framePick->GetSize() > 0 ? m_framePick->GetAt(0) : nullptr, "KivDrawVector");
    } else if (moment == EvalMoment::RuntimeVar) {
        linedrawing::TakeLineColourUnlessDefined(*m_textFont, *m_line);
        ComputeGeometry();
    }
}

void KivDrawVector::ComputeGeometry() {
    if (m_refFrame == nullptr)
        return;
    const double* rData = m_refFrame->GetPosition();
    const double* a = m_refFrame->GetAxes();
    // A frame without position data counts as lying at the global origin.
    std::array<float, 3> r{};
    if (rData != nullptr)
        r = {static_cast<float>(rData[0]), static_cast<float>(rData[1]), static_cast<float>(rData[2])};
    const std::array<float, 3> vec{static_cast<float>(m_vec->Data()[0]), static_cast<float>(m_vec->Data()[1]),
                                   static_cast<float>(m_vec->Data()[2])};
    // Without axes there is nothing to rotate with, so the components are taken as global even
    // when GlobalCoord is Off.
    if (m_globalCoord->IsOn() || a == nullptr) {
        m_vector = vec;
    } else {
        // The axes are a 3x3 matrix stored row by row, and this is matrix times vector. For a
        // frame turned 90 degrees about z, the rows (0, -1, 0), (1, 0, 0), (0, 0, 1) take (2, 0,
        // 0) to (0, 2, 0).
        for (int i = 0; i < 3; ++i)
            m_vector[i] = static_cast<float>(a[3 * i]) * vec[0] + static_cast<float>(a[3 * i + 1]) * vec[1] +
                          static_cast<float>(a[3 * i + 2]) * vec[2];
    }
    m_length = std::sqrt(m_vector[0] * m_vector[0] + m_vector[1] * m_vector[1] + m_vector[2] * m_vector[2]);
    // The test prevents a division by zero; before the first non-zero vector the direction is (0,
    // 0, 0).
    if (m_length > 0.0f)
        for (int i = 0; i < 3; ++i)
            m_unit[i] = m_vector[i] / m_length;
    // The label's distance from the origin of the frame. Length 3, TextRelPos 1 and thickness 0.1
    // give 3.2, which is two line thicknesses past the far end of the arrow.
    const float along = static_cast<float>(m_textRelPos->Data()[0]) * m_length +
                        2.0f * static_cast<float>(m_line->GetThickness().Data()[0]);
    const bool away = m_pointAway->IsOn();
    // With the frame at zero, vector (3, 0, 0) and along = 3.2, PointAway On gives start 0, end 3
    // and text 3.2 on x. Off gives start -3, end 0 and text -3.2, so the label then sits beyond
    // the tail, not the head.
    for (int i = 0; i < 3; ++i) {
        m_start[i] = away ? r[i] : r[i] - m_vector[i];
        m_end[i] = away ? r[i] + m_vector[i] : r[i];
        m_textPoint[i] = away ? r[i] + along * m_unit[i] : r[i] - along * m_unit[i];
    }
}

int KivDrawVector::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

void KivDrawVector::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The caller's box is overwritten, not extended. The inverted limits let the first point
    // replace both: start (0, 0, 0) and end (3, -1, 0) give min (0, -1, 0) and max (3, 0, 0). The
    // label and the line thickness do not count.
    min = {1e10, 1e10, 1e10};
    max = {-1e10, -1e10, -1e10};
    for (const std::array<float, 3>* point : {&m_start, &m_end})
        for (std::size_t i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], static_cast<double>((*point)[i]));
            max[i] = std::max(max[i], static_cast<double>((*point)[i]));
        }
}

ZEP::ZEPObject* KivDrawVector::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawVector(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    auto* mainLine = new ZEP::ZEPPLine3D(container, sceneObject, 0, true);
    sceneObject->AddChild(mainLine);
    sceneObject->SetMainLine(mainLine);
    std::array<ZEP::ZEPPLine2D*, 3> legs{};
    std::array<ZEP::ZEPPLine2D*, 3> returns{};
    // All three legs become children before the three return lines. They are created whatever
    // DrawCoord says, so that switch plays no part in building the scene.
    for (auto* lines : {&legs, &returns})
        for (ZEP::ZEPPLine2D*& line : *lines) {
            line = new ZEP::ZEPPLine2D(container, sceneObject, 0, true);
            sceneObject->AddChild(line);
        }
    // Handed over only now, when both arrays hold their lines; before the loop they contain null
    // pointers.
    sceneObject->SetCoordinateLines(legs, returns);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

// CapNone and, for the other end, CapArrow are the fallbacks when the line style names no cap.
std::vector<int> KivDrawVector::GetStartCapStyles() const {
    return linedrawing::CapStyles(m_line->GetStart(), linedrawing::CapNone);
}

std::vector<int> KivDrawVector::GetEndCapStyles() const {
    return linedrawing::CapStyles(m_line->GetEnd(), linedrawing::CapArrow);
}
