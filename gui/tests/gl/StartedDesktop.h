#pragma once
// The desktop started as its main starts it, on a real X server, for the tests that drive it as a
// person does: every XDG folder in the test's own folder, the command line's words (a model file
// or a macro) as the test sets them before Start, the frames read back single-sampled, and the
// event loop turned with the idle passes that the program's loop runs.
//
//   class MyTest : public StartedDesktop {
//   protected:
//       MyTest() : StartedDesktop("kivano-mine") {}
//       void SetUp() override { words.push_back(...); ASSERT_NO_FATAL_FAILURE(Start()); ... }
//   };

#include "gui/KivanoDesktopStartup.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/KivanoWinGUIApp.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/ScopedVariable.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/tests/Eventually.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

class StartedDesktop : public ::testing::Test {
protected:
    // Turns of the event loop with the idle passes that a program at rest goes through: enough for
    // any repaint, timer of no delay or idle work the turns cause to have run.
    static constexpr int kRestTurns = 200;

    // The test's folder is a fresh one named after `folderName`.
    explicit StartedDesktop(const char* folderName)
        : folder(registrytest::FreshFolder(folderName)) {}

    // Starts the program with `words` as its command line, as far as its first window.
    void Start() {
        ASSERT_TRUE(madeFolders);
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(words.size());
        startup = std::make_unique<KivanoDesktopStartup>(argc, argv.data());
        // The frames are read back single-sampled.
        auto* settings =
            dynamic_cast<KivWinGUISettingsRoot*>(startup->GetLanguageApp()->GetSettingsRoot(true));
        ASSERT_NE(settings, nullptr);
        settings->Model_View->AntiAlias->Data()[0] = 0;
        settings->Chart->Chart_View->AntiAlias->Data()[0] = 0;
        // The assistant is a modal dialog: the test sees the pages it is asked to open.
        App().GetCommands().showAssistantHook = [](int page) { return page; };
        ASSERT_TRUE(App().GetStart().InitInstance()) << log.Text();
        QApplication::setActiveWindow(&MainFrame());
    }
    // Starts the program as Start does, with Model View 1's frames kept for reading back, until
    // the model of the command line is loaded and Model View 1, in front, shows it.
    void StartShowingTheModel() {
        ASSERT_NO_FATAL_FAILURE(Start());
        CModelView& view = ModelView(2001);
        view.GetDrawing().SetFrameCaptureForTests(true);
        ASSERT_TRUE(RunUntil([&] { return Settled() && KivlangApp::GetApp()->IsModelLoaded(); }))
            << log.Text();
        ASSERT_TRUE(RunUntil([&] { return view.IsSeen() && view.GetModelFrameCount() > 0; }))
            << "Model View 1 is in front and shows the model";
    }
    void TearDown() override {
        if (startup != nullptr)
            Settle();
        startup.reset();
        SettingsStorageImpl().ResetForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

public:
    CKivanoApp& App() { return startup->GetApp(); }
    CMainFrame& MainFrame() { return *App().GetMainFrame(); }
    AWorker& Worker() { return *startup->GetWorker(); }
    // The model view of the pane (2001 to 2004: Model View 1 to 4).
    CModelView& ModelView(int paneId) {
        return qobject_cast<CModelViewPane*>(MainFrame().GetPane(paneId))->GetView();
    }

    // Handles events and idle passes, as the program's loop does, until the condition holds.
    bool RunUntil(const std::function<bool()>& condition) {
        return kiv_test::Eventually([&] {
            Turn();
            return condition();
        });
    }
    // One turn of the program's loop: the events waiting, then the idle passes.
    void Turn() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (long count = 0; App().OnIdle(count); ++count) {
        }
    }
    // The program left alone for kRestTurns turns of its loop.
    void Rest() {
        for (int i = 0; i < kRestTurns; ++i)
            Turn();
    }
    bool Settled() { return Worker().IsIdle() && Worker().NoGUIRequestPending(); }
    bool Settle() {
        return RunUntil([this] { return Settled(); });
    }
    // Clicks the tab of the main window's dock tab strips that reads the text; false when none.
    bool ClickTab(const QString& text) {
        for (QTabBar* tabs : MainFrame().findChildren<QTabBar*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (menutest::Plain(tabs->tabText(i)) == text && tabs->isVisible()) {
                    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                    return true;
                }
        return false;
    }

protected:
    registrytest::LogCapture log;
    std::filesystem::path folder;
    kiv_test::ScopedVariable dataHome{"XDG_DATA_HOME", (folder / "data").string()};
    kiv_test::ScopedVariable configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    kiv_test::ScopedVariable configDirs{"XDG_CONFIG_DIRS", (folder / "etc").string()};
    kiv_test::ScopedVariable dataDirs{"XDG_DATA_DIRS", (folder / "share").string()};
    kiv_test::ScopedVariable documents{"XDG_DOCUMENTS_DIR", (folder / "documents").string()};
    kiv_test::ScopedVariable runtime{"XDG_RUNTIME_DIR", (folder / "runtime").string()};
    bool madeFolders = std::filesystem::create_directories(folder / "documents") &&
                       std::filesystem::create_directories(folder / "runtime") && [this] {
                           std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all,
                                                        std::filesystem::perm_options::replace);
                           return true;
                       }();
    MessageBoxRecorder boxes;
    // The command line: the program's name, then what the test adds before Start.
    std::vector<std::string> words{"kivano"};
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<KivanoDesktopStartup> startup;
};
