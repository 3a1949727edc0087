// The desktop's start-up objects: their order, what each finds standing when it comes, the
// socket's name, the crash callback that was there before, a notification before the main
// window, and the way down in reverse.

#include "gui/KivanoDesktopStartup.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/WorkerNotifyCallback.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/CrashHandler.h"
#include "core/LogSystem.h"
#include "core/tests/Eventually.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What stands when a step is told.
struct Seen {
    std::string step;
    bool started;
    bool languageApp;
    bool workspaceRoot;
    bool application;
};

class DesktopStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A callback installed before the desktop's stays (and no handler is installed twice).
        previous = GetCrashCallbackHolder();
        GetCrashCallbackHolder() = [this](const std::string&) { ++earlierCallbackCalls; };
    }
    void TearDown() override { GetCrashCallbackHolder() = previous; }

    std::optional<CrashCallback> previous;
    int earlierCallbackCalls = 0;
};

} // namespace

TEST_F(DesktopStartupTest, ObjectsComeInOrderAndGoInReverse) {
    registrytest::LogCapture log;
    std::vector<Seen> seen;
    int argc = 1;
    char name[] = "kivano";
    char* argv[] = {name, nullptr};
    std::string socketPath;
    std::atomic<bool> workerAsked{false};
    std::atomic<int> workerAnswer{-1};
    {
        KivanoDesktopStartup startup(argc, argv, [&seen](std::string_view step) {
            seen.push_back({std::string(step), IsKivanoStarted(), KivlangApp::GetApp() != nullptr,
                            KivWorkspaceGlobalRoot::GetInstance() != nullptr,
                            CKivanoApp::GetApp() != nullptr});
        });
        ASSERT_NE(startup.GetApp().GetInstanceQueue(), nullptr);
        socketPath = startup.GetApp().GetInstanceQueue()->GetPath();
        EXPECT_TRUE(startup.GetApp().GetInstanceQueue()->IsOpen());

        // The earlier callback is the one a crash report reaches.
        ASSERT_TRUE(GetCrashCallbackHolder());
        (*GetCrashCallbackHolder())("report");
        EXPECT_EQ(earlierCallbackCalls, 1);

        // Before a main window exists a state change is dropped and nothing waits.
        EXPECT_EQ(startup.GetApp().GetMainWindow(), nullptr);
        WorkerNotifyCallback(WorkerNotification::LoadBegin, nullptr);
        EXPECT_NE(startup.GetWorker(), nullptr);
        // DisplayLastError has the desktop's box.
        MessageBoxRecorder boxes;
        DisplayLastError("text", "caption", false);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"text"});

        // The worker asks the user interface a question that nobody answers before the way down:
        // the way down answers it as without a user interface and waits for the worker to end.
        startup.GetWorker()->PostFunction(
            [&] {
                workerAsked = true;
                workerAnswer = startup.GetWorker()->ShowMessageBox("Save the study?", 1);
            },
            0);
        ASSERT_TRUE(kiv_test::Eventually([&] { return workerAsked.load(); }));
    }
    // OK and Cancel is answered Cancel (2), as at the end of console input.
    EXPECT_EQ(workerAnswer.load(), 2);
    std::vector<std::string> order;
    for (const Seen& step : seen)
        order.push_back(step.step);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "logger", "crash callback", "build identity", "library objects",
                         "language application", "worker", "window-state root", "application object",
                         "single-instance socket", "error-display hook", "update bus", "registries",
                         "down: error-display hook", "down: worker's exit", "down: application object",
                         "down: window-state root", "down: worker", "down: library objects"}));
    // Each object finds those before it and none after it.
    const auto at = [&seen](const char* step) {
        for (const Seen& s : seen)
            if (s.step == step)
                return s;
        return Seen{};
    };
    EXPECT_FALSE(at("crash callback").started);
    EXPECT_TRUE(at("library objects").started);
    EXPECT_FALSE(at("library objects").languageApp);
    EXPECT_FALSE(at("worker").workspaceRoot);
    EXPECT_TRUE(at("worker").languageApp);
    EXPECT_FALSE(at("window-state root").application);
    EXPECT_TRUE(at("application object").workspaceRoot);
    EXPECT_FALSE(at("down: application object").application);
    EXPECT_TRUE(at("down: application object").workspaceRoot);
    EXPECT_FALSE(at("down: window-state root").workspaceRoot);
    EXPECT_TRUE(at("down: window-state root").languageApp);
    EXPECT_FALSE(at("down: worker").languageApp);
    EXPECT_TRUE(at("down: worker").started);
    EXPECT_FALSE(at("down: library objects").started);

    // "LogSystem initialized" is the first record.
    const std::string text = log.Text();
    std::smatch first;
    ASSERT_TRUE(std::regex_search(text, first, std::regex(R"(\n\d{4}:\d\d:\d\d-[^\n]*)")));
    EXPECT_NE(first.str().find("SYSTEM DEBUG  LogSystem initialized"), std::string::npos)
        << text.substr(0, 400);
    // The socket was "ZRT_" and the process id, and went with the application object.
    EXPECT_EQ(socketPath.substr(socketPath.rfind('/') + 1), "ZRT_" + std::to_string(getpid()));
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // The way down removed the desktop's box from DisplayLastError.
    EXPECT_THROW(DisplayLastError("text", "caption", false), std::runtime_error);
}
