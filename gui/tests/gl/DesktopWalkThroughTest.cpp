// A walk through the desktop as a new user takes it, on a real X server: the program is started
// as its main starts it with the command line "kivano pendulum.kiv" (every XDG folder in the
// test's folder), then driven through its keys, menus and toolbar buttons only. Each step looks
// at what the user must see: pixels of Model View 1 at the points where the view's matrices put
// the rod, the replayed frames against the computed ones, the pixels of a chart's curve docked,
// floating and docked again, the title of the help window's page, the status bar's text.
//
// Each step leaves its screenshots in the build tree, <build>/test-artefacts/walkthrough/: the
// main window as the screen shows it (NN-step-window.png) and Model View 1's last frame
// (NN-step-view.png), so that a failed run can be looked at.
//
// A second walk runs the analysis with F5 while Model View 1 is in front and counts the view's
// paints against its frames.
//
// The frames are read back from a single-sampled frame buffer: the settings turn the model
// view's multisampling off before the main window is made (a frame read from a multisampled
// buffer reads blank).

#include "gui/tests/gl/StartedDesktop.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/HelpViewer.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/KivanoWinGUIApp.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/ScopedVariable.h"
#include "gui/tests/StepIntervalForTest.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelViewPane.h"
#include "gui/views/CPlayerToolBar.h"

#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/operations/KivOperation.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/tests/Eventually.h"
#include "zep/scene/ZEPCompositeObject.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <osg/MatrixTransform>
#include <osg/Matrixd>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using viewgltest::Rgb;

// The rod's drawings (its inertia ellipsoid and its axes) are drawn in the segment's colour
// (0.75, 0.68, 0.33), lit: red and green stand well above blue, where the background (0.9, 0.9,
// 0.94) has blue highest.
bool SegmentColoured(const Rgb& p) {
    return p[0] > p[2] + 20 && p[1] > p[2] + 20;
}

// The example's rod at hinge angle theta: its centre of mass half its length 1 below the pivot at
// (0, 1.5, 0); s along the rod's axis from the centre of mass towards the pivot.
osg::Vec3d RodAxisPoint(double theta, double s) {
    return {(0.5 - s) * std::sin(theta), 1.5 - (0.5 - s) * std::cos(theta), 0.0};
}

// The example's driver: theta0 + omega0 t + a t^2 / 2 with 0.5, 1 and -0.6, over eleven steps in
// one second.
double ThetaAtStep(int step) {
    const double t = step / 10.0;
    return 0.5 + t - 0.3 * t * t;
}

using menutest::Plain;

// What a frame of Model View 1 showed: its pixels and the scene matrices of the rod's drawings.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<osg::Matrixd> matrices;
};

// The pixels of two frames agree up to the roundings of the matrices that drew them: a pixel that
// differs lies on an edge that moved by at most one pixel, so the other frame has its colour
// within one pixel. Answers the number of pixels that break the rule.
int PixelsBeyondOnePixel(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return a.width * a.height + 1;
    const auto at = [&](const Frame& f, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * f.width + x) * 4;
        return Rgb{f.pixels[i], f.pixels[i + 1], f.pixels[i + 2]};
    };
    int wrong = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const Rgb p = at(a, x, y);
            if (p == at(b, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < a.width && ny < a.height && at(b, nx, ny) == p;
                }
            wrong += near ? 0 : 1;
        }
    return wrong;
}

class DesktopWalkThrough : public StartedDesktop {
protected:
    DesktopWalkThrough() : StartedDesktop("kivano-walk") {}
    void SetUp() override {
        fs::copy_file(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv", model);
        fs::create_directories(artefacts);
        words.push_back(model.string());
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        if (startup != nullptr)
            Settle();
        CloseAllScriptDocuments();
        StartedDesktop::TearDown();
    }

    CModelView& ModelView1() { return ModelView(2001); }

    // The main menu's entry at the path of texts ("Help", "Kivlang Reference"), brought up to
    // date as opening its menu does; null when there is none.
    QAction* MenuItem(std::initializer_list<const char*> path) {
        return menutest::MenuItem(*MainFrame().menuBar(), path);
    }
    // Chooses the entry as a click would; false when it is missing or greyed.
    bool Choose(std::initializer_list<const char*> path) {
        return menutest::Choose(*MainFrame().menuBar(), path);
    }
    // Clicks the button of the replay buttons that reads the text; false when it is missing or
    // greyed.
    bool ClickReplayButton(const QString& text) {
        COperationToolBar* bar = MainFrame().GetReplayOperationToolBar();
        for (QAction* action : bar->actions())
            if (action->text() == text)
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                    button != nullptr && button->isEnabled()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return true;
                }
        return false;
    }
    // Presses the key in the main window and waits for the worker to have done what it asked.
    void Press(Qt::Key key) {
        QTest::keyClick(&MainFrame(), key);
        ASSERT_TRUE(Settle()) << log.Text();
    }

    // The scene matrices of the rod's drawings: its inertia ellipsoid and its axes.
    std::vector<osg::Matrixd> RodMatrices() {
        std::vector<osg::Matrixd> matrices;
        auto* rod = dynamic_cast<KivSeg*>(Worker().GetMainFolder()->FindMemberPath("Rod"));
        if (rod == nullptr) {
            ADD_FAILURE() << "no rod";
            return matrices;
        }
        for (KivFolder* drawing : {static_cast<KivFolder*>(&rod->GetViewInertia()),
                                   static_cast<KivFolder*>(&rod->GetViewRefFrame())}) {
            auto* scene = dynamic_cast<ZEP::ZEPCompositeObject*>(drawing->GetSceneComposite());
            if (scene == nullptr || scene->GetTransform() == nullptr) {
                ADD_FAILURE() << "the rod's drawing has no scene object";
                continue;
            }
            matrices.push_back(scene->GetTransform()->getMatrix());
        }
        return matrices;
    }
    // Handles events until Model View 1 has drawn a model frame after the count given, and keeps
    // that frame.
    Frame DrawnAfter(std::int64_t framesBefore) {
        CModelView& view = ModelView1();
        EXPECT_TRUE(RunUntil([&] { return Settled() && view.GetModelFrameCount() > framesBefore; }))
            << "Model View 1 draws";
        return {view.GetDrawing().GetCapturedWidth(), view.GetDrawing().GetCapturedHeight(),
                view.GetDrawing().GetCapturedFrame(), RodMatrices()};
    }
    // Saves the main window as the screen shows it and Model View 1's last frame as the step's
    // screenshots.
    void Screenshot(const std::string& step) {
        // The window painted as it stands now (a status text set a moment ago among it).
        MainFrame().repaint();
        QCoreApplication::processEvents();
        const QPixmap window = MainFrame().screen()->grabWindow(MainFrame().winId());
        EXPECT_TRUE(window.save(QString::fromStdString((artefacts / (step + "-window.png")).string())));
        const CModelView& view = ModelView1();
        const QImage image(view.GetDrawing().GetCapturedFrame().data(), view.GetDrawing().GetCapturedWidth(),
                           view.GetDrawing().GetCapturedHeight(), QImage::Format_RGBA8888);
        EXPECT_TRUE(
            image.mirrored().save(QString::fromStdString((artefacts / (step + "-view.png")).string())));
    }
    // Whether the rod's colour is seen within a pixel of where the view puts the rod's point.
    bool RodSeenAt(const osg::Vec3d& point) {
        const CModelView& view = ModelView1();
        const ZEP::ZEPView& record = view.GetView();
        const osg::Vec3d ndc =
            point * (CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record));
        const osg::Vec3d window(record.viewportX0 + (ndc.x() + 1.0) * 0.5 * record.viewportWidth,
                                record.viewportY0 + (ndc.y() + 1.0) * 0.5 * record.viewportHeight, ndc.z());
        return viewgltest::AnyPixelNear(view, window, SegmentColoured);
    }
    // The rod seen along its length in the frame just drawn at the step's angle.
    void ExpectRodAt(int step) {
        for (const double s : {0.3, 0.0, -0.3})
            EXPECT_TRUE(RodSeenAt(RodAxisPoint(ThetaAtStep(step), s)))
                << "the rod at " << s << " along its axis";
    }
    // The chart pane's curve of the hinge angle seen in its last frame at the recorded points (in
    // the series colour, 2 of 255 per channel for the rounding of the colour's bytes); a
    // screenshot of the window and of the chart's frame.
    void ExpectCurveDrawn(CChartPane& pane, const std::string& step) {
        CExplorerChartView2Gen& view = pane.GetChartView();
        const QImage image(view.GetDrawing().GetCapturedFrame().data(), view.GetDrawing().GetCapturedWidth(),
                           view.GetDrawing().GetCapturedHeight(), QImage::Format_RGBA8888);
        EXPECT_TRUE(
            image.mirrored().save(QString::fromStdString((artefacts / (step + "-chart.png")).string())));
        Screenshot(step);
        const KivChart* chart = pane.GetDocument().GetChart();
        ASSERT_NE(chart, nullptr);
        const std::vector<double> t = Recorded("Study.Output.Abscissa.t");
        const std::vector<double> angle = Recorded("Study.Output.Hinge.Pos");
        ASSERT_EQ(t.size(), 11u);
        ASSERT_EQ(angle.size(), t.size());
        const Rgb series = {31, 119, 180}; // the first default colour of the series
        std::vector<double> missing;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::array<double, 3>& origin = chart->GetOriginOffset();
            const osg::Vec3d point((t[i] - chart->GetAxisMin(0)) * chart->GetAxisScale(0) + origin[0],
                                   (0.0 - chart->GetAxisMin(1)) * chart->GetAxisScale(1) + origin[1],
                                   (angle[i] - chart->GetAxisMin(2)) * chart->GetAxisScale(2) + origin[2]);
            const ZEP::ZEPView& record = view.GetView();
            const osg::Vec3d ndc =
                point * (CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record));
            const osg::Vec3d window(record.viewportX0 + (ndc.x() + 1.0) * 0.5 * record.viewportWidth,
                                    record.viewportY0 + (ndc.y() + 1.0) * 0.5 * record.viewportHeight, 0.0);
            if (!viewgltest::AnyPixelNear(view, window, [&series](const Rgb& p) {
                    return std::abs(p[0] - series[0]) <= 2 && std::abs(p[1] - series[1]) <= 2 &&
                           std::abs(p[2] - series[2]) <= 2;
                }))
                missing.push_back(t[i]);
        }
        EXPECT_EQ(missing, std::vector<double>{}) << "the recorded times whose points the curve misses";
    }
    std::vector<double> Recorded(const char* path) {
        auto* output = dynamic_cast<KivFloat*>(Worker().GetMainFolder()->FindMemberPath(path));
        return output != nullptr ? output->Data().ElementVector() : std::vector<double>{};
    }
    double HingeAngle() {
        auto* value = dynamic_cast<KivFloat*>(Worker().GetMainFolder()->FindMemberPath("Hinge.Pos"));
        return value != nullptr && value->Data().GetCount() > 0 ? value->Data().ElementVector()[0] : NAN;
    }

    // Counts the paint events a widget receives.
    class PaintCounter : public QObject {
    public:
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    };

    fs::path model = folder / "pendulum.kiv";
    fs::path artefacts = fs::path(KIVANO_BINARY_DIR) / "test-artefacts" / "walkthrough";
};

// F5 runs the analysis with Model View 1 in front, every step handed to the windows, while the
// view's time budget stands over its limit (half of a window's ten seconds spent, on a clock that
// stands still): a step whose frame the budget skips asks for no paint of the view (a paint would
// have the window composed for nothing), the operations the analysis runs inside it end without a
// frame, and the analysis's end draws its last step, shown by one paint.
TEST_F(DesktopWalkThrough, ARunWithTheViewInFrontPaintsTheViewOnlyForTheFramesItDraws) {
    CModelView& view = ModelView1();
    view.GetDrawing().SetFrameCaptureForTests(true);
    ASSERT_TRUE(RunUntil([&] { return Settled() && KivlangApp::GetApp()->IsModelLoaded(); })) << log.Text();
    ASSERT_TRUE(RunUntil([&] { return !view.visibleRegion().isEmpty(); })) << "Model View 1 is in front";
    DrawnAfter(0);
    const StepIntervalForTest everyStep(0.0);
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    struct ClockBack {
        ~ClockBack() { ModelViewDrawing::SetClockForTests({}); }
    } clockBack;
    ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
    budget.restartWindow = false;
    budget.sceneWasMissing = false;
    budget.windowStart = -10.0;
    budget.accumulated = 5.0;
    PaintCounter counter;
    view.installEventFilter(&counter);
    auto* operation = App().GetSelectedOperation();
    ASSERT_NE(operation, nullptr) << "an operation is selected after the load";
    const std::int64_t framesBefore = view.GetModelFrameCount();
    Press(Qt::Key_F5);
    view.removeEventFilter(&counter);
    ASSERT_TRUE(operation->IsStepAvailable(10)) << "F5 ran the analysis's eleven steps";
    EXPECT_NEAR(HingeAngle(), ThetaAtStep(10), 1e-9);
    EXPECT_EQ(view.GetModelFrameCount() - framesBefore, 1);
    EXPECT_LE(counter.paints, 1);
    ExpectRodAt(10);
}

TEST_F(DesktopWalkThrough, Walk) {
    CModelView& view = ModelView1();
    view.GetDrawing().SetFrameCaptureForTests(true);

    // 1. The start: the command line's model is loaded and Model View 1, in front, shows the rod
    //    at its loaded angle without a step of the user's.
    ASSERT_TRUE(RunUntil([&] { return Settled() && KivlangApp::GetApp()->IsModelLoaded(); })) << log.Text();
    ASSERT_TRUE(RunUntil([&] { return !view.visibleRegion().isEmpty(); })) << "Model View 1 is in front";
    DrawnAfter(0);
    Screenshot("01-started");
    ExpectRodAt(0);

    // 2. The analysis: F6 steps through its preparation to its first time step (that frame is
    //    kept), F5 runs it to its end (the last frame is kept).
    auto* replay = dynamic_cast<CPlayerToolBar*>(MainFrame().GetReplayInterface());
    ASSERT_NE(replay, nullptr);
    auto* operation = App().GetSelectedOperation();
    ASSERT_NE(operation, nullptr) << "an operation is selected after the load";
    std::map<int, Frame> live;
    for (int press = 0; press < 6 && !operation->IsStepAvailable(0); ++press) {
        const std::int64_t before = view.GetModelFrameCount();
        Press(Qt::Key_F6);
        live[0] = DrawnAfter(before);
    }
    ASSERT_TRUE(operation->IsStepAvailable(0)) << "F6 reached the first time step";
    EXPECT_NEAR(HingeAngle(), ThetaAtStep(0), 1e-9);
    Screenshot("02-live-step-0");
    ExpectRodAt(0);
    {
        const std::int64_t before = view.GetModelFrameCount();
        Press(Qt::Key_F5);
        live[10] = DrawnAfter(before);
    }
    EXPECT_NEAR(HingeAngle(), ThetaAtStep(10), 1e-9);
    Screenshot("02-live-step-10");
    ExpectRodAt(10);
    // The replay's slider stands at the last step, as the view does.
    ASSERT_TRUE(RunUntil([&] { return replay->IsEnabled(); }));
    EXPECT_EQ(replay->GetMaximum(), 10);
    EXPECT_EQ(replay->GetSlider().value(), 10);

    // 3. The replay: Reset draws frame 0, Replay plays to the end and draws frame 10, each as the
    //    computed step drew it.
    std::map<int, Frame> replayed;
    {
        const std::int64_t before = view.GetModelFrameCount();
        ASSERT_TRUE(RunUntil([&] { return ClickReplayButton("Replay Reset"); })) << "Replay Reset is offered";
        ASSERT_TRUE(RunUntil([&] { return replay->GetPosition() == 0 && !replay->IsBusy(); }));
        replayed[0] = DrawnAfter(before);
        Screenshot("03-replay-step-0");
    }
    {
        ASSERT_TRUE(RunUntil([&] { return ClickReplayButton("Replay"); })) << "Replay is offered";
        ASSERT_TRUE(RunUntil([&] { return replay->GetPosition() == 10 && !replay->IsBusy(); }));
        const std::int64_t before = view.GetModelFrameCount();
        view.Redraw(false);
        replayed[10] = DrawnAfter(before);
        Screenshot("03-replay-step-10");
    }
    // A matrix entry is a sine or cosine of the angle or a coordinate of about 1: the replay
    // turns the drawings from the recorded rotation matrix, the step from its own Euler
    // parameters; the two agree to the roundings of that conversion, a few units in the last place.
    const double tolerance = 1e-12;
    for (const int step : {0, 10}) {
        SCOPED_TRACE(step);
        const Frame& a = live[step];
        const Frame& b = replayed[step];
        ASSERT_EQ(a.matrices.size(), 2u);
        ASSERT_EQ(b.matrices.size(), 2u);
        for (std::size_t m = 0; m < a.matrices.size(); ++m)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(a.matrices[m](i, j), b.matrices[m](i, j), tolerance)
                        << "drawing " << m << " entry " << i << "," << j;
        EXPECT_EQ(PixelsBeyondOnePixel(a, b), 0);
    }
    // The frames differ from one another as the steps did.
    EXPECT_GT(PixelsBeyondOnePixel(replayed[0], replayed[10]), 100);

    // 4. The hinge angle plotted into "Chart 1" (its tab, then the angle in its output tree): the
    //    curve is drawn; it is drawn still when the pane floats, and again when it is docked.
    CChartPane* chart = qobject_cast<CChartPane*>(MainFrame().GetPane(3001));
    ASSERT_NE(chart, nullptr);
    CExplorerChartView2Gen& chartView = chart->GetChartView();
    chartView.GetDrawing().SetFrameCaptureForTests(true);
    ASSERT_TRUE(ClickTab("Chart 1"));
    ASSERT_TRUE(RunUntil([&] { return chartView.isVisible() && chartView.context() != nullptr; }));
    {
        auto* tree = qobject_cast<CExpTreeOutVarView*>(chart->GetOutputTreeWindow());
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* item = tree->SelectItemByPath(ANamePath("Main.Study.Output.Hinge.Pos"));
        ASSERT_NE(item, nullptr);
        KivTreeCtrl& control = tree->GetTreeCtrl();
        control.scrollToItem(item);
        const std::int64_t before = chartView.GetModelFrameCount();
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
        ASSERT_TRUE(RunUntil([&] { return Settled() && chartView.GetModelFrameCount() > before; }));
    }
    ExpectCurveDrawn(*chart, "04-chart-plotted");
    auto* floatButton = chart->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    for (const bool floating : {true, false}) {
        SCOPED_TRACE(floating ? "floating" : "docked again");
        const std::int64_t before = chartView.GetModelFrameCount();
        QTest::mouseClick(floatButton, Qt::LeftButton);
        ASSERT_TRUE(RunUntil([&] { return chart->isFloating() == floating; }));
        // Docked again, the pane is a tab of its group once more: the user brings it forward.
        if (!floating) {
            ASSERT_TRUE(ClickTab("Chart 1"));
        }
        ASSERT_TRUE(RunUntil(
            [&] { return !chartView.visibleRegion().isEmpty() && chartView.GetModelFrameCount() > before; }));
        ExpectCurveDrawn(*chart, floating ? "04-chart-floating" : "04-chart-docked");
    }

    // 5. Help, Kivlang Reference, then Classes and KivSeg: the class's page in the program's own
    //    HTML view, its title the window's.
    ASSERT_TRUE(Choose({"Help", "Kivlang Reference"}));
    HelpViewer* viewer = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (viewer = MainFrame().findChild<HelpViewer*>()) != nullptr; }));
    QTextBrowser* page = viewer->GetBrowser().GetBrowser();
    const auto clickLink = [&](const QString& word) {
        constexpr QTextDocument::FindFlags whole =
            QTextDocument::FindWholeWords | QTextDocument::FindCaseSensitively;
        QTextCursor inside(page->document());
        for (QTextCursor found = page->document()->find(word, 0, whole); !found.isNull();
             found = page->document()->find(word, found, whole)) {
            inside.setPosition(found.selectionStart() + 1);
            if (!inside.charFormat().anchorHref().isEmpty())
                break;
        }
        ASSERT_FALSE(inside.charFormat().anchorHref().isEmpty()) << word.toStdString() << " is a link";
        page->setTextCursor(inside);
        page->ensureCursorVisible();
        QTest::mouseClick(page->viewport(), Qt::LeftButton, Qt::NoModifier,
                          page->cursorRect(inside).center());
    };
    ASSERT_TRUE(RunUntil([&] { return viewer->isVisible() && page->toPlainText().contains("Classes"); }));
    clickLink("Classes");
    ASSERT_TRUE(RunUntil([&] { return page->toPlainText().contains("KivSeg"); }));
    clickLink("KivSeg");
    EXPECT_TRUE(RunUntil([&] {
        return page->documentTitle().contains("KivSeg") && viewer->windowTitle() == page->documentTitle();
    })) << page->documentTitle().toStdString();
    Screenshot("05-class-reference");
    // The help window closed, the main window is the active one again.
    viewer->close();
    QApplication::setActiveWindow(&MainFrame());

    // 6. A model with an error: a line the language does not know typed at the end of the
    //    model's text, then Load Model (F7), which saves and loads it. The status bar names the
    //    error.
    CScriptDocument* document = FindScriptDocument(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* editor = document->GetFirstScriptView();
    ASSERT_NE(editor, nullptr);
    document->Activate();
    editor->setFocus();
    // The text ends with a line break: the typed line comes after an empty one.
    const int brokenLine = [&] {
        std::ifstream in(model, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 2;
    }();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "Main = { KivSeg Broken = { Mass = ; }; };");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(RunUntil([&] { return document->IsModified(); }));
    // F7 where the user types: in the editor.
    QTest::keyClick(editor, Qt::Key_F7);
    QLabel* status = MainFrame().GetStatusPane(1);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(RunUntil([&] {
        return Settled() && status->text().startsWith("Model loading failed: ERROR(") &&
               status->text().contains(QStringLiteral("pendulum.kiv(%1)").arg(brokenLine));
    })) << status->text().toStdString()
        << "\n"
        << (boxes.Texts().empty() ? std::string() : boxes.Texts().front()) << "\n"
        << log.Text();
    Screenshot("06-load-error");
}

} // namespace
