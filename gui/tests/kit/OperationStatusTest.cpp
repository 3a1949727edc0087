// The status line and the window title: the state and job texts from snapshots of the engine,
// the waiting request timed by a clock the test sets, and then a real worker running a ten-step
// analysis while the frame reads its job stack.

#include "gui/kit/OperationStatus.h"
#include "gui/app/CMainFrame.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/tests/Eventually.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct StatusStep {
    const char* name;
    std::int64_t clock;
    EngineSnapshot engine;
    bool replaying;
    bool write;
    std::string state;
    bool highlight;
};

// The model alone: a table of successive refreshes with the clock each one sees.
TEST(OperationStatusModelTest, StatesReplayHoldAndTheWaitingRequest) {
    const EngineSnapshot idle{true, false, WorkerProtocol::Loaded, nullptr};
    const EngineSnapshot busy{false, false, WorkerProtocol::Loaded, nullptr};
    const EngineSnapshot waiting{false, true, WorkerProtocol::Loaded, nullptr};
    const EngineSnapshot waitingWhileLoading{false, true, WorkerProtocol::TreeConstructed, nullptr};
    const std::vector<StatusStep> steps = {
        {"idle", 0, idle, false, true, "  Ready", false},
        {"replaying", 10, idle, true, true, "  Replaying", false},
        {"ready after a replay keeps the replay text", 20, idle, false, false, "", false},
        {"working replaces it", 30, busy, false, true, "  Working", false},
        {"ready again", 40, idle, false, true, "  Ready", false},
        {"a request first seen: not yet stopping", 1000, waiting, false, true, "  Working", false},
        {"waited 1 ms", 1001, waiting, false, true, "  Stopping...", false},
        {"waited 500 ms: not yet the colour", 1500, waiting, false, true, "  Stopping...", false},
        {"waited 600 ms", 1600, waiting, false, true, "  Stopping...", true},
        {"the request taken", 1700, busy, false, true, "  Working", false},
        {"a later request starts the clock again", 9000, waiting, false, true, "  Working", false},
        {"and waits its own time", 9001, waiting, false, true, "  Stopping...", false},
        {"while the model is not completely loaded no stopping", 20000, waitingWhileLoading, false, true,
         "  Working", false},
        {"loaded again: timed from now", 20001, waiting, false, true, "  Working", false},
    };
    std::int64_t clock = 0;
    OperationStatusModel model([&clock] { return clock; });
    for (const StatusStep& step : steps) {
        SCOPED_TRACE(step.name);
        clock = step.clock;
        const OperationStatusText text = model.Compute(step.engine, step.replaying, 0, 0);
        EXPECT_EQ(text.write, step.write);
        if (step.write) {
            EXPECT_EQ(text.state, step.state);
            EXPECT_EQ(text.highlight, step.highlight);
        }
    }
}

TEST(OperationStatusModelTest, JobKindNames) {
    EXPECT_STREQ(JobKindName(0), "No Operation");
    EXPECT_STREQ(JobKindName(1), "Model Load");
    EXPECT_STREQ(JobKindName(2), "KivOperation");
    EXPECT_STREQ(JobKindName(3), "Class Operation");
    EXPECT_STREQ(JobKindName(4), "");
}

// Counts the window's title changes.
class TitleChanges : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange)
            ++count;
        return false;
    }
};

// Kivano started with a real worker on its own thread, whose job-state notifications can hold
// the worker at a chosen step while the test reads the frame (the user interface's thread waits
// on the worker's notification just so).
class FrameWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        auto application = std::make_unique<HeadlessStdApp>();
        application->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                (folder / "tmp").string().c_str(), nullptr, nullptr);
        worker = StartKivanoWorker([this](std::uint32_t code, void* data) { OnNotify(code, data); },
                                   std::move(application));
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        Release();
        qt.reset();
        StopKivanoWorker();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // On the worker's thread: at the operation's step `holdStep`, waits until the test releases it.
    void OnNotify(std::uint32_t code, void* data) {
        constexpr std::uint32_t operationMiddle =
            WorkerNotification::JobState | WorkerNotification::OperationMiddle;
        if ((code & ~Bits(WorkerNotification::OperationStep)) != operationMiddle || data == nullptr)
            return;
        const auto* phase = static_cast<const PhaseData*>(data);
        std::unique_lock lock(mutex);
        if (phase->step != holdStep || phase->stepCount != 10 || released)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool WaitHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kiv_test::kHangGuard, [this] { return held; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int LoadState() const { return KivlangApp::GetApp()->GetMainFolder().GetLoadState(); }

    std::filesystem::path folder = registrytest::FreshFolder("kivano-frame-worker");
    registrytest::LogCapture log;
    AWorker* worker = nullptr;
    std::unique_ptr<QApplication> qt;
    std::mutex mutex;
    std::condition_variable changed;
    int holdStep = 4;
    bool held = false;
    bool released = false;
};

TEST_F(FrameWorkerTest, StatusFollowsTheWorkerAndTitleNamesTheProject) {
    std::int64_t clock = 0;
    std::string workspace = "/home/u/.local/share/Kivano/sessions/3f2a.kivproj";
    std::string script;
    std::vector<std::string> configured;
    std::string activeLogs = "ALL=W";
    FrameServices services;
    services.engine = worker;
    services.clockMs = [&clock] { return clock; };
    services.workspaceFile = [&workspace] { return workspace; };
    services.defaultWorkspaceFile = [] {
        return std::string("/home/u/.local/share/Kivano/sessions/3f2a.kivproj");
    };
    services.activeScriptPath = [&script] { return script; };
    services.activeLogs = [&activeLogs] { return activeLogs; };
    services.configureLogs = [&configured](const std::string& text) { configured.push_back(text); };
    CMainFrame frame(services);
    ASSERT_TRUE(frame.Create());
    TitleChanges titles;
    frame.installEventFilter(&titles);

    const std::string model = (std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string();
    ASSERT_EQ(worker->LoadModelFile(model.c_str(), ""), 0);
    ASSERT_TRUE(kiv_test::Eventually([&] {
        return worker->IsIdle() && worker->NoGUIRequestPending() && LoadState() == WorkerProtocol::Loaded;
    })) << "idle "
        << worker->IsIdle() << " load state " << LoadState() << "\n"
        << log.Text();

    // Idle: "  Ready" and an empty job text.
    frame.OnIdle();
    EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Ready");
    EXPECT_EQ(frame.GetStatusPane(1)->text().toStdString(), "");

    // An operation held at step index 4 of 10: "  Working" and its stack with "(5/10)".
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(worker->WaitUntilOperationSelected(kinematics, 120000));
    ASSERT_EQ(worker->RunOperation(), 0);
    ASSERT_TRUE(WaitHeld()) << log.Text();
    frame.UpdateOperationStatus();
    EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Working");
    const std::string stack = frame.GetStatusPane(1)->text().toStdString();
    EXPECT_EQ(stack, "Kinematics (5/10)");

    // A request of the user interface left waiting while the model is loaded.
    ASSERT_EQ(worker->BreakOperation(), 0);
    ASSERT_FALSE(worker->NoGUIRequestPending());
    clock = 1000;
    frame.UpdateOperationStatus();
    EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Working");
    clock = 1600;
    frame.UpdateOperationStatus();
    EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Stopping...");
    for (int pane : {0, 1})
        EXPECT_EQ(frame.GetStatusPane(pane)->palette().color(QPalette::Window), QColor(254, 224, 16));
    Release();
    ASSERT_TRUE(kiv_test::Eventually([&] { return worker->NoGUIRequestPending(); }));

    // The title: "Kivano" with the run's own project, the project's stem before it otherwise;
    // the same title set twice changes the window once.
    titles.count = 0;
    frame.OnIdle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Kivano");
    EXPECT_EQ(titles.count, 0);
    workspace = "/home/u/Arm.kivproj";
    frame.UpdateWindowTitle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Arm  -  Kivano");
    frame.UpdateWindowTitle();
    EXPECT_EQ(titles.count, 1);
    script = "/home/u/Arm.kiv";
    frame.OnIdle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Arm  -  Kivano  -  /home/u/Arm.kiv");
    EXPECT_EQ(titles.count, 2);

    // The log configuration follows ActiveLogs, once per change.
    EXPECT_EQ(configured, (std::vector<std::string>{"ALL=W"}));
    activeLogs = "kin=debug";
    frame.OnIdle();
    frame.OnIdle();
    EXPECT_EQ(configured, (std::vector<std::string>{"ALL=W", "kin=debug"}));
}

} // namespace
