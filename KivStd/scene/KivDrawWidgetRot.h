#pragma once
// KivDrawWidgetRot: a drag widget that turns a rotation of the model. Its target is either a
// rotation matrix (KivMat33), which each drag multiplies by the dragged rotation, or a number
// vector of up to three independent angles about the axes "Axis1", "Axis2" and "Axis3" (x, y or
// z), to which dragging ring i adds its angle to element i - 1. Members, after the base's (all
// Const):
//   RefFrame   the 3-D object whose frame the widget is drawn in (Obligatory)
//   Target     the KivMat33 or KivFloat that the widget changes (Obligatory)
//   RelPos     offset of the widget in the target's frame (KivVec3)
//   Axis1..3   the axes of the independent angles (KivWidgetAxis)
//   AxisOnOff  which of the three axes the widget offers (switches, {On, On, On})
// At load the target must allow Set Value, the angle vector must have an element for each axis
// defined, Axis2 needs Axis1 and Axis3 needs both.

#include "KivStd/scene/KivDrawWidgetBase.h"

class KivFloat;
class KivMat33;
class KivSwitch;

class KivDrawWidgetRot : public KivDrawWidgetBase {
    KIV_RUNTIME_CLASS(KivDrawWidgetRot)
    KivDrawWidgetRot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The target when it is a rotation matrix, else null.
    virtual KivMat33* GetTargetMat33() const;
    // The target when it is a number value (a rotation matrix is one too), else null.
    virtual KivFloat* GetTargetFloat() const;

    // What the handle's event means for the widget: a push selects the operation; a drag step
    // (with UpdateEvent OnMouseDrag) or the release (with OnMouseRelease) applies the drag.
    void HandleEvent(KivWidgetRotateHandle& handle);
    // Turns what the handle has accumulated into a new target value and runs the operation:
    // a matrix target becomes Old · R(dragged rotation), an angle target gets the active ring's
    // angle added to its element. While the engine is busy nothing is written and the handle
    // keeps accumulating. Answers false when the operation could not be selected.
    virtual bool ApplyRotationDrag(KivWidgetRotateHandle& handle);

    // Takes the notifications of a rotate widget: each is handled (HandleEvent) once the scene lock
    // is free.
    void NotifyFromWidget(ZEP::ZEPSubject* subject) override;
    // The scene object (ZEP::ZEPDrawWidgetRot) with its drag widget, built as the widget's members
    // say; the caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // At DesignVar: the checks of the target and the axes (see above).
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    KivObjectPtrVar& GetRefFrame() const { return *m_refFrame; }
    KivObjectPtrVar& GetTarget() const { return *m_target; }
    KivObjectPtrVar& GetRelPos() const { return *m_relPos; }
    KivWidgetAxis& GetAxis(int i) const { return *m_axes[static_cast<std::size_t>(i)]; }
    KivSwitch& GetAxisOnOff() const { return *m_axisOnOff; }

    std::array<double, 3> GetDrawPosition() const override;
    std::array<double, 4> GetDrawRotation() const override;

private:
    KivObjectPtrVar* m_refFrame;
    KivObjectPtrVar* m_target;
    KivObjectPtrVar* m_relPos;
    std::array<KivWidgetAxis*, 3> m_axes;
    KivSwitch* m_axisOnOff;
};
