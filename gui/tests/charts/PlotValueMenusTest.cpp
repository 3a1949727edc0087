// The Plot Value and Multi Plot menus over a model with two segments and two studies (StudyA
// records both segments, StudyB only Seg2) and chart panes given to the menus through the chart
// pane list: their entries per pane and study, the series their actions add, the button of the
// model tree's toolbar and of its object menu, and the study cache without a loaded model.

#include "gui/charts/PlotValueMenus.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/TreeElement.h"
#include "gui/browser/ZavuvGridRow.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/charts/ChartPaneList.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ToolBar.h"
#include "gui/tests/EngineTestSupport.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/operations/KivStudy.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using LabelList = std::vector<std::string>;

// Drives the Plot Value and Multi Plot buttons without any clicking on them: a test makes a button
// for model objects, walks its entries and triggers one, then reads the result back from a chart
// pane's document. SetUp loads a model and builds two panes, but the menus learn of them only once
// ShowPanes installs the provider, so a test calls that before it makes a button. Panes, titles
// and provider are shared through the fixture and matched by index, 0 for "Chart A" and 1 for
// "Chart B". TearDown takes them apart before the base fixture goes.
class PlotValueMenusTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        // The base fixture comes first, because frame, folder, log and guiApp are used from here
        // on.
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        // The model is loaded from a copy in the test's own folder. Called without options,
        // copy_file throws if the target exists already, so the folder must not hold a file of
        // that name.
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "plot_menus.kiv", folder / "plot_menus.kiv");
        // A failed ASSERT leaves SetUp at once and the test body is not run, but TearDown still
        // is, so it has to cope with empty vectors and a null provider.
        ASSERT_TRUE(Load((folder / "plot_menus.kiv").string())) << log.Text();
        for (const char* title : {"Chart A", "Chart B"}) {
            areas.push_back(std::make_unique<QWidget>());
            areas.back()->resize(400, 300);
            // The id is worked out before the pane is added, while panes.size() is still the
            // number of earlier panes: "Chart A" gets 3001 + 0 and "Chart B" 3001 + 1 = 3002.
            panes.push_back(
                std::make_unique<CChartPane>(QString::fromUtf8(title), 3001 + static_cast<int>(panes.size()),
                                             areas.back().get(), ChartPaneWindowFactory(), guiApp));
            // Kept in step with panes, since ShowPanes reads both vectors with the same index.
            titles.emplace_back(title);
        }
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while a menu it opened is still up, so an open popup is
        // closed before the panes go.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The provider goes first because its function hands out raw pointers into panes. The
        // panes follow, and last the widgets they were built on.
        provider.reset();
        panes.clear();
        areas.clear();
        EngineTest::TearDown();
    }
    // The first `count` panes are shown.
    void ShowPanes(std::size_t count) {
        // Without this reset the new provider would be constructed while the old one still lived,
        // and the old one's destructor would then run after the new one's constructor.
        provider.reset();
        // The list is built anew at each call, with count captured by value and the fixture by
        // pointer. The indexing is unchecked, so count may be at most 2, the number of panes SetUp
        // makes.
        provider = std::make_unique<ScopedChartPaneProvider>([this, count] {
            std::vector<ChartPaneEntry> shown;
            for (std::size_t i = 0; i < count; ++i)
                shown.push_back({titles[i], panes[i].get()});
            return shown;
        });
    }
    // A path that is not found is recorded as a failure and null is returned. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    KivObject* Object(const std::string& path) {
        KivObject* object = guiApp->GetMainFolder().FindByPath(path);
        EXPECT_NE(object, nullptr) << path;
        return object;
    }
    // Keeps the menu's order, so comparing with a LabelList checks order as well as content. A
    // button without entries gives an empty list.
    static LabelList Texts(const MenuButton& button) {
        LabelList texts;
        for (QAction* item : button.GetItems())
            texts.push_back(item->text().toStdString());
        return texts;
    }
    // Returns the first entry with exactly this text. Nested calls walk down the levels, for
    // example pane, then study, then value name. An entry that is a plain QAction gives null
    // without a failure being recorded, as qobject_cast does.
    static MenuButton* Item(const MenuButton& button, const std::string& text) {
        for (QAction* item : button.GetItems())
            if (item->text().toStdString() == text)
                return qobject_cast<MenuButton*>(item);
        ADD_FAILURE() << "no entry " << text;
        return nullptr;
    }
    COutputDocument2Gen& Document(std::size_t pane) { return panes[pane]->GetDocument(); }
    // A snapshot: series added later are not in it, so the tests call this again after each
    // trigger. A new pane's chart already holds one series, which is why the counts start at 1 and
    // not 0.
    std::vector<KivChartSerie*> Series(std::size_t pane) {
        return KivFolder::GetMembersOfClass<KivChartSerie>(&Document(pane).GetChart()->GetSeries());
    }
    // Reads element 0 of the string variable and copies it, so the result does not depend on the
    // variable living on.
    static std::string Text(const KivStringVar& value) { return std::string(value.GetStringAt(0).GetView()); }

    // Declared before panes, so that member destruction, which runs in reverse order, also drops
    // the panes before their widgets.
    std::vector<std::unique_ptr<QWidget>> areas;
    std::vector<std::unique_ptr<CChartPane>> panes;
    std::vector<std::string> titles;
    std::unique_ptr<ScopedChartPaneProvider> provider;
    // Passed as the last argument to each button the tests make. The tests delete none of those
    // buttons themselves.
    QObject owner;
};

TEST_F(PlotValueMenusTest, PlotValueListsThePanesAndTheStudiesThatRecordTheValue) {
    ShowPanes(1);
    struct Case {
        const char* name;
        const char* object;
        // Not the same as having entries: the study output case is enabled with an empty entry
        // list.
        bool enabled;
        LabelList entries;      // the top button's entries
        LabelList studyEntries; // the entries of the first pane's submenu; none for a plain entry
    };
    const Case cases[] = {
        {"a value no study records", "Main.Unrecorded", false, {}, {}},
        {"a folder is no value", "Main.Seg1", false, {}, {}},
        {"an output records nothing but plots itself", "Main.StudyA.Output.Seg1.r", true, {}, {}},
        {"one study: the pane is the entry", "Main.Seg1.r", true, {"Chart A"}, {}},
        {"two studies: a submenu of their names", "Main.Seg2.r", true, {"Chart A"}, {"StudyA", "StudyB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuButton* button = MakePlotValueButton(guiApp, Object(c.object), &owner);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), "Plot Value");
        EXPECT_EQ(button->data().toInt(), PlotMenuHolderCommand);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(Texts(*button), c.entries);
        // Two kinds of case end here, the disabled button and the enabled one that has no submenu.
        // Going on would take front() of an empty list.
        if (c.entries.empty())
            continue;
        auto* entry = qobject_cast<MenuButton*>(button->GetItems().front());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Texts(*entry), c.studyEntries);
        // An entry either acts or opens a submenu, never both. Main.Seg1.r is recorded by StudyA
        // alone, so "Chart A" carries the entry command and a callback. Main.Seg2.r is recorded by
        // two studies, so "Chart A" becomes a holder without a callback and the studies below
        // carry the entry command.
        EXPECT_EQ(entry->data().toInt(),
                  c.studyEntries.empty() ? PlotMenuEntryCommand : PlotMenuHolderCommand);
        EXPECT_EQ(entry->HasCallback(), c.studyEntries.empty());
        for (QAction* study : entry->GetItems())
            EXPECT_EQ(study->data().toInt(), PlotMenuEntryCommand);
    }
    // No object still gives a button, only a disabled one, so callers need not expect null here.
    EXPECT_EQ(MakePlotValueButton(guiApp, nullptr, &owner)->isEnabled(), false);
}

TEST_F(PlotValueMenusTest, ChoosingAPlotValueEntryAddsASelectedSeriesWithAutomaticColourOnTheOutput) {
    ShowPanes(2);
    MenuButton* button = MakePlotValueButton(guiApp, Object("Main.Seg2.r"), &owner);
    ASSERT_EQ(Texts(*button), (LabelList{"Chart A", "Chart B"}));
    // Read before the trigger, because the new series takes the counter's present value as its
    // colour index and the counter then moves on by one.
    const std::int64_t colour = Document(1).GetColourCounter();
    ASSERT_EQ(Series(1).size(), 1u);
    Item(*Item(*button, "Chart B"), "StudyB")->trigger();

    ASSERT_EQ(Series(0).size(), 1u) << "the other pane is left alone";
    const std::vector<KivChartSerie*> series = Series(1);
    ASSERT_EQ(series.size(), 2u);
    // New series are appended, so the last one is the one just added. The size check above is an
    // ASSERT so that back() is not reached with a wrong count.
    KivChartSerie& added = *series.back();
    // The object chosen was Main.Seg2.r, but what is plotted is the study's record of it: the path
    // without "Main" is put below Main.StudyB.Output.
    EXPECT_EQ(Text(added.GetValue()), "Main.StudyB.Output.Seg2.r");
    EXPECT_EQ(Document(1).GetSelectedSerie(), &added);
    EXPECT_EQ(added.GetLines().GetAutoColourIndex(), colour);
    EXPECT_EQ(Document(1).GetColourCounter(), colour + 1);
}

TEST_F(PlotValueMenusTest, MultiPlotOffersEachValueNameOnceAndPlotsItForEveryFolderThatHasIt) {
    ShowPanes(2);
    const std::vector<TreeElement> both{TreeElement(Object("Main.Seg1")), TreeElement(Object("Main.Seg2"))};
    // A virtual-tree item with Seg1 below it, selected together with Seg2, plots over both.
    auto item = std::make_shared<VirtualTreeNode>();
    item->name = "Segments";
    // The item has no model object of its own here, so what it contributes to the menu comes from
    // this child.
    item->children.insert(TreeElement(Object("Main.Seg1")));
    const std::vector<TreeElement> itemAndObject{TreeElement(item), TreeElement(Object("Main.Seg2"))};

    for (const auto& [name, elements] :
         {std::pair{"two folders", both}, std::pair{"an item and a folder", itemAndObject}}) {
        SCOPED_TRACE(name);
        // Both runs use the same panes, and the exact counts below (two series and one) hold only
        // if each run starts with none, not even the series a new chart comes with.
        for (auto& pane : panes)
            pane->GetDocument().RemoveAllSeries();
        MenuButton* button = MakeMultiPlotButton(guiApp, elements, &owner);
        EXPECT_EQ(button->text().toStdString(), "Multi Plot");
        EXPECT_TRUE(button->isEnabled());
        ASSERT_EQ(Texts(*button), (LabelList{"Chart A", "Chart B"}));
        for (QAction* paneAction : button->GetItems()) {
            auto* pane = qobject_cast<MenuButton*>(paneAction);
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(Texts(*pane), (LabelList{"StudyA", "StudyB"})) << "the model's studies in walk order";
            for (QAction* studyAction : pane->GetItems()) {
                const LabelList names = Texts(*qobject_cast<MenuButton*>(studyAction));
                // Both folders hold these values, so a menu that simply listed each folder's
                // members would show "r" twice. The count must be exactly 1.
                for (const char* value : {"r", "rDot"})
                    EXPECT_EQ(std::count(names.begin(), names.end(), value), 1) << value;
            }
        }
        // StudyA records both segments: two series; StudyB only Seg2: one.
        Item(*Item(*Item(*button, "Chart A"), "StudyA"), "r")->trigger();
        // Seg1 is selected too, but StudyB does not record it, so it is passed over without a
        // series and only Seg2.r is added.
        Item(*Item(*Item(*button, "Chart B"), "StudyB"), "r")->trigger();
        const std::vector<KivChartSerie*> a = Series(0);
        ASSERT_EQ(a.size(), 2u);
        // The title is the folder's name and the value's name, which tells the two series apart;
        // the value itself holds the full path below the study's output.
        EXPECT_EQ(Text(a[0]->GetTitle()), "Seg1.r");
        EXPECT_EQ(Text(a[0]->GetValue()), "Main.StudyA.Output.Seg1.r");
        EXPECT_EQ(Text(a[1]->GetTitle()), "Seg2.r");
        EXPECT_EQ(Text(a[1]->GetValue()), "Main.StudyA.Output.Seg2.r");
        // Each series of one action draws its own automatic colour rather than sharing one.
        EXPECT_NE(a[0]->GetLines().GetAutoColourIndex(), a[1]->GetLines().GetAutoColourIndex());
        EXPECT_EQ(Document(0).GetSelectedSerie(), a[1]) << "the last series is selected";
        const std::vector<KivChartSerie*> b = Series(1);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(Text(b[0]->GetValue()), "Main.StudyB.Output.Seg2.r");
    }
}

// A pane with its grids: the entries add their series through the series grid and put the outputs
// on the axis-selection grid's "Value" row, so the grids show them at once.
TEST_F(PlotValueMenusTest, ThePlottedSeriesGoThroughThePanesGrids) {
    ShowPanes(1);
    QWidget gridParent;
    // gridParent is declared before the grids and so is destroyed after them.
    ChartPaneGrids grids(*panes[0], &gridParent, &gridParent, &gridParent);
    CChartSerieGridView& series = grids.GetSerieGrid();
    CAxisSelGridView& axes = grids.GetAxisSelGrid();
    ASSERT_EQ(series.GetRows().size(), 1u);
    // Reads the text the axis grid shows in its "Value" row, index 2. A missing row or cell gives
    // "-", so the comparison fails with a message instead of reading through null.
    const auto valueCell = [&] {
        ZavuvGridRow* row = axes.GetRow(2);
        return row != nullptr && row->GetCell(1) != nullptr ? row->GetCell(1)->text : std::string("-");
    };
    const auto titleCell = [&](std::size_t row) {
        ZavuvGridRow* shown = series.GetRow(row);
        return shown != nullptr && shown->GetCell(1) != nullptr ? shown->GetCell(1)->text : std::string("-");
    };

    // Plot Value: one row more, selected, and its output on the current "Value" row.
    MenuButton* plot = MakePlotValueButton(guiApp, Object("Main.Seg1.r"), &owner);
    ASSERT_EQ(Texts(*plot), (LabelList{"Chart A"}));
    Item(*plot, "Chart A")->trigger();
    std::vector<KivChartSerie*> added = Series(0);
    ASSERT_EQ(added.size(), 2u);
    ASSERT_EQ(series.GetRows().size(), 2u);
    // Grid rows and the chart's series stand in the same order and point at the same objects, so
    // row 1 must hold the series just added.
    EXPECT_EQ(series.GetRows()[1]->object, added[1]);
    EXPECT_EQ(series.GetCurrentRow(), 1u);
    EXPECT_EQ(Document(0).GetSelectedSerie(), added[1]);
    EXPECT_EQ(axes.GetCurrentRow(), 2u);
    ASSERT_NE(axes.GetRow(2), nullptr);
    // Compares addresses, not text: the row has to be bound to the new series' own value variable,
    // since another series could hold an equal path.
    EXPECT_EQ(axes.GetRow(2)->object, &added[1]->GetValue());
    EXPECT_EQ(valueCell(), "Main.StudyA.Output.Seg1.r");

    // Multi Plot "r" of both segments in StudyA: two rows more with their titles, the last one
    // selected with its output shown.
    const std::vector<TreeElement> both{TreeElement(Object("Main.Seg1")), TreeElement(Object("Main.Seg2"))};
    MenuButton* multi = MakeMultiPlotButton(guiApp, both, &owner);
    Item(*Item(*Item(*multi, "Chart A"), "StudyA"), "r")->trigger();
    // Read again because the earlier vector is a snapshot. One series from the start, one from
    // Plot Value and two from Multi Plot make 4.
    added = Series(0);
    ASSERT_EQ(added.size(), 4u);
    ASSERT_EQ(series.GetRows().size(), 4u);
    EXPECT_EQ(titleCell(2), "Seg1.r");
    EXPECT_EQ(titleCell(3), "Seg2.r");
    EXPECT_EQ(Text(added[2]->GetValue()), "Main.StudyA.Output.Seg1.r");
    // Rows count from 0, so 3 is the last of the four rows.
    EXPECT_EQ(series.GetCurrentRow(), 3u);
    EXPECT_EQ(Document(0).GetSelectedSerie(), added[3]);
    EXPECT_EQ(axes.GetRow(2)->object, &added[3]->GetValue());
    EXPECT_EQ(valueCell(), "Main.StudyA.Output.Seg2.r");
}

TEST_F(PlotValueMenusTest, TheTreeOpensTheMenuOfItsSelectionFromItsButtonAndItsObjectMenu) {
    ShowPanes(1);
    auto* dock = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
    ASSERT_NE(dock, nullptr);
    auto* tree = dynamic_cast<ModelTreeWnd*>(dock->GetHostedWindow());
    ASSERT_NE(tree, nullptr);
    // The click further down needs real item positions, so the window is shown, the pane activated
    // and the pending events handled before the tree is used.
    frame->show();
    ShowAndActivatePane(dock);
    QApplication::processEvents();
    QTreeWidgetItem* seg1 = tree->SelectItemByPath(ANamePath("Main.Seg1"));
    ASSERT_NE(seg1, nullptr);

    QMenu* menu = tree->OnPlotValue();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text().toStdString(), "Plot Value") << "one object";
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "a folder is no value";
    // An open Qt popup grabs mouse input, so it is closed before the tree is clicked.
    menu->close();

    QTreeWidgetItem* seg2 = tree->SelectItemByPath(ANamePath("Main.Seg2"));
    ASSERT_NE(seg2, nullptr);
    // Seg2 selected, then Seg1 added with Ctrl held, as the user does.
    KivTreeCtrl& control = tree->GetTreeCtrl();
    // The item is brought into view first, so that the rectangle used for the click lies inside
    // the visible area.
    control.scrollToItem(seg1);
    QApplication::processEvents();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree control itself. Control adds Seg1 to the selection; a plain click would replace Seg2.
    QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      control.visualItemRect(seg1).center());
    QApplication::processEvents();
    ASSERT_EQ(tree->GetSelectedElements().size(), 2u);
    menu = tree->OnPlotValue();
    ASSERT_NE(menu, nullptr);
    auto* button = qobject_cast<MenuButton*>(menu->actions().front());
    ASSERT_NE(button, nullptr);
    // The same handler now labels its button differently: one selected element gave "Plot Value",
    // two give "Multi Plot".
    EXPECT_EQ(button->text().toStdString(), "Multi Plot");
    EXPECT_TRUE(button->isEnabled());
    ASSERT_NE(button->menu(), nullptr) << "the panes open as a submenu";
    EXPECT_EQ(Texts(*button), (LabelList{"Chart A"}));
    menu->close();
}

TEST_F(PlotValueMenusTest, WithoutTheChartPanesTheTreesOfferNoPlotButton) {
    // A desktop whose start installed no plot maker (the chart panes' part left out): the tree's
    // Plot Value menu and its object menu open without the button.
    ShowPanes(1);
    auto* dock = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
    ASSERT_NE(dock, nullptr);
    auto* tree = dynamic_cast<ModelTreeWnd*>(dock->GetHostedWindow());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->SelectItemByPath(ANamePath("Main.Seg1")), nullptr);
    const std::vector<TreeElement> one{TreeElement(Object("Main.Seg1"))};
    // Checked first so that the null result below can only come from removing the maker, not from
    // a desktop that never had one.
    ASSERT_NE(MakeTreePlotButton(guiApp, one, &owner), nullptr) << "the desktop's start installs the maker";
    SetPlotButtonMaker(nullptr);
    EXPECT_EQ(MakeTreePlotButton(guiApp, one, &owner), nullptr);
    QMenu* menu = tree->OnPlotValue();
    ASSERT_NE(menu, nullptr);
    // Without a maker the menu still opens, only empty, and OnPlotValue does not return null.
    EXPECT_TRUE(menu->actions().empty());
    menu->close();
    // The maker is not part of the fixture, so it is put back here for the tests that run
    // afterwards in the same process.
    SetPlotButtonMaker(&MakeMultiPlotButton);
}

TEST_F(PlotValueMenusTest, WithoutALoadedModelMultiPlotIsDisabledAndTheStudyCacheEmptied) {
    ShowPanes(1);
    const std::vector<TreeElement> both{TreeElement(Object("Main.Seg1")), TreeElement(Object("Main.Seg2"))};
    // Making the button is also what fills the study cache, so this line has to come before the
    // checks of the cache.
    ASSERT_TRUE(MakeMultiPlotButton(guiApp, both, &owner)->isEnabled());
    ASSERT_EQ(GetStudyCache().size(), 2u);
    EXPECT_EQ(std::string(GetStudyCache()[0]->GetName().GetView()), "StudyA");

    // While a model is not completely loaded (a load in its phases) the cache is emptied and the
    // button disabled, though the folders have values; completely loaded, it is filled again.
    KivMainFolder& main = guiApp->GetMainFolder();
    // Only the state is changed here; the model's objects stay, so the folders and their values
    // can still be found.
    main.SetLoadState(KivMainFolder::TreeConstructed);
    MenuButton* loading = MakeMultiPlotButton(guiApp, both, &owner);
    // Set back before the checks. The button keeps the state it was made with, and the cache stays
    // empty until the next button is made, so both can still be examined.
    main.SetLoadState(KivMainFolder::Loaded);
    EXPECT_EQ(loading->text().toStdString(), "Multi Plot");
    EXPECT_FALSE(loading->isEnabled());
    EXPECT_TRUE(loading->GetItems().empty());
    EXPECT_TRUE(GetStudyCache().empty());
    EXPECT_TRUE(MakeMultiPlotButton(guiApp, both, &owner)->isEnabled());
    EXPECT_EQ(GetStudyCache().size(), 2u);

    // A load that fails leaves no model: the cache is emptied again.
    filetest::WriteFile(folder / "broken.kiv", "Main = {\n  KivVar w = Main.Missing;\n};\n");
    // The script refers to Main.Missing, which nothing defines, so this load has to fail.
    EXPECT_FALSE(Load((folder / "broken.kiv").string()));
    ASSERT_NE(main.GetLoadState(), KivMainFolder::Loaded);
    // The folders in "both" belong to the model loaded earlier, so an item without children is
    // used instead, twice to make a multiple selection.
    auto item = std::make_shared<VirtualTreeNode>();
    MenuButton* button = MakeMultiPlotButton(guiApp, {TreeElement(item), TreeElement(item)}, &owner);
    EXPECT_FALSE(button->isEnabled());
    // An item without values could leave the button disabled by itself; the empty cache is what
    // shows that the failed load was noticed.
    EXPECT_TRUE(GetStudyCache().empty());
}

} // namespace
