// The worker's thread, loop, function queue, request slot, locks and output redirection.

#include "WorkerTestSupport.h"

#include "FileTestSupport.h"
#include "Kivlang/AHeldWrites.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IADataList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

using filetest::ReadFile;
using namespace workertest;
using namespace WorkerProtocol;

namespace {

// Drives an AWorker in two ways and checks what its loop, locks and output do. Without a thread, a
// test queues work with PostFunction, PostToGUISlot or QueueMacroSource and runs it itself,
// through MainLoop passes or RunQueuedMacroSources, so results can be compared as soon as the call
// returns. With StartThread the work happens on the worker's own thread, and the test must first
// wait for a notification code or poll with Eventually. The data lock ties both together: queued
// functions run holding it, and notification callbacks run with the notifying thread's levels
// released.
TEST(AWorker, QueuedFunctionsRunNewestFirstUnderTheDataLock) {
    AWorker worker;
    std::vector<std::string> ran;
    worker.PostFunction([&] { ran.push_back("f " + std::to_string(worker.GetDataLock().LevelsOfCaller())); },
                        0);
    worker.PostFunction([&] { ran.push_back("g " + std::to_string(worker.GetDataLock().LevelsOfCaller())); },
                        0);
    EXPECT_TRUE(ran.empty());
    // The pass takes the newest entry, so g runs before f although f was posted first. The 1 in
    // each text is the lock level the function finds, which shows that the loop took the data lock
    // for it.
    worker.MainLoop(AWorker::ModeStepEnd); // one pass: one function
    worker.MainLoop(AWorker::ModeStepEnd);
    EXPECT_EQ(ran, (std::vector<std::string>{"g 1", "f 1"}));

    // At once on the calling thread (1), or when the lock is free (2); queued when it is not.
    worker.PostFunction(
        [&] { ran.push_back("now " + std::to_string(worker.GetDataLock().LevelsOfCaller())); }, 1);
    worker.PostFunction([&] { ran.push_back("free"); }, 2);
    // The holder signals once it owns the lock and keeps it until told otherwise. Without the
    // first promise the post below could still find the lock free and run at once.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard lock(worker.GetDataLock());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    worker.PostFunction([&] { ran.push_back("later"); }, 2);
    // The function is still queued, so the last entry is the one from the post that found the lock
    // free.
    EXPECT_EQ(ran.back(), "free");
    release.set_value();
    // The holder must have let go before the next pass, because the queued function runs under the
    // same lock.
    holder.join();
    worker.MainLoop(AWorker::ModeStepEnd);
    EXPECT_EQ(ran, (std::vector<std::string>{"g 1", "f 1", "now 1", "free", "later"}));
}

// Taking the flag also clears it: a new worker gives 0, a pass that ran a function leaves 2, and a
// second take gives 0 again.
TEST(AWorker, TheChangedFlagTellsWhetherTheWorkerWorkedSinceItWasLastTaken) {
    AWorker worker;
    EXPECT_EQ(worker.TakeChangedFlag(), 0);
    worker.PostFunction([] {}, 0);
    worker.MainLoop(AWorker::ModeStepEnd);
    EXPECT_EQ(worker.TakeChangedFlag(), 2);
    EXPECT_EQ(worker.TakeChangedFlag(), 0);
    EXPECT_FALSE(worker.IsIdle());
}

TEST(AWorker, ReleaseAllLevelsFreesTheLockAndRestoresTheCallersLevels) {
    ADataLock lock;
    lock.lock();
    // The lock is recursive, so this second call succeeds and brings the caller to two levels. The
    // guard has to give up both and later take both back, not just one.
    lock.lock();
    {
        const ReleaseAllLevels released(lock);
        EXPECT_EQ(lock.LevelsOfCaller(), 0);
        // The attempt needs a thread of its own: on the owning thread a recursive lock would let
        // try_lock succeed whether or not the levels had been released.
        std::thread other([&] {
            ASSERT_TRUE(lock.try_lock());
            EXPECT_EQ(lock.LevelsOfCaller(), 1);
            lock.unlock();
        });
        other.join();
    }
    EXPECT_EQ(lock.LevelsOfCaller(), 2);
    lock.unlock();
    lock.unlock();

    // Held by another thread: the guard does nothing.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard held(lock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    { const ReleaseAllLevels released(lock); }
    release.set_value();
    holder.join();
    // Succeeds if the holder's own unlock was the one that freed the lock and the guard left no
    // level behind when it went out of scope.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(AWorker, EqualRequestsInTheSlotMergeAndADifferentOneWaitsForTheWorker) {
    WorkerWithApp w;
    IADataList arguments(1);
    ASSERT_EQ(w.worker.PostToGUISlot(ILoad, nullptr, "/m/a.kiv", nullptr, nullptr), 1);
    // Differs from the first request in its argument list alone, yet it merges with it and is
    // accepted with 1. The call log at the end shows one load of /m/a.kiv for the two posts.
    ASSERT_EQ(w.worker.PostToGUISlot(ILoad, nullptr, "/m/a.kiv", &arguments, nullptr), 1);
    EXPECT_FALSE(w.worker.NoGUIRequestPending());

    std::atomic<bool> placed{false};
    // This post blocks while a different request occupies the slot, so it needs its own thread:
    // the test thread has to stay free to run the loop that empties the slot.
    std::thread other([&] {
        w.worker.PostToGUISlot(ILoad, nullptr, "/m/b.kiv", nullptr, nullptr);
        placed = true;
    });
    // Gives the other thread time to reach the slot. A slow start cannot make the check below
    // fail, since placed is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(placed.load()); // the slot holds /m/a.kiv
    EXPECT_EQ(w.worker.MainLoop(AWorker::ModeStepEnd), 1);
    // The first pass emptied the slot, which lets the blocked post finish. Joining here makes sure
    // the second request is in the slot before the next pass looks; otherwise that pass could find
    // nothing and return 0.
    other.join();
    EXPECT_TRUE(placed.load());
    EXPECT_EQ(w.worker.MainLoop(AWorker::ModeStepEnd), 1);
    EXPECT_EQ(w.worker.MainLoop(AWorker::ModeStepEnd), 0);
    // Each load closes the model before it opens the new one, hence two pairs of entries for the
    // three posts.
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{"close", "load /m/a.kiv", "close", "load /m/b.kiv"}));
}

TEST(AWorker, WithoutAThreadRequestsRunBeforeTheyReturnAndOtherThreadsAreRefused) {
    WorkerWithApp w;
    // No thread was started, so the request is carried out on the caller's thread and the call log
    // can be read straight away.
    EXPECT_EQ(w.worker.Load("/m/a.kiv", "", nullptr), 1);
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{"close", "load /m/a.kiv"}));

    NotificationRecorder ui;
    WorkerWithApp threaded;
    threaded.worker.StartThread(ui.Callback());
    int answer = -1;
    // This thread is neither the worker's nor the one that called StartThread. Its request is
    // refused with 0 and leaves no trace: nothing pending in the slot, no head control and no call
    // to the application.
    std::thread third([&] {
        answer = threaded.worker.SubmitRequest(ILoad, nullptr, "/m/a.kiv", nullptr, nullptr, nullptr);
    });
    third.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(threaded.worker.NoGUIRequestPending());
    EXPECT_EQ(threaded.worker.GetHeadControl(), nullptr);
    EXPECT_TRUE(threaded.app->Calls().empty());
}

// Runs `body` inside a queued function of the outermost loop, so that loops it starts are nested.
void InsideOuterLoop(AWorker& worker, const std::function<void()>& body) {
    worker.PostFunction(body, 0);
    worker.MainLoop(AWorker::ModeStepEnd);
}

// The nested loop gets the bound 3. Levels 2 and 3 are within it and end that loop normally, 4 is
// above it and passes through, and -1 passes through as well, so a negative level does not count
// as lying under the bound.
TEST(AWorker, ControlExceptionsUnwindToTheLoopWhoseBoundCoversThem) {
    struct Case {
        std::int32_t level;
        const char* expected;
    };
    for (const Case& c :
         {Case{3, "handled"}, Case{2, "handled"}, Case{4, "escaped 4"}, Case{-1, "escaped -1"}}) {
        AWorker worker;
        std::string outcome;
        InsideOuterLoop(worker, [&] {
            // Posted from inside the outer pass, so the nested loop started below is the one that
            // picks it up and meets the exception.
            worker.PostFunction([&] { throw IKivano::AWorkerControlException(c.level, nullptr); }, 0);
            try {
                worker.MainLoop(AWorker::ModeMacroFrame, 3);
                outcome = "handled";
            } catch (const IKivano::AWorkerControlException& control) {
                outcome = "escaped " + std::to_string(control.GetLevel());
                throw; // the outermost loop drops it
            }
        });
        EXPECT_EQ(outcome, c.expected) << c.level;
        // The depth is back at its value for no running loop in all four cases, including those
        // where the exception left the nested loop by unwinding.
        EXPECT_EQ(worker.GetLoopDepth(), -1);
    }
}

TEST(AWorker, AnExitRequestEndsTheParkedWorkerAndItsThread) {
    NotificationRecorder ui;
    WorkerWithApp w;
    w.worker.StartThread(ui.Callback());
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_TRUE(ui.WaitFor(WorkerNotification::JobState | WorkerNotification::LoadEnd));
    // The load's end is announced while the worker is still inside its notification, so it may not
    // be parked yet. Polling bridges that gap; entering the critical section at once could be
    // refused.
    ASSERT_TRUE(Eventually([&] { return w.worker.MayEnterCriticalSection(); }));

    // Entering moves the head control to StateLocked and bars loading until the section is left,
    // which returns the control to StateFinished.
    EXPECT_TRUE(w.worker.EnterCriticalSection());
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateLocked);
    EXPECT_TRUE(w.worker.MayLeaveCriticalSection());
    EXPECT_FALSE(w.worker.MayLoad());
    EXPECT_TRUE(w.worker.LeaveCriticalSection());
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);

    // The section is entered again so that the exit request meets a worker parked in the locked
    // state. The request has to release it: the loop depth falls to -1 and the control ends as
    // finished, with no LeaveCriticalSection call.
    ASSERT_TRUE(w.worker.EnterCriticalSection());
    w.worker.RequestExit(1);
    EXPECT_TRUE(w.worker.IsExitRequested());
    EXPECT_TRUE(Eventually([&] { return w.worker.GetLoopDepth() == -1; }));
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);
}

TEST(AWorker, AClosingExitRequestStopsTheRunningOperationAndClosesTheModelOnlyAfterIt) {
    NotificationRecorder ui;
    WorkerWithApp w;
    w.worker.StartThread(ui.Callback());
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_TRUE(ui.WaitFor(WorkerNotification::JobState | WorkerNotification::LoadEnd));
    KivObject* study = nullptr;
    {
        // The worker thread is running and shares the model, so the lookup in the folder tree is
        // done under the data lock.
        std::lock_guard lock(w.worker.GetDataLock());
        study = static_cast<KivFolder*>(w.worker.GetMainFolder())->FindMemberPath("Study");
    }
    ASSERT_EQ(w.worker.ChooseOperation(study), 0);
    ASSERT_TRUE(ui.WaitFor(WorkerNotification::JobState | WorkerNotification::OperationBegin));

    const auto closes = [&] {
        const std::vector<std::string> calls = w.app->Calls();
        return std::count(calls.begin(), calls.end(), "close");
    };
    // Loading the model has already logged a close, so later counts are compared with this one and
    // not with zero.
    const auto closesBefore = closes();
    // The closing thread answers the worker while it waits; the operation's first step goes on
    // until the model was closed under it, or until the closing thread waits for it instead.
    std::atomic<bool> closerWaits{false};
    // Called on the thread that requests the exit while it waits for the worker. Here it records
    // that the closing thread chose to wait, which is one of the two events that let the first
    // step go on.
    w.worker.SetExitWaitHandler([&] { closerWaits = true; });
    std::promise<void> inStep;
    std::atomic<bool> closedUnderTheStep{false};
    std::atomic<bool> stepSawAnEnd{false};
    w.app->operationSteps = 3;
    w.app->onStep = [&](int step) {
        // The later steps return at once. Besides holding back just the first step, this keeps
        // set_value from being called twice on the promise, which would throw.
        if (step != 0)
            return;
        inStep.set_value();
        stepSawAnEnd = Eventually([&] { return closes() > closesBefore || closerWaits.load(); });
        // Read while the step is still running, so a close counted here would mean the model was
        // taken away from under the operation.
        closedUnderTheStep = closes() > closesBefore;
    };
    ASSERT_EQ(w.worker.RunOperation(), 0);
    // The exit must be requested while the operation is inside its first step, so the test waits
    // for the step's own signal.
    inStep.get_future().wait();

    auto exit = std::async(std::launch::async, [&] { return w.worker.RequestExit(2); });
    ASSERT_EQ(exit.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(exit.get(), 0);
    EXPECT_TRUE(stepSawAnEnd.load());
    EXPECT_FALSE(closedUnderTheStep.load());
    // The operation stopped at the end of its first step; the model was closed once, after it.
    const std::vector<std::string> calls = w.app->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "close");
    // Three steps were planned, numbered from 0. The absence of step 1 shows that the operation
    // ended after step 0 and did not run to its end before the close.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "step 1"), 0);
    EXPECT_EQ(closes(), closesBefore + 1);
    EXPECT_FALSE(w.worker.HasWorkerThread() && w.worker.GetLoopDepth() >= 0);
}

TEST(AWorker, AWorkerEndedWhileItWaitsForItsHostInANotificationIsAnsweredAndEnds) {
    NotificationRecorder ui;
    std::promise<void> waiting;
    std::atomic<bool> answered{false};
    std::atomic<bool> sawTheAnswer{false};
    // The load's end waits in its notification until the host answers, as a hand-off to the
    // user interface's thread does.
    ui.onNotification = [&](std::uint32_t code) {
        // Other notifications pass straight through. The load's end alone is held, and as there is
        // one load the promise is set once.
        if (code != (WorkerNotification::JobState | WorkerNotification::LoadEnd))
            return;
        waiting.set_value();
        sawTheAnswer = Eventually([&] { return answered.load(); });
    };
    auto w = std::make_unique<WorkerWithApp>();
    // Runs on the thread that destroys the worker and plays the host's part: it gives the answer
    // the notification is waiting for. Without it the worker would stay in its callback while the
    // destroying thread waits for the worker.
    w->worker.SetExitWaitHandler([&] { answered = true; });
    w->worker.StartThread(ui.Callback());
    ASSERT_EQ(w->worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_EQ(waiting.get_future().wait_for(kHangGuard), std::future_status::ready);

    // The destruction runs on its own thread so that its duration can be measured against the hang
    // guard.
    auto ended = std::async(std::launch::async, [&] { w.reset(); });
    ASSERT_EQ(ended.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(sawTheAnswer.load());
}

TEST(AWorker, MacroTextFromTheUserInterfaceRunsOnTheWorkerThread) {
    NotificationRecorder ui;
    WorkerWithApp w;
    w.worker.StartThread(ui.Callback());
    // The text is handed over from the test thread and this call does not wait for the load, so
    // the LoadEnd notification is what tells that the call log can be read.
    w.worker.AddMacroCommands("load \"/m/a.kiv\"\n", 0);
    ASSERT_TRUE(ui.WaitFor(WorkerNotification::JobState | WorkerNotification::LoadEnd));
    EXPECT_EQ(w.app->Calls(), (std::vector<std::string>{"close", "load /m/a.kiv"}));
}

TEST(AWorker, QueuedMacroSourcesRunInAFrameOfTheirOwn) {
    WorkerWithApp w;
    w.worker.RunQueuedMacroSources(nullptr); // nothing queued: no frame, no loop
    EXPECT_EQ(w.worker.GetMacroFrameCount(), 1u);
    EXPECT_EQ(w.worker.GetLoopDepth(), -1);

    KivObject* macro = &w.app->GetMainFolder();
    std::string out;
    // The macro sources run from within a queued function, so the frame's loop is nested in
    // another loop, as it is when a running operation starts it.
    InsideOuterLoop(w.worker, [&] {
        w.worker.QueueMacroSource("help run\n", "", -1);
        w.worker.QueueMacroSource("help exit\n", "", -1);
        out = CaptureOutput([&] { w.worker.RunQueuedMacroSources(macro); });
    });
    const std::size_t first = out.find("\n#### Macro command : Main(1:3)> help run\n");
    const std::size_t second = out.find("\n#### Macro command : Main(2:3)> help exit\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    // The help text of the first command must come before the echo of the second, which shows that
    // the commands run one after the other in the order they were queued. A missing text fails
    // too, since npos is not less than second.
    EXPECT_LT(out.find("run\n    Executes the selected operation."), second);
    EXPECT_NE(out.find("  Exits the Kivano Console Application.\n", second), std::string::npos);
    EXPECT_EQ(w.worker.GetMacroFrameCount(), 1u);

    // A macro operation may not load a model: the error drops its frame, so nothing after it runs.
    InsideOuterLoop(w.worker, [&] {
        w.worker.QueueMacroSource("load \"/m/a.kiv\"\n", "", -1);
        w.worker.QueueMacroSource("help exit\n", "", -1);
        out = CaptureOutput([&] { w.worker.RunQueuedMacroSources(macro); });
    });
    EXPECT_NE(out.find("Command is not allowed from KivOperationMacro."), std::string::npos) << out;
    EXPECT_EQ(out.find("Exits the Kivano"), std::string::npos) << out;
    EXPECT_TRUE(w.app->Calls().empty());
    // One refused command counts as one failure. The second command was dropped with its frame, so
    // it adds neither output nor a failure.
    EXPECT_EQ(w.worker.GetFailureCount(), 1);
}

TEST(AWorker, OutputRedirectionWritesToTheFileUntilItEnds) {
    AWorker worker;
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "out.txt";
    // The capture surrounds the redirection, so ending the redirection must bring back the output
    // that was in place before it, and that is the captured one.
    const std::string console = CaptureOutput([&] {
        ASSERT_EQ(worker.SetOutputFile(file.c_str()), 0);
        std::printf("to the file\n");
        ASSERT_EQ(worker.SetOutputFile(nullptr), 0);
        std::printf("to the console\n");
        // The folders in this path do not exist, so the file cannot be opened. The call answers -1
        // and leaves the output where it was, as the next line printed shows.
        EXPECT_EQ(worker.SetOutputFile((folder.Path() / "no" / "such" / "out.txt").c_str()), -1);
        std::printf("still the console\n");
    });
    EXPECT_EQ(ReadFile(file), "to the file\n");
    EXPECT_EQ(console, "to the console\nstill the console\n");
}

TEST(AWorker, TheRedirectedOutputAndAnotherWriterOfTheFileBothKeepTheirText) {
    // The desktop's output pane appends to the same full log the engine's output goes to: neither
    // may write over the other's text.
    AWorker worker;
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "full.log";
    CaptureOutput([&] {
        ASSERT_EQ(worker.SetOutputFile(file.c_str()), 0);
        std::printf("engine 1\n");
        // Pushes the text out of the stdio buffer so that it is in the file before the pane
        // writes; the expected order depends on it.
        std::fflush(stdout);
        {
            // The inner scope closes the stream, so its text is in the file before the engine
            // prints again.
            std::ofstream pane(file, std::ios::app);
            pane << "pane\n";
        }
        // Must land behind the pane's text. The engine's first line is 9 characters long; a writer
        // that went on from its own position 9 would overwrite the pane's line, whereas appending
        // puts this one after it.
        std::printf("engine 2\n");
        std::fflush(stdout);
        ASSERT_EQ(worker.SetOutputFile(nullptr), 0);
    });
    EXPECT_EQ(ReadFile(file), "engine 1\npane\nengine 2\n");
}

TEST(AWorker, WhatTheWorkerPrintedIsInTheRedirectedFileOnceItIsIdle) {
    // A log read while the engine waits for work holds everything the engine printed before.
    NotificationRecorder ui;
    WorkerWithApp w;
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "full.log";
    ASSERT_EQ(w.worker.SetOutputFile(file.c_str()), 0);
    w.worker.StartThread(ui.Callback());
    std::atomic<bool> printed{false};
    w.worker.PostFunction(
        [&] {
            // There is deliberately no flush here: the text has to reach the file because the
            // worker goes idle, not because the function saw to it.
            std::printf("printed by the engine\n");
            printed = true;
        },
        0);
    // The printed flag is tested first because the worker may also be idle before it has picked up
    // the function. The result is kept and checked at the end, since ending the redirection could
    // itself write out buffered text and hide a missing flush.
    const bool seen = Eventually([&] { return printed.load() && w.worker.IsIdle(); }) &&
                      Eventually([&] { return ReadFile(file) == "printed by the engine\n"; });
    w.worker.RequestExit(1);
    // The loop must have ended before the redirection is taken away, so that the worker is no
    // longer using the output.
    EXPECT_TRUE(Eventually([&] { return w.worker.GetLoopDepth() == -1; }));
    ASSERT_EQ(w.worker.SetOutputFile(nullptr), 0);
    EXPECT_TRUE(seen) << ReadFile(file);
}

TEST(AWorker, TheCrashDumpSwitchLivesInTheSettings) {
    WorkerWithApp w;
    EXPECT_EQ(w.worker.GetCrashDumpMode(), 0);
    w.worker.SetCrashDumpMode(1); // no settings: nothing to set
    EXPECT_EQ(w.worker.GetCrashDumpMode(), 0);
    // From here the application has settings to hold the switch, so the same call that had no
    // effect before now reads back as 1.
    w.app->withSettings = true;
    w.worker.SetCrashDumpMode(1);
    EXPECT_EQ(w.worker.GetCrashDumpMode(), 1);
    w.worker.SetCrashDumpMode(0);
}

// A number the notifying thread holds back under the worker's data lock (AHeldWrites.h).
class NotifiedHeldNumber : public AHeldWrites {
public:
    // Withdraws the note while the object is still whole. In the base class's destructor the
    // override of WriteHeld would no longer be in effect.
    ~NotifiedHeldNumber() { Forget(); }
    void WriteHeld() override { data = held; }
    int data = 0;
    int held = 0;
};

TEST(AWorker, ANotificationFindsTheHeldWritesWrittenUnlessItsCallbackWritesThem) {
    // What the callback finds of the number the notifying thread held back, and whether it is
    // still held then; a callback that writes the held writes itself writes it in the end.
    struct Case {
        bool callbackWrites;
        int seen;
        bool stillHeld;
    };
    for (const Case c : {Case{false, 7, false}, Case{true, 0, true}}) {
        AWorker worker;
        worker.SetCallbackWritesHeld(c.callbackWrites);
        EXPECT_EQ(worker.GetCallbackWritesHeld(), c.callbackWrites);
        // Declared after the worker, so it is destroyed first and drops its note while the
        // worker's data lock still exists.
        NotifiedHeldNumber number;
        int seen = -1;
        bool stillHeld = false;
        int levels = -1;
        // The callback runs without any level of the data lock, although the sender holds one. In
        // the first case the number was written before the call, so 7 is seen; in the second it is
        // still 0 and noted, and the WriteAllHeld call here is what writes it.
        worker.SetGUICallback([&](std::uint32_t, void*) {
            seen = number.data;
            stillHeld = number.IsNoted();
            levels = worker.GetDataLock().LevelsOfCaller();
            AHeldWrites::WriteAllHeld();
        });
        {
            const std::lock_guard lock(worker.GetDataLock());
            // The new value is set before the note is made, and data stays 0 until WriteHeld
            // copies it.
            number.held = 7;
            number.Note(worker.GetDataLock());
            worker.SendToGUI(WorkerNotification::JobState, nullptr);
            // The level given up for the callback is back once SendToGUI returns, so the lock
            // guard has its level to release.
            EXPECT_EQ(worker.GetDataLock().LevelsOfCaller(), 1) << c.callbackWrites;
        }
        EXPECT_EQ(seen, c.seen) << c.callbackWrites;
        EXPECT_EQ(stillHeld, c.stillHeld) << c.callbackWrites;
        EXPECT_EQ(levels, 0) << c.callbackWrites;
        EXPECT_EQ(number.data, 7) << c.callbackWrites;
        EXPECT_FALSE(number.IsNoted()) << c.callbackWrites;
    }
}

} // namespace

TEST(AWorker, AMacroFrameRunOnTheCallingThreadEndsWithItsCommands) {
    // No worker thread and no loop around: the frame's own loop is the only one, and it must end
    // when its commands (a nested macro file's among them) are done, or at its first error.
    struct Case {
        const char* macro;
        std::vector<const char*> printedInOrder;
        const char* absent;
        int failures;
    };
    const Case cases[] = {
        {"runmacro \"inner.kivmcr\"\nhelp exit\n",
         {"Resets the selected operation.", "Exits the Kivano Console Application."},
         nullptr,
         0},
        {"runmacro \"missing.kivmcr\"\nhelp exit\n", {"Cannot open macro file."}, "Exits the Kivano", 1},
        {"load \"/m/a.kiv\"\nhelp exit\n",
         {"Command is not allowed from KivOperationMacro."},
         "Exits the Kivano",
         1},
    };
    for (const Case& c : cases) {
        WorkerWithApp w;
        TempFolder folder;
        // The temporary stream closes at the end of this statement, so the nested file is complete
        // before a macro opens it.
        std::ofstream(folder.Path() / "inner.kivmcr") << "help reset\n";
        KivObject* macro = &w.app->GetMainFolder();
        // The macro names its nested file without a folder. It is found next to the model path
        // given here, although no model.kiv exists there.
        w.worker.QueueMacroSource(c.macro, (folder.Path() / "model.kiv").c_str(), 3);
        bool ended = false;
        const std::string out = CaptureOutput([&] {
            // A frame that does not end would block the test, so it runs on its own thread and is
            // given a time limit.
            auto done = std::async(std::launch::async, [&] { w.worker.RunQueuedMacroSources(macro); });
            ended = done.wait_for(kiv_test::kHangGuard) == std::future_status::ready;
            if (!ended)
                w.worker.RequestExit(1); // a loop that does not end leaves by the exit exception
            try {
                // Waits for the frame's thread and passes on what it threw. The exit exception is
                // expected after the request above and is dropped; anything else still surfaces.
                done.get();
            } catch (const IKivano::AWorker_AppExitException&) {
            }
        });
        ASSERT_TRUE(ended) << c.macro << "the frame's loop did not end";
        std::size_t previous = 0;
        for (const char* text : c.printedInOrder) {
            // Each search starts where the previous text was found, so the texts must appear in
            // the listed order. In the first case this puts the nested file's output before that
            // of the command following it.
            const std::size_t at = out.find(text, previous);
            EXPECT_NE(at, std::string::npos) << c.macro << " lacks " << text << " after " << previous << "\n"
                                             << out;
            previous = at;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(out.find(c.absent), std::string::npos) << c.macro << out;
        }
        // Whether the frame ran to its end or was dropped at an error, the base frame alone is
        // left and no loop is running.
        EXPECT_EQ(w.worker.GetMacroFrameCount(), 1u) << c.macro;
        EXPECT_EQ(w.worker.GetLoopDepth(), -1) << c.macro;
        EXPECT_EQ(w.worker.GetFailureCount(), c.failures) << c.macro;
    }
}
