// The chart toolbar of a chart pane, driven through its actions on Qt's offscreen platform: the
// buttons and their tool tips, the selected tool and the chart view's mode, the camera buttons
// of a two-dimensional chart, the selected series' switches and properties, the error of the
// series handlers without a selected series, the data view and the picture strip.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/frame/CommandRouting.h"
#include "gui/frame/ToolBar.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/views/CChartPane.h"
#include "gui/views/CChartToolBarView.h"
#include "gui/views/CExplorerChartView2Gen.h"
#include "gui/views/ZavuvChart.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include <string>
#include <vector>

namespace {

class ChartToolBarTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), guiApp.get());
        pane->resize(600, 400);
        pane->showProperties = [this](KivObject* object) { shownProperties.push_back(object); };
        pane->showDataView = [this](bool on) { dataViews.push_back(on); };
    }
    void TearDown() override {
        pane.reset();
        guiApp.reset();
        application.reset();
        guitest::GuiTest::TearDown();
    }
    CChartToolBarView& Bar() { return pane->GetToolBar(); }
    QAction& Action(int id) {
        QAction* action = Bar().GetAction(id);
        EXPECT_NE(action, nullptr) << id;
        return *action;
    }
    // Triggers the button or menu item as a click does.
    void Press(int id) { Action(id).trigger(); }
    std::vector<int> CheckedTools() {
        std::vector<int> checked;
        for (const int id : {32946, 32938, 32939, 32800, 32801, 32802})
            if (Action(id).isChecked())
                checked.push_back(id);
        return checked;
    }

    std::unique_ptr<QApplication> application;
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<CChartPane> pane;
    std::vector<KivObject*> shownProperties;
    std::vector<bool> dataViews;
};

TEST_F(ChartToolBarTest, ANewToolBarHasItsButtonsWithZoomBoxCheckedAndTheirToolTips) {
    EXPECT_EQ(Bar().GetToolBar().GetCommandIds(),
              (std::vector<int>{32793, 0,     4709,  33033, 32952, 0,     32946, 32938, 32939,
                                32940, 0,     32948, 32947, 0,     32941, 32942, 32965, 32935,
                                0,     32810, 32806, 32807, 32808, 32800, 32801, 32802}));
    EXPECT_EQ(Bar().GetSelectedTool(), 32946);
    EXPECT_EQ(CheckedTools(), std::vector<int>{32946});
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    // Button 5 and its tool tip; a prompt without a newline, and no id, give none.
    EXPECT_EQ(Action(32946).toolTip().toStdString(), "Zoom Box");
    EXPECT_EQ(Bar().OnToolTipText(32946).toStdString(), "Zoom Box");
    EXPECT_EQ(Bar().OnToolTipText(32802).toStdString(), "Rotate (Hold Ctrl+Shift)");
    EXPECT_TRUE(Bar().OnToolTipText(0).isEmpty());
    EXPECT_TRUE(Bar().OnToolTipText(12345).isEmpty());
    // Every button shows a picture of the strip and no text.
    for (const int id : Bar().GetToolBar().GetCommandIds())
        if (id != 0) {
            EXPECT_FALSE(Action(id).icon().isNull()) << id;
            EXPECT_TRUE(Action(id).text().isEmpty()) << id;
        }
    // The pictures' strip at 96 and 192 dots per inch.
    EXPECT_EQ(CChartToolBarView::ImageStripResource(DpiExtraPixelsFor({96, 96})), 10501);
    EXPECT_EQ(CChartToolBarView::ImageStripResource(DpiExtraPixelsFor({192, 192})), 10505);
}

// The chart tools and the view's mode, one press after another from a new toolbar.
TEST_F(ChartToolBarTest, AToolPressedIsCheckedAloneAndPutsTheViewIntoItsMode) {
    struct Step {
        int pressed;
        int mode;
    };
    const Step steps[] = {{32938, CExplorerChartView2Gen::MoveCurves},
                          {32939, CExplorerChartView2Gen::ZoomAxes},
                          {32946, CExplorerChartView2Gen::ZoomBox},
                          {32938, CExplorerChartView2Gen::MoveCurves}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pressed);
        Press(step.pressed);
        EXPECT_EQ(Bar().GetSelectedTool(), step.pressed);
        EXPECT_EQ(CheckedTools(), std::vector<int>{step.pressed});
        EXPECT_EQ(pane->GetChartView().GetMouseMode(), step.mode);
        EXPECT_EQ(pane->GetChartView().GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
    }
}

TEST_F(ChartToolBarTest, ATwoDimensionalChartDisablesTheCameraButtonsAndRotateFallsBackToZoomBox) {
    const std::vector<int> camera = {32810, 32806, 32807, 32808, 32800, 32801, 32802};
    // The new document's chart has no second abscissa.
    EXPECT_FALSE(Bar().IsChartThreeDimensional());
    for (const int id : camera)
        EXPECT_FALSE(Action(id).isEnabled()) << id;
    // As a three-dimensional chart would have them: enabled, and Rotate chosen while the view
    // moves curves.
    Bar().EnableCameraButtons();
    for (const int id : camera)
        EXPECT_TRUE(Action(id).isEnabled()) << id;
    Press(32938);
    Press(32802);
    EXPECT_EQ(CheckedTools(), std::vector<int>{32802});
    // The camera turns with the mouse now; the chart tool keeps its mode for later.
    EXPECT_EQ(pane->GetChartView().GetMouseAction(), NavigationMode::Rotate);
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::MoveCurves);
    Bar().UpdateCameraButtons();
    for (const int id : camera)
        EXPECT_FALSE(Action(id).isEnabled()) << id;
    EXPECT_EQ(Bar().GetSelectedTool(), 32946);
    EXPECT_EQ(CheckedTools(), std::vector<int>{32946});
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    EXPECT_EQ(pane->GetChartView().GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
    // A chart tool stays as it is.
    Press(32939);
    Bar().DisableCameraButtons();
    EXPECT_EQ(Bar().GetSelectedTool(), 32939);
}

TEST_F(ChartToolBarTest, VisibilityAndPointMarkersToggleTheSelectedSeriesWithMatchingCheckMarks) {
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    struct Case {
        int id;
        KivSwitchVar* value;
    };
    const Case cases[] = {{33024, &serie.GetLines().GetVisible()},
                          {33025, &serie.GetPointMarkers().GetVisible()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool before = c.value->IsOn();
        Bar().UpdateSerieChecks();
        EXPECT_EQ(Action(c.id).isChecked(), before);
        Press(c.id);
        EXPECT_EQ(c.value->IsOn(), !before);
        Bar().UpdateSerieChecks();
        EXPECT_EQ(Action(c.id).isChecked(), !before);
        Press(c.id);
        EXPECT_EQ(c.value->IsOn(), before);
    }
    // The properties pane opens on the series or on parts of its line style.
    Press(32965);
    Press(33021);
    Press(33022);
    Press(33023);
    Press(4709);
    const std::vector<KivObject*> expected = {&serie, static_cast<KivObject*>(&serie.GetLines().GetRGB()),
                                              static_cast<KivObject*>(&serie.GetLines().GetThickness()),
                                              static_cast<KivObject*>(&serie.GetLines().GetStyle()), nullptr};
    EXPECT_EQ(shownProperties, expected);
}

TEST_F(ChartToolBarTest, WithoutASelectedSeriesTheSeriesHandlersReportTheUnexpectedErrorInABox) {
    std::vector<MessageBoxRequest> boxes;
    const ScopedMessageBoxResponder responder([&boxes](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return MessageBoxAnswer::Ok;
    });
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    const bool lines = serie.GetLines().GetVisible().IsOn();
    const bool markers = serie.GetPointMarkers().GetVisible().IsOn();
    pane->GetDocument().SetSelectedSerieNum(3); // no Series3
    struct Case {
        int id;
        const char* condition;
        const char* function;
    };
    const Case cases[] = {
        {32965, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerie"},
        {33021, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerieColor"},
        {33022, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerieThickness"},
        {33023, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerieStyle"},
        {33024, "t_kivchartserie != 0", "CChartToolBarView::OnKivChartPropSerieVisibility"},
        {33025, "t_kivchartserie != 0", "CChartToolBarView::OnKivChartPropSeriePointMarkers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        boxes.clear();
        Press(c.id);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
        const std::string& text = boxes[0].text;
        EXPECT_EQ(
            text.rfind(std::string("Unexpected error:\n\n") + c.condition + "\n\n\nDetailed information:\n",
                       0),
            0U)
            << text;
        EXPECT_NE(text.find("\nLine:  "), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - std::string(c.function).size()), c.function) << text;
    }
    // Opening the series menu asks for the check marks: the same error.
    boxes.clear();
    auto* menuButton = qobject_cast<MenuButton*>(&Action(32965));
    ASSERT_NE(menuButton, nullptr);
    emit menuButton->CreatePopupMenu()->aboutToShow();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text.rfind("Unexpected error:\n\nt_kivchartserie != 0\n", 0), 0U);
    // Nothing changed, nothing was shown, and no error reached the log.
    EXPECT_TRUE(shownProperties.empty());
    EXPECT_EQ(serie.GetLines().GetVisible().IsOn(), lines);
    EXPECT_EQ(serie.GetPointMarkers().GetVisible().IsOn(), markers);
    EXPECT_EQ(log.Count("Error in user callback"), 0);
}

TEST_F(ChartToolBarTest, DataViewPressedTwiceLeavesTheSwitchAsItWas) {
    COutputDocument2Gen& document = pane->GetDocument();
    const bool before = document.GetDataViewOn().IsOn();
    Press(33033);
    EXPECT_EQ(document.GetDataViewOn().IsOn(), !before);
    EXPECT_EQ(Action(33033).isChecked(), !before);
    Press(33033);
    EXPECT_EQ(document.GetDataViewOn().IsOn(), before);
    EXPECT_EQ(Action(33033).isChecked(), before);
    EXPECT_EQ(dataViews, (std::vector<bool>{!before, before}));
}

// A command target that records what reaches it, standing in for the series grid.
class RecordingTarget : public CommandTarget {
public:
    bool OnCmdMsg(unsigned int id) override {
        received.push_back(id);
        return true;
    }
    std::vector<unsigned int> received;
};

TEST_F(ChartToolBarTest, NewReachesTheSeriesGridThroughTheChartView) {
    Press(32942); // no grid yet: nothing happens
    RecordingTarget grid;
    pane->SetSerieGrid(&grid);
    Press(32942);
    EXPECT_EQ(grid.received, std::vector<unsigned int>{32942});
    EXPECT_EQ(log.Count("Error in user callback"), 0);
}

TEST_F(ChartToolBarTest, ActiveTogglesTheChartViewAndShowsItsState) {
    EXPECT_TRUE(Action(32793).isChecked());
    Press(32793);
    EXPECT_FALSE(pane->GetChartView().IsViewActive());
    EXPECT_FALSE(Action(32793).isChecked());
    Press(32793);
    EXPECT_TRUE(pane->GetChartView().IsViewActive());
    EXPECT_TRUE(Action(32793).isChecked());
}

} // namespace
