#include "gui/frame/CExpTreePropertiesView.h"

#include "gui/frame/TreeImageList.h"

#include "Kivlang/KivObject.h"

namespace {

// The tree's root is the pane's object, not a part of the model: it is always showable.
TreeViewServices PropertiesTreeServices() {
    TreeViewServices services;
    services.loadState = [] { return 3; };
    return services;
}

} // namespace

CExpTreePropertiesView::CExpTreePropertiesView(QWidget* parent)
    : CModelTreeViewAbstract(parent, PropertiesTreeServices()) {
    setObjectName(QStringLiteral("CExpTreePropertiesView"));
}

const char* CExpTreePropertiesView::EditableSuffix(const KivObject& object) {
    if (!object.IsKindOfValue() || !object.SetValueAllowed())
        return "";
    return object.SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
}

void CExpTreePropertiesView::SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) {
    record.image = record.selectedImage = GetTreeImageIndex(element);
    if (element.IsObject() && element.GetObject() != nullptr)
        record.text += EditableSuffix(*element.GetObject());
}

PaneObjectTree* MakePropertiesTree(QWidget* parent) {
    auto* tree = new CExpTreePropertiesView(parent);
    tree->Create();
    return tree;
}
