/*
 * Keeps a flat copy of a point matrix and hands it to a scene object that draws the points. At
 * each run-time evaluation the base class evaluates the members first, then CopyPoints refreshes
 * the copy; BuildSceneComposite fills it itself if it is still empty. Separately, UpdateDrawing
 * collects the reference frames around the drawing, and GetBoundingBox widens a box by their
 * positions. The box therefore reflects the frames found by the last UpdateDrawing, not the
 * points.
 */
#include "KivModelLib/mechanics/KivDrawPointCloud.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivModelLib/mechanics/ZEPDrawPointCloud.h"
#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <algorithm>

KivDrawPointCloud::KivDrawPointCloud(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)),
      m_points(CreateMember<KivMatrix>(this, "Points", InitDemand::Obligatory, EvalMoment::RuntimeVar)),
      m_pointNames(
          CreateMember<KivStringArray>(this, "PointNames", InitDemand::Optional, EvalMoment::DesignVar)),
      m_pointStyle(CreateMember<KivStyleDrawPointMarkers>(this, "PointStyle", InitDemand::Optional,
                                                          EvalMoment::Const)),
      m_points3D(CreateMember<KivSwitchVar>(this, "Points3D", InitDemand::Optional, EvalMoment::Const)),
      m_showNames(CreateMember<KivSwitchVar>(this, "ShowNames", InitDemand::Optional, EvalMoment::Const)) {
    m_points->Data().SetDimension(3, 1);
    KivFloat& size = m_pointStyle->GetSize();
    // For size, style and skip count alike, the scalar shape is set before element 0 is written.
    size.Data().SetDimensions(KivValueShapes::Scalar);
    size.Data()[0] = 0.0025;
    KivEnumPointMarkerStyle& style = m_pointStyle->GetStyle();
    style.Data().SetDimensions(KivValueShapes::Scalar);
    style.Data()[0] = KivEnumConstants::PointStyleSphere();
    KivInt& skip = m_pointStyle->GetSkipPoints();
    skip.Data().SetDimensions(KivValueShapes::Scalar);
    skip.Data()[0] = 0;
    m_points3D->SetOn(false);
    m_showNames->SetOn(true);
    KivStyleFont3DView& font = GetTextFont();
    font.GetModelSized().SetOn(false);
    font.GetHeight().Data()[0] = 22;
    font.GetOverlay().SetOn(true);
    for (int k = 0; k < 3; ++k)
        font.GetRGB().Data()[k] = 0.0;
}

// The base call has to come first, since it evaluates the members that CopyPoints then reads. At
// RuntimeVar bit 0 of the answer is set whatever the base returned, for example 4 becomes 5; at
// other moments the base's answer passes through unchanged.
std::uint32_t KivDrawPointCloud::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDrawObjectRigidFormatted::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::RuntimeVar)
        return answer;
    CopyPoints();
    return answer | 1u;
}

// Flattens the matrix in its storage order: three rows of x, y, z become nine numbers. The vector
// object is refilled rather than replaced, so its address stays the same, but pointers to its
// elements may not survive the call.
void KivDrawPointCloud::CopyPoints() {
    const AFloatData& points = m_points->Data();
    m_pointValues.assign(points.DoubleElements(), points.DoubleElements() + points.GetCount());
}

int KivDrawPointCloud::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

// Rebuilds the list from nothing, so frames that are gone drop out, and a drawing without an owner
// ends with an empty list. Members go through ReferencedObject, so a reference to a frame counts
// as well as a frame itself.
void KivDrawPointCloud::UpdateDrawing() {
    m_frames.clear();
    KivFolder* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (KivRefFrame* frame = KivRefFrame::DynamicCast(owner))
        m_frames.push_back(frame);
    for (std::size_t i = 0; i < owner->GetMemberCount(); ++i)
        if (KivRefFrame* frame = KivRefFrame::DynamicCast(ReferencedObject(owner->GetMember(i))))
            m_frames.push_back(frame);
}

// The caller must pass corners that already hold a meaningful box, because they are only widened.
// With x from 0 to 1 and a frame at x = 1.5, the maximum becomes 1.5 and the minimum stays 0;
// without frames nothing changes.
void KivDrawPointCloud::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    for (const KivRefFrame* frame : m_frames) {
        const std::array<double, 3> at = frame->GetDrawPosition();
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], at[k]);
            max[k] = std::max(max[k], at[k]);
        }
    }
}

ZEP::ZEPObject* KivDrawPointCloud::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                       ZEP::ZEPCompositeObject* parent, bool part) {
    // A scene built before the first run-time evaluation draws the points as loaded.
    if (m_pointValues.empty())
        CopyPoints();
    const double* scale = GetScaleXYZ().Data().DoubleElements();
    const double* colour = GetRGB().Data().DoubleElements();
    // The address of m_pointValues is passed, not a copy, so later run-time copies land in the
    // same vector the scene object was given. The scale and colour, in contrast, are fixed as the
    // values held now.
    auto* sceneObject = new ZEP::ZEPDrawPointCloud(
        container, parent, ZEP::Vec3d(scale[0], scale[1], scale[2]),
        ZEP::Vec3d(colour[0], colour[1], colour[2]), &m_pointValues, this, false, part);
    sceneObject->BuildGeometry(true);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
