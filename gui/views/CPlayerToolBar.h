#pragma once
// The replay toolbar: a label with the step the model shows, a slider over the recorded steps of
// the selected operation and a label with the last step. Moving the slider, or a call through
// ReplayInterface, has the operation load one recorded step back into the model (on the worker,
// or at once when the model lock is free); the model views are then redrawn and the model tree
// shows the new values. Playing goes one step per timer tick or idle pass towards a target.
// It fills the main window's toolbar 142 ("Kivano Replay Toolbar"). User-interface thread only.

#include "gui/kit/ReplayInterface.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KivOperation;
class QAction;
class OnIdleFunction;
class QSlider;
class QTimer;
class ToolBar;
class ToolBarLabelButton;
class FrameWindow;
class KivlangApp;

// What the toolbar asks of the application; unset entries take the running application's.
struct ReplayServices {
    // The language application whose model the steps are loaded into; the frame's when null.
    KivlangApp* application = nullptr;
    // The model is loaded completely (KivlangApp::IsModelLoaded).
    std::function<bool()> modelLoaded;
    // The worker runs no job.
    std::function<bool()> workerIdle;
    // The selected operation (a reference's target), null when none.
    std::function<KivOperation*()> selectedOperation;
    // The name of the operation selected in the operation tree; empty when none.
    std::function<std::string()> selectedOperationName;
    // Runs the function at once when the model lock is free, else queues it on the worker.
    std::function<void(std::function<void()>)> runStep;
    // After a loaded step: the model views redrawn with a scene update.
    std::function<void()> redrawViews;
    // After a loaded step: the panes that show model values show them afresh (the model tree
    // and the data view).
    std::function<void()> showValues;
    // After a refused step: the status line shows the position as the step.
    std::function<void(int position)> refreshStatus;
    // The application's idle callbacks; the idle pass once after a timer tick that plays on.
    std::function<std::int64_t(std::function<bool()>)> addIdleFunction;
    std::function<void(std::int64_t)> removeIdleFunction;
    std::function<void()> idlePass;
};
// The services of the running application and the frame, with every unset entry filled.
ReplayServices CompleteReplayServices(ReplayServices services, FrameWindow* frame);

class CPlayerToolBar : public QObject, public virtual ReplayInterface {
    Q_OBJECT
public:
    static constexpr int PositionLabelId = 1610;
    static constexpr int SliderId = 1609;
    static constexpr int MaximumLabelId = 1611;
    static constexpr int SliderWidth = 600;

    // Fills the bar with the three buttons, runs Update once and registers it for every idle pass.
    CPlayerToolBar(ToolBar& bar, ReplayServices services);
    ~CPlayerToolBar() override;

    bool IsEnabled() const override { return m_enabled; }
    bool IsBusy() const override { return m_playTarget.has_value() || m_seek.has_value(); }
    bool CanStepForward() override;
    int GetPosition() const override { return m_position; }
    int GetMaximum() const override;
    void PlayTo(int target) override;
    void Stop() override;
    void SeekTo(int step) override;
    bool Update() override;
    void SetSteps(int count, int position) override;

    ToolBar& GetToolBar() const { return m_bar; }
    QSlider& GetSlider() const { return *m_slider; }
    QString GetPositionLabel() const;
    QString GetMaximumLabel() const;
    QTimer& GetPlayTimer() const { return *m_playTimer; }
    // One tick of the play timer (public so that a test need not wait for it); false ends it.
    bool OnPlayTick();
    // Whether a step task is being waited for.
    bool IsWaitingForStep() const { return m_waiting; }

private:
    void OnSliderMoved(int value);
    void UpdateLabels();
    void MoveSlider(int value);
    // Loads the step on the thread the services pick and waits for it, handling events meanwhile.
    bool LoadStep(int step);

    ToolBar& m_bar;
    ReplayServices m_services;
    QSlider* m_slider = nullptr;
    ToolBarLabelButton* m_positionLabel = nullptr;
    ToolBarLabelButton* m_maximumLabel = nullptr;
    QAction* m_sliderAction = nullptr;
    QTimer* m_playTimer = nullptr;
    std::unique_ptr<OnIdleFunction> m_idle;
    int m_position = 0;
    bool m_enabled = false;
    std::optional<int> m_seek;
    std::optional<int> m_playTarget;
    bool m_waiting = false;
    bool m_inTickIdlePass = false;
    // The operation was reset or chosen anew while the model still shows a step of its own: the
    // first replayable pass loads the slider's position, so that the model and its views stand
    // where the slider does. Dropped when the worker is idle and nothing can be replayed, and by
    // the next step of a running operation.
    bool m_showPositionPending = false;
};
