#pragma once
// The tree of the "Operations" pane: the loaded model reduced to its operations and the folders
// that hold some. After a load it opens the tree down to the operations most likely run and
// computes the lists of the operations toolbar's drop-down; a selection makes the operation the
// engine's selected one and its path the application's selected operation name. Greyed while an
// operation runs.

#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/OperationLists.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CommandIds.h"

#include <functional>
#include <string>

namespace IKivano {
class I2KivanoApp;
}

struct OperationTreeServices {
    // The engine; the running one when null.
    IKivano::I2KivanoApp* engine = nullptr;
    // Stores the application's selected operation name (the dotted path of the item).
    std::function<void(const std::string&)> setSelectedOperationName;
};

class COperationTreeView : public ModelTreeWnd, public OperationListSource {
    Q_OBJECT
public:
    COperationTreeView(QWidget* parent, TreeViewServices services = {},
                       OperationTreeServices operations = {});

    bool ShowsPartialModel() const override { return false; }
    // Sorting, Execute/Break, Step and Reset.
    std::vector<int> GetToolBarButtons() const override {
        return {CommandId::OperationBarAlphabeticalSorting, CommandId::OperationBarExecute,
                CommandId::OperationBarStep, CommandId::OperationBarReset};
    }
    std::vector<KivObject*> GetChildObjects(KivObject* object) override;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
    void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                            TreeSelectAction action) override;
    // The window's creation: enabled when the engine allows a selection or the model is empty.
    bool CreateWindow();
    // The update bus's handler: worker notifications grey the tree while an operation runs, and a
    // load's begin and end empty and rebuild the lists.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    void HandleUpdate(const void* sender, std::int64_t hint, void* object) override {
        OnUpdate(sender, hint, object);
    }

    // A load has just ended: the lists are built over the model before the other windows take it
    // (the model views make the drawings that the folders put off, which the lists need not
    // read), and the load's notification that follows finds them built.
    void TakeLoadedModel();

    const OperationLists& GetLists() const { return m_lists; }
    std::vector<KivObject*> GetInitialOperations() const override { return m_lists.GetInitialOperations(); }
    std::vector<KivObject*> ShowMore() override { return m_lists.ShowMore(); }
    std::vector<KivObject*> ShowLess() override { return m_lists.ShowLess(); }
    bool CanShowMore() const override { return m_lists.CanShowMore(); }
    bool CanShowLess() const override { return m_lists.CanShowLess(); }
    KivObject* GetDefaultOperation() const override { return m_lists.GetDefaultOperation(); }

private:
    // After a load, the lists built: the tree opened to the likely operations (`revealed`, as
    // the lists' Build gave them) and its first item selected.
    void OnLoadEnd(const std::vector<KivObject*>& revealed);
    bool MaySelect() const;
    // The lists and the containment over the model that a load left, with the objects to reveal.
    void BuildLists();

    OperationTreeServices m_operations;
    OperationLists m_lists;
    OperationContainment m_containment;
    std::int64_t m_containmentLoad = -1;
    // The load whose lists TakeLoadedModel built ahead of its notification (-1: none), and the
    // objects those lists reveal.
    std::int64_t m_listsBuiltAhead = -1;
    std::vector<KivObject*> m_revealed;
};
