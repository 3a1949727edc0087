// The application object's idle processing (AppIdle) and its passes: idle functions by their
// count, the task queue that any thread fills and the user-interface thread empties newest first,
// and the wait for the engine that keeps the event loop going.

#include "gui/app/AppIdle.h"
#include "gui/app/CKivanoApp.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "gui/GuiModule.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks in what order idle functions and posted tasks run, first by calling OnIdle with rising
// counts by hand, then with the real event loop through exec. KivanoAppTest gives a test its
// application object; EngineWaitTest adds a started Kivano and a worker thread, which OccupyWorker
// holds on a condition variable until Release, so that a wait for the engine is surely under way
// when the test acts. Results are collected in locals that the posted lambdas capture by
// reference. The polling helper here tries every 2 ms and answers false after 60 seconds, so that
// a hang becomes a failed check.
template <typename Condition> bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class KivanoAppTest : public ::testing::Test {
protected:
    void SetUp() override { app = std::make_unique<CKivanoApp>(argc, argv); }
    void TearDown() override { app.reset(); }

    // Static because Qt's application object keeps using argc and argv for as long as it lives;
    // locals of SetUp would be gone by then.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<CKivanoApp> app;
};

} // namespace

// The length of a row's results sets how many passes run: {true, true, false} means OnIdle(0),
// OnIdle(1) and OnIdle(2). The last false shows that the cycle comes to rest.
TEST_F(KivanoAppTest, IdlePassesRunIdleFunctionsByCountAndOneTaskNewestFirst) {
    using Log = std::vector<std::string>;
    struct Row {
        const char* name;
        std::function<void(CKivanoApp&, Log&)> setup;
        std::vector<bool> results; // of the passes 0, 1, 2, ...
        Log ran;
        std::function<void(CKivanoApp&, Log&)> afterFirstPass = {};
    };
    // The task holds the log by reference, so it may run only while that row's log lives.
    const auto task = [](Log& log, const char* name) { return [&log, name] { log.push_back(name); }; };
    const Row rows[] = {
        {"A then B run as B, A",
         [&](CKivanoApp& a, Log& log) {
             // Pass 0 takes B and pass 1 takes A. Pass 1 still answers true although the queue is
             // empty by then; only pass 2, which finds nothing, answers false.
             a.GetIdle().PostTask(task(log, "A"));
             a.GetIdle().PostTask(task(log, "B"));
         },
         {true, true, false},
         {"B", "A"}},
        {"a deferred task runs on the second pass, before both",
         [&](CKivanoApp& a, Log& log) {
             a.GetIdle().PostTask(task(log, "A"));
             a.GetIdle().PostTask(task(log, "B"));
             // Three tasks need four busy passes: pass 0 logs nothing but answers true, then D, B
             // and A run on passes 1, 2 and 3.
             a.GetIdle().PostTaskDeferred(task(log, "D"));
         },
         {true, true, true, true, false},
         {"D", "B", "A"}},
        {"a task posted between the two passes runs before the deferred one",
         [&](CKivanoApp& a, Log& log) {
             a.GetIdle().PostTask(task(log, "A"));
             // E is posted after pass 0 and is then newer than D, so passes 1 to 3 run E, D and A.
             // E could not come first in the log if pass 0 had already run D or A.
             a.GetIdle().PostTaskDeferred(task(log, "D"));
         },
         {true, true, true, true, false},
         {"E", "D", "A"},
         [&](CKivanoApp& a, Log& log) { a.GetIdle().PostTask(task(log, "E")); }},
        {"count 0 runs on pass 0 only and asks for more while it answers true",
         [&](CKivanoApp& a, Log& log) {
             // Its own true makes pass 0 ask for another pass, but pass 1 does not call it again:
             // the log keeps one entry.
             a.GetIdle().AddIdleFunction(0, [&log] {
                 log.push_back("idle0");
                 return true;
             });
         },
         {true, false, false},
         {"idle0"}},
        {"count 2 keeps the passes going until 2, runs then and is skipped later",
         [&](CKivanoApp& a, Log& log) {
             // Passes 0 and 1 run nothing and still answer true, because a function with a higher
             // count is waiting. On pass 2 the answer is the function's own false.
             a.GetIdle().AddIdleFunction(2, [&log] {
                 log.push_back("idle2");
                 return false;
             });
         },
         {true, true, false, false},
         {"idle2"}},
        {"removing an unknown id, or an id twice, changes nothing",
         [&](CKivanoApp& a, Log& log) {
             a.GetIdle().AddIdleFunction(0, [&log] {
                 log.push_back("f");
                 return false;
             });
             // The middle one of three functions with the same count is removed, which shows that
             // its neighbours stay and keep their order.
             const std::int64_t g = a.GetIdle().AddIdleFunction(0, [&log] {
                 log.push_back("g");
                 return false;
             });
             a.GetIdle().AddIdleFunction(0, [&log] {
                 log.push_back("h");
                 return false;
             });
             a.GetIdle().RemoveIdleFunction(g + 1000);
             a.GetIdle().RemoveIdleFunction(g);
             a.GetIdle().RemoveIdleFunction(g);
         },
         {false},
         {"f", "h"}},
    };
    for (const Row& row : rows) {
        app.reset(); // one application object at a time
        // make_unique runs before the assignment frees the old object, so without the reset above
        // two would exist for a moment.
        app = std::make_unique<CKivanoApp>(argc, argv);
        Log ran;
        row.setup(*app, ran);
        std::vector<bool> results;
        for (long count = 0; count < static_cast<long>(row.results.size()); ++count) {
            results.push_back(app->OnIdle(count));
            // Runs after the result of pass 0 is stored, so what it posts can only affect pass 1
            // and later. Rows without it hold an empty function, which tests as false.
            if (count == 0 && row.afterFirstPass)
                row.afterFirstPass(*app, ran);
        }
        EXPECT_EQ(results, row.results) << row.name;
        EXPECT_EQ(ran, row.ran) << row.name;
        EXPECT_EQ(app->GetIdle().GetTaskCount(), 0u) << row.name;
    }
}

// The empty function is the newest, so pass 0 takes it and throws. One task is left, so the
// throwing one is off the queue and cannot block it; pass 1 runs the other.
TEST_F(KivanoAppTest, EmptyFunctionsThrowAndTheQueueGoesOn) {
    app->GetIdle().PostTask([] {});
    app->GetIdle().PostTask(std::function<void()>());
    EXPECT_THROW(app->OnIdle(0), std::bad_function_call);
    EXPECT_EQ(app->GetIdle().GetTaskCount(), 1u);
    EXPECT_TRUE(app->OnIdle(1));
    EXPECT_FALSE(app->OnIdle(2));
}

TEST_F(KivanoAppTest, TasksOfEightThreadsRunOnceEachOnTheUserInterfaceThread) {
    constexpr int threads = 8;
    constexpr int tasksPerThread = 200;
    // One slot for each task: task 5 of thread 3 counts in slot 3 * 200 + 5 = 605. The counters
    // are plain ints because the tasks are expected to run one after another on a single thread.
    std::vector<int> runs(threads * tasksPerThread, 0);
    int total = 0;
    int elsewhere = 0;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < tasksPerThread; ++i) {
                // The index is worked out while posting, since i and the poster's t may be gone
                // when the task runs.
                app->GetIdle().PostTask([&, index = t * tasksPerThread + i] {
                    ++runs[index];
                    if (std::this_thread::get_id() != uiThread)
                        ++elsewhere;
                    if (++total == threads * tasksPerThread)
                        QCoreApplication::quit();
                });
            }
        });
    }
    bool gaveUp = false;
    // Ends the loop after two minutes if a task is lost, as the total would then never reach 1600
    // and exec would not return.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    watchdog.start(120000);
    app->exec();
    // The posters use locals of this test by reference and a thread must be joined before it is
    // destroyed, so this comes before any check.
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(total, threads * tasksPerThread);
    // The total alone could hide one task run twice and another lost; here each slot must be
    // exactly 1.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), threads * tasksPerThread);
    EXPECT_EQ(elsewhere, 0);
}

namespace {

// Records the count of every idle pass.
class CountingApp : public CKivanoApp {
public:
    using CKivanoApp::CKivanoApp;
    bool OnIdle(long count) override {
        // Stored before the base class runs the pass, so that an idle function can read its own
        // pass from counts.back().
        counts.push_back(count);
        return CKivanoApp::OnIdle(count);
    }
    std::vector<long> counts;
};

} // namespace

TEST_F(KivanoAppTest, TheEventLoopRunsIdleCyclesThatAnEventStartsAgain) {
    app.reset();
    CountingApp counting(argc, argv);
    QCoreApplication::processEvents(); // what the platform posts at its start
    std::vector<std::string> ran;
    counting.GetIdle().AddIdleFunction(0, [&] {
        ran.push_back("f at " + std::to_string(counting.counts.back()));
        return false;
    });
    // The entry is added before the size is tested: the first cycle ends with two entries and
    // queues an event, the second with four and quits. The call must be queued, as a direct one
    // would run inside this pass and leave no event to wake the loop.
    counting.GetIdle().AddIdleFunction(2, [&] {
        ran.push_back("g at " + std::to_string(counting.counts.back()));
        if (ran.size() < 4) // an event ends the cycle: the next one starts at 0 again
            QMetaObject::invokeMethod(
                &counting, [] {}, Qt::QueuedConnection);
        else
            QCoreApplication::quit();
        return false;
    });
    // Drops passes recorded before exec, so that the counts compared below are those of the loop
    // alone.
    counting.counts.clear();
    counting.exec();
    EXPECT_EQ(ran, (std::vector<std::string>{"f at 0", "g at 2", "f at 0", "g at 2"}));
    EXPECT_EQ(counting.counts, (std::vector<long>{0, 1, 2, 0, 1, 2}));
}

namespace {

// The application object with Kivano started and a real worker whose thread runs.
class EngineWaitTest : public KivanoAppTest {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        KivanoAppTest::SetUp();
        worker = StartKivanoWorker(nullptr, std::make_unique<HeadlessStdApp>());
        ASSERT_NE(worker, nullptr);
    }
    void TearDown() override {
        // Comes first because a worker still held by OccupyWorker, as after a failed check, would
        // stay in its function for up to a minute. The rest undoes SetUp in reverse.
        Release();
        StopKivanoWorker();
        KivanoAppTest::TearDown();
        KivanoShutdown();
    }

    // Keeps the worker busy in a queued function until Release (or for a minute at most).
    void OccupyWorker() {
        // A handshake in two steps: the worker sets busy and sleeps until released, and the caller
        // waits for busy, so on return the worker is inside the function and not merely about to
        // start it.
        worker->PostFunction(
            [this] {
                std::unique_lock lock(mutex);
                busy = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
            },
            0);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [this] { return busy; }));
    }
    void Release() {
        {
            // Set under the mutex so that the worker cannot miss it between testing the flag and
            // falling asleep. Calling this again does no harm, and TearDown does so.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    registrytest::LogCapture log;
    AWorker* worker = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex. Neither is set back, so after Release a second
    // OccupyWorker in the same test would not hold the worker.
    bool busy = false;
    bool released = false;
};

} // namespace

TEST_F(EngineWaitTest, TheLoopRunsWhileTheWorkerIsBusyAndTheWaitEndsWhenItIsIdle) {
    OccupyWorker();
    EXPECT_FALSE(worker->IsIdle());
    bool timerFired = false;
    // The start value -1 tells "the timer never ran" from a flag that was read as 0.
    int flagDuringWait = -1;
    int idleTasks = 0;
    QTimer::singleShot(0, [&] {
        timerFired = true;
        // The worker is held: nothing but the wait can have taken its changed flag.
        flagDuringWait = worker->TakeChangedFlag();
        // The worker goes on only when an idle pass of the wait has run this task.
        app->GetIdle().PostTask([&] {
            ++idleTasks;
            Release();
        });
    });
    // The wait must run the timer, then the idle task, whose Release lets the worker finish and so
    // ends the wait. Without idle passes the worker would be held until its 60 seconds ran out.
    WaitForEngineIdle(true);
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(flagDuringWait, 0);
    EXPECT_TRUE(worker->IsIdle());
    EXPECT_EQ(idleTasks, 1);
}

TEST_F(EngineWaitTest, AnIdleEngineReturnsAtOnceWithoutPumping) {
    // A worker that has just started may still have work, and the wait would then pump events
    // rightly.
    ASSERT_TRUE(WaitUntil([&] { return worker->IsIdle(); }));
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    WaitForEngineIdle(true);
    EXPECT_FALSE(timerFired);
    // Shows that the timer was ready and only lacked a pump, and fires it while the local it
    // writes to still exists.
    QCoreApplication::processEvents();
    EXPECT_TRUE(timerFired);
}

TEST_F(EngineWaitTest, AQuitDuringTheWaitEndsIt) {
    OccupyWorker();
    bool waitEnded = false;
    bool idleAtEnd = true;
    // The wait is nested in exec, so there is a running loop to quit. The inner timer is set
    // before the wait and can fire only when the wait pumps events.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        WaitForEngineIdle(true);
        waitEnded = true;
        // Read before Release, while the worker is still held, so false proves that the quit ended
        // the wait and not an idle engine. The start value true makes the check fail if this never
        // runs.
        idleAtEnd = worker->IsIdle();
        Release();
    });
    app->exec();
    EXPECT_TRUE(waitEnded);
    EXPECT_FALSE(idleAtEnd);
    EXPECT_TRUE(app->IsQuitRequested());
}
