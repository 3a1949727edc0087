#pragma once
// The model browser's tree windows. CExpTreeExImageWnd gives every item the icon of its element
// and marks the values the user may set ("(Editable)", or "(Editable*)" when setting one breaks a
// dependency). ModelTreeWnd shows the loaded model below "Main", even while a later load phase
// has failed, and finds an item along a name path, filling branches on its way and marking the
// item found until the tree gets the focus. ModelTree is the plain model tree.

#include "gui/frame/CModelTreeViewAbstract.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ACollectedStr;
class ScopedModelTreeHooks;
class UpdateController;

class CExpTreeExImageWnd : public CModelTreeViewAbstract {
    Q_OBJECT
public:
    using CModelTreeViewAbstract::CModelTreeViewAbstract;

    void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) override;
    // The label of an element as the tree shows it: the given label with the editable mark of a
    // settable value, whatever its length.
    static std::string MarkedLabel(const TreeElement& element, const std::string& label);
    // The editable mark of an object: " (Editable)", " (Editable*)" or nothing.
    static const char* EditableSuffix(const KivObject& object);
};

class ModelTreeWnd : public CExpTreeExImageWnd {
    Q_OBJECT
public:
    KivObject* GetRootObject() override;
    bool ShowsPartialModel() const override { return true; }
    // The buttons the window always shows: Alphabetical Sorting, Navigate Backward and Forward,
    // Filter.
    virtual std::vector<int> GetToolBarButtons() const;
    // Shows exactly the window's buttons; false when the base could not be made.
    bool CreateWindow();

    // Walks from the parent item (null: the top) along the names from `position` on, filling
    // unfilled items on the way; the item found is made visible and, with `mark`, made the only
    // selected item and drop-highlighted until the tree gets the focus. False when no item matches.
    bool ShowPath(QTreeWidgetItem* parent, const std::vector<const ACollectedStr*>& path,
                  std::size_t position, bool mark);
    // Records the item as expanded and inserts its children when it has none yet.
    void FillItem(QTreeWidgetItem* item);
    QTreeWidgetItem* GetPathMarkedItem() const { return m_pathMarked; }
    // Forgets the marked item's highlight (the tree got the focus).
    void ClearPathMark();

    // The window's handler of the update bus; the tree base's by default.
    virtual void HandleUpdate(const void* sender, std::int64_t hint, void* object);
    // Joins the update bus for the window's lifetime.
    void ListenToUpdates();
    // Makes this window the one that shows objects for the rest of the program (links, the
    // command line, the replay), for its lifetime.
    void InstallModelTreeHooks();

    ModelTreeWnd(QWidget* parent = nullptr, TreeViewServices services = {});
    ~ModelTreeWnd() override;

    void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                            TreeSelectAction action) override;
    // The buttons that follow the element: run for an operation (named after the element's own
    // object), documentation for a folder (enabled when it has some), plot value for a value or
    // a component.
    void UpdateToolBarForElement(const TreeElement& element);
    // Selects the selected operation, waits until the worker has taken the selection (handling
    // events, bounded), then runs it. False when nothing ran.
    bool OnRunOperation();
    // Opens the selected folder's first documentation link: a web address or an existing local
    // document through the desktop; anything else gets a message naming it. False when nothing
    // opened.
    bool OnOpenDocumentation();
    // How the application learns the selected operation's name; unset: it is not told.
    std::function<void(const std::string&)> setSelectedOperationName;
    // The longest wait for the worker to take a selection.
    int selectionBoundMs = 60000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* m_pathMarked = nullptr;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<ScopedModelTreeHooks> m_hooks;
};

class ModelTree : public ModelTreeWnd {
    Q_OBJECT
public:
    using ModelTreeWnd::ModelTreeWnd;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
};
