#pragma once
// The desktop's engine tests: Kivano started as the desktop starts it, the program's
// application object, a real worker on its own thread with the desktop's language application
// and notification callback, and the real main window. The test's own thread is the user
// interface's: it waits for the worker only while handling events, since the worker hands each
// notification to it and waits.

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/PluginService.h"
#include "gui/app/WorkerNotifyCallback.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivanoWinGUIApp.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/tests/AppFoldersSupport.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivGUIPlugin/PluginServiceRecord.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/tests/Eventually.h"
#include "gui/GuiModule.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace enginetest {

// Handles events until the condition holds; false after the hang guard.
inline bool PumpUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + kiv_test::kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<KivanoModule> modules = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                             KivGUIPluginModule()};
        modules.insert(modules.end(), testModules.begin(), testModules.end());
        modules.push_back(GuiModule());
        KivanoStartup(modules);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<CKivanoApp>(argc, argv);
        auto application = std::make_unique<KivanoWinGUIApp>();
        application->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                (folder / "tmp").string().c_str(), nullptr, nullptr);
        guiApp = application.get();
        // The language application is handed over as the start hands it: to the application
        // object, the editor's documents, the model tree's object lookup and the documentation
        // links.
        qt->SetLanguageApp(guiApp);
        GetScriptModelHooks().application = [this] { return guiApp; };
        GetModelTreeHooks().application = [this] { return guiApp; };
        SetDocumentationApplication(guiApp);
        worker = StartKivanoWorker(WorkerNotifyCallback, std::move(application));
        ASSERT_NE(worker, nullptr);
        worker->SetCallbackWritesHeld(true);
        // As the desktop's start does: a worker stopped while it hands this thread a
        // notification has it delivered meanwhile.
        worker->SetExitWaitHandler([app = qt.get()] { DeliverWaitingNotifications(*app); });
        if (withFrame)
            MakeFrame();
    }
    void TearDown() override {
        PumpUntil(
            [this] { return worker == nullptr || (worker->IsIdle() && worker->NoGUIRequestPending()); });
        // A test that starts the process's local service stops it: its handlers hold this
        // test's worker, and the next test's plug-ins would find its port.
        EXPECT_FALSE(WaitForPluginService(std::chrono::milliseconds(0)).has_value())
            << "the test left the local service published";
        StopPluginToolkitServer();
        qt->SetMainWindow(nullptr);
        SetDocumentationApplication(nullptr);
        GetScriptModelHooks().application = nullptr;
        GetModelTreeHooks().application = nullptr;
        frame.reset();
        if (appFolders != nullptr)
            SettingsStorageImpl().ResetForTests();
        StopKivanoWorker();
        qt.reset();
        appFolders.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The application's main window on the test's worker. The test's log capture stays: the
    // user's setting ActiveLogs is the capture's own configuration, which the window's idle
    // refresh hands to the logger unchanged. Without the application's commands no assistant
    // window opens: the assistant answers at once, on the page it was asked for.
    void MakeFrame() {
        auto* settings = dynamic_cast<KivlangSettingsRoot*>(guiApp->GetSettingsRoot(true));
        ASSERT_NE(settings, nullptr);
        settings->GetLogging().GetActiveLogs().SetStringAt(ACollectedStr::Collect("ALL=TRACE"), 0);
        if (!withApplicationCommands)
            qt->GetCommands().showAssistantHook = [](int page) { return page; };
        frame = std::make_unique<CMainFrame>(qt.get(), worker);
        ASSERT_TRUE(frame->Create());
        qt->SetMainWindow(frame.get());
    }

    // The program's folders in the test's folder and this run's session file open in the settings
    // storage at layout "L1", as after a start: where the main window's closing saves the window
    // state and the user's settings.
    void OpenSessionSettings() {
        appFolders = std::make_unique<apptest::ScopedAppFolders>(folder);
        qt->GetFolders().SetUpFolders();
        std::filesystem::create_directories(std::filesystem::path(GetSessionFilePath()).parent_path());
        ASSERT_TRUE(SettingsStorage()->Open(GetSessionFilePath(), false));
        SettingsStorage()->SelectLayout(u"L1");
    }

    // Runs the function on the worker's thread and handles events until it has returned.
    bool OnWorker(std::function<void()> function) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        worker->PostFunction(
            [function = std::move(function), done] {
                function();
                done->store(true);
            },
            0);
        return PumpUntil([&] { return done->load(); });
    }

    // Loads the model and handles events until the load has ended and the desktop's work after
    // it (the operation toolbar's default selection, handed to the worker at an idle pass) is
    // taken, so that a request of the test is not refused while that one waits.
    bool Load(const std::string& path, const std::string& arguments = "") {
        if (worker->LoadModelFile(path.c_str(), arguments.c_str()) != 0)
            return false;
        return SettleAfterLoad() && KivlangApp::GetApp()->IsModelLoaded();
    }
    // Chooses the operation, handles events until the worker has taken it and is idle again (a
    // run is refused until then), runs it and handles events until the worker is idle with
    // nothing for the user interface; false at the first step that fails.
    bool ChooseAndRun(KivObject* operation) {
        const auto settled = [this] { return worker->IsIdle() && worker->NoGUIRequestPending(); };
        return operation != nullptr && worker->ChooseOperation(operation) == 0 &&
               PumpUntil([&] { return worker->IsOperationSelected(operation) && settled(); }) &&
               worker->RunOperation() == 0 && PumpUntil(settled);
    }
    // The idle passes the desktop's event loop runs when its events are handled, until one says
    // nothing is left for a later pass: the toolbars' and menus' commands follow the engine's
    // state there, and the panes refresh what a step changed.
    void IdlePasses() {
        for (long count = 0; qt->OnIdle(count); ++count) {
        }
    }
    // Handles events until the worker is idle with nothing for the user interface, runs one idle
    // pass (where the desktop hands its work after a load to the worker) and waits again.
    bool SettleAfterLoad() {
        const auto settled = [this] { return worker->IsIdle() && worker->NoGUIRequestPending(); };
        if (!PumpUntil(settled))
            return false;
        qt->OnIdle(0);
        return PumpUntil(settled);
    }

    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-gui-engine");
    std::unique_ptr<CKivanoApp> qt;
    KivanoWinGUIApp* guiApp = nullptr;
    AWorker* worker = nullptr;
    std::unique_ptr<CMainFrame> frame;
    bool withFrame = true;
    // The modules of a test's own classes, started before the desktop's.
    std::vector<KivanoModule> testModules;
    // The main window asks the application when it closes and opens the assistant at start.
    bool withApplicationCommands = false;
    // Set by OpenSessionSettings.
    std::unique_ptr<apptest::ScopedAppFolders> appFolders;
};

// Acts on the modal dialog of the given class name as soon as one is open; once.
class ModalResponder : public QObject {
public:
    ModalResponder(const char* className, std::function<void(QWidget*)> act)
        : m_className(className), m_act(std::move(act)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Look(); });
        m_timer.start();
    }
    bool Acted() const { return m_acted; }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_acted || modal == nullptr || !modal->inherits(m_className))
            return;
        m_acted = true;
        m_timer.stop();
        m_act(modal);
    }
    const char* m_className;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    bool m_acted = false;
};

} // namespace enginetest
