/*
 * Fills two dockable trees from the application's global root, one with the branches that hold
 * values and one with those that hold functions and their overloads. A common base pane owns the
 * tree control, the context menu, name copying and the link to the script editor. Tree items carry
 * object addresses, while expansions are kept as name paths in a view state that each derived pane
 * supplies. A derived constructor must set that state, insert the items and then restore the
 * scroll positions, in this order; its destructor saves the positions again.
 */
#include "gui/browser/GlobalTreePanes.h"

#include "gui/browser/ObjectClassOperations.h"
#include "gui/browser/TreeImageList.h"
#include "gui/browser/ZavuvGlobalFunctionsViewData.h"
#include "gui/browser/ZavuvGlobalsViewData.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/Messages.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include <cstdint>

namespace {

// Without an application the root is null, and both panes then stay empty because InsertBranch
// ignores a null object.
KivObject* GlobalRoot(KivlangApp* app) {
    return app != nullptr ? app->GetGlobalRoot() : nullptr;
}

// Tests the object itself before its members and stops at the first hit. Null counts as no match,
// and an object that is no folder ends the descent.
template <typename Test> bool ContainsAtAnyDepth(KivObject* object, Test test) {
    if (object == nullptr)
        return false;
    if (test(object))
        return true;
    auto* folder = dynamic_cast<KivFolder*>(object);
    if (folder == nullptr)
        return false;
    for (KivObject* member : folder->GetMembers())
        if (ContainsAtAnyDepth(member, test))
            return true;
    return false;
}

bool IsFunction(KivObject* object) {
    // A stamped class descriptor decides alone; the C++ type is asked only when there is none.
    if (const KivRuntimeClass* descriptor = object->GetStampedRuntimeClass())
        return descriptor->IsDerivedFrom(KivFunction::GetRuntimeClass());
    return dynamic_cast<KivFunction*>(object) != nullptr;
}

bool IsOverload(KivObject* object) {
    if (const KivRuntimeClass* descriptor = object->GetStampedRuntimeClass())
        return descriptor->IsDerivedFrom(KivMonoFunction::GetRuntimeClass());
    return dynamic_cast<KivMonoFunction*>(object) != nullptr;
}

// An overload stands for its function.
KivObject* FunctionOf(KivObject* object) {
    // An overload without an owner stands for itself, and null passes through, so callers can hand
    // in the result of ItemObject unchecked.
    if (object != nullptr && IsOverload(object) && object->GetOwner() != nullptr)
        return object->GetOwner();
    return object;
}

} // namespace

bool ContainsValue(KivObject* object) {
    return ContainsAtAnyDepth(object, [](KivObject* o) { return dynamic_cast<KivValue*>(o) != nullptr; });
}

bool ContainsFunction(KivObject* object) {
    return ContainsAtAnyDepth(object, [](KivObject* o) { return dynamic_cast<KivFunction*>(o) != nullptr; });
}

// --- The shared frame ------------------------------------------------------------------------------

ObjectTreePane::ObjectTreePane(const QString& caption, int id, QWidget* parent)
    : DockablePaneWnd(caption, id, parent) {
    // The model the pane shows is its main window's.
    if (auto* frame = qobject_cast<FrameWindow*>(parent))
        m_application = frame->GetApplication();
    m_tree = new KivTreeCtrl(*this, this);
    m_tree->setObjectName(QStringLiteral("ObjectTree"));
    m_tree->setRootIsDecorated(true);
    m_tree->SetImageList([](int index) { return GetSharedTreeImageList().GetIcon(index); });
    // The filter lets eventFilter see the tree lose the focus, which is one of the moments when
    // the scroll positions are saved.
    m_tree->installEventFilter(this);
    SetHostedWindow(m_tree);
    // Copy reaches the pane through the main window's Copy routes; only the focused pane takes it.
    Messages::Add(m_routes, WmCommand, IdEditCopy, [this](unsigned int) {
        // Starts as false, so the route reports the command as not taken unless CopySelectedName
        // really put something on the clipboard.
        bool handled = false;
        UserCallbackGuard([&] { handled = CopySelectedName(); });
        return handled ? 1 : 0;
    });
}

ObjectTreePane::~ObjectTreePane() = default;

// Only the addresses are kept, so the variables must live as long as the pane uses them. Each may
// be null, which turns off that part of the state. Nothing is applied here: expansions are read
// when items are inserted, scroll positions by RestoreScrollPositions.
void ObjectTreePane::SetState(KivIntVar* hScroll, KivIntVar* vScroll, ZavuvCompositeNameVector* expansions) {
    m_hScroll = hScroll;
    m_vScroll = vScroll;
    m_expansions = expansions;
}

KivObject* ObjectTreePane::GetPathRoot() const {
    return GlobalRoot(GetApplication());
}

KivObject* ObjectTreePane::ItemObject(const QTreeWidgetItem* item) {
    if (item == nullptr)
        return nullptr;
    // Reverses the cast made in InsertItem. The item holds a bare address and does not own the
    // object, so the object must still exist when the result is used.
    return reinterpret_cast<KivObject*>(static_cast<std::uintptr_t>(KivTreeCtrl::GetItemData(item)));
}

QTreeWidgetItem* ObjectTreePane::InsertItem(QTreeWidgetItem* parent, const QString& text, const void* data,
                                            int image, bool expanded) {
    // The state mask names both the expanded and the selected bit, but the state itself sets at
    // most the expanded one.
    return m_tree->InsertItem(
        parent, text, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data)),
        expanded ? TreeStateExpanded : 0u, TreeStateExpanded | TreeStateSelected, image, image, false);
}

QTreeWidgetItem* ObjectTreePane::InsertObjectItem(QTreeWidgetItem* parent, KivObject* object) {
    bool expanded = false;
    // The stored paths are resolved anew for each inserted object and compared by address. An
    // expansion is thus tied to the name path and finds whatever object now stands there.
    if (m_expansions != nullptr)
        for (const ANamePath& path : m_expansions->GetItems())
            if (path.ResolveFrom(GetPathRoot()) == object) {
                expanded = true;
                break;
            }
    return InsertItem(parent, QString::fromUtf8(object->GetName().GetString()), object,
                      GetTreeImageIndex(object), expanded);
}

void ObjectTreePane::RestoreScrollPositions() {
    // With both variables present the two positions are set in one call; the single calls below
    // serve a pane that has only one of them.
    if (m_hScroll != nullptr && m_vScroll != nullptr) {
        m_tree->SetScrollPositions(m_hScroll->Data()[0], m_vScroll->Data()[0]);
        return;
    }
    if (m_hScroll != nullptr)
        m_tree->SetScrollPos(Qt::Horizontal, m_hScroll->Data()[0]);
    if (m_vScroll != nullptr)
        m_tree->SetScrollPos(Qt::Vertical, m_vScroll->Data()[0]);
}

void ObjectTreePane::SaveScrollPositions() {
    if (m_vScroll != nullptr)
        m_vScroll->Data()[0] = m_tree->GetScrollPos(Qt::Vertical);
    if (m_hScroll != nullptr)
        m_hScroll->Data()[0] = m_tree->GetScrollPos(Qt::Horizontal);
}

bool ObjectTreePane::eventFilter(QObject* watched, QEvent* event) {
    // Only saves; the event still goes on to the base class, so the tree handles the focus change
    // as usual.
    if (watched == m_tree && event->type() == QEvent::FocusOut)
        SaveScrollPositions();
    return DockablePaneWnd::eventFilter(watched, event);
}

// A drop-highlighted item takes precedence over the caret item, so commands act on the highlighted
// row while there is one.
QTreeWidgetItem* ObjectTreePane::GetSelectedItem() const {
    if (QTreeWidgetItem* dropped = m_tree->GetDropHighlightItem())
        return dropped;
    return m_tree->GetCaretItem();
}

void ObjectTreePane::OnItemClicked(unsigned, QPoint, QTreeWidgetItem*, QTreeWidgetItem*) {}

// Expanding stores the object's name path, and collapsing removes the first stored path that
// resolves to the object. Items without an object, and panes without an expansion list, remember
// nothing.
void ObjectTreePane::OnItemExpanded(QTreeWidgetItem* item, bool expanded) {
    UserCallbackGuard([&] {
        KivObject* object = ItemObject(item);
        if (object == nullptr || m_expansions == nullptr)
            return;
        if (expanded) {
            m_expansions->AddItem(ANamePath::FromObject(*object).ToString().c_str());
            return;
        }
        const auto& paths = m_expansions->GetItems();
        for (std::size_t index = 0; index < paths.size(); ++index)
            if (paths[index].ResolveFrom(GetPathRoot()) == object) {
                // The loop must end here, since the removal shifts the entries behind this index.
                m_expansions->RemoveAt(index);
                return;
            }
    });
}

void ObjectTreePane::OnRightClick(QPoint) {
    UserCallbackGuard([this] { ShowContextMenu(); });
}

void ObjectTreePane::OnTreeMessage(unsigned message, QTreeWidgetItem*) {
    if (message != TreeItemDoubleClickedMessage)
        return;
    UserCallbackGuard([this] {
        if (QTreeWidgetItem* item = GetSelectedItem())
            OnItemDoubleClick(item);
    });
}

// Only an item without child items triggers the leaf action. What counts is the tree's items, not
// the object's members, some of which may have been left out of the tree.
void ObjectTreePane::OnItemDoubleClick(QTreeWidgetItem* item) {
    if (item->childCount() == 0)
        OnLeafDoubleClick();
}

QAction* ObjectTreePane::AddCommand(QMenu& menu, int command, const char* text) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    // The command number travels as the action's data, where the handler in ShowContextMenu reads
    // it back.
    action->setData(command);
    return action;
}

void ObjectTreePane::AddNameCommands(QMenu& menu) {
    AddCommand(menu, CmdInsertObjectName, "Insert Object Name");
    QMenu* copy = menu.addMenu(QStringLiteral("Copy "));
    // Qt shows the text after the tab in the shortcut column without binding a key. The key press
    // arrives through the copy route added in the constructor.
    AddCommand(*copy, CmdCopyName, "Copy Name \tCtrl+C");
    AddCommand(*copy, CmdCopyCompleteName, "Copy Complete Name");
}

QMenu* ObjectTreePane::ShowContextMenu() {
    QTreeWidgetItem* item = GetSelectedItem();
    if (item == nullptr)
        return nullptr;
    // The caret moves to the row before the menu is built, so it moves even when the item turns
    // out to have no menu. Commands that read the caret item, such as the help, thereby reach the
    // row the menu belongs to.
    m_tree->SetCaretItem(item);
    if (!HasMenu(item))
        return nullptr;
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing, and popup below returns at once. The returned pointer is
    // therefore good only while the menu is open, and commands arrive later through the triggered
    // signal.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillMenu(*menu, item);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        bool ok = false;
        const int command = action->data().toInt(&ok);
        // Actions whose data is no number are ignored.
        if (ok)
            RunCommand(command);
    });
    const QRect row = m_tree->visualItemRect(item);
    // Places the menu at half the viewport's width, level with the row. In a viewport 300 wide, a
    // row 20 high starting at y 40 gives the point (150, 49).
    const QPoint centre(m_tree->viewport()->width() / 2, row.center().y());
    menu->popup(m_tree->viewport()->mapToGlobal(centre));
    return menu;
}

// Copying the name is handled here for every pane, and other commands go to the derived class. The
// result tells whether the command is known, not whether it had an effect: copying with nothing
// selected still gives true.
bool ObjectTreePane::RunCommand(int command) {
    bool known = false;
    UserCallbackGuard([&] {
        if (command == CmdCopyName) {
            known = true;
            CopySelectedName();
            return;
        }
        known = OnCommand(command);
    });
    return known;
}

bool ObjectTreePane::CopySelectedName() {
    // The pane must be visible and hold the keyboard focus itself or in a child widget. The menu's
    // copy command passes through the same test as the route.
    QWidget* focus = QApplication::focusWidget();
    if (!isVisible() || focus == nullptr || (focus != this && !isAncestorOf(focus)))
        return false;
    QTreeWidgetItem* item = GetSelectedItem();
    // Called before the item is checked, so CopyNameObject has to accept a null item.
    KivObject* object = CopyNameObject(item);
    if (item == nullptr)
        return false;
    // An item that yields no object is copied by its displayed text.
    QApplication::clipboard()->setText(object != nullptr ? QString::fromUtf8(object->GetName().GetString())
                                                         : item->text(0));
    return true;
}

void ObjectTreePane::InsertIntoEditor(const std::string& text) {
    // Recorded before the view is looked up, so the text is kept even when no script view is
    // active.
    m_lastInserted = text;
    CExpScriptView* view = GetActiveScriptView();
    if (view == nullptr)
        return;
    // The start must be read before the replacement, which changes the selection. Afterwards the
    // new text is selected: with start 10 and a text of 3 bytes the selection runs from 10 to 13.
    // The length is in bytes, as Scintilla's positions are.
    const long start = view->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    view->replaceSelectedText(QString::fromStdString(text));
    view->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, start + static_cast<long>(text.size()));
}

// --- Globals -----------------------------------------------------------------------------------------

GlobalsTreePane::GlobalsTreePane(const QString& caption, QWidget* parent)
    : ObjectTreePane(caption, PaneId, parent), m_state(ZavuvGlobalsViewData::MakeOwn()) {
    GetTreeCtrl().setObjectName(QStringLiteral("GlobalsTree"));
    // Must come before InsertBranch, which looks up the expansions for each item. The scroll
    // positions follow last, because an empty tree has no range to scroll in.
    SetState(&m_state->GetHScrollPos(), &m_state->GetVScrollPos(), &m_state->GetTreeExpansions());
    InsertBranch(nullptr, GlobalRoot(GetApplication()));
    RestoreScrollPositions();
}

// Saving has to happen here and not in the base destructor, since m_state belongs to this class
// and is gone by the time the base is destroyed.
GlobalsTreePane::~GlobalsTreePane() {
    SaveScrollPositions();
}

// Functions are left out with everything below them, and so are branches without a value at any
// depth. The check runs again at each level, so a kept folder still loses its members that hold no
// value.
void GlobalsTreePane::InsertBranch(QTreeWidgetItem* parent, KivObject* object) {
    if (object == nullptr || IsFunction(object) || !ContainsValue(object))
        return;
    QTreeWidgetItem* item = InsertObjectItem(parent, object);
    if (item == nullptr)
        return;
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (KivObject* member : folder->GetMembers())
            InsertBranch(item, member);
}

// Also moves the caret to the item, so a highlighted row becomes the current one before the
// command acts on it.
KivObject* GlobalsTreePane::GetSelectedObject() {
    QTreeWidgetItem* item = GetSelectedItem();
    if (item == nullptr)
        return nullptr;
    GetTreeCtrl().SetCaretItem(item);
    return FunctionOf(ItemObject(item));
}

void GlobalsTreePane::OnInsertObjectName() {
    KivObject* object = GetSelectedObject();
    if (object == nullptr)
        return;
    // Names are written relative to the global root; the root itself gives an empty text.
    InsertIntoEditor(object == GlobalRoot(GetApplication())
                         ? std::string()
                         : KivObject::GetCompleteName(object, GlobalRoot(GetApplication())));
}

// Unlike the insertion into the editor, this asks for the name without giving a root, and it
// leaves the caret where it is.
void GlobalsTreePane::OnCopyCompleteName() {
    KivObject* object = FunctionOf(ItemObject(GetSelectedItem()));
    if (object != nullptr)
        QApplication::clipboard()->setText(QString::fromStdString(KivObject::GetCompleteName(object)));
}

void GlobalsTreePane::FillMenu(QMenu& menu, QTreeWidgetItem* item) {
    AddNameCommands(menu);
    AppendClassOperationsToMenu(
        menu, CollectClassOperations(IKivano::I2KivanoApp::Instance(), ItemObject(item)), false);
}

bool GlobalsTreePane::OnCommand(int command) {
    switch (command) {
    case CmdInsertObjectName:
        OnInsertObjectName();
        return true;
    case CmdCopyCompleteName:
        OnCopyCompleteName();
        return true;
    default:
        break;
    }
    // Both ends of the range belong to the class operations. A number within it counts as handled
    // even when no object is selected.
    if (command < ClassOperationMenuFirst || command > ClassOperationMenuLast)
        return false;
    if (KivObject* object = GetSelectedObject())
        RunClassOperationByIndex(IKivano::I2KivanoApp::Instance(), command, object);
    return true;
}

// --- Functions ---------------------------------------------------------------------------------------

GlobalFunctionsTreePane::GlobalFunctionsTreePane(const QString& caption, QWidget* parent)
    : ObjectTreePane(caption, PaneId, parent), m_state(ZavuvGlobalFunctionsViewData::MakeOwn()) {
    GetTreeCtrl().setObjectName(QStringLiteral("FunctionsTree"));
    // Same order as in the other pane: the expansions must be known before the items are inserted,
    // and the items must exist before the tree is scrolled.
    SetState(&m_state->GetHScrollPos(), &m_state->GetVScrollPos(), &m_state->GetTreeExpansions());
    InsertBranch(nullptr, GlobalRoot(GetApplication()));
    RestoreScrollPositions();
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Limits F1 to the time when the focus is in this pane or one of its children, so the key
    // stays free for other widgets elsewhere.
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [this] { OnHelpInfo(); });
}

// Runs while m_state still exists; the base destructor would come too late for saving.
GlobalFunctionsTreePane::~GlobalFunctionsTreePane() {
    SaveScrollPositions();
}

// Builds the label from the owner's name and the class names of the arguments. An owner "Max" with
// two arguments of classes A and B gives "Max(A, B)", a missing or empty argument list gives
// "Max()", and without an owner the text starts at the bracket.
std::string GlobalFunctionsTreePane::OverloadText(KivObject& overload) {
    std::string text = overload.GetOwner() != nullptr ? overload.GetOwner()->GetName().GetString() : "";
    text += "(";
    if (auto* mono = dynamic_cast<KivMonoFunction*>(&overload))
        if (KivFunctionArgList* arguments = mono->GetArgList()) {
            bool first = true;
            for (KivObject* argument : arguments->GetMembers()) {
                if (!first)
                    text += ", ";
                first = false;
                text += argument->GetDynamicRuntimeClass()->GetClassName();
            }
        }
    return text + ")";
}

void GlobalFunctionsTreePane::InsertBranch(QTreeWidgetItem* parent, KivObject* object) {
    if (object == nullptr)
        return;
    // Overloads are handled before the function search and end the branch, so their arguments
    // never become items. They are inserted collapsed, without a look at the stored expansions.
    if (dynamic_cast<KivMonoFunction*>(object) != nullptr) {
        InsertItem(parent, QString::fromStdString(OverloadText(*object)), object, GetTreeImageIndex(object),
                   false);
        return;
    }
    // The search tests the object itself first, so a function passes and gets its overloads as
    // child items, while folders without any function are dropped.
    if (!ContainsFunction(object))
        return;
    QTreeWidgetItem* item = InsertObjectItem(parent, object);
    if (item == nullptr)
        return;
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (KivObject* member : folder->GetMembers())
            InsertBranch(item, member);
}

void GlobalFunctionsTreePane::OnInsertObjectName() {
    QTreeWidgetItem* item = GetSelectedItem();
    if (item == nullptr)
        return;
    GetTreeCtrl().SetCaretItem(item);
    KivObject* object = ItemObject(item);
    if (object == nullptr)
        return;
    // The cast provides access to the argument list, and IsOverload additionally checks the
    // stamped class. Only when both agree is a call written: the function's name relative to the
    // root, then the arguments in brackets. Other objects give their plain name.
    if (auto* overload = dynamic_cast<KivMonoFunction*>(object); overload != nullptr && IsOverload(object)) {
        std::string arguments;
        overload->ArgumentListText(arguments);
        InsertIntoEditor(KivObject::GetCompleteName(FunctionOf(object), GlobalRoot(GetApplication())) + "(" +
                         arguments + ")");
        return;
    }
    InsertIntoEditor(object == GlobalRoot(GetApplication())
                         ? std::string()
                         : KivObject::GetCompleteName(object, GlobalRoot(GetApplication())));
}

// An overload is copied under its function's complete name, without arguments.
void GlobalFunctionsTreePane::OnCopyCompleteName() {
    KivObject* object = FunctionOf(ItemObject(GetSelectedItem()));
    if (object != nullptr)
        QApplication::clipboard()->setText(QString::fromStdString(KivObject::GetCompleteName(object)));
}

// Reads the caret item and ignores a drop highlight. From the menu this is still the clicked row,
// because ShowContextMenu has moved the caret there. An overload opens the page of its function.
bool GlobalFunctionsTreePane::OnHelpInfo() {
    QTreeWidgetItem* item = GetTreeCtrl().GetCaretItem();
    if (item == nullptr)
        return false;
    KivObject* object = FunctionOf(ItemObject(item));
    if (object == nullptr)
        return false;
    // A callback set in m_openReference takes the place of the manual and receives the same
    // arguments.
    if (m_openReference)
        m_openReference(ReferenceFunction, object->GetName().GetString(), {});
    else
        OpenReferenceManual(ReferenceFunction, object->GetName().GetString(), {});
    return true;
}

void GlobalFunctionsTreePane::FillMenu(QMenu& menu, QTreeWidgetItem*) {
    AddNameCommands(menu);
    AddCommand(menu, CmdHelp, "Help\tF1");
}

bool GlobalFunctionsTreePane::OnCommand(int command) {
    switch (command) {
    case CmdInsertObjectName:
        OnInsertObjectName();
        return true;
    case CmdCopyCompleteName:
        OnCopyCompleteName();
        return true;
    // Counts as handled even when OnHelpInfo found no object to show.
    case CmdHelp:
        OnHelpInfo();
        return true;
    default:
        return false;
    }
}
