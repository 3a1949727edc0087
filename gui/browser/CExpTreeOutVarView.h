#pragma once
// The tree on the left of a chart pane from which the user picks what a chart series plots: the
// loaded model reduced to its recorded outputs (KivOutputFloatLink and the classes derived from
// it) and the folders and references that lead to them. A reference shows its target's members.
// A press on an output hands it to the pane's axis-selection grid, which makes it the output of
// the selected axis of the selected series; a press on a folder hands nothing.

#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ObjectContainment.h"

#include <concepts>
#include <cstdint>
#include <functional>

class CExpTreeOutVarView : public CExpTreeExImageWnd {
    Q_OBJECT
public:
    // Where a pressed output goes: the axis-selection grid's AssignObject. Called with values only.
    using AssignOutput = std::function<void(KivObject*)>;

    explicit CExpTreeOutVarView(AssignOutput partner, QWidget* parent = nullptr,
                                TreeViewServices services = {});
    // The tree of a chart pane, given the pane's axis-selection grid (not owned; it may be made
    // after the tree, it is only reached on a press).
    template <class Grid>
    requires requires(Grid& grid, KivObject* object) { grid.AssignObject(object); }
    explicit CExpTreeOutVarView(Grid* partner, QWidget* parent = nullptr, TreeViewServices services = {})
        : CExpTreeOutVarView(partner == nullptr ? AssignOutput() : AssignOutput([partner](KivObject* object) {
                                 partner->AssignObject(object);
                             }),
                             parent, std::move(services)) {}

    // The model root "Main".
    KivObject* GetRootObject() override;
    // A folder's members, or a reference's target's members, that lead to an output, in member order.
    std::vector<KivObject*> GetChildObjects(KivObject* object) override;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
    // The base's press handling, then the item pressed becomes the only selected one (none for a
    // press beside the items) and, when it shows an output, the partner gets it.
    void OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                       QTreeWidgetItem* caretBefore) override;

    // The update bus's handler, which the pane subscribes: the tree base's (it rebuilds the tree
    // after a load).
    void OnUpdate(const void* sender, std::int64_t hint, void* object) {
        CExpTreeExImageWnd::OnUpdate(sender, hint, object);
    }

    // True when the object is an output or leads to one. The answers hold for one model load.
    bool ContainsOutput(KivObject* object);
    // True for an object of KivOutputFloatLink or a class derived from it.
    static bool IsOutputLink(const KivObject* object);
    const ObjectContainment& GetContainment() const { return m_containment; }
    // Forgets the containment answers, as a new load does.
    void ForgetContainment() { m_containment.Clear(); }

private:
    AssignOutput m_partner;
    ObjectContainment m_containment;
    std::int64_t m_containmentLoad = -1;
};
