/*
 * Shows the model as a tree window and turns selection, toolbar buttons and updates into actions
 * on model objects. A selection change feeds the description view and then recomputes the visible
 * buttons, whose handlers look the selection up again when pressed. CreateWindow sets up the
 * toolbar, the event filter and the link to the information pane; ListenToUpdates and
 * InstallModelTreeHooks open two ways into HandleUpdate, which refreshes the description before
 * the tree. ShowPath and ClearPathMark share one marked item. Free functions at the end gather
 * folders by group and build view action records.
 */
#include "gui/browser/ModelTreeWnd.h"

#include "gui/browser/TreeImageList.h"
#include "gui/browser/TreeViewFilters.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/views/CModelView.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include "gui/kit/COperationToolBar.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/UserCallbackGuard.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/operations/KivOperation.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/SystemMessages.h"
#include "gui/browser/ModelViewTargets.h"
#include "gui/browser/ObjectClassOperations.h"
#include "gui/browser/ObjectContextMenu.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include <chrono>
#include <exception>

// --- CExpTreeExImageWnd ----------------------------------------------------------------------------

const char* CExpTreeExImageWnd::EditableSuffix(const KivObject& object) {
    // Objects that are no values, and values that may not be set, get no suffix. The star marks a
    // value that reports that setting it breaks its dependency.
    if (!object.IsKindOfValue() || !object.SetValueAllowed())
        return "";
    return object.SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
}

// Component elements, and object elements without an object, keep their label unchanged.
std::string CExpTreeExImageWnd::MarkedLabel(const TreeElement& element, const std::string& label) {
    if (!element.IsObject() || element.GetObject() == nullptr)
        return label;
    return label + EditableSuffix(*element.GetObject());
}

void CExpTreeExImageWnd::SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) {
    // Both images are the same, so selecting an item does not change its icon.
    record.image = record.selectedImage = GetTreeImageIndex(element);
    record.text = MarkedLabel(element, record.text);
}

// --- ModelTreeWnd ----------------------------------------------------------------------------------

ModelTreeWnd::ModelTreeWnd(QWidget* parent, TreeViewServices services)
    : CExpTreeExImageWnd(parent, std::move(services)) {
    // A button may be missing from the bar, so it is tested before it is connected. The handlers
    // run inside UserCallbackGuard, and their results are dropped because a toolbar click has no
    // use for them.
    if (QAction* run = GetToolBar().GetAction(COperationToolBar::CmdRunOperation))
        connect(run, &QAction::triggered, this, [this] { UserCallbackGuard([this] { OnRunOperation(); }); });
    if (QAction* documentation = GetToolBar().GetAction(COperationToolBar::CmdOpenDocumentation))
        connect(documentation, &QAction::triggered, this,
                [this] { UserCallbackGuard([this] { OnOpenDocumentation(); }); });
    if (QAction* plugin = GetToolBar().GetAction(COperationToolBar::CmdOpenPlugin))
        connect(plugin, &QAction::triggered, this, [this] { UserCallbackGuard([this] { OnOpenPlugin(); }); });
    if (QAction* plot = GetToolBar().GetAction(COperationToolBar::CmdPlotValue))
        connect(plot, &QAction::triggered, this, [this] { UserCallbackGuard([this] { OnPlotValue(); }); });
    // The model-view menu's items are the window's model-view commands.
    if (MenuButton* menu = GetToolBar().GetModelViewMenu())
        for (QAction* item : menu->GetItems()) {
            // The id is read now and copied into the slot, which then no longer needs the item.
            // OnModelViewMenuItem is virtual and resolved at the click, so a derived tree can
            // replace it: ModelComponentTree overrides it with an empty body and connects its own
            // view actions.
            const int id = CommandIdOf(item);
            connect(item, &QAction::triggered, this,
                    [this, id] { UserCallbackGuard([this, id] { OnModelViewMenuItem(id); }); });
        }
    // Shared ownership lets CreateWindow hand the information pane a weak reference to the view.
    m_description = std::make_shared<CObjectDescriptionView>();
}

namespace {

// Stays null until SetPlotButtonMaker is called; until then MakeTreePlotButton returns null and
// its caller adds no plot entry.
PlotButtonMaker plotButtonMaker = nullptr;

} // namespace

void SetPlotButtonMaker(PlotButtonMaker maker) {
    plotButtonMaker = maker;
}

MenuButton* MakeTreePlotButton(KivlangApp* application, const std::vector<TreeElement>& elements,
                               QObject* parent) {
    return plotButtonMaker != nullptr ? plotButtonMaker(application, elements, parent) : nullptr;
}

QMenu* ModelTreeWnd::OnPlotValue() {
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu lives on the heap and deletes itself when it closes. The
    // pointer returned to the caller is valid only until then; the plot button is given the menu
    // as its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (MenuButton* plot = MakeTreePlotButton(GetServices().application(), GetSelectedElements(), menu))
        menu->addAction(plot);
    menu->popup(QCursor::pos());
    return menu;
}

void ModelTreeWnd::OnRightClick(QPoint screenPoint) {
    const bool control = (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
    UserCallbackGuard([&] { ShowObjectContextMenu(*this, screenPoint, control); });
}

bool ModelTreeWnd::FillClassFilterMenu(MenuButton& menu) {
    return FillViewFilterMenu(*this, menu);
}

void ModelTreeWnd::OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                                      TreeSelectAction action) {
    CExpTreeExImageWnd::OnSelectionChanged(item, previous, action);
    // The description covers the whole selection, the toolbar only the current element. Without a
    // current element the buttons stay as they were.
    ShowDescription(GetSelectedElements());
    if (const std::optional<TreeElement> element = GetCurrentElement())
        UpdateToolBarForElement(*element);
}

void ModelTreeWnd::ShowDescription(const std::vector<TreeElement>& elements) {
    if (!m_description)
        return;
    // Components and elements without an object are left out. A list that ends up empty is still
    // passed on, so the view also learns of a selection without objects.
    std::vector<KivObject*> objects;
    for (const TreeElement& element : elements)
        if (element.IsObject() && element.GetObject() != nullptr)
            objects.push_back(element.GetObject());
    m_description->ShowObjects(objects);
}

// Finds the plug-in an element stands for, in this order: the object itself, or its target if it
// is a linked reference, then the first plug-in among the direct members of a folder.
// UpdateToolBarForElement takes the button text from it and OnOpenPlugin starts it, so both use
// the same choice.
KivGUIPlugin* ModelTreeWnd::ElementPlugin(KivObject* own) {
    if (own == nullptr)
        return nullptr;
    KivObject* object =
        own->IsReference() && own->GetLinkedTarget() != nullptr ? own->GetLinkedTarget() : own;
    if (auto* plugin = dynamic_cast<KivGUIPlugin*>(object))
        return plugin;
    if (!own->IsFolder())
        return nullptr;
    // Member order decides and deeper folders are not searched. For members that are a plain
    // value, a reference to plug-in A and plug-in B, the result is A. A null member gives a null
    // target, which the cast turns into null again.
    for (KivObject* member : static_cast<KivFolder*>(own)->GetMembers()) {
        KivObject* target = member != nullptr && member->IsReference() && member->GetLinkedTarget() != nullptr
                                ? member->GetLinkedTarget()
                                : member;
        if (auto* plugin = dynamic_cast<KivGUIPlugin*>(target))
            return plugin;
    }
    return nullptr;
}

void ModelTreeWnd::UpdateToolBarForElement(const TreeElement& element) {
    COperationToolBar& bar = GetToolBar();
    const std::vector<int> always = GetToolBarButtons();
    // The set drops ids named twice and hands the buttons over in ascending id order, whatever
    // order GetToolBarButtons uses.
    std::set<int> buttons(always.begin(), always.end());
    if (element.IsComponent()) {
        buttons.insert(COperationToolBar::CmdPlotValue);
        bar.SetButtonEnabled(COperationToolBar::CmdPlotValue, true);
    }
    // Two pointers are kept from here on: own is the object the item holds, object the target when
    // own is a linked reference. The kind of the element is judged by the target, while folder
    // documentation and the name on the run button come from own. A non-null object implies a
    // non-null own.
    KivObject* own = element.IsObject() ? element.GetObject() : nullptr;
    KivObject* object = own != nullptr && own->IsReference() && own->GetLinkedTarget() != nullptr
                            ? own->GetLinkedTarget()
                            : own;
    if (object != nullptr) {
        if (object->IsKindOfValue()) {
            buttons.insert(COperationToolBar::CmdPlotValue);
            // Only a value that a study records has values to plot.
            bar.SetButtonEnabled(COperationToolBar::CmdPlotValue,
                                 static_cast<KivValue*>(object)->HasOutputLinks());
        }
        if (KivGUIPlugin* plugin = ElementPlugin(own)) {
            buttons.insert(COperationToolBar::CmdOpenPlugin);
            bar.SetButtonText(COperationToolBar::CmdOpenPlugin,
                              QString::fromStdString(plugin->GetDisplayName()));
        }
        if (own->IsFolder()) {
            buttons.insert(COperationToolBar::CmdOpenDocumentation);
            const auto& links = static_cast<KivFolder*>(own)->GetDocumentationLinks();
            // A folder without links keeps a visible but disabled button, whose text then says
            // why.
            bar.SetButtonEnabled(COperationToolBar::CmdOpenDocumentation, !links.empty());
            bar.SetButtonText(COperationToolBar::CmdOpenDocumentation,
                              links.empty() ? QStringLiteral("No documentation available")
                                            : QStringLiteral("Open documentation for ") +
                                                  QString::fromStdString(links.front().folderName));
        }
        if (KivOperation::DynamicCast(object) != nullptr) {
            buttons.insert(COperationToolBar::CmdRunOperation);
            // The name is passed with its length because a string view need not end in a null
            // character.
            bar.SetButtonText(COperationToolBar::CmdRunOperation,
                              QStringLiteral("Run ") +
                                  QString::fromUtf8(own->GetName().GetView().data(),
                                                    static_cast<int>(own->GetName().GetView().size())));
        } else {
            // Restores the general text, since the button may still carry the name of an operation
            // selected earlier.
            bar.SetButtonText(COperationToolBar::CmdRunOperation,
                              QStringLiteral("Run Operation (including select)"));
        }
    }
    // Replaces the whole visible set, so buttons that were added for the previous element
    // disappear.
    bar.SetVisibleButtons(std::vector<int>(buttons.begin(), buttons.end()));
}

bool ModelTreeWnd::OnRunOperation() {
    KivObject* selected = GetSelectedObject();
    KivOperation* operation = KivOperation::DynamicCast(selected);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // A selection that is no operation, an absent engine, or an engine that takes no selection now
    // ends the run before anything has changed.
    if (operation == nullptr || engine == nullptr || !engine->MaySelectOperation())
        return false;
    // Zero means the engine accepted the request; the selection itself takes effect later, which
    // the wait below covers.
    if (engine->ChooseOperation(operation) != 0)
        return false;
    // Reported once the engine has accepted the choice, before the wait begins.
    if (setSelectedOperationName)
        setSelectedOperationName(KivObject::GetCompleteName(selected));
    // The worker takes the selection later than the call returns, and reports its job change to
    // this thread, waiting for it: events are handled while the wait lasts, up to a bound.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionBoundMs);
    // The three conditions must hold in the same check: the operation is selected, the engine is
    // idle and no interface request is pending. If one fails, another round of events is handled
    // until the time is up.
    while (!engine->IsOperationSelected(operation) || !engine->IsIdle() || !engine->NoGUIRequestPending()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ShowMessageBox("The operation could not be selected in time; it was not run.", {},
                           MessageBoxIcon::Warning);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return engine->RunOperation() == 0;
}

bool ModelTreeWnd::OnOpenDocumentation() {
    // The cast gives null both for no selection and for an object that is no folder.
    auto* folder = dynamic_cast<KivFolder*>(GetSelectedObject());
    if (folder == nullptr)
        return false;
    const std::vector<KivDocumentationEntry> links = folder->GetDocumentationLinks();
    if (links.empty()) {
        ShowMessageBox("no documentation links", {}, MessageBoxIcon::Warning);
        return false;
    }
    // Only the first link is opened, the same one whose folder name the toolbar button shows.
    // Blanks around the text are cut off before it is examined.
    const QString target = QString::fromStdString(links.front().text).trimmed();
    // Only a web address or a document that exists is handed to the desktop; model text never is.
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty())
        return QDesktopServices::openUrl(url);
    const QFileInfo file(url.isLocalFile() ? url.toLocalFile() : target);
    if (!target.isEmpty() && file.isAbsolute() && file.isFile())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    ShowMessageBox("The documentation link '" + links.front().text + "' of " + links.front().folderName +
                       " is neither a web address nor an existing document; it was not opened.",
                   {}, MessageBoxIcon::Warning);
    return false;
}

bool ModelTreeWnd::OnOpenPlugin() {
    // The plug-in the button names, so that a folder's reference to a plug-in starts it too.
    KivGUIPlugin* plugin = ElementPlugin(GetSelectedObject());
    return plugin != nullptr && plugin->Start();
}

bool ModelTreeWnd::OnClassOperation(int commandId) {
    return RunClassOperationByIndex(IKivano::I2KivanoApp::Instance(), commandId, GetSelectedObject());
}

void ModelTreeWnd::OnModelViewAction(int commandId) {
    // When this callback is set it takes over completely: it gets one record for each selected
    // folder, and the view targets below are not used.
    if (applyModelViewAction) {
        for (const TreeElement& element : GetSelectedElements()) {
            KivObject* object = element.IsObject() ? element.GetObject() : nullptr;
            if (object != nullptr && object->IsReference() && object->GetLinkedTarget() != nullptr)
                object = object->GetLinkedTarget();
            // References were replaced by their targets above, so a reference to a folder counts
            // as that folder. Components and objects that are no folders are passed over.
            if (auto* folder = dynamic_cast<KivFolder*>(object))
                applyModelViewAction(MakeModelViewActionRecord(commandId, folder));
        }
        return;
    }
    // Without views of the main window, those of the tree's window (the window itself when it
    // is one), in order.
    ModelViewTargets ownViews([this] {
        std::vector<CModelView*> views;
        if (QWidget* top = window()) {
            // findChildren returns only descendants, so the window itself needs its own test.
            if (auto* own = dynamic_cast<CModelView*>(top))
                views.push_back(own);
            for (QWidget* child : top->findChildren<QWidget*>())
                if (auto* view = dynamic_cast<CModelView*>(child))
                    views.push_back(view);
        }
        return views;
    });
    // The views of this window serve as the fallback both when no service is set and when the
    // service returns null.
    ComponentViewTargets* targets = viewTargets ? viewTargets() : nullptr;
    RunModelViewCommand(targets != nullptr ? *targets : ownViews, GetSelectedElements(), commandId);
}

ModelTreeWnd::~ModelTreeWnd() = default;

void ModelTreeWnd::HandleUpdate(const void* sender, std::int64_t hint, void* object) {
    OnUpdateDescription(hint);
    OnUpdate(sender, hint, object);
}

void ModelTreeWnd::OnUpdateDescription(std::int64_t hint) {
    // Other hints do not refresh the description, nor does a notification that arrives while no
    // item is current.
    if (hint != HintWorkerNotify || !m_description || GetCurrentItem() == nullptr)
        return;
    // The values the view shows follow the model while the information pane shows it.
    for (QWidget* walk = this; walk != nullptr; walk = walk->parentWidget())
        if (InfoPane* info = walk->window()->findChild<InfoPane*>()) {
            // Refreshing is skipped while the pane shows something else, which saves gathering the
            // selection on each notification.
            if (info->IsShowing(m_description.get()))
                ShowDescription(GetSelectedElements());
            // The nearest window with an information pane decides, and the search ends there
            // whether or not that pane shows this view.
            return;
        }
}

void ModelTreeWnd::ListenToUpdates() {
    // The listener captures this, so the controller is owned by the tree. A second call replaces
    // the earlier controller.
    m_updates = std::make_unique<UpdateController>();
    m_updates->AddListener(
        static_cast<const void*>(this),
        [this](const void* sender, std::int64_t hint, void* object) { HandleUpdate(sender, hint, object); });
}

void ModelTreeWnd::InstallModelTreeHooks() {
    ModelTreeHooks hooks;
    hooks.selectObject = [this](KivObject& object) {
        // The pane that hosts the tree comes to the front first, so that the item shows.
        for (QWidget* walk = parentWidget(); walk != nullptr; walk = walk->parentWidget())
            if (auto* pane = qobject_cast<DockablePaneBasicWnd*>(walk)) {
                pane->show();
                pane->raise();
                // Only the nearest enclosing pane is raised; SelectObject runs even when the tree
                // sits in no pane.
                break;
            }
        SelectObject(object);
    };
    // Updates through the hook carry neither sender nor object, so HandleUpdate must cope with
    // null for both.
    hooks.update = [this](std::int64_t hint) { HandleUpdate(nullptr, hint, nullptr); };
    hooks.application = [this] { return GetServices().application(); };
    // The hooks capture this and are held by the tree, so they are meant to last no longer than
    // m_hooks does.
    m_hooks = std::make_unique<ScopedModelTreeHooks>(std::move(hooks));
}

KivObject* ModelTreeWnd::GetRootObject() {
    KivlangApp* app = GetServices().application();
    return app == nullptr ? nullptr : &app->GetMainFolder();
}

std::vector<int> ModelTreeWnd::GetToolBarButtons() const {
    return {COperationToolBar::CmdAlphabeticalSorting, COperationToolBar::CmdNavigateBackward,
            COperationToolBar::CmdNavigateForward, COperationToolBar::CmdFilter,
            COperationToolBar::CmdModelViewMenu};
}

bool ModelTreeWnd::CreateWindow() {
    if (!Create())
        return false;
    // The toolbar starts with the buttons that do not depend on an element;
    // UpdateToolBarForElement adds others after a selection.
    GetToolBar().SetVisibleButtons(GetToolBarButtons());
    // Without this filter the tree control's focus events would not reach eventFilter, and the
    // mark of ShowPath would stay.
    GetTreeCtrl().installEventFilter(this);
    // The information pane of the main window shows the tree's description view while the tree's
    // pane is the one worked in last.
    if (InfoPane* info = window() != nullptr ? window()->findChild<InfoPane*>() : nullptr) {
        // The weak reference keeps the information pane from prolonging the view's life; once the
        // tree has released the view, the source returns null.
        std::weak_ptr<CObjectDescriptionView> view = m_description;
        info->AddSource(this, [view]() -> std::shared_ptr<QWidget> { return view.lock(); });
    }
    return true;
}

// Searches depth first for the item whose chain of names equals the path, starting at the given
// position below parent, or at the top level for a null parent. For a path Main, Study, Output it
// matches Main at position 0, descends to Study at 1 and shows Output at 2. With mark false the
// item is only scrolled to. An empty path, or a position past its end, gives false.
bool ModelTreeWnd::ShowPath(QTreeWidgetItem* parent, const std::vector<const ACollectedStr*>& path,
                            std::size_t position, bool mark) {
    if (position >= path.size())
        return false;
    if (parent == nullptr)
        EnsureFilled();
    KivTreeCtrl& tree = GetTreeCtrl();
    const auto childCount = [&] {
        return parent == nullptr ? tree.topLevelItemCount() : parent->childCount();
    };
    const auto child = [&](int i) { return parent == nullptr ? tree.topLevelItem(i) : parent->child(i); };
    // Children are created on demand, so an unopened item has to be filled before its children can
    // be compared. FillItem also records the item as expanded.
    if (parent != nullptr && HasUnloadedChildren(parent))
        FillItem(parent);
    if (childCount() == 0)
        return false;
    for (int i = 0; i < childCount(); ++i) {
        QTreeWidgetItem* item = child(i);
        // Names are compared by address, so the path must hold the very ACollectedStr objects that
        // the items refer to; an equal text at another address does not match.
        if (&GetItemName(item) != path[position])
            continue;
        if (position + 1 == path.size()) {
            // The marked item may have been deleted by a rebuild, so the tree is asked whether it
            // still contains the pointer before the item is touched.
            if (mark && m_pathMarked != nullptr && tree.ContainsItem(m_pathMarked))
                tree.SetItemState(m_pathMarked, 0, TreeStateDropHighlighted);
            tree.scrollToItem(item);
            if (mark) {
                SelectItem(item);
                // The item is both selected and drop-highlighted. ClearPathMark later takes away
                // only the highlight, so the selection remains.
                tree.SetItemState(item, TreeStateSelected | TreeStateDropHighlighted,
                                  TreeStateSelected | TreeStateDropHighlighted);
                m_pathMarked = item;
            }
            return true;
        }
        // A failed descent does not end the search: if the first of two siblings named Study has
        // no Output below it, the loop goes on to the second.
        if (ShowPath(item, path, position + 1, mark))
            return true;
    }
    return false;
}

void ModelTreeWnd::FillItem(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    // The object is found by resolving the item's path, so an item whose path no longer leads to
    // an object is left untouched.
    const ANamePath path = GetItemPath(item);
    KivObject* object = path.Resolve();
    if (object == nullptr)
        return;
    // The path is recorded even when the children are already there, so the item counts as
    // expanded in either case.
    GetData().expandedPaths.insert(GetItemDottedPath(item));
    // This test keeps a second call from inserting the same children again.
    if (HasUnloadedChildren(item))
        for (KivObject* childObject : GetVisibleChildren(object))
            InsertObject(item, childObject, true);
}

void ModelTreeWnd::ClearPathMark() {
    // As in ShowPath, the pointer is checked against the tree before use; it is forgotten
    // afterwards even if the item is gone.
    if (m_pathMarked != nullptr && GetTreeCtrl().ContainsItem(m_pathMarked))
        GetTreeCtrl().SetItemState(m_pathMarked, 0, TreeStateDropHighlighted);
    m_pathMarked = nullptr;
}

bool ModelTreeWnd::eventFilter(QObject* watched, QEvent* event) {
    // Giving the tree the focus ends the mark. The event is not consumed but passed on to the base
    // class.
    if (watched == &GetTreeCtrl() && event->type() == QEvent::FocusIn)
        ClearPathMark();
    return CExpTreeExImageWnd::eventFilter(watched, event);
}

// --- Model-view actions ----------------------------------------------------------------------------

bool ObjectMatchesGroup(int group, const KivObject* object) {
    // Groups 2 to 7 index this table with an offset of two: 2 is KivSeg, 5 is KivForceBase and 7
    // is KivRefFrame. The order is therefore part of the group numbering. Groups 0 and 1 accept
    // any object, and numbers outside 0 to 7 match nothing, which also keeps the index within the
    // table.
    static const char* const classes[] = {"KivSeg",       "KivMuscle",     "KivJoint",
                                          "KivForceBase", "KivKinMeasure", "KivRefFrame"};
    if (object == nullptr)
        return false;
    if (group == 0 || group == 1)
        return true;
    if (group < 2 || group > 7)
        return false;
    return object->IsDerivedFromName(std::string_view(classes[group - 2]));
}

// Appends in pre-order, a folder before its members, and does not clear the list first. A folder
// that does not match is still searched, so a muscle inside a plain folder is found. References
// are not followed, so a reference back to an outer folder cannot make the recursion endless.
void CollectObjectsOfGroup(KivFolder* folder, std::vector<KivObject*>& list, int group) {
    if (folder == nullptr)
        return;
    if (ObjectMatchesGroup(group, folder))
        list.push_back(folder);
    for (KivObject* member : folder->GetMembers())
        if (auto* child = dynamic_cast<KivFolder*>(member); child != nullptr && !member->IsReference())
            CollectObjectsOfGroup(child, list, group);
}

ModelViewActionRecord MakeModelViewActionRecord(int commandId, KivFolder* folder) {
    // A command without a matching request yields a default-constructed record, so callers get a
    // record in both cases.
    const std::optional<ComponentViewRequest> request = MakeModelViewRequest(commandId, folder);
    return request ? MakeViewActionRecord(*request) : ModelViewActionRecord();
}
