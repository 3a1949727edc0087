// The chart view of a chart pane drawing the pendulum's recorded hinge angle (under Xvfb): a
// container of its own, the curve at the window positions of its recorded points, the mouse
// tools that write the axes' ranges, the view's commands and the message a failed build shows;
// the context menus of the view, through which every property of the chart is reached in the
// properties pane; and the Plot Value entry, whose series goes through the pane's grids and is
// drawn.

#include "gui/kit/CommandIds.h"
#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/app/CMainFrame.h"
#include "gui/browser/ZavuvGridRow.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/charts/ChartPaneList.h"
#include "gui/charts/PlotValueMenus.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/PaneObjectTree.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/kit/ToolBar.h"
#include "gui/views/ChartPropertyNumbers.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPMenuFactory.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <mutex>

namespace {

using namespace viewgltest;

constexpr const char* kPlottedAngle = "Main.Study.Output.Hinge.Pos";
// The first default colour of the series.
const Rgb kSeriesColour = {31, 119, 180};

bool NearColour(const Rgb& p, const Rgb& q, int tolerance) {
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > tolerance)
            return false;
    return true;
}

class ChartViewGL : public ModelViewGL {
protected:
    void TearDown() override {
        pane.reset();
        ModelViewGL::TearDown();
    }
    // A pane whose chart view is `width` x `height` pixels below its toolbar, shown.
    CExplorerChartView2Gen& MakePane(int width = 400, int height = 300) {
        guiApp->Settings().Chart->Chart_View->AntiAlias->Data()[0] = 0;
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), guiApp);
        pane->resize(width + CChartPane::OutputTreeWidth + 40, height + 200);
        CExplorerChartView2Gen& view = pane->GetChartView();
        view.GetDrawing().SetFrameCaptureForTests(true);
        pane->show();
        RunUntil([&] { return view.isVisible() && view.context() != nullptr; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The view alone takes the size asked for; the right side keeps its own.
        view.resize(width, height);
        RunUntil([&] { return view.width() == width && view.height() == height; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return view;
    }
    ZavuvChart& Chart() { return *pane->GetDocument().GetChart(); }
    KivChartAxis& Axis(int i) { return Chart().GetAxis(i); }
    static double Min(KivChartAxis& axis) { return axis.GetMin().Data()[0]; }
    static double Max(KivChartAxis& axis) { return axis.GetMax().Data()[0]; }

    // Loads the pendulum (with a chart of its own when asked), runs its kinematic analysis and
    // lets the pane's series plot the hinge angle against time.
    CExplorerChartView2Gen& PlotHingeAngle(bool modelChart = false) {
        CExplorerChartView2Gen& view = MakePane();
        if (modelChart)
            Load(Fixture("  KivMechStudy Study = {", "  KivChart ModelChart = { Series = { KivChartSerie S = "
                                                     "{ Value = \"Main.Study.Output.Hinge.Pos\"; "
                                                     "}; }; };\n  KivMechStudy Study = {"));
        else
            Load(Fixture());
        Run("Study.Kinematics");
        pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
            ACollectedStr::Collect(kPlottedAngle));
        Draw(view, [&] { view.RefreshChart(nullptr); });
        return view;
    }
    // Runs the action, lets the windows lay themselves out as its events say, and waits for a
    // frame of the chart drawn after that: the frame the test reads.
    void Draw(CExplorerChartView2Gen& view, const std::function<void()>& action) {
        action();
        Settle();
        const std::int64_t before = view.GetModelFrameCount();
        view.Redraw(true);
        RunUntil([&] { return view.GetModelFrameCount() > before; });
    }
    // Handles the events waiting (posted layouts, resizes, paints) and the idle passes.
    void Settle() {
        QCoreApplication::sendPostedEvents();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (long count = 0; qapp->OnIdle(count); ++count) {
            }
        }
    }
    // The scene point of a chart value: the box transform of the chart's last layout.
    osg::Vec3d ScenePoint(double abscissa, double value) {
        const std::array<double, 3>& origin = Chart().GetOriginOffset();
        return {(abscissa - Chart().GetAxisMin(0)) * Chart().GetAxisScale(0) + origin[0],
                (0.0 - Chart().GetAxisMin(1)) * Chart().GetAxisScale(1) + origin[1],
                (value - Chart().GetAxisMin(2)) * Chart().GetAxisScale(2) + origin[2]};
    }
    // Whether a pixel within one pixel of the point's projection has the colour.
    static bool ColourNear(const CModelView& view, const osg::Vec3d& point, const Rgb& colour) {
        return AnyPixelNear(view, WindowPoint(view, point),
                            [&colour](const Rgb& p) { return NearColour(p, colour, 2); });
    }
    // The scene length of one pixel of the view: the viewport height spans the focal height.
    static double PixelSize(const CModelView& view) {
        return view.GetView().focalHeight / view.GetView().viewportHeight;
    }
    // The mouse position (y downwards) of a scene point.
    QPoint MousePoint(const CModelView& view, const osg::Vec3d& point) {
        const osg::Vec3d window = WindowPoint(view, point);
        return {static_cast<int>(std::lround(window.x())),
                static_cast<int>(std::lround(view.GetView().viewportHeight - window.y()))};
    }

    std::unique_ptr<CChartPane> pane;
};

// Fitted: Zoom All on the chart as the last frame laid it out moves the camera no further (within
// the float rounding of the view record).
void ExpectZoomAllKeepsTheCamera(CExplorerChartView2Gen& view) {
    const ZEP::ZEPView drawn = view.GetView();
    view.ZoomAll();
    const double tolerance = 1e-5 * drawn.focalHeight;
    EXPECT_NEAR(view.GetView().focalHeight, drawn.focalHeight, tolerance);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view.GetView().centre[i], drawn.centre[i], tolerance) << i;
}

TEST_F(ChartViewGL, TheSeriesIsDrawnInItsColourAtItsRecordedPointsInAContainerOfItsOwn) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    ViewerHost& host = *view.GetViewerHost();
    ASSERT_NE(host.GetContainer(), nullptr);
    EXPECT_TRUE(host.OwnsContainer());
    EXPECT_EQ(host.GetChart(), &Chart());
    EXPECT_EQ(host.GetContainer()->GetCurrentView(), 2);
    KivSceneHost* application = KivSceneHost::Get();
    ASSERT_NE(application, nullptr);
    EXPECT_NE(host.GetContainer(), application->PeekSceneContainer());
    ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), 400);
    ASSERT_EQ(view.GetDrawing().GetCapturedHeight(), 300);
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    ASSERT_EQ(serie.GetRowCount(), 11) << log.Text();
    // The recorded angle is the driver's: theta(t) at t = 0, 0.1, ..., 1.
    int checked = 0;
    for (int row = 0; row < 11; ++row) {
        const double t = 0.1 * row;
        EXPECT_NEAR(serie.GetCurve(0).column.At(row), Theta(t), 1e-9);
        const osg::Vec3d point = ScenePoint(t, Theta(t));
        const osg::Vec3d window = WindowPoint(view, point);
        ASSERT_GT(window.x(), 1.0);
        ASSERT_LT(window.x(), 398.0);
        // The first point lies on the corner where the axis lines cross over the curve.
        if (row > 0) {
            EXPECT_TRUE(ColourNear(view, point, kSeriesColour)) << row;
        }
        // Away from the curve, halfway to the box's top and bottom edges, the background.
        const double far = Theta(t) > 0.5 * (Chart().GetAxisMin(2) + Chart().GetAxisMax(2))
                               ? Chart().GetAxisMin(2)
                               : Chart().GetAxisMax(2);
        const osg::Vec3d away = ScenePoint(t + 0.05, 0.5 * (Theta(t) + far));
        EXPECT_FALSE(ColourNear(view, away, kSeriesColour)) << row;
        ++checked;
    }
    EXPECT_EQ(checked, 11);
    // The window's own picture shows the curve where the captured frame has it (top row 0).
    const QImage picture = view.grabFramebuffer();
    ASSERT_EQ(picture.height(), 300);
    const osg::Vec3d middle = WindowPoint(view, ScenePoint(0.5, Theta(0.5)));
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor colour = picture.pixelColor(static_cast<int>(std::floor(middle.x())) + dx,
                                                     299 - static_cast<int>(std::floor(middle.y())) + dy);
            found = found || NearColour({colour.red(), colour.green(), colour.blue()}, kSeriesColour, 2);
        }
    EXPECT_TRUE(found);
}

TEST_F(ChartViewGL, AMoveDragShiftsTheAbscissaByTenPixelsWorthAndAZoomDragKeepsItsMiddle) {
    CExplorerChartView2Gen& view = PlotHingeAngle(true);
    auto* modelChart = dynamic_cast<KivChart*>(guiApp->GetMainFolder().FindByPath("ModelChart"));
    ASSERT_NE(modelChart, nullptr);
    const double modelMin = Min(modelChart->GetAxis(0));
    const double modelMax = Max(modelChart->GetAxis(0));
    pane->GetToolBar().GetAction(CommandId::ChartMoveCurves)->trigger();
    ASSERT_EQ(view.GetMouseMode(), CExplorerChartView2Gen::MoveCurves);

    struct Case {
        int mode;
        int command;
    };
    for (const Case c : {Case{CExplorerChartView2Gen::MoveCurves, CommandId::ChartMoveCurves},
                         Case{CExplorerChartView2Gen::ZoomAxes, CommandId::ChartZoomAlongAxis}}) {
        SCOPED_TRACE(c.mode);
        pane->GetToolBar().GetAction(c.command)->trigger();
        const double min = Min(Axis(0));
        const double max = Max(Axis(0));
        const double box = Chart().GetBoxSizes()[0];
        // 10 pixels in scene units, times span over box size.
        const double shift = 10.0 * PixelSize(view) * (max - min) / box;
        const QPoint start(200, 150);
        QTest::mousePress(&view, Qt::LeftButton, {}, start);
        QTest::mouseMove(&view, start + QPoint(10, 0));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, start + QPoint(10, 0));
        // Float pixel conversions: a relative error of a few float epsilons.
        const double tolerance = 1e-5 * (max - min);
        if (c.mode == CExplorerChartView2Gen::MoveCurves) {
            // The curves follow the mouse to the right: the range moves left, keeping its span.
            EXPECT_NEAR(Min(Axis(0)), min - shift, tolerance);
            EXPECT_NEAR(Max(Axis(0)), max - shift, tolerance);
            EXPECT_NEAR(Max(Axis(0)) - Min(Axis(0)), max - min, tolerance);
        } else {
            EXPECT_NEAR(Max(Axis(0)) - Min(Axis(0)), (max - min) - 2.0 * shift, tolerance);
            EXPECT_NEAR(0.5 * (Min(Axis(0)) + Max(Axis(0))), 0.5 * (min + max), tolerance);
        }
        // A horizontal drag leaves the values' range.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(Axis(i).GetAutoMin().IsOn()) << i;
            EXPECT_FALSE(Axis(i).GetAutoMax().IsOn()) << i;
        }
    }
    // Zoom Reset gives the ranges back to the data.
    pane->GetToolBar().GetAction(CommandId::ChartZoomReset)->trigger();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Axis(i).GetAutoMin().IsOn()) << i;
        EXPECT_TRUE(Axis(i).GetAutoMax().IsOn()) << i;
    }
    // The model's own chart saw nothing of it.
    EXPECT_EQ(Min(modelChart->GetAxis(0)), modelMin);
    EXPECT_EQ(Max(modelChart->GetAxis(0)), modelMax);
    EXPECT_TRUE(modelChart->GetAxis(0).GetAutoMin().IsOn());
}

TEST_F(ChartViewGL, AZoomBoxSetsTheRangesToItsEdgesAndANarrowBoxLeavesThatAxis) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    ASSERT_EQ(view.GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    const double min0 = Min(Axis(0));
    const double max0 = Max(Axis(0));
    const double min2 = Min(Axis(2));
    const double max2 = Max(Axis(2));
    const double min1 = Min(Axis(1));
    const double max1 = Max(Axis(1));
    // A quarter of the chart: the middle half of each range.
    const double a0 = min0 + 0.25 * (max0 - min0);
    const double a1 = min0 + 0.75 * (max0 - min0);
    const double v0 = min2 + 0.25 * (max2 - min2);
    const double v1 = min2 + 0.75 * (max2 - min2);
    const QPoint from = MousePoint(view, ScenePoint(a0, v1));
    const QPoint to = MousePoint(view, ScenePoint(a1, v0));
    // The chart scene's zoom box shows over the view while the drag lasts.
    const auto zoomBoxShown = [&view] {
        ZEP::ZEPContainer* container = view.GetViewContainer();
        if (container == nullptr)
            return false;
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        const ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container);
        return aids != nullptr && aids->GetObjects().zoomBox != nullptr &&
               aids->GetObjects().zoomBox->IsVisible(ZEP::InteractiveView);
    };
    EXPECT_FALSE(zoomBoxShown());
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    EXPECT_TRUE(view.IsZoomBoxDragging());
    EXPECT_TRUE(zoomBoxShown());
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    EXPECT_FALSE(view.IsZoomBoxDragging());
    EXPECT_FALSE(zoomBoxShown());
    // Within one pixel's worth of each axis (the corners were rounded to pixels).
    const double pixel0 = PixelSize(view) * (max0 - min0) / Chart().GetBoxSizes()[0];
    const double pixel2 = PixelSize(view) * (max2 - min2) / Chart().GetBoxSizes()[2];
    EXPECT_NEAR(Min(Axis(0)), a0, pixel0);
    EXPECT_NEAR(Max(Axis(0)), a1, pixel0);
    EXPECT_NEAR(Min(Axis(2)), v0, pixel2);
    EXPECT_NEAR(Max(Axis(2)), v1, pixel2);
    // The second abscissa of a flat chart stays.
    EXPECT_EQ(Min(Axis(1)), min1);
    EXPECT_EQ(Max(Axis(1)), max1);

    // A box without width leaves the abscissa; its height still zooms the values.
    Draw(view, [&] { view.RefreshChart(nullptr); });
    const double before0 = Min(Axis(0));
    const double after0 = Max(Axis(0));
    const double top = Max(Axis(2));
    const double bottom = Min(Axis(2));
    const double w0 = bottom + 0.4 * (top - bottom);
    const double w1 = bottom + 0.6 * (top - bottom);
    const double middle = 0.5 * (before0 + after0);
    const QPoint narrowFrom = MousePoint(view, ScenePoint(middle, w1));
    const QPoint narrowTo(narrowFrom.x(), MousePoint(view, ScenePoint(middle, w0)).y());
    QTest::mousePress(&view, Qt::LeftButton, {}, narrowFrom);
    QTest::mouseMove(&view, narrowTo);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, narrowTo);
    EXPECT_EQ(Min(Axis(0)), before0);
    EXPECT_EQ(Max(Axis(0)), after0);
    const double pixel2b = PixelSize(view) * (top - bottom) / Chart().GetBoxSizes()[2];
    EXPECT_NEAR(Min(Axis(2)), w0, pixel2b);
    EXPECT_NEAR(Max(Axis(2)), w1, pixel2b);
}

TEST_F(ChartViewGL, APressWhileADragIsRecordedStartsNoNewBoxAndTheNextReleaseEndsTheRecordedOne) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    const double min0 = Min(Axis(0));
    const double max0 = Max(Axis(0));
    const double min2 = Min(Axis(2));
    const double max2 = Max(Axis(2));
    const QPoint first = MousePoint(view, ScenePoint(min0 + 0.2 * (max0 - min0), min2 + 0.8 * (max2 - min2)));
    QTest::mousePress(&view, Qt::LeftButton, {}, first);
    // The release goes elsewhere (to a menu, say): the drag stays recorded; switching the mode
    // and back keeps it.
    pane->GetToolBar().GetAction(CommandId::ChartMoveCurves)->trigger();
    pane->GetToolBar().GetAction(CommandId::ChartZoomBox)->trigger();
    EXPECT_TRUE(view.IsZoomBoxDragging());
    const QPoint second =
        MousePoint(view, ScenePoint(min0 + 0.5 * (max0 - min0), min2 + 0.5 * (max2 - min2)));
    QTest::mousePress(&view, Qt::LeftButton, {}, second);
    const QPoint end = MousePoint(view, ScenePoint(min0 + 0.7 * (max0 - min0), min2 + 0.3 * (max2 - min2)));
    QTest::mouseMove(&view, end);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, end);
    EXPECT_FALSE(view.IsZoomBoxDragging());
    // The box ran from the first press.
    const double pixel0 = PixelSize(view) * (max0 - min0) / Chart().GetBoxSizes()[0];
    EXPECT_NEAR(Min(Axis(0)), min0 + 0.2 * (max0 - min0), pixel0);
    EXPECT_NEAR(Max(Axis(0)), min0 + 0.7 * (max0 - min0), pixel0);
}

// A chart view whose pane changes size, or is hidden and shown again at another size, shows the
// whole chart in the frames drawn after it: the chart takes the window's proportions and the
// camera is fitted to it as the frame lays it out, so that the box stands inside the window and
// fills it along one of its sides, with the curve at the recorded points.
TEST_F(ChartViewGL, AResizedOrShownAgainViewShowsTheWholeChartInTheFramesAfterIt) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    struct Case {
        const char* name;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"the pane made lower", [&] { pane->resize(pane->width(), pane->height() - 120); }},
        {"the pane made wider", [&] { pane->resize(pane->width() + 200, pane->height()); }},
        {"the pane hidden, made smaller and shown again",
         [&] {
             pane->hide();
             pane->resize(pane->width() - 150, pane->height() - 40);
             pane->show();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize before = view.size();
        const std::int64_t frames = view.GetModelFrameCount();
        c.action();
        RunUntil(
            [&] { return view.isVisible() && view.size() != before && view.GetModelFrameCount() > frames; });
        Settle();
        const int width = view.width();
        const int height = view.height();
        ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), width);
        ASSERT_EQ(view.GetDrawing().GetCapturedHeight(), height);
        EXPECT_NEAR(Chart().GetBoxSizes()[0], static_cast<double>(width) / height, 1e-12);
        // The box's lower left and upper right corners, as the last frame laid the chart out.
        const osg::Vec3d low = WindowPoint(view, ScenePoint(Chart().GetAxisMin(0), Chart().GetAxisMin(2)));
        const osg::Vec3d high = WindowPoint(view, ScenePoint(Chart().GetAxisMax(0), Chart().GetAxisMax(2)));
        EXPECT_GE(low.x(), 0.0);
        EXPECT_GE(low.y(), 0.0);
        EXPECT_LE(high.x(), width);
        EXPECT_LE(high.y(), height);
        for (int row = 1; row < 11; ++row) {
            const double t = 0.1 * row;
            EXPECT_TRUE(ColourNear(view, ScenePoint(t, Theta(t)), kSeriesColour)) << row;
        }
        ExpectZoomAllKeepsTheCamera(view);
    }
}

// Zoom All while the model loads, when the chart is its title alone and gives the fit no scale;
// then the rebuilds after the load, which lay the chart out with its labels measured in pixels
// under the camera: each frame shows the whole chart, fitted to it as that frame laid it out, and
// the curve plotted later stays inside the window.
TEST_F(ChartViewGL, AZoomAllWhileTheModelLoadsFitsTheChartLaidOutAfterTheLoadAndKeepsItInTheWindow) {
    CExplorerChartView2Gen& view = MakePane();
    bool zoomedWhileLoading = false;
    afterNotify = [&](std::uint32_t, const PhaseData&) {
        if (zoomedWhileLoading || guiApp->IsModelLoaded())
            return;
        zoomedWhileLoading = true;
        view.OnCmdMsg(ModelViewCommand::ZoomAll);
        view.Redraw(true);
    };
    Load(Fixture());
    afterNotify = nullptr;
    ASSERT_TRUE(zoomedWhileLoading);
    const char* const steps[] = {"the rebuild after the load", "the rebuild after that"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        Draw(view, [&] { view.RefreshChart(nullptr); });
        ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), view.width());
        ASSERT_EQ(view.GetDrawing().GetCapturedHeight(), view.height());
        // Every drawing of the chart (axes, labels, titles) lies in the window.
        std::vector<ZEP::BoundingSphere> spheres;
        view.GetSceneSpheres(spheres, true);
        ASSERT_FALSE(spheres.empty());
        for (const ZEP::BoundingSphere& sphere : spheres) {
            const osg::Vec3d window =
                WindowPoint(view, osg::Vec3d(sphere.centre[0], sphere.centre[1], sphere.centre[2]));
            EXPECT_GE(window.x(), 0.0);
            EXPECT_LE(window.x(), view.width());
            EXPECT_GE(window.y(), 0.0);
            EXPECT_LE(window.y(), view.height());
        }
        ExpectZoomAllKeepsTheCamera(view);
    }
    // The hinge angle plotted under that camera: the box and the curve lie in the window.
    Run("Study.Kinematics");
    pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(ACollectedStr::Collect(kPlottedAngle));
    Draw(view, [&] { view.RefreshChart(nullptr); });
    const osg::Vec3d low = WindowPoint(view, ScenePoint(Chart().GetAxisMin(0), Chart().GetAxisMin(2)));
    const osg::Vec3d high = WindowPoint(view, ScenePoint(Chart().GetAxisMax(0), Chart().GetAxisMax(2)));
    EXPECT_GE(low.x(), 0.0);
    EXPECT_GE(low.y(), 0.0);
    EXPECT_LE(high.x(), view.width());
    EXPECT_LE(high.y(), view.height());
    for (int row = 1; row < 11; ++row) {
        const double t = 0.1 * row;
        EXPECT_TRUE(ColourNear(view, ScenePoint(t, Theta(t)), kSeriesColour)) << row;
    }
}

// The commands of the view, each from a fresh pane's view over the run.
TEST_F(ChartViewGL, TheCommandsSwitchGridlinesAndLegendLogTheStylesAndResetTheSelectedSeries) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    // A new view: zoom box with the zoom cursor.
    EXPECT_EQ(view.GetMouseMode(), CExplorerChartView2Gen::ZoomBox);
    EXPECT_EQ(view.GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
    EXPECT_EQ(view.cursor().pixmap().cacheKey(), view.GetZoomCursor().pixmap().cacheKey());
    view.OnCmdMsg(CommandId::ChartMoveCurves);
    EXPECT_EQ(view.cursor().pixmap().cacheKey(), view.GetMoveCursor().pixmap().cacheKey());
    view.OnCmdMsg(CommandId::ChartZoomBox);

    // Grid: only the value gridlines on turns them off; again turns all three on.
    KivSwitchVar* lines[3] = {&Axis(0).GetUnit1().GetGridLines(), &Axis(1).GetUnit1().GetGridLines(),
                              &Axis(2).GetUnit1().GetGridLines()};
    lines[0]->SetOn(false);
    lines[1]->SetOn(false);
    lines[2]->SetOn(true);
    view.OnCmdMsg(CommandId::ChartGrid);
    for (KivSwitchVar* line : lines)
        EXPECT_FALSE(line->IsOn());
    view.OnCmdMsg(CommandId::ChartGrid);
    for (KivSwitchVar* line : lines)
        EXPECT_TRUE(line->IsOn());
    // One gridline command toggles its axis alone.
    view.OnCmdMsg(CommandId::ChartAbscissa1Gridlines);
    EXPECT_FALSE(lines[0]->IsOn());
    EXPECT_TRUE(lines[1]->IsOn());
    EXPECT_TRUE(lines[2]->IsOn());

    // Legend toggles.
    const auto legendOn = [this] {
        return Chart().GetLegend().GetVisible().Data()[0] == KivSwitchVar::GetSwitchStates()[1];
    };
    const bool legend = legendOn();
    view.OnCmdMsg(CommandId::ChartLegend);
    EXPECT_EQ(legendOn(), !legend);
    view.OnCmdMsg(CommandId::ChartLegend);
    EXPECT_EQ(legendOn(), legend);

    // The style commands log one line each and change nothing.
    const std::int32_t style = Chart().GetStyle().GetStyle().GetValue();
    const char* const styles[][2] = {{"32959", "KivChart Style Line pressed"},
                                     {"32961", "KivChart Style Filled pressed"},
                                     {"32962", "KivChart Style Bars pressed"}};
    for (const auto& [id, text] : styles) {
        EXPECT_EQ(log.Count(text), 0);
        view.OnCmdMsg(static_cast<unsigned int>(std::stoi(id)));
        EXPECT_EQ(log.Count(text), 1) << log.Text();
    }
    EXPECT_EQ(Chart().GetStyle().GetStyle().GetValue(), style);

    // Reset empties the selected series' selections and refreshes the grids.
    int refreshed = 0;
    pane->refreshGrids = [&refreshed] { ++refreshed; };
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    serie.GetAbscissa().SetStringValue(ACollectedStr::Collect("Main.Study.Output.t"));
    view.OnCmdMsg(CommandId::ChartResetSeries);
    EXPECT_EQ(refreshed, 1);
    for (KivStringVar* selection : {&serie.GetAbscissa(), &serie.GetAbscissa2(), &serie.GetValue()}) {
        EXPECT_EQ(selection->GetStringAt(0).GetView(), "");
        EXPECT_EQ(selection->GetAssignmentState(), 1);
    }
    // Without a selected series it changes nothing but still refreshes.
    serie.GetValue().SetStringValue(ACollectedStr::Collect(kPlottedAngle));
    pane->GetDocument().SetSelectedSerieNum(7);
    view.OnCmdMsg(CommandId::ChartResetSeries);
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(serie.GetValue().GetStringAt(0).GetView(), kPlottedAngle);
    EXPECT_EQ(log.Count("Error in user callback"), 0) << log.Text();
}

// A new view counts its chart as three-dimensional until its first refresh: a flat chart then
// turns it to the front and the toolbar greys its camera buttons.
TEST_F(ChartViewGL, AChartThatIsNoLongerThreeDimensionalIsShownFromTheFrontWithTheCameraButtonsOff) {
    CExplorerChartView2Gen& view = MakePane();
    Load(Fixture());
    EXPECT_TRUE(view.WasThreeDimensional());
    pane->GetToolBar().EnableCameraButtons();
    EXPECT_TRUE(pane->GetToolBar().GetAction(CommandId::ModelViewRotate)->isEnabled());
    const float turned[4] = {0.9238795f, 0.3826834f, 0.0f, 0.0f};
    view.GetView().SetOrientation(turned);
    ASSERT_FALSE(Chart().Uses3D());
    Draw(view, [&] { view.RefreshChart(nullptr); });
    EXPECT_FALSE(view.WasThreeDimensional());
    for (const int id : {CommandId::ModelViewZoomAll, CommandId::ModelViewXYPlane,
                         CommandId::ModelViewYZPlane, CommandId::ModelViewXZPlane, CommandId::ModelViewMove,
                         CommandId::ModelViewZoom, CommandId::ModelViewRotate})
        EXPECT_FALSE(pane->GetToolBar().GetAction(id)->isEnabled()) << id;
    // From the front: a quarter turn about x (float rounding of the unit quaternion).
    EXPECT_NEAR(view.GetView().orientation[0], 0.70710678, 1e-6);
    EXPECT_NEAR(view.GetView().orientation[1], 0.70710678, 1e-6);
    EXPECT_EQ(view.GetView().orientation[2], 0.0f);
    EXPECT_EQ(view.GetView().orientation[3], 0.0f);
    EXPECT_EQ(view.GetMouseAction(), CExplorerChartView2Gen::ChartToolAction);
}

TEST_F(ChartViewGL, ANotificationOfStepsWithoutCurvesDrawsNoFrameAndAResizeSetsTheSizes) {
    CExplorerChartView2Gen& view = MakePane();
    Load(Fixture());
    Draw(view, [&] { view.RefreshChart(nullptr); });
    ASSERT_EQ(Chart().GetSeries().GetTotalCurveCount(), 0);
    // An operation's end of a job state with changed values: a model view repaints at it, the
    // chart view without curves does not.
    namespace WN = WorkerNotification;
    CWorkerNotifyArguments notification;
    RecordWorkerNotification(notification, WN::JobState | WN::OperationEnd | Bits(WN::StepEnd::ValuesChanged),
                             1, 10);
    const std::int64_t frames = view.GetFrameCount();
    view.OnUpdate(nullptr, HintWorkerNotify, &notification);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(view.GetFrameCount(), frames);
    // Without the job state it is a step end like any other.
    RecordWorkerNotification(notification, WN::OperationEnd | Bits(WN::StepEnd::ValuesChanged), 1, 10);
    view.OnUpdate(nullptr, HintWorkerNotify, &notification);
    EXPECT_GT(view.GetFrameCount(), frames);

    view.resize(400, 200);
    RunUntil([&] { return view.height() == 200; });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Chart().GetStyle().GetSizes().Data()[0], 2.0);
    EXPECT_EQ(Chart().GetStyle().GetSizes().Data()[1], 1.0);
    EXPECT_EQ(Chart().GetStyle().GetSizes().Data()[2], 1.0);
}

TEST_F(ChartViewGL, AChartWhoseBuildFailsShowsItsMessageAndADoubleClickItsExplanation) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    const Rgb background = Pixel(view, 2, 2);
    // Two columns where the colours need three.
    KivRGBs& colours = Chart().GetSeries().GetRGBdef();
    colours.Data().SetDimensions(std::vector<std::int32_t>{2, 2});
    for (int i = 0; i < 4; ++i)
        colours.Data()[i] = 0.5;
    const std::size_t logged = log.Text().size();
    Draw(view, [&] { view.RefreshChart(nullptr); });
    ASSERT_TRUE(view.HasBuildError()) << log.Text().substr(logged);
    // The colour value's own message, rendered: the value is checked before its series folder.
    EXPECT_EQ(view.GetErrorText().rfind("ERROR(SET.STY2) :", 0), 0U) << view.GetErrorText();
    EXPECT_NE(view.GetErrorText().find("RGB value structure has wrong dimensions"), std::string::npos)
        << view.GetErrorText();
    EXPECT_EQ(log.Text().size(), logged) << log.Text().substr(logged);
    // The text stands somewhere in the view: pixels other than the background.
    int differing = 0;
    for (int y = 0; y < view.GetDrawing().GetCapturedHeight(); y += 2)
        for (int x = 0; x < view.GetDrawing().GetCapturedWidth(); x += 2)
            if (!NearColour(Pixel(view, x, y), background, 8))
                ++differing;
    EXPECT_GT(differing, 20);
    std::vector<std::string> shown;
    view.SetExplanationResponderForTests([&shown](const std::string& text) { shown.push_back(text); });
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_NE(shown[0].find("Explanation:"), std::string::npos) << shown[0];
}

// Every colour value of the chart is checked before its build, the later ones of a kind as well as
// the first: a wrongly shaped one stops the build with its own message, wherever it stands among
// colour values of the same kind that are right.
TEST_F(ChartViewGL, EveryColourValueOfTheChartIsCheckedBeforeItsBuild) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    KivFolder& style = Chart().GetStyle();
    KivRGBs* first = CreateMember<KivRGBs>(&style, "FirstColours", InitDemand::Optional, EvalMoment::Const);
    KivRGBs* second = CreateMember<KivRGBs>(&style, "SecondColours", InitDemand::Optional, EvalMoment::Const);
    const auto shape = [](KivRGBs& colours, std::int32_t columns) {
        colours.Data().SetDimensions(std::vector<std::int32_t>{1, columns});
        for (std::int32_t i = 0; i < columns; ++i)
            colours.Data()[i] = 0.5;
    };
    struct Case {
        std::int32_t firstColumns;
        std::int32_t secondColumns;
        const char* wrong; // the value whose message stops the build, none when null
    };
    for (const Case c : {Case{3, 3, nullptr}, Case{2, 3, "FirstColours"}, Case{3, 2, "SecondColours"}}) {
        SCOPED_TRACE(testing::Message() << c.firstColumns << " and " << c.secondColumns << " columns");
        shape(*first, c.firstColumns);
        shape(*second, c.secondColumns);
        Draw(view, [&] { view.RefreshChart(nullptr); });
        ASSERT_EQ(view.HasBuildError(), c.wrong != nullptr) << view.GetErrorText();
        if (c.wrong == nullptr)
            continue;
        EXPECT_NE(view.GetErrorText().find("RGB value structure has wrong dimensions"), std::string::npos)
            << view.GetErrorText();
        EXPECT_NE(view.GetErrorText().find(c.wrong), std::string::npos) << view.GetErrorText();
    }
}

// The chart view's menus, opened by right clicks in the view: the picked series line gives its
// registered items; the background menu's numbers, each chosen in turn, select their property in
// the properties pane, whose tree shows the pane's document (the folder holding "Chart").
TEST_F(ChartViewGL, TheMenusOfTheViewReachEveryPropertyOfItsChartInThePropertiesPane) {
    CExplorerChartView2Gen& view = PlotHingeAngle();
    // The application's main window; its start opens no assistant window (the assistant answers
    // at once).
    qapp->GetCommands().showAssistantHook = [](int page) { return page; };
    auto frame = std::make_unique<CMainFrame>(qapp.get(), worker);
    ASSERT_TRUE(frame->Create());
    frame->show();
    auto* properties = dynamic_cast<PropertiesPane*>(frame->GetPane(PropertiesPane::PaneId));
    ASSERT_NE(properties, nullptr);
    properties->SetCandidates({{pane.get(), [this]() -> KivObject* { return &pane->GetDocument(); }}});
    const auto rightClick = [&view](QPoint at) -> QMenu* {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, at);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto closeMenu = [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };

    // The line of the series at its second recorded point.
    KivChartSerie& serie = *pane->GetDocument().GetSelectedSerie();
    QMenu* menu = rightClick(MousePoint(view, ScenePoint(0.1, Theta(0.1))));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 5);
    const char* const texts[] = {"Color", "Thickness", "Style", "Visibility", "Point Markers"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(items[i]->text().toStdString(), texts[i]);
        EXPECT_EQ(items[i]->data().toInt(), ZEP::ZEPMenuFactory::FirstRegisteredNumber + i);
    }
    EXPECT_EQ(items[3]->isChecked(), ZEP::IsSwitchOn(serie.GetLines().FindByPath("Visible")));
    EXPECT_EQ(items[4]->isChecked(), ZEP::IsSwitchOn(serie.GetPointMarkers().FindByPath("Visible")));
    const ZEP::ZEPMenuFactory& factory = view.GetViewerHost()->GetPickHandler()->GetMenuFactory();
    const ZEP::MenuItemRecord* style = factory.FindItem(ZEP::ZEPMenuFactory::FirstRegisteredNumber + 2);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->path, "Chart.Series.Series0.Lines.Style");
    EXPECT_EQ(style->value, 0); // the series' first (and only) curve
    closeMenu();
    // "Visibility" toggles the line's switch.
    const bool visible = ZEP::IsSwitchOn(serie.GetLines().FindByPath("Visible"));
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::FirstRegisteredNumber + 3));
    EXPECT_NE(ZEP::IsSwitchOn(serie.GetLines().FindByPath("Visible")), visible);
    EXPECT_TRUE(view.OnCmdMsg(ZEP::ZEPMenuFactory::FirstRegisteredNumber + 3));
    EXPECT_EQ(ZEP::IsSwitchOn(serie.GetLines().FindByPath("Visible")), visible);

    // The background: every fixed number of the menu selects the property it names.
    menu = rightClick(QPoint(2, 2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(factory.GetRegisteredCount(), 0u) << "a new menu forgets the registered items";
    std::vector<int> numbers;
    std::function<void(const QMenu&)> collect = [&](const QMenu& from) {
        for (QAction* action : from.actions()) {
            if (action->menu() != nullptr)
                collect(*action->menu());
            else if (!action->isSeparator())
                numbers.push_back(action->data().toInt());
        }
    };
    collect(*menu);
    closeMenu();
    std::vector<std::string> members;
    for (KivObject* member : ZEP::ChartSeriesOf(Chart()))
        members.emplace_back(member->GetName().GetView());
    PaneObjectTree* tree = properties->GetPropertyTree();
    ASSERT_NE(tree, nullptr);
    // The pane's window is the active one, as a docked chart pane is inside the active main window.
    QApplication::setActiveWindow(pane.get());
    ASSERT_EQ(QApplication::activeWindow(), pane.get());
    int reached = 0;
    for (const int number : numbers) {
        const std::optional<std::string> path = DecodeChartPropertyNumber(number, members);
        if (!path)
            continue;
        KivObject* object = *path == "Chart" ? static_cast<KivObject*>(&Chart())
                                             : Chart().FindByPath(path->substr(6).c_str());
        if (object == nullptr)
            continue; // a member this chart does not have
        SCOPED_TRACE(std::to_string(number) + " " + *path);
        EXPECT_TRUE(view.OnCmdMsg(static_cast<unsigned int>(number)));
        EXPECT_EQ(properties->GetShownObject(), &pane->GetDocument());
        EXPECT_EQ(tree->GetSelectedObject(), object);
        ++reached;
    }
    EXPECT_GT(reached, 300);
    EXPECT_EQ(log.Count("Context Menu handling error"), 0) << log.Text();
}

// A model's chart loaded into the pane after a run: the document takes as many series as the
// model's chart has and every value, the chart is made visible and drawn; the model's chart is
// left as it was.
TEST_F(ChartViewGL, AModelsChartLoadedIntoThePaneFillsItsDocumentAndIsDrawn) {
    CExplorerChartView2Gen& view = MakePane();
    Load(Fixture("  KivMechStudy Study = {",
                 "  KivChart ModelChart = { Visible = Off; Series = {\n"
                 "    KivChartSerie Angle = { Value = \"Main.Study.Output.Hinge.Pos\"; };\n"
                 "    KivChartSerie Rate = { Value = \"Main.Study.Output.Hinge.Vel\"; Title = \"Rate\"; };\n"
                 "  }; };\n  KivMechStudy Study = {"));
    Run("Study.Kinematics");
    auto* modelChart = dynamic_cast<KivChart*>(guiApp->GetMainFolder().FindByPath("ModelChart"));
    ASSERT_NE(modelChart, nullptr) << log.Text();
    pane->LoadChartDefinition(nullptr);
    EXPECT_EQ(COutputDocument2Gen::CountChartSeries(&Chart().GetSeries()), 1);
    int refreshed = 0;
    pane->refreshGrids = [&refreshed] { ++refreshed; };
    Draw(view, [&] { pane->LoadChartDefinition(modelChart); });
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(COutputDocument2Gen::CountChartSeries(&Chart().GetSeries()), 2);
    auto* angle = dynamic_cast<KivChartSerie*>(Chart().GetSeries().FindByPath("Series0"));
    auto* rate = dynamic_cast<KivChartSerie*>(Chart().GetSeries().FindByPath("Series1"));
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(angle->GetValue().GetStringAt(0).GetView(), kPlottedAngle);
    EXPECT_EQ(rate->GetValue().GetStringAt(0).GetView(), "Main.Study.Output.Hinge.Vel");
    EXPECT_EQ(rate->GetTitle().GetStringAt(0).GetView(), "Rate");
    EXPECT_TRUE(Chart().GetVisible().IsOn());
    EXPECT_FALSE(modelChart->GetVisible().IsOn());
    EXPECT_EQ(COutputDocument2Gen::CountChartSeries(&modelChart->GetSeries()), 2);
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    // The angle in the first default colour at its recorded points.
    ASSERT_EQ(angle->GetRowCount(), 11) << log.Text();
    for (int row = 0; row < 11; row += 2) {
        const double t = 0.1 * row;
        EXPECT_NEAR(angle->GetCurve(0).column.At(row), Theta(t), 1e-9);
        EXPECT_TRUE(ColourNear(view, ScenePoint(t, Theta(t)), kSeriesColour)) << row;
    }
}

// Plot Value into a pane with its grids after a run: the series grid adds the series and lists it
// in its selected row, the axis-selection grid shows it with its "Value" row current and the
// output there, and the chart draws the curve at the recorded points.
TEST_F(ChartViewGL, APlotValueEntryAddsASeriesThroughThePanesGridsThatTheChartDraws) {
    CExplorerChartView2Gen& view = MakePane();
    // The grids joined to the pane, as the main window's chart panes have them.
    QWidget gridParent;
    ChartPaneGrids grids(*pane, &gridParent, &gridParent, &gridParent);
    CChartSerieGridView& series = grids.GetSerieGrid();
    CAxisSelGridView& axes = grids.GetAxisSelGrid();
    Load(Fixture());
    Run("Study.Kinematics");
    ASSERT_EQ(series.GetRows().size(), 1u);
    KivChartSerie* first = pane->GetDocument().GetSelectedSerie();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetValue().GetStringAt(0).GetView().empty());
    const std::int64_t colour = pane->GetDocument().GetColourCounter();
    // The pixels of the series' colour in the view's last frame.
    const auto curvePixels = [&] {
        int count = 0;
        for (int y = 0; y < view.GetDrawing().GetCapturedHeight(); ++y)
            for (int x = 0; x < view.GetDrawing().GetCapturedWidth(); ++x)
                count += NearColour(Pixel(view, x, y), kSeriesColour, 2) ? 1 : 0;
        return count;
    };
    view.Redraw(true);
    ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), 400);
    EXPECT_EQ(curvePixels(), 0) << "nothing is plotted yet";

    ScopedChartPaneProvider provider([this] { return std::vector<ChartPaneEntry>{{"Chart", pane.get()}}; });
    QObject owner;
    MenuButton* button = MakePlotValueButton(guiApp, guiApp->GetMainFolder().FindByPath("Hinge.Pos"), &owner);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_EQ(button->GetItems().size(), 1u);
    EXPECT_EQ(button->GetItems().front()->text().toStdString(), "Chart");
    Draw(view, [&] { button->GetItems().front()->trigger(); });

    KivChartSerie* serie = pane->GetDocument().GetSelectedSerie();
    ASSERT_NE(serie, nullptr);
    ASSERT_NE(serie, first);
    EXPECT_EQ(std::string(serie->GetValue().GetStringAt(0).GetView()), kPlottedAngle);
    EXPECT_EQ(serie->GetLines().GetAutoColourIndex(), colour);
    ASSERT_EQ(series.GetRows().size(), 2u);
    EXPECT_EQ(series.GetRows().back()->object, serie);
    EXPECT_EQ(series.GetCurrentRow(), 1u);
    ASSERT_EQ(axes.GetRows().size(), 3u);
    EXPECT_EQ(axes.GetCurrentRow(), 2u);
    ZavuvGridRow* value = axes.GetRow(2);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->object, &serie->GetValue());
    ASSERT_NE(value->GetCell(0), nullptr);
    EXPECT_EQ(value->GetCell(0)->text, "Value");
    ASSERT_NE(value->GetCell(1), nullptr);
    EXPECT_EQ(value->GetCell(1)->text, kPlottedAngle);

    // The only curve, in its series' first default colour, at its recorded points (the first
    // point, the rising curve's lowest, is the box's corner under the axis lines).
    EXPECT_FALSE(view.HasBuildError()) << view.GetErrorText();
    ASSERT_EQ(serie->GetRowCount(), 11) << log.Text();
    ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), 400);
    for (int row = 0; row < 11; ++row) {
        const double t = 0.1 * row;
        EXPECT_NEAR(serie->GetCurve(0).column.At(row), Theta(t), 1e-9);
        if (row > 0) {
            EXPECT_TRUE(ColourNear(view, ScenePoint(t, Theta(t)), kSeriesColour)) << row;
        }
    }
    EXPECT_GT(curvePixels(), 100);
}

} // namespace
