#pragma once
// CKivanoApp: the desktop application object, one per process, on Qt's application object. It
// keeps what every part of the desktop reads (the main window, the model's main file and the
// selected operation), runs the idle passes and delivers the events, and owns the parts it hands
// out, each with its own contract:
//
//   AppIdle         the idle functions and the task queue through which any thread hands work
//                   to the user-interface thread
//   AppStart        the start and the command line
//   AppFolders      the program's folders
//   AppWindowState  the window state in the settings file and the layouts
//   AppDocuments    the files the desktop opens and saves, the recent files, the printer
//   AppTemplates    new models from templates
//   AppCommands     the commands of the main window, the special command texts, the assistant
//   AppUpdates      the update check
//
// Beside them it holds the single-instance queue on which later starts hand over model files,
// the two logs of this instance and the background threads. An idle pass runs AppIdle's step
// (the idle functions of its count and at most one queued task, the newest), then at most one
// request of the single-instance queue.

#include "gui/app/AppCommands.h"
#include "gui/app/AppDocuments.h"
#include "gui/app/AppFolders.h"
#include "gui/app/AppIdle.h"
#include "gui/app/AppStart.h"
#include "gui/app/AppTemplates.h"
#include "gui/app/AppUpdates.h"
#include "gui/app/AppWindowState.h"
#include "gui/shell/BackgroundThreadList.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>

class CKivanoLogs;
class KivOperation;
class KivlangApp;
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

    // --- Program folders -------------------------------------------------------------------------

    AppFolders& GetFolders() { return *m_folders; }
    const AppFolders& GetFolders() const { return *m_folders; }

    // --- Logs and background threads ----------------------------------------------------------

    CKivanoLogs& GetLogs() { return *m_logs; }
    // Sets the logs' folder to the per-version data folder and opens them; false when no logs
    // could be had (the program goes on without them).
    bool OpenLogs();
    BackgroundThreadList& GetBackgroundThreads() { return m_backgroundThreads; }

    // --- The language application, its model's main file and the selected operation --------

    // The language application whose model the desktop shows (the worker's), handed over by the
    // start; null until then.
    void SetLanguageApp(KivlangApp* application) { m_languageApp = application; }
    KivlangApp* GetLanguageApp() const { return m_languageApp; }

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

    // --- Start-up and the command line -------------------------------------------------------

    // The application's start and its command line.
    AppStart& GetStart() { return *m_start; }

    // --- The main window and the window state in the settings file -------------------------

    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* GetMainWindow() const { return m_mainWindow; }
    // The main window as the frame; null, after the box "Mainframe not initialized" or
    // "Unexpected mainframe type", when there is none or it is another window.
    CMainFrame* GetMainFrame() const;
    // The window state in the settings file and the layouts.
    AppWindowState& GetWindowState() { return *m_windowState; }

    // --- Documents, projects and templates -----------------------------------------------------

    AppDocuments& GetDocuments() { return *m_documents; }
    // Opens a file by its extension (AppDocuments::OpenDocumentFile): the one door through which
    // the File menu, dropped files, the command line and other starts open files. True when it
    // gave a document or switched the project, false when nothing was opened.
    virtual bool OpenDocumentFile(const std::string& path);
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

    // The language application, the model's main file and the complete name of the selected
    // operation, and the window state that keeps them.
    KivlangApp* m_languageApp = nullptr;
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

    // The start and the command line.
    std::unique_ptr<AppStart> m_start;

    // Documents and templates, and the commands.
    std::unique_ptr<AppDocuments> m_documents;
    std::unique_ptr<AppTemplates> m_templates;
    std::unique_ptr<AppCommands> m_commands;
};
