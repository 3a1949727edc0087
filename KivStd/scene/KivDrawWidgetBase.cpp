/*
 * Supplies the steps that lie between a mouse event and a changed model. A subclass calls
 * ReadyToApply, which selects the operation if needed and asks whether the engine can run, then
 * EditTarget, which rewrites the target's data under the engine's data lock, then RequestRun. That
 * order matters, because RequestRun itself does not ask whether the engine is free. The other
 * functions read members, follow pointers and check targets at load. The pause between selection
 * polls is shared by all widgets, while the selected flag belongs to one widget.
 */
#include "KivStd/scene/KivDrawWidgetBase.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/values/GlobalStates.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IIKivObject.h"
#include "Kivlang/IKivanoDataExports.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "zep/interaction/ZEPWidget.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// How long a widget waits for the engine to take its operation: polls, and the pause before each.
constexpr int kSelectionPolls = 50;
constexpr auto kSelectionPollPause = std::chrono::milliseconds(20);

// A static inside the function is built at first use, so it does not depend on the order in which
// source files initialise their globals. While it holds no function, SelectOperation sleeps
// instead.
std::function<void(std::chrono::milliseconds)>& SelectionPause() {
    static std::function<void(std::chrono::milliseconds)> pause;
    return pause;
}

} // namespace

const KivEnumStateTable& GetUpdateEventStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"Off", "OnMouseDrag", "OnMouseRelease", "OnOK"});
}

const KivEnumStateTable& GetWidgetAxisStates() {
    static KivEnumStateTable states;
    return GlobalStateTable(states, {"x", "y", "z"});
}

KivUpdateEventType::KivUpdateEventType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivEnumVar(owner, name, std::move(spec)) {
    InitStates(&GetUpdateEventStates());
}

namespace {

// The observer part of a language widget: hands the drag widget's notifications on.
class WidgetObserver : public ZEP::ZEPObserver {
public:
    explicit WidgetObserver(KivDrawWidgetBase& widget) : m_widget(widget) {}
    void Notify(ZEP::ZEPSubject* subject) override { m_widget.NotifyFromWidget(subject); }

private:
    // A plain reference is enough: the widget owns this observer, which is destroyed with it.
    KivDrawWidgetBase& m_widget;
};

} // namespace

KivDrawWidgetBase::KivDrawWidgetBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_operation(CreateMember<KivObjectPtrVar>(this, "Operation", InitDemand::Optional, EvalMoment::Const)),
      m_updateEvent(
          CreateMember<KivUpdateEventType>(this, "UpdateEvent", InitDemand::Optional, EvalMoment::Const)),
      m_maxDrawSize(CreateMember<KivVar>(this, "MaxDrawSize", InitDemand::Optional, EvalMoment::Const)),
      m_minDrawSize(CreateMember<KivVar>(this, "MinDrawSize", InitDemand::Optional, EvalMoment::Const)) {
    m_operation->AllowClass(KivOperation::GetRuntimeClass());
    if (KivEnumState* off = GlobalState("Off"))
        m_updateEvent->Data()[0] = off;
    m_maxDrawSize->Data()[0] = 1.0;
    m_minDrawSize->Data()[0] = 0.0;
    m_observer = std::make_unique<WidgetObserver>(*this);
}

// Defined here and not in the header, where ZEPObserver is only declared: deleting the object held
// by the unique_ptr needs the complete type.
KivDrawWidgetBase::~KivDrawWidgetBase() = default;

// The limit of 64 steps ends a chain that loops back on itself. The caller then gets the object
// reached so far, so callers still cast the result to the class they need.
KivObject* KivDrawWidgetBase::PointedObject(const KivObjectPtrVar& pointer) {
    KivObject* object = pointer.GetObjectAt(0);
    // A reference chain ends at an object that is no reference; a broken one at null.
    for (int depth = 0; object != nullptr && depth < 64; ++depth) {
        KivObject* target = object->GetReferenceTarget();
        if (target == nullptr)
            return object;
        object = target;
    }
    return object;
}

bool KivDrawWidgetBase::SelectOperation() {
    KivObject* operation = PointedObject(*m_operation);
    if (operation == nullptr || KivOperation::DynamicCast(operation) == nullptr)
        return false;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr || engine->ChooseOperation(operation) != 0)
        return false;
    // The engine may answer that it can run before the worker has taken the new selection; a run
    // asked for then would run the previous operation. Wait for both.
    const auto ready = [&] { return engine->IsOperationSelected(operation) && engine->CanRun(); };
    // The first test comes before the first pause, so an engine that is ready costs no wait. With
    // the default sleep the pauses add up to at most 50 x 20 ms = 1 s.
    for (int poll = 0; poll < kSelectionPolls && !ready(); ++poll) {
        if (SelectionPause())
            SelectionPause()(kSelectionPollPause);
        else
            std::this_thread::sleep_for(kSelectionPollPause);
    }
    // Tested once more because the loop also ends after its last pause, when the engine may just
    // have become ready.
    if (!ready())
        return false;
    m_operationSelected = true;
    return true;
}

void KivDrawWidgetBase::SetSelectionPause(std::function<void(std::chrono::milliseconds)> pause) {
    SelectionPause() = std::move(pause);
}

int KivDrawWidgetBase::RunOperation() {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return -1;
    if (!engine->CanRun())
        return 0;
    return engine->RunOperation();
}

// Does not ask CanRun and drops the engine's answer; ApplyTranslationDrag and ApplyRotationDrag
// call it only after ReadyToApply has answered true.
void KivDrawWidgetBase::RequestRun() {
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
        engine->RunOperation();
}

int KivDrawWidgetBase::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

double KivDrawWidgetBase::GetMaxDrawSize() const {
    return m_maxDrawSize->Data()[0];
}

double KivDrawWidgetBase::GetMinDrawSize() const {
    return m_minDrawSize->Data()[0];
}

// Compares addresses, not names: the member must hold the very constant that GlobalState finds.
// The null test keeps an unknown name from matching an empty element.
bool KivDrawWidgetBase::UpdateEventIs(const char* state) const {
    KivEnumState* wanted = GlobalState(state);
    return wanted != nullptr && m_updateEvent->Data().GetCount() > 0 && m_updateEvent->Data()[0] == wanted;
}

// Tries the selection again when the one at the push did not succeed, so a drag step may block for
// as long as SelectOperation waits. CanRun is asked even for an operation selected earlier, since
// the engine may have become busy in the meantime.
bool KivDrawWidgetBase::ReadyToApply() {
    if (!m_operationSelected)
        SelectOperation();
    if (!m_operationSelected)
        return false;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    return engine != nullptr && engine->CanRun();
}

bool KivDrawWidgetBase::EditTarget(KivObject& target, const std::function<void(AFloatData&)>& edit) {
    IIKivObject* adaptor = target.GetPluginAdaptor();
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (adaptor == nullptr || engine == nullptr)
        return false;
    // Held from reading to writing, so that no other holder of the lock can change the target in
    // between and have its value overwritten.
    std::lock_guard lock(engine->GetDataLock());
    IKivano::IAData* data = nullptr;
    if (adaptor->GetData(&data) != 0 || data == nullptr)
        return false;
    bool done = false;
    // Data that is not an AFloatData is neither edited nor set, and the answer stays false.
    if (auto* numbers = dynamic_cast<AFloatData*>(data)) {
        edit(*numbers);
        done = adaptor->SetData(data) == 0;
    }
    IKivano_ReleaseIAData(data);
    return done;
}

KivSwitch* KivDrawWidgetBase::MakeAxisSwitches(KivFolder* widget) {
    static const std::int32_t openVector[] = {-1, -2};
    auto* switches =
        new KivSwitch(widget, ACollectedStr::Collect("AxisOnOff"),
                      MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), openVector);
    switches->SetRuntimeClass(KivSwitch::GetRuntimeClass());
    // The length is set before the elements are filled. Without the global On they are not filled
    // here, and EnabledAxes reads a null element as -1.
    switches->Data().SetDimensions(std::vector<std::int32_t>{3});
    if (KivEnumState* on = GlobalState("On"))
        for (int i = 0; i < 3; ++i)
            switches->Data()[i] = on;
    return switches;
}

void KivDrawWidgetBase::CheckEditable(KivValue& target, const char* refusal) {
    if (!target.SetValueAllowed())
        FatalObjectError(&target, refusal);
    if (target.SetValueBreaksDependency())
        KivErrorInObject_IncompleteCodedError(
            &target,
            "'Set Value' operation in this value-object has broken symbolic "
            "dependencies. ('Reset Value' to re-establish this dependency)",
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
}

std::array<double, 3> KivDrawWidgetBase::FramePosition(const KivObjectPtrVar& refFrame) {
    const Kiv3DObject* frame = Kiv3DObject::DynamicCast(PointedObject(refFrame));
    return frame != nullptr ? frame->GetDrawPosition() : std::array<double, 3>{0.0, 0.0, 0.0};
}

std::array<double, 4> KivDrawWidgetBase::FrameRotation(const KivObjectPtrVar& refFrame) {
    const Kiv3DObject* frame = Kiv3DObject::DynamicCast(PointedObject(refFrame));
    return frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
}

// For {On, Off, On} the answer is {0, -1, 2}. Elements past the third are ignored.
std::array<int, 3> KivDrawWidgetBase::EnabledAxes(const KivSwitch& axisOnOff) {
    std::array<int, 3> axes{-1, -1, -1};
    for (int i = 0; i < 3 && i < axisOnOff.Data().GetCount(); ++i)
        if (axisOnOff.Data()[i] != nullptr && axisOnOff.Data()[i]->GetName().GetView() == "On")
            axes[static_cast<std::size_t>(i)] = i;
    return axes;
}
