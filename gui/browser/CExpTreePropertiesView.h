#pragma once
// The object tree of the settings and properties panes: a model-browser tree with its icons and
// editable marks whose root is what the pane gives (the GUI settings, or the properties of the
// view that last had the focus) rather than the model, so the tree shows it whether or not a
// model is loaded. User-interface thread only.

#include "gui/browser/ModelTreeWnd.h"
#include "gui/kit/PaneObjectTree.h"

class CExpTreePropertiesView : public CExpTreeExImageWnd, public PaneObjectTree {
    Q_OBJECT
public:
    explicit CExpTreePropertiesView(QWidget* parent = nullptr);
    ~CExpTreePropertiesView() override;

    // --- The tree base -------------------------------------------------------------------------
    KivObject* GetRootObject() override { return m_root; }
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }

    // --- What the panes need ------------------------------------------------------------------
    QWidget* GetTreeWindow() override { return this; }
    // Stores the root; the tree is rebuilt by the next hint that rebuilds it.
    void SetRootObject(KivObject* root) override { m_root = root; }
    KivObject* GetSelectedObject() const override { return CModelTreeViewAbstract::GetSelectedObject(); }
    // Hints 0, 110, 202 and 210 rebuild the tree from the root, loaded model or not; the others
    // go to the tree base.
    void OnUpdate(const void* sender, std::int64_t hint, void* object) override;
    bool SelectMemberPath(std::string_view dotted) override;
    // How many rebuilds the hints caused.
    int GetRebuildCount() const { return m_rebuilds; }

private:
    KivObject* m_root = nullptr;
    int m_rebuilds = 0;
};

// The panes' tree factory: a created CExpTreePropertiesView.
PaneObjectTree* MakePropertiesTree(QWidget* parent);
