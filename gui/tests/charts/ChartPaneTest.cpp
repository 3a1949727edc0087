// The chart pane without drawing: its windows in their places and the layout of the right side,
// the failure of a window that cannot be made, the refresh order, and the chart document kept in
// the settings storage with the window layout.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/app/CMainFrame.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include <QApplication>
#include <QSplitter>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The browser's windows as plain widgets whose needs and calls the test sets and counts.
struct FakeWindows {
    // Both heights are read through the factory's functions at each call, so a test can change
    // them after the pane exists and the next layout sees the new values.
    int axisSelHeight = 40;
    int dataGridHeight = 120;
    bool makeDataGrid = true;
    // When false, the factory hands out a null axis-selection grid, which makes the creation of
    // the pane throw.
    bool makeAxisSelGrid = true;
    // Every refill and hint adds one entry in the order it happens. Creation fills it too, so a
    // test that looks at one later step clears it first.
    std::vector<std::string> calls;

    // The returned function and the functions it hands out all capture this object by pointer, so
    // it must stay in place and outlive the pane made with it.
    ChartPaneWindowFactory Factory() {
        // A QSplitter takes in a child widget when it is created, so the order of the two inner
        // grids here decides their index: the series grid is 0, the axis-selection grid 1. The
        // parents own the widgets.
        return [this](CChartPane&, QSplitter& outer, QSplitter& inner, QWidget& rightSide) {
            ChartPaneWindows windows;
            windows.outputTree = new QWidget(&outer);
            windows.serieGrid = new QWidget(&inner);
            windows.axisSelGrid = makeAxisSelGrid ? new QWidget(&inner) : nullptr;
            windows.dataGrid = makeDataGrid ? new QWidget(&rightSide) : nullptr;
            windows.axisSelGridNeededHeight = [this] { return axisSelHeight; };
            windows.dataGridNeededHeight = [this] { return dataGridHeight; };
            windows.refreshAxisSelTexts = [this] { calls.push_back("axis texts"); };
            windows.refillDataGrid = [this] { calls.push_back("data refill"); };
            windows.refillSerieGrid = [this] { calls.push_back("series refill"); };
            // Builds one listener per window name. It ignores the sender and the last argument and
            // logs only the name and the hint, as in "tree hint 0".
            const auto hears = [this](const char* who) {
                return [this, who](const void*, std::int64_t hint, void*) {
                    calls.push_back(std::string(who) + " hint " + std::to_string(hint));
                };
            };
            windows.treeUpdate = hears("tree");
            windows.axisSelGridUpdate = hears("axis");
            windows.serieGridUpdate = hears("series");
            windows.dataGridUpdate = hears("data");
            return windows;
        };
    }
};

// Makes the pane on the fake windows, with its own application object and a settings storage that
// a test opens only if it needs one.
class ChartPaneTest : public guitest::GuiTest {
protected:
    // The base class goes first because the folder used here comes from it. Its own application
    // object is dropped before the one with settings takes its place, and the QApplication must
    // exist before the first widget.
    void SetUp() override {
        guitest::GuiTest::SetUp();
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
        application = std::make_unique<QApplication>(argc, argv);
    }
    // The pane goes first: its widgets need the QApplication and it holds a raw pointer to guiApp.
    // The settings storage is shared by the process, so it is reset to keep one test's records
    // from the next.
    void TearDown() override {
        pane.reset();
        SettingsStorageImpl().ResetForTests();
        application.reset();
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    // The id becomes part of the key the document is stored under, so tests that save choose their
    // own. A second call replaces the earlier pane.
    CChartPane& MakePane(int id = 3001) {
        pane = std::make_unique<CChartPane>("Chart", id, nullptr, windows.Factory(), guiApp.get());
        return *pane;
    }
    // The document is changed first because UpdateDataView takes no argument and has to find the
    // new state there.
    void SetDataView(bool on) {
        pane->GetDocument().SetDataViewOn(on);
        pane->UpdateDataView();
    }
    std::vector<std::string> SerieNames() {
        std::vector<std::string> names;
        for (KivChartSerie* serie :
             KivFolder::GetMembersOfClass<KivChartSerie>(&pane->GetDocument().GetChart()->GetSeries()))
            names.emplace_back(serie->GetName().GetView());
        return names;
    }
    void OpenSettings() {
        ASSERT_TRUE(SettingsStorage()->Open((folder / "settings.kivproj").string(), false));
    }
    // Reads the stored text of the document under a key made of "class CChartPane" and the pane's
    // id. A key that was never saved gives an empty string.
    std::string Record(const char16_t* key) {
        return SettingsStorage()->ReadStream(*PropertiesStoragePath, key, u"COutputDocument2Gen");
    }

    // QApplication keeps references to argc and argv for its whole life, so they are static
    // instead of locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<QApplication> application;
    FakeWindows windows;
    // Declared last and so destroyed first, before the fake windows, the QApplication and guiApp
    // it depends on.
    std::unique_ptr<CChartPane> pane;
};

TEST_F(ChartPaneTest, TheWindowsStandInTheirSplittersAndFillThemselvesAtCreation) {
    MakePane();
    EXPECT_EQ(pane->GetHostedWindow(), &pane->GetOuterSplitter());
    ASSERT_EQ(pane->GetOuterSplitter().count(), 2);
    EXPECT_EQ(pane->GetOuterSplitter().widget(0), pane->GetOutputTreeWindow());
    EXPECT_EQ(pane->GetOuterSplitter().widget(1), &pane->GetRightSide());
    ASSERT_EQ(pane->GetInnerSplitter().count(), 2);
    EXPECT_EQ(pane->GetInnerSplitter().widget(0), pane->GetSerieGridWindow());
    EXPECT_EQ(pane->GetInnerSplitter().widget(1), pane->GetAxisSelGridWindow());
    EXPECT_EQ(pane->GetInnerSplitter().parentWidget(), &pane->GetRightSide());
    EXPECT_EQ(pane->GetDataGridWindow()->parentWidget(), &pane->GetRightSide());
    // The browser's four windows heard hint 0 in the order of their connection (the chart view
    // between the tree and the grids).
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"tree hint 0", "axis hint 0", "series hint 0", "data hint 0"}));
}

// The right side's layout over its cases: the axis-selection grid's need a, the toolbar's height
// b, the data grid's need c (0 while the data view is off), d = min(cy / 2, c).
TEST_F(ChartPaneTest, TheRightSideGivesTheDataGridItsNeedUpToHalfAndTheChartViewTheRest) {
    MakePane();
    // The toolbar's height is taken from the toolbar itself, so the expected places hold whatever
    // size it has on the platform.
    const int b = pane->GetToolBar().GetToolBarSize().height();
    ASSERT_GT(b, 0);
    struct Case {
        const char* what;
        bool dataView;
        int a, c, cx, cy;
        int dataHeight;
    };
    // Third case traced: d = min(600 / 2, 400) = 300, so the data grid starts at 300. The top
    // strip takes 40 + 4, the toolbar b, and the chart view keeps 600 - 300 - b - 44 = 256 - b.
    const Case cases[] = {
        {"data view off", false, 40, 400, 500, 600, 0},
        {"a small data grid", true, 40, 120, 500, 600, 120},
        {"a data grid needing 400 of 600 gets 300", true, 40, 400, 500, 600, 300},
        {"an odd height rounds down", true, 20, 400, 300, 601, 300},
        {"no axis rows", true, 0, 50, 300, 200, 50},
    };
    for (const Case& c : cases) {
        windows.axisSelHeight = c.a;
        windows.dataGridHeight = c.c;
        SetDataView(c.dataView);
        // Calling the size handler directly lays out the children for any size without showing a
        // window.
        pane->GetRightSide().OnSize(c.cx, c.cy);
        // The 4 extra pixels are added even when the grid needs nothing: with a = 0 the top strip
        // is still 4 high.
        EXPECT_EQ(pane->GetInnerSplitter().geometry(), QRect(0, 0, c.cx, c.a + 4)) << c.what;
        EXPECT_EQ(pane->GetToolBar().geometry(), QRect(0, c.a + 4, c.cx, b)) << c.what;
        EXPECT_EQ(pane->GetChartView().geometry(),
                  QRect(0, c.a + 4 + b, c.cx, c.cy - c.dataHeight - b - (c.a + 4)))
            << c.what;
        EXPECT_EQ(pane->GetDataGridWindow()->geometry(), QRect(0, c.cy - c.dataHeight, c.cx, c.dataHeight))
            << c.what;
        // The pane is never shown, so isVisible would be false in every case. isVisibleTo asks
        // whether the grid would show if the right side did.
        EXPECT_EQ(pane->GetDataGridWindow()->isVisibleTo(&pane->GetRightSide()), c.dataView) << c.what;
    }
    // Relayout takes the right side's own size.
    windows.dataGridHeight = 1000;
    SetDataView(true);
    // Qt holds back the resize event of a hidden widget, so the new size alone moves nothing and
    // Relayout has to be called. Half of 500 is 250, less than the 1000 needed, so the grid gets
    // the lower 250.
    pane->GetRightSide().setGeometry(0, 0, 400, 500);
    pane->Relayout();
    EXPECT_EQ(pane->GetDataGridWindow()->geometry(), QRect(0, 250, 400, 250));
}

TEST_F(ChartPaneTest, AWindowThatCannotBeMadeEndsTheCreationWithItsClassAndPlace) {
    windows.makeAxisSelGrid = false;
    // The exception leaves make_unique before the assignment, so the fixture's pane stays null and
    // TearDown has nothing to destroy.
    try {
        MakePane();
        FAIL() << "no error";
    } catch (const ExceptionDecl<1>& error) {
        const std::string text = error.what();
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the message and leaves the details after it open.
        EXPECT_EQ(
            text.rfind(
                "Failed to create window in splitter: class CAxisSelGridView\n\n\nDetailed information:\n",
                0),
            0u)
            << text;
        // Only the label is checked, not the number, so moving code in the throwing source does
        // not break the test.
        EXPECT_NE(text.find("\nLine:  "), std::string::npos) << text;
        EXPECT_NE(text.find("\nFunction:  createWndInSplitter"), std::string::npos) << text;
    }
}

TEST_F(ChartPaneTest, RefreshGoesThroughTheGridsThenTheChartView) {
    MakePane();
    // Drops the four hints logged during creation, leaving just what Refresh causes. The chart
    // view is not one of the fakes and leaves no entry.
    windows.calls.clear();
    pane->Refresh();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"axis texts", "data refill", "series refill"}));
    // The chart toolbar's data-view switch shows and hides the data grid.
    windows.calls.clear();
    pane->refreshGrids();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"axis texts", "data refill", "series refill"}));
    pane->GetDocument().SetDataViewOn(true);
    pane->showDataView(true);
    EXPECT_TRUE(pane->GetDataGridWindow()->isVisibleTo(pane.get()));
}

TEST_F(ChartPaneTest, TheDocumentIsKeptUnderTheClassAndIdOfThePane) {
    OpenSettings();
    MakePane(3002);
    pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(ACollectedStr::Collect("Main.Study.t"));
    ASSERT_TRUE(pane->SaveState(u"L1", 0, 3002));
    const std::string text = Record(u"class CChartPane3002");
    EXPECT_NE(text.find("Main.Study.t"), std::string::npos) << text;
    // The record belongs to one id only: saving pane 3002 writes nothing for 3001.
    EXPECT_TRUE(Record(u"class CChartPane3001").empty());

    // A series added after the save is gone after the load; the saved one is back.
    pane->GetDocument().AddSerie(true);
    ASSERT_EQ(SerieNames(), (std::vector<std::string>{"Series0", "Series1"}));
    windows.calls.clear();
    ASSERT_TRUE(pane->LoadState(u"L1", 0, 3002));
    EXPECT_EQ(SerieNames(), (std::vector<std::string>{"Series0"}));
    EXPECT_EQ(std::string(pane->GetDocument().GetSelectedSerie()->GetValue().GetStringAt(0).GetView()),
              "Main.Study.t");
    // Only the last entry is compared: whatever else loading calls, the data grid must be refilled
    // after it.
    EXPECT_EQ(windows.calls.back(), "data refill");
}

TEST_F(ChartPaneTest, WithoutARecordTheSeriesStayAndTheDataGridStillRefills) {
    OpenSettings();
    MakePane(3003);
    pane->GetDocument().AddSerie(true);
    windows.calls.clear();
    // A missing record is no failure: the load returns true, keeps both series and triggers a
    // single refill.
    ASSERT_TRUE(pane->LoadState(u"L1", 0, 3003));
    EXPECT_EQ(SerieNames(), (std::vector<std::string>{"Series0", "Series1"}));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"data refill"}));
}

// Damaged records are reported in the log and leave the document as it was; no file named after
// the document appears in the temporary folder.
TEST_F(ChartPaneTest, ADamagedRecordIsLoggedAndLeavesTheDocumentAsItWas) {
    OpenSettings();
    // An empty folder of the test's own stands in as the temporary folder, so any file left in it
    // must come from the code run below.
    const std::filesystem::path temporary = folder / "private-tmp";
    std::filesystem::create_directories(temporary);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string keptTmp = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    MakePane(3004);
    // A second series and the value "kept" make the document differ from a new one, so a load that
    // reset it would be noticed.
    pane->GetDocument().AddSerie(true);
    pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(ACollectedStr::Collect("kept"));
    ASSERT_TRUE(pane->SaveState(u"L1", 0, 3004));
    const std::string good = Record(u"class CChartPane3004");
    struct Case {
        const char* what;
        std::string record;
    };
    // Each record starts with the document's name and then breaks in a different way.
    const Case cases[] = {
        {"a syntax error", "COutputDocument2Gen = { DataViewOn = On; Chart = { = ; };"},
        {"text that scans to nothing known", "COutputDocument2Gen = { DataViewOn = \"unterminated ; };"},
        {"a global given a body", "COutputDocument2Gen = { On = { }; };"},
    };
    for (const Case& c : cases) {
        SettingsStorage()->WriteStream(*PropertiesStoragePath, u"class CChartPane3004",
                                       u"COutputDocument2Gen", c.record);
        // The log grows over the whole test, so each case compares with the size just before its
        // own load.
        const std::size_t logged = log.Text().size();
        pane->LoadState(u"L1", 0, 3004);
        EXPECT_EQ(SerieNames(), (std::vector<std::string>{"Series0", "Series1"})) << c.what;
        EXPECT_EQ(std::string(pane->GetDocument().GetSelectedSerie()->GetValue().GetStringAt(0).GetView()),
                  "kept")
            << c.what;
        EXPECT_GT(log.Text().size(), logged) << c.what;
        // Saving again and comparing with the good record checks the entire stored document,
        // beyond the names and the one value above. It also replaces the damaged text.
        pane->SaveState(u"L1", 0, 3004);
        EXPECT_EQ(Record(u"class CChartPane3004"), good) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(temporary / "COutputDocument2Gen"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    // The environment belongs to the whole process, so later tests get the old value back, or no
    // variable at all if there was none.
    if (oldTmp != nullptr)
        setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
