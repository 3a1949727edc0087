// The model-view pane without drawing: its two toolbars and their commands, the recording
// counter of the video toolbar with its blink timer and colours, the layout of the toolbars above
// the view, and the pane's record of the view's properties in the settings storage.

#include "gui/kit/CommandIds.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivFloat.h"
#include "gui/kit/Messages.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"
#include "gui/views/CVideoRecorderToolBar.h"
#include "gui/views/PaneStateText.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a real pane on a settings app and a QApplication and never shows it, so the tests drive
// it by direct calls and read the result back. Toolbar actions are triggered and followed to the
// view's mode, while sizes, timer ticks and frame counts are passed in by hand. The settings test
// sends one property through the storage and back. Construction order matters: the settings app
// and the QApplication come before the pane, and the pane goes first in teardown.
class ModelViewPaneTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        // The base fixture's app is released first, so that it and the settings app made next do
        // not exist side by side.
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        // The c_str() pointers point into temporaries that end with this statement, so they are
        // valid only during the call.
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
        // Qt needs the application object before the first widget is constructed, and the pane is
        // one.
        application = std::make_unique<QApplication>(argc, argv);
        pane = std::make_unique<CModelViewPane>("Model View 1", 2001, nullptr,
                                                ModelViewServices{.application = guiApp.get()});
    }
    void TearDown() override {
        pane.reset();
        // The storage is reached through a free function and is not a member of the fixture, so it
        // is reset by hand; otherwise a file opened by one test could still be open in the next.
        SettingsStorageImpl().ResetForTests();
        application.reset();
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    CVideoRecorderToolBar& Video() { return pane->GetVideoToolBar(); }
    QString RecText() { return Video().GetRecButton()->text(); }
    QColor RecColour() { return Video().GetRecButton()->GetOwnTextColour(); }
    // Stays a void function because ASSERT_TRUE returns without a value when it fails.
    void OpenSettings() {
        ASSERT_TRUE(SettingsStorage()->Open((folder / "settings.kivproj").string(), false));
    }

    // QApplication keeps a reference to argc and uses argv for its whole life, hence static
    // storage rather than locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<CModelViewPane> pane;
};

TEST_F(ModelViewPaneTest, TheToolbarsHoldTheViewsCommandsAndTheRecTextAtIndexTwo) {
    EXPECT_EQ(pane->GetViewToolBar().GetCommandIds(),
              (std::vector<int>{
                  CommandId::ModelViewActive, CommandId::ModelViewPropertyWindow, 0, CommandId::ModelViewMove,
                  CommandId::ModelViewZoom, CommandId::ModelViewRotate, 0, CommandId::ModelViewZoomAll,
                  CommandId::ModelViewXYPlane, CommandId::ModelViewXZPlane, CommandId::ModelViewYZPlane,
                  CommandId::ModelViewRotate90, CommandId::ModelViewRotate180, 0, CommandId::ModelViewReset,
                  CommandId::ModelViewUndo, CommandId::ModelViewRedo}));
    EXPECT_EQ(Video().GetCommandIds(),
              (std::vector<int>{CommandId::ModelViewRecord, CommandId::ModelViewStopRecording,
                                CommandId::ModelViewRecordingIndicator, CommandId::ModelViewExportImage}));
    EXPECT_EQ(Video().GetRecButtonIndex(), 2);
    EXPECT_EQ(RecText(), " REC  0000 ");
    // A button's command reaches the view: the rotate mode becomes the view's.
    pane->GetViewToolBar().actions()[5]->trigger();
    EXPECT_EQ(pane->GetView().GetNavigationMode(), NavigationMode::Rotate);
    // The index is the position in the id list above, where a 0 entry counts too: Active 0, the
    // property window 1, the 0 entry 2, Move 3, Zoom 4, Rotate 5. A view starts in rotate mode, so
    // the change to Move is what shows that a trigger arrives.
    pane->GetViewToolBar().actions()[3]->trigger();
    EXPECT_EQ(pane->GetView().GetNavigationMode(), NavigationMode::Move);
    // The strips of the resolution steps, none outside them.
    struct Case {
        int bar, step, image;
    };
    // Inside the range the image number is the bar's first number plus the step: 10301 + 4 = 10305
    // and 10701 + 8 = 10709. A negative step or one past the end gives 0.
    for (const Case& c : {Case{135, 0, 10301}, Case{135, 4, 10305}, Case{221, 0, 10701}, Case{221, 8, 10709},
                          Case{135, 9, 0}, Case{221, -1, 0}})
        EXPECT_EQ(CModelViewPane::ToolBarImageId(c.bar, c.step), c.image) << c.bar << " " << c.step;
}

TEST_F(ModelViewPaneTest, TheViewSitsBelowTheTallerToolbarBesideWhichTheVideoBarReachesTheEdge) {
    pane->OnSize(900, 500);
    const QRect viewBar = pane->GetViewToolBar().geometry();
    const QRect videoBar = Video().geometry();
    EXPECT_EQ(viewBar.topLeft(), QPoint(0, 0));
    EXPECT_EQ(videoBar.left(), viewBar.width());
    // QRect::right() is left + width - 1, so a bar reaching the edge of a 900 wide pane ends at
    // 899.
    EXPECT_EQ(videoBar.right(), 899);
    const int top = std::max(viewBar.height(), videoBar.height());
    // Without this check, toolbars of no height would let the geometry comparison below pass
    // trivially.
    EXPECT_GT(top, 0);
    EXPECT_EQ(pane->GetView().geometry(), QRect(0, top, 900, 500 - top));
}

// The recording counter over its cases, in order: the text, its colour and the timer.
TEST_F(ModelViewPaneTest, TheRecordingCounterCountsBlinksAndStops) {
    const QColor red(255, 0, 0);
    const QColor black(0, 0, 0);
    // No event loop runs in this test, so the real timer never fires and each tick is an explicit
    // OnTimer call.
    QTimer& timer = pane->GetRecordingTimer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(RecColour(), black);

    pane->SetRecording(true);
    EXPECT_EQ(RecText(), " REC  0000 ");
    EXPECT_EQ(RecColour(), red);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 500);

    struct Step {
        const char* what;
        int frame; // -1: a timer tick instead of a frame
        const char* text;
        bool red;
    };
    // A tick keeps red if a frame came since the previous tick, and otherwise swaps the colour.
    // Frames 8 and 9 together therefore cover just one tick: the next is red, the one after it
    // black. The number is padded to four digits, and a longer one such as 12345 is shown whole.
    const Step steps[] = {
        {"frame 7", 7, " REC  0007 ", true},
        {"a tick after a frame keeps red", -1, " REC  0007 ", true},
        {"frame 8", 8, " REC  0008 ", true},
        {"frames faster than the timer", 9, " REC  0009 ", true},
        {"tick", -1, " REC  0009 ", true},
        {"second tick without a frame blinks", -1, " REC  0009 ", false},
        {"third tick blinks back", -1, " REC  0009 ", true},
        {"fourth tick", -1, " REC  0009 ", false},
        {"a frame turns it red at once", 12345, " REC  12345 ", true},
    };
    for (const Step& step : steps) {
        if (step.frame >= 0)
            Video().SetFrameCount(step.frame);
        else
            pane->OnTimer(CModelViewPane::RecordingTimerId);
        EXPECT_EQ(RecText(), step.text) << step.what;
        EXPECT_EQ(RecColour(), step.red ? red : black) << step.what;
    }
    // Stopping in the black phase of a blink, and in the red one: black, 0, no timer.
    for (const bool blinkFirst : {true, false}) {
        // The second pass also shows that recording can start again on the same pane after a stop.
        pane->SetRecording(true);
        Video().SetFrameCount(3);
        // Two ticks are needed to reach black: the first still belongs to frame 3, the second
        // blinks.
        if (blinkFirst) {
            pane->OnTimer(CModelViewPane::RecordingTimerId);
            pane->OnTimer(CModelViewPane::RecordingTimerId);
            ASSERT_EQ(RecColour(), black);
        }
        pane->SetRecording(false);
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(RecText(), " REC  0000 ");
        EXPECT_EQ(RecColour(), black);
        EXPECT_EQ(Video().GetFrameCount(), 0);
        // Another timer's ticks do nothing.
        pane->OnTimer(7);
        EXPECT_EQ(RecColour(), black);
    }
}

// What the REC button paints: red text while highlighted, and the style's disabled colour when
// the button is disabled, whatever its own colour.
TEST_F(ModelViewPaneTest, ADisabledRecButtonPaintsInTheStylesDisabledColour) {
    pane->resize(900, 300);
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout is asked
    // for directly.
    pane->OnSize(900, 300);
    QToolButton* button = Video().GetRecButtonWidget();
    ASSERT_NE(button, nullptr);
    // Counts strongly red pixels only. Pure red (255, 0, 0) counts, while grey or an edge pixel
    // blended half with white, about (255, 128, 128), fails the green and blue limits.
    const auto redPixels = [button] {
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++count;
            }
        return count;
    };
    // The baseline: the button has no red of its own, so red found later comes from the text.
    EXPECT_EQ(redPixels(), 0);
    pane->SetRecording(true);
    EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(255, 0, 0));
    // A loose lower bound, since the exact count depends on the font and style.
    EXPECT_GT(redPixels(), 10);
    Video().GetRecButton()->setEnabled(false);
    EXPECT_FALSE(Video().GetRecButton()->GetTextColour().has_value());
    // Compared with the application's palette rather than a fixed colour, so the check holds under
    // whichever style is running.
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
              QApplication::palette(button).color(QPalette::Disabled, QPalette::ButtonText));
    // Recording is still on here, so it is the disabling alone that removes the red.
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(ModelViewPaneTest, TheCopyRouteAnswersOnlyWhileThePaneHoldsTheFocus) {
    int copies = 0;
    pane->SetCopyHandler([&copies] { ++copies; });
    // Not shown: no focus, the command goes on.
    EXPECT_EQ(pane->OnCopy(IdEditCopy), 0);
    // The same command sent through the message routes also finds no taker, so the handler's count
    // stays 0.
    EXPECT_FALSE(DispatchMessageRoutes(WmCommand, IdEditCopy, nullptr));
    EXPECT_EQ(copies, 0);
}

TEST_F(ModelViewPaneTest, TheViewsPropertiesAreKeptUnderTheClassAndIdOfThePane) {
    OpenSettings();
    ZavuvModelViewProperties& properties = *pane->GetView().GetModelViewProperties();
    KivVar& distance = properties.GetViewPoint().GetLookAtDist();
    // Has more digits than the record keeps: at seven significant digits 12.3456789 is written as
    // 12.34568.
    distance.Data()[0] = 12.3456789;
    ASSERT_TRUE(pane->SaveState(u"L1", 0, 2001));
    const std::string text = SettingsStorage()->ReadStream(
        *PropertiesStoragePath, u"class CModelViewPane2001", u"ModelViewProperties");
    EXPECT_NE(text.find("12.34568"), std::string::npos) << text;
    EXPECT_EQ(text.find("12.345678"), std::string::npos) << "7 digits";
    // Nothing is stored under id 2002, which the second pane below relies on.
    EXPECT_TRUE(SettingsStorage()
                    ->ReadStream(*PropertiesStoragePath, u"class CModelViewPane2002", u"ModelViewProperties")
                    .empty());

    // Overwritten so that only a real load can bring the saved value back.
    distance.Data()[0] = 1.0;
    ASSERT_TRUE(pane->LoadState(u"L1", 0, 2001));
    // The tolerance is far below the rounding step of about 1.1e-6, so this expects the rounded
    // value and not the original 12.3456789.
    EXPECT_NEAR(distance.Data()[0], 12.34568, 1e-9);

    // Another pane of the class keeps its own record.
    CModelViewPane second("Model View 2", 2002, nullptr, ModelViewServices{.application = guiApp.get()});
    KivVar& secondDistance = second.GetView().GetModelViewProperties()->GetViewPoint().GetLookAtDist();
    const double before = secondDistance.Data()[0];
    // Loading succeeds even without a record and leaves the value alone; reading the first pane's
    // record by mistake would give 12.34568.
    ASSERT_TRUE(second.LoadState(u"L1", 0, 2002));
    EXPECT_EQ(secondDistance.Data()[0], before);
}

} // namespace
