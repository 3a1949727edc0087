/*
 * Turns the include tree of the loaded model into tree items and answers what the user does with
 * them. FillTree walks the include nodes and records in m_items which node each item stands for;
 * the selection, expansion and double-click handlers start from that map. One node can own two
 * items, an include item and a file item, and the item's image number tells them apart. Selection
 * and scroll positions go to m_state, which outlives the items, so OnUpdate can empty and refill
 * the tree around a model load. Everything that deletes items must clear m_items and m_located
 * too.
 */
#include "gui/browser/CFileTreeView.h"

#include "gui/browser/ZavuvFileTreeData.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/editor/SelectionPopups.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/Messages.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AIncludeTree2Gen.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The text of an include item: the path relative to the including file's folder, or the whole
// name when there is no including file or no relative way.
std::string IncludeText(const std::string& fileName, const std::string& includingName) {
    // Works on the text of the paths alone, without looking at the disk: "/m/sub/a.txt" included
    // from "/m/main.txt" gives "sub/a.txt". An absolute and a relative path have no relative form,
    // so the whole name is kept.
    if (includingName.empty())
        return fileName;
    const fs::path relative = fs::path(fileName).lexically_relative(fs::path(includingName).parent_path());
    return relative.empty() ? fileName : relative.string();
}

bool SameFile(const std::string& a, const std::string& b) {
    // Normalising makes "x/../a.txt" equal to "a.txt". Symbolic links are not resolved, so two
    // names that reach one file through a link count as different.
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// The first entry of the expansions that holds the branch; -1: none.
int FindExpansion(const ZavuvFileVector& expansions, const std::string& owner, const std::string& member,
                  int line) {
    const int count = static_cast<int>(expansions.GetIncludeLineNums().GetCount());
    for (int index = 0; index < count; ++index)
        if (expansions.MatchBranch(index, owner.c_str(), member.c_str(), line) != 0)
            return index;
    return -1;
}

void CollectByText(QTreeWidgetItem* item, const QString& text, std::vector<QTreeWidgetItem*>& found) {
    // Takes an item before its children, so the matches come in the tree's order from top to
    // bottom. The whole text must be equal; a path spelled differently from the item's text is not
    // found.
    if (item->text(0) == text)
        found.push_back(item);
    for (int child = 0; child < item->childCount(); ++child)
        CollectByText(item->child(child), text, found);
}

} // namespace

CFileTreeView::CFileTreeView(const QString& caption, QWidget* parent, ZavuvFileTreeData* state)
    : DockablePaneWnd(caption, PaneId, parent) {
    // A state passed in stays the caller's and must outlive the pane, whose destructor still
    // writes to it.
    if (state == nullptr) {
        m_ownState = ZavuvFileTreeData::MakeOwn();
        state = m_ownState.get();
    }
    m_state = state;
    m_preview = std::make_shared<CFilePreviewView>();
    m_preview->setObjectName(QStringLiteral("FilePreview"));
    m_tree = new KivTreeCtrl(*this, this);
    m_tree->setObjectName(QStringLiteral("FileTree"));
    m_tree->SetImageList(&CFileTreeView::Image);
    m_tree->installEventFilter(this);
    SetHostedWindow(m_tree);
    // Copy, through the main window's Copy routes, takes the selected item's text while the tree
    // has the focus.
    Messages::Add(m_routes, WmCommand, IdEditCopy,
                  [this](unsigned int) { return m_tree->hasFocus() && Copy() ? 1 : 0; });
    // The model the pane shows is its main window's.
    if (auto* frame = qobject_cast<FrameWindow*>(parent))
        m_application = frame->GetApplication();
    if (auto* frame = qobject_cast<FrameWindow*>(parent))
        if (InfoPane* info = frame->GetInfoPane()) {
            // Held weakly, so the information pane's source does not keep the preview alive; once
            // the preview is gone the source yields null.
            std::weak_ptr<CFilePreviewView> preview = m_preview;
            info->AddSource(InfoSource::Files, m_tree,
                            [preview] { return std::shared_ptr<QWidget>(preview.lock()); });
        }
    // Comes last because it reads m_application and m_state. Without a frame window as parent,
    // m_application stays null and only the "Main" item is made.
    FillTree();
}

CFileTreeView::~CFileTreeView() {
    // The positions are read from the tree control, a child widget that still exists here because
    // Qt deletes children later, in the base destructor.
    SaveScrollPositions();
    m_items.clear();
}

QIcon CFileTreeView::Image(int index) {
    // Our own three pictures: a page (file), a page with an arrow (include) and a stack (root).
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(60, 60, 60));
    switch (index) {
    case 0:
        painter.setBrush(Qt::white);
        painter.drawRect(3, 1, 10, 13);
        painter.drawLine(5, 5, 11, 5);
        painter.drawLine(5, 8, 11, 8);
        painter.drawLine(5, 11, 9, 11);
        break;
    case 1:
        painter.setBrush(QColor(255, 250, 205));
        painter.drawRect(5, 1, 9, 13);
        painter.setPen(QPen(QColor(0, 100, 200), 2));
        painter.drawLine(1, 8, 8, 8);
        painter.drawLine(6, 5, 9, 8);
        painter.drawLine(6, 11, 9, 8);
        break;
    case 2:
        painter.setBrush(QColor(200, 220, 255));
        painter.drawRect(1, 4, 10, 10);
        painter.drawRect(4, 1, 10, 10);
        break;
    default:
        // An unknown index gives a null icon. The painter was declared after the pixmap and is
        // therefore destroyed before it, as Qt requires.
        return {};
    }
    // Painting must have ended before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

void CFileTreeView::ListenToUpdates() {
    // The listener captures the pane itself, so the controller is owned by the pane. A second call
    // replaces the first controller.
    m_updates = std::make_unique<UpdateController>();
    m_updates->AddListener(static_cast<const void*>(this),
                           [this](const void* sender, std::int64_t hint, void* object) {
                               UserCallbackGuard([&] { OnUpdate(sender, hint, object); });
                           });
}

std::shared_ptr<AIncludeTreeItem2Gen> CFileTreeView::GetNode(QTreeWidgetItem* item) const {
    // Compares the pointer without reading through it, so null is a valid argument.
    const auto found = m_items.find(item);
    return found != m_items.end() ? found->second : nullptr;
}

void CFileTreeView::SaveScrollPositions() {
    // Each vector keeps its position in element 0, which must already exist.
    m_state->GetHScrollPos().Data()[0] = m_tree->GetScrollPos(Qt::Horizontal);
    m_state->GetVScrollPos().Data()[0] = m_tree->GetScrollPos(Qt::Vertical);
}

void CFileTreeView::OnUpdate(const void*, std::int64_t hint, void* object) {
    if (hint == HintLocateFile) {
        // The argument is cast without a check: whoever sends this hint must pass a std::string.
        if (object != nullptr && m_tree->topLevelItemCount() > 0)
            LocateFile(m_tree->topLevelItem(0), *static_cast<const std::string*>(object));
        return;
    }
    const std::uint32_t flags = GetWorkerNotifyType(hint, object);
    KivlangApp* app = m_application;
    if ((flags & WorkerNotification::LoadBegin) != 0) {
        // When the main folder has no members, the positions saved earlier are left as they are.
        if (app != nullptr && app->GetMainFolder().GetMemberCount() > 0) {
            // Must precede the deletion, since an emptied tree has no scroll position worth
            // keeping.
            SaveScrollPositions();
            // Cleared before the items are deleted: should the deletion report a selection change,
            // GetNode finds nothing and OnSelectionChanged leaves the stored selection alone.
            m_items.clear();
            m_located = nullptr;
            m_tree->DeleteAllItems();
            m_preview->ShowFile({}, true);
            // Drawn empty once the event loop turns: the worker, which waits for this handler,
            // goes on with the load meanwhile.
            m_tree->update();
        }
        return;
    }
    // Hint 0 always refills the tree; any other hint does so only when its flags include the end
    // of a load.
    if (hint != 0 && (flags & WorkerNotification::LoadEnd) == 0)
        return;
    // Set before FillTree, because InsertFileItem compares each real file with it and raises
    // m_selectionFound on a match.
    m_keptSelection = m_state->GetSelectionName();
    m_selectionFound = false;
    m_items.clear();
    m_located = nullptr;
    m_tree->DeleteAllItems();
    FillTree();
    // Follows the filling, since the scroll range depends on the items present.
    m_tree->SetScrollPositions(m_state->GetHScrollPos().Data()[0], m_state->GetVScrollPos().Data()[0]);
    // A remembered file that is no longer part of the model is forgotten. The virtual file is
    // exempt: InsertFileItem does not compare it, so m_selectionFound says nothing about it.
    if (m_state->GetSystemDefinitionsSelected() == 0 && !m_selectionFound)
        m_state->SetSelection({}, 0);
    m_keptSelection.clear();
}

void CFileTreeView::FillTree() {
    m_definitionsText.clear();
    QTreeWidgetItem* root = m_tree->InsertItem(nullptr, QStringLiteral("Main"), 0, TreeStateExpanded,
                                               TreeStateExpanded, 2, 2, false);
    KivlangApp* app = m_application;
    const std::shared_ptr<AIncludeTree2Gen> includes =
        app != nullptr ? app->GetMainFolder().GetIncludeTree() : nullptr;
    if (includes == nullptr)
        return;
    // Held to the end of the method, so it covers the whole walk over the nodes. Being declared
    // after the pointer to the include tree, it is released before that pointer lets go.
    const auto lock = includes->Lock();
    const std::shared_ptr<AIncludeTreeItem2Gen> top = includes->GetRoot();
    if (top == nullptr)
        return;
    // The main file has no include item of its own: its file item stands directly under "Main",
    // beside the include items of the files it includes.
    InsertFileItem(root, top);
    for (const auto& child : top->GetChildren())
        InsertBranch(root, child, top->GetFileName().GetString());
    m_tree->SetItemState(root, TreeStateExpanded, TreeStateExpanded);
}

QTreeWidgetItem* CFileTreeView::InsertFileItem(QTreeWidgetItem* parent,
                                               const std::shared_ptr<AIncludeTreeItem2Gen>& node) {
    const std::string name = node->GetFileName().GetString();
    QTreeWidgetItem* item = m_tree->InsertItem(parent, QString::fromStdString(name), 0, 0, 0, 0, 0, false);
    m_items[item] = node;
    if (node->IsVirtual()) {
        // Kept for the preview, which gets this text where a real file gets its name. A node
        // without text counts as empty.
        m_definitionsText = node->GetText() != nullptr ? *node->GetText() : std::string();
    } else if (!m_keptSelection.empty() && SameFile(name, m_keptSelection)) {
        m_selectionFound = true;
    }
    return item;
}

void CFileTreeView::InsertBranch(QTreeWidgetItem* parent, const std::shared_ptr<AIncludeTreeItem2Gen>& node,
                                 const std::string& includingName) {
    const std::string name = node->GetFileName().GetString();
    const bool expanded =
        FindExpansion(m_state->GetTreeExpansions(), includingName, name, node->GetIncludeLine()) >= 0;
    QTreeWidgetItem* include =
        m_tree->InsertItem(parent, QString::fromStdString(IncludeText(name, includingName)), 0,
                           expanded ? TreeStateExpanded : 0u, TreeStateExpanded, 1, 1, false);
    // The same node is entered again for the file item made next, which is why the handlers must
    // look at the image as well as the node.
    m_items[include] = node;
    InsertFileItem(include, node);
    for (const auto& child : node->GetChildren())
        InsertBranch(include, child, name);
    // The expanded bit of an item without children yet does not open it; set it again now.
    m_tree->SetItemState(include, expanded ? TreeStateExpanded : 0u, TreeStateExpanded);
}

void CFileTreeView::OnItemClicked(unsigned, QPoint, QTreeWidgetItem*, QTreeWidgetItem*) {}

void CFileTreeView::OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem*, TreeSelectAction) {
    UserCallbackGuard([&] {
        const std::shared_ptr<AIncludeTreeItem2Gen> node = GetNode(item);
        if (node == nullptr)
            return;
        // The root has no node and has already returned, so a nonzero image here means an include
        // item. It names no file to show, so the selection and the preview are emptied.
        if (m_tree->GetItemImage(item) != 0) {
            m_state->SetSelection({}, 0);
            m_preview->ShowFile({}, true);
        } else if (node->IsVirtual()) {
            m_state->SetSelection(VirtualFileTitle, 1);
            m_preview->ShowFile(m_definitionsText, true);
        } else {
            const std::string name = node->GetFileName().GetString();
            m_state->SetSelection(name, 0);
            m_preview->ShowFile(name, false);
        }
    });
}

void CFileTreeView::OnItemExpanded(QTreeWidgetItem* item, bool expanded) {
    UserCallbackGuard([&] {
        const std::shared_ptr<AIncludeTreeItem2Gen> node = GetNode(item);
        // File items have no branch to remember, and the root has no node.
        if (node == nullptr || m_tree->GetItemImage(item) != 1)
            return;
        const std::shared_ptr<AIncludeTreeItem2Gen> parentNode = GetNode(item->parent());
        const std::string including =
            parentNode != nullptr ? parentNode->GetFileName().GetString() : std::string();
        const std::string name = node->GetFileName().GetString();
        ZavuvFileVector& expansions = m_state->GetTreeExpansions();
        if (!expanded) {
            const int index = FindExpansion(expansions, including, name, node->GetIncludeLine());
            if (index >= 0)
                expansions.RemoveBranch(index);
        } else {
            expansions.AddBranch(including.c_str(), name.c_str(), node->GetIncludeLine());
        }
    });
}

void CFileTreeView::OnTreeMessage(unsigned message, QTreeWidgetItem* item) {
    if (message == TreeItemDoubleClickedMessage)
        UserCallbackGuard([&] { OpenItem(item); });
}

void CFileTreeView::OpenItem(QTreeWidgetItem* item) {
    const std::shared_ptr<AIncludeTreeItem2Gen> node = GetNode(item);
    if (node == nullptr)
        return;
    if (m_tree->GetItemImage(item) != 0) {
        // An include item leads to the statement that includes the file, so the parent node is
        // needed. Where a node reports no parent, the root of the include tree, which is the main
        // file, takes its place.
        std::shared_ptr<AIncludeTreeItem2Gen> including = node->GetParent();
        if (including == nullptr) {
            KivlangApp* app = m_application;
            const auto includes = app != nullptr ? app->GetMainFolder().GetIncludeTree() : nullptr;
            including = includes != nullptr ? includes->GetRoot() : nullptr;
        }
        if (including == nullptr)
            return;
        OpenScriptFile(std::string(including->GetFileName().GetString()) + "(" +
                       std::to_string(node->GetIncludeLine()) + ")");
    } else {
        OpenScriptFile(node->GetFileName().GetString());
    }
}

bool CFileTreeView::CanLocate() const {
    return m_tree->GetCaretItem() != nullptr;
}

bool CFileTreeView::Copy() {
    QTreeWidgetItem* item = m_tree->GetCaretItem();
    // Leaves the clipboard untouched; the Copy route set up in the constructor then answers 0.
    if (item == nullptr)
        return false;
    QApplication::clipboard()->setText(item->text(0));
    return true;
}

bool CFileTreeView::LocateFile(QTreeWidgetItem* start, const std::string& name) {
    if (start == nullptr)
        return false;
    std::vector<QTreeWidgetItem*> found;
    CollectByText(start, QString::fromStdString(name), found);
    if (found.empty())
        return false;
    QTreeWidgetItem* chosen = found.front();
    if (found.size() > 1) {
        std::vector<std::string> labels;
        for (QTreeWidgetItem* item : found) {
            // A file item's parent is its include item, and the parent of that stands for the
            // including file. For a file included by the main file this is the root, labelled
            // "Main"; deeper down it is the include item of the including file. The main file's
            // own item has no grandparent and gets "Main" as well.
            QTreeWidgetItem* grandparent = item->parent() != nullptr ? item->parent()->parent() : nullptr;
            labels.push_back(grandparent != nullptr ? grandparent->text(0).toStdString()
                                                    : std::string("Main"));
        }
        // The labels are in the same order as the matches, so the answer indexes them directly.
        const int index = ChooseAmongTexts(labels);
        if (index < 0)
            return false;
        chosen = found[static_cast<std::size_t>(index)];
    }
    // Done only after the choice, so that cancelling keeps the earlier mark. The third argument is
    // the mask of the bits to change: 0 under the bold mask removes bold and leaves the expanded
    // state alone.
    if (m_located != nullptr && m_tree->ContainsItem(m_located))
        m_tree->SetItemState(m_located, 0, TreeStateBold);
    // Opens each ancestor up to "Main", but not the chosen item itself.
    for (QTreeWidgetItem* up = chosen->parent(); up != nullptr; up = up->parent())
        m_tree->SetItemState(up, TreeStateExpanded, TreeStateExpanded);
    m_tree->scrollToItem(chosen);
    m_tree->SetCaretItem(chosen);
    m_tree->SetItemState(chosen, TreeStateBold, TreeStateBold);
    m_located = chosen;
    return true;
}

bool CFileTreeView::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the tree is a further moment at which the positions are saved, besides a load's
    // begin and the destructor. The event still goes on to the base's filter.
    if (watched == m_tree && event->type() == QEvent::FocusOut)
        SaveScrollPositions();
    return DockablePaneWnd::eventFilter(watched, event);
}

void LocateFileInFilesTree(const std::string& path) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* frame = qobject_cast<FrameWindow*>(top);
        if (frame == nullptr)
            continue;
        // The panes are shown first and the request follows on the bus, where it reaches every
        // listener and not just one window's pane.
        if (auto* pane = frame->GetPane(CFileTreeView::PaneId))
            ShowAndActivatePane(pane);
    }
    // A local copy, because the bus passes a pointer to non-const data. Listeners must read it
    // during the call; it is gone when this function returns.
    std::string name = path;
    GetUpdateManager().NotifyAll(CFileTreeView::HintLocateFile, &name);
}
