// The pace at which a running operation's steps reach the windows: a step within one interval
// of the last one handled is left behind, its marks going with the next one handed over; any
// other notification hands the step left behind over first; a window that records every step has
// every one handed over. The worker's CPU time is read from the thread that offers.

#include "gui/kit/StepHandoff.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

namespace WN = WorkerNotification;

constexpr std::uint32_t kStepBegin = WN::JobState | WN::OperationMiddle;
constexpr std::uint32_t kStepEnd = WN::JobState | WN::OperationMiddle | WN::Bits(WN::OperationStep);

// One notification the worker sends at a time of the clock, and what is handed over for it.
struct OfferedAt {
    double time;
    std::uint32_t code;
    int step;
    bool withPhase;
    std::vector<std::pair<std::uint32_t, int>> handed; // code, step
};

struct HandoffCase {
    const char* name;
    double interval;
    bool everyStepRecorded;
    std::vector<OfferedAt> offers;
    // The user-interface thread is busy rather than waiting for events.
    bool receiverBusy = false;
    // Every step is wanted (a replay's).
    bool everyStep = false;
};

void RunHandoffCase(const HandoffCase& c) {
    SCOPED_TRACE(c.name);
    double now = 0.0;
    StepHandoff handoff([&now] { return now; });
    handoff.SetInterval(c.interval);
    handoff.SetReceiverWaiting(!c.receiverBusy);
    if (c.everyStepRecorded)
        StepHandoff::AddEveryStepRecorder();
    for (std::size_t i = 0; i < c.offers.size(); ++i) {
        const OfferedAt& offer = c.offers[i];
        SCOPED_TRACE(i);
        now = offer.time;
        const PhaseData phase{offer.step, 10};
        std::vector<std::pair<std::uint32_t, int>> handed;
        std::vector<bool> offered;
        for (const StepHandoff::Item& item :
             handoff.Offer(offer.code, offer.withPhase ? &phase : nullptr, c.everyStep)) {
            handed.emplace_back(item.code, item.phase.step);
            offered.push_back(item.offered);
            handoff.Handled(item);
        }
        EXPECT_EQ(handed, offer.handed);
        // The offered notification comes last, after the step left behind.
        for (std::size_t k = 0; k < offered.size(); ++k)
            EXPECT_EQ(offered[k], k + 1 == offered.size()) << k;
    }
    if (c.everyStepRecorded)
        StepHandoff::RemoveEveryStepRecorder();
}

TEST(StepHandoffTest, StepsWithinAnIntervalAreLeftBehindAndHandedOverBeforeWhatFollows) {
    constexpr std::uint32_t kBegin = WN::JobState | WN::OperationBegin;
    constexpr std::uint32_t kEnd = WN::JobState | WN::OperationEnd;
    constexpr std::uint32_t kLoadBegin = WN::JobState | WN::LoadBegin;
    constexpr std::uint32_t kLoadMiddle = WN::JobState | WN::LoadMiddle;
    constexpr std::uint32_t kLoadEnd = WN::JobState | WN::LoadEnd;
    constexpr std::uint32_t kTreeChanged = WN::Bits(WN::StepEnd::TreeChanged);
    constexpr std::uint32_t kFilesScanned = WN::Bits(WN::StepEnd::FilesScanned);
    constexpr std::uint32_t kClassMiddle = WN::JobState | WN::ClassOperationMiddle;
    const HandoffCase cases[] = {
        {"the first step is handed over, the next ones within the interval are not",
         0.1,
         false,
         {{0.0, kBegin, 0, true, {{kBegin, 0}}},
          {0.01, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.02, kStepEnd, 0, true, {}},
          {0.03, kStepBegin, 1, true, {}},
          // The newest step, with the marks of the step end left behind before it.
          {0.2, kStepBegin, 2, true, {{kStepEnd, 2}}}}},
        {"the operation's end hands the step left behind over first",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.01, kStepBegin, 1, true, {}},
          {0.02, kStepEnd, 1, true, {}},
          {0.03, kEnd, 1, true, {{kStepEnd, 1}, {kEnd, 1}}},
          // Nothing left behind any more.
          {0.04, kEnd, 1, true, {{kEnd, 1}}}}},
        {"a dialog request hands the step left behind over first and is never left behind",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.01, kStepEnd, 1, true, {}},
          {0.02, WN::MessageBox, 0, false, {{kStepEnd, 1}, {WN::MessageBox, -1}}},
          {0.03, WN::ProgressStep | kStepBegin, 0, true, {{WN::ProgressStep | kStepBegin, 0}}}}},
        {"the interval runs from the last step handled, not from the last offered",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.05, kStepEnd, 1, true, {}},
          {0.09, kStepEnd, 2, true, {}},
          {0.11, kStepEnd, 3, true, {{kStepEnd, 3}}},
          {0.15, kStepEnd, 4, true, {}}}},
        {"a class operation's middle phase and a step without phase data are no steps",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.02, kClassMiddle, 0, true, {{kClassMiddle, 0}}},
          {0.03, kStepBegin, 0, false, {{kStepBegin, -1}}}}},
        {"a load's middle phases are left behind as steps are, their marks gathered, and its end hands "
         "the one left behind over first",
         0.1,
         false,
         {{0.0, kLoadBegin, 0, true, {{kLoadBegin, 0}}},
          {0.01, kLoadMiddle | kTreeChanged, 1, true, {{kLoadMiddle | kTreeChanged, 1}}},
          {0.02, kLoadMiddle | kFilesScanned, 2, true, {}},
          {0.03, kLoadMiddle, 3, true, {}},
          {0.04, kLoadEnd, 3, true, {{kLoadMiddle | kFilesScanned, 3}, {kLoadEnd, 3}}}}},
        {"a load's stage after an operation's step left behind is handed over after that step",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.01, kStepEnd, 1, true, {}},
          {0.02, kLoadMiddle, 2, true, {{kStepEnd, 1}, {kLoadMiddle, 2}}}}},
        {"the interval runs from the last step of the same kind of job: an operation's first step "
         "after a load's last stage is handed over",
         0.1,
         false,
         {{0.0, kLoadMiddle, 1, true, {{kLoadMiddle, 1}}},
          {0.01, kLoadEnd, 1, true, {{kLoadEnd, 1}}},
          {0.02, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.03, kStepEnd, 0, true, {}}}},
        {"an interval of 0 hands every step over",
         0.0,
         false,
         {{0.0, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.0, kStepBegin, 1, true, {{kStepBegin, 1}}}}},
        {"a busy user interface has steps left behind for ten intervals",
         0.1,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.5, kStepEnd, 1, true, {}},
          {0.99, kStepEnd, 2, true, {}},
          {1.0, kStepEnd, 3, true, {{kStepEnd, 3}}},
          {1.05, kEnd, 3, true, {{kEnd, 3}}}},
         true},
        {"a busy user interface has steps left behind for a second where ten intervals are shorter",
         1.0 / 60.0,
         false,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.2, kStepEnd, 1, true, {}},
          {0.99, kStepEnd, 2, true, {}},
          {1.0, kStepEnd, 3, true, {{kStepEnd, 3}}},
          {1.01, kStepEnd, 4, true, {}},
          {1.05, kEnd, 4, true, {{kStepEnd, 4}, {kEnd, 4}}}},
         true},
        {"an interval of 0 hands every step over to a busy user interface as well",
         0.0,
         false,
         {{0.0, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.0, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.01, kStepBegin, 1, true, {{kStepBegin, 1}}}},
         true},
        {"a replay has every step handed over",
         10.0,
         false,
         {{0.0, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.01, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.02, kStepEnd, 1, true, {{kStepEnd, 1}}}},
         true,
         true},
        {"a window recording every step has every step handed over",
         10.0,
         true,
         {{0.0, kStepBegin, 0, true, {{kStepBegin, 0}}},
          {0.01, kStepEnd, 0, true, {{kStepEnd, 0}}},
          {0.02, kStepBegin, 1, true, {{kStepBegin, 1}}},
          {0.03, kStepEnd, 1, true, {{kStepEnd, 1}}}}},
    };
    for (const HandoffCase& c : cases)
        RunHandoffCase(c);
    EXPECT_FALSE(StepHandoff::IsEveryStepRecorded());
}

TEST(StepHandoffTest, EveryStepIsRecordedWhileAnyRecorderRecords) {
    EXPECT_FALSE(StepHandoff::IsEveryStepRecorded());
    StepHandoff::AddEveryStepRecorder();
    StepHandoff::AddEveryStepRecorder();
    StepHandoff::RemoveEveryStepRecorder();
    EXPECT_TRUE(StepHandoff::IsEveryStepRecorded());
    StepHandoff::RemoveEveryStepRecorder();
    EXPECT_FALSE(StepHandoff::IsEveryStepRecorded());
}

// A view that asked for a step's frame has the next steps left behind while the user-interface
// thread waits for events before drawing it, for ten intervals at most; the step handed over
// then, or the frame drawn, ends the wait for it.
TEST(StepHandoffTest, AFrameToComeHasStepsLeftBehindForTenIntervals) {
    double now = 0.0;
    StepHandoff handoff([&now] { return now; });
    handoff.SetInterval(0.1);
    PhaseData phase{0, 10};
    const auto handed = [&](double time, int step) {
        now = time;
        phase.step = step;
        int count = 0;
        for (const StepHandoff::Item& item : handoff.Offer(kStepEnd, &phase)) {
            ++count;
            handoff.Handled(item);
        }
        return count;
    };
    EXPECT_EQ(handed(0.0, 0), 1);
    handoff.SetFrameAwaited(true);
    EXPECT_EQ(handed(0.5, 1), 0);
    EXPECT_EQ(handed(0.99, 2), 0);
    EXPECT_EQ(handed(1.0, 3), 1);
    // The frame that never came is awaited no more: the display's interval paces the steps.
    EXPECT_EQ(handed(1.1, 4), 1);
    handoff.SetFrameAwaited(true);
    handoff.SetFrameAwaited(false);
    EXPECT_EQ(handed(1.25, 5), 1);
    // At the display's pace the wait for a frame is as short, ten intervals, however long the
    // wait for a busy thread.
    handoff.SetInterval(1.0 / 60.0);
    handoff.SetFrameAwaited(true);
    EXPECT_EQ(handed(1.3, 6), 0);
    EXPECT_EQ(handed(1.25 + 10.0 / 60.0 + 0.001, 7), 1);
}

// The CPU time of the calling thread, seconds.
double ThreadCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec);
}

TEST(StepHandoffTest, TheWorkersCpuTimeIsTheOfferingThreadsOwn) {
    StepHandoff handoff([] { return 0.0; });
    EXPECT_EQ(handoff.GetWorkerCpuSeconds(), 0.0) << "no thread offered yet";
    // The offering thread works until it has used 50 ms more CPU time than this thread had, then
    // waits while this thread reads its time; its own readings before and after bound the time
    // read.
    const double callerCpu = ThreadCpuSeconds();
    std::mutex lock;
    std::condition_variable changed;
    bool worked = false;
    bool read = false;
    double before = 0.0;
    double after = 0.0;
    std::thread worker([&] {
        for (const StepHandoff::Item& item : handoff.Offer(WN::JobListChanged, nullptr))
            handoff.Handled(item);
        volatile double sum = 0.0;
        while (ThreadCpuSeconds() < callerCpu + 0.05)
            for (int i = 0; i < 1000; ++i)
                sum = sum + i;
        std::unique_lock guard(lock);
        before = ThreadCpuSeconds();
        worked = true;
        changed.notify_all();
        changed.wait(guard, [&] { return read; });
        after = ThreadCpuSeconds();
    });
    double seen = 0.0;
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return worked; });
        seen = handoff.GetWorkerCpuSeconds();
        read = true;
        changed.notify_all();
    }
    worker.join();
    EXPECT_GE(seen, before);
    // Not this thread's time, which stays below callerCpu + 0.05 while it waits.
    EXPECT_LE(seen, after);
}

} // namespace
