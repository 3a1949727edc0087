/*
 * Turns a rotation matrix, or a list of angles, as the user drags the rings of a rotate handle.
 * NotifyFromWidget only posts the event; HandleEvent later calls ApplyRotationDrag, which edits
 * the target, updates what the handle shows, requests a run and takes the applied amount off the
 * handle. A matrix is multiplied by the whole dragged rotation, while a list of angles changes in
 * the element of the active ring. The same split decides the checks at load and how
 * BuildSceneComposite sets up the widget.
 */
#include "KivStd/scene/KivDrawWidgetRot.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/ZEPDrawWidget.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/linalg/EulerParameters.h"
#include "zep/interaction/ZEPRotateWidget.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPTypes.h"

KivDrawWidgetRot::KivDrawWidgetRot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawWidgetBase(owner, name, std::move(spec)),
      m_refFrame(CreateMember<KivObjectPtrVar>(this, "RefFrame", InitDemand::Obligatory, EvalMoment::Const)),
      m_target(CreateMember<KivObjectPtrVar>(this, "Target", InitDemand::Obligatory, EvalMoment::Const)),
      m_relPos(CreateMember<KivObjectPtrVar>(this, "RelPos", InitDemand::Optional, EvalMoment::Const)),
      m_axes{CreateMember<KivWidgetAxis>(this, "Axis1", InitDemand::Optional, EvalMoment::Const),
             CreateMember<KivWidgetAxis>(this, "Axis2", InitDemand::Optional, EvalMoment::Const),
             CreateMember<KivWidgetAxis>(this, "Axis3", InitDemand::Optional, EvalMoment::Const)},
      m_axisOnOff(MakeAxisSwitches(this)) {
    m_refFrame->AllowClass(Kiv3DObject::GetRuntimeClass());
    m_target->AllowClass(KivMat33::GetRuntimeClass());
    m_target->AllowClass(KivFloat::GetRuntimeClass());
    m_relPos->AllowClass(KivVec3::GetRuntimeClass());
}

KivMat33* KivDrawWidgetRot::GetTargetMat33() const {
    return dynamic_cast<KivMat33*>(PointedObject(*m_target));
}

// A KivMat33 is a KivFloat too, so a matrix target is answered here as well. Callers ask
// GetTargetMat33 to tell the two apart.
KivFloat* KivDrawWidgetRot::GetTargetFloat() const {
    return dynamic_cast<KivFloat*>(PointedObject(*m_target));
}

std::array<double, 3> KivDrawWidgetRot::GetDrawPosition() const {
    return FramePosition(*m_refFrame);
}

std::array<double, 4> KivDrawWidgetRot::GetDrawRotation() const {
    return FrameRotation(*m_refFrame);
}

std::uint32_t KivDrawWidgetRot::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDrawWidgetBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    // The editing check covers both kinds of target, since a matrix is a KivFloat; the number of
    // values matters only for a list of angles.
    if (KivFloat* target = GetTargetFloat()) {
        CheckEditable(*target, "KivDrawWidgetRot has a non-editable WidgetTarget.");
        if (GetTargetMat33() == nullptr) {
            // A target without data counts as having no values.
            const int count = target->GetData() != nullptr ? target->GetData()->GetCount() : 0;
            const bool defined[3] = {m_axes[0]->IsDefinedInModel(), m_axes[1]->IsDefinedInModel(),
                                     m_axes[2]->IsDefinedInModel()};
            // Asked from the highest axis down, so that the message names the highest axis that
            // lacks a value. With Axis1 and Axis2 defined and a single value, the first test does
            // not apply and the second reports Axis2. The last branch reports a target for which
            // no axis is defined.
            if (defined[2] && count < 3)
                FatalObjectError(target,
                                 "When Axis3 is specified, the Target KivFloat must have at least 3 values.");
            else if (defined[1] && count < 2)
                FatalObjectError(target,
                                 "When Axis2 is specified, the Target KivFloat must have at least 2 values.");
            else if (defined[0] && count < 1)
                FatalObjectError(target,
                                 "When Axis1 is specified, the Target KivFloat must have at least 1 value.");
            else if (!defined[0] && !defined[1] && !defined[2])
                FatalObjectError(target,
                                 "When Target is an KivFloat, at least Axis1 is required to be specified.");
        }
    }
    if (m_axisOnOff->IsDefinedInModel() && m_axisOnOff->Data().GetCount() != 3)
        FatalObjectError(m_axisOnOff, "AxisOnOff must be of length 3.");
    // Ring n changes element n - 1 of the target, so the axes must be defined without gaps: Axis3
    // alone would leave elements 0 and 1 without an axis.
    if (m_axes[2]->IsDefinedInModel() && (!m_axes[1]->IsDefinedInModel() || !m_axes[0]->IsDefinedInModel()))
        FatalObjectError(
            m_axes[2],
            "Definition of Axis3 requires that Axis1 and Axis2 are also defined for the KivDrawWidgetRot");
    if (m_axes[1]->IsDefinedInModel() && !m_axes[0]->IsDefinedInModel())
        FatalObjectError(m_axes[1],
                         "Definition of Axis2 requires that Axis1 is also defined for the KivDrawWidgetRot");
    return answer;
}

void KivDrawWidgetRot::HandleEvent(KivWidgetRotateHandle& handle) {
    switch (handle.GetEventState()) {
    case WidgetPush:
        // A failed selection is not final: ReadyToApply tries again when a drag is applied.
        SelectOperation();
        break;
    case WidgetDrag:
        if (UpdateEventIs("OnMouseDrag"))
            ApplyRotationDrag(handle);
        break;
    case WidgetRelease:
        if (UpdateEventIs("OnMouseRelease"))
            ApplyRotationDrag(handle);
        break;
    default:
        break;
    }
}

bool KivDrawWidgetRot::ApplyRotationDrag(KivWidgetRotateHandle& handle) {
    KivMat33* matrix = GetTargetMat33();
    KivFloat* target = matrix != nullptr ? matrix : GetTargetFloat();
    // The answer is false only when the selection failed. With the operation selected but the
    // engine busy it is true, and the handle keeps what was dragged.
    if (!ReadyToApply())
        return IsOperationSelected();
    if (target == nullptr)
        return true;
    if (matrix != nullptr) {
        // Read after ReadyToApply, so that what was dragged during its wait is included.
        const std::array<double, 4> q = handle.GetAccumulatedRotation();
        double r[9];
        RUzod::EulerParametersToMatrix(q.data(), r);
        // Kept outside the lambda because the handle is shown this result after the edit.
        double updated[9] = {};
        const bool done = EditTarget(*matrix, [&](AFloatData& data) {
            if (data.GetCount() != 9)
                return;
            // Forms the target times r, with the dragged rotation on the right; the order matters,
            // since rotations about different axes do not commute. The sums go to `updated` first,
            // because writing into `data` at once would spoil elements that the rest of the row
            // still needs.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column) {
                    double sum = 0.0;
                    for (int k = 0; k < 3; ++k)
                        sum += data[3 * row + k] * r[3 * k + column];
                    updated[3 * row + column] = sum;
                }
            for (int i = 0; i < 9; ++i)
                data[i] = updated[i];
        });
        if (!done)
            return true;
        std::array<double, 4> shown{};
        RUzod::Amatrix2eulerpar(updated, shown.data());
        handle.ShowOrientation(shown);
        RequestRun();
        // Reset once the target holds the rotation, or the next step would multiply it in again.
        handle.ResetAccumulatedRotation();
        return true;
    }
    const int ring = handle.GetActiveRing();
    // Rings are numbered from 1 and 0 means none, so the angle is asked for only when a ring is
    // active.
    const double angle = ring != 0 ? handle.GetRingAngle(ring) : 0.0;
    std::array<double, 3> shown{};
    // With ring 2, angle 0.3 and a target of {0.1, 0.2}, element 1 becomes 0.5 and the handle is
    // shown (0.1, 0.5, 0).
    const bool done = EditTarget(*target, [&](AFloatData& data) {
        // Without an active ring there is no element to change; the value is set unchanged.
        if (ring >= 1 && ring <= data.GetCount())
            data[ring - 1] += angle;
        for (int i = 0; i < 3 && i < data.GetCount(); ++i)
            shown[static_cast<std::size_t>(i)] = data[i];
    });
    if (!done)
        return true;
    if (target->GetData() != nullptr && target->GetData()->GetCount() > 0)
        handle.ShowAngles(shown);
    RequestRun();
    if (ring != 0)
        handle.SubtractRingAngle(ring, angle);
    return true;
}

void KivDrawWidgetRot::NotifyFromWidget(ZEP::ZEPSubject* subject) {
    if (auto* widget = dynamic_cast<ZEP::ZEPRotateWidget*>(subject))
        ZEP::PostWidgetEvent(*this, *widget);
}

ZEP::ZEPObject* KivDrawWidgetRot::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                      ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject =
        new ZEP::ZEPDrawWidgetRot(container, parent, this, GetMaxDrawSize(), GetMinDrawSize(), false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    const std::array<int, 3> axes = EnabledAxes(*m_axisOnOff);
    if (KivMat33* matrix = GetTargetMat33()) {
        // The axis codes are all 3, for no axis, because Axis1 to Axis3 describe only a target
        // that is a list of angles.
        sceneObject->BuildWidget(true, axes, false, 3, 3, 3);
        if (matrix->GetData() != nullptr && matrix->GetData()->GetCount() == 9) {
            std::array<double, 4> e{};
            RUzod::Amatrix2eulerpar(&matrix->Data()[0], e.data());
            sceneObject->GetWidget()->SetOrientation(e);
        }
    } else {
        // An axis that is defined but neither x, y nor z turns about nothing.
        std::array<int, 3> codes{3, 3, 3};
        // Axis1 = z and Axis2 = x without an Axis3 give the codes {2, 0, 3}.
        for (std::size_t i = 0; i < 3; ++i)
            if (m_axes[i]->IsDefinedInModel() && m_axes[i]->Data().GetCount() > 0 &&
                m_axes[i]->Data()[0] != nullptr) {
                const std::string_view name = m_axes[i]->Data()[0]->GetName().GetView();
                codes[i] = name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : 3;
            }
        sceneObject->BuildWidget(true, axes, m_axes[0]->IsDefinedInModel(), codes[0], codes[1], codes[2]);
        if (KivFloat* angles = GetTargetFloat(); angles != nullptr && angles->GetData() != nullptr) {
            const AFloatData& data = angles->Data();
            const int n = data.GetCount();
            // Missing angles count as zero: a target of {0.4} gives (0.4, 0, 0). An empty target
            // sets no angles.
            if (n > 0)
                sceneObject->GetWidget()->SetAxisAngles(data[0], n > 1 ? data[1] : 0.0,
                                                        n > 2 ? data[2] : 0.0);
        }
    }
    if (m_relPos->IsDefinedInModel())
        sceneObject->SetPositionSource(dynamic_cast<KivVec3*>(PointedObject(*m_relPos)));
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
