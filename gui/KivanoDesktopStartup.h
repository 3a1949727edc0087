#pragma once
// The desktop's start-up objects, brought up in one explicit order before the application's
// start runs, and taken down in the reverse order:
//
//    1. the logger ("LogSystem initialized" its first record)
//    2. the crash callback (kept when one is installed already)
//    3. the build identity
//    4. the library objects and the class registry (Kivano's start-up with the desktop's modules)
//    5. the desktop's language application (KivanoWinGUIApp)
//    6. the worker, with the desktop's notification callback
//    7. the window-state root
//    8. the application object (CKivanoApp)
//    9. the single-instance socket "ZRT_<pid>"
//   10. the error-display hook of DisplayLastError
//   11. the update bus
//   12. the process-wide registries, empty
//
// Termination signals end the event loop from then on, so the same way down runs after them.
//
//   KivanoDesktopStartup startup(argc, argv);
//   if (startup.GetApp().GetStart().InitInstance()) startup.GetApp().exec();

#include "core/CrashHandler.h"

#include <functional>
#include <memory>
#include <string_view>

class AWorker;
class CKivanoApp;
class KivanoWinGUIApp;
class TerminationSignals;

// The desktop's crash callback: outside a signal handler, on the user-interface thread of a
// running application, the text is shown in an error box; from a signal handler nothing more
// than the dump file is written (a signal handler may not show windows), and elsewhere the
// text goes to standard error.
CrashCallback MakeDesktopCrashCallback();

class KivanoDesktopStartup {
public:
    // Told the name of each object once it stands (tests follow the order with it).
    using StepObserver = std::function<void(std::string_view step)>;

    // `argc` must outlive the object (Qt's application object keeps it).
    KivanoDesktopStartup(int& argc, char** argv, StepObserver observer = {});
    // The main window, the socket, the application object, the window-state root, the worker
    // with the language application, and the libraries, in this order; the error-display hook is
    // removed. The crash callback stays for the rest of the process.
    ~KivanoDesktopStartup();
    KivanoDesktopStartup(const KivanoDesktopStartup&) = delete;
    KivanoDesktopStartup& operator=(const KivanoDesktopStartup&) = delete;

    CKivanoApp& GetApp() { return *m_app; }
    KivanoWinGUIApp* GetLanguageApp() const { return m_languageApp; }
    AWorker* GetWorker() const { return m_worker; }

private:
    void Step(std::string_view name);
    void TearDown();

    StepObserver m_observer;
    bool m_libraries = false;
    bool m_workspaceRoot = false;
    KivanoWinGUIApp* m_languageApp = nullptr;
    AWorker* m_worker = nullptr;
    std::unique_ptr<CKivanoApp> m_app;
    // SIGTERM, SIGINT and SIGHUP end the event loop while the application object stands.
    std::unique_ptr<TerminationSignals> m_signals;
};
