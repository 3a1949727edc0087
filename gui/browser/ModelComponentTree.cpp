/*
 * Keeps a tree of model folders grouped by component and narrowed by a class set, a mode and a
 * typed text. The constructor completes the toolbar, wires the view menu and registers the text
 * poll. Afterwards the poll and the filter menu change the filter state, and a rebuild reads it
 * back in preTreeReload_MakeVirtualTree, which packs it into one query. The class filter menu is
 * built by free functions whose entries hold a guarded pointer to the tree, apply their change and
 * then report it.
 */
#include "gui/browser/ModelComponentTree.h"

#include "gui/browser/ComponentViewActions.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/FixedTexts.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivlangApp.h"
#include "core/ProductVersionInfo.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidgetAction>

#include <utility>

namespace {

// The menu entries' command id.
constexpr int MenuEntryCommand = 1000;

// The text of the error a toolbar without the free-text box raises.
std::string MissingEditBoxText() {
    return std::string("Unexpected error:\n\n") + "editBox" + "\n\n\n" + "Detailed information:\n" +
           GetVersionText(VersionFormatBuild) + "\n" + "ModelComponentTree" + "\nLine:  " + "348" +
           "\nFunction:  " + "ModelComponentTree::FreeTextFilter";
}

// The free-text box of a toolbar: the edit field of its button 1625; null when the bar has no
// such button or it is no edit box.
QLineEdit* FilterEditOf(COperationToolBar& bar) {
    // qobject_cast passes null through, so a missing button and a button of another kind both end
    // as a null result.
    auto* action = qobject_cast<QWidgetAction*>(bar.GetAction(ModelComponentTree::CmdFilterText));
    return action != nullptr ? qobject_cast<QLineEdit*>(action->defaultWidget()) : nullptr;
}

// A null class counts as no folder class, so callers can pass pointers on without testing them.
bool IsFolderClass(const KivRuntimeClass* runtimeClass) {
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivFolder::GetRuntimeClass());
}

} // namespace

// --- ModelComponentTree ---------------------------------------------------------------------------------

ModelComponentTree::ModelComponentTree(ComponentClassSet classes, int mode, QWidget* parent,
                                       TreeViewServices services, ComponentTreeServices componentServices)
    : ModelTreeWnd(parent, std::move(services)), m_classes(std::move(classes)), m_mode(mode),
      m_componentServices(std::move(componentServices)) {
    // The object menu's view actions go where the toolbar's view actions go.
    viewTargets = m_componentServices.viewTargets;
    COperationToolBar& bar = GetToolBar();
    // The bar's free-text box and "View" menu, where the bar does not bring them itself.
    if (bar.GetAction(CmdFilterText) == nullptr) {
        // FreeTextFilter throws when the bar has no such box, so it has to exist before the poll
        // is registered below.
        auto* edit = new QLineEdit(&bar);
        edit->setObjectName(QStringLiteral("filter%1").arg(CmdFilterText));
        auto* action = new QWidgetAction(&bar);
        action->setDefaultWidget(edit);
        action->setData(CmdFilterText);
        bar.addAction(action);
    }
    auto* viewMenu = qobject_cast<MenuButton*>(bar.GetAction(CmdViewMenu));
    if (viewMenu == nullptr) {
        viewMenu = new MenuButton(CmdViewMenu, QIcon(), QStringLiteral("View"), &bar);
        for (const ComponentViewCommand& command : ComponentViewCommands()) {
            auto* entry = new QAction(QString::fromUtf8(command.text), viewMenu);
            entry->setData(command.command);
            viewMenu->AddItem(entry);
        }
        viewMenu->CreatePopupMenu();
        bar.addAction(viewMenu);
    }
    // The entries are connected whether the bar brought the menu or it was just made here.
    // Matching goes by command id, and an entry with an id outside the command list gets no
    // connection. The action number is copied into the slot, which therefore does not depend on
    // the loop variable.
    for (QAction* entry : viewMenu->GetItems())
        for (const ComponentViewCommand& command : ComponentViewCommands())
            if (CommandIdOf(entry) == command.command)
                connect(entry, &QAction::triggered, this,
                        [this, action = command.action] { OnViewAction(action); });

    // The callback captures this, so the registration must not outlive the tree. m_idle is
    // declared after the filter members and is therefore destroyed before them.
    if (m_componentServices.addIdleFunction)
        m_idle = m_componentServices.addIdleFunction([this] { return FreeTextFilter(); });
    // The class set came in through the constructor and no menu entry has reported it, so the
    // filter flag is derived from it once here.
    ReportFilterChange();
}

// Defined here because the header only declares OnIdleFunction, and unique_ptr needs the complete
// type to delete it.
ModelComponentTree::~ModelComponentTree() = default;

std::vector<int> ModelComponentTree::GetToolBarButtons() const {
    return {COperationToolBar::CmdAlphabeticalSorting,
            COperationToolBar::CmdNavigateBackward,
            COperationToolBar::CmdNavigateForward,
            COperationToolBar::CmdFilter,
            CmdViewMenu,
            CmdFilterText};
}

const std::set<const KivRuntimeClass*>& ModelComponentTree::GetMajorGroups() const {
    // The method returns a reference, so the empty default needs a lifetime beyond the call.
    static const std::set<const KivRuntimeClass*> none;
    return m_componentServices.majorGroups != nullptr ? *m_componentServices.majorGroups : none;
}

VirtualTreeMap ModelComponentTree::preTreeReload_MakeVirtualTree() {
    ++m_rebuilds;
    // The query borrows the class set, the text filter and the major groups by pointer; they
    // belong to this tree or its services and must stay unchanged until RebuildComponentTree
    // returns. A null mainFolder stands for no application, a null freeText for no text filter.
    ComponentTreeQuery query;
    KivlangApp* app = GetServices().application();
    query.mainFolder = app != nullptr ? &app->GetMainFolder() : nullptr;
    query.loadState = GetServices().loadState();
    query.loadCount =
        m_componentServices.loadCount ? m_componentServices.loadCount() : GetWorkerNotifyCount();
    query.classes = &m_classes;
    query.mode = m_mode;
    query.freeText = m_freeTextFilter.get();
    query.majorGroups = &GetMajorGroups();
    query.cache = m_componentServices.cache;
    return RebuildComponentTree(query);
}

bool ModelComponentTree::FreeTextFilter() {
    QLineEdit* edit = FilterEditOf(GetToolBar());
    if (edit == nullptr)
        throw ExceptionDecl<1>(MissingEditBoxText());
    const std::string text = edit->text().toStdString();
    // This comparison keeps idle passes cheap. With an empty box at the start, typing "arm"
    // differs from "" and rebuilds once; the next pass finds "arm" equal to "arm" and stops here.
    // Clearing the box differs again and rebuilds without a filter.
    if (text == m_freeText)
        return false;
    // Stored before the rebuild, so a later poll with the same text does not start another one,
    // even if the rebuild ends in an exception.
    m_freeText = text;
    m_freeTextFilter.reset();
    if (!text.empty())
        m_freeTextFilter = std::make_unique<ComponentFreeText>(text);
    RebuildKeepingState();
    return false;
}

void ModelComponentTree::ReportFilterChange() {
    // Only the class set drives this flag: with an empty set a change of the mode alone leaves it
    // off.
    classFilterActive = !m_classes.empty();
    OnFilterChanged();
}

void ModelComponentTree::OnViewAction(int action) {
    // The targets are asked for at each action and not kept, so the action goes to whatever the
    // service returns at that moment.
    ComponentViewTargets* targets =
        m_componentServices.viewTargets ? m_componentServices.viewTargets() : nullptr;
    RunViewAction(GetSelectedElements(), action, targets);
}

// --- ModelComponentTreeFiltered ---------------------------------------------------------------------------

bool ModelComponentTreeFiltered::FillClassFilterMenu(MenuButton& menu) {
    // The inherited entries must come first, and their result is ignored because class entries
    // follow in either case.
    ModelComponentTree::FillClassFilterMenu(menu);
    AddClassFilterMenuItems(*this, menu);
    return true;
}

std::vector<int> ModelComponentTreeFiltered::GetToolBarButtons() const {
    std::vector<int> buttons = ModelComponentTree::GetToolBarButtons();
    buttons.push_back(COperationToolBar::CmdFilter);
    return buttons;
}

// --- The class filter menu --------------------------------------------------------------------------------

const ComponentClassSet& AllFilterClasses() {
    // The set is a snapshot: a class registered after the first call does not appear. A class
    // found in both registry sets is held once.
    static const ComponentClassSet classes = [] {
        const ALibraryRegistry& registry = ALibraryRegistry::Instance();
        ComponentClassSet all = registry.GetCreatableClasses();
        all.insert(registry.GetAbstractClasses().begin(), registry.GetAbstractClasses().end());
        return all;
    }();
    return classes;
}

std::string ClassFilterEntryText(const KivRuntimeClass& runtimeClass) {
    // A class KivMuscle with the title "Muscle" gives "Muscles      (KivMuscle)".
    if (runtimeClass.GetDescription().empty())
        return runtimeClass.GetClassName();
    return runtimeClass.GetDescription() + "s      (" + runtimeClass.GetClassName() + ")";
}

namespace {

// One checkable entry whose click changes the tree's state and reports the change.
void AddEntry(MenuButton& into, const std::string& text, bool checked, QPointer<ModelComponentTree> tree,
              std::function<void(ModelComponentTree&)> change) {
    auto* entry = new MenuButton(MenuEntryCommand, QIcon(), QString::fromStdString(text), &into);
    entry->setCheckable(true);
    entry->setChecked(checked);
    // The entry may be triggered after the tree is gone, hence the guarded pointer. The change
    // comes before the report, because the report derives the filter flag from the changed class
    // set.
    entry->SetCallback([tree, change = std::move(change)] {
        if (tree.isNull())
            return;
        change(*tree);
        tree->ReportFilterChange();
    });
    into.AddItem(entry);
}

// A class entry: a checked one removes the class, an unchecked one adds it.
void AddClassEntry(MenuButton& into, const KivRuntimeClass& runtimeClass, bool checked,
                   QPointer<ModelComponentTree> tree) {
    // The callback keeps the descriptor's address, which stays valid until the process ends. The
    // value of checked is the one from when the menu was built; if the set has changed since,
    // erasing an absent class or inserting a present one has no effect.
    const KivRuntimeClass* target = &runtimeClass;
    AddEntry(into, ClassFilterEntryText(runtimeClass), checked, tree,
             [target, checked](ModelComponentTree& t) {
                 if (checked)
                     t.GetClasses().erase(target);
                 else
                     t.GetClasses().insert(target);
             });
}

struct QuickSelect {
    const char* text;
    std::vector<const char*> classes;
};

const std::vector<QuickSelect>& QuickSelects() {
    static const std::vector<QuickSelect> selects = {
        {"Quick Select  Segments (Segments + Fixed Reference Frames)", {"KivSeg", "KivFixedRefFrame"}},
        {"Quick Select  Kinematics (Joints + Drivers)", {"KivKinEq", "KivStdJoint"}},
        {"Quick Select  Forces", {"KivForceBase"}},
        {"Quick Select  Muscles", {"KivMuscle"}},
        {"Quick Select  Data Files", {"KivDataFileBase"}},
    };
    return selects;
}

} // namespace

void AddClassFilterMenuItems(ModelComponentTree& tree, MenuButton& menu) {
    const QPointer<ModelComponentTree> self(&tree);

    auto* modes = new MenuButton(0, QIcon(), QStringLiteral("Filter Type"), &menu);
    // The entry of the present mode is checked. The capture copies mode under its own name because
    // a C++17 lambda cannot capture a structured binding directly.
    for (const auto& [mode, text] : ClassFilterModes())
        AddEntry(*modes, text, mode == tree.GetMode(), self,
                 [mode = mode](ModelComponentTree& t) { t.SetMode(mode); });
    menu.AddItem(modes);
    menu.AddSeparator();

    for (const QuickSelect& select : QuickSelects()) {
        AddEntry(menu, select.text, false, self, [names = select.classes](ModelComponentTree& t) {
            // A quick selection replaces the class set and leaves the mode alone. Names are looked
            // up at the click, and one the registry does not know is skipped; if none is found the
            // set stays empty, which means no class filter.
            t.GetClasses().clear();
            for (const char* name : names)
                if (const KivRuntimeClass* found = ALibraryRegistry::Instance().FindDeclarable(name))
                    t.GetClasses().insert(found);
        });
    }
    menu.AddSeparator();

    // Selected classes that are not folder classes stay in the filter but get no entry here.
    for (const KivRuntimeClass* selected : tree.GetClasses())
        if (IsFolderClass(selected))
            AddClassEntry(menu, *selected, true, self);
    // The major groups not selected, by name (their set's own order carries no meaning).
    ComponentClassSet unselected;
    // Groups already selected are passed over, so a class has one entry at this level. With
    // KivMuscle selected, it appears checked above and only the other groups are gathered here.
    for (const KivRuntimeClass* group : tree.GetMajorGroups())
        if (tree.GetClasses().count(group) == 0 && IsFolderClass(group))
            unselected.insert(group);
    for (const KivRuntimeClass* group : unselected)
        AddClassEntry(menu, *group, false, self);
    menu.AddSeparator();

    auto* all = new MenuButton(0, QIcon(), QStringLiteral("All Classes"), &menu);
    // This popup repeats the classes listed above, with the check mark taken from the same set.
    for (const KivRuntimeClass* runtimeClass : AllFilterClasses())
        if (IsFolderClass(runtimeClass))
            AddClassEntry(*all, *runtimeClass, tree.GetClasses().count(runtimeClass) != 0, self);
    menu.AddItem(all);
}
