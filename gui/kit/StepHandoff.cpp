#include "gui/kit/StepHandoff.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"

#include <chrono>
#include <utility>
#include <vector>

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
    return data != nullptr && (code & WN::RequestMask) == 0 && (code & WN::JobState) != 0 &&
           (code & phases) == WN::OperationMiddle;
}

StepHandoff::Handover StepHandoff::Offer(std::uint32_t code, const PhaseData* phase, bool everyStep) {
    Handover handover;
    Item offered{code, phase != nullptr ? *phase : PhaseData{}, true};
    std::lock_guard lock(m_mutex);
    if (IsStepNotification(code, phase) && !everyStep && !IsEveryStepRecorded()) {
        // The marks of the steps left behind go with the newest one.
        if (m_pending)
            offered.code |= m_left.code & WN::StepEndMask;
        // A busy user interface would keep the worker waiting: the step is left behind, for ten
        // intervals at most.
        const double sinceHandled = m_clock() - m_lastHandled;
        const double interval = m_interval.load();
        if (sinceHandled < interval || (!m_receiverWaiting.load() && sinceHandled < 10.0 * interval)) {
            m_left = offered;
            m_left.offered = false;
            m_pending = true;
            return handover;
        }
        m_pending = false;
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
