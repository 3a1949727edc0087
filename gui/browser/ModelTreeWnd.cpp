#include "gui/browser/ModelTreeWnd.h"

#include "gui/frame/CExpTreePropertiesView.h"
#include "gui/frame/CModelTreeViewAbstractData.h"
#include "gui/frame/COperationToolBar.h"
#include "gui/frame/DockablePaneWnd.h"
#include "gui/frame/KivTreeCtrl.h"
#include "gui/frame/ShowObjectInModelTree.h"
#include "gui/frame/TreeImageList.h"
#include "gui/frame/UpdateManager.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <QEvent>

// --- CExpTreeExImageWnd ----------------------------------------------------------------------------

std::string CExpTreeExImageWnd::MarkedLabel(const TreeElement& element, const std::string& label) {
    if (!element.IsObject() || element.GetObject() == nullptr)
        return label;
    return label + CExpTreePropertiesView::EditableSuffix(*element.GetObject());
}

void CExpTreeExImageWnd::SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) {
    record.image = record.selectedImage = GetTreeImageIndex(element);
    record.text = MarkedLabel(element, record.text);
}

// --- ModelTreeWnd ----------------------------------------------------------------------------------

ModelTreeWnd::ModelTreeWnd(QWidget* parent, TreeViewServices services)
    : CExpTreeExImageWnd(parent, std::move(services)) {}

ModelTreeWnd::~ModelTreeWnd() = default;

void ModelTreeWnd::HandleUpdate(const void* sender, std::int64_t hint, void* object) {
    OnUpdate(sender, hint, object);
}

void ModelTreeWnd::ListenToUpdates() {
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
                break;
            }
        SelectObject(object);
    };
    hooks.update = [this](std::int64_t hint) { HandleUpdate(nullptr, hint, nullptr); };
    m_hooks = std::make_unique<ScopedModelTreeHooks>(std::move(hooks));
}

KivObject* ModelTreeWnd::GetRootObject() {
    KivlangApp* app = KivlangApp::GetApp();
    return app == nullptr ? nullptr : &app->GetMainFolder();
}

std::vector<int> ModelTreeWnd::GetToolBarButtons() const {
    return {COperationToolBar::CmdAlphabeticalSorting, COperationToolBar::CmdNavigateBackward,
            COperationToolBar::CmdNavigateForward, COperationToolBar::CmdFilter};
}

bool ModelTreeWnd::CreateWindow() {
    if (!Create())
        return false;
    const std::vector<int> buttons = GetToolBarButtons();
    GetToolBar().SetVisibleCommands(std::set<int>(buttons.begin(), buttons.end()));
    GetToolBar().ApplyVisibleCommands();
    GetTreeCtrl().installEventFilter(this);
    return true;
}

bool ModelTreeWnd::ShowPath(QTreeWidgetItem* parent, const std::vector<const ACollectedStr*>& path,
                            std::size_t position, bool mark) {
    if (position >= path.size())
        return false;
    KivTreeCtrl& tree = GetTreeCtrl();
    const auto childCount = [&] {
        return parent == nullptr ? tree.topLevelItemCount() : parent->childCount();
    };
    const auto child = [&](int i) { return parent == nullptr ? tree.topLevelItem(i) : parent->child(i); };
    if (parent != nullptr && HasUnloadedChildren(parent))
        FillItem(parent);
    if (childCount() == 0)
        return false;
    for (int i = 0; i < childCount(); ++i) {
        QTreeWidgetItem* item = child(i);
        if (&GetItemName(item) != path[position])
            continue;
        if (position + 1 == path.size()) {
            if (mark && m_pathMarked != nullptr && tree.ContainsItem(m_pathMarked))
                tree.SetItemState(m_pathMarked, 0, TreeStateDropHighlighted);
            tree.scrollToItem(item);
            if (mark) {
                SelectItem(item);
                tree.SetItemState(item, TreeStateSelected | TreeStateDropHighlighted,
                                  TreeStateSelected | TreeStateDropHighlighted);
                m_pathMarked = item;
            }
            return true;
        }
        if (ShowPath(item, path, position + 1, mark))
            return true;
    }
    return false;
}

void ModelTreeWnd::FillItem(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    const ANamePath path = GetItemPath(item);
    KivObject* object = path.Resolve();
    if (object == nullptr)
        return;
    GetData().expandedPaths.insert(GetItemDottedPath(item));
    if (HasUnloadedChildren(item))
        for (KivObject* childObject : GetVisibleChildren(object))
            InsertObject(item, childObject, true);
}

void ModelTreeWnd::ClearPathMark() {
    if (m_pathMarked != nullptr && GetTreeCtrl().ContainsItem(m_pathMarked))
        GetTreeCtrl().SetItemState(m_pathMarked, 0, TreeStateDropHighlighted);
    m_pathMarked = nullptr;
}

bool ModelTreeWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &GetTreeCtrl() && event->type() == QEvent::FocusIn)
        ClearPathMark();
    return CExpTreeExImageWnd::eventFilter(watched, event);
}
