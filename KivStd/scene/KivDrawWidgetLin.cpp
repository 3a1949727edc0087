/*
 * Moves a 3-vector of the model as the user drags a translate handle. NotifyFromWidget only posts
 * the event; HandleEvent runs later and lets ApplyTranslationDrag turn the dragged displacement,
 * add it to the target, show the new position and request a run. A displacement that could not be
 * written stays in the handle for a later event. BuildSceneComposite sets up the scene object from
 * the same members.
 */
#include "KivStd/scene/KivDrawWidgetLin.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/ZEPDrawWidget.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/linalg/EulerParameters.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/scene/ZEPTypes.h"

KivDrawWidgetLin::KivDrawWidgetLin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawWidgetBase(owner, name, std::move(spec)),
      m_refFrame(CreateMember<KivObjectPtrVar>(this, "RefFrame", InitDemand::Obligatory, EvalMoment::Const)),
      m_target(CreateMember<KivObjectPtrVar>(this, "Target", InitDemand::Obligatory, EvalMoment::Const)),
      m_relPos(CreateMember<KivObjectPtrVar>(this, "RelPos", InitDemand::Optional, EvalMoment::Const)),
      m_relRotMat(CreateMember<KivObjectPtrVar>(this, "RelRotMat", InitDemand::Optional, EvalMoment::Const)),
      m_axisOnOff(MakeAxisSwitches(this)) {
    m_refFrame->AllowClass(Kiv3DObject::GetRuntimeClass());
    m_target->AllowClass(KivVec3::GetRuntimeClass());
    m_relPos->AllowClass(KivVec3::GetRuntimeClass());
    m_relRotMat->AllowClass(KivMat33::GetRuntimeClass());
}

KivVec3* KivDrawWidgetLin::GetTargetVec3() const {
    return dynamic_cast<KivVec3*>(PointedObject(*m_target));
}

std::array<double, 3> KivDrawWidgetLin::GetDrawPosition() const {
    return FramePosition(*m_refFrame);
}

std::array<double, 4> KivDrawWidgetLin::GetDrawRotation() const {
    return FrameRotation(*m_refFrame);
}

std::uint32_t KivDrawWidgetLin::EvaluateMembersAtMoment(EvalMoment moment) {
    // The base evaluates first, so that the Const pointer "Target" has its value when it is
    // followed. A target that is no KivVec3 is passed over.
    const std::uint32_t answer = KivDrawWidgetBase::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::Const)
        if (KivVec3* target = GetTargetVec3())
            CheckEditable(*target, "KivDrawWidgetLin has a non-editable WidgetTarget.");
    return answer;
}

void KivDrawWidgetLin::HandleEvent(KivWidgetTranslateHandle& handle) {
    switch (handle.GetEventState()) {
    case WidgetPush:
        // Selecting at the push spares the first drag step the wait. The answer can be ignored,
        // because ReadyToApply tries again.
        SelectOperation();
        break;
    case WidgetDrag:
        if (UpdateEventIs("OnMouseDrag"))
            ApplyTranslationDrag(handle, true);
        break;
    case WidgetRelease:
        if (UpdateEventIs("OnMouseRelease"))
            ApplyTranslationDrag(handle, false);
        // Cleared only after the drag is applied: if it were cleared earlier, ReadyToApply would
        // select the operation again and might wait.
        ClearOperationSelected();
        break;
    default:
        break;
    }
}

bool KivDrawWidgetLin::ApplyTranslationDrag(KivWidgetTranslateHandle& handle, bool dragging) {
    KivVec3* target = GetTargetVec3();
    // The handle accumulates in its own axes; the target moves along them as the relative
    // rotation turns them.
    const std::array<double, 3> dragged =
        target != nullptr ? handle.GetAccumulatedDisplacement() : std::array<double, 3>{0.0, 0.0, 0.0};
    // Two values are kept: `moved` goes into the target, while `dragged`, in the handle's own
    // axes, is what the handle consumes. Both are fixed before ReadyToApply, during whose wait the
    // handle may accumulate more.
    std::array<double, 3> moved = dragged;
    if (target != nullptr && m_relRotMat->IsDefinedInModel())
        if (auto* rotation = dynamic_cast<KivMat33*>(PointedObject(*m_relRotMat));
            rotation != nullptr && rotation->Data().GetCount() == 9) {
            double e[4];
            RUzod::Amatrix2eulerpar(&rotation->Data()[0], e);
            double r[9];
            RUzod::EulerParametersToMatrix(e, r);
            // With the rows (0, -1, 0), (1, 0, 0) and (0, 0, 1) in r, a drag of (0.1, 0, 0)
            // becomes a move of (0, 0.1, 0).
            for (int i = 0; i < 3; ++i)
                moved[static_cast<std::size_t>(i)] =
                    r[3 * i] * dragged[0] + r[3 * i + 1] * dragged[1] + r[3 * i + 2] * dragged[2];
        }
    if (!ReadyToApply())
        return IsOperationSelected();
    if (target == nullptr)
        return true;
    std::array<double, 3> position{};
    const bool done = EditTarget(*target, [&](AFloatData& data) {
        for (int i = 0; i < 3 && i < data.GetCount(); ++i) {
            data[i] += moved[static_cast<std::size_t>(i)];
            position[static_cast<std::size_t>(i)] = data[i];
        }
    });
    // Nothing is consumed here, so the displacement stays in the handle. The answer is still true,
    // since false is kept for a failed selection.
    if (!done)
        return true;
    handle.ShowPosition(position);
    RequestRun();
    // Takes off exactly the amount already added; otherwise the next step would add it to the
    // target again.
    handle.ConsumeDisplacement(dragged, dragging);
    return true;
}

void KivDrawWidgetLin::NotifyFromWidget(ZEP::ZEPSubject* subject) {
    if (auto* widget = dynamic_cast<ZEP::ZEPTranslateWidget*>(subject))
        ZEP::PostWidgetEvent(*this, *widget);
}

ZEP::ZEPObject* KivDrawWidgetLin::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                      ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject =
        new ZEP::ZEPDrawWidgetLin(container, parent, this, GetMaxDrawSize(), GetMinDrawSize(), false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    sceneObject->BuildWidget(true, EnabledAxes(*m_axisOnOff));
    // A target with fewer than three values leaves the widget at the position it was built with.
    if (KivVec3* target = GetTargetVec3();
        target != nullptr && target->GetData() != nullptr && target->GetData()->GetCount() >= 3) {
        const AFloatData& data = target->Data();
        sceneObject->GetWidget()->SetPosition(ZEP::Vec3d(data[0], data[1], data[2]));
    }
    // A pointer that is defined but leads to no matrix hands over null.
    if (m_relRotMat->IsDefinedInModel())
        sceneObject->SetRotationSource(dynamic_cast<KivMat33*>(PointedObject(*m_relRotMat)));
    if (m_relPos->IsDefinedInModel())
        sceneObject->SetPositionSource(dynamic_cast<KivVec3*>(PointedObject(*m_relPos)));
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
