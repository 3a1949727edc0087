// The model view's reactions: the update-bus hints before and after the first load, the forced
// frame at an operation's end after a skipped one, none at the ends of the operations a run runs
// inside it, the one recovery from a broken scene per load, a paint during an update, the
// bookkeeping of frames that end early or are skipped and the CPU time they count, the
// registration as a watching view, keeping the camera across reloads, and the drawing-context
// check of an OpenGL 2.1 context.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/views/ZavuvModelViewData.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>

#include "gui/views/ViewerHost.h"
#include <osg/Group>
#include <osg/observer_ptr>
#include <osgGA/EventQueue>
#include <osgGA/GUIEventHandler>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

using namespace viewgltest;
namespace WN = WorkerNotification;

const char* const kContextWarning = "Creation of ModelView drawing context failed.";

// A drawing of the scene whose update throws while armed.
class FailingDrawing : public ZEP::ZEPCompositeObject {
public:
    using ZEPCompositeObject::ZEPCompositeObject;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override {
        throw std::runtime_error("the test drawing broke");
    }
};

void AddFailingDrawing(ZEP::ZEPContainer& container) {
    std::lock_guard<ZEP::ZEPContainer> lock(container);
    ZEP::ZEPCompositeObject* model = container.GetModelRoot();
    ASSERT_NE(model, nullptr);
    model->AddChild(new FailingDrawing(&container, model, false, false));
}

TEST_F(ModelViewGL, BeforeTheFirstLoadEveryHintChangesNothingAndTheViewShowsTheWindowColour) {
    CModelView& view = MakeView();
    CWorkerNotifyArguments record;
    for (const std::uint32_t type :
         {WN::JobState | WN::LoadBegin, WN::JobState | WN::LoadEnd,
          WN::JobState | WN::OperationMiddle | Bits(WN::OperationStep), WN::JobState | WN::OperationEnd}) {
        record.type = type;
        for (const std::int64_t hint : {0, 202, 209, 400}) {
            SCOPED_TRACE(testing::Message() << hint << " " << std::hex << type);
            view.OnUpdate(nullptr, hint, &record);
            EXPECT_FALSE(view.IsInitialised());
            EXPECT_EQ(view.GetFrameCount(), 0);
        }
    }
    const QImage image = view.grabFramebuffer();
    const QColor window = view.palette().color(QPalette::Window);
    for (const QPoint corner : {QPoint(0, 0), QPoint(319, 239), QPoint(160, 120)})
        EXPECT_EQ(image.pixelColor(corner).rgb(), window.rgb()) << corner.x() << "," << corner.y();
    EXPECT_EQ(view.GetFrameCount(), 0);
}

// One row: the hint and its notification type, what the view did afterwards.
struct ReactionCase {
    const char* name;
    std::int64_t hint;
    std::uint32_t type;
    bool frame;      // a viewer frame was drawn
    bool modelShown; // the rod shows on the frame
};

TEST_F(ModelViewGL, TheHintsAfterTheFirstLoad) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    EXPECT_TRUE(view.GetModelViewData()->GetLastValidModel().IsOn());
    const ReactionCase cases[] = {
        {"another hint", 1, 0, false, false},
        {"chart series chosen", 106, 0, false, false},
        {"load requested", 201, 0, false, false},
        {"load about to be requested", 204, 0, false, false},
        {"hint 401", 401, WN::JobState | WN::LoadEnd, false, false},
        {"operation begin alone", 400, WN::JobState | WN::OperationBegin, false, false},
        {"values changed", 0, 0, true, true},
        {"settings changed", 202, 0, true, true},
        {"state restored", 209, 0, true, true},
        {"load begin empties the view", 400, WN::JobState | WN::LoadBegin, true, false},
        {"load end makes the drawings", 400, WN::JobState | WN::LoadEnd, true, true},
    };
    CWorkerNotifyArguments record;
    for (const ReactionCase& c : cases) {
        SCOPED_TRACE(c.name);
        record.type = c.type;
        const std::int64_t frames = view.GetFrameCount();
        view.OnUpdate(nullptr, c.hint, &record);
        EXPECT_EQ(view.GetFrameCount() > frames, c.frame);
        if (c.frame) {
            EXPECT_EQ(RodColouredNear(view, RodPoint(Theta(0.0), 0.0)), c.modelShown);
            EXPECT_TRUE(Background(Pixel(view, 0, 0)));
        }
    }
}

// The worker's own notifications after a load: the load's end and the selected operation's begin
// carry no step-end marks, so the begin draws no frame, as a bare operation begin does not.
TEST_F(ModelViewGL, TheOperationBeginAfterALoadDrawsNoFrame) {
    // A clock that stands still: the time budget allows every frame that is asked for.
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0 && worker->IsIdle(); });
    ASSERT_FALSE(notified.empty());
    EXPECT_EQ(notified.back(), WorkerNotification::JobState | WorkerNotification::LoadEnd);
    const std::int64_t frames = view.GetFrameCount();
    const std::size_t before = notified.size();
    KivObject* operation = guiApp->GetMainFolder().FindByPath("Study.Kinematics");
    ASSERT_NE(operation, nullptr);
    ASSERT_EQ(worker->RequestSelectOperation(operation, nullptr), 1);
    RunUntil([&] { return notified.size() > before && worker->IsIdle(); });
    ASSERT_EQ(notified.size(), before + 1);
    EXPECT_EQ(notified.back(), WorkerNotification::JobState | WorkerNotification::OperationBegin);
    EXPECT_EQ(view.GetFrameCount(), frames);
}

TEST_F(ModelViewGL, AModelWithoutDrawingsLeavesLastValidModelOff) {
    CModelView& view = MakeView();
    Load(Fixture());
    EXPECT_TRUE(view.GetModelViewData()->GetLastValidModel().IsOn());
    const std::filesystem::path empty = folder / "empty.kiv";
    filetest::WriteFile(empty, "Main = { KivVar Value = 1.0; };\n");
    Load(empty);
    ASSERT_TRUE(guiApp->IsModelLoaded());
    EXPECT_EQ(guiApp->GetDrawScene().GetDrawObjects().size(), 0u);
    EXPECT_FALSE(view.GetModelViewData()->GetLastValidModel().IsOn());
}

TEST_F(ModelViewGL, TheOperationEndForcesOneFrameAfterASkippedOne) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests([&] { return now; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    bool skipped = false;
    std::int64_t framesBeforeEnd = -1;
    bool drawnAtEnd = false;
    beforeNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (IsOperationStepFrame(code) && phase.stepCount == 5 && phase.step == 4) {
            // A window in which 1 s of the last 2 went to updates: 0.5 > 0.15, the step is skipped.
            ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
            budget.restartWindow = false;
            budget.sceneWasMissing = false;
            budget.windowStart = 0.0;
            budget.accumulated = 1.0;
            now = 2.0;
        }
        // The analysis's end (its initial conditions end before it).
        if ((code & WorkerNotification::OperationEnd) != 0 && phase.stepCount == 5 && phase.step == 4 &&
            framesBeforeEnd < 0) {
            skipped = view.GetDrawing().IsDrawSkipped();
            framesBeforeEnd = view.GetModelFrameCount();
        }
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (IsOperationStepFrame(code) && phase.stepCount == 5 && phase.step == 4)
            PaintStepFrame(view);
        if ((code & WorkerNotification::OperationEnd) != 0 && phase.stepCount == 5 && phase.step == 4 &&
            !drawnAtEnd)
            drawnAtEnd = view.GetModelFrameCount() > framesBeforeEnd && !view.GetDrawing().IsDrawSkipped();
    };
    Run("Study.Kinematics");
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(drawnAtEnd);
}

// The operations a run runs inside it (its initial conditions, its pre-operation) end while the
// run goes on: the view draws nothing while the worker waits for their ends, and the time
// budget's window goes on; the analysis's own end, at its last step, draws what it left.
TEST_F(ModelViewGL, AnOperationEndingInsideTheRunDrawsNothingWhileTheWorkerWaitsAndKeepsTheBudgetsWindow) {
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    struct HandledEnd {
        bool analysisEnd;
        std::int64_t drawnMeanwhile;
        bool windowKept;
    };
    std::vector<HandledEnd> ends;
    std::int64_t framesBefore = 0;
    beforeNotify = [&](std::uint32_t code, const PhaseData&) {
        if ((code & WorkerNotification::OperationEnd) == 0)
            return;
        framesBefore = view.GetModelFrameCount();
        // A window the test marks, far inside the budget (0.01 of 1 s).
        ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
        budget.restartWindow = false;
        budget.sceneWasMissing = false;
        budget.windowStart = -1.0;
        budget.accumulated = 0.01;
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if ((code & WorkerNotification::OperationEnd) == 0)
            return;
        const ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
        ends.push_back({phase.stepCount == 5 && phase.step == 4, view.GetModelFrameCount() - framesBefore,
                        !budget.restartWindow && budget.windowStart == -1.0 && budget.accumulated == 0.01});
        // The paint the end asked for, as the window's next refresh brings it.
        PaintStepFrame(view);
    };
    Run("Study.Kinematics");
    beforeNotify = nullptr;
    afterNotify = nullptr;
    std::size_t inside = 0;
    while (inside < ends.size() && !ends[inside].analysisEnd) {
        SCOPED_TRACE(inside);
        EXPECT_EQ(ends[inside].drawnMeanwhile, 0);
        EXPECT_TRUE(ends[inside].windowKept);
        ++inside;
    }
    EXPECT_GE(inside, 2u) << "the analysis runs its initial conditions and its pre-operation inside it";
    ASSERT_LT(inside, ends.size());
    EXPECT_EQ(ends[inside].drawnMeanwhile, 1);
    EXPECT_FALSE(ends[inside].windowKept);
    // tEnd 1: the rod at its last step's angle.
    EXPECT_TRUE(RodColouredNear(view, RodPoint(Theta(1.0), -0.35)));
}

TEST_F(ModelViewGL, ABrokenSceneIsRecreatedOncePerLoad) {
    CModelView& view = MakeView();
    const std::filesystem::path file = Fixture();
    Load(file);
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ZEP::ZEPContainer* container = guiApp->PeekSceneContainer();
    ASSERT_NE(container, nullptr);
    const char* const failed = "Model graph could not be updated.";
    const char* const recreating = "Attempting to recreate Modelview Scene.";

    // The first failure: reported, the scene recreated, and drawn again without the drawing.
    AddFailingDrawing(*container);
    view.OnUpdate(nullptr, HintValuesChanged, nullptr);
    EXPECT_EQ(log.Count(failed), 1);
    EXPECT_EQ(log.Count(recreating), 1);
    EXPECT_FALSE(view.IsSceneBroken());
    view.Redraw(true);
    EXPECT_TRUE(RodColouredNear(view, RodPoint(Theta(0.0), 0.0)));

    // The second in the same load: only reported; the view shows its background.
    AddFailingDrawing(*container);
    view.OnUpdate(nullptr, HintValuesChanged, nullptr);
    EXPECT_EQ(log.Count(failed), 2);
    EXPECT_EQ(log.Count(recreating), 1);
    EXPECT_TRUE(view.IsSceneBroken());
    view.Redraw(true);
    EXPECT_TRUE(Background(PixelAt(view, RodPoint(Theta(0.0), 0.0))));
    EXPECT_TRUE(Background(Pixel(view, 0, 0)));

    // The next load ends with one recreation allowed again.
    Load(file);
    container = guiApp->PeekSceneContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(view.IsSceneBroken());
    AddFailingDrawing(*container);
    view.OnUpdate(nullptr, HintValuesChanged, nullptr);
    EXPECT_EQ(log.Count(failed), 3);
    EXPECT_EQ(log.Count(recreating), 2);
}

TEST_F(ModelViewGL, APaintDuringAnUpdateIsCountedNotNested) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    int countedInside = -1;
    std::int64_t framesInside = -1;
    std::int64_t framesBefore = view.GetFrameCount();
    bool armed = true;
    view.GetDrawing().SetUpdateProbeForTests([&] {
        if (!armed)
            return;
        armed = false;
        view.Redraw(true);
        countedInside = view.GetDrawing().GetPaintWhileBusyCount();
        framesInside = view.GetFrameCount();
    });
    view.Redraw(true);
    EXPECT_EQ(countedInside, 1);
    EXPECT_EQ(framesInside, framesBefore);
    EXPECT_EQ(view.GetFrameCount(), framesBefore + 1);
    // The frame resets the count.
    EXPECT_EQ(view.GetDrawing().GetPaintWhileBusyCount(), 0);
    view.GetDrawing().SetUpdateProbeForTests(nullptr);
}

// A clock a quarter of a second later at every reading (multiples of 1/4 s, exact in binary): a
// frame whose time is counted once adds exactly 0.25 s to the time budget.
std::function<double()> QuarterSecondClock(double& now) {
    return [&now] {
        const double reading = now;
        now += 0.25;
        return reading;
    };
}

// One way a frame ends before it draws the model (or no frame is drawn at all): what brings it
// about, what undoes it, and the viewer frames drawn meanwhile.
struct EarlyFrameEnd {
    const char* name;
    std::function<void()> end;
    std::function<void()> restore;
    std::int64_t frames;
    std::int64_t modelFrames;
};

// However a frame ends, the view is left as a drawn frame leaves it: not busy, the skipped flag
// off (the time budget skips none of these frames), the frame's time counted once (the idle
// engine starts the budget's window again at every frame, so the window holds the last frame's
// time), and the next frame draws the model.
TEST_F(ModelViewGL, AFrameThatEndsEarlyLeavesItsBookkeepingRightForTheNextFrame) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests(QuarterSecondClock(now));
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0 && worker->IsIdle(); });
    ModelViewDrawing& drawing = view.GetDrawing();
    CWorkerNotifyArguments record;
    const auto notify = [&](std::uint32_t type) {
        record.type = type;
        view.OnUpdate(nullptr, HintWorkerNotify, &record);
    };
    const auto valuesChanged = [&] { view.OnUpdate(nullptr, HintValuesChanged, nullptr); };
    int paintsInside = -1;
    const EarlyFrameEnd cases[] = {
        {"the view is hidden",
         [&] {
             view.hide();
             valuesChanged();
         },
         [&] {
             view.show();
             RunUntil([&] { return view.isVisible(); });
         },
         0, 0},
        {"the view is inactive",
         [&] {
             view.OnCmdMsg(ModelViewCommand::Active);
             valuesChanged();
         },
         [&] { view.OnCmdMsg(ModelViewCommand::Active); }, 0, 0},
        {"a load began: the background alone",
         [&] { notify(WorkerNotification::JobState | WorkerNotification::LoadBegin); },
         [&] { notify(WorkerNotification::JobState | WorkerNotification::LoadEnd); }, 1, 0},
        {"a drawing's update fails: the scene is recreated and drawn",
         [&] {
             AddFailingDrawing(*guiApp->PeekSceneContainer());
             valuesChanged();
         },
         [] {}, 1, 1},
        {"a paint arrives during the frame",
         [&] {
             bool armed = true;
             drawing.SetUpdateProbeForTests([&, armed]() mutable {
                 if (!armed)
                     return;
                 armed = false;
                 view.Redraw(true);
                 paintsInside = drawing.GetPaintWhileBusyCount();
             });
             view.Redraw(true);
         },
         [&] { drawing.SetUpdateProbeForTests(nullptr); }, 1, 1},
    };
    for (const EarlyFrameEnd& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t frames = view.GetFrameCount();
        const std::int64_t modelFrames = view.GetModelFrameCount();
        c.end();
        EXPECT_EQ(view.GetFrameCount() - frames, c.frames);
        EXPECT_EQ(view.GetModelFrameCount() - modelFrames, c.modelFrames);
        EXPECT_FALSE(drawing.IsBusy());
        EXPECT_FALSE(drawing.IsDrawSkipped());
        EXPECT_EQ(drawing.GetTimeBudget().accumulated, 0.25);
        EXPECT_FALSE(view.IsSceneBroken());
        c.restore();

        const std::int64_t before = view.GetModelFrameCount();
        view.Redraw(true);
        EXPECT_EQ(view.GetModelFrameCount(), before + 1);
        EXPECT_TRUE(RodColouredNear(view, RodPoint(Theta(0.0), 0.0)));
        EXPECT_FALSE(drawing.IsBusy());
        EXPECT_FALSE(drawing.IsDrawSkipped());
        EXPECT_EQ(drawing.GetTimeBudget().accumulated, 0.25);
        EXPECT_EQ(drawing.GetPaintWhileBusyCount(), 0);
    }
    // The paint during the frame was counted there and not drawn inside it.
    EXPECT_EQ(paintsInside, 1);
    EXPECT_EQ(log.Count("Model graph could not be updated."), 1);
}

// A step end whose frame the time budget skips: the skipped flag on, the view not left busy, the
// frame's time counted once on top of the window's; the step after it draws and turns the flag
// off again.
TEST_F(ModelViewGL, AStepSkippedByTheTimeBudgetCountsItsTimeOnceAndTheNextStepDraws) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests(QuarterSecondClock(now));
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ModelViewDrawing& drawing = view.GetDrawing();
    struct AfterStep {
        bool seen = false;
        bool skipped = false;
        bool busy = true;
        double accumulated = 0.0;
        std::int64_t modelFrames = 0;
    };
    AfterStep skippedStep;
    AfterStep nextStep;
    std::int64_t framesBefore = 0;
    const auto isStepEnd = [](std::uint32_t code, const PhaseData& phase) {
        return (code & WorkerNotification::OperationMiddle) != 0 &&
               WorkerNotification::HasAny(code, WorkerNotification::OperationStep) && phase.stepCount == 5;
    };
    beforeNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!isStepEnd(code, phase))
            return;
        framesBefore = view.GetModelFrameCount();
        if (phase.step == 2) {
            // 1 s of updates in the 2 s the window will have run when the step's frame starts:
            // 0.5 > 0.15.
            ModelViewTimeBudget& budget = drawing.GetTimeBudget();
            budget.restartWindow = false;
            budget.sceneWasMissing = false;
            budget.windowStart = now - 2.0;
            budget.accumulated = 1.0;
        }
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!isStepEnd(code, phase) || (phase.step != 2 && phase.step != 3))
            return;
        PaintStepFrame(view);
        AfterStep& after = phase.step == 2 ? skippedStep : nextStep;
        after = {true, drawing.IsDrawSkipped(), drawing.IsBusy(), drawing.GetTimeBudget().accumulated,
                 view.GetModelFrameCount() - framesBefore};
        // A new window: the next step's frame is allowed.
        drawing.GetTimeBudget().Restart();
    };
    Run("Study.Kinematics");
    ASSERT_TRUE(skippedStep.seen);
    EXPECT_TRUE(skippedStep.skipped);
    EXPECT_FALSE(skippedStep.busy);
    EXPECT_EQ(skippedStep.accumulated, 1.25);
    EXPECT_EQ(skippedStep.modelFrames, 0);
    ASSERT_TRUE(nextStep.seen);
    EXPECT_FALSE(nextStep.skipped);
    EXPECT_FALSE(nextStep.busy);
    EXPECT_EQ(nextStep.modelFrames, 1);
}

// A step's frame counts in the time budget the CPU time the program took beside the worker when
// that is more than its wall-clock time (a software renderer draws on several cores): a quarter
// of a second on the wall clock, half a second on the CPU clock, one core's worth per core.
TEST_F(ModelViewGL, AStepsFrameCountsTheCpuTimeTakenBesideTheWorker) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests(QuarterSecondClock(now));
    double cpuNow = 0.0;
    ModelViewDrawing::SetCpuClockForTests([&cpuNow] { return cpuNow += 0.5; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ModelViewDrawing& drawing = view.GetDrawing();
    const auto isStepEnd = [](std::uint32_t code, const PhaseData& phase) {
        return IsOperationStepFrame(code) && phase.stepCount == 5 && phase.step == 2;
    };
    bool seen = false;
    double counted = -1.0;
    std::int64_t drawn = 0;
    beforeNotify = [&](std::uint32_t code, const PhaseData& phase) {
        // A new window: the step's frame is allowed.
        if (isStepEnd(code, phase))
            drawing.GetTimeBudget().Restart();
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!isStepEnd(code, phase))
            return;
        const std::int64_t framesBefore = view.GetModelFrameCount();
        const double accumulated = drawing.GetTimeBudget().accumulated;
        PaintStepFrame(view);
        seen = true;
        drawn = view.GetModelFrameCount() - framesBefore;
        counted = drawing.GetTimeBudget().accumulated - accumulated;
    };
    Run("Study.Kinematics");
    ASSERT_TRUE(seen);
    EXPECT_EQ(drawn, 1);
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(counted, std::min(0.5, cores * 0.25));
}

TEST_F(ModelViewGL, HidingUnregistersAtTheNextIdlePassShowingRegistersAndRepaints) {
    auto& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.IsRegistered(); });
    EXPECT_EQ(guiApp->GetVisibleModelViewCount(), 1);
    view.hide();
    EXPECT_TRUE(view.IsRegistered());
    RunUntil([&] { return !view.IsRegistered(); });
    EXPECT_EQ(guiApp->GetVisibleModelViewCount(), 0);
    const std::int64_t frames = view.GetModelFrameCount();
    view.show();
    RunUntil([&] { return view.IsRegistered(); });
    EXPECT_EQ(guiApp->GetVisibleModelViewCount(), 1);
    EXPECT_GT(view.GetModelFrameCount(), frames);
    views.clear();
    EXPECT_EQ(guiApp->GetVisibleModelViewCount(), 0);
}

TEST_F(ModelViewGL, AReloadOfTheSameFileKeepsTheViewPointADifferentFileAfterAnEmptyModelIsFramedAnew) {
    CModelView& view = MakeView();
    const std::filesystem::path file = Fixture();
    Load(file);
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    // The user turned the view: stored in the view point.
    const float turned[4] = {0.9238795f, 0.0f, 0.3826834f, 0.0f};
    view.GetView().SetOrientation(turned);
    view.StoreViewIntoCamera(view.GetView());
    KivVec4& euler = view.GetModelViewProperties()->GetViewPoint().GetEulerPar();
    const double kept = euler.Data()[2];
    EXPECT_NEAR(kept, 0.3826834, 1e-7);
    Load(file);
    EXPECT_EQ(euler.Data()[2], kept);

    const std::filesystem::path empty = folder / "empty.kiv";
    filetest::WriteFile(empty, "Main = { KivVar Value = 1.0; };\n");
    Load(empty);
    const std::filesystem::path other = folder / "other.kiv";
    std::filesystem::copy_file(file, other);
    Load(other);
    view.Redraw(true);
    EXPECT_EQ(euler.Data()[0], 1.0);
    EXPECT_EQ(euler.Data()[2], 0.0);
    double low[3];
    double high[3];
    view.GetSceneBounds(low, high);
    for (int corner = 0; corner < 8; ++corner) {
        const osg::Vec3d window =
            WindowPoint(view, {(corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1],
                               (corner & 4) ? high[2] : low[2]});
        EXPECT_GE(window.x(), 0.0);
        EXPECT_LE(window.x(), 320.0);
        EXPECT_GE(window.y(), 0.0);
        EXPECT_LE(window.y(), 240.0);
    }
}

// A load after another: the view lets go of the closed model's scene at the load's first step,
// which goes at the next events while the worker goes on; a frame of the view during the load
// shows the background; after the load the view shows the new model's scene.
TEST_F(ModelViewGL, TheClosedModelsSceneGoesWhileTheNextModelLoadsAndTheViewThenShowsTheNewOne) {
    CModelView& view = MakeView();
    const std::filesystem::path file = Fixture();
    Load(file);
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ViewerHost* host = view.GetViewerHost();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetViewer(), nullptr);
    const osg::observer_ptr<osg::Node> closed = host->GetSceneRoot();
    ASSERT_TRUE(closed.valid());
    // The viewer's scene data stays through the loads: the scenes come and go under it.
    const osg::Group* holder = host->GetSceneHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(host->GetViewer()->getSceneData(), host->GetSceneHolder());
    ASSERT_EQ(host->GetSceneHolder()->getNumChildren(), 1u);
    ASSERT_EQ(host->GetSceneHolder()->getChild(0), closed.get());

    struct AtStep {
        bool seen = false;
        bool viewerEmpty = false;
        bool sceneKept = false;
        Rgb rod{};
    } atStep;
    bool goneBeforeEnd = false;
    afterNotify = [&](std::uint32_t code, const PhaseData&) {
        if ((code & WN::LoadPhases) != WN::LoadMiddle || atStep.seen)
            return;
        atStep.seen = true;
        atStep.viewerEmpty = host->GetSceneRoot() == nullptr &&
                             host->GetViewer()->getSceneData() == host->GetSceneHolder() &&
                             host->GetSceneHolder()->getNumChildren() == 0;
        atStep.sceneKept = closed.valid();
        view.Redraw(true);
        atStep.rod = PixelAt(view, RodPoint(Theta(0.0), 0.0));
    };
    beforeNotify = [&](std::uint32_t code, const PhaseData&) {
        if ((code & WN::LoadEnd) != 0)
            goneBeforeEnd = !closed.valid();
    };
    Load(file);
    afterNotify = nullptr;
    beforeNotify = nullptr;
    EXPECT_TRUE(atStep.seen);
    EXPECT_TRUE(atStep.viewerEmpty);
    EXPECT_TRUE(atStep.sceneKept);
    EXPECT_TRUE(Background(atStep.rod)) << atStep.rod[0] << " " << atStep.rod[1] << " " << atStep.rod[2];
    EXPECT_TRUE(goneBeforeEnd);

    view.Redraw(true);
    ZEP::ZEPContainer* container = guiApp->PeekSceneContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_NE(host->GetSceneRoot(), nullptr);
    EXPECT_EQ(host->GetSceneRoot(), container->GetRootNode());
    EXPECT_EQ(host->GetSceneHolder(), holder);
    EXPECT_EQ(host->GetViewer()->getSceneData(), holder);
    ASSERT_EQ(host->GetSceneHolder()->getNumChildren(), 1u);
    EXPECT_EQ(host->GetSceneHolder()->getChild(0), host->GetSceneRoot());
    for (const double s : {0.0, -0.25}) {
        const Rgb rod = PixelAt(view, RodPoint(Theta(0.0), s));
        EXPECT_TRUE(RodColoured(rod)) << s << ": " << rod[0] << " " << rod[1] << " " << rod[2];
    }
}

// The child half of the context check: two views on an OpenGL 2.1 context.
TEST_F(ModelViewGL, ContextCheckChild) {
    if (std::getenv("KIVANO_MODEL_VIEW_CONTEXT_CHILD") == nullptr)
        GTEST_SKIP() << "run by TheDrawingContextCheckWarnsOnceForAnOldContext";
    CModelView& first = MakeView();
    CModelView& second = MakeView();
    Load(Fixture());
    first.Redraw(true);
    second.Redraw(true);
    EXPECT_TRUE(ModelViewDrawing::IsContextTested());
    EXPECT_FALSE(ModelViewDrawing::IsContextUsable());
    EXPECT_EQ(log.Count(kContextWarning), 1);
    EXPECT_EQ(first.GetFrameCount(), 0);
    EXPECT_EQ(second.GetFrameCount(), 0);
}

TEST_F(ModelViewGL, TheDrawingContextCheckWarnsOnceForAnOldContext) {
    // Without the override the context passes and nothing is said.
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    EXPECT_TRUE(ModelViewDrawing::IsContextTested());
    EXPECT_TRUE(ModelViewDrawing::IsContextUsable());
    EXPECT_EQ(log.Count(kContextWarning), 0);
    // The same program as a child, with Mesa asked for OpenGL 2.1.
    const std::string command = "KIVANO_MODEL_VIEW_CONTEXT_CHILD=1 MESA_GL_VERSION_OVERRIDE=2.1 "
                                "/proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_filter=ModelViewGL.ContextCheckChild "
                                "--gtest_also_run_disabled_tests > " +
                                (folder / "child.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(folder / "child.txt");
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace

namespace {

using namespace viewgltest;

// Records copies of the events the viewer's handlers see.
class RecordingHandler : public osgGA::GUIEventHandler {
public:
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&) override {
        if (event.getEventType() != osgGA::GUIEventAdapter::FRAME)
            events.push_back(new osgGA::GUIEventAdapter(event));
        return false;
    }
    std::vector<osg::ref_ptr<osgGA::GUIEventAdapter>> events;
};

// The mouse reaches the viewer's event handlers (the pick handler) as each event arrives, in
// pixels with y downwards; the wheel stays with the view, which zooms.
TEST_F(ModelViewGL, MouseEventsReachTheViewersHandlersAtOnceWithYDownwards) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    osg::ref_ptr<RecordingHandler> recorder = new RecordingHandler;
    view.GetViewerHost()->GetViewer()->addEventHandler(recorder.get());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), view.mapToGlobal(QPointF(10, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    ASSERT_EQ(recorder->events.size(), 1u);
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), view.mapToGlobal(QPointF(30, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 25), view.mapToGlobal(QPointF(30, 25)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    QWheelEvent wheel(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    view.GetViewerHost()->GetViewer()->removeEventHandler(recorder.get());

    const auto& mouse = recorder->events;
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0]->getEventType(), osgGA::GUIEventAdapter::PUSH);
    EXPECT_EQ(mouse[0]->getButton(), osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON);
    EXPECT_EQ(mouse[0]->getX(), 10.0f);
    EXPECT_EQ(mouse[0]->getY(), 20.0f);
    EXPECT_EQ(mouse[0]->getMouseYOrientation(), osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    EXPECT_EQ(mouse[1]->getEventType(), osgGA::GUIEventAdapter::DRAG);
    EXPECT_EQ(mouse[1]->getX(), 30.0f);
    EXPECT_EQ(mouse[2]->getEventType(), osgGA::GUIEventAdapter::RELEASE);
    EXPECT_EQ(mouse[2]->getButton(), osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON);
}

// One row: what the view does at a step whose window is over the limit, and whether it draws.
struct OverBudgetCase {
    int step;
    bool recording;
    bool mouse;
    bool drawn;
};

TEST_F(ModelViewGL, OverTheBudgetOnlyARecordingOrTheMouseStillDraws) {
    double now = 0.0;
    ModelViewDrawing::SetClockForTests([&] { return now; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    const OverBudgetCase cases[] = {{1, false, false, false}, {2, true, false, true}, {3, false, true, true}};
    std::vector<bool> drawn(5, false);
    std::int64_t frames = 0;
    beforeNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!IsOperationStepFrame(code) || phase.stepCount != 5)
            return;
        frames = view.GetModelFrameCount();
        for (const OverBudgetCase& c : cases)
            if (c.step == phase.step) {
                // 1 s of updates in a window of 2 s.
                ModelViewTimeBudget& budget = view.GetDrawing().GetTimeBudget();
                budget.restartWindow = false;
                budget.sceneWasMissing = false;
                budget.windowStart = now;
                budget.accumulated = 1.0;
                now += 2.0;
                view.GetSnapshots().SetRecording(c.recording);
                view.SetInMouseMove(c.mouse);
            }
    };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!IsOperationStepFrame(code) || phase.stepCount != 5)
            return;
        PaintStepFrame(view);
        drawn.at(phase.step) = view.GetModelFrameCount() > frames;
        view.GetSnapshots().SetRecording(false);
        view.SetInMouseMove(false);
    };
    Run("Study.Kinematics");
    for (const OverBudgetCase& c : cases)
        EXPECT_EQ(drawn.at(c.step), c.drawn) << c.step;
    // The steps inside the budget draw.
    EXPECT_TRUE(drawn.at(0));
    EXPECT_TRUE(drawn.at(4));
}

} // namespace
