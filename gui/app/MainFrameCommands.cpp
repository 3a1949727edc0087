// The main window's own commands: the operation commands that drive the engine, Load Model, the
// model's modified values, the layouts, the assistant and the editor windows, the View menu's
// panes and the routing of commands to the pane around the keyboard focus, the F5 and Ctrl+Tab
// keys, the Run Operation and standard-views menus, files dropped on the window, the document tabs'
// tooltips and the start-up task.

#include "gui/app/CMainFrame.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/LoadModelInGui.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CFindInFilesDialog.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/CWindowsDlg.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/CModelView.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "core/LogSystem.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

// ConnectFrameCommands finds the menu to refill by an entry that carries this number as its data.
// The entry itself goes with the first refill, which does no harm because the menu was connected
// before that.
constexpr int kRunOperationPlaceholder = CommandId::RunOperationMenu;
constexpr int kStandardViewPlaceholder = 369;
// The filled-in entries of both menus share this one id, so an entry is told from its neighbours
// by the name or index its handler captured, not by its id.
constexpr int kMenuItemCommand = CommandId::RunOperationMenuItem;

// The modified-values commands and the class operations of the main folder they run.
constexpr std::pair<int, const char*> kClassOperations[] = {{CommandId::SaveModifiedValues, "Save Values"},
                                                            {CommandId::LoadModifiedValues, "Load Values"},
                                                            {CommandId::ResetAllValues, "Reset Values"},
                                                            {CommandId::UpdateAllValues, "Update Values"},
                                                            {CommandId::SendModelTo, "Send to"}};

// The layout commands: id, layout name (none for the three without a menu entry) and number.
struct LayoutCommand {
    int id;
    // Null means that choosing the command makes `number` the active layout without calling
    // SwitchLayout.
    const char16_t* name;
    int number;
};
constexpr LayoutCommand kLayoutCommands[] = {{CommandId::SwitchToStandardLayout, u"L1", 0},
                                             {CommandId::SwitchToCompactLayout, u"L2", 1},
                                             {CommandId::SwitchToTiledLayout, u"L3", 2},
                                             {CommandId::Layout4, nullptr, 3},
                                             {CommandId::Layout5, nullptr, 4},
                                             {CommandId::Layout6, nullptr, 5}};

// The assistant's commands and the pages they open.
constexpr std::pair<int, int> kAssistantPages[] = {
    {CommandId::Demo, 3}, {CommandId::RecentModelFiles, 1}, {CommandId::RecentProjectFiles, 2}};

// Null when there is no application or its settings root is not the desktop's own kind. The
// callers take null as page 0 and as "do not open at start".
ZavuvSettingsKivano_Assistant* AssistantSettings(KivlangApp* application) {
    auto* root = application != nullptr
                     ? dynamic_cast<KivWinGUISettingsRoot*>(application->GetSettingsRoot(true))
                     : nullptr;
    return root != nullptr ? root->Kivano_Assistant : nullptr;
}

// The labels of the standard views the system and the model declare: the top level of their tree.
std::vector<std::string> StandardViewNames(KivlangApp* application) {
    // An entry without a definition yields an empty name instead of being skipped, so a position
    // in this list stays the same position in the tree. ApplyStandardView depends on that: the
    // third name, index 2, has to mean tree[2].
    std::vector<std::string> names;
    if (auto* language = dynamic_cast<KivStdApp*>(application))
        for (const AStandardModelViewRegistry::Entry& entry : language->GetModelViewDefinitions().GetTree())
            names.push_back(entry.definition != nullptr ? entry.definition->GetViewName() : std::string());
    return names;
}

// Carries out the standard view at a place of that list: true when it was.
bool ApplyStandardView(KivlangApp* application, std::size_t index) {
    // The language application and its tree are looked up again here because the menu may have
    // been filled for a model that has since changed.
    auto* language = dynamic_cast<KivStdApp*>(application);
    if (language == nullptr)
        return false;
    // The index is checked against the tree as it is now: index 3 with a tree that has shrunk to
    // three entries returns false instead of reading past the end.
    const auto& tree = language->GetModelViewDefinitions().GetTree();
    return index < tree.size() && language->ApplyModelViewDefinition(tree[index].definition);
}

} // namespace

// An id without an action in the command table is skipped silently, so a handler that never runs
// may simply have no action behind it. The handler is moved into the action's closure, and
// whatever it captures has to stay valid as long as the action can be triggered.
void CMainFrame::OnCommand(int id, std::function<void()> handler) {
    if (QAction* action = m_commands->GetAction(id))
        SetCommandHandler(*action, [handler = std::move(handler)] { UserCallbackGuard(handler); });
}

// The callback is stored under the id in the command table, not on the action, and is handed the
// action when it runs. It should therefore only bring the action's look in line with the current
// state.
void CMainFrame::OnUpdate(int id, std::function<void(QAction&)> update) {
    m_commands->SetUpdateCallback(
        id, [update = std::move(update)](QAction& action) { UserCallbackGuard([&] { update(action); }); });
}

// Runs once the command table, the menu bar, the document area and the panes exist, since it walks
// all four. A pane or menu added afterwards gets none of the connections made here.
void CMainFrame::ConnectFrameCommands() {
    // The handlers copy this small function, not the engine pointer, so each reads m_engine at the
    // moment it runs and has to test it for null itself.
    const auto engine = [this] { return m_engine; };
    OnCommand(CommandId::LoadModel, [this] { LoadModelInFront(); });
    OnUpdate(CommandId::LoadModel, [this](QAction& action) {
        const bool editorActive = GetActiveScriptDocument() != nullptr;
        // An active editor is enough, because its file can become the main file; without one there
        // must already be a main file to load.
        action.setEnabled(editorActive ||
                          (m_application != nullptr && !m_application->GetMainFile().empty()));
        // The menu names the file the command loads.
        const std::string file = FileLoadedInFront();
        QString text = QStringLiteral("Load &Model");
        // The file name goes in without its folder, and an ampersand is doubled because a menu
        // takes a single one as the mark of the shortcut letter: "a&b.kv" is written as "Load
        // &Model a&&b.kv" and shows as "a&b.kv".
        if (!file.empty())
            text += QLatin1Char(' ') + QString::fromStdString(std::filesystem::path(file).filename().string())
                                           .replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (action.text() != text)
            action.setText(text);
    });
    OnCommand(CommandId::OperationRun, [engine] {
        if (engine())
            engine()->RunOperation();
    });
    OnUpdate(CommandId::OperationRun,
             [engine](QAction& action) { action.setEnabled(engine() && engine()->CanRun()); });
    OnCommand(CommandId::OperationStep, [engine] {
        if (engine())
            engine()->StepOperation();
    });
    OnUpdate(CommandId::OperationStep,
             [engine](QAction& action) { action.setEnabled(engine() && engine()->CanStep()); });
    OnCommand(CommandId::OperationBreak, [engine] {
        if (engine())
            engine()->BreakOperation();
    });
    OnUpdate(CommandId::OperationBreak,
             [engine](QAction& action) { action.setEnabled(engine() && engine()->MayBreak()); });
    OnCommand(CommandId::OperationReset, [engine] {
        if (engine())
            engine()->ResetOperation();
    });
    OnUpdate(CommandId::OperationReset,
             [engine](QAction& action) { action.setEnabled(engine() && engine()->MayReset()); });
    for (const auto& [id, name] : kClassOperations) {
        // `name = name` makes a real copy for the closure, as a structured binding cannot be
        // captured directly in C++17. The pointer stays valid because it points to a string
        // literal of the table.
        OnCommand(id, [engine, name = name] {
            if (engine())
                engine()->RunObjectClassOperation(engine()->GetMainFolder(), name, -1, nullptr);
        });
        OnUpdate(id, [engine](QAction& action) {
            action.setEnabled(engine() && engine()->MayRunClassOperation());
        });
    }
    OnCommand(CommandId::KivanoAssistant, [this] { OnKivanoAssistant(); });
    for (const auto& [id, page] : kAssistantPages)
        OnCommand(id, [this, page = page] {
            // These commands open a fixed page and drop the page number that ShowAssistant
            // returns, so unlike OnKivanoAssistant they leave the remembered page as it was.
            if (m_application != nullptr)
                m_application->GetCommands().ShowAssistant(page);
        });
    OnCommand(CommandId::FindInFiles, [this] { RunFindInFilesDialog(this, GetApplication()); });
    OnCommand(CommandId::PropertyWindow, [this] {
        // Brings the properties pane up and never hides it; the pane's own id, which goes through
        // RouteCommand, is the one that toggles.
        if (QDockWidget* properties = GetPane(163))
            ShowPaneOnScreen(properties);
    });
    for (const LayoutCommand& layout : kLayoutCommands) {
        OnCommand(layout.id, [this, layout] {
            if (m_application == nullptr)
                return;
            // A named layout is switched to before its number is recorded. CommandId::Layout4, for
            // instance, has no name, so it skips the switch and just makes number 3 active.
            if (layout.name != nullptr)
                m_application->GetWindowState().SwitchLayout(layout.name);
            m_application->GetWindowState().SetActiveLayoutNumber(layout.number);
        });
        OnUpdate(layout.id, [this, layout](QAction& action) {
            // An action shows a check mark only when it is checkable. As the numbers in the table
            // are all different, at most one of the six entries is checked at a time.
            action.setCheckable(true);
            action.setChecked(m_application != nullptr &&
                              m_application->GetWindowState().GetActiveLayoutNumber() == layout.number);
        });
    }
    OnCommand(CommandId::ActiveWindowMessage, [this] {
        if (QMdiSubWindow* active = m_documents->activeSubWindow())
            QCoreApplication::sendEvent(active, new QEvent(static_cast<QEvent::Type>(QEvent::User + 0x5A)));
    });
    OnCommand(CommandId::EditorWindows, [this] {
        // The first argument is 0 here and 1 when eventFilter opens the dialog for Ctrl+Tab. The
        // dialog gets the addresses of the frame's two key flags, not copies, so it sees and can
        // change their live values.
        CWindowsDlg dialog(0, &shiftKeyDown, &ctrlKeyDown, this);
        dialog.exec();
    });
    // The editor frame's commands go to the active editor frame, which says whether they are on.
    for (const int id :
         {CExpScriptFrm::CommentCommand, CExpScriptFrm::UncommentCommand, CExpScriptFrm::FormatCommand,
          CExpScriptFrm::LocateInFilesTreeCommand, CExpScriptFrm::FindInModelTreeCommand,
          CExpScriptFrm::PrintCommand, CExpScriptFrm::PrintPreviewCommand})
        OnUpdate(id, [this, id](QAction& action) {
            auto* script = qobject_cast<CExpScriptFrm*>(m_documents->activeSubWindow());
            QAction* own = script != nullptr ? script->GetAction(id) : nullptr;
            // The editor frame refreshes its own actions first; otherwise isEnabled below would
            // report the state of an earlier refresh. With no editor frame in front, or one
            // without this action, the command is turned off.
            if (own != nullptr)
                script->UpdateActions();
            action.setEnabled(own != nullptr && own->isEnabled());
        });
    // Save, Save As and Close belong to the editor's documents; the frame only enables them.
    for (int id : {CommandId::FileSave, CommandId::FileSaveAs, CommandId::FileClose})
        OnUpdate(id, [this, id](QAction& action) {
            QMdiSubWindow* active = m_documents->activeSubWindow();
            if (active == nullptr)
                return;
            auto* script = qobject_cast<CExpScriptFrm*>(active);
            action.setEnabled(script != nullptr);
            if (script != nullptr && id == CommandId::FileSave)
                action.setText(QString::fromStdString("&Save " + script->GetDocument().GetTitle()));
        });
    // The View menu's panes, and every command the frame and the application leave to the panes.
    for (QWidget* window : panes) {
        // Windows in the list that are not docking panes are passed over, both here and in
        // RouteCommand.
        auto* pane = qobject_cast<DockablePaneBasicWnd*>(window);
        if (pane == nullptr)
            continue;
        const int id = pane->GetId();
        if (QAction* action = m_commands->GetAction(id)) {
            action->setCheckable(true);
            // The id is captured instead of the pane, and RouteCommand searches for the pane again
            // when the command runs.
            SetCommandHandler(*action, [this, id] { UserCallbackGuard([&] { RouteCommand(id); }); });
            // The check mark is read from the pane's visibility at each update, so it also follows
            // a pane that was closed or shown by other means than this command. The closure holds
            // the plain pointer, so the pane must live as long as the callback is in use.
            OnUpdate(id, [pane](QAction& item) { item.setChecked(pane->isVisible()); });
        }
    }
    // A command that nobody else handles goes to the panes when it is triggered.
    const std::vector<unsigned int>& routed = PaneCommands();
    // Ids listed by PaneCommands() get no connection here; the other actions get the fallback to
    // RouteCommand.
    for (const auto& [id, action] : m_commands->GetActions()) {
        if (std::find(routed.begin(), routed.end(), static_cast<unsigned int>(id)) != routed.end())
            continue;
        connect(action, &QAction::triggered, this, [this, action = action, id = id] {
            // The mark is read when the action is triggered, not when it is connected, so an
            // action that gets its handler mark later is still kept from being carried out twice.
            if (!action->property("handled").toBool())
                UserCallbackGuard([&] { RouteCommand(id); });
        });
    }
    // The Run Operation and standard-views menus fill themselves each time they open.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == kRunOperationPlaceholder) {
                // The menu is the context object of the connection, so the connection ends with
                // the menu. The break keeps a menu from being connected more than once.
                connect(menu, &QMenu::aboutToShow, menu, [this, menu] { FillRunOperationMenu(*menu, {}); });
                break;
            }
            if (action->data().toInt() == kStandardViewPlaceholder) {
                connect(menu, &QMenu::aboutToShow, menu, [this, menu] { FillStandardViewMenu(*menu); });
                break;
            }
        }
    // Files dropped on the window open by their kind.
    setAcceptDrops(true);
    // Plain F5 and Ctrl+Tab reach the frame before any widget.
    qApp->installEventFilter(this);
    // A QMdiArea has a tab bar only in its tabbed view, hence the test. The filter on it serves
    // the tooltips in eventFilter.
    if (QTabBar* tabs = m_documents->findChild<QTabBar*>())
        tabs->installEventFilter(this);
}

// The condition has to stay the same as in LoadModelInFront, because the menu text promises the
// file found here. With "b.kv" in front and not part of the loaded model the result is "b.kv";
// with a file of the loaded model in front it is the main file.
std::string CMainFrame::FileLoadedInFront() const {
    if (CScriptDocument* active = GetActiveScriptDocument();
        active != nullptr && active->GetLoadState() == CScriptDocument::NotLoaded)
        return active->GetFilePath();
    return m_application != nullptr ? m_application->GetMainFile() : std::string();
}

void CMainFrame::LoadModelInFront() {
    CScriptDocument* active = GetActiveScriptDocument();
    if (active != nullptr && active->GetLoadState() == CScriptDocument::NotLoaded) {
        active->LoadAsMainFile();
        return;
    }
    LoadModelCommand();
}

// With a main file set, it is loaded without a question when it is open in an editor or when no
// editor is active. Otherwise the user chooses: with main file "a.kv" closed and "b.kv" in front,
// Yes loads "b.kv" as the new main file and No loads "a.kv" again. Without a main file the active
// document is taken.
void CMainFrame::LoadModelCommand() {
    CScriptDocument* active = GetActiveScriptDocument();
    const std::string mainFile = m_application != nullptr ? m_application->GetMainFile() : std::string();
    // Since the path handed over is the main file itself, LoadModelInGui does not apply its
    // refusal for running plug-ins, which concerns a different model. The 0 has modified documents
    // saved first.
    const auto loadMainFile = [this] {
        if (m_application != nullptr)
            LoadModelInGui(m_application->GetMainFile().c_str(), 0, nullptr);
    };
    if (!mainFile.empty()) {
        bool mainFileOpen = false;
        // Paths are compared as exact text, so the document must carry the main file's path in the
        // same spelling to count as open.
        ForEachScriptDocument([&](CScriptDocument& document) {
            if (document.GetFilePath() == mainFile)
                mainFileOpen = true;
        });
        if (mainFileOpen || active == nullptr) {
            loadMainFile();
            return;
        }
        // `active` cannot be null from here on, because the branch above has returned in that
        // case.
        const std::string question =
            "The current Main file is no longer open. Do you want to change Main file to :\n" +
            active->GetFilePath();
        if (ShowMessageBox(question, {}, MessageBoxIcon::None, MessageBoxButtons::YesNo) !=
            MessageBoxAnswer::Yes) {
            loadMainFile();
            return;
        }
    }
    if (active != nullptr) {
        active->LoadAsMainFile();
        return;
    }
    loadMainFile();
}

void CMainFrame::RedrawLater() {
    setUpdatesEnabled(false);
    // Without the application there is no task queue to turn drawing on again, so it is restored
    // at once.
    if (m_application == nullptr) {
        setUpdatesEnabled(true);
        return;
    }
    // The task may run after the frame is gone; the QPointer is then null and the task does
    // nothing.
    QPointer<CMainFrame> self(this);
    m_application->GetIdle().PostTask([self] {
        if (self == nullptr)
            return;
        // Drawing has to be on before update() is called, since Qt ignores update() while updates
        // are disabled.
        self->setUpdatesEnabled(true);
        self->raise();
        self->update();
    });
}

void CMainFrame::OnKivanoAssistant() {
    ZavuvSettingsKivano_Assistant* settings = AssistantSettings(GetApplication());
    const int page = settings != nullptr ? static_cast<int>(settings->Tab_id->Data()[0]) : 0;
    if (m_application == nullptr)
        return;
    // ShowAssistant returns the page that was showing last, and that replaces the remembered one.
    // Without settings the assistant opens on page 0 and nothing is remembered.
    const int last = m_application->GetCommands().ShowAssistant(page);
    if (settings != nullptr)
        settings->Tab_id->Data()[0] = last;
}

void CMainFrame::RunOrBreak() {
    IKivano::I2KivanoApp* engine = m_engine;
    if (engine == nullptr)
        return;
    // Running is tried first, so breaking is considered only when the engine cannot run. When
    // neither is possible nothing happens.
    if (engine->CanRun())
        engine->RunOperation();
    else if (engine->MayBreak())
        engine->BreakOperation();
}

bool CMainFrame::RouteCommand(int commandId) {
    // The active editor frame first, as the document's own window.
    if (auto* script = qobject_cast<CExpScriptFrm*>(m_documents->activeSubWindow()))
        if (script->OnCmdMsg(commandId))
            return true;
    // A pane's own id shows or hides it; any other command goes to the panes by the focus.
    for (QWidget* window : panes) {
        // The first pane with the id takes the command and ends the search, even when the keyboard
        // focus is in another pane.
        auto* pane = qobject_cast<DockablePaneBasicWnd*>(window);
        if (pane == nullptr || pane->GetId() != commandId)
            continue;
        if (pane->isVisible())
            HidePane(pane);
        else
            ShowPaneOnScreen(pane);
        return true;
    }
    return RouteCommandToPanes(panes, static_cast<unsigned int>(commandId), QApplication::focusWidget());
}

void CMainFrame::FillRunOperationMenu(QMenu& menu, const std::vector<std::string>& names) {
    // The entries below are made as children of the menu, so clear() also deletes those of the
    // previous filling.
    menu.clear();
    if (names.empty()) {
        auto* item = new MenuButton(kMenuItemCommand, QIcon(), "No operations loaded", &menu);
        item->setEnabled(false);
        menu.addAction(item);
        return;
    }
    for (const std::string& name : names) {
        auto* item = new MenuButton(kMenuItemCommand, QIcon(), QString::fromStdString(name), &menu);
        // The name is copied into the closure because the entry outlives the caller's list of
        // names.
        connect(item, &QAction::triggered, this, [this, name] {
            UserCallbackGuard([&] {
                // A missing application counts as a failed selection, so the user gets the message
                // instead of a click without effect.
                const bool selected = m_application != nullptr && m_application->SelectOperation(name);
                if (!selected) {
                    ShowMessageBox("Unable to select operation at this time.",
                                   "Unsuccessful Select Operation", MessageBoxIcon::Information);
                    return;
                }
                IKivano::I2KivanoApp* engine = m_engine;
                if (engine == nullptr)
                    return;
                engine->TakeChangedFlag();
                // The worker waits while its notifications are handled on this thread
                // (OnWorkerNotify), so blocking here without processing events could hold up the
                // very engine being waited for. Other commands may run during this loop, and a
                // request to exit ends it.
                while (!engine->IsIdle() && !engine->IsExitRequested())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                engine->RunOperation();
            });
        });
        menu.addAction(item);
    }
}

void CMainFrame::FillStandardViewMenu(QMenu& menu) {
    menu.clear();
    const std::vector<std::string> names = StandardViewNames(GetApplication());
    if (names.empty()) {
        auto* item = new MenuButton(kMenuItemCommand, QIcon(), "No standard views loaded", &menu);
        item->setEnabled(false);
        menu.addAction(item);
        return;
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        auto* item = new MenuButton(kMenuItemCommand, QIcon(), QString::fromStdString(names[index]), &menu);
        // Just the position is captured; ApplyStandardView checks it against the tree when the
        // entry is chosen.
        connect(item, &QAction::triggered, this, [this, index] {
            UserCallbackGuard([&] {
                // When the view could not be applied, the redraw of the model views is skipped.
                if (!ApplyStandardView(GetApplication(), index))
                    return;
                // Every model view at once, with a scene update.
                for (DockablePaneBasicWnd* pane : modelViewPanes)
                    for (CModelView* view : pane->findChildren<CModelView*>())
                        view->Redraw(true);
            });
        });
        menu.addAction(item);
    }
}

bool CMainFrame::OpenDroppedFiles(const QMimeData& data) {
    // Reading the dropped data is finished before the first file is opened. Addresses that are not
    // local files are left out: two files and one web address give two paths.
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty())
        return false;
    activateWindow();
    for (const std::string& path : paths)
        UserCallbackGuard([&] {
            if (m_application != nullptr)
                m_application->OpenDocumentFile(path);
        });
    // True says that local files were found, not that they could be opened.
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasUrls())
        return;
    // One local file among the addresses is enough. Qt sends no drop to a widget that did not
    // accept the drag, so this test must not be stricter than OpenDroppedFiles.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (event->mimeData() != nullptr && OpenDroppedFiles(*event->mimeData()))
        event->acceptProposedAction();
}

void CMainFrame::RunStartupTask() {
    if (m_application != nullptr)
        m_application->GetUpdates().CheckForUpdates();
    // The flag holds back the assistant but not the update check, which has been asked for by this
    // point. It is read here and never set.
    if (startupHandled)
        return;
    ZavuvSettingsKivano_Assistant* settings = AssistantSettings(GetApplication());
    if (settings != nullptr && settings->Open_on_system_start->IsOn())
        OnKivanoAssistant();
}

QString CMainFrame::GetDocumentTabTooltip(int tabIndex) const {
    const QList<QMdiSubWindow*> windows = m_documents->subWindowList();
    // tabAt gives -1 for a point beside the tabs, which ends here with an empty text. A valid
    // number is used as a position in the list of subwindows, so tabs and list must be in the same
    // order.
    if (tabIndex < 0 || tabIndex >= windows.size())
        return {};
    auto* script = qobject_cast<CExpScriptFrm*>(windows[tabIndex]);
    return script != nullptr ? QString::fromStdString(script->GetDocument().GetFilePath()) : QString();
}

// Installed on the whole application, so it sees the events of all its widgets and has to let
// foreign ones through quickly. Returning false passes the event on to its receiver; true ends it
// here.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ToolTip && qobject_cast<QTabBar*>(watched) != nullptr &&
        watched->parent() == m_documents) {
        auto* tabs = static_cast<QTabBar*>(watched);
        const int index = tabs->tabAt(static_cast<QHelpEvent*>(event)->pos());
        // The text is set just before the tab bar handles this same event, so the tooltip it then
        // shows is current even if the document's path has changed.
        tabs->setTabToolTip(index, GetDocumentTabTooltip(index));
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys typed in a dialog or another top-level window are left alone. A key released there does
    // not clear the two flags below either.
    if (widget == nullptr || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        if (key->key() == Qt::Key_Control)
            ctrlKeyDown = 0;
        if (key->key() == Qt::Key_Shift)
            shiftKeyDown = 0;
        return false;
    }
    // Qt may announce a key with ShortcutOverride before the KeyPress; the flags change on the
    // press itself.
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Control)
        ctrlKeyDown = 1;
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Shift)
        shiftKeyDown = 1;
    // Other modifier bits, such as the keypad's, are masked out so that they do not spoil the
    // comparisons below. Shift+F5 leaves the Shift bit and so is not taken as plain F5.
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (key->key() == Qt::Key_Tab && (ctrlKeyDown != 0 || held == Qt::ControlModifier)) {
        // Accepting the announcement makes Qt deliver the key as an ordinary KeyPress instead of
        // matching it to a shortcut; the press then reaches the code below.
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // The key may have been recognised by its modifiers alone, with the flag still 0. The
        // dialog reads the flag through its address, so it must say that Ctrl is held before the
        // dialog opens.
        ctrlKeyDown = 1;
        CWindowsDlg dialog(1, &shiftKeyDown, &ctrlKeyDown, this);
        dialog.exec();
        return true;
    }
    if (key->key() == Qt::Key_F5 && held == Qt::NoModifier) {
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        UserCallbackGuard([this] { RunOrBreak(); });
        // F5 is consumed even when RunOrBreak found nothing to do, so it does not go on to the
        // focused widget.
        return true;
    }
    return false;
}
