// The rules of the model view's frames that need no drawing: the projection and view matrix of
// view records, the viewport-pass rule, the time budget under a clock the test drives, the
// bookkeeping of a frame however it ends and the time it counts, and the viewer host's
// multisampling, aspect ratio, capture camera and container.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "Kivlang/KivInt.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/CModelView.h"
#include "gui/views/ModelViewDrawing.h"
#include "gui/views/ViewerHost.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/Matrixd>
#include <osg/Quat>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Matrices built from the same doubles in the same order: equal to a few units of the last place
// of the largest element (the products of the view matrix round once per factor).
void ExpectMatrixNear(const osg::Matrixd& actual, const osg::Matrixd& expected) {
    double scale = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            scale = std::max(scale, std::abs(expected(r, c)));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), 8 * 2.2e-16 * scale) << r << "," << c;
}

struct MatrixCase {
    const char* name;
    std::function<void(ZEP::ZEPView&)> set;
};

TEST(ModelViewMatrices, ProjectionAndViewMatrixOfViewRecords) {
    const MatrixCase cases[] = {
        {"perspective at the origin", [](ZEP::ZEPView& v) { v.perspective = 1; }},
        {"perspective turned and moved",
         [](ZEP::ZEPView& v) {
             v.perspective = 1;
             const float q[4] = {0.8f, 0.36f, 0.48f, 0.0f};
             v.SetOrientation(q);
             v.centre[0] = 1.5f;
             v.centre[1] = -2.0f;
             v.centre[2] = 0.25f;
             v.distance = 7.0f;
             v.nearDistance = 0.05f;
             v.farDistance = 300.0f;
             v.focalDistance = 6.0f;
             v.focalHeight = 2.5f;
             v.SetViewport(0, 0, 320, 240);
         }},
        {"orthographic, wide",
         [](ZEP::ZEPView& v) {
             v.perspective = 0;
             v.distance = 3.0f;
             v.focalHeight = 4.0f;
             v.orthoDepthOffset = 250.0f;
             v.farDistance = 80.0f;
             v.SetViewport(0, 0, 640, 200);
         }},
        {"orthographic by any value other than 1",
         [](ZEP::ZEPView& v) {
             v.perspective = 7;
             const float q[4] = {0.0f, 0.0f, 1.0f, 0.0f};
             v.SetOrientation(q);
             v.centre[2] = -4.0f;
             v.distance = 2.0f;
         }},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZEP::ZEPView view;
        c.set(view);
        const double a = view.aspect;
        const bool perspective = view.perspective == 1;
        const double h = perspective ? view.focalHeight * 0.5 * view.nearDistance / view.focalDistance
                                     : view.focalHeight * 0.5;
        const osg::Matrixd projection =
            perspective ? osg::Matrixd::frustum(-a * h, a * h, -h, h, view.nearDistance, view.farDistance)
                        : osg::Matrixd::ortho(-a * h, a * h, -h, h, view.nearDistance,
                                              (double(view.farDistance) + view.orthoDepthOffset) * 50.0);
        ExpectMatrixNear(CModelView::ProjectionMatrix(view), projection);
        const double d = perspective ? view.distance : view.distance * 50.0;
        const osg::Quat q(view.orientation[1], view.orientation[2], view.orientation[3], view.orientation[0]);
        const osg::Matrixd expected =
            osg::Matrixd::translate(-view.centre[0], -view.centre[1], -view.centre[2]) *
            osg::Matrixd::rotate(q.inverse()) * osg::Matrixd::translate(0, 0, -d);
        ExpectMatrixNear(CModelView::ViewMatrix(view), expected);
        // The centre lands on the axis of sight, d in front of the eye.
        const osg::Vec3d centre =
            osg::Vec3d(view.centre[0], view.centre[1], view.centre[2]) * CModelView::ViewMatrix(view);
        EXPECT_NEAR(centre.x(), 0.0, 1e-5);
        EXPECT_NEAR(centre.y(), 0.0, 1e-5);
        EXPECT_NEAR(centre.z(), -d, 1e-5 * d);
    }
}

struct ViewportCase {
    const char* name;
    std::function<void(ZEP::ViewportState&)> change;
    bool changed;
};

TEST(ModelViewViewportPass, RunsOnlyForForceSettingsViewportSizeAndScaleChangesBeyondOnePercent) {
    // The visible scale is |eye - centre| * heightToDistance: the eye's distance scales it.
    const auto scaleBy = [](double f) {
        return [f](ZEP::ViewportState& s) {
            s.eyePosition = s.lookAtCentre + (s.eyePosition - s.lookAtCentre) * f;
        };
    };
    const ViewportCase cases[] = {
        {"nothing", [](ZEP::ViewportState&) {}, false},
        {"scale +0.9 %", scaleBy(1.009), false},
        {"scale -0.9 %", scaleBy(0.991), false},
        {"scale +1.1 %", scaleBy(1.011), true},
        {"scale -1.1 %", scaleBy(0.989), true},
        {"zero scale", [](ZEP::ViewportState& s) { s.heightToDistance = 0.0; }, true},
        {"orientation alone",
         [](ZEP::ViewportState& s) {
             s.rotation = {0.0, 1.0, 0.0, 0.0};
         },
         false},
        {"ShowTotalForces", [](ZEP::ViewportState& s) { s.ShowTotalForces = !s.ShowTotalForces; }, true},
        {"ShowComponentForces", [](ZEP::ViewportState& s) { s.ShowComponentForces = !s.ShowComponentForces; },
         true},
        {"ForceScale", [](ZEP::ViewportState& s) { s.ForceScale *= 2; }, true},
        {"ComponentScale", [](ZEP::ViewportState& s) { s.ComponentScale *= 2; }, true},
        {"MomentToForceScale", [](ZEP::ViewportState& s) { s.MomentToForceScale *= 2; }, true},
        {"MaximumForceLength", [](ZEP::ViewportState& s) { s.MaximumForceLength *= 2; }, true},
        {"MinimumForceLength", [](ZEP::ViewportState& s) { s.MinimumForceLength *= 2; }, true},
        {"reaction colour red", [](ZEP::ViewportState& s) { s.ReactionForceColor[0] = 0.1; }, true},
        {"reaction colour green", [](ZEP::ViewportState& s) { s.ReactionForceColor[1] = 0.1; }, true},
        {"reaction colour blue", [](ZEP::ViewportState& s) { s.ReactionForceColor[2] = 0.1; }, true},
        {"applied colour red", [](ZEP::ViewportState& s) { s.AppliedForceColor[0] = 0.1; }, true},
        {"applied colour green", [](ZEP::ViewportState& s) { s.AppliedForceColor[1] = 0.1; }, true},
        {"applied colour blue", [](ZEP::ViewportState& s) { s.AppliedForceColor[2] = 0.1; }, true},
        {"viewport width", [](ZEP::ViewportState& s) { s.viewportWidth += 1; }, true},
        {"viewport height", [](ZEP::ViewportState& s) { s.viewportHeight -= 1; }, true},
    };
    ZEP::ViewportState last;
    last.eyePosition = {0.0, 0.0, 4.0};
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZEP::ViewportState next = last;
        c.change(next);
        EXPECT_EQ(ZEP::ViewportStateChanged(next, last), c.changed);
    }
}

// One frame of the budget: the clock's time when it starts, how long its update takes, the
// engine's and the mouse's state, and whether it may draw.
struct BudgetFrame {
    double start;
    double duration;
    bool idle;
    bool mouse;
    bool allowed;
};

TEST(ModelViewTimeBudget, AFrameIsAllowedExactlyWhileTheShareOfTimeStaysWithinTheLimit) {
    // Limit 0.15. Durations and times are multiples of 1/8 s, exact in binary, so that the
    // ratios compare exactly with the limit.
    const BudgetFrame frames[] = {
        {0.0, 0.125, false, false, true},  // a new window starts
        {1.0, 0.125, false, false, true},  // 0.125 / 1 <= 0.15
        {1.5, 0.125, false, false, false}, // 0.25 / 1.5 > 0.15, skipped but counted
        {2.5, 0.125, false, false, true},  // 0.375 / 2.5 rounds to the limit's double: allowed
        {2.625, 0.0, false, false, false}, // 0.5 / 2.625 > 0.15
        {2.75, 0.0, false, false, true},   // the mouse: always, and a new window
        {3.0, 0.5, false, false, true},    // the window starts here
        {3.5, 0.0, false, false, false},   // 0.5 / 0.5
        {3.75, 0.0, true, false, true},    // idle engine: always
        {4.0, 0.0, false, false, true},    // window start
        {4.0, 0.0, false, false, true},    // elapsed 0
    };
    ModelViewTimeBudget budget;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        const BudgetFrame& f = frames[i];
        const bool mouse = i == 5;
        EXPECT_EQ(budget.Allow(f.start, f.idle, mouse, 0.15), f.allowed);
        budget.Add(f.duration);
    }
    // A load or an operation end restarts the window.
    budget.Add(10.0);
    budget.Restart();
    EXPECT_TRUE(budget.Allow(100.0, false, false, 0.15));
    budget.Add(1.0);
    EXPECT_TRUE(budget.Allow(110.0, false, false, 0.15)); // 1 / 10
    budget.sceneWasMissing = true;
    budget.Add(100.0);
    EXPECT_TRUE(budget.Allow(111.0, false, false, 0.15));
    EXPECT_FALSE(budget.sceneWasMissing);
}

// One way a frame ends: whether the time budget said yes (the view was busy) or no, and whether
// the frame ended by an exception rather than a return.
struct FrameEnding {
    const char* name;
    bool began;
    bool skipped;
    bool thrown;
};

TEST(ModelViewFrameGuard, EveryWayAFrameEndsDoesTheFramesBookkeepingOnce) {
    // Every reading of the clock a quarter of a second later, in multiples of 1/4 s, exact in
    // binary: a frame whose time is counted once, from its start to its end, adds exactly 0.25 s.
    double now = 10.0;
    const std::function<double()> clock = [&] {
        const double reading = now;
        now += 0.25;
        return reading;
    };
    ModelViewFrameBooks books;
    int shown = 0;
    bool busyWhenShown = true;
    const std::function<void()> showPending = [&] {
        ++shown;
        busyWhenShown = books.busy;
    };
    const FrameEnding endings[] = {
        {"refused before the time budget (no usable context)", false, false, false},
        {"skipped by the time budget", false, true, false},
        {"drawn, or ended early after the time budget's yes", true, false, false},
        {"a failure thrown out of a frame that draws", true, false, true},
        {"a failure thrown out before the time budget", false, false, true},
        {"a failure thrown out of a skipped frame", false, true, true},
    };
    for (const FrameEnding& ending : endings) {
        SCOPED_TRACE(ending.name);
        // The last frame's flag is the opposite of this frame's: the guard writes it.
        books.drawSkipped = !ending.skipped;
        const double accumulated = books.budget.accumulated;
        shown = 0;
        busyWhenShown = true;
        bool caught = false;
        try {
            ModelViewFrameGuard frame(books, clock, showPending);
            EXPECT_EQ(frame.Start(), now - 0.25);
            if (ending.skipped)
                frame.Skip();
            if (ending.began) {
                frame.Begin();
                EXPECT_TRUE(books.busy);
            }
            if (ending.thrown)
                throw std::runtime_error("the frame failed");
        } catch (const std::runtime_error&) {
            caught = true;
        }
        EXPECT_EQ(caught, ending.thrown);
        EXPECT_FALSE(books.busy);
        EXPECT_EQ(books.drawSkipped, ending.skipped);
        EXPECT_EQ(books.budget.accumulated, accumulated + 0.25);
        // The pending paint is passed on once, after the view stopped being busy.
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(busyWhenShown);
    }
}

// A frame's time on the two clocks: the wall clock's and the CPU time the program took outside
// the worker's thread (multiples of 1/8 s, exact in binary), and what the time budget counts.
struct FrameClocks {
    const char* name;
    double wall;
    bool withCpu;
    double cpu;
    double counted;
};

TEST(ModelViewFrameGuard, AFrameCountsTheCpuTimeBesideTheWorkerWhenItIsMoreThanTheWallClocksTime) {
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    const FrameClocks cases[] = {
        {"no CPU clock: the wall clock's time", 0.25, false, 0.0, 0.25},
        {"less CPU time than wall-clock time (the thread waited)", 0.25, true, 0.125, 0.25},
        {"the renderer's threads on one more core", 0.25, true, 0.5, std::min(0.5, cores * 0.25)},
        {"more than every core's worth: one core's per core", 0.25, true, (cores + 1.0) * 0.25, cores * 0.25},
        {"a CPU clock that went back", 0.25, true, -1.0, 0.25},
    };
    for (const FrameClocks& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 3.0;
        double cpuNow = 7.0;
        bool started = false;
        const std::function<double()> clock = [&] { return started ? now + c.wall : now; };
        const std::function<double()> cpuClock = [&] { return started ? cpuNow + c.cpu : cpuNow; };
        ModelViewFrameBooks books;
        books.budget.accumulated = 1.0;
        const std::function<void()> showPending = [] {};
        {
            ModelViewFrameGuard frame(books, clock, showPending, c.withCpu ? &cpuClock : nullptr);
            started = true;
            frame.Begin();
        }
        EXPECT_EQ(books.budget.accumulated, 1.0 + c.counted);
    }
}

TEST(ViewerHostSamples, AntiAliasBelowOneIsNoneAboveFifteenIsSixteen) {
    const std::pair<int, int> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {4, 4}, {15, 15}, {16, 16}, {40, 16}};
    for (const auto& [antiAlias, samples] : cases)
        EXPECT_EQ(ViewerHost::SamplesForAntiAlias(antiAlias), samples) << antiAlias;
}

class ViewerHostTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
    }
    void TearDown() override {
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
};

TEST_F(ViewerHostTest, TheSettingGivesTheSamplesAndAWindowWithoutHeightKeepsTheAspect) {
    const std::pair<int, int> cases[] = {{-3, 0}, {4, 4}, {40, 16}};
    for (const auto& [antiAlias, samples] : cases) {
        guiApp->Settings().Model_View->AntiAlias->Data()[0] = antiAlias;
        ViewerHost host(nullptr, nullptr, guiApp.get());
        ASSERT_TRUE(host.CreateViewer(320, 0));
        EXPECT_EQ(host.GetSamples(), samples);
        EXPECT_EQ(host.GetAspectRatio(), 1.0);
        host.CreateCaptureCamera();
        ASSERT_NE(host.GetCaptureCamera(), nullptr);
        EXPECT_EQ(host.GetCaptureCamera()->getNodeMask(), 0u);
        EXPECT_EQ(host.GetCaptureCamera()->getViewport()->width(), 512);
        EXPECT_NE(host.GetCaptureImage(), nullptr);
    }
    ViewerHost host(nullptr, nullptr, guiApp.get());
    ASSERT_TRUE(host.CreateViewer(320, 240));
    EXPECT_EQ(host.GetAspectRatio(), 320.0 / 240.0);
}

TEST_F(ViewerHostTest, AChartHostOwnsItsContainerAModelHostSharesTheApplications) {
    ZEP::ZEPContainer* shared = guiApp->GetSceneContainer();
    ASSERT_NE(shared, nullptr);
    {
        ViewerHost model(nullptr, nullptr);
        EXPECT_EQ(model.GetContainer(), shared);
        EXPECT_FALSE(model.OwnsContainer());
        KivFolder chart(nullptr, ACollectedStr::Collect("Chart"),
                        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
        ViewerHost charts(nullptr, &chart);
        EXPECT_TRUE(charts.OwnsContainer());
        EXPECT_NE(charts.GetContainer(), nullptr);
        EXPECT_NE(charts.GetContainer(), shared);
        charts.DestroyViewer();
        EXPECT_FALSE(charts.OwnsContainer());
        EXPECT_EQ(charts.GetContainer(), nullptr);
    }
    // The shared container outlived the model host and still works.
    EXPECT_EQ(guiApp->PeekSceneContainer(), shared);
    EXPECT_TRUE(shared->TryLock());
    shared->Unlock();
}

// A chart view's host builds its chart's scene, with the view aids of a single object (a zoom box,
// no global reference), anew at every call; a model view's host takes the application's container,
// whose model scene waits for a loaded model.
TEST_F(ViewerHostTest, TheViewSceneOfAChartAndOfAModelView) {
    KivFolder chart(nullptr, ACollectedStr::Collect("Chart"),
                    MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    ViewerHost charts(nullptr, &chart);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(charts.CreateViewScene());
        ZEP::ZEPContainer* container = charts.GetContainer();
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(container->IsSceneBuilt());
        ASSERT_NE(container->GetModelRoot(), nullptr);
        EXPECT_NE(container->GetModelRoot()->GetSceneObjectOf(&chart), nullptr);
        ASSERT_NE(ZEP::ZEPViewAids::Of(*container), nullptr);
        const ZEP::OverlayObjects& aids = ZEP::ZEPViewAids::Of(*container)->GetObjects();
        EXPECT_NE(aids.overlayText, nullptr);
        EXPECT_NE(aids.pivotPoint, nullptr);
        EXPECT_NE(aids.trackball, nullptr);
        EXPECT_NE(aids.zoomBox, nullptr);
        EXPECT_EQ(aids.globalRef, nullptr);
    }
    EXPECT_NE(charts.GetContainer(), guiApp->PeekSceneContainer());

    ViewerHost model(nullptr, nullptr);
    EXPECT_FALSE(model.CreateViewScene()); // no model loaded
    ASSERT_NE(guiApp->PeekSceneContainer(), nullptr);
    EXPECT_EQ(model.GetContainer(), guiApp->PeekSceneContainer());
}

} // namespace
