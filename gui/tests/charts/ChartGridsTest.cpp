// The grids of a chart pane on the pendulum, driven through the real widgets on Qt's offscreen
// platform: the series grid's rows, commands and titles, the axis-selection grid's rows and copy
// keys, and the data grid's rows, names, samples before and after a run, and its copy of the
// chart's table (in a German locale read back by Python).

#include "gui/browser/ZavuvGridEditors.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/browser/GridTestSupport.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QFocusEvent>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using gridtest::Column;
using gridtest::HalfLastDigit;
using gridtest::Shown;
using gridtest::Texts;

constexpr const char* kHingeAngle = "Main.Study.Output.Hinge.Pos";

// The pendulum's hinge angle: the driver's theta0 + omega0 t.
double Theta(double t) {
    return 0.5 + t;
}

// A German locale made with localedef in a folder of the test's own, found through LOCPATH and
// chosen for the process's default locale (std::locale("")) through LC_ALL.
class GermanLocale {
public:
    explicit GermanLocale(const std::filesystem::path& folder) : m_folder(folder / "locales") {
        std::filesystem::create_directories(m_folder);
        const std::string command =
            "localedef -i de_DE -f ISO-8859-1 '" + (m_folder / "de_DE").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", m_folder.c_str(), 1);
        setenv("LC_ALL", "de_DE", 1);
        try {
            m_active = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point() == ',';
        } catch (const std::runtime_error&) {
            m_active = false;
        }
    }
    ~GermanLocale() {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
    }
    bool Active() const { return m_active; }

private:
    std::filesystem::path m_folder;
    bool m_active = false;
};

class ChartGridsTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        withFrame = false;
        enginetest::EngineTest::SetUp();
        area = std::make_unique<QWidget>();
        area->resize(900, 600);
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), guiApp);
        grids = std::make_unique<ChartPaneGrids>(*pane, area.get(), area.get(), area.get());
        grids->JoinPaneGroup();
        Series().resize(200, 200);
        Axes().resize(400, 120);
        Data().resize(900, 300);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        grids.reset();
        pane.reset();
        area.reset();
        enginetest::EngineTest::TearDown();
    }
    CChartSerieGridView& Series() { return grids->GetSerieGrid(); }
    CAxisSelGridView& Axes() { return grids->GetAxisSelGrid(); }
    CChartDataGridView& Data() { return grids->GetDataGrid(); }
    COutputDocument2Gen& Document() { return pane->GetDocument(); }
    std::vector<KivChartSerie*> ChartSeries() {
        return KivFolder::GetMembersOfClass<KivChartSerie>(&Document().GetChart()->GetSeries());
    }
    std::filesystem::path Pendulum(int steps) {
        std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum10.kiv", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("nStep = 10;");
        EXPECT_NE(at, std::string::npos);
        text.replace(at, 11, "nStep = " + std::to_string(steps) + ";");
        const std::filesystem::path file = folder / "pendulum.kiv";
        filetest::WriteFile(file, text);
        return file;
    }
    void LoadPendulum(int steps = 10) {
        ASSERT_TRUE(Load(Pendulum(steps).string())) << log.Text();
        Document().GetSelectedSerie()->GetValue().SetStringAt(ACollectedStr::Collect(kHingeAngle), 0);
    }
    KivOutputFolder* StudyOutput() {
        return dynamic_cast<KivOutputFolder*>(
            KivlangApp::GetApp()->GetMainFolder().FindMemberPath("Study.Output"));
    }
    // Runs the kinematic analysis of `steps` states and waits until the last one is recorded.
    void RunKinematics(int steps = 10) {
        KivObject* kinematics = KivlangApp::GetApp()->GetMainFolder().FindMemberPath("Study.Kinematics");
        ASSERT_NE(kinematics, nullptr);
        ASSERT_TRUE(ChooseAndRun(kinematics));
        KivOutputFolder* output = StudyOutput();
        ASSERT_TRUE(output != nullptr && output->IsStateDataComplete(steps - 1));
    }
    std::vector<double> Recorded(const char* path) {
        auto* output = dynamic_cast<KivFloat*>(KivlangApp::GetApp()->GetMainFolder().FindMemberPath(path));
        return output != nullptr ? output->Data().ElementVector() : std::vector<double>{};
    }
    // The row whose "Title" cell (column 1) is the text; -1 when none.
    static int RowTitled(const ZavuvGridView& grid, const std::string& title, int from = 0) {
        const Texts titles = Column(grid, 1);
        for (std::size_t i = static_cast<std::size_t>(from); i < titles.size(); ++i)
            if (titles[i] == title)
                return static_cast<int>(i);
        return -1;
    }

    std::unique_ptr<QWidget> area;
    std::unique_ptr<CChartPane> pane;
    std::unique_ptr<ChartPaneGrids> grids;
};

TEST_F(ChartGridsTest, TheSeriesGridAddsDeletesAndSelectsSeries) {
    // One series: its row, and "Delete" disabled (command and menu item).
    EXPECT_EQ(Column(Series(), 0), Texts{"s0"});
    EXPECT_EQ(Column(Series(), 1), Texts{"Series0"});
    EXPECT_FALSE(Series().IsCommandEnabled(CChartSerieGridView::DeleteCommand));
    std::unique_ptr<QMenu> menu = Series().BuildContextMenu();
    Texts items;
    for (QAction* action : menu->actions())
        items.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(items, (Texts{"Add", "Delete (off)", "Delete All"}));
    EXPECT_TRUE(Series().OnCmdMsg(CChartSerieGridView::DeleteCommand));
    EXPECT_EQ(ChartSeries().size(), 1u);

    // "Add" twelve times through the commands and the menu: the row of Series12 shows "s12" (the
    // name less its first five characters); the last one is selected.
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(Series().OnCmdMsg(i % 2 == 0 ? CChartSerieGridView::AddCommand
                                                 : CChartSerieGridView::NewSeriesCommand));
    Series().BuildContextMenu()->actions().at(0)->trigger();
    ASSERT_EQ(Series().GetRows().size(), 13u);
    EXPECT_EQ(Column(Series(), 0).at(12), "s12");
    EXPECT_EQ(ChartSeries().at(12)->GetName().GetView(), "Series12");
    EXPECT_EQ(Series().GetCurrentRow(), 12u);
    EXPECT_EQ(Document().GetSelectedSerieNum(), 12);
    EXPECT_TRUE(Series().BuildContextMenu()->actions().at(1)->isEnabled());

    // "Delete All" on several: one new Series0, selected, "SelectedSerieNum" 0.
    Series().BuildContextMenu()->actions().at(2)->trigger();
    ASSERT_EQ(ChartSeries().size(), 1u);
    EXPECT_EQ(ChartSeries().at(0)->GetName().GetView(), "Series0");
    EXPECT_EQ(Document().GetSelectedSerieNum(), 0);
    EXPECT_EQ(Series().GetCurrentRow(), 0u);

    // Two series, the second deleted: the first is selected.
    Series().OnCmdMsg(CChartSerieGridView::AddCommand);
    ASSERT_EQ(Series().GetCurrentRow(), 1u);
    Series().OnCmdMsg(CChartSerieGridView::DeleteCommand);
    EXPECT_EQ(Column(Series(), 0), Texts{"s0"});
    EXPECT_EQ(Series().GetCurrentRow(), 0u);
    EXPECT_EQ(Document().GetSelectedSerieNum(), 0);

    // Three series, the middle one deleted while selected: the first is selected, the last one
    // is now Series1.
    Series().OnCmdMsg(CChartSerieGridView::AddCommand);
    Series().OnCmdMsg(CChartSerieGridView::AddCommand);
    KivChartSerie* last = ChartSeries().at(2);
    Series().SelectRow(1);
    Series().OnCmdMsg(CChartSerieGridView::DeleteCommand);
    EXPECT_EQ(Column(Series(), 0), (Texts{"s0", "s1"}));
    EXPECT_EQ(ChartSeries().at(1), last);
    EXPECT_EQ(Series().GetCurrentRow(), 0u);
    EXPECT_EQ(Document().GetSelectedSerieNum(), 0);
}

// Selecting a series (hint 106 from the series grid) shows its three selections in the
// axis-selection grid with "Value" current.
TEST_F(ChartGridsTest, ANewSelectedSeriesShowsItsThreeSelectionsWithValueCurrent) {
    EXPECT_EQ(Column(Axes(), 0), (Texts{"Abscissa", "Abscissa2", "Value"}));
    KivChartSerie* added = Series().AddSerie(false);
    added->GetValue().SetStringAt(ACollectedStr::Collect("Main.X.y"), 0);
    Series().SelectRow(1);
    ASSERT_EQ(Axes().GetRows().size(), 3u);
    EXPECT_EQ(Axes().GetRow(0)->object, &added->GetAbscissa());
    EXPECT_EQ(Axes().GetRow(1)->object, &added->GetAbscissa2());
    EXPECT_EQ(Axes().GetRow(2)->object, &added->GetValue());
    EXPECT_EQ(Axes().GetCurrentRow(), 2u);
    EXPECT_EQ(Column(Axes(), 1), (Texts{"", "", "Main.X.y"}));
    // Back to the first series.
    Axes().SetSelectedRowIndex(0);
    Series().SelectRow(0);
    EXPECT_EQ(Axes().GetRow(2)->object, &ChartSeries().at(0)->GetValue());
    EXPECT_EQ(Axes().GetCurrentRow(), 2u);
}

TEST_F(ChartGridsTest, TitlesAreTypedIntoTheSeriesGridAndRefreshThePartners) {
    LoadPendulum();
    RunKinematics();
    Series().ShowObject(nullptr);
    Series().SelectRow(0);
    Data().Refresh();
    KivChartSerie* serie = ChartSeries().at(0);
    ASSERT_GE(RowTitled(Data(), "Series0"), 0);

    // An empty title changes nothing.
    Series().SetCellText("");
    EXPECT_EQ(serie->GetTitle().GetStringAt(0).GetView(), "Series0");
    EXPECT_EQ(Column(Series(), 1), Texts{"Series0"});

    // A typed title: the series, its cell, the axis-selection grid's texts and the data grid.
    Axes().GetRow(2)->GetCell(1)->text = "stale";
    Series().SetCellText("Knee");
    EXPECT_EQ(serie->GetTitle().GetStringAt(0).GetView(), "Knee");
    EXPECT_EQ(Column(Series(), 1), Texts{"Knee"});
    EXPECT_EQ(Axes().GetRow(2)->GetCell(1)->text, kHingeAngle);
    EXPECT_GE(RowTitled(Data(), "Knee"), 0);
    EXPECT_EQ(RowTitled(Data(), "Series0"), -1);

    // Through the editor: activating the row opens it over the title, Enter commits.
    Series().ActivateSelectedRow();
    ASSERT_TRUE(Series().GetCellEdit().IsOpen());
    Series().GetCellEdit().GetWindow()->setText("Hip");
    Series().GetCellEdit().Commit();
    EXPECT_EQ(serie->GetTitle().GetStringAt(0).GetView(), "Hip");
    EXPECT_GE(RowTitled(Data(), "Hip"), 0);
}

TEST_F(ChartGridsTest, CtrlCAndCtrlShiftCCopyTheSelectionOrItsLastName) {
    ChartSeries().at(0)->GetValue().SetStringAt(ACollectedStr::Collect("Main.Study.Output.t"), 0);
    Axes().OnAxisSelGridUpdate(nullptr, HintChartSeriesChosen, nullptr);
    ASSERT_EQ(Axes().GetCurrentRow(), 2u);
    QClipboard& clipboard = *QGuiApplication::clipboard();

    QTest::keyPress(&Axes(), Qt::Key_Control);
    QTest::keyPress(&Axes(), Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyClick(&Axes(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard.text().toStdString(), "t");
    QTest::keyRelease(&Axes(), Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_FALSE(Axes().IsShiftHeld());
    QTest::keyClick(&Axes(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.text().toStdString(), "Main.Study.Output.t");
    QTest::keyRelease(&Axes(), Qt::Key_Control);
    EXPECT_FALSE(Axes().IsCtrlHeld());

    // Losing the focus with Ctrl and Shift held clears both: C alone copies nothing afterwards.
    QTest::keyPress(&Axes(), Qt::Key_Control);
    QTest::keyPress(&Axes(), Qt::Key_Shift, Qt::ControlModifier);
    ASSERT_TRUE(Axes().IsCtrlHeld() && Axes().IsShiftHeld());
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(&Axes(), &focusOut);
    EXPECT_FALSE(Axes().IsCtrlHeld());
    EXPECT_FALSE(Axes().IsShiftHeld());
    clipboard.setText("kept");
    QTest::keyClick(&Axes(), Qt::Key_C);
    EXPECT_EQ(clipboard.text().toStdString(), "kept");
}

// Before the first run every axis-abscissa and value sample shows "x"; after it the value row
// shows the hinge angle at the recorded times, as printed.
TEST_F(ChartGridsTest, TheDataGridShowsXBeforeTheRunAndTheAngleAfterIt) {
    LoadPendulum();
    // The angle picked as an output object for the "Value" row.
    Axes().OnAxisSelGridUpdate(nullptr, HintValuesChanged, nullptr);
    Axes().AssignObject(KivlangApp::GetApp()->GetMainFolder().FindMemberPath("Study.Output.Hinge.Pos"));
    EXPECT_EQ(Axes().GetRow(2)->GetCell(1)->text, kHingeAngle);
    ASSERT_EQ(Column(Data(), 1), (Texts{"Data Abscissa", "Axis Abscissa", "Series0"}));
    const int samples = Data().GetColumnCount() - 4;
    ASSERT_GT(samples, 0);
    for (std::size_t row : {1u, 2u})
        for (int j = 0; j < samples; ++j)
            EXPECT_EQ(Shown(Data(), row, 4 + j), "x") << row << " " << j;

    RunKinematics();
    // The rows made before the run read the run's numbers through their outputs (the run sized
    // the outputs' storage anew).
    const std::vector<double> recorded = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(recorded.size(), 10u);
    for (int j = 0; j < std::min(samples, 10); ++j) {
        const std::string text = Shown(Data(), 2, 4 + j);
        EXPECT_NEAR(std::stod(text), Theta(recorded[static_cast<std::size_t>(j)]), HalfLastDigit(text) + 1e-9)
            << text;
    }
    Data().Refresh();
    ASSERT_EQ(Column(Data(), 1), (Texts{"Data Abscissa", "Axis Abscissa", "Series0"}));
    EXPECT_EQ(Column(Data(), 0), (Texts{"s0", "s0", "s0"}));
    EXPECT_EQ(Column(Data(), 3),
              (Texts{"Main.Study.Output.Abscissa.t[0..9]", "Main.Study.Output.Abscissa.t[0..9]",
                     "Main.Study.Output.Hinge.Pos[0..9]"}));
    const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
    ASSERT_EQ(t.size(), 10u);
    ASSERT_EQ(Data().GetColumnCount(), 4 + 10);
    for (int j = 0; j < 10; ++j) {
        for (std::size_t row : {0u, 1u}) {
            const std::string text = Shown(Data(), row, 4 + j);
            EXPECT_NEAR(std::stod(text), t[static_cast<std::size_t>(j)], HalfLastDigit(text) + 1e-15) << text;
        }
        const std::string text = Shown(Data(), 2, 4 + j);
        EXPECT_NEAR(std::stod(text), Theta(t[static_cast<std::size_t>(j)]), HalfLastDigit(text) + 1e-9)
            << text;
    }
    // Every sample column at least 40 pixels wide.
    const auto& layout = Data().GetColumnLayout();
    for (std::size_t c = 5; c < layout.size(); ++c)
        EXPECT_GE(layout[c].position - layout[c - 1].position, 40) << c;
    EXPECT_EQ(Data().GetValueRowCount(), 1);
}

// A series of three value rows is titled "Title[0]" to "Title[2]"; a data abscissa of 101 samples
// is named "...[0..100]"; two series number their legend pictures on.
TEST_F(ChartGridsTest, ValueRowsAreNumberedAndNamedAfterTheirSamples) {
    LoadPendulum(101);
    RunKinematics(101);
    Series().AddSerie(false)->GetValue().SetStringAt(ACollectedStr::Collect("Main.Study.Output.Rod.r"), 0);
    Data().Refresh();
    EXPECT_EQ(Column(Data(), 1), (Texts{"Data Abscissa", "Axis Abscissa", "Series0", "Data Abscissa",
                                        "Axis Abscissa", "Series1[0]", "Series1[1]", "Series1[2]"}));
    EXPECT_EQ(Column(Data(), 0), (Texts{"s0", "s0", "s0", "s1", "s1", "s1", "s1", "s1"}));
    EXPECT_EQ(Column(Data(), 3).at(0), "Main.Study.Output.Abscissa.t[0..100]");
    EXPECT_EQ(Column(Data(), 3).at(6), "Main.Study.Output.Rod.r[0..100][1]");
    std::vector<int> tags;
    for (const auto& row : Data().GetRows())
        tags.push_back(row->tag);
    EXPECT_EQ(tags, (std::vector<int>{-1, -1, 0, -1, -1, 1, 2, 3}));
    EXPECT_EQ(Data().GetColumnCount(), 4 + 101);
    EXPECT_EQ(Data().GetValueRowCount(), 4);
}

// A value whose samples are 3 x 4 arrays gives twelve value rows, each named by its element's
// indices; element 7 is [1][3].
TEST_F(ChartGridsTest, AnArrayValueGivesARowPerElementNamedByItsIndices) {
    std::filesystem::path file = Pendulum(10);
    std::string text = filetest::ReadFile(file);
    const std::size_t at = text.find("tEnd = 1.0;");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "KivMatrix Tab = {{Main.Hinge.Pos[0], 1.0, 2.0, 3.0}, {4.0, 5.0, 6.0, 7.0}, "
                    "{8.0, 9.0, 10.0, 11.0 + Main.Hinge.Pos[0]}};\n    ");
    filetest::WriteFile(file, text);
    ASSERT_TRUE(Load(file.string())) << log.Text();
    RunKinematics();
    ChartSeries().at(0)->GetValue().SetStringAt(ACollectedStr::Collect("Main.Study.Output.Tab"), 0);
    Data().Refresh();
    ASSERT_EQ(Data().GetValueRowCount(), 12) << log.Text();
    const Texts names = Column(Data(), 3);
    const Texts titles = Column(Data(), 1);
    ASSERT_EQ(names.size(), 2u + 12u);
    EXPECT_EQ(titles.at(2 + 7), "Series0[7]");
    EXPECT_EQ(names.at(2 + 7), "Main.Study.Output.Tab[0..9][1][3]");
    EXPECT_EQ(names.at(2 + 11), "Main.Study.Output.Tab[0..9][2][3]");
    EXPECT_DOUBLE_EQ(std::stod(Shown(Data(), 2 + 7, 4 + 3)), 7.0);
}

// The element names of a value whose samples are arrays, as numpy.unravel_index gives them.
TEST(ChartDataGridNames, ArrayElementsAreNamedByTheirIndicesAsNumpyUnravelsThem) {
    std::string mine;
    for (int k = 0; k < 12; ++k)
        mine += CChartDataGridView::ValueRowName("v", 5, {3, 4}, k) + "\n";
    const auto numpy = registrytest::RunCommand(
        "/usr/bin/python3 -c \"import numpy as np\nfor k in range(12): print('v[0..4]' + "
        "''.join('[%d]' % i for i in np.unravel_index(k, (3, 4))))\" 2>&1");
    ASSERT_EQ(numpy.status, 0) << numpy.output;
    EXPECT_EQ(mine, numpy.output);
    EXPECT_EQ(CChartDataGridView::ValueRowName("v", 5, {3, 4}, 7), "v[0..4][1][3]");
    const struct {
        std::vector<std::int32_t> sizes;
        int element;
        const char* name;
    } cases[] = {
        {{}, 0, "v[0..4]"},              // a scalar: no element index
        {{1}, 0, "v[0..4]"},             // one element per sample
        {{3}, 2, "v[0..4][2]"},          //
        {{2, 0, 3}, 1, "v[0..4][0][?]"}, // an empty dimension ends the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(CChartDataGridView::ValueRowName("v", 5, c.sizes, c.element), c.name);
    EXPECT_EQ(CChartDataGridView::NormaliseName("Main.Study.Output.t"), "Main.Study.Output.t");
}

TEST_F(ChartGridsTest, CopyStopsAtTheGridAndCtrlCCopiesTheTableInTheUsersLocale) {
    LoadPendulum();
    RunKinematics();
    Data().Refresh();
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText("before");
    EXPECT_TRUE(Data().OnCmdMsg(CChartDataGridView::CopyCommand));
    EXPECT_FALSE(Data().OnCmdMsg(57633));
    EXPECT_EQ(clipboard.text().toStdString(), "before");

    GermanLocale german(folder);
    if (!german.Active())
        GTEST_SKIP() << "no German locale could be made (localedef missing)";
    QTest::keyClick(&Data(), Qt::Key_C, Qt::ControlModifier);
    const std::string table = clipboard.text().toStdString();
    ASSERT_NE(table, "before");
    EXPECT_NE(table.find("\t"), std::string::npos);
    EXPECT_NE(table.find(",000000000000000e+00"), std::string::npos) << table;
    EXPECT_EQ(table.find("0.000000000000000e+00"), std::string::npos) << table;

    // Python reads it back: tab-separated, commas for points, the angle at the recorded times.
    const std::filesystem::path file = folder / "clipboard.txt";
    filetest::WriteFile(file, table);
    const auto check = registrytest::RunCommand("/usr/bin/python3 -c \"import sys\nrows = [l.split('\\t') "
                                                "for l in open(sys.argv[1]).read().splitlines()]\n"
                                                "assert rows[1] == ['AXIS0', 'OUTPUT'], rows[1]\nvalues = "
                                                "[[float(c.replace(',', '.')) for c in r] for r "
                                                "in rows[3:]]\nassert len(values) == 10, len(values)\nfor t, "
                                                "v in values: assert abs(v - (0.5 + t)) < 1e-9, "
                                                "(t, v)\nprint('ok')\" '" +
                                                file.string() + "' 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "ok\n");
}

} // namespace
