// A desktop started as the program starts it (the application's InitInstance, every XDG folder in
// the test's folder): its replay toolbar is installed and the main window hands out its replay;
// the status line returns to "Ready" after a start-up macro's run, and a failed load brings the
// Output pane forward and names its first error in the status line, as does a load whose model a
// window fails to take.

#include "gui/app/PluginService.h"
#include "gui/kit/ReplayInterface.h"
#include "gui/kit/ToolBar.h"
#include "gui/tests/AppTestSupport.h"
#include "gui/views/CPlayerToolBar.h"

#include "gui/app/CMainFrame.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <vector>

namespace {

class StartedDesktopTest : public enginetest::EngineTest {
protected:
    StartedDesktopTest() { withFrame = false; }
    void TearDown() override {
        StopPluginToolkitServer();
        CloseAllScriptDocuments();
        SettingsStorageImpl().ResetForTests();
        enginetest::EngineTest::TearDown();
    }

    // The program started as its main starts it, its main window shown and active.
    void StartAndShow() {
        qt->GetCommands().showAssistantHook = [](int page) { return page; };
        ASSERT_TRUE(qt->GetStart().InitInstance()) << log.Text();
        frame.reset(qt->GetMainFrame());
        ASSERT_NE(frame, nullptr);
        frame->show();
        QApplication::setActiveWindow(frame.get());
    }

    // The Output pane, closed by the user.
    QDockWidget* ClosedOutputPane() {
        QDockWidget* output = nullptr;
        for (QDockWidget* dock : frame->findChildren<QDockWidget*>())
            if (dock->windowTitle() == QStringLiteral("Output"))
                output = dock;
        if (output != nullptr && output->isVisible())
            output->toggleViewAction()->trigger();
        return output;
    }

    // What the program's output log holds so far.
    std::string OutputLog() const {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "data"))
            if (entry.path().filename() == "Kivano.output.log")
                text += apptest::ReadText(entry.path());
        return text;
    }

    apptest::ScopedVariable dataHome{"XDG_DATA_HOME", (folder / "data").string()};
    apptest::ScopedVariable configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    apptest::ScopedVariable configDirs{"XDG_CONFIG_DIRS", (folder / "etc").string()};
    apptest::ScopedVariable dataDirs{"XDG_DATA_DIRS", (folder / "share").string()};
    apptest::ScopedVariable documents{"XDG_DOCUMENTS_DIR", (folder / "documents").string()};
    bool madeDocuments = std::filesystem::create_directories(folder / "documents");
    MessageBoxRecorder boxes;
};

TEST_F(StartedDesktopTest, TheReplayToolbarRunsTheReplayFromTheStart) {
    qt->GetCommands().showAssistantHook = [](int page) { return page; };
    ASSERT_TRUE(qt->GetStart().InitInstance()) << log.Text();
    frame.reset(qt->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    auto* replay = dynamic_cast<CPlayerToolBar*>(frame->GetReplayInterface());
    ASSERT_NE(replay, nullptr) << "the main window hands out the replay toolbar's replay";
    // The bar of id 142 holds the position label, the slider and the maximum label.
    EXPECT_EQ(frame->GetReplayToolBar()->GetCommandIds(), (std::vector<int>{1610, 1609, 1611}));
    EXPECT_FALSE(replay->IsEnabled()) << "no model, no replay";
}

// A command line run from an HTML view's link (ExecuteCommandText) carries out its options and
// leaves the local service as the start left it: one that could not be opened at the start is
// not tried again, with its failure's box, at every link.
TEST_F(StartedDesktopTest, ALinksCommandLineLeavesTheServiceAsTheStartLeftIt) {
    qt->GetCommands().showAssistantHook = [](int page) { return page; };
    ASSERT_TRUE(qt->GetStart().InitInstance()) << log.Text();
    frame.reset(qt->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_GT(PluginServicePort.load(), 0) << "the start opened the service";
    // No service, as after a start that failed to open it.
    StopPluginToolkitServer();
    const std::filesystem::path model = folder / "linked.kiv";
    std::ofstream(model) << "Main = {};\n";
    std::string unattributed;
    EXPECT_TRUE(qt->GetStart().ExecuteCommandText("kivano -ed \"" + model.string() + "\"", unattributed));
    EXPECT_NE(FindScriptDocument(model.string()), nullptr) << "the link's option opened the file";
    EXPECT_EQ(PluginServicePort.load(), 0) << "a link's command line opened the service";
}

// The status line after a macro given as the command line's "mc" option has loaded a model and
// run its ten-step analysis: back to "Ready" with no job, though no event of the user follows.
TEST_F(StartedDesktopTest, TheStatusLineIsReadyAgainAfterAMacroRun) {
    qt->GetCommands().showAssistantHook = [](int page) { return page; };
    ASSERT_TRUE(qt->GetStart().InitInstance()) << log.Text();
    frame.reset(qt->GetMainFrame());
    ASSERT_NE(frame, nullptr);
    const std::filesystem::path macro = folder / "run.kivmcr";
    std::ofstream(macro) << "load \""
                         << (std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()
                         << "\"\noperation Main.Study.Kinematics\nrun\n";
    std::string unattributed;
    qt->GetStart().ExecuteCommandText("kivano -mc \"" + macro.string() + "\"", unattributed);
    // The program's output log tells when the analysis has ended.
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        return OutputLog().find("Kinematic analysis completed") != std::string::npos && worker->IsIdle() &&
               worker->NoGUIRequestPending();
    })) << OutputLog();
    // Only the program's own timers run from here on.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frame->GetStatusPane(0)->text() != QStringLiteral("  Ready") &&
           std::chrono::steady_clock::now() < giveUp)
        QTest::qWait(20);
    EXPECT_EQ(frame->GetStatusPane(0)->text().toStdString(), "  Ready");
    EXPECT_EQ(frame->GetStatusPane(1)->text().toStdString(), "");
}

// A model file with a misspelled class name, opened and loaded with F7: the load fails, the
// Output pane comes forward and the status line names the first error until the next load.
TEST_F(StartedDesktopTest, AFailedLoadShowsTheOutputPaneAndItsFirstErrorInTheStatusLine) {
    ASSERT_NO_FATAL_FAILURE(StartAndShow());
    QDockWidget* const output = ClosedOutputPane();
    ASSERT_NE(output, nullptr);
    ASSERT_FALSE(output->isVisible());

    const std::filesystem::path broken = folder / "broken.kiv";
    std::ofstream(broken) << "Main = {\n  KivSegg Rod = {};\n};\n";
    const std::filesystem::path good = folder / "good.kiv";
    std::ofstream(good) << "Main = {\n  KivFolder F = {};\n};\n";
    ASSERT_NE(OpenScriptFile(broken.string()), nullptr);
    QTest::keyClick(frame.get(), Qt::Key_F7);
    ASSERT_TRUE(SettleAfterLoad());
    ASSERT_TRUE(enginetest::PumpUntil([&] { return output->isVisible(); }))
        << "the Output pane comes forward";
    const std::string status = frame->GetStatusPane(1)->text().toStdString();
    EXPECT_NE(status.find("ERROR(PRS6)"), std::string::npos) << status;
    EXPECT_NE(status.find("broken.kiv(2)"), std::string::npos) << status;
    EXPECT_NE(status.find("'KivSegg'"), std::string::npos) << status;
    EXPECT_EQ(frame->GetStatusPane(0)->text().toStdString(), "  Ready");

    // The next load, a good one, clears it.
    ASSERT_NE(OpenScriptFile(good.string()), nullptr);
    QTest::keyClick(frame.get(), Qt::Key_F7);
    ASSERT_TRUE(SettleAfterLoad());
    ASSERT_TRUE(enginetest::PumpUntil([this] {
        return KivlangApp::GetApp()->IsModelLoaded() && frame->GetStatusPane(1)->text().isEmpty();
    })) << frame->GetStatusPane(1)->text().toStdString();
}

// A model that the engine loads but a window fails to take at the load's end (it throws a
// Kivano message as it hears of the load): loaded with F7, the load counts as failed, though the
// engine told its success before the windows heard of it: the log says so after the window's
// message, the Output pane comes forward, the status line names the message and an unattended
// run would end with a failure. The next load that every window takes is a good one again.
TEST_F(StartedDesktopTest, ALoadWhoseModelAWindowFailsToTakeIsReportedAsFailed) {
    ASSERT_NO_FATAL_FAILURE(StartAndShow());
    QDockWidget* const output = ClosedOutputPane();
    ASSERT_NE(output, nullptr);
    ASSERT_FALSE(output->isVisible());

    bool windowFails = true;
    int window = 0;
    UpdateController listener;
    listener.AddListener(&window, [&](const void*, std::int64_t hint, void* object) {
        if (windowFails && (GetWorkerNotifyType(hint, object) & WorkerNotification::LoadEnd) != 0)
            KivErrorInObject_IncompleteCodedError(&KivlangApp::GetApp()->GetMainFolder(),
                                                  "The window cannot show this model.", AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
    });
    const std::filesystem::path model = folder / "good.kiv";
    std::ofstream(model) << "Main = {\n  KivFolder F = {};\n};\n";
    const int failures = worker->GetFailureCount();
    ASSERT_NE(OpenScriptFile(model.string()), nullptr);
    QTest::keyClick(frame.get(), Qt::Key_F7);
    ASSERT_TRUE(SettleAfterLoad());
    EXPECT_TRUE(KivlangApp::GetApp()->IsModelLoaded()) << "the engine's model stays";
    ASSERT_TRUE(enginetest::PumpUntil([&] { return output->isVisible(); }))
        << "the Output pane comes forward";
    // The program's output log holds the engine's lines and the window's.
    const std::string text = OutputLog();
    const std::size_t loaded = text.find("Loaded successfully.");
    const std::size_t message = text.find("The window cannot show this model.");
    const std::size_t failed = text.find("Model loading failed: a window could not show the loaded model.");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(loaded, message) << text;
    EXPECT_LT(message, failed) << text;
    const std::string status = frame->GetStatusPane(1)->text().toStdString();
    EXPECT_EQ(status.rfind("Model loading failed: ", 0), 0u) << status;
    EXPECT_NE(status.find("The window cannot show this model."), std::string::npos) << status;
    EXPECT_EQ(worker->GetFailureCount(), failures + 1);

    windowFails = false;
    QTest::keyClick(frame.get(), Qt::Key_F7);
    ASSERT_TRUE(SettleAfterLoad());
    ASSERT_TRUE(enginetest::PumpUntil([this] {
        return KivlangApp::GetApp()->IsModelLoaded() && frame->GetStatusPane(1)->text().isEmpty();
    })) << frame->GetStatusPane(1)->text().toStdString();
    const std::string after = OutputLog();
    EXPECT_EQ(after.find("Model loading failed", failed + 1), std::string::npos) << after;
    EXPECT_EQ(worker->GetFailureCount(), failures + 1);
}

} // namespace
