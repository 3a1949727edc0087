#pragma once
// CModelTreeViewAbstract: the window every object tree of Kivano stands on. It shows the language
// objects of a root object and the components of a virtual tree side by side, fills branches only
// when they are opened, keeps a multiple selection of its own (an anchor, the selected items, and
// the items whose drawing must be refreshed), a navigation history of visited paths, and the open
// branches, selection and scroll positions across rebuilds; it sorts, filters members by access
// level, initialisation demand, edit state and evaluation moment, answers the update bus, and
// carries the tree commands: copy names, insert a name into the editor, locate a declaration,
// help, back and forward, sorting, the filter menu, the context menu and the double click.
//
// A derived tree gives the root object, the item images and labels, the virtual tree and its
// class filter entries; everything else is done here. User-interface thread only.

#include "gui/browser/TreeElement.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/Messages.h"

#include "Kivlang/ANamePath.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CModelTreeViewAbstractData;
class COperationToolBar;
class KivObject;
class KivlangApp;
class MenuButton;

namespace IKivano {
class I2KivanoApp;
}

// What the trees take from the running program; each unset entry has a default.
struct TreeViewServices {
    // The model's load stage (WorkerProtocol::ModelLoadState: NoModel, Scanned, TreeConstructed,
    // Loaded); default: the main folder's of the tree's language application.
    std::function<int()> loadState;
    // Queues work for a later idle pass of the user-interface thread; default: Qt's event loop.
    std::function<void(std::function<void()>)> postTask;
    // The engine; default: the process's engine interface.
    std::function<IKivano::I2KivanoApp*()> engine;
    // The language application whose model the tree shows; default: the engine's.
    std::function<KivlangApp*()> application;
    // The complete name of the application's selected operation; default: none.
    std::function<std::string()> selectedOperation;
    // Opens the reference manual's page of a class with a member as anchor (an empty class: the
    // index page); default: the application's reference manual.
    std::function<void(const std::string& className, const std::string& member)> openReferenceManual;
};
// The services with every unset entry filled with its default.
TreeViewServices CompleteTreeViewServices(TreeViewServices services);

// The record of an item about to be inserted, which SetItemAppearance may change.
struct TreeInsertRecord {
    QTreeWidgetItem* parent = nullptr;
    std::string text;
    unsigned state = 0;
    unsigned stateMask = 0;
    bool announceChildren = false;
    int image = 0;
    int selectedImage = 0;
};

// The tree's multiple selection.
struct TreeSelection {
    QTreeWidgetItem* anchor = nullptr;
    std::set<QTreeWidgetItem*> selected;
    std::set<QTreeWidgetItem*> highlighted;
};

class CModelTreeViewAbstract : public QWidget, public virtual TreeCtrlListenerI {
    Q_OBJECT
public:
    // Control ids and command ids of the tree.
    static constexpr int TreeControlId = 1570;
    static constexpr int ToolBarId = 136;
    static constexpr int CmdCopyName = CommandId::EditCopy;
    static constexpr int CmdCopyCompleteName = CommandId::TreeCopyCompleteName;
    static constexpr int CmdInsertObjectName = CommandId::TreeInsertObjectName;
    static constexpr int CmdHelp = CommandId::TreeHelp;
    static constexpr int CmdLocateInScript = CommandId::TreeLocate;
    // The image of the item of the selected operation.
    static constexpr int MarkedOperationImage = 18;

    explicit CModelTreeViewAbstract(QWidget* parent = nullptr, TreeViewServices services = {});
    ~CModelTreeViewAbstract() override;

    // The window's creation: the control, the toolbar with {1608, 1617, 1618}, the first build when
    // the model is showable, the Copy route. False when the control cannot be made.
    bool Create();

    // --- Operations the derived trees give ---------------------------------------------------

    // Stores the control's scroll positions into "VScrollPos" and "HScrollPos".
    virtual void SaveScrollState();
    // Called after SelectItemByPath found and selected an item.
    virtual void OnSelectionRestored() {}
    // The object whose tree is shown; null shows nothing.
    virtual KivObject* GetRootObject() = 0;
    // True when the tree is built as soon as the model's object tree exists (load stage 2).
    virtual bool ShowsPartialModel() const { return false; }
    // Fills the control from the virtual tree, or from the root object when that is empty.
    virtual void FillTree();
    // Sets the item's images and may change its label; called before every insertion.
    virtual void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) = 0;
    // The children listed under an object: a linked reference's target's members, a folder's
    // members in order, with the filtered ones removed; none for a non-folder.
    virtual std::vector<KivObject*> GetChildObjects(KivObject* object);
    // A new virtual tree (an empty one for trees without components).
    virtual VirtualTreeMap preTreeReload_MakeVirtualTree() = 0;
    // Adds the class filter entries to the menu; false when it added none.
    virtual bool FillClassFilterMenu(MenuButton& menu) { return false; }

    // --- The tree control's listener ----------------------------------------------------------

    void OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                       QTreeWidgetItem* caretBefore) override;
    std::string GetToolTipText(QTreeWidgetItem* item) override;
    void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                            TreeSelectAction action) override;
    void OnItemExpanding(QTreeWidgetItem* item) override;
    // Fills an item that opens and had its children announced (see OnItemExpanding).
    void FillExpandingItem(QTreeWidgetItem* item);
    // Fills the item of `data` again, when it is still there and open, after a short while.
    void FillAgainWhenFree(unsigned long long data);
    // Set while a rebuild waits for the worker to let go of the model (see RebuildTree).
    bool m_rebuildWaiting = false;
    void OnItemExpanded(QTreeWidgetItem* item, bool expanded) override;
    void OnRightClick(QPoint screenPoint) override;
    void OnTreeMessage(unsigned message, QTreeWidgetItem* item) override;

    // --- Building ------------------------------------------------------------------------------

    void RebuildTree(bool rebuildVirtualTree);
    // Rebuilds the tree with its open branches, selection and scroll positions.
    void RebuildKeepingState();
    // The same for a tree in sight; a tree out of sight is emptied instead and filled when it
    // shows again or a command needs its items (a load, a changed model, new values).
    void RebuildOrPutOff();
    // Whether the tree's window is on the screen while the tree is not (its pane a tab behind
    // another, or closed).
    bool IsOutOfSight() const;
    // Fills a tree whose filling was put off while it was out of sight; nothing otherwise.
    void EnsureFilled();
    bool IsFillPending() const { return m_fillPending; }
    // Inserts the object with its visible children (and deeper below remembered open branches).
    void InsertObject(QTreeWidgetItem* parent, KivObject* object, bool fillChildren);
    // Inserts one item: (item, whether it came back expanded); (null, false) on failure.
    std::pair<QTreeWidgetItem*, bool> InsertElementItem(QTreeWidgetItem* parent, const TreeElement& element,
                                                        bool hasChildren);
    void InsertVirtualChildren(QTreeWidgetItem* parent);
    // The visible children of an object: GetChildObjects, filtered.
    std::vector<KivObject*> GetVisibleChildren(KivObject* object);
    // Removes, in place and keeping the order, every object that the view filters hide.
    void RemoveFilteredObjects(std::vector<KivObject*>& objects) const;
    // Empties the selection, the virtual tree and the control.
    void ClearTree();

    // --- Items ---------------------------------------------------------------------------------

    // The element of an item; std::out_of_range "invalid map<K, T> key" for an item not inserted here.
    const TreeElement& GetItemElement(const QTreeWidgetItem* item) const;
    const ACollectedStr& GetItemName(const QTreeWidgetItem* item) const;
    ANamePath GetItemPath(const QTreeWidgetItem* item) const;
    std::string GetItemText(const QTreeWidgetItem* item) const;
    // The dotted tree path of an item.
    std::string GetItemDottedPath(const QTreeWidgetItem* item) const;
    // The virtual key of an item ("" for none, "/A/B" for B under A).
    std::string GetVirtualKey(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetCurrentItem() const { return m_selection.anchor; }
    std::optional<TreeElement> GetCurrentElement() const;
    KivObject* GetSelectedObject() const;
    std::vector<TreeElement> GetSelectedElements() const;
    void DeleteChildItems(QTreeWidgetItem* item);
    bool HasUnloadedChildren(const QTreeWidgetItem* item) const;

    // --- Selection, history, marking -------------------------------------------------------------

    bool SelectItem(QTreeWidgetItem* item);
    void SetCurrentItem(QTreeWidgetItem* item);
    // The click handling of the selection: Control toggles, Shift selects a run from the anchor.
    void HandleItemClick(QTreeWidgetItem* clicked);
    void ApplySelection();
    const TreeSelection& GetSelection() const { return m_selection; }
    // Finds the item of a tree path (a label matches up to its first blank), filling unopened
    // branches on the way, and selects it; null when there is none.
    QTreeWidgetItem* SelectItemByPath(const ANamePath& path);
    bool SelectObject(const KivObject& object);
    void RecordHistory(const ANamePath& path);
    void Back();
    void Forward();
    bool CanGoBack() const;
    bool CanGoForward() const;
    // Enables "Navigate Backward" and "Navigate Forward" by the history.
    void UpdateNavigationButtons();
    const std::vector<ANamePath>& GetHistory() const { return m_history; }
    std::size_t GetHistoryPosition() const { return m_historyPosition; }
    // Draws the item of the operation with this complete name bold with the operation image.
    void MarkCurrentOperation(const std::string& completeName);
    QTreeWidgetItem* GetMarkedItem() const { return m_marked; }
    // The sort order of two children: values before folders and components, each group by the text
    // after the last "." ignoring case; null elements first. Negative, 0 or positive.
    int CompareTreeItems(unsigned long long data1, unsigned long long data2) const;
    void SortChildren(QTreeWidgetItem* parent);

    // --- Filters and update --------------------------------------------------------------------

    // Checks "Filter" by the five filter flags and rebuilds keeping the state, on a later idle pass.
    void OnFilterChanged();
    // The update bus's handler.
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    bool IsShowable() const;
    // The access levels shown when the tree was made ({0, 2}, or {0} for a tree made without
    // Detailed): what "Restore all view filters to defaults" gives back.
    const std::set<int>& GetStartAccessLevels() const { return m_startAccessLevels; }

    // The filter flags: class, access level, evaluation moment, demand, edit state.
    bool classFilterActive = false;
    bool accessLevelFilterActive = false;
    bool evaluationMomentFilterActive = false;
    bool demandFilterActive = false;
    bool editStateFilterActive = false;

    // --- Commands ----------------------------------------------------------------------------------

    // Copy Name: false (not handled) unless the tree has the focus and an anchor.
    bool OnCopyName();
    void OnCopyCompleteName();
    void OnInsertObjectName();
    // Help: whether a page was opened.
    bool ShowReferenceManualPage();
    void OnHelp() { ShowReferenceManualPage(); }
    void OnLocateInScript();
    // The location texts ("file ( line )") of the selected object's declaration, declaration first.
    std::vector<std::string> GetLocationTexts(KivObject* object) const;
    bool IsLocateEnabled() const;
    bool IsInsertObjectNameEnabled() const;
    void OnToggleSort();
    void OnClassFilterMenu();
    void OnItemDoubleClicked(QTreeWidgetItem* item);
    // The context menu at a screen point (shown; null when nothing was selected).
    QMenu* ShowContextMenu(QPoint screenPoint);
    // Enables or greys "Locate in Kivlang" and "Insert Object Name" in a menu by the rules.
    void UpdateMenuItems(QMenu& menu) const;
    // Runs a command of the tree by id inside the command guard; false when the tree has none.
    bool RunCommand(int commandId);
    // Shows the class filter popup at a screen point; with `openView` its "View" submenu opens.
    QMenu* ShowClassFilterMenu(QPoint screenPoint, bool openView);
    QMenu* GetFilterPopup() const { return m_filterPopup; }
    QMenu* GetContextMenu() const { return m_contextMenu; }

    // --- Parts -----------------------------------------------------------------------------------

    KivTreeCtrl& GetTreeCtrl() const { return *m_tree; }
    COperationToolBar& GetToolBar() const { return *m_toolBar; }
    CModelTreeViewAbstractData& GetData() const { return *m_data; }
    const VirtualTreeMap& GetVirtualTree() const { return m_virtualTree; }
    const std::map<unsigned long long, TreeElement>& GetElementMap() const { return m_elements; }
    unsigned long long GetItemCounter() const { return m_itemCounter; }
    const TreeViewServices& GetServices() const { return m_services; }
    // Where menus open: the point of the class filter menu being built, else the cursor position.
    QPoint GetMenuPosition() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void Layout();

private:
    void RecordUserSelection();

    TreeViewServices m_services;
    COperationToolBar* m_toolBar = nullptr;
    KivTreeCtrl* m_tree = nullptr;
    Messages m_routes;
    std::unique_ptr<CModelTreeViewAbstractData> m_data;
    std::vector<ANamePath> m_history;
    std::size_t m_historyPosition = 0;
    VirtualTreeMap m_virtualTree;
    unsigned long long m_itemCounter = 0;
    std::map<unsigned long long, TreeElement> m_elements;
    TreeSelection m_selection;
    QTreeWidgetItem* m_marked = nullptr;
    QPointer<QMenu> m_filterPopup;
    QPointer<QMenu> m_contextMenu;
    std::set<int> m_startAccessLevels;
    std::optional<QPoint> m_menuPoint;
    // The tree was emptied out of sight and waits to be filled.
    bool m_fillPending = false;
    bool m_fillQueued = false;
    bool m_paneWatched = false;
};
