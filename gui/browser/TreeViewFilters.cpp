/*
 * Builds the View submenu of a tree's class filter menu and applies what its entries change. A
 * toggling entry captures the tree, the menu point and its tick as they stood when the menu was
 * built. A click edits a number set in the tree's data; RunUpdate derives the matching flag from
 * that set, notifies the tree and has the menu built anew at the same point, so the next entries
 * capture fresh ticks. Restoring the defaults resets sets and flags together without reopening.
 */
#include "gui/browser/TreeViewFilters.h"

#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/kit/ToolBar.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "Kivlang/MemberSpec.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// Returns a reference into the map, so the map must outlive the result; EditStateName keeps its
// map static for that.
const std::string& LookUp(const std::map<int, std::string>& names, int number) {
    const auto found = names.find(number);
    if (found == names.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

// While set, a View submenu being built takes this point instead of the cursor's.
std::optional<QPoint>& ReopenPoint() {
    static std::optional<QPoint> point;
    return point;
}

// What the entries of one menu act on: the tree (gone when the tree is) and the menu's point.
struct ReopenContext {
    QPointer<CModelTreeViewAbstract> tree;
    QPoint point;
};

bool SameAsDefault(const std::set<int>& levels) {
    return levels == CModelTreeViewAbstractData::DefaultShownAccessLevels();
}

enum class Update { Demand, AccessLevel, EditState, EvaluationMoment };

// Runs after a set was edited. The flag is set before OnFilterChanged so that the tree reacts to
// the new state, and the menu is reopened last.
void RunUpdate(const ReopenContext& context, Update update) {
    CModelTreeViewAbstract* tree = context.tree.data();
    if (tree == nullptr)
        return;
    CModelTreeViewAbstractData& data = tree->GetData();
    switch (update) {
    case Update::Demand:
        tree->demandFilterActive = !data.hiddenDemands.empty();
        break;
    case Update::AccessLevel:
        // This set holds the shown levels, so its filter is active when it differs from the
        // default; the other three hold hidden numbers and are active when not empty.
        tree->accessLevelFilterActive = !SameAsDefault(data.shownAccessLevels);
        break;
    case Update::EditState:
        tree->editStateFilterActive = !data.hiddenEditStates.empty();
        break;
    case Update::EvaluationMoment:
        tree->evaluationMomentFilterActive = !data.hiddenEvaluationMoments.empty();
        break;
    }
    tree->OnFilterChanged();
    ReopenFilterMenu(*tree, context.point);
}

MenuButton* Holder(const char* text, QObject* parent) {
    return new MenuButton(0, QIcon(), QString::fromUtf8(text), parent);
}

// A toggling entry: ticked or not, and its change.
void AddEntry(MenuButton& into, const std::string& text, bool ticked, std::function<void()> change) {
    auto* entry = new MenuButton(ViewFilterEntryCommand, QIcon(), QString::fromStdString(text), &into);
    entry->setCheckable(true);
    entry->setChecked(ticked);
    entry->SetCallback(std::move(change));
    into.AddItem(entry);
}

// Adds the number to the set when the entry was ticked and removes it when it was not (for a
// set of hidden numbers), then runs the update.
std::function<void()> Toggle(const ReopenContext& context, std::set<int> CModelTreeViewAbstractData::*set,
                             int number, bool ticked, bool setHoldsHidden, Update update) {
    return [context, set, number, ticked, setHoldsHidden, update] {
        if (context.tree.isNull())
            return;
        std::set<int>& numbers = context.tree->GetData().*set;
        // The tick is the one from before the click. In a hidden set a ticked entry gives true ==
        // true and its number is inserted; in the shown set it gives false == true and is erased,
        // while an unticked one gives false == false and is inserted.
        const bool add = setHoldsHidden == ticked;
        if (add)
            numbers.insert(number);
        else
            numbers.erase(number);
        RunUpdate(context, update);
    };
}

} // namespace

const std::string& EditStateName(int state) {
    static const std::map<int, std::string> names{{0, "Non Editable"}, {1, "Editable"}, {2, "Editable*"}};
    return LookUp(names, state);
}

const std::string& ViewFilterMomentName(int moment) {
    return EvaluationMomentName(moment);
}

bool FillViewFilterMenu(CModelTreeViewAbstract& tree, MenuButton& menu) {
    // The point is copied here, so the entries keep it after ReopenFilterMenu has cleared the
    // static one.
    const ReopenContext context{&tree, ReopenPoint() ? *ReopenPoint() : tree.GetMenuPosition()};
    const CModelTreeViewAbstractData& data = tree.GetData();
    using Data = CModelTreeViewAbstractData;

    MenuButton* view = Holder("View", &menu);
    // Stands for demands 0 and 1 together and is unticked only when both are hidden. With only 0
    // hidden it is still ticked, and a click hides 1 too; with both hidden a click shows both.
    const bool inputTicked = !(data.hiddenDemands.count(0) != 0 && data.hiddenDemands.count(1) != 0);
    AddEntry(*view, "Input", inputTicked, [context, inputTicked] {
        if (context.tree.isNull())
            return;
        std::set<int>& hidden = context.tree->GetData().hiddenDemands;
        for (const int demand : {0, 1}) {
            if (inputTicked)
                hidden.insert(demand);
            else
                hidden.erase(demand);
            RunUpdate(context, Update::Demand);
        }
    });
    const bool outputTicked = data.hiddenDemands.count(2) == 0;
    AddEntry(*view, "Output", outputTicked,
             Toggle(context, &Data::hiddenDemands, 2, outputTicked, true, Update::Demand));
    // The tick means that level 2 is not shown, so the shown set is passed to Toggle as if it held
    // hidden numbers: ticked inserts level 2, unticked erases it.
    const bool concise = data.shownAccessLevels.count(2) == 0;
    // Ticking "Concise View" hides Detailed: the shown set loses it.
    AddEntry(*view, "Concise View (experimental)", concise,
             Toggle(context, &Data::shownAccessLevels, 2, concise, true, Update::AccessLevel));

    MenuButton* advanced = Holder("Advanced Attributes", view);
    for (const int level : {2, 1, 3, 4}) {
        const bool ticked = data.shownAccessLevels.count(level) != 0;
        AddEntry(*advanced, AccessLevelName(level), ticked,
                 Toggle(context, &Data::shownAccessLevels, level, ticked, false, Update::AccessLevel));
    }
    advanced->AddSeparator();
    for (const int demand : {0, 1, 2}) {
        const bool ticked = data.hiddenDemands.count(demand) == 0;
        AddEntry(*advanced, InitDemandName(demand), ticked,
                 Toggle(context, &Data::hiddenDemands, demand, ticked, true, Update::Demand));
    }
    advanced->AddSeparator();
    for (const int state : {0, 1, 2}) {
        const bool ticked = data.hiddenEditStates.count(state) == 0;
        AddEntry(*advanced, EditStateName(state), ticked,
                 Toggle(context, &Data::hiddenEditStates, state, ticked, true, Update::EditState));
    }
    advanced->AddSeparator();
    MenuButton* moments = Holder("Evaluation Moment", advanced);
    auto* restore = new MenuButton(ViewFilterEntryCommand, QIcon(),
                                   QStringLiteral("Restore all view filters to defaults"), moments);
    restore->SetCallback([context] {
        if (!context.tree.isNull())
            RestoreDefaultViewFilters(*context.tree);
    });
    moments->AddItem(restore);
    moments->AddSeparator();
    for (int moment = 0; moment <= 13; ++moment) {
        const bool ticked = data.hiddenEvaluationMoments.count(moment) == 0;
        AddEntry(
            *moments, ViewFilterMomentName(moment), ticked,
            Toggle(context, &Data::hiddenEvaluationMoments, moment, ticked, true, Update::EvaluationMoment));
    }
    advanced->AddItem(moments);
    view->AddItem(advanced);
    menu.AddItem(view);
    return true;
}

void ReopenFilterMenu(CModelTreeViewAbstract& tree, QPoint point) {
    ReopenPoint() = point;
    // Resets the point on every way out, an exception included. If it stayed set, the entries of
    // the next menu would take this old point instead of the tree's menu position.
    struct Clear {
        ~Clear() { ReopenPoint().reset(); }
    } clear;
    tree.ShowClassFilterMenu(point, true);
}

void RestoreDefaultViewFilters(CModelTreeViewAbstract& tree) {
    CModelTreeViewAbstractData& data = tree.GetData();
    data.shownAccessLevels = tree.GetStartAccessLevels();
    data.hiddenDemands.clear();
    data.hiddenEvaluationMoments.clear();
    data.hiddenEditStates.clear();
    // Computed, not cleared: the tree's start levels may differ from the general default, and the
    // filter then still counts as active. The other sets were just emptied, so their flags are
    // simply false.
    tree.accessLevelFilterActive = !SameAsDefault(data.shownAccessLevels);
    tree.editStateFilterActive = false;
    tree.evaluationMomentFilterActive = false;
    tree.demandFilterActive = false;
    tree.OnFilterChanged();
}
