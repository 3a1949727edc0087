#include "gui/kit/OperationStatus.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <string>

const char* JobKindName(int kind) {
    static const char* const names[] = {"No Operation", "Model Load", "KivOperation", "Class Operation"};
    return kind >= 0 && kind < 4 ? names[kind] : "";
}

std::string DescribeControlChain(const IKivano::IWorkerControl* control) {
    std::string text;
    for (; control != nullptr; control = control->GetPrevious()) {
        const KivObject* object = control->GetObject();
        if (object == nullptr)
            continue;
        const std::string separator = text.empty() ? "" : "  /  ";
        std::string name(object->GetName().GetView());
        if (control->GetStepCount() >= 2)
            name += " (" + std::to_string(control->GetStep() + 1) + "/" +
                    std::to_string(control->GetStepCount()) + ")";
        text = name + separator + text;
    }
    return text;
}

std::string DescribeOperationStack(const IKivano::IWorkerControl* control) {
    if (dynamic_cast<const AWorkerControl*>(control) == nullptr)
        return {};
    return DescribeControlChain(control);
}

bool WaitingRequestClock::HasWaitedLongerThan(bool requestPending, std::int64_t limitMs) {
    if (!requestPending) {
        m_started = false;
        return false;
    }
    const std::int64_t now = m_clock();
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    return now - m_start > limitMs;
}

OperationStatusText OperationStatusModel::Compute(const EngineSnapshot& engine, bool replaying,
                                                  int replayPosition, int replayMaximum) {
    OperationStatusText result;
    std::string state;
    const bool loaded = engine.loadState == WorkerProtocol::Loaded;
    if (loaded && m_clock.HasWaitedLongerThan(engine.requestPending, 0)) {
        state = "Stopping...";
        result.highlight = m_clock.HasWaitedLongerThan(engine.requestPending, 500);
    } else {
        if (!loaded || !engine.requestPending)
            m_clock.HasWaitedLongerThan(false, 0);
        state = !engine.idle ? "Working" : replaying ? "Replaying" : "Ready";
    }
    if (state == "Ready" && m_replayHold)
        return result;
    m_replayHold = false;
    result.write = true;
    result.state = "  " + state;
    const IKivano::IWorkerControl* job = engine.currentJob;
    if (engine.idle) {
        if (replaying) {
            if (job != nullptr && job->GetObject() != nullptr)
                result.jobText = DescribeOperationStack(job) + " (" + std::to_string(replayPosition) + "/" +
                                 std::to_string(replayMaximum) + ")";
            else
                result.keepJobText = true;
        }
    } else if (job != nullptr && job->GetObject() != nullptr) {
        result.jobText = DescribeOperationStack(job);
    } else if (const auto* record = dynamic_cast<const AWorkerControl*>(job); record != nullptr) {
        result.jobText = JobKindName(static_cast<int>(record->GetKind()));
        if (record->GetStepCount() != 0)
            result.jobText += " (" + std::to_string(record->GetStep() + 1) + "/" +
                              std::to_string(record->GetStepCount()) + ")";
        if (!record->GetStepText().empty())
            result.jobText += "  /  " + record->GetStepText();
    } else if (job != nullptr) {
        result.jobText = std::string(job->GetDescription().GetView());
    }
    if (state == "Replaying")
        m_replayHold = true;
    return result;
}
