/*
 * Adapts the model-browser tree to a root that the pane supplies: the base is given a load state
 * that always reads Loaded, four hints rebuild the tree here, and members are selected by dotted
 * path.
 */
#include "gui/browser/CExpTreePropertiesView.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/WorkerNotificationCodes.h"

#include <string>

namespace {

// The tree's root is the pane's object, not a part of the model: it is always showable.
TreeViewServices PropertiesTreeServices() {
    TreeViewServices services;
    services.loadState = [] { return WorkerProtocol::Loaded; };
    return services;
}

} // namespace

CExpTreePropertiesView::CExpTreePropertiesView(QWidget* parent)
    : CExpTreeExImageWnd(parent, PropertiesTreeServices()) {
    setObjectName(QStringLiteral("CExpTreePropertiesView"));
}

CExpTreePropertiesView::~CExpTreePropertiesView() = default;

void CExpTreePropertiesView::OnUpdate(const void* sender, std::int64_t hint, void* object) {
    // Returns without calling the base, so these hints cause just the one rebuild made here.
    if (hint == 0 || hint == 110 || hint == 202 || hint == 210) {
        ++m_rebuilds;
        RebuildTree(false);
        return;
    }
    CExpTreeExImageWnd::OnUpdate(sender, hint, object);
}

PaneObjectTree* MakePropertiesTree(QWidget* parent) {
    auto* tree = new CExpTreePropertiesView(parent);
    tree->Create();
    return tree;
}

bool CExpTreePropertiesView::SelectMemberPath(std::string_view dotted) {
    ANamePath path(dotted);
    if (path.IsEmpty())
        return false;
    if (QTreeWidgetItem* item = SelectItemByPath(path)) {
        GetTreeCtrl().scrollToItem(item);
        return true;
    }
    // The path may leave out the root's name. With a root named Settings, "Fonts.Size" is tried as
    // it stands and then as "Settings.Fonts.Size"; without a root there is no second try.
    if (m_root == nullptr)
        return false;
    ANamePath rooted(std::string(m_root->GetName().GetView()) + "." + std::string(dotted));
    QTreeWidgetItem* item = SelectItemByPath(rooted);
    if (item != nullptr)
        GetTreeCtrl().scrollToItem(item);
    return item != nullptr;
}
