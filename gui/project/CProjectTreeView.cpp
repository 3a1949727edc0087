/*
 * Shows the projects of the loaded model as a tree and keeps one item view current for the
 * selected item. CreateWindow comes first: it makes the views and joins the tree to the update bus
 * and the information pane. A selection change and a finished load both end in ShowItemView, which
 * switches m_currentView and refreshes the pane. A finished load also looks for the active project
 * and reveals its members through RevealPath, which fills branches as it descends. m_highlighted
 * holds the marked item until the tree gets the focus or a new load begins.
 */
#include "gui/project/CProjectTreeView.h"

#include "gui/browser/ObjectClassOperations.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "KivStd/projects/KivProject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <QEvent>
#include <QMenu>
#include <QScrollBar>

CProjectTreeView::CProjectTreeView(QWidget* parent, TreeViewServices services,
                                   ProjectTreeServices projectServices)
    : CExpTreeExImageWnd(parent, std::move(services)), m_projectServices(std::move(projectServices)) {
    // Filled in once here because ShowsObject and GetChildObjects call it without a test, and
    // calling an empty std::function throws.
    if (!m_projectServices.generation)
        m_projectServices.generation = [] { return static_cast<std::uint64_t>(GetWorkerNotifyCount()); };
    setObjectName(QStringLiteral("ProjectTree"));
}

// Defined here because the header only forward-declares UpdateController, and unique_ptr needs the
// complete type to delete it.
CProjectTreeView::~CProjectTreeView() = default;

// A set infoPane service has the last word: if it returns null, the window is not searched. The
// pane is looked up on each call and not kept, so callers must accept null every time.
InfoPane* CProjectTreeView::FindInfoPane() const {
    if (m_projectServices.infoPane)
        return m_projectServices.infoPane();
    QWidget* top = window();
    return top != nullptr ? top->findChild<InfoPane*>() : nullptr;
}

bool CProjectTreeView::CreateWindow() {
    if (!Create())
        return false;
    GetToolBar().SetVisibleButtons({COperationToolBar::CmdAlphabeticalSorting,
                                    COperationToolBar::CmdNavigateBackward,
                                    COperationToolBar::CmdNavigateForward});
    // Lets eventFilter see the tree control's focus events, which take the mark off the revealed
    // item.
    GetTreeCtrl().installEventFilter(this);

    // The views have no parent: the information pane takes the one it shows.
    const ProjectItemServices& items = m_projectServices.items;
    m_modelView = std::make_shared<CProjectModelView>(nullptr, items);
    m_chartView = std::make_shared<CProjectChartView>(nullptr, items);
    m_loadTaskView = std::make_shared<CProjectTaskLoadView>(nullptr, items);
    m_operationTaskView = std::make_shared<CProjectTaskOperationView>(nullptr, items);
    m_defaultTaskView = std::make_shared<CProjectTaskDefaultBaseView>(nullptr, items);
    m_defaultView = std::make_shared<CProjectDefaultView>(nullptr, items);
    m_descriptionView = std::make_shared<CObjectDescriptionView>();
    // Gives GetCurrentView something to return before the first selection.
    m_currentView = m_descriptionView;

    m_updates = std::make_unique<UpdateController>();
    m_updates->AddListener(static_cast<const void*>(this),
                           [this](const void* sender, std::int64_t hint, void* object) {
                               OnProjectUpdate(sender, hint, object);
                           });
    for (ProjectItemViewBase* view : std::initializer_list<ProjectItemViewBase*>{
             m_modelView.get(), m_chartView.get(), m_loadTaskView.get(), m_operationTaskView.get()})
        m_updates->AddListener(static_cast<const void*>(view),
                               [view](const void* sender, std::int64_t hint, void* object) {
                                   view->OnUpdate(sender, hint, object);
                               });

    // The pane gets a callback and not a view, so it finds whichever view is current when it asks.
    if (InfoPane* info = FindInfoPane())
        info->AddSource(this, [this]() -> std::shared_ptr<QWidget> { return GetCurrentView(); });
    return true;
}

KivObject* CProjectTreeView::GetRootObject() {
    KivlangApp* app = GetServices().application();
    return app == nullptr ? nullptr : &app->GetMainFolder();
}

// The filter caches its answers by object address and drops them when the generation changes.
// Without the current generation, an answer about an object of an earlier load could be given for
// a new one.
bool CProjectTreeView::ShowsObject(KivObject* object) {
    return m_filter.ShowsObject(object, m_projectServices.generation());
}

std::vector<KivObject*> CProjectTreeView::GetChildObjects(KivObject* object) {
    return m_filter.GetChildObjects(object, m_projectServices.generation());
}

void CProjectTreeView::ShowItemView(KivObject* object) {
    // The description view is made last in CreateWindow, so once it exists the other views do too;
    // a call before that does nothing.
    if (!m_descriptionView)
        return;
    std::shared_ptr<QWidget> view;
    if (auto* definition = dynamic_cast<KivProjectModelViewDefinition*>(object)) {
        m_modelView->SetObject(definition);
        view = m_modelView;
    } else if (auto* chart = dynamic_cast<KivProjectChart*>(object)) {
        m_chartView->SetObject(chart);
        view = m_chartView;
    } else if (dynamic_cast<KivProjectTaskLoadModel*>(object) != nullptr) {
        m_loadTaskView->SetObject(object);
        view = m_loadTaskView;
    } else if (dynamic_cast<KivProjectTaskOperation*>(object) != nullptr) {
        m_operationTaskView->SetObject(object);
        // Tested after the load and operation classes, so that an object which is also one of
        // those already has its own view.
        view = m_operationTaskView;
    } else if (dynamic_cast<KivProjectTaskBase*>(object) != nullptr) {
        m_defaultTaskView->SetObject(object);
        view = m_defaultTaskView;
    } else {
        m_descriptionView->ShowObjects(object != nullptr ? std::vector<KivObject*>{object}
                                                         : std::vector<KivObject*>{});
        view = m_descriptionView;
    }
    // Must be set before Refresh, because the callback registered with the pane reads
    // m_currentView.
    m_currentView = std::move(view);
    if (InfoPane* info = FindInfoPane())
        info->Refresh();
}

void CProjectTreeView::OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                                          TreeSelectAction action) {
    CExpTreeExImageWnd::OnSelectionChanged(item, previous, action);
    // The view follows the tree's own selection, which the base has just brought up to date.
    UserCallbackGuard([&] {
        // Stays null without a current item or an application, and ShowItemView then shows the
        // description view with an empty list.
        KivObject* object = nullptr;
        if (QTreeWidgetItem* current = GetCurrentItem();
            current != nullptr && GetServices().application() != nullptr)
            object = GetItemPath(current).ResolveFrom(GetRootObject());
        ShowItemView(object);
    });
}

void CProjectTreeView::OnRightClick(QPoint screenPoint) {
    UserCallbackGuard([&] { ShowProjectContextMenu(screenPoint); });
}

// The class operations and the connection are added after ShowContextMenu has returned, so that
// call must come back before the user chooses an entry.
QMenu* CProjectTreeView::ShowProjectContextMenu(QPoint screenPoint) {
    QMenu* menu = ShowContextMenu(screenPoint);
    if (menu == nullptr)
        return nullptr;
    IKivano::I2KivanoApp* engine = GetServices().engine();
    AppendClassOperationsToMenu(*menu, CollectClassOperations(engine, GetSelectedObject()), false);
    // The class operations' commands come back to this tree, not to the main window.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        // The signal comes for the base's own menu entries as well. Entries whose data is no
        // number, or lies outside the class operation range, are passed over here.
        bool ok = false;
        const int command = action->data().toInt(&ok);
        if (ok && command >= ClassOperationMenuFirst && command <= ClassOperationMenuLast)
            UserCallbackGuard([&] { OnClassOperation(command); });
    });
    return menu;
}

bool CProjectTreeView::OnClassOperation(int commandId) {
    IKivano::I2KivanoApp* engine = GetServices().engine();
    // The object is read again when the command arrives, so the selection must still be the one
    // whose operations filled the menu.
    return engine != nullptr && RunClassOperationByIndex(engine, commandId, GetSelectedObject());
}

void CProjectTreeView::OnProjectUpdate(const void* sender, std::int64_t hint, void* object) {
    // The base handles the notification first, so that after a load the code below searches the
    // rebuilt tree.
    OnUpdate(sender, hint, object);
    // A load begins: the items go with the old model.
    if (hint == HintWorkerNotify && (GetWorkerNotifyType(hint, object) & WorkerNotification::LoadBegin) != 0)
        m_highlighted = nullptr;
    if (hint != HintWorkerNotify || (GetWorkerNotifyType(hint, object) & WorkerNotification::LoadEnd) == 0)
        return;
    KivlangApp* app = GetServices().application();
    auto* main = app != nullptr ? dynamic_cast<KivMainFolder*>(&app->GetMainFolder()) : nullptr;
    KivProject* project = main != nullptr ? FindActiveProject(*main) : nullptr;
    if (project != nullptr) {
        const std::string loaded =
            m_projectServices.lastLoadedMainFile ? m_projectServices.lastLoadedMainFile() : std::string();
        // Decides only whether the pane comes forward; the reveal below runs after every load that
        // has a project. Loading project file A, then a model without a project, then A again does
        // not raise the pane a second time, because the path is stored only when a project is
        // found.
        if (loaded != m_projectFilePath) {
            if (m_projectServices.showProjectsPane) {
                m_projectServices.showProjectsPane();
            } else {
                // Takes the nearest enclosing pane. If the tree sits in none, nothing is raised
                // and the reveal still follows.
                for (QWidget* walk = parentWidget(); walk != nullptr; walk = walk->parentWidget())
                    if (auto* pane = qobject_cast<DockablePaneBasicWnd*>(walk)) {
                        ShowPaneOnScreen(pane);
                        break;
                    }
            }
            m_projectFilePath = loaded;
        }
        // After the pane came forward, so that its focus does not take the mark away. Backwards,
        // so that the first definition and then the first task end up selected.
        for (KivFolder* folder :
             {static_cast<KivFolder*>(&project->GetViews()), static_cast<KivFolder*>(&project->GetTasks())}) {
            // The test comes before the decrement: three members give i = 2, 1, 0, and an empty
            // folder ends at once. Each reveal moves the selection and the mark, so the last one
            // found keeps them.
            for (std::size_t i = folder->GetMemberCount(); i-- > 0;)
                // Members the tree does not show (the folder's description) are not found.
                if (KivObject* member = folder->GetMember(i); member != nullptr && ShowsObject(member))
                    RevealPath(nullptr, ANamePath::FromObject(*member), 0);
        }
    }
    // Runs with or without a project, so that the current view is chosen again from the selection
    // in the newly loaded model.
    ShowItemView(GetSelectedObject());
}

KivProject* CProjectTreeView::FindActiveProject(KivMainFolder& main) {
    // The root's own active project wins, and no search is made then.
    if (KivProject* project = KivProject::DynamicCast(main.GetActiveProject()))
        return project;
    // Without a project anywhere, the search over the whole model would find none.
    if (main.GetLoadState() != KivMainFolder::Loaded || !KivProject::AnyExists())
        return nullptr;
    // A project inside ordinary folders: the first one the tree shows that names the main file.
    const std::string mainFile = main.GetMainFileName();
    // A stack gives a depth-first walk in tree order: children A, B are pushed as B, A, so A and
    // all below it are examined before B.
    std::vector<KivObject*> pending{&main};
    while (!pending.empty()) {
        KivObject* object = pending.back();
        pending.pop_back();
        if (KivProject* project = KivProject::DynamicCast(object)) {
            if (project->IsActive() || project->NamesMainFile(mainFile))
                return project;
            // A project that does not match is not searched for further projects inside it.
            continue;
        }
        // Uses the filtered children, so folders the tree hides are not entered. A reference that
        // is not a folder yields no children, so the walk does not follow it to its target.
        std::vector<KivObject*> children = GetChildObjects(object);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// Scrolling to an item can also move the view sideways, so the horizontal position is put back
// whether or not the path was found.
bool CProjectTreeView::RevealPath(QTreeWidgetItem* parent, const ANamePath& path, std::size_t position) {
    KivTreeCtrl& tree = GetTreeCtrl();
    QScrollBar* scroll = tree.horizontalScrollBar();
    const int horizontal = scroll != nullptr ? scroll->value() : 0;
    const bool found = RevealPathBelow(parent, path, position);
    if (scroll != nullptr)
        scroll->setValue(horizontal);
    return found;
}

bool CProjectTreeView::RevealPathBelow(QTreeWidgetItem* parent, const ANamePath& path, std::size_t position) {
    // Also ends the search for an empty path.
    if (position >= path.GetCount())
        return false;
    KivTreeCtrl& tree = GetTreeCtrl();
    // Branches are filled on demand, so an item without children may just not have been opened
    // yet. This must happen before the children are counted, because PopulateItem replaces them.
    if (parent != nullptr && (parent->childCount() == 0 || HasUnloadedChildren(parent)))
        PopulateItem(parent);
    const int count = parent == nullptr ? tree.topLevelItemCount() : parent->childCount();
    const std::string& name = path.GetComponents()[position];
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = parent == nullptr ? tree.topLevelItem(i) : parent->child(i);
        if (GetItemName(item).GetView() != name)
            continue;
        // With a path of three components, positions 0 and 1 descend, while position 2 gives 3 <
        // 3, which is false, and the item itself is the target.
        if (position + 1 < path.GetCount()) {
            if (RevealPath(item, path, position + 1))
                return true;
            // Siblings may share a name, so a branch that lacks the rest of the path does not end
            // the search.
            continue;
        }
        // The marked item may have been deleted when a branch was refilled, so the tree is asked
        // whether it still holds the pointer before it is used. The third argument limits the
        // change to the highlight bit.
        if (m_highlighted != nullptr && tree.ContainsItem(m_highlighted))
            tree.SetItemState(m_highlighted, 0, TreeStateDropHighlighted);
        for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
            up->setExpanded(true);
        tree.scrollToItem(item);
        SelectItem(item);
        tree.SetItemState(item, TreeStateDropHighlighted, TreeStateDropHighlighted);
        m_highlighted = item;
        return true;
    }
    return false;
}

// Replaces all child items of the branch, so pointers to the former ones must not be used
// afterwards. If the path no longer resolves to an object, the item is left as it is.
void CProjectTreeView::PopulateItem(QTreeWidgetItem* item) {
    KivObject* object = GetItemPath(item).ResolveFrom(GetRootObject());
    if (object == nullptr)
        return;
    GetData().expandedPaths.insert(GetItemDottedPath(item));
    DeleteChildItems(item);
    for (KivObject* child : GetVisibleChildren(object))
        InsertObject(item, child, false);
}

// Focus ends the mark that a reveal set. The pointer is cleared even when its item is gone, and
// the event still goes on to the base class.
bool CProjectTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &GetTreeCtrl() && event->type() == QEvent::FocusIn) {
        if (m_highlighted != nullptr && GetTreeCtrl().ContainsItem(m_highlighted))
            GetTreeCtrl().SetItemState(m_highlighted, 0, TreeStateDropHighlighted);
        m_highlighted = nullptr;
    }
    return CExpTreeExImageWnd::eventFilter(watched, event);
}
