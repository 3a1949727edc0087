/*
 * Builds the main window and keeps it current while the program runs. Create sets up the editor
 * area, status line, commands, toolbars and panes in that order, because the toolbars show the
 * command table's actions and later steps look panes up by id. After that the idle pass drives the
 * window: OnIdle refreshes title, status line, command states, toolbars and output. Broadcasts
 * take a second path, from OnBroadcastUpdate to the registered documents and the update manager.
 * Without an application object the frame still builds, but with placeholder windows and no idle
 * work.
 */
#include "gui/app/CMainFrame.h"

#include "gui/app/BrowserPanes.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/ToolsToolBar.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/DataViewPane.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/kit/SettingsPane.h"

#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CProgressDlg.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/FixedTexts.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ImageStrips.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/Messages.h"
#include "gui/kit/OutputPane.h"
#include "gui/kit/PacedRefresh.h"
#include "gui/kit/StepHandoff.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/views/CPlayerToolBar.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdApp.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <source_location>

namespace {

// A model-file editor that takes no changes.
bool IsReadOnlyScriptView(const QWidget* window) {
    const auto* view = dynamic_cast<const CExpScriptView*>(window);
    return view != nullptr && view->isReadOnly();
}

using P = PaneSpec;
constexpr auto L = Qt::LeftDockWidgetArea;
constexpr auto B = Qt::BottomDockWidgetArea;
constexpr auto R = Qt::RightDockWidgetArea;

// The panes this file fills itself: "Output" and "Information", by their control ids.
constexpr int kOutputPaneId = 154;
constexpr int kInfoPaneId = 164;
// The pane of the model tree, which the data view follows.
constexpr int kModelTreePaneId = 159;

// The editor's documents as one listener of the frame's broadcasts: their frames show the new
// load states.
class ScriptDocumentsBroadcast final : public BroadcastDocument {
public:
    // OnBroadcastUpdate compares this text with the class filter of a broadcast, so it has to be
    // spelled exactly as the senders write it.
    const char* GetClassName() const override { return "CScriptDocument"; }
    void UpdateAllViews(std::int64_t /*hint*/, void* /*object*/) override { RefreshScriptFrames(); }
};

// One object for the whole process. The frame keeps a plain pointer to it in its list of
// documents, and the static local keeps that pointer valid after Create has returned.
BroadcastDocument& ScriptDocumentsForBroadcast() {
    static ScriptDocumentsBroadcast documents;
    return documents;
}

// The status line's two panes side by side, laid out by their holder without a layout: a new
// text in a pane then reaches no layout above it, where it would lay the whole main window out
// and draw it again (at every step the worker reports, while the worker waits).
class StatusPanes final : public QWidget {
public:
    explicit StatusPanes(QWidget* parent) : QWidget(parent) {}
    // The state label must have its final width before this call, because Place puts the job label
    // to the right of that width. The height is fixed here from the taller of the two hints, and
    // later texts do not change it.
    void SetPanes(QLabel* state, QLabel* job) {
        m_state = state;
        m_job = job;
        setFixedHeight(std::max(state->sizeHint().height(), job->sizeHint().height()));
        Place();
    }
    QSize sizeHint() const override { return {m_state != nullptr ? m_state->width() : 0, height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Place();
    }

private:
    void Place() {
        if (m_state == nullptr || m_job == nullptr)
            return;
        // At a width of 900 with a state label of 250 the job label starts at 256 and is 644 wide.
        // Below 256 its width is held at 0, since the difference would be negative.
        constexpr int gap = 6;
        m_state->setGeometry(0, 0, m_state->width(), height());
        m_job->setGeometry(m_state->width() + gap, 0, std::max(0, width() - m_state->width() - gap),
                           height());
    }

    QLabel* m_state = nullptr;
    QLabel* m_job = nullptr;
};

// The status line's panes.
constexpr int kStatusPane0 = 4951;
constexpr int kStatusPane1 = 4952;
constexpr int kLabelCommand = CommandId::ToolBarLabel;

// The text of the language application's user setting Logging.ActiveLogs; empty without the
// settings.
std::string ActiveLogsSetting(KivlangApp* language) {
    auto* root =
        language != nullptr ? dynamic_cast<KivlangSettingsRoot*>(language->GetSettingsRoot(false)) : nullptr;
    return root != nullptr ? root->GetLogging().GetActiveLogsText() : std::string();
}

// The text ends at "Function:  " so that the caller adds its own name. The location comes in as an
// argument because source_location::current() written in here would name this helper instead of
// the place that throws.
std::string ErrorLocation(std::source_location where) {
    return std::string("\n\n\nDetailed information:\n") + GetVersionText(VersionFormatBuild) + "\n" +
           where.file_name() + "\nLine:  " + std::to_string(where.line()) + "\nFunction:  ";
}

} // namespace

// The rows must stay in the order of their numbers: CreatePanes stops its first pass at the first
// number above 13 and docks "Information" before it makes the rest. A row that is a tab of another
// pane, or stands beside one, has to follow that pane's row, since GetPane finds only panes
// already made. Size 0 stands for the width of the left group, and a row with a hosted class name
// gets its window from CreateAndWrapWindow.
const std::vector<PaneSpec>& MainFramePaneTable() {
    static const std::vector<PaneSpec> table = {
        {1, "Information", 164, L, 0, nullptr, P::PlaceInfo, 0, false, false},
        {2, "Projects", 157, L, 220, "class CProjectTreeView", P::Dock, 0, false, false},
        {3, "Model", 159, L, 220, "class ModelTree", P::TabOf, 157, false, false},
        {4, "Components", 175, L, 500, "class ModelComponentTreeFiltered", P::Dock, 0, false, true},
        {5, "Muscles", 176, L, 500, "class ModelComponentTree", P::Dock, 0, false, true},
        {6, "Segments", 178, L, 500, "class ModelComponentTree", P::Dock, 0, false, true},
        {7, "Kinematics", 177, L, 500, "class ModelComponentTree", P::Dock, 0, false, true},
        {8, "Forces", 179, L, 500, "class ModelComponentTree", P::Dock, 0, false, true},
        {9, "Data Files", 180, L, 500, "class ModelComponentTree", P::Dock, 0, false, true},
        {10, "Operations", 158, L, 220, nullptr, P::TabOf, 157, true, false},
        {11, "Files", 160, L, 220, nullptr, P::TabOf, 157, false, false},
        {12, "Operation Status", 155, B, 200, nullptr, P::Dock, 0, false, false},
        {13, "Output", 154, B, 200, nullptr, P::DockBeside, 155, false, false},
        {14, "Model View 1", 2001, L, 0, nullptr, P::TabOf, 164, false, false},
        {15, "Model View 2", 2002, L, 0, nullptr, P::TabOf, 164, false, false},
        {16, "Model View 3", 2003, L, 0, nullptr, P::TabOf, 164, false, true},
        {17, "Model View 4", 2004, L, 0, nullptr, P::TabOf, 164, false, true},
        {18, "Chart 1", 3001, L, 0, nullptr, P::TabOf, 164, false, false},
        {19, "Chart 2", 3002, L, 0, nullptr, P::TabOf, 164, false, false},
        {20, "Chart 3", 3003, L, 0, nullptr, P::TabOf, 164, false, true},
        {21, "Chart 4", 3004, L, 0, nullptr, P::TabOf, 164, false, true},
        {22, "Settings", 162, R, 700, nullptr, P::Dock, 0, false, false},
        {23, "Properties", 163, R, 700, nullptr, P::Dock, 0, false, false},
        {24, "Data View", 169, R, 700, nullptr, P::Dock, 0, false, false},
        {25, "Functions", 168, R, 300, nullptr, P::Dock, 0, false, false},
        {26, "Globals", 167, R, 300, nullptr, P::Dock, 0, false, false},
        {27, "Classes", 166, R, 300, nullptr, P::Dock, 0, false, false},
    };
    return table;
}

std::vector<std::string> ComponentTreeClassNames(int paneId) {
    switch (paneId) {
    case 175:
        return {"KivSeg"};
    case 176:
        return {"KivMuscle"};
    case 178:
        return {"KivSeg", "KivFixedRefFrame"};
    case 177:
        return {"KivJoint", "KivKinEq"};
    case 179:
        return {"KivForceBase"};
    case 180:
        return {"KivDataFileBase"};
    default:
        return {};
    }
}

std::vector<const KivRuntimeClass*> ComponentTreeClasses(int paneId) {
    std::vector<const KivRuntimeClass*> classes;
    for (const std::string& name : ComponentTreeClassNames(paneId))
        if (const KivRuntimeClass* found = ALibraryRegistry::Instance().FindDeclarable(name))
            classes.push_back(found);
    return classes;
}

bool IsAnyGuiPluginRunning(KivlangApp* language) {
    auto* application = dynamic_cast<KivStdApp*>(language);
    if (application == nullptr)
        return false;
    bool running = false;
    // IsRunning stands to the left of ||, so each plug-in is asked even when an earlier one has
    // answered true; turned round, the loop would stop asking after the first.
    for (KivGUIPlugin* plugin : application->GetGUIPlugins())
        running = plugin->IsRunning() || running;
    return running;
}

// Two fifths of the window, but at least 700 pixels: 1920 gives 768, while 1600 would give 640 and
// gets 700. The share takes over above a width of 1750.
int LeftGroupWidth(int clientWidth) {
    return std::max(700, clientWidth * 2 / 5);
}

// Chooses the pane class by id; what is left becomes a general host that gets the output, the
// information or a caption label. A row with a hosted class name comes back as a host without
// contents, which CreateDockablePane fills afterwards. The frame is passed to each pane as its
// parent.
DockablePaneBasicWnd* MakeFramePane(const PaneSpec& spec, CMainFrame& frame, const PaneGridFactory& makeGrid,
                                    const PaneTreeFactory& makeTree) {
    if (spec.id == OperationReportPaneId)
        return new OperationReportPane(QString::fromUtf8(spec.caption), spec.id, &frame);
    if (spec.id == OperationsPaneId)
        return new OperationsPane(QString::fromUtf8(spec.caption), spec.id, &frame);
    const QString caption = QString::fromUtf8(spec.caption);
    if (spec.id == SettingsPane::PaneId || spec.id == PropertiesPane::PaneId ||
        spec.id == DataViewPane::PaneId) {
        const PaneIdleRegistrar registrar = [&frame](std::function<bool()> watcher) {
            return frame.AddIdleFunction(std::move(watcher));
        };
        if (spec.id == SettingsPane::PaneId)
            return new SettingsPane(caption, spec.id, &frame, registrar, makeTree, makeGrid,
                                    frame.GetApplication());
        if (spec.id == PropertiesPane::PaneId)
            return new PropertiesPane(caption, spec.id, &frame, registrar, makeTree, makeGrid);
        return new DataViewPane(caption, spec.id, &frame, registrar, makeGrid);
    }
    auto* pane = new DockablePaneWnd(caption, spec.id, &frame);
    if (spec.id == kOutputPaneId) {
        pane->SetHostedWindow(new OutputPane(pane));
    } else if (spec.id == kInfoPaneId) {
        pane->SetHostedWindow(new InfoPane(pane));
    } else if (spec.hosted == nullptr) {
        // The pane's contents come later; until then its caption says what it will show.
        auto* placeholder = new QLabel(QString::fromUtf8(spec.caption), pane);
        placeholder->setAlignment(Qt::AlignCenter);
        pane->SetHostedWindow(placeholder);
    }
    return pane;
}

QWidget* MakePlaceholderWindow(const PaneSpec& spec, DockablePaneWnd* pane) {
    auto* window = new QWidget(pane);
    window->setObjectName(QString::fromUtf8(spec.hosted));
    return window;
}

// Builds no window contents; that is the work of Create. On a display of 60 Hz the worker's steps
// are handed over at an interval of 1/60 second, and a reported rate of 1 or less leaves the
// handoff's own interval in place.
CMainFrame::CMainFrame(CKivanoApp* application, IKivano::I2KivanoApp* engine)
    : m_application(application), m_engine(engine), m_status([this] {
          // The test clock is looked up at each call, so it can be set after construction.
          // Otherwise the time comes from the steady clock, which a change of the system time does
          // not move, so measured spans cannot turn negative.
          if (m_clockForTests)
              return m_clockForTests();
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
      }),
      m_runDisplay(std::make_unique<PacedRefresh>([this] { RefreshRunDisplay(); })) {
    setObjectName("MainFrame");
    // A running operation's steps reach the windows at the pace of the display.
    if (const QScreen* display = QGuiApplication::primaryScreen();
        display != nullptr && display->refreshRate() > 1.0)
        WorkerStepHandoff().SetInterval(1.0 / display->refreshRate());
    // They wait for this thread only while it waits for events.
    if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(thread())) {
        // The direct connection is needed: the flag has to be set within the signal, before the
        // thread goes to sleep. A queued call would be delivered only after the thread had woken
        // again, when it is no longer waiting.
        connect(
            events, &QAbstractEventDispatcher::aboutToBlock, this,
            [] { WorkerStepHandoff().SetReceiverWaiting(true); }, Qt::DirectConnection);
        connect(
            events, &QAbstractEventDispatcher::awake, this,
            [] { WorkerStepHandoff().SetReceiverWaiting(false); }, Qt::DirectConnection);
    }
}

CMainFrame::~CMainFrame() {
    // The two event-loop connections end with the frame, so the value set here stays. Without this
    // line the flag would keep the false that the last waking of the loop had set.
    WorkerStepHandoff().SetReceiverWaiting(true);
    delete m_progress;
}

// Has to run once, since a second call would register the documents and list the toolbars again.
// False means that the command table is not valid or that a resource toolbar lacks its buttons or
// an action; the frame is then partly built, without panes and without idle work.
bool CMainFrame::Create(QSize clientSize) {
    resize(clientSize);
    // The editor documents: tabs that close and move, without icons.
    m_documents = new QMdiArea(this);
    m_documents->setViewMode(QMdiArea::TabbedView);
    m_documents->setTabsClosable(true);
    m_documents->setTabsMovable(true);
    m_documents->setDocumentMode(true);
    setCentralWidget(m_documents);
    SetScriptDocumentArea(m_documents);
    // The editor documents hear the frame's broadcasts: the end of a load changes their states.
    RegisterDocument(&ScriptDocumentsForBroadcast());
    if (m_application != nullptr)
        SetRecentModelFilesPath(m_application->GetFolders().GetRoamingDataFolder().empty()
                                    ? std::string()
                                    : m_application->GetFolders().GetRecentFilesListPath());
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    // Both bottom corners go to the side areas, so the bottom row with "Operation Status" and
    // "Output" lies between the left and right groups instead of running under them.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // The status line: the engine's state in 250 pixels, the job text stretching beside it.
    auto* statusPanes = new StatusPanes(this);
    m_statusPane0 = new QLabel(statusPanes);
    m_statusPane0->setObjectName(QString::number(kStatusPane0));
    m_statusPane0->setFixedWidth(250);
    m_statusPane1 = new QLabel(statusPanes);
    m_statusPane1->setObjectName(QString::number(kStatusPane1));
    statusPanes->SetPanes(m_statusPane0, m_statusPane1);
    statusBar()->addWidget(statusPanes, 1);
    statusBar()->setSizeGripEnabled(true);
    for (QLabel* pane : {m_statusPane0, m_statusPane1})
        pane->setAutoFillBackground(true);
    // Needs autoFillBackground from the loop above: without it a label does not paint the colour
    // over its whole area, and SetStatusColour would not count the label as already coloured.
    SetStatusColour(false);

    m_commands = new CommandTable(this);
    if (!m_commands->IsValid())
        return false;
    m_commands->BuildMenuBar(*menuBar());
    // The Tools menu ends with the model's plug-ins each time it opens.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions())
            if (action->data().toInt() == ToolsMenuCommand) {
                connect(menu, &QMenu::aboutToShow, menu,
                        [this, menu] { AppendPluginMenuEntries(*menu, GetApplication()); });
                break;
            }
    }
    for (const auto& [id, text] : m_commands->GetLayoutMenu())
        if (QAction* action = m_commands->GetAction(id))
            action->setCheckable(true);
    // Copy goes to the registered routes, newest first; the window that receives it is the frame.
    // When no route takes it, the window with the focus copies its own selection (a read-only
    // editor, a text field), as it would without the main window's Copy.
    if (QAction* copy = m_commands->GetAction(static_cast<int>(IdEditCopy))) {
        // The application context lets the key work in floating panes and other top-level windows
        // too; the default context would tie it to the window that holds the action.
        copy->setShortcutContext(Qt::ApplicationShortcut);
        SetCommandHandler(*copy, [this] {
            if (DispatchMessageRoutes(WmCommand, IdEditCopy, this))
                return;
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && focus->metaObject()->indexOfMethod("copy()") >= 0)
                QMetaObject::invokeMethod(focus, "copy");
        });
    }
    // Cut and Paste go to the window with the focus (an editor, a text field) as its own keys do;
    // they are greyed while that window takes no text or, being read-only, would change nothing.
    for (const auto& [id, slot] : {std::pair{IdEditCut, "cut()"}, std::pair{IdEditPaste, "paste()"}}) {
        QAction* action = m_commands->GetAction(static_cast<int>(id));
        if (action == nullptr)
            continue;
        const QByteArray method = slot;
        const auto editable = [method]() -> QWidget* {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || focus->metaObject()->indexOfMethod(method.constData()) < 0)
                return nullptr;
            return focus->property("readOnly").toBool() || IsReadOnlyScriptView(focus) ? nullptr : focus;
        };
        // The focus is examined again when the command fires, because it may have moved since the
        // enabled state was last set. The look-up needs the signature "cut()", the call the bare
        // name "cut", so the part from the parenthesis on is cut off here.
        SetCommandHandler(*action, [editable, method] {
            if (QWidget* focus = editable())
                QMetaObject::invokeMethod(focus, method.left(method.indexOf('(')).constData());
        });
        OnUpdate(static_cast<int>(id), [editable](QAction& item) { item.setEnabled(editable() != nullptr); });
    }

    // The panes' commands go to the pane that holds the focus, else to the panes that show; the
    // frame holds their actions so that their keys work outside any menu. Each action shows the
    // state that the window taking it gives; it is greyed while no pane would take it.
    for (const unsigned int id : PaneCommands()) {
        QAction* action = m_commands->GetAction(static_cast<int>(id));
        if (action == nullptr)
            continue;
        addAction(action);
        // The handler reads the member list when it fires, not now, so the toolbars and panes
        // added further down are reached as well.
        connect(action, &QAction::triggered, this,
                [this, id] { RouteCommandToPanes(panes, id, QApplication::focusWidget()); });
        OnUpdate(static_cast<int>(id), [this, id](QAction& item) {
            const std::optional<PaneCommandState> state =
                QueryPaneCommandState(panes, id, QApplication::focusWidget());
            item.setEnabled(state.has_value() && state->enabled);
            // A command that once showed a check mark keeps its box.
            if (state.has_value() && state->checked)
                item.setCheckable(true);
            item.setChecked(state.has_value() && state->checked);
        });
    }

    const int step = ImageStripStepFor(GetDpiExtraPixels());
    if (!CreateResourceToolBar(m_mainToolBar, "Kivano Toolbar", 127, MainToolBarStripResourceId(step)))
        return false;
    for (int removed : {CommandId::FilePrint, CommandId::AppAbout, CommandId::PropertyWindow})
        m_mainToolBar->RemoveButton(removed);
    // The layouts button becomes a drop-down of the three layouts.
    for (QAction* action : m_mainToolBar->actions()) {
        if (CommandIdOf(action) != CommandId::Layouts)
            continue;
        // The button is a new action that takes over icon and text. Its entries trigger the
        // table's own layout actions, so the work stays in one handler, whether the command comes
        // from the menu or from here.
        auto* layouts = new MenuButton(CommandId::Layouts, action->icon(), action->text(), m_mainToolBar);
        layouts->setObjectName("layouts");
        for (const auto& [id, text] : m_commands->GetLayoutMenu()) {
            auto* item = new QAction(text, layouts);
            item->setData(id);
            if (QAction* command = m_commands->GetAction(id))
                connect(item, &QAction::triggered, command, &QAction::trigger);
            layouts->AddItem(item);
        }
        layouts->CreatePopupMenu();
        // Insert before remove: the old action marks the place, and once it is gone insertAction
        // would append the new button at the end.
        m_mainToolBar->insertAction(action, layouts);
        m_mainToolBar->removeAction(action);
        // Qt makes the tool button when the action joins the bar, so it can be had only after the
        // insertion. InstantPopup opens the menu at the click, without a delay.
        if (auto* button = qobject_cast<QToolButton*>(m_mainToolBar->widgetForAction(layouts)))
            button->setPopupMode(QToolButton::InstantPopup);
        break;
    }
    // Load Model shows " Load" beside its picture.
    for (QAction* action : m_mainToolBar->actions()) {
        if (CommandIdOf(action) != CommandId::LoadModel)
            continue;
        // A button of its own for the bar keeps the short " Load" away from the shared action,
        // whose text stays as it is. A click is passed on to that action, which holds the handler.
        auto* load = new ToolBarButton(CommandId::LoadModel, action->icon(), " Load", m_mainToolBar);
        load->setIconText(" Load");
        load->setToolTip(action->toolTip());
        connect(load, &QAction::triggered, action, &QAction::trigger);
        m_mainToolBar->insertAction(action, load);
        m_mainToolBar->removeAction(action);
        if (auto* button = qobject_cast<QToolButton*>(m_mainToolBar->widgetForAction(load)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        break;
    }
    m_mainToolBar->ApplyButtonSize();
    if (!CreateResourceToolBar(m_scriptToolBar, "Kivano Script Toolbar", 193,
                               ImageStripResourceId(MainFrameStrip, step)))
        return false;

    // The operation toolbars: two operation bars, each showing its own buttons.
    m_executeOperationToolBar = CreateOperationToolBar("Kivano Execute Operation Toolbar", 125);
    m_executeOperationToolBar->SetVisibleButtons(
        {COperationToolBar::CmdOperationTree, COperationToolBar::CmdOperation, COperationToolBar::CmdExecute,
         COperationToolBar::CmdStep, COperationToolBar::CmdReset});
    if (QToolButton* execute = m_executeOperationToolBar->GetButton(COperationToolBar::CmdExecute))
        execute->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The operation and replay toolbars join the same list as the panes. They take part in pane
    // commands and are hidden by HideVisiblePanes, while saving and loading pane states passes
    // over them by their class.
    panes.push_back(m_executeOperationToolBar);

    m_replayOperationToolBar = CreateOperationToolBar("Kivano Replay Operation Toolbar", 122);
    m_replayOperationToolBar->insertAction(
        m_replayOperationToolBar->actions().value(0),
        new ToolBarLabelButton(kLabelCommand, "Replay: ", m_replayOperationToolBar));
    m_replayOperationToolBar->SetVisibleButtons(
        {COperationToolBar::CmdReplayReset, COperationToolBar::CmdReplayBackward,
         COperationToolBar::CmdReplay, COperationToolBar::CmdReplayForward});
    panes.push_back(m_replayOperationToolBar);

    m_replayToolBar = CreateToolBarWithoutResource("Kivano Replay Toolbar", 142);
    m_replayToolBar->adjustSize();
    panes.push_back(m_replayToolBar);

    m_modelToolBar = CreateToolBarWithoutResource("Kivano Model Toolbar", 195);
    m_modelToolBar->SetKeepEnabledStates(true);
    m_modelToolBar->SetImageSize({16, 16}, false, GetScreenDpi(), 0);
    auto* noModel = new ToolBarLabelButton(kLabelCommand, "Model: no model loaded", m_modelToolBar);
    noModel->setEnabled(false);
    m_modelToolBar->addAction(noModel);

    // The toolbars in their rows: main beside execute; script, replay operation and replay; model.
    addToolBar(Qt::TopToolBarArea, m_mainToolBar);
    addToolBar(Qt::TopToolBarArea, m_executeOperationToolBar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_scriptToolBar);
    addToolBar(Qt::TopToolBarArea, m_replayOperationToolBar);
    addToolBar(Qt::TopToolBarArea, m_replayToolBar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_modelToolBar);
    for (ToolBar* bar :
         std::initializer_list<ToolBar*>{m_mainToolBar, m_scriptToolBar, m_executeOperationToolBar,
                                         m_replayOperationToolBar, m_replayToolBar, m_modelToolBar})
        bar->setAllowedAreas(Qt::TopToolBarArea);
    m_modelToolBar->hide();

    // Must precede CreatePanes: rows of size 0 and ApplyInitialSizes read this width.
    m_leftGroupWidth = LeftGroupWidth(clientSize.width());
    CreatePanes();
    if (OutputPane* output = GetOutputPane())
        output->AttachLogs(m_application != nullptr ? m_application->GetLogs().GetOutputLogFile() : nullptr,
                           m_application != nullptr ? m_application->GetLogs().GetFullLogStream() : nullptr);
    // The operation tree's description is the information pane's first content.
    if (InfoPane* info = GetInfoPane())
        info->ShowFor(info->GetSource(InfoSource::Operations));

    UpdateWindowTitle();
    ConnectFrameCommands();
    if (m_application != nullptr) {
        // The task runs in a later idle pass, and the frame may be gone by then. The guarded
        // pointer turns null in that case and the task does nothing.
        QPointer<CMainFrame> self(this);
        m_application->GetIdle().PostTask([self] {
            if (self != nullptr)
                self->RunStartupTask();
        });
    }
    m_idleFunction = AddIdleFunction([this] { return OnIdle(); });
    return true;
}

// The application's language object comes first; the engine's is the fallback until the start has
// handed one over. Null when neither has one, so callers have to test the result.
KivlangApp* CMainFrame::GetApplication() const {
    if (m_application != nullptr)
        if (KivlangApp* language = m_application->GetLanguageApp())
            return language;
    return m_engine != nullptr ? m_engine->GetApplication() : nullptr;
}

std::unique_ptr<OnIdleFunction> CMainFrame::AddIdleFunction(std::function<bool()> callback) {
    CKivanoApp* application = m_application;
    if (application == nullptr)
        return nullptr;
    const std::int64_t id = application->GetIdle().AddIdleFunction(0, std::move(callback));
    // The handle carries the id and the way to remove it. That way holds the application's
    // pointer, so the application has to outlive each handle.
    return std::make_unique<OnIdleFunction>(
        id, [application](std::int64_t idle) { application->GetIdle().RemoveIdleFunction(idle); });
}

CPlayerToolBar* CMainFrame::InstallReplayToolBar() {
    CKivanoApp* application = m_application;
    if (application == nullptr || m_replayToolBar == nullptr)
        return nullptr;
    ReplayServices services;
    services.selectedOperation = [application] { return application->GetSelectedOperation(); };
    services.selectedOperationName = [application] { return application->GetSelectedOperationName(); };
    services.addIdleFunction = [application](std::function<bool()> callback) {
        return application->GetIdle().AddIdleFunction(0, std::move(callback));
    };
    services.removeIdleFunction = [application](std::int64_t id) {
        application->GetIdle().RemoveIdleFunction(id);
    };
    // Lets the player have a full idle pass run, with the frame's own OnIdle and queued work in
    // it, so the player's code must bear what such a pass can change.
    services.idlePass = [application] { application->OnIdle(0); };
    auto* replay = new CPlayerToolBar(*m_replayToolBar, CompleteReplayServices(std::move(services), this));
    SetReplayInterface(replay);
    return replay;
}

// The operation bars are built before the panes and the player exist. Replay interface and
// operation lists are therefore given as functions that look them up at each call, while engine
// and language application are read once here.
COperationToolBar* CMainFrame::CreateOperationToolBar(const QString& title, int id) {
    OperationToolBarServices services;
    services.engine = m_engine;
    services.application = GetApplication();
    services.addIdleFunction = [this](std::function<bool()> callback) {
        return AddIdleFunction(std::move(callback));
    };
    services.replay = [this] { return GetReplayInterface(); };
    services.operationLists = [this]() -> OperationListSource* {
        auto* pane = qobject_cast<DockablePaneWnd*>(GetPane(OperationsPaneId));
        return pane != nullptr ? dynamic_cast<OperationListSource*>(pane->GetHostedWindow()) : nullptr;
    };
    if (CKivanoApp* application = m_application) {
        services.selectOperation = [application](const std::string& name) {
            return application->SelectOperation(name);
        };
        services.selectedOperationName = [application] { return application->GetSelectedOperationName(); };
        services.hasSelectedOperation = [application] {
            return application->GetSelectedOperation() != nullptr;
        };
    }
    services.showOperationsPane = [this] {
        if (auto* pane = qobject_cast<QDockWidget*>(GetPane(OperationsPaneId)))
            ShowPaneOnScreen(pane);
    };
    services.setCommandPrompt = [this](int command, const QString& text) {
        SetCommandPrompt(static_cast<unsigned int>(command), text);
    };
    auto* bar = new COperationToolBar(id, this, std::move(services));
    bar->setWindowTitle(title);
    bar->SetImageSize({16, 16}, false, GetScreenDpi(), 0);
    return bar;
}

ToolBar* CMainFrame::CreateToolBarWithoutResource(const QString& title, int id) {
    auto* bar = new ToolBar(title, id, this);
    bar->setWindowTitle(title);
    bar->SetImageSize({16, 16}, false, GetScreenDpi(), 0);
    return bar;
}

// Fills a toolbar from the command table's list: 0 makes a separator, another number adds the
// action of that command. An empty list gives false and leaves the caller's pointer alone; a
// missing action gives false with a partly filled bar already stored in it. Create gives up in
// both cases.
bool CMainFrame::CreateResourceToolBar(ToolBar*& bar, const QString& title, int id, int stripId) {
    const std::vector<int> buttons = m_commands->GetToolBar(id);
    if (buttons.empty())
        return false;
    bar = new ToolBar(title, id, this);
    bar->setWindowTitle(title);
    for (int command : buttons) {
        if (command == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = m_commands->GetAction(command);
        if (action == nullptr)
            return false;
        bar->addAction(action);
    }
    const QImage strip = LoadImageStripById(stripId);
    bar->LoadStripImages(CutImageStrip(strip, 0, false), strip.height(), false, GetScreenDpi());
    return true;
}

DockablePaneBasicWnd* CMainFrame::MakePane(const PaneSpec& spec) {
    if (m_application != nullptr)
        return MakeBrowserPane(spec, *this, *m_application);
    return MakeFramePane(spec, *this);
}

QWidget* CMainFrame::MakeHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane) {
    if (m_application != nullptr)
        return MakeBrowserHostedWindow(spec, pane, *this, *m_application);
    return MakePlaceholderWindow(spec, pane);
}

// Makes one pane and its contents but does not dock it; CreatePanes does that. A pane that cannot
// be made ends the build with an exception instead of leaving a gap that later look-ups by id
// would meet as null.
DockablePaneBasicWnd* CMainFrame::CreateDockablePane(const PaneSpec& spec) {
    DockablePaneBasicWnd* pane = MakePane(spec);
    if (pane == nullptr)
        throw ExceptionDecl<1>("Failed to create panel: " + std::string(spec.caption) +
                               ErrorLocation(std::source_location::current()) +
                               "CMainFrame::createDockablePane");
    pane->setAllowedAreas(Qt::AllDockWidgetAreas);
    pane->setProperty("initialSize", spec.size == 0 ? m_leftGroupWidth : spec.size);
    // Stored before the contents are made, so that code run by CreateAndWrapWindow can already
    // find the pane through GetPane.
    m_panesById[spec.id] = pane;
    if (spec.hosted != nullptr)
        CreateAndWrapWindow(spec, pane);
    return pane;
}

// Needs a row with a hosted class name, since the error text is made from it; CreateDockablePane
// checks that. A pane that is not a DockablePaneWnd cannot take a window and ends in the same
// exception as a window that could not be made.
void CMainFrame::CreateAndWrapWindow(const PaneSpec& spec, DockablePaneBasicWnd* pane) {
    auto* host = qobject_cast<DockablePaneWnd*>(pane);
    QWidget* window = host != nullptr ? MakeHostedWindow(spec, host) : nullptr;
    if (window == nullptr)
        throw ExceptionDecl<1>("Failed to create wrapped window: " + std::string(spec.hosted) +
                               ErrorLocation(std::source_location::current()) +
                               "CMainFrame::createAndWrapWindow");
    host->SetHostedWindow(window);
}

// Works in two passes around the docking of "Information". Rows up to 13 form the left and bottom
// groups; that pane is then docked and sized, and the later rows follow. They include its tabs,
// and Qt can add a tab only to a pane that is already docked.
void CMainFrame::CreatePanes() {
    const std::vector<PaneSpec>& table = MainFramePaneTable();
    DockablePaneBasicWnd* info = nullptr;
    DockablePaneBasicWnd* activeTab = nullptr;
    const auto place = [&](const PaneSpec& spec, DockablePaneBasicWnd* pane) {
        switch (spec.placement) {
        case PaneSpec::PlaceInfo:
            info = pane;
            break;
        case PaneSpec::Dock:
            addDockWidget(spec.side, pane,
                          spec.side == Qt::BottomDockWidgetArea ? Qt::Horizontal : Qt::Vertical);
            break;
        case PaneSpec::TabOf:
            if (GetPane(spec.tabOf) == info && dockWidgetArea(info) == Qt::NoDockWidgetArea)
                addDockWidget(spec.side, pane);
            else
                tabifyDockWidget(GetPane(spec.tabOf), pane);
            break;
        case PaneSpec::DockBeside:
            addDockWidget(spec.side, pane);
            // The split moves the new pane into the second half, so "Output" ends up to the right
            // of "Operation Status".
            splitDockWidget(GetPane(spec.tabOf), pane, Qt::Horizontal);
            break;
        }
        if (spec.active)
            activeTab = pane;
        if (spec.hidden)
            pane->hide();
        // Hidden panes are listed as well, so their states are saved and restored like those of
        // the others.
        panes.push_back(pane);
    };
    for (const PaneSpec& spec : table) {
        if (spec.number > 13)
            break;
        place(spec, CreateDockablePane(spec));
    }
    // "Information" beside the left group. It and "Operation Status" take their widths when the
    // frame is first laid out (ApplyInitialSizes).
    addDockWidget(Qt::LeftDockWidgetArea, info, Qt::Horizontal);
    ApplyInitialSizes();
    for (const PaneSpec& spec : table) {
        if (spec.number <= 13)
            continue;
        DockablePaneBasicWnd* pane = CreateDockablePane(spec);
        place(spec, pane);
        // The id ranges sort the panes into the lists that RefreshAllViews, the properties pane
        // and the File menu's exports work on. A fifth model view would need a wider range here
        // besides its row in the table.
        if (spec.id >= 2001 && spec.id <= 2004)
            modelViewPanes.push_back(pane);
        if (spec.id >= 3001 && spec.id <= 3004)
            chartPanes.push_back(pane);
    }
    info->raise();
    if (activeTab != nullptr)
        activeTab->raise();
    // The properties pane follows the chart panes, then the model-view panes; their objects come
    // with their contents.
    if (auto* properties = qobject_cast<PropertiesPane*>(GetPane(PropertiesPane::PaneId))) {
        std::vector<PropertiesPane::Candidate> candidates;
        for (DockablePaneBasicWnd* pane : chartPanes)
            candidates.push_back({pane, {}});
        for (DockablePaneBasicWnd* pane : modelViewPanes)
            candidates.push_back({pane, {}});
        properties->SetCandidates(std::move(candidates));
        properties->SetRefreshAllViews([this] { RefreshAllViews(); });
    }
    // The data view follows the tree in the "Model" pane, whichever tree that pane hosts.
    if (auto* dataView = qobject_cast<DataViewPane*>(GetPane(DataViewPane::PaneId)))
        dataView->FollowSelection([this]() -> KivObject* {
            auto* model = qobject_cast<DockablePaneWnd*>(GetPane(kModelTreePaneId));
            auto* tree =
                model != nullptr ? qobject_cast<CModelTreeViewAbstract*>(model->GetHostedWindow()) : nullptr;
            return tree != nullptr ? tree->GetSelectedObject() : nullptr;
        });
}

// Runs while the panes are built and again at the first show, since the frame may not have its
// real layout before. With 1200 pixels in the bottom row "Operation Status" gets 250 and "Output"
// 950; the lower limit of 1 keeps the second size positive in a narrow row.
void CMainFrame::ApplyInitialSizes() {
    // "Operation Status" 250 pixels wide beside "Output"; "Information" as wide as the left group.
    if (DockablePaneBasicWnd* info = GetPane(164))
        resizeDocks({info}, {m_leftGroupWidth}, Qt::Horizontal);
    // Both panes of the bottom row are named: the width the list misses goes to its members.
    DockablePaneBasicWnd* status = GetPane(155);
    DockablePaneBasicWnd* output = GetPane(154);
    if (status != nullptr && output != nullptr)
        resizeDocks({status, output}, {250, std::max(1, status->width() + output->width() - 250)},
                    Qt::Horizontal);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The flag limits this to the first show, so a frame hidden and shown again keeps the widths
    // the user has given the panes. A frame shown before its panes exist does not use the flag up.
    if (!m_initialSizesShown && !m_panesById.empty()) {
        m_initialSizesShown = true;
        ApplyInitialSizes();
    }
}

DockablePaneBasicWnd* CMainFrame::GetPane(int id) const {
    const auto found = m_panesById.find(id);
    return found != m_panesById.end() ? found->second : nullptr;
}

// A label counts as coloured only with a palette of its own: a new label can inherit the very same
// colour from its parent and would otherwise be passed over.
void CMainFrame::SetStatusColour(bool highlight) {
    const QColor colour = highlight ? QColor(254, 224, 16) : CMFCVisualManagerZRT::StatusBarColor();
    for (QLabel* pane : {m_statusPane0, m_statusPane1}) {
        // A pane already in the colour is left alone: a new palette lays the status line out and
        // draws it again, while the worker waits for the notification that asked for it.
        if (pane == nullptr ||
            (pane->autoFillBackground() && pane->palette().color(QPalette::Window) == colour &&
             pane->testAttribute(Qt::WA_SetPalette)))
            continue;
        QPalette palette = pane->palette();
        palette.setColor(QPalette::Window, colour);
        pane->setPalette(palette);
        pane->repaint();
    }
}

EngineSnapshot CMainFrame::ReadEngine() const {
    EngineSnapshot snapshot;
    IKivano::I2KivanoApp* engine = m_engine;
    if (KivlangApp* application = GetApplication())
        snapshot.loadState = application->GetMainFolder().GetLoadState();
    if (engine == nullptr)
        return snapshot;
    snapshot.idle = engine->IsIdle();
    snapshot.requestPending = !engine->NoGUIRequestPending();
    snapshot.jobs = engine->GetJobStatus();
    return snapshot;
}

// Writes what the computed text asks for: nothing at all when write is false, and with keepJobText
// the job label keeps its text unless a load error takes its place. The idle pass and the recheck
// timer call it with position 0 and no replay.
void CMainFrame::UpdateOperationStatus(int replayPosition, bool replaying) {
    const OperationStatusText text = m_status.Compute(ReadEngine(), replaying, replayPosition, 0);
    if (!text.write)
        return;
    m_statusPane0->setText(QString::fromStdString(text.state));
    // A failed load's first error stays in the status line until the next load, while the
    // engine waits and no job is shown.
    const bool ready = text.state == "  Ready";
    // The state text is compared letter by letter, with its two leading blanks, so a change of
    // wording in what Compute returns has to be followed here and in the test for "  Working"
    // below.
    if (ready && text.jobText.empty() && !m_loadErrorText.empty())
        m_statusPane1->setText(QString::fromStdString(m_loadErrorText));
    else if (!text.keepJobText)
        m_statusPane1->setText(QString::fromStdString(text.jobText));
    SetStatusColour(text.highlight);
    // The engine tells when its jobs end, not when it has become idle after them: while it
    // works the status line looks again a little later, so that it returns to "Ready" without
    // waiting for the user's next event.
    if (text.state == "  Working" && !m_statusRecheckPending) {
        // The flag allows one waiting timer, so frequent calls do not pile up rechecks. The timer
        // clears it before it does anything else; the update it starts can then set the next one,
        // and the chain ends when the state is no longer "  Working".
        m_statusRecheckPending = true;
        QTimer::singleShot(100, this, [this] {
            m_statusRecheckPending = false;
            if (m_closed)
                return;
            if (m_runDisplay->IsPacing()) {
                m_runStatusWanted = true;
                m_runDisplay->Request();
            } else {
                UpdateOperationStatus(0, false);
            }
        });
    }
}

// With project /work/Leg.x open and script /work/Run.y active the title is "Leg  -  Kivano  -
// /work/Run.y"; without both it is "Kivano". The stem drops the folder and the last extension.
void CMainFrame::UpdateWindowTitle() {
    std::string title;
    // The project file the settings store has open, unless it is this run's own session file.
    ZRTSettingsStorageI* storage = SettingsStorage();
    const std::string workspace = storage != nullptr ? storage->GetPath() : std::string();
    if (!workspace.empty() && workspace != GetSessionFilePath())
        title = std::filesystem::path(workspace).stem().string() + "  -  ";
    title += "Kivano";
    if (const CScriptDocument* script = GetActiveScriptDocument();
        script != nullptr && !script->GetFilePath().empty())
        title += "  -  " + script->GetFilePath();
    const QString newTitle = QString::fromStdString(title);
    if (windowTitle() != newTitle)
        setWindowTitle(newTitle);
}

// The order matters for the commands: RunUpdates sets the actions' states first, then the toolbars
// bring their buttons in line. The result comes from the output pane alone, and without that pane
// it is false.
bool CMainFrame::OnIdle() {
    // The application's logger follows the user's setting.
    if (m_application != nullptr) {
        const std::string logs = ActiveLogsSetting(GetApplication());
        // m_logsConfigured makes the first pass configure the log system even when the setting is
        // empty and so equals the remembered text. Later passes do it when the text has changed.
        if (!m_logsConfigured || logs != m_lastActiveLogs) {
            LogSystem::Instance().Configure(logs);
            m_lastActiveLogs = logs;
            m_logsConfigured = true;
        }
    }
    UpdateWindowTitle();
    // While a run's steps are paced, the status line follows at their pace.
    if (m_runDisplay->IsPacing()) {
        m_runStatusWanted = true;
        m_runDisplay->Request();
    } else {
        UpdateOperationStatus(0, false);
    }
    if (m_commands != nullptr)
        m_commands->RunUpdates();
    for (ToolBar* bar :
         std::initializer_list<ToolBar*>{m_mainToolBar, m_scriptToolBar, m_executeOperationToolBar,
                                         m_replayOperationToolBar, m_replayToolBar, m_modelToolBar})
        if (bar != nullptr)
            bar->UpdateButtonStates();
    // The information pane follows the focus; the output pane takes what the output log gained,
    // one chunk per idle phase, and a backlog asks for another pass.
    if (InfoPane* info = GetInfoPane())
        info->TrackFocus();
    // Every open editor: its modified mark from the text's fingerprint, its bracket highlight.
    ForEachScriptDocument([](CScriptDocument& document) {
        if (CExpScriptView* view = document.GetFirstScriptView())
            view->OnEditorIdle();
    });
    OutputPane* output = GetOutputPane();
    return output != nullptr && output->ReadNewOutput();
}

OutputPane* CMainFrame::GetOutputPane() const {
    auto* pane = qobject_cast<DockablePaneWnd*>(GetPane(kOutputPaneId));
    return pane != nullptr ? qobject_cast<OutputPane*>(pane->GetHostedWindow()) : nullptr;
}

InfoPane* CMainFrame::GetInfoPane() const {
    auto* pane = qobject_cast<DockablePaneWnd*>(GetPane(kInfoPaneId));
    return pane != nullptr ? qobject_cast<InfoPane*>(pane->GetHostedWindow()) : nullptr;
}

// Drops the broadcast once the engine has been asked to exit, so documents and views are not
// updated during the shutdown. A frame without an engine sends it on. OnBroadcastUpdate itself has
// no such test.
void CMainFrame::BroadcastUpdate(std::int64_t hint, const char* classFilter) {
    if (m_engine != nullptr && m_engine->IsExitRequested())
        return;
    OnBroadcastUpdate(static_cast<std::uint64_t>(hint), classFilter);
}

// The first argument decides how the second is read. A nonzero wParam is the hint, and lParam is
// then the class filter as text, or null, with no object. With wParam 0, lParam is a
// BroadcastRecord that holds all three values, or null for a broadcast to all documents with hint
// 0.
int CMainFrame::OnBroadcastUpdate(std::uint64_t wParam, const void* lParam) {
    const char* filter = nullptr;
    std::int64_t hint = 0;
    void* object = nullptr;
    if (wParam != 0) {
        hint = static_cast<std::int64_t>(wParam);
        filter = static_cast<const char*>(lParam);
    } else if (lParam != nullptr) {
        const auto* record = static_cast<const BroadcastRecord*>(lParam);
        filter = record->classFilter;
        hint = record->hint;
        object = record->object;
    }
    // Looped over as a copy, because an update may register or unregister documents and that would
    // break the iteration. A document removed during the round can still be called in it, so it
    // has to live until the round ends.
    const std::vector<BroadcastDocument*> documents = m_documentsForBroadcast;
    for (BroadcastDocument* document : documents)
        if (filter == nullptr || std::strcmp(document->GetClassName(), filter) == 0)
            document->UpdateAllViews(hint, object);
    GetUpdateManager().NotifyAll(hint, object);
    return 0;
}

// The frame does not own the document, which must unregister before it is destroyed. Nothing tests
// for null or duplicates here: a document registered twice is updated twice, and one
// UnregisterDocument removes both entries.
void CMainFrame::RegisterDocument(BroadcastDocument* document) {
    m_documentsForBroadcast.push_back(document);
}

void CMainFrame::UnregisterDocument(BroadcastDocument* document) {
    std::erase(m_documentsForBroadcast, document);
}

void CMainFrame::SetCommandPrompt(unsigned int id, const QString& text) {
    m_commandPrompts[id] = text;
}

// A prompt set at run time wins over the command table's, even when it is empty. Before the table
// exists an id without such a prompt gives an empty text.
QString CMainFrame::GetMessageString(unsigned int id) const {
    const auto found = m_commandPrompts.find(id);
    if (found != m_commandPrompts.end())
        return found->second;
    return m_commands != nullptr ? m_commands->GetStatusPrompt(static_cast<int>(id)) : QString();
}

// Hides the toolbars in the list along with the panes. Qt reports a docked child as not visible
// while the frame itself is not shown, so docked panes are left as they are then.
void CMainFrame::HideVisiblePanes() {
    for (QWidget* pane : panes)
        if (pane->isVisible())
            pane->hide();
}

void CMainFrame::RefreshAllViews() {
    for (DockablePaneBasicWnd* pane : modelViewPanes)
        pane->Refresh();
    for (DockablePaneBasicWnd* pane : chartPanes)
        pane->Refresh();
}

// The cast passes over the toolbars that share the list. Each state is stored under the pane's id,
// so an id changed in MainFramePaneTable no longer matches what earlier runs have saved, and
// LoadPaneStates must go on using the same profile, index 0 and id.
void CMainFrame::SavePaneStates(const std::u16string& profile) {
    for (QWidget* window : panes)
        if (auto* pane = qobject_cast<DockablePaneBasicWnd*>(window))
            pane->SaveState(profile, 0, static_cast<unsigned int>(pane->GetId()));
}

void CMainFrame::LoadPaneStates(const std::u16string& profile) {
    for (QWidget* window : panes)
        if (auto* pane = qobject_cast<DockablePaneBasicWnd*>(window))
            pane->LoadState(profile, 0, static_cast<unsigned int>(pane->GetId()));
}
