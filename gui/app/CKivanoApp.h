#pragma once
// CKivanoApp: the desktop application object, one per process, on Qt's application object. It
// owns the services of the process: the idle processing and the task queue (AppIdle) through
// which any thread hands work to the user-interface thread, the single-instance queue on which
// later starts hand over model files, the program's folders (AppFolders), the two logs of this
// instance, and the background threads.
//
// An idle pass (AppIdle) runs the idle functions of its count and at most one queued task (the
// newest), then at most one request of the single-instance queue.

#include "gui/app/AppCommands.h"
#include "gui/app/AppDocuments.h"
#include "gui/app/AppFolders.h"
#include "gui/app/AppIdle.h"
#include "gui/app/AppTemplates.h"
#include "gui/app/AppUpdates.h"
#include "gui/app/AppWindowState.h"
#include "gui/shell/BackgroundThreadList.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CKivanoLogs;
class CProgramArgParser;
class ProgramArgOption;
class KivOperation;
class CMainFrame;
class SingleInstanceQueue;

class CKivanoApp : public QApplication {
    Q_OBJECT
public:
    // `argc` must outlive the object, as Qt's application object asks.
    CKivanoApp(int& argc, char** argv);
    // Destroys queued tasks without running them, stops the background threads, closes the
    // logs, removes the single-instance socket and this process's temporary folder.
    ~CKivanoApp() override;

    // The application object of the process, or null.
    static CKivanoApp* GetApp();

    // --- Idle processing and the task queue -------------------------------------------------

    // The idle functions and the task queue.
    AppIdle& GetIdle() { return *m_idle; }
    // One idle pass (see above); true when more idle processing is wanted at once. Exceptions
    // of idle functions and tasks leave it (an empty function throws std::bad_function_call).
    virtual bool OnIdle(long count);
    // Whether the application was asked to quit (Qt's quit event).
    bool IsQuitRequested() const { return m_quitRequested; }

    // --- The single-instance queue ------------------------------------------------------------

    // Makes this process's queue (once); false when it could not be made (logged).
    bool OpenInstanceQueue();
    SingleInstanceQueue* GetInstanceQueue() const { return m_instanceQueue.get(); }
    // Opens a file by its extension (AppDocuments::OpenDocumentFile): the one door through which
    // the File menu, dropped files, the command line and other starts open files. True when it
    // gave a document or switched the project, false when nothing was opened.
    virtual bool OpenDocumentFile(const std::string& path);
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* GetMainWindow() const { return m_mainWindow; }

    // --- Program folders -------------------------------------------------------------------------

    AppFolders& GetFolders() { return *m_folders; }
    const AppFolders& GetFolders() const { return *m_folders; }

    // --- Logs and background threads ----------------------------------------------------------

    CKivanoLogs& GetLogs() { return *m_logs; }
    // Sets the logs' folder to the per-version data folder and opens them; false when no logs
    // could be had (the program goes on without them).
    bool OpenLogs();
    BackgroundThreadList& GetBackgroundThreads() { return m_backgroundThreads; }

    // --- The model's main file and the selected operation ------------------------------------

    // The full path of the model's main file; empty when none. Saved and restored with the
    // application's part of the window state.
    const std::string& GetMainFile() const { return m_mainFile; }
    void SetMainFile(std::string path) { m_mainFile = std::move(path); }
    // The complete name of the selected operation; empty when none. Written by the operation
    // selection, saved and restored with the window state.
    const std::string& GetSelectedOperationName() const { return m_selectedOperation; }
    void SetSelectedOperationName(std::string name) { m_selectedOperation = std::move(name); }
    // The selected operation of a completely loaded model (a reference stands for its target);
    // null without such a model and for a name that names no operation.
    KivOperation* GetSelectedOperation() const;
    // Makes the operation of that complete name the selected one; false with the reason (when
    // asked for) when there is no model, no such operation, or the engine refuses.
    bool SelectOperation(const std::string& name, std::string* reason = nullptr);

    // --- Start-up and the command line (CKivanoAppStart.cpp) -------------------------------------

    // The application's start: command line, forwarding to a running instance, folders, logs,
    // settings files, settings script and logging, main window, the command-line document, the
    // engine's environment, the start-up macro and the options. False when the process is to
    // end without an event loop (the file went to a running instance, or no main window).
    bool InitInstance();
    // The option table of the command line and of the HTML views' command links.
    const CProgramArgParser& GetOptionParser();
    // Carries out the options in their order.
    void HandleCommandLineOptions(const std::vector<ProgramArgOption>& options);
    // Parses a command text (its first word the program's name) and carries its options out;
    // `unattributed` receives the text no option took. Always true.
    bool ExecuteCommandText(const std::string& text, std::string& unattributed);
    // Makes the command container run the HTML views' command links through ExecuteCommandText.
    void InstallCommandRunner();
    // The "mc" option: a macro file, the name of a KivStringVar holding macro text, or macro text.
    void RunMacroArgument(const std::string& value);
    // The exit status of an unattended start ("ni"): 1 when the start or the engine's work
    // failed (a document that did not open, a failed load, macro command or operation), else 0.
    int GetNonInteractiveExitStatus() const;
    // Macro text for the engine: gathered while the start carries out its options, else handed
    // to the engine at once.
    void AddEngineMacroText(const std::string& text);
    // The document the command line opened at start; empty otherwise.
    const std::string& GetCommandLineDocument() const { return m_commandLineDocument; }

    // --- The main window and the window state in the settings file -------------------------

    // The main window as the frame; null, after the box "Mainframe not initialized" or
    // "Unexpected mainframe type", when there is none or it is another window.
    CMainFrame* GetMainFrame() const;
    // The window state in the settings file and the layouts.
    AppWindowState& GetWindowState() { return *m_windowState; }

    // --- Documents, projects and templates -----------------------------------------------------

    AppDocuments& GetDocuments() { return *m_documents; }
    AppTemplates& GetTemplates() { return *m_templates; }

    // --- Commands -----------------------------------------------------------------------------

    // The commands of the main window, the special command texts and the assistant.
    AppCommands& GetCommands() { return *m_commands; }

    // --- Update check ---------------------------------------------------------------------------

    AppUpdates& GetUpdates() { return *m_updates; }

protected:
    // Passes the event on; a Kivano message thrown by a handler is shown in an error box, any
    // other exception goes to the crash handling.
    bool notify(QObject* receiver, QEvent* event) override;
    bool event(QEvent* event) override;
    // Brings the main window forward after a request of another start: restores it when it
    // is minimised, raises and activates it.
    virtual void RaiseMainWindow();

private:
    void HandleInstanceRequest(const std::string& request);

    // The model's main file and the complete name of the selected operation, and the window
    // state that keeps them.
    std::string m_mainFile;
    std::string m_selectedOperation;
    std::unique_ptr<AppWindowState> m_windowState;

    // Idle processing.
    std::unique_ptr<AppIdle> m_idle;
    int m_notifyDepth = 0;
    bool m_quitRequested = false;

    // The single-instance queue and the window it brings forward.
    std::unique_ptr<SingleInstanceQueue> m_instanceQueue;
    QPointer<QWidget> m_mainWindow;

    // Program folders and the update check.
    std::unique_ptr<AppFolders> m_folders;
    std::unique_ptr<AppUpdates> m_updates;

    std::unique_ptr<CKivanoLogs> m_logs;
    BackgroundThreadList m_backgroundThreads;

    // The command line.
    std::unique_ptr<CProgramArgParser> m_optionParser;
    std::string m_commandLineDocument;
    // While the start carries out its options: the engine's work they ask for (the start-up
    // macro, the operation, the class operation), gathered to reach the engine as one macro text
    // in the command line's order, and whether the engine is to end unattended after it.
    std::optional<std::string> m_startMacroText;
    bool m_startNonInteractive = false;
    bool m_startFailed = false;

    // Documents and templates, and the commands.
    std::unique_ptr<AppDocuments> m_documents;
    std::unique_ptr<AppTemplates> m_templates;
    std::unique_ptr<AppCommands> m_commands;
};
