#pragma once
// The model browser's tree windows. CExpTreeExImageWnd gives every item the icon of its element
// and marks the values the user may set ("(Editable)", or "(Editable*)" when setting one breaks a
// dependency). ModelTreeWnd shows the loaded model below "Main", even while a later load phase
// has failed, and finds an item along a name path, filling branches on its way and marking the
// item found until the tree gets the focus. ModelTree is the plain model tree.

#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/views/ModelViewAction.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ACollectedStr;
class CObjectDescriptionView;
class ComponentViewTargets;
class KivFolder;
class KivGUIPlugin;
class KivlangApp;
class MenuButton;
class QObject;
class ScopedModelTreeHooks;
class UpdateController;

inline constexpr int FirstModelViewCommand = 4298;
inline constexpr int LastModelViewCommand = 4498;
// Groups 0 and 1 take every object; 2 to 7 the objects of KivSeg, KivMuscle, KivJoint,
// KivForceBase, KivKinMeasure, KivRefFrame (or derived); others none.
bool ObjectMatchesGroup(int group, const KivObject* object);
// Appends the folder when it matches the group, then walks its member folders (only folders).
void CollectObjectsOfGroup(KivFolder* folder, std::vector<KivObject*>& list, int group);
// The record of a model-view command (4298 + 20 × group + action) for one folder, as the object
// menu's request makes it (MakeModelViewRequest): the objects of the group (none beyond group 7),
// the action (1, or 3 to 11; any other code resets), each object with its parts for the groups
// 0 to 7, and Show of "This object + all levels" including the drawings the model hides. An
// empty record without a folder or outside the commands.
ModelViewActionRecord MakeModelViewActionRecord(int commandId, KivFolder* folder);

// The Multi Plot button of tree elements (Plot Value for one object) that the trees' Plot Value
// menus and context menus show. The chart panes make it (gui/charts/PlotValueMenus.h) and the
// desktop installs their maker at start; without one the menus show no plot button.
using PlotButtonMaker = MenuButton* (*)(KivlangApp* application, const std::vector<TreeElement>& elements,
                                        QObject* parent);
void SetPlotButtonMaker(PlotButtonMaker maker);
// The maker's button for the elements of the application's model, owned by `parent`; null without
// a maker.
MenuButton* MakeTreePlotButton(KivlangApp* application, const std::vector<TreeElement>& elements,
                               QObject* parent);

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
    // Filter, the model-view menu.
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
    // A right click shows the object menu (ObjectContextMenu.h).
    void OnRightClick(QPoint screenPoint) override;
    // The Filter button's menu: the View filters (TreeViewFilters.h).
    bool FillClassFilterMenu(MenuButton& menu) override;
    // The buttons that follow the element: run for an operation (named after the element's own
    // object), documentation for a folder (enabled when it has some), plot value for a value
    // (enabled when a study records it) or a component, the plug-in of a plug-in or of a folder
    // holding one (named after it).
    void UpdateToolBarForElement(const TreeElement& element);
    // Selects the selected operation, waits until the worker has taken the selection (handling
    // events, bounded), then runs it. False when nothing ran.
    bool OnRunOperation();
    // Opens the selected folder's first documentation link: a web address or an existing local
    // document through the desktop; anything else gets a message naming it. False when nothing
    // opened.
    bool OnOpenDocumentation();
    // Starts the plug-in that button 1621 names for the selection (ElementPlugin): the selected
    // plug-in, or the selected folder's first plug-in member, linked references followed. False
    // when there is none or it did not start.
    bool OnOpenPlugin();
    // Button 1619: the Multi Plot menu of the selection (Plot Value for one object) at the
    // cursor (PlotValueMenus.h); the menu shown.
    QMenu* OnPlotValue();
    // Runs the class operation of a command (4097 to 4297) on the selected object
    // (RunClassOperationByIndex of ObjectClassOperations.h).
    bool OnClassOperation(int commandId);
    // Offers a model-view command (4298 to 4498) for every selected folder to the model views,
    // then records the view state in the scene's history and redraws the views; a failure is
    // logged and the other folders still get theirs.
    void OnModelViewAction(int commandId);
    // An item of the toolbar's model-view menu was chosen: OnModelViewAction, unless the window
    // answers the menu with view actions of its own.
    virtual void OnModelViewMenuItem(int commandId) { OnModelViewAction(commandId); }
    // The model views the commands go to (the main window's, given by the pane factory); unset:
    // those of the tree's own window, in order.
    std::function<ComponentViewTargets*()> viewTargets;
    // Set by tests: takes each record in place of the views, and nothing is recorded or redrawn.
    std::function<bool(const ModelViewActionRecord&)> applyModelViewAction;
    // The view of the selection's descriptions that the information pane shows for this tree.
    const std::shared_ptr<CObjectDescriptionView>& GetDescriptionView() const { return m_description; }
    // Hands the objects of the elements to the description view.
    void ShowDescription(const std::vector<TreeElement>& elements);
    // The plug-in an element's button 1621 starts: the object itself when it is a plug-in, else
    // the first plug-in member of its own folder (linked references followed); null for none.
    static KivGUIPlugin* ElementPlugin(KivObject* own);

    // How the application learns the selected operation's name; unset: it is not told.
    std::function<void(const std::string&)> setSelectedOperationName;
    // The longest wait for the worker to take a selection.
    int selectionBoundMs = 60000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnUpdateDescription(std::int64_t hint);

    QTreeWidgetItem* m_pathMarked = nullptr;
    std::shared_ptr<CObjectDescriptionView> m_description;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<ScopedModelTreeHooks> m_hooks;
};

class ModelTree : public ModelTreeWnd {
    Q_OBJECT
public:
    using ModelTreeWnd::ModelTreeWnd;
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
};
