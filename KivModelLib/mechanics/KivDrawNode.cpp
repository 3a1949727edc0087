/*
 * Draws an ellipsoid at a node, and in the derived class also a ball at each positioned frame
 * among the owner's members. Size, colour, opacity and visibility come from the drawing's own
 * members and are read when the scene is built. The derived class's bounding box relies on the
 * frame list that UpdateDrawing collects, so that must run first. Its scene building walks the
 * owner's members afresh and does not use the list.
 */
#include "KivModelLib/mechanics/KivDrawNode.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawNode.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"

#include <algorithm>

namespace {

// The value must hold at least three numbers; the count is not checked here.
ZEP::Vec3d VecOf(const KivFloat& value) {
    const double* data = value.Data().DoubleElements();
    return {data[0], data[1], data[2]};
}

void Widen(const std::array<double, 3>& at, const ZEP::Vec3d& s, std::array<double, 3>& min,
           std::array<double, 3>& max) {
    // The box only grows. A ball at 1.0 with half-width 0.025 widens an axis to take in 0.975 to
    // 1.025, while an axis already spanning 0 to 2 stays as it is. The caller therefore has to
    // start with a meaningful or an inside-out box.
    for (int i = 0; i < 3; ++i) {
        max[i] = std::max(max[i], at[i] + s[i]);
        min[i] = std::min(min[i], at[i] - s[i]);
    }
}

} // namespace

KivDrawNode::KivDrawNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)) {
    for (int i = 0; i < 3; ++i)
        GetScaleXYZ().Data()[i] = 0.025;
    GetFace().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

int KivDrawNode::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

const double* KivDrawNode::GetEulerParameters() const {
    const Kiv3DObject* frame = GetDrawOwner();
    // The result is null when the drawing has no owning frame, so callers must allow for that.
    return frame != nullptr ? frame->GetEulerParameters() : nullptr;
}

void KivDrawNode::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    Widen(GetDrawPosition(), VecOf(GetScaleXYZ()), min, max);
}

ZEP::ZEPObject* KivDrawNode::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                 ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject =
        new ZEP::ZEPDrawNode(container, parent, this, VecOf(GetScaleXYZ()), VecOf(GetRGB()), false, part);
    sceneObject->BuildGeometry(true);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

void KivDrawNodes::UpdateDrawing() {
    // Clearing first keeps repeated updates from listing a frame twice, and leaves the list empty
    // when there is no owner.
    m_frames.clear();
    KivFolder* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (KivRefFrame* frame = KivRefFrame::DynamicCast(owner))
        m_frames.push_back(frame);
    // Only direct members are looked at; a frame nested deeper in another member is not found.
    for (std::size_t i = 0; i < owner->GetMemberCount(); ++i)
        if (KivRefFrame* frame = KivRefFrame::DynamicCast(owner->GetMember(i)))
            m_frames.push_back(frame);
}

void KivDrawNodes::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    const ZEP::Vec3d s = VecOf(GetScaleXYZ());
    // With no frames collected, the box is left untouched.
    for (const KivRefFrame* frame : m_frames)
        Widen(frame->GetDrawPosition(), s, min, max);
}

ZEP::ZEPObject* KivDrawNodes::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                  ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEPDrawNodes(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    const ZEP::Vec3d scale = VecOf(GetScaleXYZ());
    const ZEP::Vec3d colour = VecOf(GetRGB());
    const double opacity = GetOpacity().Data()[0];
    const bool visible = GetVisible().IsOn();
    // Every ball goes through this helper, so all share colour, opacity and visibility and become
    // children of the scene object. Position and size are left to the caller.
    auto makeSphere = [&](bool spherePart) {
        auto* sphere = new ZEP::ZEPPrimitiveSphere(container, sceneObject, spherePart);
        sphere->SetDetailRatio(0.6);
        // These Euler parameters mean no turn.
        sphere->SetOrientation({1.0, 0.0, 0.0, 0.0});
        sphere->SetColor(colour, 1.0, ZEP::CommonView);
        sphere->SetOpacity(opacity, ZEP::CommonView, ZEP::FilterAll);
        if (!visible)
            sphere->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
        sceneObject->AddChild(sphere);
        return sphere;
    };
    ZEP::ZEPPrimitiveSphere* origin = makeSphere(true);
    const std::array<double, 3> at = GetDrawPosition();
    origin->SetPosition(ZEP::Vec3d(at[0], at[1], at[2]));
    // Size 1 leaves the extent to the three scales, so this ball can be an ellipsoid.
    origin->SetSize(1.0);
    origin->SetScale(scale);
    sceneObject->SetOrigin(origin);
    if (KivFolder* owner = GetOwner()) {
        for (std::size_t i = 0; i < owner->GetMemberCount(); ++i) {
            KivRefFrame* frame = KivRefFrame::DynamicCast(owner->GetMember(i));
            // Members that are no frames, or are frames without a position, get no ball.
            if (frame == nullptr || frame->GetPosition() == nullptr)
                continue;
            ZEP::ZEPPrimitiveSphere* sphere = makeSphere(frame->GetSceneFlag());
            const std::array<double, 3> p = frame->GetDrawPosition();
            sphere->SetPosition(ZEP::Vec3d(p[0], p[1], p[2]));
            // The member balls stay round, so they take the smallest of the three scales: (0.03,
            // 0.025, 0.04) gives 0.025.
            sphere->SetSize(std::min({scale[0], scale[1], scale[2]}));
            // The ball is stored together with its frame, so the scene object can tell which frame
            // it stands for.
            sceneObject->AddFrameSphere(frame, sphere);
        }
    }
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
