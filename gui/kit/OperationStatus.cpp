/*
 * Turns one snapshot of the engine into the text of the status line. Compute first settles the
 * state word with the help of the waiting clock, then picks a job through CurrentJob and writes it
 * with DescribeJobChain, or by its kind when the job has no object. The clock and the replay hold
 * carry over from call to call, so a result depends on earlier snapshots too.
 */
#include "gui/kit/OperationStatus.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <string>

const char* JobKindName(int kind) {
    static const char* const names[] = {"No Operation", "Model Load", "KivOperation", "Class Operation"};
    return kind >= 0 && kind < 4 ? names[kind] : "";
}

std::string DescribeJobChain(const std::vector<JobStatus>& jobs, std::size_t from) {
    std::string text;
    // Counting down from `from` and putting each name in front leaves job 0 first: objects A, B, C
    // at 0, 1, 2 give "A  /  B  /  C". An index past the end is skipped.
    for (std::size_t i = from + 1; i-- > 0;) {
        if (i >= jobs.size())
            continue;
        const JobStatus& job = jobs[i];
        if (job.object == nullptr)
            continue;
        std::string name = job.objectName;
        if (job.stepCount >= 2)
            name += " (" + std::to_string(job.step + 1) + "/" + std::to_string(job.stepCount) + ")";
        text = text.empty() ? name : name + "  /  " + text;
    }
    return text;
}

const JobStatus* CurrentJob(const std::vector<JobStatus>& jobs, std::size_t* index) {
    if (jobs.empty())
        return nullptr;
    std::size_t current = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].object != nullptr)
            current = i;
    if (index != nullptr)
        *index = current;
    return &jobs[current];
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
    // The call that first sees a request measures 0, so even a limit of 0 answers false until a
    // later clock reading.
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
        // A request seen for the first time also lands here, and its clock must keep running; it
        // is reset when the model is incomplete or no request waits.
        if (!loaded || !engine.requestPending)
            m_clock.HasWaitedLongerThan(false, 0);
        state = !engine.idle ? "Working" : replaying ? "Replaying" : "Ready";
    }
    // The first Ready after a replay and the Ready calls that follow it write nothing; the hold
    // lasts until another state comes.
    if (state == "Ready" && m_replayHold)
        return result;
    m_replayHold = false;
    result.write = true;
    result.state = "  " + state;
    std::size_t index = 0;
    const JobStatus* job = CurrentJob(engine.jobs, &index);
    if (engine.idle) {
        if (replaying) {
            if (job != nullptr && job->object != nullptr)
                result.jobText = DescribeJobChain(engine.jobs, index) + " (" + std::to_string(replayPosition) +
                                 "/" + std::to_string(replayMaximum) + ")";
            else
                result.keepJobText = true;
        }
    } else if (job != nullptr && job->object != nullptr) {
        result.jobText = DescribeJobChain(engine.jobs, index);
    } else if (job != nullptr) {
        result.jobText = JobKindName(static_cast<int>(job->kind));
        // A single step is counted here, as (1/1), unlike in DescribeJobChain.
        if (job->stepCount != 0)
            result.jobText += " (" + std::to_string(job->step + 1) + "/" + std::to_string(job->stepCount) + ")";
        if (!job->stepText.empty())
            result.jobText += "  /  " + job->stepText;
    }
    if (state == "Replaying")
        m_replayHold = true;
    return result;
}
