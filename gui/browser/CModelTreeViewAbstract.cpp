/*
 * Shows the model's objects as a tree under a small toolbar and lets the user select, navigate,
 * sort, filter and run commands on them. Items come either from the object hierarchy or from a
 * virtual tree keyed by item texts, and a number stored in an item leads through m_elements to its
 * element. Expanded paths, selected path and scroll positions live in m_data, so a rebuild can
 * delete the items and bring the view back. Update hints start rebuilds, which are put off while
 * the tree is out of sight or repeated while the worker holds the model.
 */
#include "gui/browser/CModelTreeViewAbstract.h"

#include "gui/browser/TreeImageList.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/RedrawLock.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/DeclarationPlace.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"
#include "core/ScopeTimer.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

// How long an open item that waits for the worker to let go of the model waits before it is filled
// again, in milliseconds.
constexpr int kFillAgainMs = 20;

// Calls back when the watched widget is about to paint.
class PaintWatcher final : public QObject {
public:
    PaintWatcher(QObject* parent, std::function<void()> painting)
        : QObject(parent), m_painting(std::move(painting)) {}
    // The filter runs before the watched widget handles the event, so the callback comes ahead of
    // the painting itself. The base class result lets the event go on to the widget, which still
    // paints normally.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_painting();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_painting;
};

// The control draws image index i with the shared tree image list's icon i.
void AttachTreeImages(KivTreeCtrl& tree) {
    tree.SetImageList([](int index) { return GetTreeImageList().GetIcon(index); });
}

// The name after the last "." (the whole name without one).
std::string_view LastComponent(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Returns -1, 0 or 1. When one text is the start of the other, the shorter comes first: "Ab"
// against "abc" agrees on two characters and gives -1. The casts to unsigned char are needed
// because std::tolower is undefined for negative char values.
int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The edit state of a value: 0 Set Value not allowed, 1 allowed, 2 allowed but breaking a
// dependency.
int EditStateOf(const KivObject& object) {
    if (!object.SetValueAllowed())
        return 0;
    return object.SetValueBreaksDependency() ? 2 : 1;
}

// Follows one link, not a chain. Null, an object that is no reference and a reference without a
// target come back unchanged, so a caller has to test for null afterwards.
KivObject* FollowLinkedReference(KivObject* object) {
    if (object != nullptr && object->IsReference() && object->GetLinkedTarget() != nullptr)
        return object->GetLinkedTarget();
    return object;
}

// A static local, made at the first rebuild and shared by the trees of the process, so their
// rebuild times go into one record.
ScopeTimerRecord& RebuildTimerRecord() {
    static ScopeTimerRecord record("CModelTreeViewAbstract::RebuildTree::766");
    return record;
}

} // namespace

// Services the caller supplied are kept and empty ones get a default. The order matters: the
// default for application captures the engine service and the default for loadState captures
// application, so each must be filled in before the next one copies it. A caller that supplies
// just an engine thereby steers the other two as well. Without a running application the load
// state is 0.
TreeViewServices CompleteTreeViewServices(TreeViewServices services) {
    if (!services.engine)
        services.engine = [] { return IKivano::I2KivanoApp::Instance(); };
    if (!services.application)
        services.application = [engine = services.engine] {
            IKivano::I2KivanoApp* running = engine();
            return running != nullptr ? running->GetApplication() : nullptr;
        };
    if (!services.loadState)
        services.loadState = [application = services.application] {
            KivlangApp* app = application();
            return app == nullptr ? 0 : app->GetMainFolder().GetLoadState();
        };
    if (!services.postTask)
        services.postTask = [](std::function<void()> task) {
            // Queued on the application object, the task runs from the event loop after the
            // present event is finished, not inside the call to postTask.
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
    if (!services.selectedOperation)
        services.selectedOperation = [] { return std::string(); };
    if (!services.openReferenceManual)
        services.openReferenceManual = [](const std::string& className, const std::string& member) {
            OpenReferenceManual(ReferenceClass, className, member);
        };
    return services;
}

// --- Construction -------------------------------------------------------------------------------

CModelTreeViewAbstract::CModelTreeViewAbstract(QWidget* parent, TreeViewServices services)
    : QWidget(parent), m_services(CompleteTreeViewServices(std::move(services))),
      m_data(CModelTreeViewAbstractData::MakeOwn()), m_virtualTree(MakeEmptyVirtualTree()) {
    m_toolBar = new COperationToolBar(ToolBarId, this);
    m_tree = new KivTreeCtrl(*this, this);
    m_tree->setObjectName(QStringLiteral("tree%1").arg(TreeControlId));
    // A tree emptied out of sight fills itself once it is drawn again, after that first paint.
    m_tree->viewport()->installEventFilter(new PaintWatcher(this, [this] {
        // Several paint events can arrive before the timer fires; m_fillQueued lets one filling be
        // queued for them. The filling waits for the event loop because it deletes and inserts
        // items, which must not happen while the view is painting them.
        if (!m_fillPending || m_fillQueued)
            return;
        m_fillQueued = true;
        QPointer<CModelTreeViewAbstract> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self.isNull())
                return;
            // The flag is released before the sight test, so a tree hidden again in the meantime
            // can queue a new filling at its next paint.
            self->m_fillQueued = false;
            if (!self->IsOutOfSight())
                self->EnsureFilled();
        });
    }));
    // The toolbar's buttons run the tree's commands.
    for (const int command :
         {COperationToolBar::CmdAlphabeticalSorting, COperationToolBar::CmdNavigateBackward,
          COperationToolBar::CmdNavigateForward, COperationToolBar::CmdFilter}) {
        QAction* action = m_toolBar->GetAction(command);
        // Qt flips a checkable action before it emits triggered. For the sort button, a click
        // turns unchecked into checked, the handler sets it back to unchecked, and OnToggleSort
        // then flips it once more to checked. Without the step back the two flips would cancel
        // out. setChecked does not emit triggered, so the handler is not entered again.
        connect(action, &QAction::triggered, this, [this, action, command] {
            if (action->isCheckable())
                action->setChecked(!action->isChecked()); // the command decides the checked state
            RunCommand(command);
        });
    }
}

CModelTreeViewAbstract::~CModelTreeViewAbstract() {
    // The control is still there: Qt deletes the children after this body.
    if (m_tree != nullptr)
        SaveScrollState();
    // A filter menu still open goes with the tree: closed, it is deleted with its root entry, not
    // left to an event loop that may not run again (as at the program's end).
    if (!m_filterPopup.isNull())
        m_filterPopup->hide();
}

// Must run before the tree shows anything, since it attaches the images and makes the first
// filling. The toolbar's visible commands are set before Layout, which takes the bar's height from
// them. Returns false when there is no tree control.
bool CModelTreeViewAbstract::Create() {
    if (m_tree == nullptr)
        return false;
    m_startAccessLevels = m_data->shownAccessLevels;
    AttachTreeImages(*m_tree);
    m_toolBar->SetVisibleCommands({COperationToolBar::CmdAlphabeticalSorting,
                                   COperationToolBar::CmdNavigateBackward,
                                   COperationToolBar::CmdNavigateForward});
    m_toolBar->ApplyVisibleCommands();
    UpdateNavigationButtons();
    if (IsShowable())
        RebuildKeepingState();
    else
        ClearTree();
    // The route answers 1 when a name was copied and 0 when OnCopyName declined, for example
    // because the window had no focus.
    Messages::Add(
        m_routes, WmCommand, IdEditCopy, [this](unsigned int) { return OnCopyName() ? 1 : 0; }, nullptr);
    Layout();
    return true;
}

void CModelTreeViewAbstract::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CModelTreeViewAbstract::Layout() {
    const int width = this->width();
    const int height = this->height();
    // A toolbar without visible commands takes no height, and the tree then starts at the top
    // edge.
    const int bar = m_toolBar->GetVisibleCommands().empty() ? 0 : m_toolBar->GetFixedHeight();
    m_toolBar->setGeometry(0, 0, width, bar);
    // In a window lower than the toolbar the difference is negative, for example 20 - 26 = -6, and
    // the tree gets height 0 instead.
    m_tree->setGeometry(0, bar, width, std::max(0, height - bar));
}

void CModelTreeViewAbstract::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
}

// Load stage 3 is enough by itself. Any other stage from 2 up counts only for a tree that agrees
// to show a partial model, and stages 0 and 1 show nothing.
bool CModelTreeViewAbstract::IsShowable() const {
    const int stage = m_services.loadState();
    return stage == 3 || (stage >= 2 && ShowsPartialModel());
}

// --- Virtual operations ---------------------------------------------------------------------------

void CModelTreeViewAbstract::SaveScrollState() {
    // The first entry of each array holds the position. RebuildKeepingState reads the same entries
    // to scroll a refilled tree back.
    m_data->GetVScrollPos().Data()[0] = m_tree->GetScrollPos(Qt::Vertical);
    m_data->GetHScrollPos().Data()[0] = m_tree->GetScrollPos(Qt::Horizontal);
}

// Without a root object nothing is inserted, even if a virtual tree is present. A virtual tree
// that has entries takes precedence over the object hierarchy, and its null parent stands for the
// top level.
void CModelTreeViewAbstract::FillTree() {
    KivObject* root = GetRootObject();
    if (root == nullptr)
        return;
    if (!m_virtualTree.empty())
        InsertVirtualChildren(nullptr);
    else
        InsertObject(nullptr, root, true);
}

// A reference is replaced by its linked target first, so a reference to a folder lists that
// folder's members. Null and objects that are no folders give an empty list. The cast to KivFolder
// relies on the IsFolder test before it.
std::vector<KivObject*> CModelTreeViewAbstract::GetChildObjects(KivObject* object) {
    std::vector<KivObject*> children;
    object = FollowLinkedReference(object);
    if (object == nullptr || !object->IsFolder())
        return children;
    const auto& members = static_cast<KivFolder*>(object)->GetMembers();
    children.assign(members.begin(), members.end());
    RemoveFilteredObjects(children);
    return children;
}

// --- Building ---------------------------------------------------------------------------------------

void CModelTreeViewAbstract::ClearTree() {
    m_selection = {};
    m_virtualTree = MakeEmptyVirtualTree();
    m_marked = nullptr;
    m_tree->DeleteAllItems();
    m_elements.clear();
}

// Deletes the items and inserts them anew. With rebuildVirtualTree false the present virtual tree
// is used again. The selection and the mark are reset because they hold pointers to deleted items;
// InsertElementItem sets them again when it meets the stored path or the selected operation.
// Scroll positions are not restored here, which is the part of RebuildKeepingState.
void CModelTreeViewAbstract::RebuildTree(bool rebuildVirtualTree) {
    ScopeTimer timer(RebuildTimerRecord());
    RedrawLock lock(m_tree);
    // As an item that opens (FillExpandingItem): while the worker is at its work on the model the
    // rebuild leaves the members put off that it would need, and is made again once the worker
    // has let go.
    const KivFolder::MakeOnlyWhenFree onlyWhenFree;
    m_selection = {};
    m_tree->DeleteAllItems();
    m_marked = nullptr;
    if (rebuildVirtualTree)
        m_virtualTree = preTreeReload_MakeVirtualTree();
    m_elements.clear();
    FillTree();
    // Refused tells that the filling met members it could not make without waiting. The flag keeps
    // one repeat under way at a time, so further rebuilds during the wait start no timers of their
    // own. It is cleared before the repeat, which may be refused again and then schedules the next
    // one.
    if (onlyWhenFree.Refused() && !m_rebuildWaiting) {
        m_rebuildWaiting = true;
        QTimer::singleShot(kFillAgainMs, this, [this] {
            m_rebuildWaiting = false;
            RebuildKeepingState();
        });
    }
}

// A tree counts as out of sight only inside a visible top-level window, when it is hidden itself
// or nothing of it can be seen. If the whole window is hidden, or the tree is its own window, the
// answer is false and RebuildOrPutOff fills at once.
bool CModelTreeViewAbstract::IsOutOfSight() const {
    const QWidget* top = window();
    return top != nullptr && top != this && top->isVisible() && (!isVisible() || visibleRegion().isEmpty());
}

void CModelTreeViewAbstract::EnsureFilled() {
    if (m_fillPending)
        RebuildKeepingState();
}

// Entry for model changes. A tree in sight is rebuilt now; one out of sight is emptied and
// m_fillPending remembers the work. The filling then comes from the first of three: the pane
// becoming visible, a paint of the viewport, or a caller that needs an item, through EnsureFilled.
void CModelTreeViewAbstract::RebuildOrPutOff() {
    if (!IsOutOfSight()) {
        RebuildKeepingState();
        return;
    }
    // The items go (they may name objects that are gone); what the user had open and selected
    // stays in the window's data for the filling.
    m_selection = {};
    m_marked = nullptr;
    m_tree->DeleteAllItems();
    m_elements.clear();
    m_virtualTree = MakeEmptyVirtualTree();
    m_fillPending = true;
    // The pane that comes to the front fills its tree at once.
    if (!m_paneWatched) {
        // Looks for the nearest enclosing dock widget and connects once. Without m_paneWatched
        // each postponed rebuild would add another connection. If no dock widget is found the flag
        // stays false and the next postponement looks again.
        for (QWidget* walk = parentWidget(); walk != nullptr; walk = walk->parentWidget()) {
            if (auto* pane = qobject_cast<QDockWidget*>(walk)) {
                connect(pane, &QDockWidget::visibilityChanged, this, [this](bool visible) {
                    if (visible)
                        EnsureFilled();
                });
                m_paneWatched = true;
                break;
            }
        }
    }
}

// The usual way to rebuild. The pending flag is cleared first, because EnsureFilled would
// otherwise start a second rebuild if something asked for the current element during the filling.
void CModelTreeViewAbstract::RebuildKeepingState() {
    m_fillPending = false;
    RebuildTree(true);
    // SetCurrentItem scrolls to the selected item, so the stored scroll positions must be set
    // after it or they would be overridden. Saving afterwards stores the positions the control
    // really has, which then serve the next rebuild.
    if (m_selection.anchor != nullptr)
        SetCurrentItem(m_selection.anchor);
    m_tree->SetScrollPositions(m_data->GetHScrollPos().Data()[0], m_data->GetVScrollPos().Data()[0]);
    SaveScrollState();
}

// Filters once more what GetChildObjects returned. A list that was filtered already comes out the
// same, since the test depends only on the object and the filter data.
std::vector<KivObject*> CModelTreeViewAbstract::GetVisibleChildren(KivObject* object) {
    std::vector<KivObject*> children = GetChildObjects(object);
    RemoveFilteredObjects(children);
    return children;
}

// Null entries are kept, so callers must be ready for them. The access level applies to every
// object that is not null, while the demand, evaluation and edit state filters apply to values
// alone.
void CModelTreeViewAbstract::RemoveFilteredObjects(std::vector<KivObject*>& objects) const {
    const CModelTreeViewAbstractData& data = *m_data;
    const auto hidden = [&data](const KivObject* object) {
        if (object == nullptr)
            return false;
        const MemberSpec& spec = object->GetMemberSpec();
        int access = static_cast<int>(spec.GetAccess());
        // A hidden object with access 0 is treated as access 1. With shownAccessLevels {0} it
        // disappears, with {0, 1} it shows.
        if (access == 0 && object->IsHidden())
            access = 1;
        if (data.shownAccessLevels.count(access) == 0)
            return true;
        if (!object->IsValue())
            return false;
        // One match is enough to hide a value. A value with edit state 2 is removed when
        // hiddenEditStates contains 2, even if its demand and evaluation moment are both shown.
        return data.hiddenDemands.count(static_cast<int>(spec.GetInitDemand())) != 0 ||
               data.hiddenEvaluationMoments.count(static_cast<int>(spec.GetEvalMoment())) != 0 ||
               data.hiddenEditStates.count(EditStateOf(*object)) != 0;
    };
    objects.erase(std::remove_if(objects.begin(), objects.end(), hidden), objects.end());
}

// Inserts one item and, when it is expanded or fillChildren is set, its children. The recursion
// passes false, so fillChildren reaches one level down; deeper levels are inserted only along
// expanded items. For a closed item the children are merely announced, and FillExpandingItem
// inserts them when it opens.
void CModelTreeViewAbstract::InsertObject(QTreeWidgetItem* parent, KivObject* object, bool fillChildren) {
    const std::vector<KivObject*> children = GetVisibleChildren(object);
    const bool hasChildren = !children.empty() && children.front() != nullptr;
    const auto [item, expanded] = InsertElementItem(parent, TreeElement(object), hasChildren);
    if (item != nullptr && hasChildren && (expanded || fillChildren))
        for (KivObject* child : children)
            InsertObject(item, child, false);
    // The siblings are sorted after each insertion, because the new item may belong before those
    // already there. The toolbar button is the one place where the sort setting is read.
    if (item != nullptr && m_toolBar->IsButtonChecked(COperationToolBar::CmdAlphabeticalSorting))
        SortChildren(parent);
}

std::pair<QTreeWidgetItem*, bool> CModelTreeViewAbstract::InsertElementItem(QTreeWidgetItem* parent,
                                                                            const TreeElement& element,
                                                                            bool hasChildren) {
    // The dotted path identifies an item across rebuilds. Under parent "Plant" an element named
    // "Pump" gives "Plant.Pump", and a top-level item has its bare name. Looking up this path in
    // m_data decides whether the new item is expanded or selected.
    std::string path = GetItemDottedPath(parent);
    if (!path.empty())
        path += '.';
    path += element.GetNameText();
    const bool expanded = m_data->expandedPaths.count(path) != 0;
    const bool selected = path == m_data->selectedPath;

    TreeInsertRecord record;
    record.parent = parent;
    record.state = (expanded ? TreeStateExpanded : 0u) | (selected ? TreeStateSelected : 0u);
    record.stateMask = TreeStateExpanded | TreeStateSelected;
    record.announceChildren = hasChildren && !expanded;
    record.text = element.GetLabel();
    SetItemAppearance(element, record);

    // The number ties the item to its entry in m_elements. The counter runs on through rebuilds,
    // so a number kept from an earlier filling does not match a new item; FillAgainWhenFree relies
    // on this.
    const unsigned long long data = ++m_itemCounter;
    QTreeWidgetItem* item = m_tree->InsertItem(
        parent, QString::fromStdString(record.text), data, record.state, record.stateMask, record.image,
        record.selectedImage, record.announceChildren || (hasChildren && expanded));
    if (item == nullptr)
        return {nullptr, false};
    // The element has to be stored before children are inserted, since their paths are built from
    // the elements of their parents and GetItemElement throws for an unknown one.
    // MarkCurrentOperation below also finds the new item through this map.
    m_elements[data] = element;
    if (selected) {
        // The item was inserted in the selected state, so the selection is set to match.
        // RebuildKeepingState later passes this anchor to SetCurrentItem.
        m_selection.anchor = item;
        m_selection.selected = {item};
    }
    const std::string operation = m_services.selectedOperation();
    if (!operation.empty() && operation == element.GetCompleteName())
        MarkCurrentOperation(operation);
    return {item, expanded};
}

// Inserts the virtual tree's node for this parent. Components are followed further only where
// expanded, so a closed one waits for FillExpandingItem. Objects go to InsertObject with their
// children. A parent without a node gets nothing.
void CModelTreeViewAbstract::InsertVirtualChildren(QTreeWidgetItem* parent) {
    const std::string key = GetVirtualKey(parent);
    const auto found = m_virtualTree.find(key);
    if (found == m_virtualTree.end() || found->second == nullptr)
        return;
    // Copied: inserting may not change the node, but the map may be replaced by a derived tree.
    const std::shared_ptr<VirtualTreeNode> node = found->second;
    for (const TreeElement& child : node->children) {
        if (child.IsComponent()) {
            const VirtualTreeNode* sub = child.GetComponent();
            const bool hasChildren = sub != nullptr && !sub->children.empty();
            const auto [item, expanded] = InsertElementItem(parent, child, hasChildren);
            if (item != nullptr && expanded)
                InsertVirtualChildren(item);
        } else {
            InsertObject(parent, child.GetObject(), true);
        }
    }
}

void CModelTreeViewAbstract::OnItemExpanding(QTreeWidgetItem* item) {
    UserCallbackGuard([this, item] { FillExpandingItem(item); });
}

// Fills an item at the moment it opens, if its children were announced but not yet inserted. Items
// that have their children already are left alone. Objects take their children from the model,
// other elements from the virtual tree.
void CModelTreeViewAbstract::FillExpandingItem(QTreeWidgetItem* item) {
    if (!m_tree->HasUnloadedChildren(item))
        return;
    const TreeElement& element = GetItemElement(item);
    // The rows below may need members that the folders put off, made under the model's data lock.
    // While the worker is at its work on the model (it holds the lock) the user interface does not
    // wait for it: such members stay put off, and when the rows needed some, the item stays open
    // without them and is filled again once the worker has let go.
    const KivFolder::MakeOnlyWhenFree onlyWhenFree;
    if (element.IsObject()) {
        // Passing true also inserts the children of each new row, so the level below the opened
        // one is ready in advance.
        for (KivObject* child : GetVisibleChildren(element.GetObject()))
            InsertObject(item, child, true);
    } else {
        InsertVirtualChildren(item);
    }
    if (onlyWhenFree.Refused()) {
        // Rows from the incomplete attempt are removed, so that the repeat starts from an empty
        // item and shows no row twice.
        while (item->childCount() > 0)
            m_tree->DeleteItem(item->child(0));
        // An open item without children would lose its expansion sign; this keeps it visible
        // during the wait.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // The number is handed on, not the pointer, because the item may be deleted before the
        // timer fires.
        FillAgainWhenFree(KivTreeCtrl::GetItemData(item));
        return;
    }
    // The children announced at insertion may no longer exist or may be filtered out. The item
    // then drops its expansion sign.
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Searches the tree for the item with this number after the wait. If a rebuild has replaced the
// items, none matches and nothing happens. An item the user has closed meanwhile is not filled.
// FillExpandingItem may be refused again and then comes back here, so the attempts go on until the
// worker lets go.
void CModelTreeViewAbstract::FillAgainWhenFree(unsigned long long data) {
    QTimer::singleShot(kFillAgainMs, this, [this, data] {
        for (QTreeWidgetItemIterator it(m_tree); *it != nullptr; ++it)
            if (KivTreeCtrl::GetItemData(*it) == data) {
                if ((*it)->isExpanded())
                    UserCallbackGuard([this, item = *it] { FillExpandingItem(item); });
                return;
            }
    });
}

// Keeps m_data in step with what is open. Closing an item removes only its own path: with "Plant"
// closed, "Plant.Pump" stays stored, so after a rebuild Pump shows open again as soon as Plant is
// opened.
void CModelTreeViewAbstract::OnItemExpanded(QTreeWidgetItem* item, bool expanded) {
    UserCallbackGuard([this, item, expanded] {
        const std::string path = GetItemDottedPath(item);
        if (expanded)
            m_data->expandedPaths.insert(path);
        else
            m_data->expandedPaths.erase(path);
    });
}

// --- Items ------------------------------------------------------------------------------------------

const TreeElement& CModelTreeViewAbstract::GetItemElement(const QTreeWidgetItem* item) const {
    const auto found = m_elements.find(KivTreeCtrl::GetItemData(item));
    if (item == nullptr || found == m_elements.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

const ACollectedStr& CModelTreeViewAbstract::GetItemName(const QTreeWidgetItem* item) const {
    return GetItemElement(item).GetName();
}

// Walks from the item to the top, so the names arrive leaf first and are joined in reverse:
// "Speed", "Pump", "Plant" become "Plant.Pump.Speed". Throws if the item or one of its ancestors
// has no element.
ANamePath CModelTreeViewAbstract::GetItemPath(const QTreeWidgetItem* item) const {
    std::vector<std::string> names;
    for (const QTreeWidgetItem* walk = item; walk != nullptr; walk = walk->parent())
        names.push_back(GetItemElement(walk).GetNameText());
    std::string dotted;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!dotted.empty())
            dotted += '.';
        dotted += *name;
    }
    return ANamePath(dotted);
}

std::string CModelTreeViewAbstract::GetItemDottedPath(const QTreeWidgetItem* item) const {
    return item == nullptr ? std::string() : GetItemPath(item).ToString();
}

// Key of an item in m_virtualTree, made from the displayed texts and not from element names:
// "/A/B" for B below A, and an empty key for the top level. A changed item text therefore leads to
// a different node.
std::string CModelTreeViewAbstract::GetVirtualKey(const QTreeWidgetItem* item) const {
    std::string key;
    for (const QTreeWidgetItem* walk = item; walk != nullptr; walk = walk->parent())
        key = "/" + walk->text(0).toStdString() + key;
    return key;
}

std::string CModelTreeViewAbstract::GetItemText(const QTreeWidgetItem* item) const {
    return item == nullptr ? std::string() : item->text(0).toStdString();
}

// Gives no element when nothing is selected or the anchor has no entry in m_elements. A postponed
// filling is made up for first, which is why this const method casts its constness away: the
// answer depends on items that do not exist until then.
std::optional<TreeElement> CModelTreeViewAbstract::GetCurrentElement() const {
    // A selection waiting in a tree filled later is the selection all the same.
    if (m_fillPending && !m_data->selectedPath.empty())
        const_cast<CModelTreeViewAbstract*>(this)->EnsureFilled();
    if (m_selection.anchor == nullptr)
        return std::nullopt;
    const auto found = m_elements.find(KivTreeCtrl::GetItemData(m_selection.anchor));
    if (found == m_elements.end())
        return std::nullopt;
    return found->second;
}

KivObject* CModelTreeViewAbstract::GetSelectedObject() const {
    const std::optional<TreeElement> element = GetCurrentElement();
    return element && element->IsObject() ? element->GetObject() : nullptr;
}

// Unlike GetCurrentElement this does not make up for a postponed filling. A selected item without
// an element raises the exception of GetItemElement.
std::vector<TreeElement> CModelTreeViewAbstract::GetSelectedElements() const {
    std::vector<TreeElement> elements;
    for (QTreeWidgetItem* item : m_selection.selected)
        if (item != nullptr)
            elements.push_back(GetItemElement(item));
    return elements;
}

void CModelTreeViewAbstract::DeleteChildItems(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    while (item->childCount() > 0)
        m_tree->DeleteItem(item->child(0));
}

bool CModelTreeViewAbstract::HasUnloadedChildren(const QTreeWidgetItem* item) const {
    return m_tree->HasUnloadedChildren(item);
}

// m_menuPoint has a value only while ShowClassFilterMenu fills its menu. At other times the cursor
// position is used.
QPoint CModelTreeViewAbstract::GetMenuPosition() const {
    return m_menuPoint ? *m_menuPoint : GetCursorPoint();
}

// --- Selection -----------------------------------------------------------------------------------

bool CModelTreeViewAbstract::SelectItem(QTreeWidgetItem* item) {
    if (item == nullptr)
        return false;
    SetCurrentItem(item);
    return true;
}

// Makes the item the whole selection, and null empties it. The former items move to highlighted
// first, since ApplySelection takes the selected state only from items listed there. Neither
// m_data nor the history is changed.
void CModelTreeViewAbstract::SetCurrentItem(QTreeWidgetItem* item) {
    m_selection.anchor = item;
    m_selection.highlighted.insert(m_selection.selected.begin(), m_selection.selected.end());
    m_selection.selected.clear();
    if (item != nullptr)
        m_selection.selected.insert(item);
    ApplySelection();
}

// Brings the control in line with m_selection. The highlighted set names the items drawn as
// selected so far; they are reset, then the selected ones are drawn and recorded for the next
// call. Items deleted in between are skipped through ContainsItem. The explicit clear is needed
// because a moved-from set has no specified content.
void CModelTreeViewAbstract::ApplySelection() {
    const std::set<QTreeWidgetItem*> taken = std::move(m_selection.highlighted);
    m_selection.highlighted.clear();
    for (QTreeWidgetItem* item : taken)
        if (m_tree->ContainsItem(item))
            m_tree->SetItemState(item, 0, TreeStateSelected | TreeStateDropHighlighted);
    for (QTreeWidgetItem* item : m_selection.selected) {
        m_selection.highlighted.insert(item);
        m_tree->SetItemState(item, TreeStateSelected | TreeStateDropHighlighted,
                             TreeStateSelected | TreeStateDropHighlighted);
        m_tree->scrollToItem(item);
    }
}

// A plain click selects one item, Ctrl toggles one, and Shift selects from the anchor to the
// clicked row in place of the old selection. Ctrl+Shift keeps the selection and gives the range
// the state of the anchor. Shift leaves the anchor where it is: with anchor row 2, Shift on row 4
// selects 2 to 4, and Shift on row 1 afterwards selects 1 and 2. A plain click on no item clears
// the selection but keeps the anchor.
void CModelTreeViewAbstract::HandleItemClick(QTreeWidgetItem* clicked) {
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    bool remove = false;
    if (control && shift) {
        remove = m_selection.selected.count(m_selection.anchor) == 0;
    } else if (control) {
        // The selected items are noted as highlighted before one may be erased, so that
        // ApplySelection still resets the erased one.
        m_selection.highlighted.insert(m_selection.selected.begin(), m_selection.selected.end());
        remove = m_selection.selected.count(clicked) != 0;
    }
    std::vector<QTreeWidgetItem*> range;
    if (shift) {
        if (m_selection.anchor != nullptr && clicked != nullptr) {
            // The vertical positions decide the walking direction. The walk uses the rows as
            // displayed, so the contents of closed items are not part of the range.
            const bool downwards = m_tree->GetItemTop(clicked) > m_tree->GetItemTop(m_selection.anchor);
            for (QTreeWidgetItem* walk = m_selection.anchor; walk != nullptr;
                 walk = downwards ? m_tree->itemBelow(walk) : m_tree->itemAbove(walk)) {
                range.push_back(walk);
                if (walk == clicked)
                    break;
            }
        }
    } else if (clicked != nullptr) {
        range.push_back(clicked);
    }
    if (!control) {
        m_selection.highlighted.insert(m_selection.selected.begin(), m_selection.selected.end());
        m_selection.selected.clear();
    }
    for (QTreeWidgetItem* item : range) {
        if (remove) {
            m_selection.selected.erase(item);
        } else {
            m_selection.highlighted.insert(m_selection.selected.begin(), m_selection.selected.end());
            m_selection.selected.insert(item);
        }
    }
    if (!shift && clicked != nullptr) {
        // Ctrl may just have taken the clicked item out of the selection. Listed as highlighted,
        // it loses its selected look in ApplySelection.
        m_selection.highlighted.insert(clicked);
        m_selection.anchor = clicked;
    }
    ApplySelection();
}

void CModelTreeViewAbstract::OnItemClicked(unsigned, QPoint, QTreeWidgetItem* hit,
                                           QTreeWidgetItem* caretBefore) {
    UserCallbackGuard([this, hit, caretBefore] {
        // A click on the row that already had the caret changes no selection and would go
        // unnoticed. Clicks on other rows arrive through OnSelectionChanged, and handling them
        // here too would toggle a Ctrl click twice.
        if (hit != nullptr && hit == caretBefore)
            HandleItemClick(hit);
    });
}

void CModelTreeViewAbstract::OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                                                TreeSelectAction action) {
    // Changes with an unknown cause are ignored, so they leave selection, history and stored path
    // as they are.
    if (action == TreeSelectAction::Unknown)
        return;
    UserCallbackGuard([this, item, previous] {
        HandleItemClick(item);
        if (m_selection.anchor == nullptr)
            return;
        // Without a previous item that is still in the tree nothing goes into the history, for
        // instance for the first selection in a freshly filled tree. The path is that of the
        // anchor, which after a Shift click is not the clicked row.
        if (previous != nullptr && m_tree->ContainsItem(previous))
            RecordHistory(GetItemPath(m_selection.anchor));
        RecordUserSelection();
    });
}

// Stores the selection by name so that it survives the deletion of the items; InsertElementItem
// compares each new path with selectedPath. Needs an anchor that is not null, as GetItemElement
// throws otherwise.
void CModelTreeViewAbstract::RecordUserSelection() {
    const TreeElement& element = GetItemElement(m_selection.anchor);
    m_data->selectedCompleteName = element.GetCompleteName();
    m_data->selectedPath = GetItemDottedPath(m_selection.anchor);
}

// --- History ---------------------------------------------------------------------------------------

namespace {

bool SamePath(const ANamePath& a, const ANamePath& b) {
    return a.GetComponents() == b.GetComponents();
}

} // namespace

// After recording, the position equals the size, one past the newest entry; Back and Forward move
// it onto an entry. Recording from an older entry drops what follows it: with A, B, C and the
// position on B, recording D gives A, B, D with position 3. The path at the present position is
// not recorded again.
void CModelTreeViewAbstract::RecordHistory(const ANamePath& path) {
    if (m_historyPosition < m_history.size() && SamePath(m_history[m_historyPosition], path))
        return;
    if (m_historyPosition < m_history.size() && m_historyPosition + 1 != m_history.size())
        m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(m_historyPosition) + 1,
                        m_history.end());
    m_history.push_back(path);
    m_historyPosition = m_history.size();
    UpdateNavigationButtons();
}

void CModelTreeViewAbstract::UpdateNavigationButtons() {
    if (QAction* back = m_toolBar->GetAction(COperationToolBar::CmdNavigateBackward))
        back->setEnabled(CanGoBack());
    if (QAction* forward = m_toolBar->GetAction(COperationToolBar::CmdNavigateForward))
        forward->setEnabled(CanGoForward());
}

// One entry alone is the place the user is at, so going back takes at least two.
bool CModelTreeViewAbstract::CanGoBack() const {
    return m_historyPosition != 0 && m_history.size() >= 2;
}

// A position one past the end, as RecordHistory leaves it, has nothing ahead, and neither has the
// last entry.
bool CModelTreeViewAbstract::CanGoForward() const {
    return m_historyPosition < m_history.size() && m_historyPosition + 1 != m_history.size();
}

void CModelTreeViewAbstract::Back() {
    // The destructor updates the buttons on every way out of the method, including the early
    // return and an exception.
    struct Refresh {
        CModelTreeViewAbstract* tree;
        ~Refresh() { tree->UpdateNavigationButtons(); }
    } refresh{this};
    while (m_historyPosition != 0 && !m_history.empty()) {
        std::size_t target = m_historyPosition - 1;
        // Past the end, the newest entry is the present place, so the step goes to the one before
        // it: with A, B, C and position 3 the target is index 1, B. From position 1 the target is
        // 0.
        if (m_historyPosition == m_history.size() && m_history.size() >= 2)
            target = m_history.size() - 2;
        m_historyPosition = target;
        if (SelectItemByPath(m_history[target]) != nullptr)
            return;
        // An entry whose item can't be found is dropped and the loop tries the one before. If B is
        // gone from A, B, C, the list becomes A, C with position 1, and the next round goes to A.
        m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(target));
    }
}

void CModelTreeViewAbstract::Forward() {
    struct Refresh {
        CModelTreeViewAbstract* tree;
        ~Refresh() { tree->UpdateNavigationButtons(); }
    } refresh{this};
    while (m_historyPosition < m_history.size() && m_historyPosition + 1 != m_history.size()) {
        ++m_historyPosition;
        if (SelectItemByPath(m_history[m_historyPosition]) != nullptr)
            return;
        // The missing entry is erased and the position goes back to where it was, so the next
        // round tries the entry that moved up. From A in A, B, C with B gone, the list becomes A,
        // C and C is tried next.
        m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(m_historyPosition));
        --m_historyPosition;
    }
}

// Goes down the path one name per level and returns null when a name is missing or the path is
// empty. On failure the selection stays as it was, but ancestors opened on the way stay open. A
// postponed filling is done first, as there are no items to search without it.
QTreeWidgetItem* CModelTreeViewAbstract::SelectItemByPath(const ANamePath& path) {
    EnsureFilled();
    const auto& names = path.GetComponents();
    if (names.empty())
        return nullptr;
    QTreeWidgetItem* parent = nullptr;
    QTreeWidgetItem* found = nullptr;
    for (std::size_t level = 0; level < names.size(); ++level) {
        // The children of a closed item may not be inserted yet; opening it lets them be filled
        // before they are searched. The path is recorded so that the item is open after a rebuild
        // as well.
        if (parent != nullptr && !parent->isExpanded()) {
            m_tree->TreeExpand(parent, true);
            m_data->expandedPaths.insert(GetItemDottedPath(parent));
        }
        const int count = parent == nullptr ? m_tree->topLevelItemCount() : parent->childCount();
        found = nullptr;
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* child = parent == nullptr ? m_tree->topLevelItem(i) : parent->child(i);
            const std::string label = child->text(0).toStdString();
            // The label up to its first space is compared with the name, so "Speed = 5" matches
            // "Speed". A label without a space is compared whole.
            if (label.substr(0, label.find(' ')) == names[level]) {
                found = child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        parent = found;
    }
    SetCurrentItem(found);
    OnSelectionRestored();
    return found;
}

bool CModelTreeViewAbstract::SelectObject(const KivObject& object) {
    return SelectItemByPath(ANamePath::FromObject(object)) != nullptr;
}

// --- Marking and sorting -----------------------------------------------------------------------------

void CModelTreeViewAbstract::MarkCurrentOperation(const std::string& completeName) {
    QTreeWidgetItem* found = nullptr;
    for (const auto& [data, element] : m_elements) {
        if (element.GetCompleteName() != completeName)
            continue;
        QTreeWidgetItemIterator it(m_tree);
        for (; *it != nullptr; ++it)
            if (KivTreeCtrl::GetItemData(*it) == data)
                found = *it;
    }
    // The old mark is undone before the images of the new item are read. When both are the same
    // item, its own images are thereby back in place and get saved, not the mark's image.
    if (m_marked != nullptr && m_tree->ContainsItem(m_marked)) {
        m_tree->SetItemState(m_marked, 0, TreeStateBold);
        const QVariant normal = m_marked->data(0, Qt::UserRole + 10);
        const QVariant normalSelected = m_marked->data(0, Qt::UserRole + 11);
        if (normal.isValid())
            m_tree->SetItemImage(m_marked, normal.toInt(), normalSelected.toInt());
    }
    if (found != nullptr) {
        // The item's own images come back when another item is marked.
        found->setData(0, Qt::UserRole + 10, m_tree->GetItemImage(found));
        found->setData(0, Qt::UserRole + 11, m_tree->GetItemSelectedImage(found));
        m_tree->SetItemState(found, TreeStateBold, TreeStateBold);
        m_tree->SetItemImage(found, TreeImageList::SelectedOperationImage,
                             TreeImageList::SelectedOperationImage);
    }
    m_marked = found;
}

// Sort order: items without an element first, then elements that are not folder-like, then
// folder-like ones. Within a group the part after the last dot counts, ignoring case: "Plant.B2"
// against "Plant.a1" compares "B2" with "a1" and gives 1.
int CModelTreeViewAbstract::CompareTreeItems(unsigned long long data1, unsigned long long data2) const {
    const auto first = m_elements.find(data1);
    const auto second = m_elements.find(data2);
    const TreeElement* a = first == m_elements.end() || first->second.IsNull() ? nullptr : &first->second;
    const TreeElement* b = second == m_elements.end() || second->second.IsNull() ? nullptr : &second->second;
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    if (a->IsFolderLike() != b->IsFolderLike())
        return a->IsFolderLike() ? 1 : -1;
    return CompareNoCase(LastComponent(a->GetNameText()), LastComponent(b->GetNameText()));
}

void CModelTreeViewAbstract::SortChildren(QTreeWidgetItem* parent) {
    const int count = parent == nullptr ? m_tree->topLevelItemCount() : parent->childCount();
    if (count < 2)
        return;
    std::vector<QTreeWidgetItem*> children;
    children.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        children.push_back(parent == nullptr ? m_tree->topLevelItem(i) : parent->child(i));
    std::vector<QTreeWidgetItem*> sorted = children;
    // The stable sort leaves items that compare equal, such as names differing only in case, in
    // the order they had.
    std::stable_sort(sorted.begin(), sorted.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return CompareTreeItems(KivTreeCtrl::GetItemData(a), KivTreeCtrl::GetItemData(b)) < 0;
    });
    if (sorted == children)
        return;
    // Taken out and put back in order; each item keeps its expanded state and subtree.
    std::vector<bool> expanded;
    // The expanded state belongs to the view and is lost when an item is taken out, so it is read
    // beforehand and set again after the items are back.
    for (QTreeWidgetItem* item : sorted)
        expanded.push_back(item->isExpanded());
    // Taking out, adding and expanding would otherwise send the tree's signals for changes the
    // user did not make.
    QSignalBlocker block(m_tree);
    // Goes from the last to the first, so removing one does not shift the indices still to come.
    for (int i = count - 1; i >= 0; --i) {
        if (parent == nullptr)
            m_tree->takeTopLevelItem(i);
        else
            parent->takeChild(i);
    }
    for (QTreeWidgetItem* item : sorted) {
        if (parent == nullptr)
            m_tree->addTopLevelItem(item);
        else
            parent->addChild(item);
    }
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (expanded[i])
            m_tree->SetItemState(sorted[i], TreeStateExpanded, TreeStateExpanded);
}

// --- Filters and updates ----------------------------------------------------------------------------

void CModelTreeViewAbstract::OnFilterChanged() {
    QPointer<CModelTreeViewAbstract> self(this);
    // The tree may be deleted before the posted task runs, so the task holds a guarded pointer and
    // tests it first. The filter flags are read when the task runs, not when it is posted. The
    // Filter button shows checked if at least one of the five filters is active.
    m_services.postTask([self] {
        if (self.isNull())
            return;
        const bool any = self->classFilterActive || self->accessLevelFilterActive ||
                         self->evaluationMomentFilterActive || self->demandFilterActive ||
                         self->editStateFilterActive;
        self->m_toolBar->SetButtonChecked(COperationToolBar::CmdFilter, any);
        self->m_toolBar->update();
        self->RebuildKeepingState();
    });
}

// Reacts to changes in settings, values and load progress. Unknown hints are ignored. A load begin
// is tested first, so a notification that also carries an end or a tree change is treated as a
// begin and clears the tree.
void CModelTreeViewAbstract::OnUpdate(const void*, std::int64_t hint, void* object) {
    switch (hint) {
    case HintValuesChanged:
    case HintSettingsChanged:
        if (IsShowable())
            RebuildOrPutOff();
        else
            ClearTree();
        return;
    case 220:
        SaveScrollState();
        return;
    case HintWorkerNotify:
        break;
    default:
        return;
    }
    const std::uint32_t flags = GetWorkerNotifyType(hint, object);
    if ((flags & WorkerNotification::LoadBegin) != 0) {
        // A load begins: the old model's items go, the scroll state stays for the new one.
        if (m_tree->topLevelItemCount() == 0)
            return;
        KivlangApp* app = m_services.application();
        // The scroll positions are stored only while the main folder still has members; otherwise
        // the ones saved earlier stay in force.
        if (app != nullptr && app->GetMainFolder().GetMemberCount() > 0)
            SaveScrollState();
        ClearTree();
    } else if ((flags & WorkerNotification::LoadEnd) != 0 ||
               WorkerNotification::HasAny(flags, WorkerNotification::StepEnd::TreeChanged)) {
        if (IsShowable()) {
            RebuildOrPutOff();
        } else {
            m_tree->DeleteAllItems();
            m_elements.clear();
            m_selection = {};
            m_marked = nullptr;
        }
    }
}

// --- Commands ----------------------------------------------------------------------------------------

bool CModelTreeViewAbstract::RunCommand(int commandId) {
    bool known = true;
    UserCallbackGuard([this, commandId, &known] {
        switch (commandId) {
        case CmdCopyName:
            OnCopyName();
            break;
        case CmdCopyCompleteName:
            OnCopyCompleteName();
            break;
        case CmdInsertObjectName:
            OnInsertObjectName();
            break;
        case CmdHelp:
            OnHelp();
            break;
        case CmdLocateInScript:
            OnLocateInScript();
            break;
        case COperationToolBar::CmdNavigateBackward:
            Back();
            break;
        case COperationToolBar::CmdNavigateForward:
            Forward();
            break;
        case COperationToolBar::CmdAlphabeticalSorting:
            OnToggleSort();
            break;
        case COperationToolBar::CmdFilter:
            OnClassFilterMenu();
            break;
        default:
            known = false;
        }
    });
    return known;
}

// Copies only while this window has the focus, and the result tells the command route whether it
// did. An item without an element gives its displayed text instead of a name.
bool CModelTreeViewAbstract::OnCopyName() {
    if (!WindowHasFocus(this) || m_selection.anchor == nullptr)
        return false;
    const auto found = m_elements.find(KivTreeCtrl::GetItemData(m_selection.anchor));
    const bool withoutElement = found == m_elements.end() || found->second.IsNull();
    CopyToClipboard(withoutElement ? GetItemText(m_selection.anchor) : found->second.GetNameText());
    return true;
}

void CModelTreeViewAbstract::OnCopyCompleteName() {
    if (m_selection.anchor == nullptr)
        return;
    CopyToClipboard(GetItemElement(m_selection.anchor).GetCompleteName());
}

bool CModelTreeViewAbstract::IsInsertObjectNameEnabled() const {
    return GetActiveScriptDocument() != nullptr;
}

void CModelTreeViewAbstract::OnInsertObjectName() {
    KivObject* object = GetSelectedObject();
    CExpScriptView* view = GetActiveScriptView();
    if (object == nullptr || view == nullptr)
        return;
    const std::string name = KivObject::GetCompleteName(object);
    // The start is read before the text is replaced, since the replacement moves the selection.
    // Afterwards the inserted name is selected: start 10 and a name of 12 bytes select 10 to 22.
    // Scintilla counts positions in bytes, as std::string::size does.
    const long start = view->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    view->replaceSelectedText(QString::fromStdString(name));
    view->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, start + static_cast<long>(name.size()));
}

std::vector<std::string> CModelTreeViewAbstract::GetLocationTexts(KivObject* object) const {
    return object != nullptr ? LocationTextsOf(GetDeclarationPlaces(*object)) : std::vector<std::string>();
}

bool CModelTreeViewAbstract::IsLocateEnabled() const {
    const KivObject* object = GetSelectedObject();
    return object != nullptr && !GetDeclarationPlaces(*object).empty();
}

void CModelTreeViewAbstract::OnLocateInScript() {
    OpenSourceLocations(GetLocationTexts(GetSelectedObject()));
}

// Finds the class and member to look up and opens the manual there. A folder is looked up by its
// own class with an empty member. Other objects go through the statement that declares them.
// Returns false without an item, and also, after a message, without an object or a declaring
// statement.
bool CModelTreeViewAbstract::ShowReferenceManualPage() {
    QTreeWidgetItem* item = m_tree->GetDropHighlightItem();
    if (item == nullptr)
        item = m_tree->GetCaretItem();
    if (item == nullptr)
        return false;
    m_tree->SetCaretItem(item);
    KivObject* object = FollowLinkedReference(GetSelectedObject());
    const auto notFound = [] {
        ShowMessageBox("Unable to find the object in the Kivlang Reference Manual.");
        return false;
    };
    if (object == nullptr)
        return notFound();
    std::string className;
    std::string member;
    if (object->IsFolder()) {
        if (const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass())
            className = runtimeClass->GetClassName();
    } else {
        const std::optional<DeclaringStatement> statement = FindDeclaringStatement(*object);
        if (!statement)
            return notFound();
        const KivObject* declared = statement->object;
        if (declared != nullptr && statement->namesClass && declared->GetDynamicRuntimeClass())
            className = declared->GetDynamicRuntimeClass()->GetClassName();
        const std::string complete = KivObject::GetCompleteName(object);
        // The final dot keeps the match on whole names, so "Plant.Pump." is not found at the start
        // of "Plant.Pump2.Speed". With "Plant.Pump" declared, "Plant.Pump.Motor.Speed" leaves the
        // member "Motor.Speed". If the prefix does not match, the object's own short name is used.
        const std::string prefix =
            declared == nullptr ? std::string() : KivObject::GetCompleteName(declared) + ".";
        if (declared != nullptr && complete.compare(0, prefix.size(), prefix) == 0)
            member = complete.substr(prefix.size());
        else
            member = std::string(object->GetName().GetView());
    }
    m_services.openReferenceManual(className, member);
    return true;
}

void CModelTreeViewAbstract::OnToggleSort() {
    QPointer<CModelTreeViewAbstract> self(this);
    m_services.postTask([self] {
        if (self.isNull())
            return;
        COperationToolBar& bar = *self->m_toolBar;
        bar.SetButtonChecked(COperationToolBar::CmdAlphabeticalSorting,
                             !bar.IsButtonChecked(COperationToolBar::CmdAlphabeticalSorting));
        bar.update();
        // Before the model is loaded only the button changes, and the next filling reads it in
        // InsertObject. Otherwise the items are inserted again at once, with the present virtual
        // tree.
        if (self->m_services.loadState() == WorkerProtocol::Loaded)
            self->RebuildTree(false);
    });
}

// Builds the menu, shows it and returns without waiting for a choice. The root entry is deleted
// once the popup hides, so the returned popup must not be kept beyond that.
QMenu* CModelTreeViewAbstract::ShowClassFilterMenu(QPoint screenPoint, bool openView) {
    if (!m_filterPopup.isNull())
        m_filterPopup->close(); // a reopened menu takes the place of the one it follows
    auto* root = new MenuButton(-1, QIcon(), QStringLiteral("class FILTER MENU"), this);
    // Set just for the filling, where GetMenuPosition hands it out, and reset on both ways out. If
    // the filling throws, no popup exists yet to trigger the deletion of the root, so it is
    // deleted here.
    m_menuPoint = screenPoint;
    try {
        FillClassFilterMenu(*root);
    } catch (...) {
        m_menuPoint.reset();
        delete root;
        throw;
    }
    m_menuPoint.reset();
    QMenu* popup = root->CreatePopupMenu();
    connect(popup, &QMenu::aboutToHide, root, &QObject::deleteLater);
    m_filterPopup = popup;
    popup->popup(screenPoint);
    if (openView)
        for (QAction* action : popup->actions())
            if (action->text() == QStringLiteral("View") && action->menu() != nullptr)
                popup->setActiveAction(action);
    return popup;
}

void CModelTreeViewAbstract::OnClassFilterMenu() {
    ShowClassFilterMenu(GetCursorPoint(), false);
}

void CModelTreeViewAbstract::OnTreeMessage(unsigned message, QTreeWidgetItem* item) {
    if (message == TreeItemDoubleClickedMessage)
        UserCallbackGuard([this, item] { OnItemDoubleClicked(item); });
}

// Selects the item and runs the first of its object's class operations. Without an item, a root
// object, an engine or an operation it stops early. The former selection is noted as highlighted,
// so the next ApplySelection resets it.
void CModelTreeViewAbstract::OnItemDoubleClicked(QTreeWidgetItem* item) {
    m_selection.anchor = item;
    m_selection.highlighted.insert(m_selection.selected.begin(), m_selection.selected.end());
    m_selection.selected.clear();
    if (item != nullptr)
        m_selection.selected.insert(item);
    if (m_selection.anchor == nullptr || GetRootObject() == nullptr)
        return;
    RecordUserSelection();
    const TreeElement& element = GetItemElement(m_selection.anchor);
    if (!element.IsObject() || element.GetObject() == nullptr)
        return;
    IKivano::I2KivanoApp* engine = m_services.engine();
    if (engine == nullptr)
        return;
    KivObject* object = element.GetObject();
    AClassOperations* operations = engine->GetClassOperations(object);
    if (operations == nullptr || operations->GetCount() < 1)
        return;
    const ClassOperationEntry* first = operations->GetAt(0);
    if (first == nullptr || first->name == nullptr)
        return;
    engine->RunObjectClassOperation(object, first->name->GetString(), 0, nullptr);
}

// Recognizes the entries by the command id stored in the action, so it has to run after they are
// added. Entries in submenus are not visited.
void CModelTreeViewAbstract::UpdateMenuItems(QMenu& menu) const {
    for (QAction* action : menu.actions()) {
        const int id = CommandIdOf(action);
        if (id == CmdLocateInScript)
            action->setEnabled(IsLocateEnabled());
        else if (id == CmdInsertObjectName)
            action->setEnabled(IsInsertObjectNameEnabled());
    }
}

// A row with the drop highlight becomes the current item first, so the commands act on the row the
// menu was opened for. No menu appears, and null is returned, when the selection is not an object.
// The menu deletes itself when it closes.
QMenu* CModelTreeViewAbstract::ShowContextMenu(QPoint screenPoint) {
    if (QTreeWidgetItem* dropped = m_tree->GetDropHighlightItem())
        SetCurrentItem(dropped);
    if (GetSelectedObject() == nullptr)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [this](QMenu& into, int id, const char* text) {
        QAction* action = into.addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    add(*menu, CmdLocateInScript, "Locate in Kivlang");
    add(*menu, CmdInsertObjectName, "Insert Object Name");
    QMenu* copy = menu->addMenu(QStringLiteral("Copy "));
    add(*copy, CmdCopyName, "Copy Name \tCtrl+C");
    add(*copy, CmdCopyCompleteName, "Copy Complete Name");
    add(*menu, CmdHelp, "Help\tF1");
    UpdateMenuItems(*menu);
    m_contextMenu = menu;
    menu->popup(screenPoint);
    return menu;
}

void CModelTreeViewAbstract::OnRightClick(QPoint screenPoint) {
    UserCallbackGuard([this, screenPoint] { ShowContextMenu(screenPoint); });
}

// Gives type and complete name, followed by a blank line and the member documentation if there is
// any. That text is looked up in the class of the owner under the object's own name, since the
// owner's class describes its members. No item or no element gives an empty text.
std::string CModelTreeViewAbstract::GetToolTipText(QTreeWidgetItem* item) {
    if (item == nullptr)
        return {};
    const auto found = m_elements.find(KivTreeCtrl::GetItemData(item));
    if (found == m_elements.end() || found->second.IsNull())
        return {};
    const TreeElement& element = found->second;
    std::string text = element.GetTypeName() + " " + element.GetCompleteName();
    if (element.IsObject()) {
        const KivObject* object = element.GetObject();
        const KivFolder* owner = object->GetOwner();
        const KivRuntimeClass* ownerClass = owner == nullptr ? nullptr : owner->GetDynamicRuntimeClass();
        if (ownerClass != nullptr) {
            const std::string_view doc =
                ownerClass->FindMemberDocumentation(object->GetName().GetView(), KivMemberDocKind::Member);
            if (!doc.empty())
                text += "\n\n" + std::string(doc);
        }
    }
    return text;
}
