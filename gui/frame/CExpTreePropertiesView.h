#pragma once
// The object tree of the settings and properties panes: an object and its members, with their
// icons, each value that may be set marked " (Editable)" (" (Editable*)" when setting it would
// break a dependency). The root is what the pane gives; it does not depend on the model, so the
// tree shows it whether or not a model is loaded. User-interface thread only.

#include "gui/frame/CModelTreeViewAbstract.h"
#include "gui/frame/PaneObjectTree.h"

class CExpTreePropertiesView : public CModelTreeViewAbstract, public PaneObjectTree {
    Q_OBJECT
public:
    explicit CExpTreePropertiesView(QWidget* parent = nullptr);

    // --- The tree base -------------------------------------------------------------------------
    KivObject* GetRootObject() override { return m_root; }
    void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) override;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }

    // --- What the panes need ------------------------------------------------------------------
    QWidget* GetTreeWindow() override { return this; }
    void SetRootObject(KivObject* root) override { m_root = root; }
    KivObject* GetSelectedObject() const override { return CModelTreeViewAbstract::GetSelectedObject(); }
    // Hints 0, 110, 202 and 210 rebuild the tree from the root, loaded model or not; the others
    // go to the tree base.
    void OnUpdate(const void* sender, std::int64_t hint, void* object) override;
    // How many rebuilds the hints caused.
    int GetRebuildCount() const { return m_rebuilds; }

    // The label suffix of an object: " (Editable)", " (Editable*)" or nothing.
    static const char* EditableSuffix(const KivObject& object);

private:
    KivObject* m_root = nullptr;
    int m_rebuilds = 0;
};

// The panes' tree factory: a created CExpTreePropertiesView.
PaneObjectTree* MakePropertiesTree(QWidget* parent);
