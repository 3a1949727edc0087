/*
 * Shows an object and its members under a root that the pane sets. SetRootObject only stores the
 * pointer, so a new root appears with the next rebuild, for example when OnUpdate gets one of its
 * four rebuild hints. SetItemAppearance then gives an item its icon and adds the suffix that
 * EditableSuffix picks.
 */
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

void CExpTreePropertiesView::OnUpdate(const void* sender, std::int64_t hint, void* object) {
    // These hints return before the base's OnUpdate is reached, so its own handling of them does
    // not run here.
    if (hint == 0 || hint == 110 || hint == 202 || hint == 210) {
        ++m_rebuilds;
        RebuildTree(false);
        return;
    }
    CModelTreeViewAbstract::OnUpdate(sender, hint, object);
}

const char* CExpTreePropertiesView::EditableSuffix(const KivObject& object) {
    if (!object.IsKindOfValue() || !object.SetValueAllowed())
        return "";
    return object.SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
}

void CExpTreePropertiesView::SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) {
    record.image = record.selectedImage = GetTreeImageIndex(element);
    // IsObject has to come first: GetObject throws std::bad_variant_access on a component.
    if (element.IsObject() && element.GetObject() != nullptr)
        record.text += EditableSuffix(*element.GetObject());
}

PaneObjectTree* MakePropertiesTree(QWidget* parent) {
    auto* tree = new CExpTreePropertiesView(parent);
    // Create runs once the constructor is done, so virtual calls made from it reach this class's
    // overrides.
    tree->Create();
    return tree;
}
