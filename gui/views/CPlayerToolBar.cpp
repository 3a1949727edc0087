/*
 * Brings the model to a recorded step and keeps slider, labels and views in line with it. Slider
 * moves, seeks and play targets are noted in m_seek and m_playTarget; Update, called from the
 * slider's slot, the play timer and the idle hook, turns them into at most one step per call.
 * LoadStep hands that step to runStep and handles events while it waits, so Update can be entered
 * again, which m_waiting catches. A loaded step becomes m_position; a refused one puts the slider
 * back. SetSteps sets the range when an operation steps, ends or is reset.
 */
#include "gui/views/CPlayerToolBar.h"

#include "gui/kit/DataViewPane.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/SliderCtrl.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/UpdateManager.h"
#include "gui/views/CModelView.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivlangApp.h"
#include "core/LogSystem.h"

#include <QCoreApplication>
#include <QSlider>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {

// The slider as a toolbar button of fixed width.
class SliderAction : public QWidgetAction {
public:
    SliderAction(QSlider* slider, QObject* parent) : QWidgetAction(parent) {
        setData(CPlayerToolBar::SliderId);
        // The action takes ownership of the slider, which is why the slider is created without a
        // parent.
        setDefaultWidget(slider);
    }
};

// A number right-aligned in four characters.
QString FourWide(int value) {
    // Pads with spaces on the left, so 7 gives three spaces and "7"; a number of five digits is
    // not cut.
    return QStringLiteral("%1").arg(value, 4);
}

// The result of one step task, which the user-interface thread waits for.
struct StepTask {
    std::mutex lock;
    std::condition_variable done;
    // Empty until the task has finished, then true for a loaded step and false for a refused or
    // failed one. Read and written under the lock.
    std::optional<bool> result;
};

// How long the user-interface thread waits for a step before it handles its pending events.
constexpr std::chrono::milliseconds StepWaitSlice(500);

} // namespace

// An entry the caller has set is kept, so completing a set twice does no harm. The defaults hold
// the frame and the engine as plain pointers, which must stay valid as long as the services are
// called.
ReplayServices CompleteReplayServices(ReplayServices services, FrameWindow* frame) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // Comes before modelLoaded, whose default copies the application pointer at that moment.
    if (services.application == nullptr && frame != nullptr)
        services.application = frame->GetApplication();
    if (!services.modelLoaded)
        services.modelLoaded = [app = services.application] {
            return app != nullptr && app->IsModelLoaded();
        };
    if (!services.workerIdle)
        services.workerIdle = [engine] { return engine == nullptr || engine->IsIdle(); };
    if (!services.selectedOperation)
        services.selectedOperation = []() -> KivOperation* { return nullptr; };
    if (!services.selectedOperationName)
        services.selectedOperationName = [] { return std::string(); };
    if (!services.runStep)
        services.runStep = [engine](std::function<void()> step) {
            // Without an engine the step runs on the calling thread, and its result is there
            // before LoadStep starts to wait.
            if (engine != nullptr)
                engine->PostFunction(std::move(step), 2);
            else
                step();
        };
    if (!services.redrawViews)
        services.redrawViews = [frame] {
            if (frame == nullptr)
                return;
            for (DockablePaneBasicWnd* pane : frame->modelViewPanes)
                for (CModelView* view : pane->findChildren<CModelView*>())
                    view->RedrawStep();
        };
    if (!services.showValues)
        services.showValues = [frame] {
            // The model tree is told even without a frame, hence the null check comes after it.
            if (const auto& update = GetModelTreeHooks().update)
                update(HintWorkerNotify);
            if (frame == nullptr)
                return;
            if (auto* dataView = qobject_cast<DataViewPane*>(frame->GetPane(DataViewPane::PaneId)))
                dataView->RefreshValues();
        };
    if (!services.refreshStatus)
        services.refreshStatus = [frame](int position) {
            if (frame != nullptr)
                frame->UpdateOperationStatus(position, true);
        };
    if (!services.addIdleFunction)
        services.addIdleFunction = [](std::function<bool()>) { return std::int64_t(0); };
    if (!services.removeIdleFunction)
        services.removeIdleFunction = [](std::int64_t) {};
    if (!services.idlePass)
        services.idlePass = [] {};
    return services;
}

// Passes no frame, so entries that need one must be completed by the caller beforehand; those
// still unset get defaults that skip the frame's part.
CPlayerToolBar::CPlayerToolBar(ToolBar& bar, ReplayServices services)
    : QObject(&bar), m_bar(bar), m_services(CompleteReplayServices(std::move(services), nullptr)) {
    m_bar.SetKeepEnabledStates(true);
    m_positionLabel = new ToolBarLabelButton(PositionLabelId, QStringLiteral("0"), &m_bar, '2', 4);
    m_bar.addAction(m_positionLabel);
    m_slider = new SliderCtrl();
    m_slider->setObjectName(QStringLiteral("replaySlider"));
    m_slider->setFixedWidth(SliderWidth);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setRange(0, 0);
    m_sliderAction = new SliderAction(m_slider, &m_bar);
    m_bar.addAction(m_sliderAction);
    m_maximumLabel = new ToolBarLabelButton(MaximumLabelId, QString(), &m_bar, '2', 4);
    m_bar.addAction(m_maximumLabel);
    // The class moves the slider with its signals blocked, so this slot hears moves from outside,
    // such as dragging.
    connect(m_slider, &QSlider::valueChanged, this, &CPlayerToolBar::OnSliderMoved);

    // The play timer: shortest interval, one step per tick.
    m_playTimer = new QTimer(this);
    m_playTimer->setInterval(0);
    connect(m_playTimer, &QTimer::timeout, this, [this] { OnPlayTick(); });

    // Needs the slider, the labels and the timer, so it comes after they are created.
    Update();
    m_idle = std::make_unique<OnIdleFunction>(m_services.addIdleFunction([this] {
        if (!m_inTickIdlePass)
            Update();
        return false;
    }),
                                              m_services.removeIdleFunction);
}

// Defined here because the header only declares OnIdleFunction, and the unique_ptr needs the full
// type to delete it.
CPlayerToolBar::~CPlayerToolBar() = default;

int CPlayerToolBar::GetMaximum() const {
    return m_slider->maximum();
}

// Asks about the next step without loading it. At the slider's maximum the answer is false before
// the operation is looked up.
bool CPlayerToolBar::CanStepForward() {
    if (m_position == m_slider->maximum() || !m_services.modelLoaded())
        return false;
    KivOperation* operation = m_services.selectedOperation();
    return operation != nullptr && operation->IsStepAvailable(m_position + 1);
}

// Only notes the target; the first step is taken on the next tick. The target is not clamped: if a
// step on the way is refused, Update drops the target and playing ends.
void CPlayerToolBar::PlayTo(int target) {
    m_playTarget = target;
    m_playTimer->start();
}

// Leaves the timer running: the next tick finds no target, and OnPlayTick stops it. A noted seek
// stays.
void CPlayerToolBar::Stop() {
    m_playTarget.reset();
}

void CPlayerToolBar::SeekTo(int step) {
    // The first seek stands until Update takes it up: SeekTo(3) and then SeekTo(7) load step 3. A
    // slider move does overwrite it.
    if (!m_seek)
        m_seek = step;
}

bool CPlayerToolBar::OnPlayTick() {
    // From position 3 with target 5, the first tick loads 4 and the second 5; the third finds the
    // target reached, clears it and stops the timer.
    const bool playing = Update();
    if (playing) {
        // The idle pass lets panes and views catch up; the replay's own idle hook takes no second
        // step in it, so playing moves one step per tick.
        m_inTickIdlePass = true;
        m_services.idlePass();
        m_inTickIdlePass = false;
    } else
        m_playTimer->stop();
    return playing;
}

bool CPlayerToolBar::Update() {
    // A message handled while a step is awaited may come back here: it starts no second step.
    if (m_waiting)
        return m_playTarget.has_value();
    // The operation is looked up only with the model loaded and the worker idle. Otherwise it
    // counts as null, which disables the slider and drops any seek or play target below.
    KivOperation* operation =
        m_services.modelLoaded() && m_services.workerIdle() ? m_services.selectedOperation() : nullptr;
    const int maximum = m_slider->maximum();
    // Step indices start at 0, so a maximum of 9 needs at least 10 recorded steps. Step 1 must be
    // available too: the first step alone gives nothing to replay.
    m_enabled = operation != nullptr && operation->HasStepData() && operation->IsStepAvailable(1) &&
                0 <= maximum && maximum < operation->GetStepCount();
    m_sliderAction->setEnabled(m_enabled);
    m_slider->setEnabled(m_enabled);
    const bool named = !m_services.selectedOperationName().empty();
    m_positionLabel->setEnabled(named);
    m_maximumLabel->setEnabled(named);
    if (!m_enabled) {
        m_seek.reset();
        m_playTarget.reset();
        if (m_services.workerIdle())
            m_showPositionPending = false;
    }

    std::optional<int> target;
    // A seek goes before playing and ends it; the pending position has its turn when neither is
    // set.
    if (m_seek) {
        target = *m_seek;
        m_seek.reset();
        m_playTarget.reset();
    } else if (m_playTarget) {
        if (m_position < *m_playTarget)
            target = m_position + 1;
        else if (m_position > *m_playTarget)
            target = m_position - 1;
        else
            m_playTarget.reset();
    } else if (m_showPositionPending && m_enabled) {
        target = m_position;
    }
    if (target)
        m_showPositionPending = false;

    if (target) {
        // The position changes after the load has succeeded, so a refused step leaves m_position
        // as it was: a slider dragged from 4 to 8 goes back to 4.
        if (LoadStep(*target)) {
            m_position = *target;
            MoveSlider(m_position);
            m_services.redrawViews();
            m_services.showValues();
        } else {
            m_playTarget.reset();
            MoveSlider(m_position);
            m_services.refreshStatus(m_position);
        }
    }
    UpdateLabels();
    // Read again here, since a Stop handled during the wait may have cleared the target.
    return m_playTarget.has_value();
}

bool CPlayerToolBar::LoadStep(int step) {
    // Shared with the queued function, so the lock and the result live until both sides are done
    // with them.
    auto task = std::make_shared<StepTask>();
    std::function<KivOperation*()> selected = m_services.selectedOperation;
    m_services.runStep([task, selected, step, app = m_services.application] {
        bool loaded = false;
        try {
            // Looks the operation up and checks it again, because the selection or its record may
            // have changed while the task was queued.
            KivOperation* operation = selected();
            loaded = operation != nullptr && operation->HasStepData() && operation->IsStepAvailable(step) &&
                     operation->LoadStep(step);
            if (loaded && app != nullptr)
                app->OnStepEnd();
        } catch (const std::exception& error) {
            // Turns the exception into a refused step, so that the result is still set below and
            // the wait can end.
            LogSystem::Instance().Log("UI", std::string("Replay step failed: ") + error.what() + "\n",
                                      LogError);
            loaded = false;
        }
        std::lock_guard guard(task->lock);
        task->result = loaded;
        task->done.notify_all();
    });
    m_waiting = true;
    std::unique_lock guard(task->lock);
    while (!task->result) {
        if (task->done.wait_for(guard, StepWaitSlice, [&] { return task->result.has_value(); }))
            break;
        // The lock is released so that the task can store its result while events are handled. A
        // step of 1.2 seconds has events handled after about 0.5 and 1.0 seconds.
        guard.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        guard.lock();
    }
    m_waiting = false;
    return *task->result;
}

// A count above 0 comes with a step of a running operation: SetSteps(10, 4) gives the range 0 to 9
// and position 4. A count of 0 takes the range from the selected operation's record, and a
// negative count is ignored.
void CPlayerToolBar::SetSteps(int count, int position) {
    if (count < 0)
        return;
    if (count > 0) {
        // A smaller range can change the slider's value; with signals on, that would be taken for
        // a seek.
        m_slider->blockSignals(true);
        m_slider->setRange(0, count - 1);
        m_slider->blockSignals(false);
        m_showPositionPending = false;
    } else {
        m_seek.reset();
        m_playTarget.reset();
        m_position = 0;
        KivOperation* operation = m_services.selectedOperation();
        const int steps = operation != nullptr ? operation->GetStepCount() : 0;
        m_slider->blockSignals(true);
        m_slider->setRange(0, std::max(steps - 1, 0));
        m_slider->blockSignals(false);
        // After the operation's last step the model stands at that step: the slider says so.
        // Without a step (the operation reset or chosen anew) the slider goes to the first step,
        // and the model follows it as soon as the record may be replayed.
        m_showPositionPending = position < 0;
        position = std::clamp(position, 0, std::max(steps - 1, 0));
    }
    // Reached as busy only with a count above 0, as the other branch clears both requests. The new
    // range stays, but the position is left to the seek or the playing.
    if (IsBusy())
        return;
    m_position = position;
    MoveSlider(position);
    UpdateLabels();
}

QString CPlayerToolBar::GetPositionLabel() const {
    return m_positionLabel->GetText();
}

QString CPlayerToolBar::GetMaximumLabel() const {
    return m_maximumLabel->GetText();
}

void CPlayerToolBar::OnSliderMoved(int value) {
    // Comes first so that the label follows the slider even when no step is loaded.
    UpdateLabels();
    if (value != m_position) {
        // If a step is being awaited, Update returns at once and this value waits for a later
        // pass; further moves replace it.
        m_seek = value;
        Update();
    }
}

// Leaves the labels alone, so callers run UpdateLabels afterwards.
void CPlayerToolBar::MoveSlider(int value) {
    m_slider->blockSignals(true);
    m_slider->setValue(value);
    m_slider->blockSignals(false);
}

void CPlayerToolBar::UpdateLabels() {
    const QString position = FourWide(m_slider->value());
    // Update runs on idle passes, so an unchanged text is not set again.
    if (m_positionLabel->GetText() != position)
        m_positionLabel->SetText(position);
    // With a maximum of 0 the label stays blank.
    const QString maximum = m_slider->maximum() < 1 ? QString() : FourWide(m_slider->maximum());
    if (m_maximumLabel->GetText() != maximum)
        m_maximumLabel->SetText(maximum);
}
