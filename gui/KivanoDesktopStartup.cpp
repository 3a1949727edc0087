#include "gui/KivanoDesktopStartup.h"

#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/PluginService.h"
#include "gui/app/ToolsToolBar.h"
#include "gui/app/WorkerNotifyCallback.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/UpdateManager.h"
#include "gui/services/PluginWindows.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivanoWinGUIApp.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/TerminationSignals.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivGUIPlugin/PluginLauncher.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivanoStartup.h"
#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

#include <cstdio>

CrashCallback MakeDesktopCrashCallback() {
    return [](const std::string& text) {
        // A signal handler may not make windows: the dump file says it all then.
        if (IsCrashReportFromSignal())
            return;
        CKivanoApp* app = CKivanoApp::GetApp();
        if (app == nullptr || QThread::currentThread() != app->thread()) {
            std::fputs(text.c_str(), stderr);
            std::fputc('\n', stderr);
            return;
        }
        ShowMessageBox(text, "Kivano", MessageBoxIcon::Error, MessageBoxButtons::Ok);
    };
}

KivanoDesktopStartup::KivanoDesktopStartup(int& argc, char** argv, StepObserver observer)
    : m_observer(std::move(observer)) {
    try {
        // The logger exists before anything else; Kivano's start-up writes its first record.
        LogSystem::Instance();
        Step("logger");
        InstallCrashHandler(MakeDesktopCrashCallback());
        Step("crash callback");
        GetProductVersionInfo();
        Step("build identity");
        // The window-state root comes after the worker (below); the module's other services start
        // with the libraries.
        KivanoModule gui = GuiModule();
        gui.start = &StartGuiServices;
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), gui};
        KivanoStartup(modules);
        m_libraries = true;
        Step("library objects");
        auto application = std::make_unique<KivanoWinGUIApp>();
        const ProgramFolders folders = GetProgramFolders();
        const auto given = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
        application->SetFolders(
            given(folders.installFolder), given(folders.executablePath), given(folders.commonAppData),
            given(folders.appData), given(folders.localAppData), given(folders.userFiles),
            given(folders.temporaryRoot), folders.hostName.c_str(), folders.userName.c_str());
        m_languageApp = application.get();
        Step("language application");
        m_worker = StartKivanoWorker(WorkerNotifyCallback, std::move(application));
        // The callback writes the rows the worker held back only before what it hands the windows.
        m_worker->SetCallbackWritesHeld(true);
        Step("worker");
        KivWorkspaceGlobalRoot::CreateInstance();
        m_workspaceRoot = true;
        Step("window-state root");
        m_app = std::make_unique<CKivanoApp>(argc, argv);
        m_app->SetLanguageApp(m_languageApp);
        // While the way down waits for the worker, the notifications it hands this thread are
        // delivered (answered without a user interface once the main window is gone).
        m_worker->SetExitWaitHandler([app = m_app.get()] { DeliverWaitingNotifications(*app); });
        Step("application object");
        m_app->OpenInstanceQueue();
        Step("single-instance socket");
        InstallDesktopDisplayLastErrorHook();
        InstallPluginLauncherHooks();
        // A plug-in a macro started is watched as one started from its button: the poll of
        // running plug-ins, on this thread, shows a failed one and starts it again.
        InstallStartedPluginWatch([app = m_app.get(), language = m_languageApp] {
            app->GetIdle().PostTask([language] { StartTimer(PluginPollTimer(language)); });
        });
        Step("error-display hook");
        GetUpdateManager();
        Step("update bus");
        RunningPlugins::Instance();
        Step("registries");
        m_signals = std::make_unique<TerminationSignals>();
    } catch (...) {
        TearDown();
        throw;
    }
}

KivanoDesktopStartup::~KivanoDesktopStartup() {
    TearDown();
}

void KivanoDesktopStartup::TearDown() {
    // A signal now ends the process at once.
    m_signals.reset();
    // The local service, the start's last step, goes first: it answers the calls that wait and
    // refuses new ones; a client's operation that runs ends with the worker, and the service
    // stops once that has answered.
    ClosePluginToolkitServer();
    InstallDisplayLastErrorHook(nullptr);
    InstallControlKeyQuery(nullptr);
    InstallWindowActivation(nullptr);
    InstallStartedPluginWatch(nullptr);
    GetScriptModelHooks().loadModel = nullptr;
    GetScriptModelHooks().application = nullptr;
    GetModelTreeHooks().application = nullptr;
    SetDocumentationViewer({});
    SetDocumentationApplication(nullptr);
    Step("down: error-display hook");
    if (m_app) {
        // The main window goes before the application object that owns its services; the
        // socket goes with the application object. The worker ends first: with the window out of
        // the application, a notification it waits in gets the answer without a user interface,
        // and the model is closed only once the worker has ended.
        QWidget* window = m_app->GetMainWindow();
        m_app->SetMainWindow(nullptr);
        if (m_worker != nullptr) {
            m_worker->RequestExit(2);
            Step("down: worker's exit");
        }
        StopPluginToolkitServer();
        if (window != nullptr) {
            delete window;
            Step("down: main window");
        }
        m_app.reset();
        Step("down: application object");
    }
    if (m_workspaceRoot) {
        KivWorkspaceGlobalRoot::DestroyInstance();
        m_workspaceRoot = false;
        Step("down: window-state root");
    }
    if (m_worker != nullptr) {
        StopKivanoWorker();
        m_worker = nullptr;
        m_languageApp = nullptr;
        Step("down: worker");
    }
    if (m_libraries) {
        KivanoShutdown();
        m_libraries = false;
        Step("down: library objects");
    }
}

void KivanoDesktopStartup::Step(std::string_view name) {
    if (m_observer)
        m_observer(name);
}
