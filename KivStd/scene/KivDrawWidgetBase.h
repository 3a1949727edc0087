#pragma once
// Drag widgets: drawings that the user grabs with the mouse in a model view to change a value of
// the model directly. While the user drags, the widget writes the new value into its target with
// Set Value and asks the engine to run a chosen operation, so that the model follows the mouse.
//
// KivDrawWidgetBase: what every widget has. Members (all Optional, Const):
//   Operation    the operation to run when the update event is met (a KivOperation)
//   UpdateEvent  when to apply a drag and run the operation (KivUpdateEventType, Off)
//   MaxDrawSize  the largest drawing size in metres (1.0)
//   MinDrawSize  the smallest drawing size in metres (0.0)
// Besides the members a widget remembers whether the engine has taken its operation as the
// selected one.
//
// KivUpdateEventType: the update events, the global constants Off, OnMouseDrag, OnMouseRelease and
// OnOK (OnCancel is none of them). KivWidgetAxis: an axis of rotation, x, y or z.
//
// The handles the user drags live in the model view; a widget sees them through the small
// interfaces below, which the view's handles implement and hand to the widget at each event.
// The scene's drag widget reaches the language widget through the widget's observer part
// (GetObserver): its notification comes under the scene lock, and the widget handles the event
// once the lock is free, since writing the target waits for the engine (ZEPDrawWidget.h).

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/values/KivListedEnum.h"
#include "Kivlang/KivEnum.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class AFloatData;
class KivObjectPtrVar;
class KivSwitch;
class KivValue;
class KivOperation;

namespace ZEP {
class ZEPObserver;
class ZEPSubject;
} // namespace ZEP

// The states of an update event and of a widget axis, looked up in the global root of the run;
// empty while there is no root.
const KivEnumStateTable& GetUpdateEventStates();
const KivEnumStateTable& GetWidgetAxisStates();

class KivUpdateEventType : public KivEnumVar {
    KIV_RUNTIME_CLASS(KivUpdateEventType)
    KivUpdateEventType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivWidgetAxis : public KivListedEnum<&GetWidgetAxisStates> {
    KIV_RUNTIME_CLASS(KivWidgetAxis)
    using KivListedEnum::KivListedEnum;
};

// The events of a handle, as its event state tells them.
enum KivWidgetEvent : int { WidgetPush = 1, WidgetRelease = 2, WidgetDrag = 3 };

// What a rotation widget uses of its rotate handle: the rotation dragged since the last reset
// (Euler parameters, e0 first), the ring being dragged (0 none, 1 to 3) with that ring's dragged
// angle, and the setters of what the handle shows.
class KivWidgetRotateHandle {
public:
    virtual ~KivWidgetRotateHandle() = default;
    virtual int GetEventState() const = 0;
    virtual std::array<double, 4> GetAccumulatedRotation() const = 0;
    virtual void ResetAccumulatedRotation() = 0;
    virtual int GetActiveRing() const = 0;
    virtual double GetRingAngle(int ring) const = 0;
    virtual void SubtractRingAngle(int ring, double angle) = 0;
    virtual void ShowOrientation(const std::array<double, 4>& eulerParameters) = 0;
    virtual void ShowAngles(const std::array<double, 3>& angles) = 0;
};

// What a linear widget uses of its translate handle: the displacement dragged so far (in the
// handle's axes), its consumption (with whether the user is still dragging) and the setter of
// the shown position.
class KivWidgetTranslateHandle {
public:
    virtual ~KivWidgetTranslateHandle() = default;
    virtual int GetEventState() const = 0;
    virtual std::array<double, 3> GetAccumulatedDisplacement() const = 0;
    virtual void ConsumeDisplacement(const std::array<double, 3>& displacement, bool dragging) = 0;
    virtual void ShowPosition(const std::array<double, 3>& position) = 0;
};

class KivDrawWidgetBase : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawWidgetBase)
    KivDrawWidgetBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawWidgetBase() override;

    // The observer that the widget's scene object registers with its drag widget; it hands each
    // notification to NotifyFromWidget.
    ZEP::ZEPObserver* GetObserver() const { return m_observer.get(); }
    // A notification of the scene's drag widget (a push, a drag step, a release); the subclasses
    // take those of their kind of handle. Nothing here.
    virtual void NotifyFromWidget(ZEP::ZEPSubject* subject) {}

    // Asks the engine to make "Operation" the selected operation and waits (at most 50 polls of
    // 20 ms, on the calling thread) until the worker has taken the selection and may run it. True,
    // and the operation counts as selected, when it may; false without an operation, when the
    // engine refuses or while it stays busy.
    virtual bool SelectOperation();
    // How a widget pauses between its polls for the engine's selection: by default it sleeps. The
    // desktop sets a pause that keeps handling events on its user-interface thread, whose worker
    // hands it the selection's notification and waits for it (null: sleep again).
    static void SetSelectionPause(std::function<void(std::chrono::milliseconds)> pause);
    // When the engine may run now, asks it to run the selected operation and answers its code (0
    // done, -1 failed, -3 refused); otherwise answers 0 (false).
    virtual int RunOperation();
    virtual double GetMaxDrawSize() const;
    virtual double GetMinDrawSize() const;

    // The widget's own node, plus the drawn objects of its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }

    bool IsOperationSelected() const { return m_operationSelected; }
    KivObjectPtrVar& GetOperation() const { return *m_operation; }
    KivUpdateEventType& GetUpdateEvent() const { return *m_updateEvent; }

protected:
    // Whether "UpdateEvent" holds the global constant of that name.
    bool UpdateEventIs(const char* state) const;
    // Selects the operation unless it is selected already; then whether the engine may run it
    // now. False means: leave the target alone and let the handle go on accumulating.
    bool ReadyToApply();
    // Asks the engine to run the selected operation (nothing without an engine).
    void RequestRun();
    void ClearOperationSelected() { m_operationSelected = false; }
    // Takes a copy of the target's data through its adaptor, lets `edit` change it, and sets the
    // target with it, under the engine's data lock; true when the target took the new data.
    static bool EditTarget(KivObject& target, const std::function<void(AFloatData&)>& edit);
    // The object a pointer member points to, references followed; null for none.
    static KivObject* PointedObject(const KivObjectPtrVar& pointer);
    // The member "AxisOnOff" of a widget: an open vector of switches, {On, On, On}.
    static KivSwitch* MakeAxisSwitches(KivFolder* widget);
    // i for each element i of "AxisOnOff" that is On, else -1 (also for a missing element).
    static std::array<int, 3> EnabledAxes(const KivSwitch& axisOnOff);
    // The load check of a target: a fatal error with `refusal` when it does not allow Set Value,
    // else a warning when a Set Value would break the expression it follows.
    static void CheckEditable(KivValue& target, const char* refusal);
    // Where the frame that `refFrame` points to stands and how it is turned (Euler parameters);
    // the origin and no rotation when it points to no 3-D object.
    static std::array<double, 3> FramePosition(const KivObjectPtrVar& refFrame);
    static std::array<double, 4> FrameRotation(const KivObjectPtrVar& refFrame);

private:
    KivObjectPtrVar* m_operation;
    KivUpdateEventType* m_updateEvent;
    KivVar* m_maxDrawSize;
    KivVar* m_minDrawSize;
    bool m_operationSelected = false;
    std::unique_ptr<ZEP::ZEPObserver> m_observer;
};
