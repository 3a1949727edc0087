#pragma once
// The component trees: the model's folders of chosen classes, grouped by the components the model
// declares (see ComponentTreeRebuild.h). Every component tree narrows its grouping by the text
// typed into the edit box of its toolbar, polled on every idle pass; the "Components" pane's tree
// (ModelComponentTreeFiltered) also lets the user choose the classes and the filter mode in its
// filter menu. The "View" menu button acts on the 3-D views through what is selected (see
// ComponentViewActions.h). User-interface thread only.

#include "gui/browser/ComponentTreeRebuild.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/kit/CommandIds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ComponentViewTargets;
class OnIdleFunction;

// What a component tree takes from the running program; each unset entry has a default.
struct ComponentTreeServices {
    // The count of model loads begun; default: the worker notifications' count.
    std::function<std::int64_t()> loadCount;
    // The folder cache shared by the trees; default: the process's.
    ComponentFolderCache* cache = nullptr;
    // The heads of the major class groups; default: none (mode 1 then goes up like mode 2).
    const std::set<const KivRuntimeClass*>* majorGroups = nullptr;
    // Registers the free-text poll with the application's idle passes for as long as the tree
    // keeps the result; default: no poll (the tree is asked through FreeTextFilter).
    std::function<std::unique_ptr<OnIdleFunction>(std::function<bool()>)> addIdleFunction;
    // Where the view actions go; default: nowhere (the requests are only collected).
    std::function<ComponentViewTargets*()> viewTargets;
};

class ModelComponentTree : public ModelTreeWnd {
    Q_OBJECT
public:
    // The toolbar's "View" menu button and the free-text edit box.
    static constexpr int CmdViewMenu = CommandId::OperationBarModelViewMenu;
    static constexpr int CmdFilterText = CommandId::OperationBarFilterText;

    ModelComponentTree(ComponentClassSet classes, int mode, QWidget* parent = nullptr,
                       TreeViewServices services = {}, ComponentTreeServices componentServices = {});
    ~ModelComponentTree() override;

    VirtualTreeMap preTreeReload_MakeVirtualTree() override;
    // Sorting, back, forward, filter, the "View" menu and the free-text box.
    std::vector<int> GetToolBarButtons() const override;

    // The idle poll of the free-text box: when its text changed, the text becomes the filter (an
    // empty one none) and the tree is rebuilt at once, keeping its state. A toolbar without the
    // edit box is a construction fault: ExceptionDecl<1> with the failed condition "editBox".
    // Answers false (no further idle pass wanted).
    bool FreeTextFilter();
    // Acts on the views with the folders under the selected elements: see ComponentViewActions.h.
    void OnViewAction(int action);
    // The toolbar's model-view menu runs the component tree's own view actions (OnViewAction).
    void OnModelViewMenuItem(int) override {}

    // --- The filter state --------------------------------------------------------------------
    const ComponentClassSet& GetClasses() const { return m_classes; }
    ComponentClassSet& GetClasses() { return m_classes; }
    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    const std::string& GetFreeText() const { return m_freeText; }
    bool HasFreeTextFilter() const { return m_freeTextFilter != nullptr; }
    // After a change of the classes or the mode: the class-filter flag follows the class set,
    // the toolbar's "Filter" button the flags, and the tree is rebuilt on a later pass.
    void ReportFilterChange();
    // How often the grouping was rebuilt.
    std::int64_t GetRebuildCount() const { return m_rebuilds; }
    const std::set<const KivRuntimeClass*>& GetMajorGroups() const;

private:
    ComponentClassSet m_classes;
    int m_mode;
    std::unique_ptr<ComponentFreeText> m_freeTextFilter;
    std::string m_freeText;
    ComponentTreeServices m_componentServices;
    std::unique_ptr<OnIdleFunction> m_idle;
    std::int64_t m_rebuilds = 0;
};

// The "Components" pane's tree: a component tree with the class filter menu.
class ModelComponentTreeFiltered : public ModelComponentTree {
    Q_OBJECT
public:
    using ModelComponentTree::ModelComponentTree;
    // The tree window's own filter entries, then the class filter's (AddClassFilterMenuItems).
    bool FillClassFilterMenu(MenuButton& menu) override;
    std::vector<int> GetToolBarButtons() const override;
};

// Every creatable and abstract class of the registry (hidden ones left out), by name; made on
// first use and kept.
const ComponentClassSet& AllFilterClasses();
// The text of a class entry: the class's title, "s", six blanks and the class name in
// parentheses; the class name alone for a class without a title.
std::string ClassFilterEntryText(const KivRuntimeClass& runtimeClass);
// Appends the class filter's entries to the menu: "Filter Type" with the three modes, the five
// quick selections, the selected folder classes, the major groups not selected, and "All
// Classes" with every folder class. Each entry changes the tree's state and reports the change.
void AddClassFilterMenuItems(ModelComponentTree& tree, MenuButton& menu);
