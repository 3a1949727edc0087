// The chart toolbar of a chart pane, driven through its actions on Qt's offscreen platform: the
// buttons and their tool tips, the selected tool and the chart view's mode, the camera buttons
// of a two-dimensional chart, the selected series' switches and properties, the error of the
// series handlers without a selected series, the data view and the picture strip.

#include "gui/kit/CommandIds.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/shell/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// Each test drives a real CChartPane through its toolbar's actions and then reads the result back
// from the bar, the chart view, the document or the two callback records. The pane, the
// application object and the QApplication are built anew for each test, so a tool, switch or
// selection changed in one test does not carry over into the next.
class ChartToolBarTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // must outlast SetUp. As statics they do, and they also serve the QApplication of the next
        // test.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        // The app held so far is let go before the one with GUI settings is made, so the two do
        // not exist side by side.
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        // The first folder is the test's own folder and the seventh is "tmp" inside it; the others
        // are passed as null.
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
        // The pane is a widget and is handed guiApp as a raw pointer. It can therefore be made
        // only after the QApplication and guiApp, and has to go before both.
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), guiApp.get());
        pane->resize(600, 400);
        // Both callbacks write into members of the fixture, so a test can check which objects were
        // asked for, and in which order, without a real properties pane or data view.
        pane->showProperties = [this](KivObject* object) { shownProperties.push_back(object); };
        pane->showDataView = [this](bool on) { dataViews.push_back(on); };
    }
    void TearDown() override {
        // The reverse of the order in SetUp: the pane goes while guiApp and the QApplication still
        // exist, because a widget must not outlive its QApplication. The base class cleans up
        // last.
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
    // Returns the checked tools in the fixed order of this list, not in the order of pressing.
    // Comparing the result with a one-element vector thus proves two things at once: that the tool
    // is checked and that the other five are not.
    std::vector<int> CheckedTools() {
        std::vector<int> checked;
        for (const int id :
             {CommandId::ChartZoomBox, CommandId::ChartMoveCurves, CommandId::ChartZoomAlongAxis,
              CommandId::ModelViewMove, CommandId::ModelViewZoom, CommandId::ModelViewRotate})
            if (Action(id).isChecked())
                checked.push_back(id);
        return checked;
    }

    // Members are destroyed from the last to the first, so this order would also take down the
    // pane before guiApp and the QApplication if TearDown had not already reset them.
    std::unique_ptr<QApplication> application;
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<CChartPane> pane;
    // One entry for each request, in the order of the presses. The property window button adds a
    // null pointer, since it names no object.
    std::vector<KivObject*> shownProperties;
    std::vector<bool> dataViews;
};

TEST_F(ChartToolBarTest, ANewToolBarHasItsButtonsWithZoomBoxCheckedAndTheirToolTips) {
    // The comparison covers the order as well as the set of buttons. The zeros stand between
    // groups of buttons, which is why the icon loop further down skips them.
    EXPECT_EQ(Bar().GetToolBar().GetCommandIds(), (std::vector<int>{CommandId::ModelViewActive,
                                                                    0,
                                                                    CommandId::ModelViewPropertyWindow,
                                                                    CommandId::ChartDataView,
                                                                    CommandId::ChartCopyToClipboard,
                                                                    0,
                                                                    CommandId::ChartZoomBox,
                                                                    CommandId::ChartMoveCurves,
                                                                    CommandId::ChartZoomAlongAxis,
                                                                    CommandId::ChartZoomReset,
                                                                    0,
                                                                    CommandId::ChartGrid,
                                                                    CommandId::ChartLegend,
                                                                    0,
                                                                    CommandId::ChartResetSeries,
                                                                    CommandId::ChartNewSeries,
                                                                    CommandId::ChartSeriesProperties,
                                                                    CommandId::ModelViewExportImage,
                                                                    0,
                                                                    CommandId::ModelViewZoomAll,
                                                                    CommandId::ModelViewXYPlane,
                                                                    CommandId::ModelViewYZPlane,
                                                                    CommandId::ModelViewXZPlane,
                                                                    CommandId::ModelViewMove,
                                                                    CommandId::ModelViewZoom,
                                                                    CommandId::ModelViewRotate}));
    // The selected tool is held in three places: the bar's own id, the check marks of the actions
    // and the mode of the view. All three must agree before anything is pressed.
    EXPECT_EQ(Bar().GetSelectedTool(), CommandId::ChartZoomBox);
    EXPECT_EQ(CheckedTools(), std::vector<int>{CommandId::ChartZoomBox});
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    // Button 5 and its tool tip; a prompt without a newline, and no id, give none.
    EXPECT_EQ(Action(CommandId::ChartZoomBox).toolTip().toStdString(), "Zoom Box");
    EXPECT_EQ(Bar().OnToolTipText(CommandId::ChartZoomBox).toStdString(), "Zoom Box");
    EXPECT_EQ(Bar().OnToolTipText(CommandId::ModelViewRotate).toStdString(), "Rotate (Hold Ctrl+Shift)");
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
    // Zoom Box is already checked on a new bar, so the sequence begins with another tool to make a
    // change visible. Zoom Box comes third, when it has to be chosen again from a different tool,
    // and Move Curves returns last to show that a tool can be chosen twice.
    const Step steps[] = {{CommandId::ChartMoveCurves, CExplorerChartView2Gen::MoveCurves},
                          {CommandId::ChartZoomAlongAxis, CExplorerChartView2Gen::ZoomAxes},
                          {CommandId::ChartZoomBox, CExplorerChartView2Gen::ZoomBox},
                          {CommandId::ChartMoveCurves, CExplorerChartView2Gen::MoveCurves}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pressed);
        Press(step.pressed);
        EXPECT_EQ(Bar().GetSelectedTool(), step.pressed);
        EXPECT_EQ(CheckedTools(), std::vector<int>{step.pressed});
        EXPECT_EQ(pane->GetChartView().GetMouseMode(), step.mode);
        // The action is the same for all three chart tools; what tells them apart is the mode. The
        // camera tools work the other way round, by replacing the action.
        EXPECT_EQ(pane->GetChartView().GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
    }
}

TEST_F(ChartToolBarTest, ATwoDimensionalChartDisablesTheCameraButtonsAndRotateFallsBackToZoomBox) {
    // The last three, Move, Zoom and Rotate, can be the selected tool and are also in the list of
    // CheckedTools. The first four are checked here only for being enabled.
    const std::vector<int> camera = {CommandId::ModelViewZoomAll, CommandId::ModelViewXYPlane,
                                     CommandId::ModelViewYZPlane, CommandId::ModelViewXZPlane,
                                     CommandId::ModelViewMove,    CommandId::ModelViewZoom,
                                     CommandId::ModelViewRotate};
    // The new document's chart has no second abscissa.
    EXPECT_FALSE(Bar().IsChartThreeDimensional());
    for (const int id : camera)
        EXPECT_FALSE(Action(id).isEnabled()) << id;
    // As a three-dimensional chart would have them: enabled, and Rotate chosen while the view
    // moves curves.
    Bar().EnableCameraButtons();
    for (const int id : camera)
        EXPECT_TRUE(Action(id).isEnabled()) << id;
    // Move Curves is pressed first so that the mode differs from the initial ZoomBox. If Rotate
    // reset the mode, the check for MoveCurves below would notice it.
    Press(CommandId::ChartMoveCurves);
    Press(CommandId::ModelViewRotate);
    EXPECT_EQ(CheckedTools(), std::vector<int>{CommandId::ModelViewRotate});
    // The camera turns with the mouse now; the chart tool keeps its mode for later.
    EXPECT_EQ(pane->GetChartView().GetMouseAction(), NavigationMode::Rotate);
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::MoveCurves);
    // Unlike EnableCameraButtons, this call goes by the chart itself. The chart is still
    // two-dimensional, so the buttons are disabled again and Rotate cannot remain the selected
    // tool.
    Bar().UpdateCameraButtons();
    for (const int id : camera)
        EXPECT_FALSE(Action(id).isEnabled()) << id;
    // The fallback is Zoom Box and not the chart tool used before Rotate: the mode goes from the
    // kept MoveCurves to ZoomBox, and the action from Rotate back to ChartToolAction.
    EXPECT_EQ(Bar().GetSelectedTool(), CommandId::ChartZoomBox);
    EXPECT_EQ(CheckedTools(), std::vector<int>{CommandId::ChartZoomBox});
    EXPECT_EQ(pane->GetChartView().GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    EXPECT_EQ(pane->GetChartView().GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
    // A chart tool stays as it is.
    Press(CommandId::ChartZoomAlongAxis);
    // Zoom Along Axis is selected here because it differs from the fallback. If disabling the
    // buttons always chose Zoom Box, and not just when a camera tool was selected, the next check
    // would fail.
    Bar().DisableCameraButtons();
    EXPECT_EQ(Bar().GetSelectedTool(), CommandId::ChartZoomAlongAxis);
}

TEST_F(ChartToolBarTest, VisibilityAndPointMarkersToggleTheSelectedSeriesWithMatchingCheckMarks) {
    // A reference to the document's own series, so the values read through it below are those the
    // toolbar's handlers change.
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    struct Case {
        int id;
        KivSwitchVar* value;
    };
    const Case cases[] = {{CommandId::ChartSerieVisibility, &serie.GetLines().GetVisible()},
                          {CommandId::ChartSeriePointMarkers, &serie.GetPointMarkers().GetVisible()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The starting state is read and not assumed, so the case holds whichever way the switch
        // is set by default. If it is on, the values go on, off, on.
        const bool before = c.value->IsOn();
        // The check marks are brought up to date by an explicit call, as happens when the series
        // menu is about to open. The test does not rely on a press alone to refresh them.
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
    Press(CommandId::ChartSeriesProperties);
    Press(CommandId::ChartSerieColor);
    Press(CommandId::ChartSerieThickness);
    Press(CommandId::ChartSerieStyle);
    Press(CommandId::ModelViewPropertyWindow);
    // Pointers are compared, so the properties pane must be given the series' own colour,
    // thickness and style objects; equal copies would not pass. The final null belongs to the
    // property window button.
    const std::vector<KivObject*> expected = {&serie, static_cast<KivObject*>(&serie.GetLines().GetRGB()),
                                              static_cast<KivObject*>(&serie.GetLines().GetThickness()),
                                              static_cast<KivObject*>(&serie.GetLines().GetStyle()), nullptr};
    EXPECT_EQ(shownProperties, expected);
}

TEST_F(ChartToolBarTest, WithoutASelectedSeriesTheSeriesHandlersReportTheUnexpectedErrorInABox) {
    // Declared before the responder, whose lambda refers to it, so that it is still there when the
    // responder is destroyed at the end of the test.
    std::vector<MessageBoxRequest> boxes;
    // Answers each message box with Ok from code, so that a press can run to its end with nobody
    // there to close a box.
    const ScopedMessageBoxResponder responder([&boxes](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return MessageBoxAnswer::Ok;
    });
    // Fetched while a series is still selected. The reference is needed at the end to show that
    // the failed handlers left its switches alone.
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    const bool lines = serie.GetLines().GetVisible().IsOn();
    const bool markers = serie.GetPointMarkers().GetVisible().IsOn();
    pane->GetDocument().SetSelectedSerieNum(3); // no Series3
    // The condition is the text expected at the head of the message and the function is the name
    // expected at its very end. The four handlers that open properties report "!!t_kivchartserie",
    // the two that toggle a switch "t_kivchartserie != 0", so the spelling matters.
    struct Case {
        int id;
        const char* condition;
        const char* function;
    };
    const Case cases[] = {
        {CommandId::ChartSeriesProperties, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerie"},
        {CommandId::ChartSerieColor, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerieColor"},
        {CommandId::ChartSerieThickness, "!!t_kivchartserie",
         "CChartToolBarView::OnKivChartPropSerieThickness"},
        {CommandId::ChartSerieStyle, "!!t_kivchartserie", "CChartToolBarView::OnKivChartPropSerieStyle"},
        {CommandId::ChartSerieVisibility, "t_kivchartserie != 0",
         "CChartToolBarView::OnKivChartPropSerieVisibility"},
        {CommandId::ChartSeriePointMarkers, "t_kivchartserie != 0",
         "CChartToolBarView::OnKivChartPropSeriePointMarkers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for each case, so a size of 1 means exactly one box for this press. The ASSERT
        // below also keeps boxes[0] from being read when no box came.
        boxes.clear();
        Press(c.id);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
        const std::string& text = boxes[0].text;
        // Searching backwards from position 0 can match only at the start of the text, so a result
        // of 0 means "begins with" and anything else is npos.
        EXPECT_EQ(
            text.rfind(std::string("Unexpected error:\n\n") + c.condition + "\n\n\nDetailed information:\n",
                       0),
            0U)
            << text;
        // Only the label is looked for, not the number after it, so moving code around in the
        // toolbar's source does not break the test.
        EXPECT_NE(text.find("\nLine:  "), std::string::npos) << text;
        // Compares as many characters from the end as the name has, 38 for OnKivChartPropSerie
        // with its class. A message from OnKivChartPropSerieColor would not pass for it, although
        // it contains that name.
        EXPECT_EQ(text.substr(text.size() - std::string(c.function).size()), c.function) << text;
    }
    // Opening the series menu asks for the check marks: the same error.
    boxes.clear();
    // The cast gives null if the action is not a MenuButton, which the ASSERT turns into a failure
    // before the menu is asked for.
    auto* menuButton = qobject_cast<MenuButton*>(&Action(CommandId::ChartSeriesProperties));
    ASSERT_NE(menuButton, nullptr);
    // The signal is emitted by hand, which runs the connected handlers without putting a popup on
    // the screen and waiting for it to close.
    emit menuButton->CreatePopupMenu()->aboutToShow();
    // One box, although the menu has two check marks that depend on the series.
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
    Press(CommandId::ChartDataView);
    EXPECT_EQ(document.GetDataViewOn().IsOn(), !before);
    EXPECT_EQ(Action(CommandId::ChartDataView).isChecked(), !before);
    Press(CommandId::ChartDataView);
    EXPECT_EQ(document.GetDataViewOn().IsOn(), before);
    EXPECT_EQ(Action(CommandId::ChartDataView).isChecked(), before);
    // The callback gets the new state after each press: with the switch off at first, the record
    // is true, then false.
    EXPECT_EQ(dataViews, (std::vector<bool>{!before, before}));
}

// A command target that records what reaches it, standing in for the series grid.
class RecordingTarget : public CommandTarget {
public:
    // Accepts each id and answers true. The list keeps repeated ids, so a command delivered twice
    // would show up as two entries.
    bool OnCmdMsg(unsigned int id) override {
        received.push_back(id);
        return true;
    }
    std::vector<unsigned int> received;
};

TEST_F(ChartToolBarTest, NewReachesTheSeriesGridThroughTheChartView) {
    Press(CommandId::ChartNewSeries); // no grid yet: nothing happens
    RecordingTarget grid;
    pane->SetSerieGrid(&grid);
    Press(CommandId::ChartNewSeries);
    // A single entry also shows that the press made before the grid was set is not kept and
    // delivered later.
    EXPECT_EQ(grid.received, std::vector<unsigned int>{CommandId::ChartNewSeries});
    EXPECT_EQ(log.Count("Error in user callback"), 0);
}

TEST_F(ChartToolBarTest, ActiveTogglesTheChartViewAndShowsItsState) {
    // A new pane starts with an active view. Each press is then checked on both sides, in the view
    // and on the button, so that neither can change without the other.
    EXPECT_TRUE(Action(CommandId::ModelViewActive).isChecked());
    Press(CommandId::ModelViewActive);
    EXPECT_FALSE(pane->GetChartView().IsViewActive());
    EXPECT_FALSE(Action(CommandId::ModelViewActive).isChecked());
    Press(CommandId::ModelViewActive);
    EXPECT_TRUE(pane->GetChartView().IsViewActive());
    EXPECT_TRUE(Action(CommandId::ModelViewActive).isChecked());
}

} // namespace
