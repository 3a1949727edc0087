/*
 * Turns two points of a reference frame into the global points of a dimension line and builds the
 * scene object that shows it. The Const update settles the frame and the axes to drop; each
 * RuntimeVar update then derives the points from the frame's current position and axes. The
 * bounding box reads those stored points, so it is only as fresh as the last geometry pass. The
 * scene object gets three child lines: the main line and the two that belong to the offset.
 */
#include "KivModelLib/mechanics/KivDrawLine.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/LineDrawingSupport.h"
#include "KivModelLib/mechanics/ZEPDrawLine.h"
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

namespace {

using Vec = std::array<double, 3>;

Vec Read(const KivVec3& value) {
    return {value.Data()[0], value.Data()[1], value.Data()[2]};
}

// The frame's axes times the local vector (rows of the matrix first).
Vec Turn(const double* a, const Vec& v) {
    // The nine numbers lie row by row. With rows (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn
    // about z, the vector (1, 0, 0) becomes (0, 1, 0).
    Vec out{};
    for (int r = 0; r < 3; ++r)
        out[r] = a[3 * r] * v[0] + a[3 * r + 1] * v[1] + a[3 * r + 2] * v[2];
    return out;
}

Vec Add(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// An axis member of any shape: one axis or a list of them.
KivRefFrameAxis* FreeAxisMember(KivFolder* owner, const char* name) {
    auto* member = new KivRefFrameAxis(
        owner, ACollectedStr::Collect(name),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), nullptr);
    member->SetRuntimeClass(KivRefFrameAxis::GetRuntimeClass());
    return member;
}

} // namespace

KivDrawLine::KivDrawLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_framePick(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)),
      m_p0(CreateMember<KivVec3>(this, "p0", InitDemand::Obligatory, EvalMoment::RuntimeVar)),
      m_p1(CreateMember<KivVec3>(this, "p1", InitDemand::Obligatory, EvalMoment::RuntimeVar)),
      m_offset(CreateMember<KivVec3>(this, "Offset", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_globalCoord(CreateMember<KivSwitchVar>(this, "GlobalCoord", InitDemand::Optional, EvalMoment::Const)),
      m_dirAxis(FreeAxisMember(this, "DirAxis")),
      m_line(CreateMember<KivStyleDrawLineWithCaps>(this, "Line", InitDemand::Optional, EvalMoment::Const)),
      m_text(KivStringVar::CreateMember(this, "Text", InitDemand::Optional, EvalMoment::Const)),
      m_textRelPos(CreateMember<KivVar>(this, "TextRelPos", InitDemand::Optional, EvalMoment::Const)),
      m_textFont(
          CreateMember<KivStyleFont3DView>(this, "TextFont", InitDemand::Optional, EvalMoment::Const)) {
    // Without settings from the model, the points are read in global axes and the text sits
    // halfway along the line.
    m_globalCoord->SetOn(true);
    m_textRelPos->Data()[0] = 0.5;
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 1, 0);
}

KivDrawLine::~KivDrawLine() = default;

void KivDrawLine::RunMemberUpdates(EvalMoment moment) {
    KivDrawObject::RunMemberUpdates(moment);
    if (moment == EvalMoment::Const) {
        m_line->Update();
        // Both are reset on every Const pass, so axes kept by an earlier pass do not linger.
        m_projection = false;
        m_drop = {true, true, true};
        if (m_dirAxis->IsDefinedInModel()) {
            m_projection = true;
            for (int i = 0; i < m_dirAxis->Data().GetCount(); ++i) {
                // An entry outside 0 to 2 is ignored and a repeated one changes nothing. Entries 0
                // and 2 leave m_drop at {false, true, false}, so only y is dropped. If DirAxis is
                // defined but has no entry in range, all three axes are dropped and the drawn line
                // has no length.
                const int axis = m_dirAxis->GetStateValue(i);
                if (axis >= 0 && axis < 3)
                    m_drop[static_cast<std::size_t>(axis)] = false;
            }
        }
        m_refFrame = linedrawing::ResolveRefFrame(
            *this, m_framePick->GetSize() > 0 ? m_framePick->GetAt(0) : nullptr, "KivDrawLine");
    } else if (moment == EvalMoment::RuntimeVar) {
        linedrawing::TakeLineColourUnlessDefined(*m_textFont, *m_line);
        ComputeGeometry();
    }
}

void KivDrawLine::ComputeGeometry() {
    // Without a frame, the points keep the values they had before.
    if (m_refFrame == nullptr)
        return;
    const double* rData = m_refFrame->GetPosition();
    // A frame that gives no position counts as lying at the global origin.
    const Vec r = rData != nullptr ? Vec{rData[0], rData[1], rData[2]} : Vec{};
    const double* a = m_refFrame->GetAxes();
    const Vec p0 = Read(*m_p0);
    const Vec p1 = Read(*m_p1);
    const Vec offset = Read(*m_offset);
    // The projection comes before any turn, so the dropped axes are the frame's own when
    // GlobalCoord is off. For p0 (1, 0, 0), p1 (4, 4, 0) and only x kept, local is (3, 4, 0), kept
    // is (3, 0, 0) and the projected length is 3.
    Vec local{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    Vec kept = local;
    for (std::size_t i = 0; i < 3; ++i)
        if (m_projection && m_drop[i])
            kept[i] = 0.0;
    // A frame without axes is handled as if GlobalCoord were On, which also keeps Turn from
    // reading a null matrix.
    const bool global = m_globalCoord->IsOn() || a == nullptr;
    m_difference = global ? local : Turn(a, local);
    m_projected = global ? kept : Turn(a, kept);
    // The frame's position is added in both cases; GlobalCoord changes only the axes in which p0
    // is read.
    m_start = Add(r, global ? p0 : Turn(a, p0));
    m_offsetStart = Add(m_start, global ? offset : Turn(a, offset));
    m_projectedLength = std::sqrt(m_projected[0] * m_projected[0] + m_projected[1] * m_projected[1] +
                                  m_projected[2] * m_projected[2]);
    // The test avoids a division by zero. Until the line first has a length, the direction is all
    // zeros and the text point falls on the offset start.
    if (m_projectedLength > 0.0)
        for (std::size_t i = 0; i < 3; ++i)
            m_unit[i] = m_projected[i] / m_projectedLength;
    m_offsetEnd = Add(m_offsetStart, m_projected);
    m_end = Add(m_start, m_difference);
    // The text is moved on by twice the line thickness. With TextRelPos 0.5, length 3 and
    // thickness 0.01, it stands 1.52 from the offset start. TextRelPos is not limited to 0 to 1,
    // so a larger value puts the text past the end.
    const double along = m_textRelPos->Data()[0] * m_projectedLength + 2.0 * m_line->GetThickness().Data()[0];
    for (std::size_t i = 0; i < 3; ++i)
        m_textPoint[i] = m_offsetStart[i] + along * m_unit[i];
}

int KivDrawLine::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

void KivDrawLine::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The box starts inside out, so the first point sets both corners; whatever the caller passed
    // in is discarded.
    min = {1e10, 1e10, 1e10};
    max = {-1e10, -1e10, -1e10};
    for (const Vec* point : {&m_start, &m_offsetStart, &m_offsetEnd})
        for (std::size_t i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], (*point)[i]);
            max[i] = std::max(max[i], (*point)[i]);
        }
}

ZEP::ZEPObject* KivDrawLine::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                 ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawLine(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    auto* mainLine = new ZEP::ZEPPLine3D(container, sceneObject, 0, true);
    auto* startLine = new ZEP::ZEPPLine2D(container, sceneObject, 0, true);
    auto* endLine = new ZEP::ZEPPLine2D(container, sceneObject, 0, true);
    // The casts give the list one element type; pointers to two different line classes could not
    // be deduced as one list.
    for (ZEP::ZEPObject* line :
         {static_cast<ZEP::ZEPObject*>(mainLine), static_cast<ZEP::ZEPObject*>(startLine),
          static_cast<ZEP::ZEPObject*>(endLine)})
        sceneObject->AddChild(line);
    // The lines are handed over a second time by role, since the child list alone does not tell
    // the main line from the offset lines.
    sceneObject->SetMainLine(mainLine);
    sceneObject->SetOffsetLines(startLine, endLine);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

std::vector<int> KivDrawLine::GetStartCapStyles() const {
    return linedrawing::CapStyles(m_line->GetStart(), linedrawing::CapArrow);
}

std::vector<int> KivDrawLine::GetEndCapStyles() const {
    return linedrawing::CapStyles(m_line->GetEnd(), linedrawing::CapArrow);
}
