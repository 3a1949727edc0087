// The worker's command table at work: which commands are allowed when, the job stack, the run
// states of Break and Step, and the notifications the user interface receives.

#include "WorkerTestSupport.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

using namespace workertest;
using namespace WorkerProtocol;

namespace {

namespace WN = WorkerNotification;

constexpr std::uint32_t kLoadBegin = WN::JobState | WN::LoadBegin,
                        kLoadMiddle = WN::JobState | WN::LoadMiddle, kLoadEnd = WN::JobState | WN::LoadEnd;
constexpr std::uint32_t kOperationBegin = WN::JobState | WN::OperationBegin,
                        kOperationMiddle = WN::JobState | WN::OperationMiddle,
                        kOperationEnd = WN::JobState | WN::OperationEnd;
constexpr std::uint32_t kClassOperationBegin = WN::JobState | WN::ClassOperationBegin,
                        kClassOperationEnd = WN::JobState | WN::ClassOperationEnd;

KivObject* Member(AWorker& worker, const char* path) {
    std::lock_guard lock(worker.GetDataLock());
    return static_cast<KivFolder*>(worker.GetMainFolder())->FindMemberPath(path);
}

std::vector<std::uint32_t> Codes(const std::vector<Notification>& notifications) {
    std::vector<std::uint32_t> codes;
    for (const Notification& n : notifications)
        codes.push_back(n.code);
    return codes;
}

// Starts the worker's thread and loads the test model through the engine interface, as the
// desktop does, until the load's end has been notified.
::testing::AssertionResult StartAndLoad(WorkerWithApp& w, NotificationRecorder& ui) {
    w.worker.StartThread(ui.Callback());
    if (w.worker.LoadModelFile("/m/a.kiv", "") != 0)
        return ::testing::AssertionFailure() << "the load was refused";
    if (!ui.WaitFor(kLoadEnd))
        return ::testing::AssertionFailure() << "the load did not end";
    return ::testing::AssertionSuccess();
}

// A function of the worker's loop that stands for a macro's commands: it runs between two passes
// of the loop that take the interface's requests, held until the interface has placed its own.
class HeldWorkerFunction {
public:
    HeldWorkerFunction(AWorker& worker, std::function<void()> body) {
        worker.PostFunction(
            [this, body = std::move(body)] {
                m_held.set_value();
                m_released.wait();
                body();
            },
            0);
    }
    bool WaitUntilHeld() { return m_heldFuture.wait_for(kHangGuard) == std::future_status::ready; }
    void Release() { m_release.set_value(); }

private:
    std::promise<void> m_held;
    std::future<void> m_heldFuture = m_held.get_future();
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

std::string Steps(const std::vector<Notification>& notifications) {
    std::ostringstream text;
    for (const Notification& n : notifications)
        text << std::hex << n.code << std::dec << '{' << n.step << ',' << n.stepCount << "} ";
    return text.str();
}

TEST(AWorkerJobs, WithoutAJobOnlyALoadAndAnOperationSequenceAreAllowed) {
    WorkerWithApp w;
    EXPECT_TRUE(w.worker.MayLoad());
    EXPECT_FALSE(w.worker.MaySelectOperation());
    EXPECT_FALSE(w.worker.MayRun(nullptr));
    EXPECT_FALSE(w.worker.MayStep(nullptr));
    EXPECT_FALSE(w.worker.MayBreak());
    EXPECT_FALSE(w.worker.MayReset());
    EXPECT_FALSE(w.worker.MayRunClassOperation());
    EXPECT_FALSE(w.worker.MayEnterCriticalSection());
    EXPECT_FALSE(w.worker.MayLeaveCriticalSection());
    EXPECT_EQ(w.worker.RunOperation(), -1);
    EXPECT_EQ(w.worker.ResetOperation(), -1);
    EXPECT_EQ(w.worker.ChooseOperation(&w.app->GetMainFolder()), -1);

    EXPECT_EQ(w.worker.RunUIOperationSequence(4), 0);
    EXPECT_EQ(w.worker.GetUISequence().value, 4);
    EXPECT_EQ(w.worker.RunUIOperationSequence(5), -1); // a sequence once started keeps counting
    EXPECT_TRUE(w.app->Calls().empty());
}

TEST(AWorkerJobs, TheApplicationMayRefuseACall) {
    WorkerWithApp w;
    w.app->acceptCalls = false;
    EXPECT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), -3);
    EXPECT_EQ(w.worker.GetHeadControl(), nullptr);
    EXPECT_TRUE(w.app->Calls().empty());
    AWorker orphan; // no application at all
    EXPECT_EQ(orphan.LoadModelFile("/m/a.kiv", ""), -1);
}

TEST(AWorkerJobs, ALoadReportsItsPhasesAndASecondLoadReplacesTheModelAndItsOperation) {
    WorkerWithApp w;
    NotificationRecorder ui;
    w.worker.SetGUICallback(ui.Callback());
    w.app->onLoad = [&] { w.worker.SetProgress(40); };
    ASSERT_EQ(w.worker.LoadModelFile("/m/arm.kiv", "-def N=2"), 0);
    const std::vector<Notification> load = ui.Take();
    EXPECT_EQ(Steps(load), "80100{-1,0} 80200{-1,23} 88080200{-1,23} 80400{-1,23} ");
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{"close", "load /m/arm.kiv [-def N=2]"}));
    EXPECT_EQ(w.worker.DescribeJobs(), std::vector<std::string>{"Model Load (0:22) : /m/arm.kiv : Finished"});
    w.app->onLoad = nullptr;

    ASSERT_EQ(w.worker.ChooseOperation(Member(w.worker, "Study")), 0);
    EXPECT_EQ(Codes(ui.Take()), std::vector<std::uint32_t>{kOperationBegin});
    ASSERT_EQ(w.worker.RunOperation(), 0);
    ui.Take();
    EXPECT_EQ(w.worker.DescribeJobs(),
              (std::vector<std::string>{"KivOperation (2:2) : Study : Finished",
                                        "Model Load (0:22) : /m/arm.kiv : Finished"}));
    // The load pops the finished operation and the finished load, then loads afresh.
    w.app->ClearCalls();
    ASSERT_EQ(w.worker.LoadModelFile("/m/leg.kiv", ""), 0);
    EXPECT_EQ(Codes(ui.Take()), (std::vector<std::uint32_t>{kLoadBegin, kLoadMiddle, kLoadEnd}));
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{"close", "load /m/leg.kiv"}));
    EXPECT_EQ(w.worker.DescribeJobs(), std::vector<std::string>{"Model Load (0:22) : /m/leg.kiv : Finished"});
}

// The marks that a job event carries (an operation's step end, the load's configured output) go
// out with that event's notification alone: the load's end and the begin of the next operation
// carry none, so no receiver takes them for the end of a step.
TEST(AWorkerJobs, TheMarksOfAJobEventStayOnItsOwnNotification) {
    WorkerWithApp w;
    NotificationRecorder ui;
    w.worker.SetGUICallback(ui.Callback());
    w.app->onLoad = [&] {
        w.worker.NotifyJobState(EventStepStart, WN::StepEnd::None);
        w.worker.NotifyJobState(EventStepEnd, WN::OutputEnd);
    };
    ASSERT_EQ(w.worker.LoadModelFile("/m/arm.kiv", ""), 0);
    EXPECT_EQ(Codes(ui.Take()), (std::vector<std::uint32_t>{kLoadBegin, kLoadMiddle, kLoadMiddle,
                                                            kLoadMiddle | Bits(WN::OutputEnd), kLoadEnd}));
    w.app->onLoad = nullptr;

    // A step end of the operation marks its own notification; the begin and the ends that
    // follow carry nothing.
    ASSERT_EQ(w.worker.ChooseOperation(Member(w.worker, "Study")), 0);
    EXPECT_EQ(Codes(ui.Take()), std::vector<std::uint32_t>{kOperationBegin});
    w.app->onStep = [&](int) { w.worker.NotifyJobState(EventStepEnd, WN::OperationStep); };
    ASSERT_EQ(w.worker.RunOperation(), 0);
    std::vector<std::uint32_t> marked;
    for (const Notification& n : ui.Take())
        if (WN::StepEndOf(n.code) != WN::StepEnd::None)
            marked.push_back(n.code);
    EXPECT_EQ(marked, std::vector<std::uint32_t>(3, kOperationMiddle | Bits(WN::OperationStep)));
}

TEST(AWorkerJobs, AFailedLoadEndsIncompleteAndIsCountedAsAFailure) {
    WorkerWithApp w;
    NotificationRecorder ui;
    w.worker.SetGUICallback(ui.Callback());
    w.app->failLoad = true;
    const std::string out = CaptureOutput([&] { EXPECT_EQ(w.worker.LoadModelFile("/m/bad.kiv", ""), -1); });
    EXPECT_NE(out.find("the test model cannot be read"), std::string::npos) << out;
    EXPECT_NE(out.find("Model loading skipped\n"), std::string::npos) << out;
    EXPECT_EQ(Codes(ui.Take()), (std::vector<std::uint32_t>{kLoadBegin, kLoadMiddle, kLoadEnd}));
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateIncompletelyFinished);
    EXPECT_EQ(w.worker.GetFailureCount(), 1);
    // A failed load may be replaced by the next one.
    w.app->failLoad = false;
    EXPECT_TRUE(w.worker.MayLoad());
    EXPECT_EQ(w.worker.LoadModelFile("/m/good.kiv", ""), 0);
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);
}

TEST(AWorkerJobs, AFailedOperationBlocksTheNextLoadUntilItIsReset) {
    WorkerWithApp w;
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_EQ(w.worker.ChooseOperation(Member(w.worker, "Study")), 0);
    w.app->failOperation = true;
    const std::string out = CaptureOutput([&] { w.worker.RunOperation(); });
    EXPECT_NE(out.find("the study diverged"), std::string::npos) << out;
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateIncompletelyFinished);
    EXPECT_EQ(w.worker.GetFailureCount(), 1);
    EXPECT_FALSE(w.worker.MayLoad());
    EXPECT_EQ(w.worker.LoadModelFile("/m/b.kiv", ""), -1);

    EXPECT_TRUE(w.worker.MayReset());
    EXPECT_EQ(w.worker.ResetOperation(), 0);
    EXPECT_EQ(w.worker.DescribeJobs(), (std::vector<std::string>{"KivOperation (-1) : Study : Initial",
                                                                 "Model Load (0:22) : /m/a.kiv : Finished"}));
    EXPECT_TRUE(w.worker.MayLoad());
}

TEST(AWorkerJobs, AClassOperationRunsAsAJobOfItsOwn) {
    WorkerWithApp w;
    NotificationRecorder ui;
    w.worker.SetGUICallback(ui.Callback());
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ui.Take();
    EXPECT_TRUE(w.worker.MayRunClassOperation());
    const std::string out = CaptureOutput([&] {
        EXPECT_EQ(w.worker.RunObjectClassOperation(Member(w.worker, "Box"), "Dump", -1, nullptr), 0);
    });
    EXPECT_NE(out.find("b = 2.5"), std::string::npos) << out;
    EXPECT_EQ(Codes(ui.Take()),
              (std::vector<std::uint32_t>{kClassOperationBegin, kClassOperationEnd, kLoadMiddle}));
    EXPECT_EQ(w.worker.DescribeJobs(), std::vector<std::string>{"Model Load (0:22) : /m/a.kiv : Finished"});
}

TEST(AWorkerJobs, EnteringTheCriticalSectionIsRefusedWhileAStepRuns) {
    NotificationRecorder ui;
    WorkerWithApp w;
    ASSERT_TRUE(StartAndLoad(w, ui));
    ASSERT_EQ(w.worker.ChooseOperation(Member(w.worker, "Study")), 0);
    ASSERT_TRUE(ui.WaitFor(kOperationBegin));

    std::promise<void> inStep;
    std::promise<void> goOn;
    std::shared_future<void> go = goOn.get_future().share();
    w.app->onStep = [&](int step) {
        if (step == 1) {
            inStep.set_value();
            go.wait();
        }
    };
    ASSERT_EQ(w.worker.RunOperation(), 0);
    inStep.get_future().wait();
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateStepStarted);
    EXPECT_FALSE(w.worker.MayEnterCriticalSection());
    EXPECT_FALSE(w.worker.EnterCriticalSection());
    EXPECT_FALSE(w.worker.MayRun(nullptr));
    EXPECT_TRUE(w.worker.MayBreak());
    goOn.set_value();
    ASSERT_TRUE(ui.WaitFor(kOperationEnd));
    EXPECT_FALSE(w.worker.MayBreak()); // only while the operation runs
}

// The user interface drives the worker from its own thread through the engine interface: load,
// select, run, break at a step, step once, run on to the end, and reset.
TEST(AWorkerJobs, TheUserInterfaceLoadsSelectsRunsAndBreaksThroughTheEngineInterface) {
    NotificationRecorder ui;
    auto application = std::make_unique<TestApp>();
    TestApp& app = *application;
    AWorker worker;
    worker.SetApplication(std::move(application));
    app.operationSteps = 5;
    std::promise<void> inStep;
    std::promise<void> breakPressed;
    std::shared_future<void> pressed = breakPressed.get_future().share();
    app.onStep = [&](int step) {
        if (step == 1) {
            inStep.set_value();
            pressed.wait();
        }
    };
    worker.StartThread(ui.Callback());
    IKivano::I2KivanoApp& engine = *IKivano::I2KivanoApp::Instance();
    ASSERT_EQ(&engine, &worker);

    ASSERT_EQ(engine.LoadModelFile("/m/arm.kiv", ""), 0);
    ASSERT_TRUE(ui.WaitFor(kLoadEnd));
    EXPECT_EQ(Steps(ui.Take()), "80100{-1,0} 80200{-1,23} 80400{-1,23} ");

    ASSERT_EQ(engine.ChooseOperation(Member(worker, "Study")), 0);
    ASSERT_TRUE(ui.WaitFor(kOperationBegin));
    EXPECT_EQ(Steps(ui.Take()), "80800{-1,0} ");
    EXPECT_TRUE(engine.CanRun());

    ASSERT_EQ(engine.RunOperation(), 0);
    inStep.get_future().wait();
    EXPECT_EQ(worker.GetRunState(), RunRunning);
    EXPECT_FALSE(engine.CanRun());
    ASSERT_EQ(engine.BreakOperation(), 0);
    breakPressed.set_value();
    // Break is taken at the end of step 1; the run pauses at the end of step 2.
    ASSERT_TRUE(ui.WaitFor(kOperationEnd));
    ASSERT_TRUE(Eventually([&] { return worker.GetRunState() == RunPaused; }));
    EXPECT_TRUE(engine.CanRun());
    EXPECT_TRUE(engine.CanStep());
    EXPECT_FALSE(worker.MayBreak());

    ASSERT_EQ(engine.StepOperation(), 0); // one step, then pause again
    ASSERT_TRUE(ui.WaitFor(kOperationEnd, 2));
    ASSERT_EQ(engine.RunOperation(), 0); // on to the end
    ASSERT_TRUE(ui.WaitFor(kOperationEnd, 3));
    EXPECT_EQ(Steps(ui.Take()),
              "80800{-1,0} "
              "81000{0,5} 81000{0,5} 81000{1,5} 81000{1,5} 81000{2,5} 81000{2,5} 82000{2,5} "
              "81000{3,5} 81000{3,5} 82000{3,5} "
              "81000{4,5} 81000{4,5} 82000{4,5} ");
    ASSERT_TRUE(Eventually([&] { return worker.GetRunState() == RunIdle; }));
    EXPECT_EQ(app.Calls(),
              (std::vector<std::string>{"close", "load /m/arm.kiv", "select Study", "select Study",
                                        "run Study", "step 0", "step 1", "step 2", "step 3", "step 4"}));

    ASSERT_EQ(engine.ResetOperation(), 0);
    ASSERT_TRUE(ui.WaitFor(kOperationBegin));
    EXPECT_EQ(Codes(ui.Take()), std::vector<std::uint32_t>{kOperationBegin});
}

TEST(AWorkerJobs, SubOperationsOfRunningCodeGetJobsThatTheirEndPops) {
    WorkerWithApp w;
    NotificationRecorder ui;
    w.worker.SetGUICallback(ui.Callback());
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_EQ(w.worker.ChooseOperation(Member(w.worker, "Study")), 0);
    std::string path;
    w.app->operationSteps = 3;
    w.app->onStep = [&](int step) {
        if (step != 2)
            return;
        w.worker.SelectOperation(Member(w.worker, "Study2"), "Study2");
        AWorkerControl* sub = w.worker.GetHeadControl();
        sub->SetStepCount(6);
        for (int i = 0; i < 6; ++i)
            sub->SetStepText("sub step");
        std::ostringstream text;
        sub->WriteStepPath(text);
        path = text.str();
        w.worker.NotifyJobState(EventEnd, WN::StepEnd::None);
    };
    ui.Take();
    ASSERT_EQ(w.worker.RunOperation(), 0);
    EXPECT_EQ(path, "2.5");
    EXPECT_EQ(w.worker.DescribeJobs(), (std::vector<std::string>{"KivOperation (2:2) : Study : Finished",
                                                                 "Model Load (0:22) : /m/a.kiv : Finished"}));
}

// The status line copies the job stack on the user interface's thread while the worker pushes and
// pops the jobs of nested operations and writes their steps: every copy is whole, the load at the
// bottom, the operations named, each step within its count.
TEST(AWorkerJobs, TheJobStatusIsCopiedWholeWhileTheWorkerChangesItsJobs) {
    NotificationRecorder ui;
    WorkerWithApp w;
    ASSERT_TRUE(StartAndLoad(w, ui));
    KivObject* study = Member(w.worker, "Study");
    KivObject* study2 = Member(w.worker, "Study2");
    ASSERT_EQ(w.worker.ChooseOperation(study), 0);
    ASSERT_TRUE(ui.WaitFor(kOperationBegin));
    std::atomic<bool> finished{false};
    w.app->operationSteps = 3;
    w.app->onStep = [&](int step) {
        for (int round = 0; round < 300; ++round) {
            w.worker.SelectOperation(study2, "Study2");
            AWorkerControl* sub = w.worker.GetHeadControl();
            sub->SetStepCount(4);
            for (int i = 0; i < 4; ++i)
                sub->SetStepText("sub step " + std::to_string(i));
            w.worker.NotifyJobState(EventEnd, WN::StepEnd::None);
        }
        if (step == 2)
            finished = true;
    };
    ASSERT_EQ(w.worker.RunOperation(), 0);
    int copies = 0;
    std::vector<std::string> faults;
    while (!finished || copies == 0) {
        const std::vector<JobStatus> jobs = w.worker.GetJobStatus();
        ++copies;
        if (jobs.empty() || jobs.back().kind != KindModelLoad)
            faults.push_back("no load job at the bottom");
        for (const JobStatus& job : jobs) {
            if (job.kind != KindOperation)
                continue;
            const bool named = (job.object == study && job.objectName == "Study") ||
                               (job.object == study2 && job.objectName == "Study2");
            const bool stepInCount = job.step >= -1 && (job.stepCount == 0 || job.step < job.stepCount);
            const std::string expected = job.object == study2 ? "sub step " : "step ";
            const bool text = job.stepText.empty() || job.stepText.rfind(expected, 0) == 0;
            if (!named || !stepInCount || !text)
                faults.push_back(job.objectName + " step " + std::to_string(job.step) + "/" +
                                 std::to_string(job.stepCount) + " '" + job.stepText + "'");
        }
        if (faults.size() > 10)
            break;
    }
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? std::string() : faults.front());
    ASSERT_TRUE(Eventually([&] { return w.worker.GetRunState() == RunIdle && w.worker.IsIdle(); }));
    const std::vector<JobStatus> jobs = w.worker.GetJobStatus();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].objectName, "Study");
    EXPECT_EQ(jobs[0].kind, KindOperation);
    EXPECT_EQ(jobs[1].kind, KindModelLoad);
    EXPECT_EQ(jobs[1].object, nullptr);
}

// A user interface that selects an operation and runs it at once waits until the worker has
// taken the selection; a selection the worker refuses is never reported as taken.
TEST(AWorkerJobs, ASelectionIsReportedTakenOnlyOnceTheWorkerHasTakenIt) {
    NotificationRecorder ui;
    WorkerWithApp w;
    ASSERT_TRUE(StartAndLoad(w, ui));
    KivObject* study = Member(w.worker, "Study");
    KivObject* study2 = Member(w.worker, "Study2");
    KivObject* other = Member(w.worker, "Other");
    EXPECT_FALSE(w.worker.IsOperationSelected(study));
    for (KivObject* operation : {study, study2, study}) {
        ASSERT_EQ(w.worker.ChooseOperation(operation), 0);
        EXPECT_TRUE(w.worker.WaitUntilOperationSelected(
            operation, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())));
        EXPECT_EQ(w.worker.GetHeadControl()->GetObject(), operation);
    }
    EXPECT_FALSE(w.worker.IsOperationSelected(study2));
    // "Other" is no operation: the worker refuses it.
    w.worker.ChooseOperation(other);
    EXPECT_FALSE(w.worker.WaitUntilOperationSelected(other, 200));
    ASSERT_TRUE(Eventually([&] { return w.worker.NoGUIRequestPending(); }));
    EXPECT_FALSE(w.worker.IsOperationSelected(other));
    EXPECT_FALSE(w.worker.IsOperationSelected(nullptr));
}

// While the user interface's request waits in the slot, the interface's own commands are refused;
// the worker's are not (a macro's commands run on the worker, between the passes of its loop that
// take the interface's requests; the desktop asks to read the model when a load ends, while the
// macro that loaded it goes on).
TEST(AWorkerJobs, AWaitingRequestOfTheInterfaceRefusesItsCommandsButNotTheWorkers) {
    NotificationRecorder ui;
    WorkerWithApp w;
    ASSERT_TRUE(StartAndLoad(w, ui));
    KivObject* study = Member(w.worker, "Study");
    KivObject* study2 = Member(w.worker, "Study2");
    ASSERT_TRUE(Eventually([&] { return w.worker.IsIdle() && w.worker.NoGUIRequestPending(); }));

    std::atomic<int> workerSelected{-1};
    std::atomic<bool> workerMayRun{false};
    std::atomic<bool> interfaceMayRun{true};
    HeldWorkerFunction macro(w.worker, [&] {
        workerSelected = w.worker.RequestSelectOperation(study, nullptr);
        workerMayRun = w.worker.MayRun(nullptr);
    });
    ASSERT_TRUE(macro.WaitUntilHeld());
    ASSERT_EQ(w.worker.ChooseOperation(study2), 0);
    EXPECT_FALSE(w.worker.NoGUIRequestPending());
    interfaceMayRun = w.worker.MayRun(nullptr);
    macro.Release();

    ASSERT_TRUE(w.worker.WaitUntilOperationSelected(
        study2, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())));
    EXPECT_FALSE(interfaceMayRun.load());
    EXPECT_NE(workerSelected.load(), 0);
    EXPECT_TRUE(workerMayRun.load());
    // The worker's selection first, then the interface's, taken at the next pass.
    const std::vector<std::string> calls = w.app->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"select Study", "select Study2"}));
    EXPECT_EQ(w.worker.GetFailureCount(), 0);
}

// The interface's request was allowed when it was asked for, but the worker has since begun work
// that refuses it (a macro selected and ran an operation meanwhile): the run goes on to its end,
// and the request is dropped as it would have been refused a moment later.
TEST(AWorkerJobs, AnInterfaceRequestRefusedWhenItIsTakenLeavesTheRunningOperationGoingOn) {
    NotificationRecorder ui;
    WorkerWithApp w;
    w.app->operationSteps = 4;
    ASSERT_TRUE(StartAndLoad(w, ui));
    KivObject* study = Member(w.worker, "Study");
    KivObject* study2 = Member(w.worker, "Study2");
    ASSERT_TRUE(Eventually([&] { return w.worker.IsIdle() && w.worker.NoGUIRequestPending(); }));

    std::atomic<int> ran{-2};
    // The macro selects and runs an operation.
    HeldWorkerFunction macro(w.worker, [&] {
        if (w.worker.RequestSelectOperation(study, nullptr) != 0)
            ran = w.worker.RequestRun(nullptr);
    });
    ASSERT_TRUE(macro.WaitUntilHeld());
    ASSERT_EQ(w.worker.ChooseOperation(study2), 0) << "allowed while the engine is idle";
    macro.Release();

    ASSERT_TRUE(ui.WaitFor(kOperationEnd));
    ASSERT_TRUE(Eventually([&] { return w.worker.IsIdle() && w.worker.NoGUIRequestPending(); }));
    EXPECT_NE(ran.load(), 0) << "the run was refused";
    EXPECT_EQ(w.worker.GetFailureCount(), 0);
    const std::vector<std::string> calls = w.app->Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("step ", 0) == 0; }),
              4)
        << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "select Study2"), 0) << ::testing::PrintToString(calls);
}

} // namespace
