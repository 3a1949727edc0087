// The chart menus and the numbers of the chart's properties: every fixed number a menu hands out
// leads back to the property it labels, series by their member names (a title may hold dots),
// only the first five series are numbered; the background and axis menus with their switches and
// headings; the grid switch command toggles and tells every window.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/kit/UpdateManager.h"
#include "gui/views/ChartPropertyNumbers.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPMenuFactory.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <functional>
#include <map>
#include <memory>

namespace {

// Seven series; the second's title holds dots, as the titles of a Multi Plot do.
constexpr const char* kChartModel =
    "Main = {\n"
    "  KivVar X = 1.0;\n"
    "  KivChart Chart = { Series = {\n"
    "    KivChartSerie S0 = { Value = \"Main.X\"; };\n"
    "    KivChartSerie S1 = { Value = \"Main.X\"; Title = \"Main.Rod.r[0]\"; };\n"
    "    KivChartSerie S2 = { Value = \"Main.X\"; };\n"
    "    KivChartSerie S3 = { Value = \"Main.X\"; };\n"
    "    KivChartSerie S4 = { Value = \"Main.X\"; };\n"
    "    KivChartSerie S5 = { Value = \"Main.X\"; };\n"
    "    KivChartSerie S6 = { Value = \"Main.X\"; };\n"
    "  }; };\n"
    "};\n";

class ChartMenu : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadModelText(kChartModel);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        chart = dynamic_cast<KivChart*>(app->GetMainFolder().FindByPath("Chart"));
        ASSERT_NE(chart, nullptr);
    }
    void TearDown() override {
        host.reset();
        menu.reset();
        application.reset();
        guitest::GuiTest::TearDown();
    }
    // Every numbered item of a menu and its sub-menus with the labels of the menus above it.
    static void
    Walk(const QMenu& menu, std::vector<std::string>& labels,
         const std::function<void(const QAction&, const std::vector<std::string>&, bool)>& visit) {
        for (QAction* action : menu.actions()) {
            if (action->menu() != nullptr) {
                labels.push_back(action->text().toStdString());
                Walk(*action->menu(), labels, visit);
                labels.pop_back();
            } else if (!action->isSeparator()) {
                visit(*action, labels, action == menu.actions().front());
            }
        }
    }
    // The object at a decoded path ("Chart" the chart itself).
    KivObject* AtPath(const std::string& path) {
        if (path == "Chart")
            return chart;
        return path.rfind("Chart.", 0) == 0 ? chart->FindByPath(path.substr(6).c_str()) : nullptr;
    }
    std::vector<std::string> SeriesMembers() {
        std::vector<std::string> members;
        for (KivObject* serie : ZEP::ChartSeriesOf(*chart))
            members.emplace_back(serie->GetName().GetView());
        return members;
    }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    KivChart* chart = nullptr;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<ViewerHost> host;
    ZEP::ZEPMenuFactory factory;
};

TEST_F(ChartMenu, EveryFixedNumberOfTheBackgroundMenuLeadsToThePropertyItLabels) {
    menu = std::make_unique<QMenu>();
    factory.BuildContextMenu(menu.get(), nullptr, nullptr, chart, false, nullptr);
    const std::vector<std::string> members = SeriesMembers();
    int numbered = 0;
    std::vector<std::string> labels;
    Walk(*menu, labels, [&](const QAction& action, const std::vector<std::string>& above, bool first) {
        const int number = action.data().toInt();
        if (number < ChartPropertyBase || number > ChartPropertyLast || number == ChartToggleAbsGrid ||
            number == ChartToggleAbs2Grid || number == ChartToggleValueGrid || number == ChartToggleLegend)
            return;
        ++numbered;
        const std::string label = action.text().toStdString();
        SCOPED_TRACE(std::to_string(number) + " " + label);
        const std::optional<std::string> path = DecodeChartPropertyNumber(number, members);
        ASSERT_TRUE(path.has_value());
        // The view's settings belong to the chart's pane, not to the chart.
        if (path->rfind("Chart.View", 0) != 0) {
            EXPECT_NE(AtPath(*path), nullptr) << *path;
        }
        // A plain item names its member; a heading (the first item of a sub-menu) its block.
        const std::string last = path->substr(path->rfind('.') + 1);
        const bool heading = !above.empty() && first;
        if (!heading) {
            EXPECT_TRUE(
                QString::fromStdString(last).compare(QString::fromStdString(label), Qt::CaseInsensitive) == 0)
                << *path;
        }
    });
    EXPECT_GT(numbered, 300);
    // Five series sub-menus in "Series Properties", none for the sixth and seventh.
    QMenu* seriesMenu = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Series Properties")
            seriesMenu = action->menu();
    ASSERT_NE(seriesMenu, nullptr);
    int seriesSubmenus = 0;
    for (QAction* action : seriesMenu->actions())
        seriesSubmenus += action->menu() != nullptr ? 1 : 0;
    EXPECT_EQ(seriesSubmenus, 5);
}

// Titles are the user's text: series paths use member names.
TEST_F(ChartMenu, NumbersDecodeToPathsByMemberNames) {
    const std::vector<std::string> members = SeriesMembers();
    ASSERT_EQ(members.size(), 7u);
    struct Case {
        int number;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {45056, "Chart"},
        {45057, "Chart.Visible"},
        {45131 + 75 + 450 + 1, "Chart.Series.S1.Visible"},
        {45131 + 75 + 450 + 75 + 9, "Chart.Series.S1.Lines.RGB"},
        {45131 + 75 + 450 * 4 + 150 + 12, "Chart.Series.S4.PointMarkers.SkipPoints"},
        {47456 + 150 + 75 + 22, "Chart.Style.Title.Font.Height"},
        {47831 + 1, "Chart.Legend.Visible"},
        {48431, "Chart.AbsAxis2"},
        {48956 + 225 + 40, "Chart.ValueAxis.Unit1.GridLines"},
        {48956 + 225 + 225 + 44, "Chart.ValueAxis.Unit1.NumberFormat.ScaleVal"},
        {47906 + 225 + 150 + 21, "Chart.AbsAxis.Unit1.TextFont.FontName"},
        {49481 + 75 + 57, "Chart.View.Scene.BackgroundColor"},
        {45119, std::nullopt}, // a switch, no path
        {45055, std::nullopt},
        {49631, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(DecodeChartPropertyNumber(c.number, members), c.path);
        // A series has no "Visible"; the view's settings belong to the pane.
        if (c.path && c.path->find(".View") == std::string::npos && *c.path != "Chart.Series.S1.Visible") {
            EXPECT_NE(AtPath(*c.path), nullptr) << *c.path;
        }
    }
    // A chart with fewer series: the numbers of the missing ones lead nowhere.
    EXPECT_EQ(DecodeChartPropertyNumber(45131 + 75 + 450 * 2 + 4, {"S0", "S1"}), std::nullopt);
    EXPECT_EQ(DecodeChartPropertyNumber(45131 + 75 + 450 + 4, {"S0", "S1"}), "Chart.Series.S1.Title");
    EXPECT_STREQ(ChartPropertyName(43), ".Scale");
    EXPECT_STREQ(ChartPropertyName(0), "");
    EXPECT_STREQ(ChartPropertyName(63), "");
}

TEST_F(ChartMenu, TheBackgroundMenusSwitchesAndTheAxisMenu) {
    auto* grid = dynamic_cast<KivSwitchVar*>(chart->FindByPath("AbsAxis2.Unit1.GridLines"));
    ASSERT_NE(grid, nullptr);
    grid->SetOn(true);
    menu = std::make_unique<QMenu>();
    factory.BuildContextMenu(menu.get(), nullptr, nullptr, chart, false, nullptr);
    std::map<int, bool> checked;
    std::vector<std::string> labels;
    Walk(*menu, labels, [&](const QAction& action, const std::vector<std::string>&, bool) {
        checked[action.data().toInt()] = action.isChecked();
    });
    EXPECT_TRUE(checked.at(ChartToggleAbs2Grid));
    EXPECT_EQ(checked.at(ChartToggleAbsGrid), ZEP::IsSwitchOn(chart->FindByPath("AbsAxis.Unit1.GridLines")));
    EXPECT_FALSE(checked.at(ChartToggleLegend)); // the legend starts hidden
    ASSERT_TRUE(ZEP::SetSwitch(chart->FindByPath("Legend.Visible"), true));
    menu = std::make_unique<QMenu>();
    factory.BuildContextMenu(menu.get(), nullptr, nullptr, chart, false, nullptr);
    Walk(*menu, labels, [&](const QAction& action, const std::vector<std::string>&, bool) {
        checked[action.data().toInt()] = action.isChecked();
    });
    EXPECT_TRUE(checked.at(ChartToggleLegend));
    EXPECT_EQ(factory.GetRegisteredCount(), 0u);

    // The axis of number 1: registered items, then its properties under "Abscissa Axis 2".
    ZEP::ZEPContainer container;
    ASSERT_TRUE(ZEP::BuildObjectScene(&container, chart));
    ZEP::ZEPChartAxis* axis = nullptr;
    std::function<void(ZEP::ZEPObject*)> find = [&](ZEP::ZEPObject* object) {
        if (auto* candidate = dynamic_cast<ZEP::ZEPChartAxis*>(object);
            candidate != nullptr && candidate->GetIndex() == 1)
            axis = candidate;
        if (auto* composite = dynamic_cast<ZEP::ZEPCompositeObject*>(object))
            for (ZEP::ZEPObject* child : composite->GetChildren())
                find(child);
    };
    find(container.GetRoot());
    ASSERT_NE(axis, nullptr);
    menu = std::make_unique<QMenu>();
    factory.BuildContextMenu(menu.get(), axis, &container, chart, false, nullptr);
    const QList<QAction*> top = menu->actions();
    ASSERT_GE(top.size(), 7);
    EXPECT_EQ(top[0]->text(), "Auto Units");
    EXPECT_EQ(top[0]->data().toInt(), ZEP::ZEPMenuFactory::FirstRegisteredNumber);
    EXPECT_EQ(factory.GetRegisteredCount(), 5u);
    const ZEP::MenuItemRecord* digits = factory.FindItem(ZEP::ZEPMenuFactory::FirstRegisteredNumber + 3);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->path, "Chart.AbsAxis2.Unit1.NumberFormat.Digits");
    EXPECT_EQ(digits->kind, 1);
    QAction* properties = top.back();
    ASSERT_NE(properties->menu(), nullptr);
    EXPECT_EQ(properties->text(), "Abscissa Axis 2 properties");
    EXPECT_EQ(properties->menu()->actions().front()->data().toInt(), 48431);
    EXPECT_EQ(factory.FindItem(ZEP::ZEPMenuFactory::FirstRegisteredNumber + 5), nullptr);

    // A new menu forgets them.
    menu = std::make_unique<QMenu>();
    factory.BuildContextMenu(menu.get(), nullptr, &container, chart, false, nullptr);
    EXPECT_EQ(factory.FindItem(ZEP::ZEPMenuFactory::FirstRegisteredNumber), nullptr);
    container.ClearScene();
}

// 45119 toggles the abscissa's grid lines and every window hears hint 0.
TEST_F(ChartMenu, TheGridCommandTogglesTheSwitchAndTellsEveryWindow) {
    host = std::make_unique<ViewerHost>(nullptr, chart);
    auto* grid = dynamic_cast<KivSwitchVar*>(chart->FindByPath("AbsAxis.Unit1.GridLines"));
    ASSERT_NE(grid, nullptr);
    const bool before = grid->IsOn();
    std::vector<std::int64_t> hints;
    UpdateController listener;
    int window = 0;
    listener.AddListener(&window, [&](const void*, std::int64_t hint, void*) { hints.push_back(hint); });
    EXPECT_TRUE(host->GetPickHandler()->OnChartMenuCommand(45119));
    EXPECT_NE(grid->IsOn(), before);
    EXPECT_EQ(hints, std::vector<std::int64_t>{0});
    EXPECT_TRUE(host->GetPickHandler()->OnChartMenuCommand(45119));
    EXPECT_EQ(grid->IsOn(), before);
    EXPECT_FALSE(host->GetPickHandler()->OnChartMenuCommand(45055));
    // The legend's switch is a switch array: its first element toggles.
    KivObject* legend = chart->FindByPath("Legend.Visible");
    ASSERT_FALSE(ZEP::IsSwitchOn(legend));
    EXPECT_TRUE(host->GetPickHandler()->OnChartMenuCommand(ChartToggleLegend));
    EXPECT_TRUE(ZEP::IsSwitchOn(legend));
}

} // namespace
