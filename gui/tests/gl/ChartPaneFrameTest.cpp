// The main window's chart panes as the user meets them, on a real X server with the real worker:
// the pendulum plotted by pressing its hinge angle in "Chart 1"'s output tree (the axis-selection
// grid, the chart view's pixels and the data grid's numbers), the curve still drawn after the
// pane is floated and docked again, a model's chart loaded into "Chart 1", the update group of each pane,
// which carries its document's and its series grid's updates to that pane's windows and to no other pane's,
// and RefreshAllViews going through the real model-view and chart panes in list order.

#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/browser/ZavuvGridEditors.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/browser/GridTestSupport.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "core/ACollectedStr.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using gridtest::Column;
using gridtest::HalfLastDigit;
using gridtest::Shown;
using gridtest::Texts;
using viewgltest::Rgb;

constexpr const char* kHingeAngle = "Main.Study.Output.Hinge.Pos";
constexpr const char* kHingeRate = "Main.Study.Output.Hinge.Vel";
// The first default colour of the series.
const Rgb kFirstSeriesColour = {31, 119, 180};

// The pendulum's hinge angle: the driver's theta0 + omega0 t.
double LinearTheta(double t) {
    return 0.5 + t;
}

class ChartPaneFrame : public enginetest::EngineTest {
protected:
    void SetUp() override {
        withFrame = false;
        enginetest::EngineTest::SetUp();
        // The captured frames are read back from a single-sampled frame buffer.
        auto* settings = dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true));
        ASSERT_NE(settings, nullptr);
        settings->Chart->Chart_View->AntiAlias->Data()[0] = 0;
        MakeFrame();
    }

    // The pendulum (with the text put before its study), loaded; the frame shown.
    void LoadPendulum(const std::string& beforeStudy = {}) {
        std::ifstream in(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("  KivMechStudy Study = {");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, beforeStudy);
        filetest::WriteFile(folder / "pendulum.kiv", text);
        ASSERT_TRUE(Load((folder / "pendulum.kiv").string())) << log.Text();
        frame->resize(1400, 1000);
        frame->show();
        ASSERT_TRUE(enginetest::PumpUntil([this] { return frame->isVisible(); }));
        Settle();
    }
    void RunKinematics() {
        KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
        ASSERT_NE(kinematics, nullptr);
        ASSERT_TRUE(ChooseAndRun(kinematics));
        Settle();
    }
    void Settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (long count = 0; qt->OnIdle(count); ++count) {
            }
        }
    }
    // Handles events and idle passes until the condition holds.
    bool Until(const std::function<bool()>& condition) {
        return enginetest::PumpUntil([&] {
            for (long count = 0; qt->OnIdle(count); ++count) {
            }
            return condition();
        });
    }
    CChartPane& Pane(int id) {
        auto* pane = qobject_cast<CChartPane*>(frame->GetPane(id));
        EXPECT_NE(pane, nullptr) << id;
        return *pane;
    }
    // The pane on screen (beside the others when asked: out of its tab group first, where it would
    // stay behind the group's front tab), its chart view capturing its frames.
    void ShowPane(CChartPane& pane, bool beside = false) {
        if (beside) {
            frame->removeDockWidget(&pane);
            frame->addDockWidget(Qt::RightDockWidgetArea, &pane);
            // The right side holds other panes: the chart takes a height the user can see.
            frame->resizeDocks({&pane}, {500}, Qt::Vertical);
        }
        pane.show();
        pane.raise();
        pane.GetChartView().GetDrawing().SetFrameCaptureForTests(true);
        ASSERT_TRUE(Until(
            [&] { return pane.GetChartView().isVisible() && pane.GetChartView().context() != nullptr; }));
        Settle();
    }
    static CChartSerieGridView& Series(CChartPane& pane) { return *pane.GetSerieGridView(); }
    static CAxisSelGridView& Axes(CChartPane& pane) { return *pane.GetAxisSelGridView(); }
    static CChartDataGridView& Data(CChartPane& pane) { return *pane.GetDataGridView(); }
    static CExpTreeOutVarView& Tree(CChartPane& pane) {
        return *qobject_cast<CExpTreeOutVarView*>(pane.GetOutputTreeWindow());
    }
    static std::string SeriesValue(CChartPane& pane, int serie = 0) {
        const std::vector<KivChartSerie*> series =
            KivFolder::GetMembersOfClass<KivChartSerie>(&pane.GetDocument().GetChart()->GetSeries());
        return std::string(series.at(static_cast<std::size_t>(serie))->GetValue().GetStringAt(0).GetView());
    }
    std::vector<double> Recorded(const char* path) {
        auto* output = dynamic_cast<KivFloat*>(worker->GetMainFolder()->FindMemberPath(path));
        return output != nullptr ? output->Data().ElementVector() : std::vector<double>{};
    }
    // The tree's item of a dotted path, its branches opened, pressed with the mouse.
    void Press(CChartPane& pane, const std::string& path) {
        CExpTreeOutVarView& tree = Tree(pane);
        QTreeWidgetItem* item = tree.SelectItemByPath(ANamePath(path));
        ASSERT_NE(item, nullptr) << path;
        KivTreeCtrl& control = tree.GetTreeCtrl();
        control.scrollToItem(item);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
        Settle();
    }
    // Waits for a frame of the view drawn after the action (one with the model's scene updated
    // when asked).
    bool Drawn(CExplorerChartView2Gen& view, const std::function<void()>& action, bool modelFrame = true) {
        const auto count = [&] { return modelFrame ? view.GetModelFrameCount() : view.GetFrameCount(); };
        const std::int64_t before = count();
        action();
        return Until([&] { return count() > before; });
    }

    // The scene point of a chart value: the box transform of the chart's last layout.
    static osg::Vec3d ScenePoint(const KivChart& chart, double abscissa, double value) {
        const std::array<double, 3>& origin = chart.GetOriginOffset();
        return {(abscissa - chart.GetAxisMin(0)) * chart.GetAxisScale(0) + origin[0],
                (0.0 - chart.GetAxisMin(1)) * chart.GetAxisScale(1) + origin[1],
                (value - chart.GetAxisMin(2)) * chart.GetAxisScale(2) + origin[2]};
    }
    // Whether a pixel within one pixel of the point's projection has the colour (2 of 255 per
    // channel for the rounding of the colour's bytes).
    static bool ColourNear(const CModelView& view, const osg::Vec3d& point, const Rgb& colour) {
        const ZEP::ZEPView& record = view.GetView();
        const osg::Vec3d ndc =
            point * (CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record));
        const osg::Vec3d window(record.viewportX0 + (ndc.x() + 1.0) * 0.5 * record.viewportWidth,
                                record.viewportY0 + (ndc.y() + 1.0) * 0.5 * record.viewportHeight, 0.0);
        return viewgltest::AnyPixelNear(view, window, [&colour](const Rgb& p) {
            return std::abs(p[0] - colour[0]) <= 2 && std::abs(p[1] - colour[1]) <= 2 &&
                   std::abs(p[2] - colour[2]) <= 2;
        });
    }
    // The recorded times at which the view does not show the angle in the series colour.
    static std::vector<double> AnglePointsMissing(CChartPane& pane, const std::vector<double>& times) {
        std::vector<double> missing;
        for (const double t : times)
            if (!ColourNear(pane.GetChartView(),
                            ScenePoint(*pane.GetDocument().GetChart(), t, LinearTheta(t)),
                            kFirstSeriesColour))
                missing.push_back(t);
        return missing;
    }
    // The data grid's row of the title checked sample by sample against the function of the
    // recorded times, to the printed digits.
    static void ExpectRowSamples(CChartDataGridView& grid, const std::string& title,
                                 const std::vector<double>& t, const std::function<double(double)>& expected,
                                 double methodError) {
        const Texts titles = Column(grid, 1);
        const auto found = std::find(titles.begin(), titles.end(), title);
        ASSERT_NE(found, titles.end()) << title;
        const auto row = static_cast<std::size_t>(found - titles.begin());
        ASSERT_EQ(grid.GetColumnCount(), 4 + static_cast<int>(t.size()));
        for (std::size_t j = 0; j < t.size(); ++j) {
            const std::string text = Shown(grid, row, 4 + static_cast<int>(j));
            EXPECT_NEAR(std::stod(text), expected(t[j]), HalfLastDigit(text) + methodError)
                << title << " " << j;
        }
    }
};

// The user presses the hinge angle in "Chart 1"'s output tree after a run: it becomes the
// "Value" of Series0, the axis-selection grid's "Value" row names it, the chart view draws its
// curve in the series colour at the recorded points and the data grid shows its numbers. A
// folder pressed before and after changes no axis.
TEST_F(ChartPaneFrame, PressingTheHingeAngleInTheOutputTreePlotsItInTheViewAndTheDataGrid) {
    LoadPendulum();
    CChartPane& pane = Pane(3001);
    ShowPane(pane);
    // The data view on through its toolbar button.
    QAction* dataView = pane.GetToolBar().GetAction(CChartToolBarView::DataView);
    ASSERT_NE(dataView, nullptr);
    dataView->trigger();
    ASSERT_TRUE(pane.GetDocument().GetDataViewOn().IsOn());
    RunKinematics();
    ASSERT_EQ(pane.GetDocument().GetSelectedSerieName(), "Series0");
    ASSERT_EQ(Axes(pane).GetCurrentRow(), 2u);
    ASSERT_EQ(Column(Axes(pane), 0), (Texts{"Abscissa", "Abscissa2", "Value"}));

    // A folder: no axis changes.
    Press(pane, "Main.Study.Output.Hinge");
    EXPECT_EQ(SeriesValue(pane), "");
    EXPECT_EQ(Axes(pane).GetRow(2)->GetCell(1)->text, "");
    EXPECT_EQ(Data(pane).GetValueRowCount(), 0);

    // The hinge angle.
    CExplorerChartView2Gen& view = pane.GetChartView();
    ASSERT_TRUE(Drawn(view, [&] { Press(pane, kHingeAngle); }));
    Settle();
    EXPECT_EQ(SeriesValue(pane), kHingeAngle);
    EXPECT_EQ(Axes(pane).GetRow(2)->GetCell(1)->text, kHingeAngle);
    EXPECT_EQ(Axes(pane).GetCurrentRow(), 2u);

    const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(t.size(), 10u);
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{});

    // The data grid below the view, its rows with the recorded numbers (the driver is met to the
    // kinematic tolerance, 1e-12, far below the printed digits).
    EXPECT_TRUE(Data(pane).isVisible());
    EXPECT_GT(Data(pane).height(), 0);
    EXPECT_EQ(Column(Data(pane), 1), (Texts{"Data Abscissa", "Axis Abscissa", "Series0"}));
    ExpectRowSamples(
        Data(pane), "Axis Abscissa", t, [](double time) { return time; }, 1e-15);
    ExpectRowSamples(Data(pane), "Series0", t, LinearTheta, 1e-9);

    // A folder pressed afterwards keeps the angle.
    Press(pane, "Main.Study.Output");
    EXPECT_EQ(SeriesValue(pane), kHingeAngle);
    EXPECT_EQ(Axes(pane).GetRow(2)->GetCell(1)->text, kHingeAngle);
    EXPECT_EQ(Data(pane).GetValueRowCount(), 1);
}

// The user floats "Chart 1" with the float button of its caption and docks it again with "Dock"
// of the floating caption's window-position menu: after each move the view draws the curve again,
// and a value plotted afterwards is drawn too.
TEST_F(ChartPaneFrame, AChartFloatedAndDockedAgainKeepsDrawingItsCurves) {
    LoadPendulum();
    CChartPane& pane = Pane(3001);
    ShowPane(pane);
    RunKinematics();
    CExplorerChartView2Gen& view = pane.GetChartView();
    ASSERT_TRUE(Drawn(view, [&] { Press(pane, kHingeAngle); }));
    Settle();
    const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(t.size(), 10u);
    ASSERT_EQ(AnglePointsMissing(pane, t), std::vector<double>{});

    // The float button of the docked pane's caption.
    auto* floatButton = pane.findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    ASSERT_TRUE(floatButton->isVisible());
    ASSERT_TRUE(Drawn(view, [&] {
        QTest::mouseClick(floatButton, Qt::LeftButton);
        ASSERT_TRUE(
            Until([&] { return pane.isFloating() && view.isVisible() && view.context() != nullptr; }));
    }));
    Settle();
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{}) << "floating";

    // "Dock" in the floating caption's window-position menu.
    CustomMultiPaneFrameWnd* caption = pane.GetFloatingCaption();
    ASSERT_NE(caption, nullptr);
    QAction* const dock = menutest::MenuEntry(*caption->GetPositionMenu(), "Dock");
    ASSERT_NE(dock, nullptr);
    // Docked again, the pane is a tab of its group once more: the user brings it forward.
    ASSERT_TRUE(Drawn(view, [&] {
        dock->trigger();
        pane.raise();
        ASSERT_TRUE(
            Until([&] { return !pane.isFloating() && view.isVisible() && view.context() != nullptr; }));
    }));
    Settle();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{}) << "docked again";

    // Plotted again after the moves: the rate, then the angle.
    ASSERT_TRUE(Drawn(view, [&] { Press(pane, kHingeRate); }));
    ASSERT_TRUE(Drawn(view, [&] { Press(pane, kHingeAngle); }));
    Settle();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{}) << "plotted again";
}

// "Chart 1" keeps its series of the pendulum's hinge angle while other files load: a model
// without that output and a file that fails to parse add nothing of the chart's to the output
// (the parse error stands there alone); once the pendulum is loaded and run again the series
// finds its values again: the data grid shows its row and the view, which showed the series'
// message while the reloaded model had recorded nothing, draws its curve.
TEST_F(ChartPaneFrame, SeriesTheLoadedModelDoesNotHaveStayQuietUntilTheirValuesReturn) {
    LoadPendulum();
    CChartPane& pane = Pane(3001);
    ShowPane(pane);
    pane.GetDocument().SetDataViewOn(true);
    pane.UpdateDataView();
    RunKinematics();
    CExplorerChartView2Gen& view = pane.GetChartView();
    ASSERT_TRUE(Drawn(view, [&] { Press(pane, kHingeAngle); }));
    Settle();
    ASSERT_EQ(Data(pane).GetValueRowCount(), 1);

    filetest::WriteFile(folder / "other.kiv", "Main = {\n  KivVar Height = 1;\n};\n");
    filetest::WriteFile(folder / "broken.kiv", "Main = {\n  KivVar Height = ;\n};\n");
    struct Case {
        const char* file;
        bool loads;
    };
    for (const Case c : {Case{"other.kiv", true}, Case{"broken.kiv", false}, Case{"other.kiv", true}}) {
        SCOPED_TRACE(c.file);
        const int errors = log.Count("ERROR(");
        EXPECT_EQ(Load((folder / c.file).string()), c.loads);
        Settle();
        EXPECT_EQ(log.Count("OBJ.CHT"), 0) << log.Text();
        EXPECT_EQ(log.Count("ERROR(") - errors, c.loads ? 0 : 1) << log.Text();
        EXPECT_EQ(SeriesValue(pane), kHingeAngle);
        EXPECT_EQ(Data(pane).GetValueRowCount(), 0);
    }

    ASSERT_TRUE(Load((folder / "pendulum.kiv").string())) << log.Text();
    Settle();
    ASSERT_TRUE(Drawn(view, [&] { RunKinematics(); }));
    Settle();
    EXPECT_EQ(Data(pane).GetValueRowCount(), 1);
    EXPECT_EQ(log.Count("OBJ.CHT"), 0) << log.Text();
    // The view draws the curve again.
    const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(t.size(), 10u);
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{});
}

// A model's chart loaded into "Chart 1": the pane's document takes its series and settings, the
// series grid and the data grid show them, and the view draws the angle.
TEST_F(ChartPaneFrame, AModelsChartLoadedIntoChart1FillsItsDocumentAndIsShown) {
    LoadPendulum("  KivChart ModelChart = { Series = {\n"
                 "    KivChartSerie Angle = { Value = \"Main.Study.Output.Hinge.Pos\"; };\n"
                 "    KivChartSerie Rate = { Value = \"Main.Study.Output.Hinge.Vel\"; };\n"
                 "  }; Legend.Visible = Off; };\n");
    CChartPane& pane = Pane(3001);
    ShowPane(pane);
    pane.GetDocument().SetDataViewOn(true);
    pane.UpdateDataView();
    RunKinematics();
    auto* modelChart = dynamic_cast<KivChart*>(worker->GetMainFolder()->FindMemberPath("ModelChart"));
    ASSERT_NE(modelChart, nullptr);
    ASSERT_EQ(COutputDocument2Gen::CountChartSeries(&pane.GetDocument().GetChart()->GetSeries()), 1);

    CExplorerChartView2Gen& view = pane.GetChartView();
    ASSERT_TRUE(Drawn(view, [&] { pane.LoadChartDefinition(modelChart); }));
    Settle();
    ASSERT_EQ(COutputDocument2Gen::CountChartSeries(&pane.GetDocument().GetChart()->GetSeries()), 2);
    EXPECT_EQ(SeriesValue(pane, 0), kHingeAngle);
    EXPECT_EQ(SeriesValue(pane, 1), kHingeRate);
    EXPECT_TRUE(pane.GetDocument().GetChart()->GetVisible().IsOn());
    // The model's legend setting came too (no legend box over the curves' ends).
    EXPECT_EQ(pane.GetDocument().GetChart()->GetLegend().GetVisible().Data()[0],
              KivSwitchVar::GetSwitchStates()[0]);
    EXPECT_EQ(Column(Series(pane), 0), (Texts{"s0", "s1"}));
    EXPECT_EQ(Data(pane).GetValueRowCount(), 2);

    const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(t.size(), 10u);
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    EXPECT_EQ(AnglePointsMissing(pane, t), std::vector<double>{});
    // The chart keeps the window's proportions, not those of the model's chart.
    ASSERT_GT(view.height(), 0);
    EXPECT_DOUBLE_EQ(pane.GetDocument().GetChart()->GetStyle().GetSizes().Data()[0],
                     static_cast<double>(view.width()) / view.height());
    const Texts titles = Column(Data(pane), 1);
    ASSERT_EQ(titles.size(), 6u);
    ExpectRowSamples(Data(pane), titles[2], t, LinearTheta, 1e-9);
    ExpectRowSamples(
        Data(pane), titles[5], t, [](double) { return 1.0; }, 1e-9);
}

// What one pane's windows show, to tell whether an update reached them.
struct PaneState {
    std::size_t serieRows;
    std::string axisValue;
    Texts dataTitles;
    std::int64_t frames;
    bool operator==(const PaneState&) const = default;
};

PaneState StateOf(CChartPane& pane) {
    return {pane.GetSerieGridView()->GetRows().size(),
            pane.GetAxisSelGridView()->GetRows().size() > 2
                ? pane.GetAxisSelGridView()->GetRow(2)->GetCell(1)->text
                : "<no row>",
            [&] {
                Texts titles;
                for (const auto& row : pane.GetDataGridView()->GetRows())
                    titles.push_back(row->GetCell(1) != nullptr ? row->GetCell(1)->text : "<none>");
                return titles;
            }(),
            pane.GetChartView().GetFrameCount()};
}

// Two chart panes on screen, each plotting the angle. An update of one pane's document (hint 209),
// a series added in its series grid and a title typed there reach that pane's series grid,
// axis-selection grid, data grid and chart view, and leave the other pane's as they were.
TEST_F(ChartPaneFrame, APanesDocumentUpdatesReachItsOwnWindowsAndNoOtherPanes) {
    LoadPendulum();
    CChartPane& first = Pane(3001);
    CChartPane& second = Pane(3002);
    ShowPane(first);
    ShowPane(second, true);
    ASSERT_TRUE(first.GetChartView().isVisible());
    RunKinematics();
    for (CChartPane* pane : {&first, &second}) {
        pane->GetDocument().SetDataViewOn(true);
        pane->UpdateDataView();
        pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
            ACollectedStr::Collect(kHingeAngle));
        ASSERT_TRUE(Drawn(pane->GetChartView(), [pane] { pane->Refresh(); }));
    }
    Settle();
    ASSERT_EQ(StateOf(first).dataTitles, (Texts{"Data Abscissa", "Axis Abscissa", "Series0"}));
    ASSERT_EQ(StateOf(second).dataTitles, StateOf(first).dataTitles);

    // Hint 209 from the first pane's document, after a series was added to both documents behind
    // the windows' backs and selected there: the first pane's windows show the
    // documents' state, the second's keep theirs.
    for (CChartPane* pane : {&first, &second}) {
        KivChartSerie* rate = pane->GetDocument().AddSerie(false);
        rate->GetValue().SetStringValue(ACollectedStr::Collect(kHingeRate));
        pane->GetDocument().SetSelectedSerieNum(1);
    }
    const PaneState secondBefore = StateOf(second);
    const PaneState firstBefore = StateOf(first);
    EXPECT_EQ(firstBefore.serieRows, 1u);
    ASSERT_TRUE(Drawn(
        first.GetChartView(),
        [&] { GetUpdateManager().Notify(&first.GetDocument(), HintApplicationStateRestored, nullptr); },
        false));
    Settle();
    EXPECT_EQ(StateOf(first).serieRows, 2u);
    EXPECT_EQ(StateOf(first).dataTitles.size(), 6u);
    EXPECT_EQ(StateOf(first).axisValue, kHingeRate);
    EXPECT_EQ(firstBefore.axisValue, kHingeAngle);
    EXPECT_EQ(StateOf(second), secondBefore);

    // The second pane's own update brings it level.
    ASSERT_TRUE(Drawn(
        second.GetChartView(),
        [&] { GetUpdateManager().Notify(&second.GetDocument(), HintApplicationStateRestored, nullptr); },
        false));
    Settle();
    EXPECT_EQ(StateOf(second).serieRows, 2u);
    EXPECT_EQ(StateOf(second).dataTitles, StateOf(first).dataTitles);

    // "Add" in the first pane's series grid menu: its series is selected and the first pane's
    // axis-selection grid shows its three members with "Value" current (hint 106 through the
    // pane's group); the second pane's grids keep the series they show.
    const PaneState secondBeforeAdd = StateOf(second);
    KivObject* secondAxisObject = second.GetAxisSelGridView()->GetRow(2)->object;
    Series(first).BuildContextMenu()->actions().at(0)->trigger();
    Settle();
    ASSERT_EQ(StateOf(first).serieRows, 3u);
    EXPECT_EQ(first.GetDocument().GetSelectedSerieNum(), 2);
    auto* added =
        dynamic_cast<KivChartSerie*>(first.GetDocument().GetChart()->GetSeries().FindByPath("Series2"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(first.GetAxisSelGridView()->GetRow(2)->object, &added->GetValue());
    EXPECT_EQ(first.GetAxisSelGridView()->GetCurrentRow(), 2u);
    EXPECT_EQ(second.GetAxisSelGridView()->GetRow(2)->object, secondAxisObject);
    EXPECT_EQ(second.GetDocument().GetSelectedSerieNum(), 1);
    EXPECT_EQ(StateOf(second).serieRows, secondBeforeAdd.serieRows);
    EXPECT_EQ(StateOf(second).dataTitles, secondBeforeAdd.dataTitles);

    // A title typed into the first pane's series grid over Series0: its data grid and view follow,
    // the second pane's do not.
    Series(first).SelectRow(0);
    Settle();
    const PaneState secondBeforeTitle = StateOf(second);
    ASSERT_TRUE(Drawn(first.GetChartView(), [&] {
        Series(first).ActivateSelectedRow();
        ASSERT_TRUE(Series(first).GetCellEdit().IsOpen());
        Series(first).GetCellEdit().GetWindow()->setText("Knee");
        QTest::keyClick(Series(first).GetCellEdit().GetWindow(), Qt::Key_Return);
    }));
    Settle();
    EXPECT_EQ(Column(Series(first), 1).at(0), "Knee");
    EXPECT_EQ(StateOf(first).dataTitles.at(2), "Knee");
    EXPECT_EQ(StateOf(second).dataTitles, secondBeforeTitle.dataTitles);
    EXPECT_EQ(StateOf(second).dataTitles.at(2), "Series0");
    EXPECT_EQ(Column(Series(second), 1).at(0), "Series0");
    EXPECT_EQ(StateOf(second).frames, secondBeforeTitle.frames);
}

// A pane put into one of the main window's lists that, when refreshed, records its name and what
// the real pane before it shows at that moment.
class RecordingPane : public DockablePaneBasicWnd {
public:
    RecordingPane(std::string name, std::vector<std::string>& order, std::function<std::string()> before)
        : DockablePaneBasicWnd(QString::fromStdString(name), 9999, nullptr), m_name(std::move(name)),
          m_order(order), m_before(std::move(before)) {}
    void Refresh() override { m_order.push_back(m_name + ": " + m_before()); }

private:
    std::string m_name;
    std::vector<std::string>& m_order;
    std::function<std::string()> m_before;
};

// RefreshAllViews: every model-view pane redraws its properties (the two shown ones draw a frame
// at once), then every chart pane refills its grids from its document, each in its list's order:
// a recording pane after each real one sees that pane already refreshed and the next one not yet.
TEST_F(ChartPaneFrame, RefreshAllViewsGoesThroughEachModelViewThenEachChartPaneInListOrder) {
    LoadPendulum();
    auto* firstView = qobject_cast<CModelViewPane*>(frame->GetPane(2001));
    auto* secondView = qobject_cast<CModelViewPane*>(frame->GetPane(2002));
    ASSERT_NE(firstView, nullptr);
    ASSERT_NE(secondView, nullptr);
    // The second view beside the others (out of its tab group first), the first in front of its
    // tab group: both in sight.
    frame->removeDockWidget(secondView);
    frame->addDockWidget(Qt::RightDockWidgetArea, secondView);
    frame->resizeDocks({secondView}, {400}, Qt::Vertical);
    secondView->show();
    firstView->show();
    firstView->raise();
    ASSERT_TRUE(Until([&] { return firstView->GetView().isVisible() && secondView->GetView().isVisible(); }));
    Settle();
    // Each chart document gets a series with a value behind its grids' backs: a pane's data grid
    // shows its rows once the pane is refreshed.
    for (const int id : {3001, 3002, 3003, 3004}) {
        CChartPane& pane = Pane(id);
        pane.GetDocument().GetSelectedSerie()->GetValue().SetStringValue(ACollectedStr::Collect(kHingeAngle));
        ASSERT_EQ(pane.GetDataGridView()->GetValueRowCount(), 0) << id;
    }
    const std::int64_t firstFrames = firstView->GetView().GetFrameCount();
    const std::int64_t secondFrames = secondView->GetView().GetFrameCount();
    const auto drew = [](CModelViewPane* pane, std::int64_t before) {
        return pane->GetView().GetFrameCount() > before ? std::string("drawn") : std::string("not drawn");
    };
    const auto rows = [this](int id) {
        return "rows " + std::to_string(Pane(id).GetDataGridView()->GetValueRowCount());
    };

    std::vector<std::string> order;
    const std::vector<DockablePaneBasicWnd*> modelViews = frame->modelViewPanes;
    const std::vector<DockablePaneBasicWnd*> charts = frame->chartPanes;
    ASSERT_EQ(modelViews.size(), 4u);
    ASSERT_EQ(charts.size(), 4u);
    RecordingPane afterFirstView("after 2001", order, [&] {
        return drew(firstView, firstFrames) + ", 2002 " + drew(secondView, secondFrames);
    });
    RecordingPane afterSecondView("after 2002", order,
                                  [&] { return drew(secondView, secondFrames) + ", " + rows(3001); });
    RecordingPane afterFirstChart("after 3001", order, [&] { return rows(3001) + ", 3002 " + rows(3002); });
    RecordingPane afterLastChart("after 3004", order, [&] { return rows(3003) + ", " + rows(3004); });
    frame->modelViewPanes = {modelViews[0],    &afterFirstView, modelViews[1],
                             &afterSecondView, modelViews[2],   modelViews[3]};
    frame->chartPanes = {charts[0], &afterFirstChart, charts[1], charts[2], charts[3], &afterLastChart};
    frame->RefreshAllViews();
    frame->modelViewPanes = modelViews;
    frame->chartPanes = charts;
    EXPECT_EQ(order,
              (std::vector<std::string>{"after 2001: drawn, 2002 not drawn", "after 2002: drawn, rows 0",
                                        "after 3001: rows 1, 3002 rows 0", "after 3004: rows 1, rows 1"}));
}

} // namespace
