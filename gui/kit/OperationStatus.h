#pragma once
// What the status line says about the engine: the state ("Ready", "Working", "Replaying",
// "Stopping...") and the text of the running job and its nested jobs, computed from one snapshot
// of the engine's state. "Stopping..." shows while a model is completely loaded and a request of
// the user interface waits for the worker; after 500 ms of waiting on the highlight colour. The
// waiting is measured by a clock the owner gives (milliseconds), restarted whenever no request
// waits, so that each request is timed from when it was first seen.

#include "Kivlang/AWorkerControl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The job kind names by the kind of the engine's job record.
const char* JobKindName(int kind);

// The jobs of a copy of the job stack (`jobs`, head first) from the job at `from` on to the newest,
// newest first, joined by "  /  "; a job with two or more steps adds " (<step + 1>/<count>)"; jobs
// without a target object are left out.
std::string DescribeJobChain(const std::vector<JobStatus>& jobs, std::size_t from);

class WaitingRequestClock {
public:
    explicit WaitingRequestClock(std::function<std::int64_t()> clockMs) : m_clock(std::move(clockMs)) {}
    // Whether a request is pending and has waited longer than the limit since it was first seen.
    // With no request pending the clock stops, and the next request starts it again.
    bool HasWaitedLongerThan(bool requestPending, std::int64_t limitMs);

private:
    std::function<std::int64_t()> m_clock;
    bool m_started = false;
    std::int64_t m_start = 0;
};

// The engine's state as the status line reads it.
struct EngineSnapshot {
    bool idle = true;
    bool requestPending = false;
    int loadState = 0; // WorkerProtocol::ModelLoadState: Loaded when the model is complete
    // The engine's job stack, head first.
    std::vector<JobStatus> jobs;
};

// The job the status line describes: the oldest job of the stack that works on an object (the
// load job at the bottom names none), so that the description runs from it to the newest; the
// newest job when none does; none for an empty stack.
const JobStatus* CurrentJob(const std::vector<JobStatus>& jobs, std::size_t* index = nullptr);

struct OperationStatusText {
    bool write = false;       // false: the panes keep their texts
    std::string state;        // pane 0
    std::string jobText;      // pane 1
    bool keepJobText = false; // pane 1 keeps its text
    bool highlight = false;   // the waiting-request colour instead of the status bar's
};

// The highlight of a request that has waited: red 254, green 224, blue 16.
inline constexpr std::uint32_t WaitingRequestRgb = 0xFEE010;

class OperationStatusModel {
public:
    explicit OperationStatusModel(std::function<std::int64_t()> clockMs) : m_clock(std::move(clockMs)) {}
    // The texts for the engine's state and the replay (its position and maximum when replaying).
    OperationStatusText Compute(const EngineSnapshot& engine, bool replaying, int replayPosition,
                                int replayMaximum);

private:
    WaitingRequestClock m_clock;
    bool m_replayHold = false;
};
