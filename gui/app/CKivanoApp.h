#pragma once
// CKivanoApp: the desktop application object, one per process, on Qt's application object. It
// owns the services of the process: the idle processing and the task queue (AppIdle) through
// which any thread hands work to the user-interface thread, the single-instance queue on which
// later starts hand over model files, the program's folders, the two logs of this instance, and
// the background threads.
//
// An idle pass (AppIdle) runs the idle functions of its count and at most one queued task (the
// newest), then at most one request of the single-instance queue.

#include "gui/app/AppIdle.h"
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

class ACommandContainer;
class CKivanoLogs;
class CProgramArgParser;
class ProgramArgOption;
class KivOperation;
class CMainFrame;
class QPrinter;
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
    // Opens a file by its extension (the editor, a project switch, the desktop's opener); true
    // when it gave a document or switched the project, false when nothing was opened.
    virtual bool OpenDocumentFile(const std::string& path);
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* GetMainWindow() const { return m_mainWindow; }

    // --- Program folders -------------------------------------------------------------------------

    // Finds and makes the program's folders (the process's current folder is left alone). A
    // folder that cannot be made asks whether to go on; No or Cancel ends the process with
    // status 1.
    void SetUpFolders();
    // Makes the folder base/first/second (the parts given) and stores its path in the target;
    // with `create` false the folder is only looked for. Asks the user when it cannot be had.
    void MakeDataFolder(std::string& target, const std::string& base, const char* first, const char* second,
                        bool create = true);
    const std::string& GetProgramFolder() const { return m_programFolder; }
    const std::string& GetInstallFolder() const { return m_installFolder; }
    const std::string& GetRoamingDataFolder() const { return m_roamingDataFolder; }
    const std::string& GetLocalDataFolder() const { return m_localDataFolder; }
    const std::string& GetCommonDataFolder() const { return m_commonDataFolder; }
    const std::string& GetDocumentsFolder() const { return m_documentsFolder; }
    const std::string& GetVersionDocumentsFolder() const { return m_versionDocumentsFolder; }
    const std::string& GetTemporaryFolder() const { return m_temporaryFolder; }
    const std::string& GetAssistFolder() const { return m_assistFolder; }
    const std::string& GetDocumentationFolder() const { return m_documentationFolder; }
    const std::string& GetHelpFilePath() const { return m_helpFilePath; }
    // Opens the desktop's file manager at the folder of the file (a name without a folder as
    // it is); a refusal is shown in a box.
    void OpenExplorerAt(std::string_view filePath);
    // The folder that OpenExplorerAt opens for the path.
    static std::string ExplorerFolderOf(std::string_view filePath);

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
    // Opens the model text where the object of that complete name is declared (its own
    // declaration, else its nearest declared owner's), at its line; nothing for a name that
    // resolves to nothing.
    void EditObjectDefinition(const std::string& completeName);

    // The start page in the assistant folder, and the recent lists in the user's data folder.
    std::string GetGettingStartedPath() const;
    std::string GetRecentFilesListPath() const;
    std::string GetRecentWorkspaceFilesListPath() const;

    // The registry of the HTML views' command targets, through which their about:kivano links
    // run (see gui/kit/ACommandContainer.h).
    static ACommandContainer& GetCommandContainer();

    // Installs the demo package of that name after asking, into a folder the user chooses (see
    // gui/shell/DemoPackages.h); Cancel runs nothing.
    void InstallDemoPackage(const std::string& package);
    // Runs the package's install or pre-install script with the target and description folders.
    bool RunDemoPackageScript(const std::string& package, const std::string& targetFolder,
                              const std::string& descriptionFolder, bool preInstall);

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
    // The index of the current layout: 0 standard, 1 compact, 2 tiled.
    int GetActiveLayoutNumber() const { return m_activeLayoutNumber; }
    void SetActiveLayoutNumber(int number) { m_activeLayoutNumber = number; }
    // Saves the main window's docks, bars and geometry into the current layout of the open
    // settings file, then the application's own state (SaveCustomState).
    void SaveState();
    // Restores the main window from the current layout (when it holds a state), then the
    // application's own state; false when the layout holds no window state.
    bool LoadState();
    // The application's own state: the selected operation, the open editor files, the main file
    // and the layout, in the "ZRT_UI" streams of the open settings file.
    void SaveCustomState();
    void LoadCustomState();
    // Switches to another settings file (a project, the session file, a copy of the open file).
    void OpenSettingsFile(std::string path, bool saveCopy, bool refuseExisting, bool skipSaving);
    // Prepares the panes, holds the redrawing until a later idle pass and loads the state.
    bool LoadLayoutState();
    // Saves every editor document that is modified or has no file; false when one save failed
    // (the later ones are then not saved).
    bool SaveModifiedScriptDocuments();

    // --- Layouts ------------------------------------------------------------------------------

    // Makes the named layout current and shows it.
    void SwitchLayout(const std::u16string& name);
    void OnSaveLayouts();
    void OnSaveCurrentLayout();
    // Saves the current layout into the user default as "L1", "L2" or "L3" (index 0 to 2).
    void OnSaveCurrentLayoutAs(int index);
    void RestoreAllLayouts();
    void OnRestoreLayouts();
    void OnRestoreCurrentLayout();
    void OnFactoryReset();
    // The user default settings file and the factory default beside the program.
    std::string GetUserDefaultSettingsPath() const;
    std::string GetFactoryDefaultSettingsPath() const;

    // --- Documents and projects ---------------------------------------------------------------

    void OnFileOpen();
    void OnSaveAll();
    // Asks to save the modified and new editor documents; false when the user cancelled or a
    // save failed (the main window's closing is then called off).
    bool SaveAllModified();
    void OnOpenProject();
    void OnSaveProjectAs();
    void OnCloseProject();
    void OnNewInclude();
    // Print Setup: the page set-up dialog on the application's printer, whose choices the next
    // print starts from.
    void OnFilePrintSetup();
    QPrinter& GetPrinter();
    // The recent files of the File menu (ten, newest first), kept in the open settings file.
    void AddToRecentFileList(const std::string& path);
    std::vector<std::string> GetRecentFileList() const;

    // --- Commands -----------------------------------------------------------------------------

    // Hands the application's commands of the main window's command table to their handlers,
    // each inside the command guard.
    void ConnectCommands(CMainFrame& frame);
    // Makes the operation of that complete name the selected one; false with the reason (when
    // asked for) when there is no model, no such operation, or the engine refuses.
    bool SelectOperation(const std::string& name, std::string* reason = nullptr);
    // Runs a special command text: 1 done, 0 failed or empty, 2 not a special command.
    int ExecuteSpecialCommand(const std::string& text);
    // The arguments of a special command text: its words, those between double quotes joined
    // by one blank into one argument, the quotes dropped.
    static std::vector<std::string> SplitSpecialCommandText(const std::string& text);
    // Shows the assistant modally on the page (through the hook when one is set): the page it
    // showed last.
    int ShowAssistant(int page);
    // Shows the assistant modally on a page; the page it showed last. Tests put a recorder here.
    std::function<int(int page)> showAssistantHook;

    // --- Update check ---------------------------------------------------------------------------

    // The start-up check: when due, asks the update server and answers the user.
    void CheckForUpdates();
    // The "Check for Updates" command's check in the given show mode ("true", "never").
    void RunUpdateNotifier(const std::string& showMode);
    bool IsUpdateCheckDue() const;
    void SetNextUpdateCheck(int days) const;
    // "NextZRTUpdateCheckTime.txt" in the local data folder.
    std::string GetNextUpdateCheckFilePath() const;

    // --- New model from a template --------------------------------------------------------------

    void OnNewFromTemplate();
    bool CreateModelFromTemplate(const std::string& sourceFolder, const std::string& templateName,
                                 const std::string& targetFolder, const std::string& modelName);
    std::string GetStandardTemplateFolder() const;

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

    // The model's main file and the complete name of the selected operation.
    std::string m_mainFile;
    std::string m_selectedOperation;
    int m_activeLayoutNumber = 0;

    // Idle processing.
    std::unique_ptr<AppIdle> m_idle;
    int m_notifyDepth = 0;
    bool m_quitRequested = false;

    // The single-instance queue and the window it brings forward.
    std::unique_ptr<SingleInstanceQueue> m_instanceQueue;
    QPointer<QWidget> m_mainWindow;

    // Program folders.
    std::string m_programFolder;
    std::string m_installFolder;
    std::string m_roamingDataFolder;
    std::string m_localDataFolder;
    std::string m_commonDataFolder;
    std::string m_documentsFolder;
    std::string m_versionDocumentsFolder;
    std::string m_temporaryFolder;
    std::string m_assistFolder;
    std::string m_documentationFolder;
    std::string m_helpFilePath;
    bool m_madeTemporaryFolder = false;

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

    std::unique_ptr<QPrinter> m_printer;
};
