#pragma once
// How a running job's steps reach the windows. The worker tells of every step of an operation
// twice (its begin, and its end with the marks of what it changed: the operation's middle phase),
// and of every stage of a model's load (the load's middle phase, with the marks of what the stage
// changed); the windows need the newest state at most once per display refresh, and the worker
// should not wait for them in between. So a step's notification is handed over (and waited for,
// as every notification is: the windows read the model meanwhile) only when a display refresh has
// passed since the last one was handled; the ones in between are left behind, their marks
// gathered into the next one handed over, and the worker goes on at once. Any other notification
// (the operation's or the load's end, a pause, a dialog), and a step of another kind of job, first
// hands over the step left behind, so that the windows hear of the last step before anything that
// follows it. Nor is a step handed over while the user-interface thread is busy (drawing a frame,
// say) rather than waiting for events, unless kLongestBusy seconds (or ten intervals, when longer)
// have passed since the last one, or while a view's frame that a step asked for is still to be
// drawn (the thread may wait for events a moment before it draws), unless ten intervals have
// passed: the worker would wait for the busy thread. While a window records every step (an image
// series), every step is handed over.
//
//   worker thread:  for (const StepHandoff::Item& item : handoff.Offer(code, phase))
//                       deliver(item), then handoff.Handled(item)
//
// The worker's thread offers and hands over; the user-interface thread sets the interval and the
// recorders' count. Thread-safe.

#include "Kivlang/WorkerNotificationCodes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include <time.h>

class StepHandoff {
public:
    // One notification to hand over: its code and, for a phase notification, its phase data
    // (a copy: the worker's record changes with its next step).
    struct Item {
        std::uint32_t code = 0;
        PhaseData phase;
        // The notification that was offered (its own data pointer goes with it), not one left behind.
        bool offered = false;
    };
    // What to hand over now, in order: at most the step left behind and the offered notification.
    struct Handover {
        std::array<Item, 2> items;
        std::size_t count = 0;
        const Item* begin() const { return items.data(); }
        const Item* end() const { return items.data() + count; }
    };

    // The clock in seconds; the steady clock unless a test gives another.
    explicit StepHandoff(std::function<double()> clock = {});

    // A running operation's step notification or a load's stage (their middle phases with or
    // without marks, no dialog request, with phase data): the ones that may be left behind.
    static bool IsStepNotification(std::uint32_t code, const void* data);

    // The notification the worker sends: what to hand over now. A step notification within one
    // interval of the last handled step is left behind (nothing to hand over), unless `everyStep`
    // (the steps of a replay, which the windows show one by one); `phase` is the worker's phase
    // data of a phase notification, null otherwise.
    Handover Offer(std::uint32_t code, const PhaseData* phase, bool everyStep = false);
    // The item has been handled by the windows: the interval of the next step starts now.
    void Handled(const Item& item);

    // The longest a busy user-interface thread has steps left behind, seconds: a frame drawn in
    // software may take longer than ten intervals, and the worker would wait for it.
    static constexpr double kLongestBusy = 1.0;
    // The display's refresh interval, seconds (1/60 until set); 0 hands every step over.
    void SetInterval(double seconds) { m_interval.store(seconds); }
    double GetInterval() const { return m_interval.load(); }
    // The user-interface thread waits for events (true, as at the start) or is busy handling one.
    void SetReceiverWaiting(bool waiting) { m_receiverWaiting.store(waiting); }
    // A view has asked for a frame of a step (true) or drawn it (false); a step handed over for
    // the ten intervals' sake ends the wait for it as well, should the frame never come.
    void SetFrameAwaited(bool awaited) { m_frameAwaited.store(awaited); }

    // The CPU time the thread that offers the notifications (the worker's) has used, seconds: the
    // drawing's time budget counts the CPU time the rest of the program takes. 0 before that
    // thread offered one, or when its clock cannot be read. Any thread.
    double GetWorkerCpuSeconds() const;

    // A window that records every step (an image series) started or stopped.
    static void AddEveryStepRecorder() { ++EveryStepRecorders(); }
    static void RemoveEveryStepRecorder() { --EveryStepRecorders(); }
    static bool IsEveryStepRecorded() { return EveryStepRecorders().load() > 0; }

private:
    static std::atomic<int>& EveryStepRecorders();

    std::function<double()> m_clock;
    std::atomic<double> m_interval{1.0 / 60.0};
    std::atomic<bool> m_receiverWaiting{true};
    std::atomic<bool> m_frameAwaited{false};
    // The CPU clock of the thread that offered the last notification, when known.
    std::atomic<bool> m_offeringClockKnown{false};
    std::atomic<clockid_t> m_offeringClock{0};
    std::mutex m_mutex;
    // The step left behind, when there is one.
    bool m_pending = false;
    Item m_left;
    // When the last step was handled; none yet: far in the past.
    double m_lastHandled = -1e300;
    // The phase bits of the last step handled (an operation's or a load's middle phase).
    std::uint32_t m_lastHandledKind = 0;
};

// The process's hand-off between the worker and the main window.
StepHandoff& WorkerStepHandoff();

// Whether the engine's head job is a replay of recorded steps (KivOperationReplay), whose steps
// the windows show one by one. The worker's thread, or another while the worker waits.
bool IsReplayRunning();
