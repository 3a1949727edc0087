// The status line and the window title: the state and job texts from snapshots of the engine,
// the waiting request timed by a clock the test sets, and then a real worker running a ten-step
// analysis while the application's main window reads its job stack, names the open project and
// the file in front in its title, and gives the logger the user's setting.

#include "gui/kit/OperationStatus.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/ScopedVariable.h"

#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/LogSystem.h"
#include "core/tests/Eventually.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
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
    const EngineSnapshot idle{true, false, WorkerProtocol::Loaded, {}};
    const EngineSnapshot busy{false, false, WorkerProtocol::Loaded, {}};
    const EngineSnapshot waiting{false, true, WorkerProtocol::Loaded, {}};
    const EngineSnapshot waitingWhileLoading{false, true, WorkerProtocol::TreeConstructed, {}};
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
// on the worker's notification just so); the program's application object, its data folder in
// the test's folder.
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
        qt = std::make_unique<CKivanoApp>(argc, argv);
    }
    void TearDown() override {
        Release();
        CloseAllScriptDocuments();
        SettingsStorageImpl().ResetForTests();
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
    // The user's setting Logging.ActiveLogs.
    static void SetActiveLogs(const char* text) {
        auto* root = dynamic_cast<KivlangSettingsRoot*>(KivlangApp::GetApp()->GetSettingsRoot(true));
        ASSERT_NE(root, nullptr);
        root->GetLogging().GetActiveLogs().SetStringAt(ACollectedStr::Collect(text), 0);
    }
    // The logger's sinks by their descriptions, and the log files it has made so far.
    static std::vector<std::string> SinkDescriptions() {
        std::vector<std::string> descriptions;
        for (const LogSink& sink : LogSystem::Instance().GetSinks())
            descriptions.push_back(sink.description);
        return descriptions;
    }
    static int LogFileCount() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(LogSystem::Instance().GetLogFolder()))
            ++count;
        return count;
    }

    std::filesystem::path folder = registrytest::FreshFolder("kivano-frame-worker");
    kiv_test::ScopedVariable dataHome{"XDG_DATA_HOME", (folder / "data").string()};
    registrytest::LogCapture log;
    AWorker* worker = nullptr;
    std::unique_ptr<CKivanoApp> qt;
    std::mutex mutex;
    std::condition_variable changed;
    int holdStep = 4;
    bool held = false;
    bool released = false;
};

TEST_F(FrameWorkerTest, StatusFollowsTheWorkerAndTitleNamesTheProject) {
    std::int64_t clock = 0;
    // This run's session file is open, as at a start without a project.
    std::filesystem::create_directories(std::filesystem::path(GetSessionFilePath()).parent_path());
    ASSERT_TRUE(SettingsStorage()->Open(GetSessionFilePath(), false));
    SetActiveLogs("ALL=W");
    const int logFilesBefore = LogFileCount();
    CMainFrame frame(qt.get(), worker);
    frame.SetStatusClockForTests([&clock] { return clock; });
    ASSERT_TRUE(frame.Create());
    // Shown, so that an editor document opened later is the one in front.
    frame.show();
    QApplication::setActiveWindow(&frame);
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
    ASSERT_TRUE(SettingsStorage()->Open((folder / "Arm.kivproj").string(), false));
    frame.UpdateWindowTitle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Arm  -  Kivano");
    frame.UpdateWindowTitle();
    EXPECT_EQ(titles.count, 1);
    const std::string script = (folder / "Arm.kiv").string();
    std::ofstream(script, std::ios::binary) << "// the arm\n";
    ASSERT_NE(OpenScriptFile(script), nullptr);
    frame.OnIdle();
    EXPECT_EQ(frame.windowTitle().toStdString(), "Arm  -  Kivano  -  " + script);
    EXPECT_EQ(titles.count, 2);

    // The logger follows ActiveLogs, configured once per change: one new log file each time.
    EXPECT_EQ(SinkDescriptions(), (std::vector<std::string>{"ALL=WARNING"}));
    EXPECT_EQ(LogFileCount(), logFilesBefore + 1);
    SetActiveLogs("kin=debug");
    frame.OnIdle();
    frame.OnIdle();
    EXPECT_EQ(SinkDescriptions(), (std::vector<std::string>{"KIN=DEBUG"}));
    EXPECT_EQ(LogFileCount(), logFilesBefore + 2);
}

} // namespace
