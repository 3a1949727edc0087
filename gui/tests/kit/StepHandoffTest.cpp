// The pace at which a running operation's steps reach the windows: a step within one interval
// of the last one handled is left behind, its marks going with the next one handed over; any
// other notification hands the step left behind over first; a step the windows did not take is
// left behind again; a window that records every step has every one handed over.

#include "gui/kit/StepHandoff.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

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

// A notification offered while the windows take (or do not take) what is handed over, and what is
// handed over for it: code, step, whether the worker may withdraw it.
struct TakenAt {
    double time;
    std::uint32_t code;
    int step;
    bool windowsTake;
    std::vector<std::tuple<std::uint32_t, int, bool>> handed;
};

struct WithdrawCase {
    const char* name;
    double interval;
    std::vector<TakenAt> offers;
};

TEST(StepHandoffTest, AStepTheWindowsDidNotTakeIsLeftBehindUntilTheyHaveGoneTenIntervalsWithoutOne) {
    constexpr std::uint32_t kEnd = WN::JobState | WN::OperationEnd;
    constexpr std::uint32_t kTreeChanged = WN::Bits(WN::StepEnd::TreeChanged);
    const WithdrawCase cases[] = {
        {"a withdrawn step holds the next attempt back by an interval and goes before the end",
         0.1,
         {{0.0, kStepEnd, 0, false, {{kStepEnd, 0, true}}},
          {0.05, kStepBegin, 1, false, {}},
          {0.06, kEnd, 1, true, {{kStepEnd, 1, false}, {kEnd, 1, false}}}}},
        {"a withdrawn step's marks go with the next step handed over",
         0.1,
         {{0.0, kStepEnd | kTreeChanged, 0, false, {{kStepEnd | kTreeChanged, 0, true}}},
          {0.11, kStepBegin, 1, true, {{kStepEnd | kTreeChanged, 1, true}}},
          {0.15, kStepBegin, 2, true, {}}}},
        {"after ten intervals without a step heard the worker waits for the windows",
         0.1,
         {{0.0, kStepEnd, 0, false, {{kStepEnd, 0, true}}},
          {0.5, kStepEnd, 1, false, {{kStepEnd, 1, true}}},
          {0.95, kStepEnd, 2, false, {{kStepEnd, 2, true}}},
          {1.0, kStepEnd, 3, false, {}},
          {1.06, kStepEnd, 4, false, {{kStepEnd, 4, false}}},
          // Heard again: the ten intervals run from that step.
          {1.2, kStepEnd, 5, false, {{kStepEnd, 5, true}}}}},
        {"the ten intervals run from the last step the windows took",
         0.1,
         {{0.0, kStepEnd, 0, true, {{kStepEnd, 0, true}}},
          {0.5, kStepEnd, 1, false, {{kStepEnd, 1, true}}},
          {1.01, kStepEnd, 2, false, {{kStepEnd, 2, false}}}}},
        {"an interval of 0 hands every step over to be waited for",
         0.0,
         {{0.0, kStepEnd, 0, false, {{kStepEnd, 0, false}}},
          {0.0, kStepEnd, 1, false, {{kStepEnd, 1, false}}}}},
    };
    for (const WithdrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 0.0;
        StepHandoff handoff([&now] { return now; });
        handoff.SetInterval(c.interval);
        for (std::size_t i = 0; i < c.offers.size(); ++i) {
            const TakenAt& offer = c.offers[i];
            SCOPED_TRACE(i);
            now = offer.time;
            const PhaseData phase{offer.step, 10};
            std::vector<std::tuple<std::uint32_t, int, bool>> handed;
            for (const StepHandoff::Item& item : handoff.Offer(offer.code, &phase)) {
                handed.emplace_back(item.code, item.phase.step, item.withdrawable);
                if (item.withdrawable && !offer.windowsTake)
                    handoff.Withdraw(item);
                else
                    handoff.Handled(item);
            }
            EXPECT_EQ(handed, offer.handed);
        }
    }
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

} // namespace
