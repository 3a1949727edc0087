#include "gui/kit/StepHandoff.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace {

namespace WN = WorkerNotification;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

StepHandoff::StepHandoff(std::function<double()> clock)
    : m_clock(clock ? std::move(clock) : std::function<double()>(SteadySeconds)) {}

std::atomic<int>& StepHandoff::EveryStepRecorders() {
    static std::atomic<int> recorders{0};
    return recorders;
}

bool StepHandoff::IsStepNotification(std::uint32_t code, const void* data) {
    constexpr std::uint32_t phases = WN::LoadPhases | WN::OperationPhases | WN::ClassOperationPhases;
    if (data == nullptr || (code & WN::RequestMask) != 0 || (code & WN::JobState) == 0)
        return false;
    const std::uint32_t phase = code & phases;
    return phase == WN::OperationMiddle || phase == WN::LoadMiddle;
}

StepHandoff::Handover StepHandoff::Offer(std::uint32_t code, const PhaseData* phase, bool everyStep) {
    clockid_t offering{};
    if (pthread_getcpuclockid(pthread_self(), &offering) == 0) {
        m_offeringClock.store(offering);
        m_offeringClockKnown.store(true);
    }
    Handover handover;
    Item offered{code, phase != nullptr ? *phase : PhaseData{}, true};
    std::lock_guard lock(m_mutex);
    // A step of another kind of job than the one left behind (a load's stage after an
    // operation's step) is handed over as any other notification is, after that one.
    constexpr std::uint32_t phases = WN::LoadPhases | WN::OperationPhases | WN::ClassOperationPhases;
    const bool sameKind = !m_pending || (m_left.code & phases) == (code & phases);
    if (IsStepNotification(code, phase) && sameKind && !everyStep && !IsEveryStepRecorded()) {
        // The marks of the steps left behind go with the newest one.
        if (m_pending)
            offered.code |= m_left.code & WN::StepEndMask;
        // The interval runs from the last step of the same kind of job handled: a load's last
        // stage does not hold back the first step of the operation that follows it.
        const double sinceHandled = (code & phases) == m_lastHandledKind
                                        ? m_clock() - m_lastHandled
                                        : std::numeric_limits<double>::infinity();
        const double interval = m_interval.load();
        // A busy user interface, or one about to draw a view's frame, would keep the worker
        // waiting: the step is left behind, for ten intervals at most while the thread waits for
        // events (a frame that may never come), and for kLongestBusy seconds while it is busy
        // (drawing a frame, say): once it waits for events again, the next step reaches it.
        const bool busy = !m_receiverWaiting.load();
        // An interval of 0 hands every step over.
        const double longest = interval <= 0.0 ? 0.0
                               : busy          ? std::max(10.0 * interval, kLongestBusy)
                                               : 10.0 * interval;
        if (sinceHandled < interval || ((busy || m_frameAwaited.load()) && sinceHandled < longest)) {
            m_left = offered;
            m_left.offered = false;
            m_pending = true;
            return handover;
        }
        m_pending = false;
        m_frameAwaited.store(false);
        handover.items[handover.count++] = offered;
        return handover;
    }
    if (m_pending) {
        m_pending = false;
        handover.items[handover.count++] = m_left;
    }
    handover.items[handover.count++] = offered;
    return handover;
}

void StepHandoff::Handled(const Item& item) {
    if (!IsStepNotification(item.code, &item.phase))
        return;
    std::lock_guard lock(m_mutex);
    m_lastHandled = m_clock();
    m_lastHandledKind = item.code & (WN::LoadPhases | WN::OperationPhases | WN::ClassOperationPhases);
}

double StepHandoff::GetWorkerCpuSeconds() const {
    timespec used{};
    if (!m_offeringClockKnown.load() || clock_gettime(m_offeringClock.load(), &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec);
}

StepHandoff& WorkerStepHandoff() {
    static StepHandoff handoff;
    return handoff;
}

bool IsReplayRunning() {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return false;
    const std::vector<JobStatus> jobs = engine->GetJobStatus();
    return !jobs.empty() && jobs.front().replaysOutput;
}
