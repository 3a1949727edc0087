#pragma once
// The application's one main window: the menu bar, six toolbars, the two-part status line, the
// tabbed area of the editor documents and the twenty-seven docking panes in their default places.
// The frame says in its status line what the engine does and in its title which project and file
// are current; its update controller carries hints between its trees. It asks the application
// object (CKivanoApp) itself for what it needs of it: idle functions, the task queue, the logs, the
// main file and its load, the layouts, the selected operation, the assistant, the update check,
// the opening and saving of documents; the engine it works on is the engine interface.

#include "gui/kit/FrameWindow.h"
#include "gui/kit/OperationStatus.h"
#include "gui/kit/PaneObjectGrid.h"
#include "gui/kit/PaneObjectTree.h"
#include "gui/kit/UpdateManager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CKivanoApp;
class CMainFrame;
class CommandTable;
class CPlayerToolBar;
class KivRuntimeClass;
class KivlangApp;
class DockablePaneBasicWnd;
class DockablePaneWnd;
class InfoPane;
class OutputPane;
class PacedRefresh;
class QLabel;
class QMdiArea;
class CProgressDlg;
class QMenu;
class QMimeData;
class QAction;
class ToolBar;
class COperationToolBar;
class ReplayInterface;

namespace IKivano {
class I2KivanoApp;
}

// One docking pane of the main window's default layout.
struct PaneSpec {
    enum Placement { PlaceInfo, Dock, TabOf, DockBeside };
    int number; // 1 to 27, the order of creation
    const char* caption;
    int id;
    Qt::DockWidgetArea side;
    int size;           // the edge of the initial rectangle; 0: the width of the left group
    const char* hosted; // the class of the hosted window as its type is spelled, or null
    Placement placement;
    int tabOf;   // the pane id whose tab group it joins
    bool active; // the active tab of its group
    bool hidden;
};

// The classes whose objects a component tree lists, by the id of its pane, and the class-filter
// mode the trees are made with: the class names (empty for a pane without a component tree).
std::vector<std::string> ComponentTreeClassNames(int paneId);
inline constexpr int ComponentTreeFilterMode = 1;
// The descriptors of those classes from the class registry (Kivano started).
std::vector<const KivRuntimeClass*> ComponentTreeClasses(int paneId);

// The panes of the job list and of the operation tree.
inline constexpr int OperationReportPaneId = 155;
inline constexpr int OperationsPaneId = 158;

// The twenty-seven panes in the order of creation.
const std::vector<PaneSpec>& MainFramePaneTable();
// The left group's width: two fifths of the client width, at least 700 pixels.
int LeftGroupWidth(int clientWidth);

// True when a GUI plug-in of the application's loaded model reports that it runs; every plug-in
// is asked.
bool IsAnyGuiPluginRunning(KivlangApp* application);

// The frame's own panes: "Operation Status", "Operations" (its tree comes from the model
// browser), the settings, properties and data view panes with the grids and trees the factories
// make (the frame's plain grid and no trees when unset), "Output", "Information", and for every
// other row a pane whose placeholder names its caption; null when it cannot be made.
DockablePaneBasicWnd* MakeFramePane(const PaneSpec& spec, CMainFrame& frame,
                                    const PaneGridFactory& makeGrid = {},
                                    const PaneTreeFactory& makeTree = {});
// A placeholder for the hosted window of a row, named after the class it stands for.
QWidget* MakePlaceholderWindow(const PaneSpec& spec, DockablePaneWnd* pane);

// A document whose views hear broadcast hints (the editor's documents).
class BroadcastDocument {
public:
    virtual ~BroadcastDocument() = default;
    virtual const char* GetClassName() const = 0;
    virtual void UpdateAllViews(std::int64_t hint, void* object) = 0;
};

class CMainFrame : public FrameWindow {
    Q_OBJECT
public:
    // The main window of the application, working on the engine (null: idle, no request, no
    // model). Without the application (tests of the frame alone) the frame asks nothing of one:
    // it registers no idle functions and posts no tasks, reads and configures no logs, has no
    // main file, layouts, selected operation, assistant or update check, opens no dropped files,
    // closes without asking to save, and its panes hold placeholders where the model browser's
    // trees go.
    explicit CMainFrame(CKivanoApp* application = nullptr, IKivano::I2KivanoApp* engine = nullptr);
    ~CMainFrame() override;

    // Builds the bars and the panes for a client area of the size; false when a bar cannot be made.
    // A pane or hosted window that cannot be made throws ExceptionDecl<1>.
    bool Create(QSize clientSize = QSize(1280, 800));

    // Rewrites the status line from the engine's state.
    void UpdateOperationStatus(int replayPosition = 0, bool replaying = false) override;
    // After a load that did not load the model, or whose model a window failed to take
    // (`windowFailed`): the Output pane comes forward and the status line names the load's first
    // error until the next load.
    void ShowFailedLoad(bool windowFailed = false);
    // Rewrites the window title when it changed.
    void UpdateWindowTitle();
    // The idle refresh: log configuration, title, status; asks for no further pass.
    bool OnIdle();
    // Registers a window's idle function with the application (idle count 0) for as long as the
    // window keeps the result; null when the frame has no application.
    std::unique_ptr<OnIdleFunction> AddIdleFunction(std::function<bool()> callback);
    // The application the frame belongs to, or null.
    CKivanoApp* GetKivanoApp() const { return m_application; }
    // The language application whose model the frame and its panes show: the application
    // object's, else the engine's; null without one.
    KivlangApp* GetApplication() const override;
    // Fills the replay toolbar (id 142) with the replay of the application's selected operation
    // and makes it the frame's replay interface; the toolbar owns it. Null without the
    // application or the toolbar.
    CPlayerToolBar* InstallReplayToolBar();
    // The milliseconds of the clock that times the status line's waiting request: a steady
    // clock unless a test sets its own.
    void SetStatusClockForTests(std::function<std::int64_t()> clock) { m_clockForTests = std::move(clock); }

    // Sends the hint to the documents (of the class, when one is given) and on the bus, unless the
    // engine is ending.
    void BroadcastUpdate(std::int64_t hint, const char* classFilter = nullptr);
    // The broadcast's handler: with `wParam` 0, `lParam` is a BroadcastRecord.
    struct BroadcastRecord {
        const char* classFilter;
        std::int32_t hint;
        void* object;
    };
    int OnBroadcastUpdate(std::uint64_t wParam, const void* lParam);
    void RegisterDocument(BroadcastDocument* document);
    void UnregisterDocument(BroadcastDocument* document);

    // The handler of the worker's notifications: dialog requests become modal dialogs whose
    // answers go back into the request record, the progress window follows its requests, and a
    // job-state change reaches the status line, the job list, the "SYSTEM" log, every listener
    // of the update bus (hint 400) and the documents. User-interface thread; the worker waits
    // meanwhile.
    void OnWorkerNotify(std::uint32_t code, void* data);
    // The progress window of the worker, or null.
    QWidget* GetProgressWindow() const;
    // How often the model toolbar was rebuilt from the model's plug-ins.
    int GetToolsToolBarBuildCount() const { return m_toolsBuilds; }
    void CountToolsToolBarBuild() { ++m_toolsBuilds; }
    // Whether the frame was closed (the worker's notifications then find no window).
    bool IsClosed() const { return m_closed; }

    void SetCommandPrompt(unsigned int id, const QString& text);
    QString GetMessageString(unsigned int id) const;
    // Hides every visible pane of `panes`.
    void HideVisiblePanes();
    // Refreshes the model view of every model-view pane, then every chart pane, in list order.
    void RefreshAllViews();
    // Every docking pane's own part of the window layout `profile`, written or read back in pane
    // order (DockablePaneBasicWnd::SaveState, LoadState).
    void SavePaneStates(const std::u16string& profile);
    void LoadPaneStates(const std::u16string& profile);

    // --- Commands (MainFrameCommands.cpp) ----------------------------------------------------

    // Load Model: the main file, or, when it is no longer open and another file is active, that
    // file after a question.
    void LoadModelCommand();
    // The Load Model command of the menu and F7: the file of the editor in front, unless it is a
    // file of the loaded model (its main file or a file the main file includes), which reloads
    // the model (LoadModelCommand). The file it would load now, for the menu's text: empty when
    // it leaves the choice to LoadModelCommand without a main file.
    void LoadModelInFront();
    std::string FileLoadedInFront() const;
    // Turns the redrawing off until a later idle pass, which turns it on, raises the frame and
    // redraws it.
    void RedrawLater();
    // The assistant on its remembered page; afterwards the page it showed last is remembered.
    void OnKivanoAssistant();
    // Runs when the engine may run, else breaks when it may break.
    void RunOrBreak();
    // A command that the frame and the application leave to the panes: a pane's own id shows or
    // hides it; any other goes to the panes by the keyboard focus (CommandRouting.h). True when
    // taken.
    bool RouteCommand(int commandId);
    // Fills the Run Operation menu with the operations of these complete names, or one disabled
    // "No operations loaded"; an item selects its operation and runs it. The menu of the menu bar
    // is given no names.
    void FillRunOperationMenu(QMenu& menu, const std::vector<std::string>& operationNames);
    // Fills the standard-views menu with the standard views, or one disabled "No standard views
    // loaded"; an item carries its view out and redraws the model views.
    void FillStandardViewMenu(QMenu& menu);
    // Opens the local files of dropped data one by one, by their kind; false when it holds none.
    bool OpenDroppedFiles(const QMimeData& data);
    // The start-up task: the update check, then the assistant when it opens at start and no
    // file was opened from the command line.
    void RunStartupTask();
    // The tooltip of a document tab: the full path of its document.
    QString GetDocumentTabTooltip(int tabIndex) const;

    // Members that other windows reach.
    UpdateController updateController;
    int closeRequested = 0;
    int ctrlKeyDown = 0;
    int shiftKeyDown = 0;
    bool startupHandled = false;
    std::vector<QWidget*> panes;

    ToolBar* GetMainToolBar() const { return m_mainToolBar; }
    ToolBar* GetScriptToolBar() const { return m_scriptToolBar; }
    ToolBar* GetModelToolBar() const { return m_modelToolBar; }
    ToolBar* GetReplayToolBar() const { return m_replayToolBar; }
    // The replay that the replay toolbar (id 142) runs; null until one is installed.
    ReplayInterface* GetReplayInterface() const { return m_replay; }
    void SetReplayInterface(ReplayInterface* replay) { m_replay = replay; }
    COperationToolBar* GetExecuteOperationToolBar() const { return m_executeOperationToolBar; }
    COperationToolBar* GetReplayOperationToolBar() const { return m_replayOperationToolBar; }
    QLabel* GetStatusPane(int index) const { return index == 0 ? m_statusPane0 : m_statusPane1; }
    QMdiArea* GetDocumentArea() const { return m_documents; }
    CommandTable* GetCommands() const { return m_commands; }
    DockablePaneBasicWnd* GetPane(int id) const override;
    // The "Output" and "Information" panes' contents.
    OutputPane* GetOutputPane() const;
    InfoPane* GetInfoPane() const override;
    int GetLeftGroupWidth() const { return m_leftGroupWidth; }

protected:
    // The pane of a row and the window a pane hosts, made while the frame is created: the model
    // browser's (BrowserPanes.h) in the frame of the application, the frame's own and
    // placeholders without it. Null when one cannot be made, which ends the creation.
    virtual DockablePaneBasicWnd* MakePane(const PaneSpec& spec);
    virtual QWidget* MakeHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectFrameCommands();
    void OnCommand(int id, std::function<void()> handler);
    void OnUpdate(int id, std::function<void(QAction&)> update);
    void ApplyInitialSizes();
    ToolBar* CreateToolBarWithoutResource(const QString& title, int id);
    COperationToolBar* CreateOperationToolBar(const QString& title, int id);
    bool CreateResourceToolBar(ToolBar*& bar, const QString& title, int id, int stripId);
    void CreatePanes();
    DockablePaneBasicWnd* CreateDockablePane(const PaneSpec& spec);
    void CreateAndWrapWindow(const PaneSpec& spec, DockablePaneBasicWnd* pane);
    EngineSnapshot ReadEngine() const;
    void SetStatusColour(bool highlight);
    void ShowWorkerDialog(std::uint32_t request, void* data);
    void OnWorkerStateChange(std::uint32_t code, void* data);
    // Whether the window's tale of the running job (the status line, the job list, the replay
    // bar's slider) follows this notification at a few states a second: a running operation's
    // step, unless a replay runs or a window records every step.
    bool PacesRunDisplay(std::uint32_t code) const;
    // The job list and the replay bar's slider as the engine stands now, and the status line when
    // a refresh asked for it.
    void RefreshRunDisplay();

    CKivanoApp* m_application = nullptr;
    IKivano::I2KivanoApp* m_engine = nullptr;
    std::function<std::int64_t()> m_clockForTests;
    CommandTable* m_commands = nullptr;
    QMdiArea* m_documents = nullptr;
    QLabel* m_statusPane0 = nullptr;
    QLabel* m_statusPane1 = nullptr;
    ToolBar* m_mainToolBar = nullptr;
    ToolBar* m_scriptToolBar = nullptr;
    ToolBar* m_modelToolBar = nullptr;
    ToolBar* m_replayToolBar = nullptr;
    ReplayInterface* m_replay = nullptr;
    COperationToolBar* m_executeOperationToolBar = nullptr;
    COperationToolBar* m_replayOperationToolBar = nullptr;
    std::map<int, DockablePaneBasicWnd*> m_panesById;
    std::unique_ptr<OnIdleFunction> m_idleFunction;
    std::map<unsigned int, QString> m_commandPrompts;
    std::vector<BroadcastDocument*> m_documentsForBroadcast;
    OperationStatusModel m_status;
    bool m_statusRecheckPending = false;
    // The paced refresh of the running job's tale, and the replay bar's steps it has to show
    // (count and position), when a step left them behind.
    std::unique_ptr<PacedRefresh> m_runDisplay;
    bool m_runStatusWanted = false;
    bool m_replayStepsPaced = false;
    int m_pacedReplayCount = 0;
    int m_pacedReplayPosition = 0;
    // The first error of the last load when it failed, for the status line; empty otherwise.
    std::string m_loadErrorText;
    std::string m_lastActiveLogs;
    bool m_logsConfigured = false;
    int m_leftGroupWidth = 0;
    bool m_initialSizesShown = false;
    CProgressDlg* m_progress = nullptr;
    bool m_closed = false;
    int m_toolsBuilds = 0;
};
