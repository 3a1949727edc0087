#pragma once
// KivDrawWidgetLin: a drag widget that moves a point of the model: each drag adds the dragged
// displacement to its target 3-vector. Members, after the base's (all Const):
//   RefFrame   the 3-D object whose frame the widget is drawn in (Obligatory)
//   Target     the KivVec3 that the widget moves (Obligatory)
//   RelPos     translational offset of the widget in the target's frame (KivVec3)
//   RelRotMat  rotational offset of the widget in the target's frame (KivMat33): the handle's
//              axes are those of this rotation, so a drag along them moves the target along
//              the rotated axes
//   AxisOnOff  which of the three axes the widget offers (switches, {On, On, On})
// At load the target must allow Set Value.

#include "KivStd/scene/KivDrawWidgetBase.h"

class KivMat33;
class KivVec3;

class KivDrawWidgetLin : public KivDrawWidgetBase {
    KIV_RUNTIME_CLASS(KivDrawWidgetLin)
    KivDrawWidgetLin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The target when it is a 3-vector, else null.
    virtual KivVec3* GetTargetVec3() const;

    // What the handle's event means for the widget: a push selects the operation; a drag step
    // (with UpdateEvent OnMouseDrag) or the release (with OnMouseRelease) applies the drag; a
    // release leaves the operation to be selected again at the next drag.
    void HandleEvent(KivWidgetTranslateHandle& handle);
    // Adds the handle's accumulated displacement, turned by "RelRotMat" into the target's frame,
    // to the target, runs the operation and lets the handle consume what was applied (in its own
    // axes). While the engine is busy nothing is written and the handle keeps accumulating.
    // Answers false when the operation could not be selected.
    virtual bool ApplyTranslationDrag(KivWidgetTranslateHandle& handle, bool dragging);

    // Takes the notifications of a translate widget: each is handled (HandleEvent) once the scene lock
    // is free.
    void NotifyFromWidget(ZEP::ZEPSubject* subject) override;
    // The scene object (ZEP::ZEPDrawWidgetLin) with its drag widget, built as the widget's members
    // say; the caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // At Const: the target must allow Set Value.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    KivObjectPtrVar& GetRefFrame() const { return *m_refFrame; }
    KivObjectPtrVar& GetTarget() const { return *m_target; }
    KivObjectPtrVar& GetRelPos() const { return *m_relPos; }
    KivObjectPtrVar& GetRelRotMat() const { return *m_relRotMat; }
    KivSwitch& GetAxisOnOff() const { return *m_axisOnOff; }

    std::array<double, 3> GetDrawPosition() const override;
    std::array<double, 4> GetDrawRotation() const override;

private:
    KivObjectPtrVar* m_refFrame;
    KivObjectPtrVar* m_target;
    KivObjectPtrVar* m_relPos;
    KivObjectPtrVar* m_relRotMat;
    KivSwitch* m_axisOnOff;
};
