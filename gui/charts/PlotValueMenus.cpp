/*
 * Builds the menus that plot model values into the shown chart panes and carries out the choices
 * made there. A menu is built from the study list, cached for each model load, and from the
 * current panes; each entry stores a callback with the value or objects, the study and the pane.
 * When chosen, it looks up the study's output for the value, adds a series for it and redraws the
 * pane. The callbacks keep plain pointers, so a menu must not outlive the model objects and panes
 * it was built from.
 */
#include "gui/charts/PlotValueMenus.h"

#include "gui/browser/TreeElement.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneList.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/UpdateManager.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/operations/KivStudy.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <QIcon>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

// The studies are borrowed from the model, so the list is of use only for the load it was
// collected from.
struct StudyCacheState {
    std::vector<KivStudy*> studies;
    // The main folder's load serial the studies belong to; none at first.
    std::optional<std::uint64_t> loadCount;
};

StudyCacheState& Cache() {
    static StudyCacheState cache;
    return cache;
}

// Goes depth first in member order and looks inside studies too. References are not followed, so
// each study is met at its owner, not again through links, and links that form a circle cannot
// trap the walk.
void WalkStudies(KivObject* object, std::vector<KivStudy*>& studies) {
    if (object == nullptr || object->IsReference())
        return;
    if (object->IsDerivedFrom(KivStudy::GetRuntimeClass()))
        studies.push_back(static_cast<KivStudy*>(object));
    if (object->IsFolder())
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            WalkStudies(member, studies);
}

QString NameOf(const KivObject& object) {
    return QString::fromStdString(std::string(object.GetName().GetView()));
}

// The object itself, or the target of a linked reference (null for an unlinked one).
KivObject* Followed(KivObject* object) {
    if (object != nullptr && object->IsReference())
        return object->GetLinkedTarget();
    return object;
}

// The value a member stands for: a value, or the value a linked reference names; else null.
KivValue* MemberValue(KivObject* member) {
    KivObject* target = Followed(member);
    return target != nullptr && target->IsKindOfValue() ? static_cast<KivValue*>(target) : nullptr;
}

// The value members of a folder, in member order (a member that is no folder has none).
std::vector<KivObject*> ValueMembers(KivObject* object) {
    std::vector<KivObject*> members;
    if (object == nullptr || !object->IsFolder())
        return members;
    // Keeps the member itself, not the value it links to, because the menus show and match the
    // member's own name.
    for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
        if (member != nullptr && MemberValue(member) != nullptr)
            members.push_back(member);
    return members;
}

// The refresh function is empty for a pane without grids, and a pane may also have no chart view
// yet.
void RedrawPane(CChartPane& pane) {
    if (pane.refreshGrids)
        pane.refreshGrids();
    if (pane.HasChartView())
        pane.GetChartView().RefreshChart(nullptr);
    pane.Redraw();
}

// Series are numbered from 0, so with three series number 2 is selected. With none the selection
// stays as it is.
void SelectLastSerie(COutputDocument2Gen& document) {
    if (document.GetSeriesCount() > 0)
        document.SetSelectedSerieNum(static_cast<std::uint64_t>(document.GetSeriesCount() - 1));
}

// Adds a series with automatic colour to the pane's chart and makes it the selected one, and
// plots the output (when there is one) as its "Value". A pane with its grids goes the way the
// user's own choices go: the series grid adds the series and selects its row, the
// axis-selection grid shows the new series with its "Value" row current and takes the output
// there, so that both grids, the data grid and the chart show it at once. A pane without them
// goes through its document.
KivChartSerie* AddPlottedSerie(CChartPane& pane, KivObject* output, std::optional<std::string_view> title) {
    CChartSerieGridView* series = pane.GetSerieGridView();
    CAxisSelGridView* axes = pane.GetAxisSelGridView();
    if (series == nullptr || axes == nullptr) {
        COutputDocument2Gen& document = pane.GetDocument();
        KivChartSerie* serie = document.AddSerie(true, title);
        SelectLastSerie(document);
        // The series stores the output's complete name as text, not a pointer to it.
        if (output != nullptr)
            serie->GetValue().SetStringValue(ACollectedStr::Collect(KivObject::GetCompleteName(output)));
        return serie;
    }
    KivChartSerie* serie = series->AddSerie(true, title);
    // This has to come before AssignObject: the axis-selection grid must first switch to the new
    // series, or the output would go to the one it showed before.
    axes->OnAxisSelGridUpdate(series, HintChartSeriesChosen, nullptr);
    if (output != nullptr)
        axes->AssignObject(output);
    return serie;
}

} // namespace

// --- The study cache ------------------------------------------------------------------------

std::vector<KivStudy*> CollectModelStudies(KivObject* root) {
    std::vector<KivStudy*> studies;
    WalkStudies(root, studies);
    return studies;
}

// The returned list is the shared cache itself, so its contents change with a later call; a caller
// who needs it longer must copy it.
const std::vector<KivStudy*>& UpdateStudyCache(KivlangApp* app) {
    StudyCacheState& cache = Cache();
    if (app == nullptr || !app->IsModelLoaded()) {
        cache.studies.clear();
        return cache.studies;
    }
    const std::uint64_t loads = app->GetMainFolder().GetLoadSerial();
    // The load serial starts out empty, which differs from every number, so the first call always
    // collects.
    if (loads != cache.loadCount) {
        cache.studies.clear();
        cache.loadCount = loads;
    }
    // An empty list is not taken as an answer: a model without studies is searched again at each
    // call.
    if (cache.studies.empty())
        cache.studies = CollectModelStudies(&app->GetMainFolder());
    return cache.studies;
}

// Gives the list as the last UpdateStudyCache left it, without checking that the same model is
// still loaded.
const std::vector<KivStudy*>& GetStudyCache() {
    return Cache().studies;
}

// --- The menus --------------------------------------------------------------------------------

MenuButton* MakeChartMenuButton(const QString& text, bool enabled, const std::vector<KivStudy*>& studies,
                                const ChartEntryMaker& maker, QObject* parent) {
    auto* button = new MenuButton(PlotMenuHolderCommand, QIcon(), text, parent);
    button->setEnabled(enabled);
    // A button without studies gets neither entries nor a popup menu, even if it is enabled.
    if (!enabled || studies.empty())
        return button;
    for (const ChartPaneEntry& entry : GetShownChartPanes()) {
        const QString title = QString::fromStdString(entry.title);
        // With one study the panes are the entries: two panes give two entries bearing the panes'
        // titles. With three studies each pane becomes a submenu of three entries bearing the
        // studies' names.
        if (studies.size() == 1) {
            button->AddItem(maker(title, studies.front(), entry.pane, button));
            continue;
        }
        auto* paneButton = new MenuButton(PlotMenuHolderCommand, QIcon(), title, button);
        for (KivStudy* study : studies)
            paneButton->AddItem(maker(NameOf(*study), study, entry.pane, paneButton));
        button->AddItem(paneButton);
    }
    button->CreatePopupMenu();
    return button;
}

MenuButton* MakePlotValueButton(KivlangApp* application, KivObject* object, QObject* parent) {
    KivValue* value = object != nullptr && object->IsKindOfValue() ? static_cast<KivValue*>(object) : nullptr;
    std::vector<KivStudy*> studies;
    // Only studies that have an output for this value are offered, so a chosen entry normally
    // finds one to plot.
    if (value != nullptr)
        for (KivStudy* study : UpdateStudyCache(application))
            if (FindStudyOutput(*value, *study) != nullptr)
                studies.push_back(study);
    // A float output is enabled even when no study offers it; the button then shows without
    // entries.
    const bool enabled =
        value != nullptr && (value->IsDerivedFrom(KivOutputFloat::GetRuntimeClass()) || !studies.empty());
    return MakeChartMenuButton(
        QStringLiteral("Plot Value"), enabled, studies,
        [value](const QString& text, KivStudy* study, CChartPane* pane, QObject* owner) {
            return MakeValueStudyButton(value, text, study, pane, owner);
        },
        parent);
}

MenuButton* MakeMultiPlotButton(KivlangApp* application, const std::vector<TreeElement>& elements,
                                QObject* parent) {
    const std::vector<KivObject*> objects = CollectSelectedObjects(elements);
    // One object, even if selected through several elements, gets the single-value menu.
    if (objects.size() == 1)
        return MakePlotValueButton(application, objects.front(), parent);
    const std::vector<KivStudy*>& studies = UpdateStudyCache(application);
    // Studies are not checked for matching outputs here; objects without one are passed over when
    // plotting.
    const bool enabled = !objects.empty() && !studies.empty();
    return MakeChartMenuButton(
        QStringLiteral("Multi Plot"), enabled, studies,
        [objects](const QString& text, KivStudy* study, CChartPane* pane, QObject* owner) {
            return MakeCommonValueMenu(objects, text, study, pane, owner);
        },
        parent);
}

MenuButton* MakeValueStudyButton(KivValue* value, const QString& text, KivStudy* study, CChartPane* pane,
                                 QObject* parent) {
    auto* button = new MenuButton(PlotMenuEntryCommand, QIcon(), text, parent);
    // The value, study and pane are looked up again only as pointers when the entry is chosen, so
    // all three must still exist then.
    button->SetCallback([value, study, pane] {
        if (value != nullptr && study != nullptr && pane != nullptr)
            PlotValueIntoChart(*value, *study, *pane);
    });
    return button;
}

MenuButton* MakeCommonValueMenu(const std::vector<KivObject*>& objects, const QString& text, KivStudy* study,
                                CChartPane* pane, QObject* parent) {
    auto* button = new MenuButton(PlotMenuHolderCommand, QIcon(), text, parent);
    // Offers each member name once, in the order first met. A name need not occur in every object:
    // folders with A, B and B, C give A, B and C.
    std::set<std::string> seen;
    for (KivObject* object : objects)
        for (KivObject* member : ValueMembers(Followed(object))) {
            std::string name(member->GetName().GetView());
            if (!seen.insert(name).second)
                continue;
            auto* entry = new MenuButton(PlotMenuEntryCommand, QIcon(), QString::fromStdString(name), button);
            // The objects and the name are copied into the callback, since it runs long after this
            // function has returned.
            entry->SetCallback([objects, study, pane, name] {
                if (study != nullptr && pane != nullptr)
                    PlotNamedValueOfFolders(objects, *study, *pane, name);
            });
            button->AddItem(entry);
        }
    return button;
}

// --- The actions ------------------------------------------------------------------------------

KivObject* FindStudyOutput(KivValue& value, KivStudy& study) {
    // The callers take null to mean that the study has no output for this value.
    return value.GetOutputLink(&study.GetOutputFolder());
}

// A series is added even when the study has no output for the value; it then stays without a
// "Value". PlotNamedValueOfFolders skips such cases instead.
void PlotValueIntoChart(KivValue& value, KivStudy& study, CChartPane& pane) {
    AddPlottedSerie(pane, FindStudyOutput(value, study), std::nullopt);
    RedrawPane(pane);
}

void PlotNamedValueOfFolders(const std::vector<KivObject*>& objects, KivStudy& study, CChartPane& pane,
                             const std::string& name) {
    // Each object adds at most one series, for its first value member of that name.
    for (KivObject* object : objects) {
        KivValue* value = nullptr;
        for (KivObject* member : ValueMembers(Followed(object)))
            if (member->GetName().GetView() == name) {
                value = MemberValue(member);
                break;
            }
        KivObject* output = value != nullptr ? FindStudyOutput(*value, study) : nullptr;
        if (output == nullptr)
            continue;
        const KivFolder* owner = output->GetOwner();
        // The title tells apart series of the same value name: output Level in folder Tank gives
        // "Tank.Level". Without an owner it starts with the dot.
        const std::string title =
            (owner != nullptr ? std::string(owner->GetName().GetView()) : std::string()) + "." +
            std::string(output->GetName().GetView());
        AddPlottedSerie(pane, output, title);
    }
    // One redraw after the loop serves all added series.
    RedrawPane(pane);
}

// Keeps the order of the selection. Elements can yield the same object more than once, and without
// the set it would be plotted once for each.
std::vector<KivObject*> CollectSelectedObjects(const std::vector<TreeElement>& elements) {
    std::vector<KivObject*> objects;
    std::unordered_set<KivObject*> seen;
    for (const TreeElement& element : elements) {
        if (element.IsNull())
            continue;
        std::vector<KivObject*> found;
        element.CollectObjects(found);
        for (KivObject* object : found)
            if (object != nullptr && seen.insert(object).second)
                objects.push_back(object);
    }
    return objects;
}
