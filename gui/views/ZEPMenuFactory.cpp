/*
 * Fills a context menu whose items carry command numbers, and keeps what is needed to turn a
 * chosen number back into an object or a property. BuildContextMenu empties both tables, then
 * builds either the chart menu or the object menu. In the object menu an object's place in the
 * collected list is worked into its items' numbers. In the chart menu an item has either a fixed
 * number, summed from offsets down the nested block layouts, or one registered with a path and a
 * value. The tables describe the last menu built, so a number must be looked up before the next
 * build.
 */
#include "gui/views/ZEPMenuFactory.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPLink.h"

#include <QAction>
#include <QMenu>

namespace ZEP {

namespace {

QAction* AddItem(QMenu* menu, const std::string& label, int number, bool enabled = true) {
    QAction* action = menu->addAction(QString::fromStdString(label));
    // The number travels in the action's data, so the label can change without touching the
    // command.
    action->setData(number);
    action->setEnabled(enabled);
    return action;
}

// The object below a reference.
KivObject* Followed(KivObject* object) {
    // The limit of 64 hops ends the walk when references form a ring; the object reached by then
    // is returned although it is still a reference. A reference without a target gives null.
    for (int hops = 0; object != nullptr && object->IsReference() && hops < 64; ++hops)
        object = object->GetReferenceTarget();
    return object;
}

bool SwitchIsOn(KivObject* value) {
    return IsSwitchOn(value);
}

// The switch states of a value: its state table names On and Off.
KivEnum* AsSwitch(KivObject* value) {
    auto* states = dynamic_cast<KivEnum*>(value);
    // Callers read and write element 0 without a check of their own, so a value with no data or no
    // elements is turned away here, like one of another type.
    if (states == nullptr || states->GetData() == nullptr || states->Data().GetCount() < 1)
        return nullptr;
    return states;
}

} // namespace

// The first state is compared by address with the global "On" state. A value that is null or no
// switch reads as off, which lets the menus pass on the result of a failed path lookup.
bool IsSwitchOn(KivObject* value) {
    KivEnum* states = AsSwitch(value);
    return states != nullptr && states->Data()[0] == GlobalState("On");
}

bool SetSwitch(KivObject* value, bool on) {
    KivEnum* states = AsSwitch(value);
    KivEnumState* state = GlobalState(on ? "On" : "Off");
    // Both lookups are tested before the write, so a failure leaves the value as it was. Only
    // element 0 is set.
    if (states == nullptr || state == nullptr)
        return false;
    states->Data()[0] = state;
    return true;
}

// The series keep the order of the chart's members, and members that do not lead to a series are
// skipped without leaving a gap. A series' index in this list gives its menu numbers, so the menus
// must count through this function and not through the raw members. The pointers are the followed
// targets, which is why they can be compared with a picked series.
std::vector<KivObject*> ChartSeriesOf(const KivChart& chart) {
    std::vector<KivObject*> series;
    for (KivObject* member : chart.GetSeries().GetMembers())
        if (KivObject* followed = Followed(member); dynamic_cast<KivChartSerie*>(followed) != nullptr)
            series.push_back(followed);
    return series;
}

// The chart alone decides the kind of menu: with one, `container` and `inSelection` are not used;
// without one, `primitive` is not. Clearing first makes registered numbers start again at
// FirstRegisteredNumber and drops the objects of the menu before.
QMenu* ZEPMenuFactory::BuildContextMenu(QMenu* menu, ZEPObject* picked, ZEPContainer* container,
                                        KivChart* chart, bool inSelection, ZEPObject* primitive) {
    m_collected.clear();
    m_items.clear();
    if (chart != nullptr)
        BuildChartMenu(menu, picked, *chart, primitive);
    else
        BuildObjectMenu(menu, picked, container, inSelection);
    return menu;
}

// Only items that went through RegisterItem have a record; fixed numbers are not entered in the
// table. The pointer leads into the table and ends with the next BuildContextMenu.
const MenuItemRecord* ZEPMenuFactory::FindItem(int number) const {
    const auto found = m_items.find(number);
    return found != m_items.end() ? &found->second : nullptr;
}

// The index counts from 0 while the number blocks of the object menu count from 1: an item
// numbered ModelViewBase + 833 lies in block 2 (400 * 2 + 33), whose object has index 1.
KivObject* ZEPMenuFactory::GetCollectedObject(std::size_t index) const {
    return index < m_collected.size() ? m_collected[index] : nullptr;
}

// --- The object menu ------------------------------------------------------------------------

void ZEPMenuFactory::BuildObjectMenu(QMenu* menu, ZEPObject* picked, ZEPContainer* container,
                                     bool inSelection) {
    // Numbers below b + 400 act on the view or the selection; from there on each collected object
    // has a block of 400.
    const int b = ModelViewBase;
    AddItem(menu, "Copy to clipboard (CTRL+C)", b);
    AddItem(menu, "Deselect all (CTRL+D)", b + 1);
    menu->addSeparator();
    const bool canUndo = container != nullptr && container->CanUndoViewAction();
    const bool canRedo = container != nullptr && container->CanRedoViewAction();
    AddItem(menu, "Undo View Action", b + 10, canUndo);
    AddItem(menu, "Redo View Action", b + 11, canRedo);
    AddItem(menu, "Reset view", b + 16, canUndo);
    menu->addSeparator();
    // A selection menu collects no object, so GetCollectedObject answers null for every index
    // after it.
    if (inSelection) {
        AddItem(menu, "Center viewport - selection", b + 18);
        AddItem(menu, "Zoom viewport - selection", b + 19);
        menu->addSeparator();
        AddItem(menu, "Reset - selection", b + 2);
        AddItem(menu, "Show - selection", b + 4);
        AddItem(menu, "Hide - selection", b + 6);
        AddItem(menu, "Transparent - selection", b + 8);
    } else {
        if (picked != nullptr) {
            // The walk goes from the picked object up through its parents, and inserting at the
            // front turns the order round: the outermost object comes first, the one nearest to
            // the pick last. Parents that are no link, or a link without an object, are passed
            // over.
            for (ZEPObject* object = picked; object != nullptr; object = object->GetParent())
                if (const auto* link = dynamic_cast<const ZEPLink*>(object);
                    link != nullptr && link->GetObject())
                    m_collected.insert(m_collected.begin(), link->GetObject());
        } else if (m_application != nullptr) {
            // A click on empty space offers the main folder as the only object.
            m_collected.push_back(&m_application->GetMainFolder());
        }
        const int n = static_cast<int>(m_collected.size());
        // The shortcuts below need a pick that led to an object. A pick without any linked object
        // adds neither shortcuts nor submenus.
        if (picked != nullptr && n > 0) {
            // Block n belongs to the last collected object, the one nearest to the pick. The
            // locate, description, center and zoom shortcuts have the same numbers as the items of
            // that name in its submenu: f + 33 here is g + 13 there, as g is f + 20.
            const int f = b + 400 * n;
            AddItem(menu, "Locate in Kivlang", f + 33);
            AddItem(menu, "Locate in Model Tree", f + 34);
            AddItem(menu, "Show Object Description", f + 32);
            menu->addSeparator();
            AddItem(menu, "Center viewport", f + 38);
            AddItem(menu, "Zoom viewport", f + 39);
            menu->addSeparator();
            AddItem(menu, "Reset", f + 22);
            AddItem(menu, "Select", f + 23);
            AddItem(menu, "Show", f + 24);
            AddItem(menu, "Hide", f + 26);
            AddItem(menu, "Transparent", f + 28);
            menu->addSeparator();
        }
        // The order is part of the numbering: a group's position gives its offset within the
        // object's block, so a name moved here changes what its items ask for.
        static const char* const groups[] = {
            "This object", "This object + all levels", "Segments", "Muscles", "Joints",
            "Forces",      "Kinematic Measures",       "Refframes"};
        for (int k = 1; k <= n; ++k) {
            const int f = b + 400 * k;
            // The offsets from g fall between the second group's numbers, which end at f + 28, and
            // the third's, which begin at f + 42.
            const int g = f + 20;
            QMenu* objectMenu = menu->addMenu(QString::fromStdString(
                KivObject::GetCompleteName(m_collected[static_cast<std::size_t>(k - 1)])));
            AddItem(objectMenu, "Locate in Kivlang", g + 13);
            AddItem(objectMenu, "Locate in Model Tree", g + 14);
            AddItem(objectMenu, "Show Object Description", g + 12);
            objectMenu->addSeparator();
            AddItem(objectMenu, "Center viewport", g + 18);
            AddItem(objectMenu, "Zoom viewport", g + 19);
            objectMenu->addSeparator();
            for (int i = 0; i < 8; ++i) {
                if (i == 2)
                    objectMenu->addSeparator();
                // Groups lie 20 apart. For the second object (k = 2) and "Muscles" (i = 3), f is b
                // + 800 and group is b + 863, so Reset is b + 862 and Transparent b + 868. The
                // last group ends at f + 148, well inside the block of 400.
                const int group = f + 3 + 20 * i;
                QMenu* groupMenu = objectMenu->addMenu(groups[i]);
                AddItem(groupMenu, "Reset", group - 1);
                AddItem(groupMenu, "Select", group);
                AddItem(groupMenu, "Transparent", group + 5);
                AddItem(groupMenu, "Show", group + 2);
                AddItem(groupMenu, "Hide", group + 4);
            }
        }
    }
    menu->addSeparator();
    AddItem(menu, "Force recreate view", b + 17);
}

// --- The chart menu -------------------------------------------------------------------------

int ZEPMenuFactory::RegisterItem(int kind, const std::string& path, int value, KivObject* data) {
    // The table only grows between two builds, so its size gives the next unused number: the third
    // item gets FirstRegisteredNumber + 2. The number has to be worked out before the record is
    // added, and removing single records would let a number come up twice.
    const int number = FirstRegisteredNumber + static_cast<int>(m_items.size());
    MenuItemRecord& record = m_items[number];
    record = {number, kind, path, value, data};
    return number;
}

// Registers an item of kind 1, which carries a path and a value but no object. The value is a
// curve index, or -1 where no curve is concerned.
void ZEPMenuFactory::AppendEditItem(QMenu* menu, const std::string& label, const std::string& path,
                                    int value) {
    AddItem(menu, label, RegisterItem(1, path, value, nullptr));
}

// Registers an item of kind 2, whose record holds the switch itself. The check mark shows the
// switch as it is while the menu is built; a null switch still gets its item, unchecked.
void ZEPMenuFactory::AppendToggleItem(QMenu* menu, const std::string& label, const std::string& path,
                                      KivObject* switchValue) {
    QAction* action = AddItem(menu, label, RegisterItem(2, path, -1, switchValue));
    action->setCheckable(true);
    action->setChecked(SwitchIsOn(switchValue));
}

// Tries the picked object as a series, then as an axis, and otherwise builds the menu of the whole
// chart. A null pick, or a series or axis drawing without its language object, ends up at the
// whole chart too.
void ZEPMenuFactory::BuildChartMenu(QMenu* menu, ZEPObject* picked, KivChart& chart, ZEPObject* primitive) {
    if (auto* series = dynamic_cast<ZEPChartSeries*>(picked);
        series != nullptr && series->GetLanguageSeries()) {
        KivChartSerie& serie = *series->GetLanguageSeries();
        const int curve = series->GetCurveIndex(primitive);
        // A negative index means that the primitive is none of the series' curves: the curve items
        // are left out, but the series' properties still follow.
        if (curve >= 0) {
            // The series' member name: its title is the user's text.
            const std::string x = "Chart.Series." + std::string(serie.GetName().GetView());
            AppendEditItem(menu, "Color", x + ".Lines.RGB", curve);
            AppendEditItem(menu, "Thickness", x + ".Lines.Thickness", curve);
            AppendEditItem(menu, "Style", x + ".Lines.Style", curve);
            // Unlike the three items above, the toggles carry no curve index: they stand for one
            // switch of the whole series.
            AppendToggleItem(menu, "Visibility", x + ".Lines.Visible",
                             serie.GetLines().FindByPath("Visible"));
            AppendToggleItem(menu, "Point Markers", x + ".PointMarkers.Visible",
                             serie.GetPointMarkers().FindByPath("Visible"));
        }
        const std::vector<KivObject*> all = ChartSeriesOf(chart);
        // The series' position has to be found because its numbers depend on it. A series at or
        // beyond ChartNumberedSeries has no numbers and gets no properties submenu.
        for (int i = 0; i < ChartNumberedSeries && i < static_cast<int>(all.size()); ++i)
            if (all[static_cast<std::size_t>(i)] == &serie) {
                menu->addSeparator();
                const std::string title =
                    std::string(serie.GetTitle().GetStringAt(0).GetView()) + " properties";
                // The base is the one BuildSeriesMenu reaches for the same series, so a property
                // has one number whether it is chosen here or under "Series Properties".
                BuildBlockMenu(menu, ChartBlock::Serie, ChartSeriesBase + ChartSeriesOffset(i), title,
                               &chart);
            }
        return;
    }
    if (auto* axis = dynamic_cast<ZEPChartAxis*>(picked);
        axis != nullptr && axis->GetLanguageAxis() != nullptr) {
        const int a = axis->GetIndex();
        static const char* const members[] = {"AbsAxis", "AbsAxis2", "ValueAxis"};
        static const char* const labels[] = {"Abscissa Axis", "Abscissa Axis 2", "Value Axis"};
        // The index picks from tables of three; an axis outside them leaves the menu empty.
        if (a < 0 || a > 2)
            return;
        const std::string y = std::string("Chart.") + members[a];
        KivObject* unit = axis->GetLanguageAxis()->FindByPath("Unit1");
        auto* unitFolder = dynamic_cast<KivFolder*>(unit);
        // Without a "Unit1" folder the toggle is still added, unchecked and with a null switch in
        // its record.
        AppendToggleItem(menu, "Auto Units", y + ".Unit1.AutoUnit",
                         unitFolder != nullptr ? unitFolder->FindByPath("AutoUnit") : nullptr);
        AppendEditItem(menu, "Divisions", y + ".Unit1.Divisions", -1);
        AppendEditItem(menu, "Unit size", y + ".Unit1.Unit", -1);
        AppendEditItem(menu, "Unit digits", y + ".Unit1.NumberFormat.Digits", -1);
        AppendEditItem(menu, "Unit height", y + ".Unit1.TextFont.Height", -1);
        menu->addSeparator();
        // ChartAxisBase(a) also serves the whole chart's menu, so both ways to an axis property
        // give the same number.
        BuildBlockMenu(menu, ChartBlock::Axis, ChartAxisBase(a), std::string(labels[a]) + " properties",
                       &chart);
        return;
    }
    AddItem(menu, "Copy to clipboard (CTRL+C)", ModelViewBase);
    menu->addSeparator();
    QMenu* grid = menu->addMenu("Grid");
    const char* const gridLabels[] = {"Abscissa Gridlines", "Abscissa2 Gridlines", "Value Gridlines"};
    const char* const gridPaths[] = {"AbsAxis.Unit1.GridLines", "AbsAxis2.Unit1.GridLines",
                                     "ValueAxis.Unit1.GridLines"};
    // The three grid toggles are numbered in a row from ChartToggleAbsGrid, in the order of the
    // paths: the value axis (a = 2) is ChartToggleAbsGrid + 2. They are not registered, so the
    // number alone tells them apart.
    for (int a = 0; a < 3; ++a) {
        QAction* item = AddItem(grid, gridLabels[a], ChartToggleAbsGrid + a);
        item->setCheckable(true);
        item->setChecked(SwitchIsOn(chart.FindByPath(gridPaths[a])));
    }
    QAction* legend = AddItem(menu, "Legend", ChartToggleLegend);
    legend->setCheckable(true);
    legend->setChecked(SwitchIsOn(chart.FindByPath("Legend.Visible")));
    menu->addSeparator();
    BuildBlockMenu(menu, ChartBlock::Axis, ChartAxisBase(0), "Abscissa Properties", &chart);
    BuildBlockMenu(menu, ChartBlock::Axis, ChartAxisBase(1), "Abscissa2 Properties", &chart);
    BuildBlockMenu(menu, ChartBlock::Axis, ChartAxisBase(2), "Value Properties", &chart);
    menu->addSeparator();
    // The submenu is built under its block's name, "Series", and only then gets the title shown
    // here; the chart's properties below are retitled the same way.
    BuildSeriesMenu(menu, ChartSeriesBase, chart)->setTitle("Series Properties");
    menu->addSeparator();
    BuildChartPropertiesMenu(menu, ChartPropertyBase, chart)->setTitle("Chart Properties");
    menu->addSeparator();
    AddItem(menu, "Force recreate view", ModelViewBase + 17);
}

QMenu* ZEPMenuFactory::BuildChartPropertiesMenu(QMenu* parent, int base, KivChart& chart) {
    return BuildBlockMenu(parent, ChartBlock::Chart, base, "KivChart", &chart);
}

QMenu* ZEPMenuFactory::BuildSeriesMenu(QMenu* parent, int base, KivChart& chart) {
    return BuildBlockMenu(parent, ChartBlock::Series, base, "Series", &chart);
}

// Builds one block and, through itself, the blocks nested in it. The heading takes the base and
// everything else an offset from it, so offsets add up on the way down: with a nested block at
// offset 100 and an item at 5 inside it, the item is base + 105. The layouts must not nest in a
// ring, as nothing else ends the descent.
QMenu* ZEPMenuFactory::BuildBlockMenu(QMenu* parent, ChartBlock block, int base, const std::string& label,
                                      KivChart* chart) {
    const ChartBlockLayout& layout = GetChartBlockLayout(block);
    QMenu* menu = parent->addMenu(QString::fromStdString(label));
    AddItem(menu, layout.heading, base);
    menu->addSeparator();
    for (const ChartPropertyItem& item : layout.items)
        AddItem(menu, item.label, base + item.offset);
    // The chart is handed down so that a Series block nested in another one can list the chart's
    // series.
    for (const ChartNestedBlock& nested : layout.nested)
        BuildBlockMenu(menu, nested.block, base + nested.offset, nested.member, chart);
    // The layout knows only the fixed part of a Series block; the chart's own series are added
    // here, up to ChartNumberedSeries. Without a chart the fixed part stands alone.
    if (block == ChartBlock::Series && chart != nullptr) {
        const std::vector<KivObject*> series = ChartSeriesOf(*chart);
        for (int k = 0; k < ChartNumberedSeries && k < static_cast<int>(series.size()); ++k) {
            // The cast needs no test, as ChartSeriesOf returns nothing but series.
            const auto* serie = dynamic_cast<KivChartSerie*>(series[static_cast<std::size_t>(k)]);
            BuildBlockMenu(menu, ChartBlock::Serie, base + ChartSeriesOffset(k),
                           std::string(serie->GetTitle().GetStringAt(0).GetView()), chart);
        }
    }
    return menu;
}

} // namespace ZEP
