#include "gui/browser/COperationTreeView.h"

#include "gui/kit/COperationToolBar.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

COperationTreeView::COperationTreeView(QWidget* parent, TreeViewServices services,
                                       OperationTreeServices operations)
    : ModelTreeWnd(parent, std::move(services)), m_operations(std::move(operations)) {
    if (m_operations.engine == nullptr)
        m_operations.engine = IKivano::I2KivanoApp::Instance();
    setObjectName(QStringLiteral("COperationTreeView"));
}

bool COperationTreeView::MaySelect() const {
    return m_operations.engine != nullptr && m_operations.engine->MaySelectOperation();
}

bool COperationTreeView::CreateWindow() {
    if (!ModelTreeWnd::CreateWindow())
        return false;
    KivObject* root = GetRootObject();
    const bool empty =
        root == nullptr || !root->IsFolder() || static_cast<KivFolder*>(root)->GetMemberCount() == 0;
    setEnabled(MaySelect() || empty);
    return true;
}

std::vector<KivObject*> COperationTreeView::GetChildObjects(KivObject* object) {
    std::vector<KivObject*> children;
    // A reference is shown without children: its target is not followed.
    if (object == nullptr || !object->IsFolder())
        return children;
    // The containment answers hold for one model: a new load starts them afresh.
    if (m_containmentLoad != GetWorkerNotifyCount()) {
        m_containment.Clear();
        m_containmentLoad = GetWorkerNotifyCount();
    }
    for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
        if (m_containment.ContainsOperation(member))
            children.push_back(member);
    return children;
}

void COperationTreeView::OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                                            TreeSelectAction action) {
    ModelTreeWnd::OnSelectionChanged(item, previous, action);
    if (action == TreeSelectAction::Unknown)
        return;
    QTreeWidgetItem* current = GetCurrentItem();
    if (current == nullptr || GetRootObject() == nullptr)
        return;
    const std::string path = GetItemDottedPath(current);
    KivObject* object = ANamePath(path).Resolve();
    if (KivOperation::DynamicCast(object) == nullptr)
        return;
    if (m_operations.engine != nullptr)
        m_operations.engine->ChooseOperation(OperationTarget(object));
    if (m_operations.setSelectedOperationName)
        m_operations.setSelectedOperationName(path);
}

void COperationTreeView::OnUpdate(const void* sender, std::int64_t hint, void* object) {
    if (hint == HintWorkerNotify) {
        setEnabled(MaySelect());
        // The tree's Execute/Break, Step and Reset follow the engine with every job change.
        GetToolBar().UpdateButtons();
    }
    const std::uint32_t flags = hint == HintWorkerNotify ? GetWorkerNotifyType(hint, object) : 0;
    // The lists' walk over the new model answers, on its way, which folders hold operations: the
    // tree that is filled next asks its containment about every member it might show.
    std::vector<KivObject*> revealed;
    if ((flags & WorkerNotification::LoadBegin) == 0 && (flags & WorkerNotification::LoadEnd) != 0) {
        if (m_listsBuiltAhead != GetWorkerNotifyCount())
            BuildLists();
        revealed = std::move(m_revealed);
        m_revealed.clear();
    }
    if (hint == HintWorkerNotify)
        m_listsBuiltAhead = -1;
    CModelTreeViewAbstract::OnUpdate(sender, hint, object);
    if (hint != HintWorkerNotify)
        return;
    if ((flags & WorkerNotification::LoadBegin) != 0)
        m_lists.Clear();
    else if ((flags & WorkerNotification::LoadEnd) != 0)
        OnLoadEnd(revealed);
}

void COperationTreeView::TakeLoadedModel() {
    // Marked first: a message the walk throws is reported here, not once more by the notification.
    m_listsBuiltAhead = GetWorkerNotifyCount();
    BuildLists();
}

void COperationTreeView::BuildLists() {
    m_containment.Clear();
    m_containmentLoad = GetWorkerNotifyCount();
    m_revealed.clear();
    m_lists.Build(GetRootObject(), &m_revealed, &m_containment);
}

void COperationTreeView::OnLoadEnd(const std::vector<KivObject*>& revealed) {
    // The operations the model reveals open their branches and the first item is selected, out
    // of sight as well.
    EnsureFilled();
    for (KivObject* object : revealed) {
        const ANamePath path(KivObject::GetCompleteName(object));
        std::vector<const ACollectedStr*> names;
        for (const std::string& name : path.GetComponents())
            names.push_back(&ACollectedStr::Collect(name));
        ShowPath(nullptr, names, 0, false);
    }
    KivTreeCtrl& tree = GetTreeCtrl();
    if (tree.topLevelItemCount() == 0)
        return;
    SetCurrentItem(GetCurrentItem() != nullptr ? GetCurrentItem() : tree.topLevelItem(0));
}
