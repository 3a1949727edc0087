// The model view drawing the loaded pendulum: the first paint after the load (the background in
// the corners, the rod's colour on the rod's axis where the view's matrices put it, checked again
// by numpy from the view record alone), framing after ResetOrientation, and the frames drawn at
// the step ends of a kinematic analysis while the worker waits (culled through what the frames
// before found to draw nothing); a view opened while the worker holds the model rebuilds the
// scene without waiting for it.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "gui/views/ViewerHost.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"
#include "zep/scene/ZEPTypes.h"

#include <osg/Group>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace viewgltest;

// Writes the captured frame (RGBA rows, bottom row first) and the view record for the numpy check.
void WriteFrame(const CModelView& view, const std::filesystem::path& folder, const osg::Vec3d& point) {
    std::ofstream pixels(folder / "frame.rgba", std::ios::binary);
    pixels.write(reinterpret_cast<const char*>(view.GetDrawing().GetCapturedFrame().data()),
                 static_cast<std::streamsize>(view.GetDrawing().GetCapturedFrame().size()));
    const ZEP::ZEPView& v = view.GetView();
    std::ofstream record(folder / "view.txt");
    record.precision(17);
    record << view.GetDrawing().GetCapturedWidth() << " " << view.GetDrawing().GetCapturedHeight() << "\n"
           << v.centre[0] << " " << v.centre[1] << " " << v.centre[2] << "\n"
           << v.orientation[0] << " " << v.orientation[1] << " " << v.orientation[2] << " "
           << v.orientation[3] << "\n"
           << v.distance << " " << v.orthoDepthOffset << " " << v.nearDistance << " " << v.farDistance << "\n"
           << v.focalDistance << " " << v.focalHeight << " " << v.aspect << " " << v.perspective << "\n"
           << v.viewportX0 << " " << v.viewportY0 << " " << v.viewportWidth << " " << v.viewportHeight << "\n"
           << point.x() << " " << point.y() << " " << point.z() << "\n";
}

TEST_F(ModelViewGL, TheFirstPaintAfterTheLoadShowsTheBackgroundAndTheRodOnItsAxis) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ASSERT_EQ(view.GetDrawing().GetCapturedWidth(), 320);
    ASSERT_EQ(view.GetDrawing().GetCapturedHeight(), 240);
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}}) {
        const Rgb corner = Pixel(view, x, y);
        EXPECT_TRUE(Background(corner))
            << x << "," << y << ": " << corner[0] << " " << corner[1] << " " << corner[2];
    }
    // The centre of mass and a point half-way to the lower end, at the loaded angle theta0.
    for (const double s : {0.0, -0.25}) {
        const osg::Vec3d point = RodPoint(Theta(0.0), s);
        const osg::Vec3d window = WindowPoint(view, point);
        EXPECT_GT(window.x(), 0.0);
        EXPECT_LT(window.x(), 320.0);
        const Rgb rod = PixelAt(view, point);
        EXPECT_TRUE(RodColoured(rod)) << s << ": " << rod[0] << " " << rod[1] << " " << rod[2];
    }
    EXPECT_TRUE(view.GetModelViewData() != nullptr);

    // numpy computes the window point from the view record and reads the pixel there.
    WriteFrame(view, folder, RodPoint(Theta(0.0), 0.0));
    const std::string script = std::string(KIVANO_TEST_DATA_DIR) + "/../gl/check_model_view_frame.py";
    const std::string command = "/usr/bin/python3 " + script + " " + folder.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The folders below `root` with members put off in their places (the model objects' default
// drawings, which a first scene makes), without making any.
int FoldersWithMembersInPlace(const KivFolder& root) {
    int count = 0;
    std::vector<const KivFolder*> stack{&root};
    while (!stack.empty()) {
        const KivFolder* folder = stack.back();
        stack.pop_back();
        count += folder->HasMemberPutOffInPlace() ? 1 : 0;
        for (const KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<const KivFolder*>(member));
    }
    return count;
}

// The scene rebuilt while the worker is at its work on the model (it holds the model's data lock,
// and its step ends take the scene's lock), with drawings still to make, does not wait for the
// worker under the scene's lock: the rebuild ends at once, and once the worker has let go the view
// shows the model, the new drawings made.
TEST_F(ModelViewGL, ASceneRebuiltWhileTheWorkerHoldsTheModelEndsAndShowsTheModelOnceItLetsGo) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    KivFolder* node = nullptr;
    std::atomic<int> inPlace{-1};
    std::atomic<bool> working{false};
    std::atomic<bool> rebuilt{false};
    std::atomic<bool> gaveUp{false};
    worker->PostFunction(
        [&] {
            // A node added to the ground puts its frame and nodes drawings off in their places:
            // the scene's rebuild would make them.
            auto* ground = dynamic_cast<KivFolder*>(guiApp->GetMainFolder().FindByPath("Ground"));
            if (ground != nullptr)
                node = CreateMember<KivRefNode>(ground, "Added", InitDemand::Optional, EvalMoment::Const);
            inPlace.store(FoldersWithMembersInPlace(guiApp->GetMainFolder()));
            working.store(true);
            // A guard against a hang: a rebuild that waits for the worker fails the test instead.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!rebuilt.load()) {
                if (std::chrono::steady_clock::now() > limit) {
                    gaveUp.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        0);
    RunUntil([&] { return working.load(); });
    ASSERT_NE(node, nullptr);
    EXPECT_GT(inPlace.load(), 0);
    const std::int64_t frames = view.GetModelFrameCount();
    EXPECT_TRUE(view.OnCmdMsg(RecreateSceneCommand));
    rebuilt.store(true);
    EXPECT_FALSE(gaveUp.load()) << "the rebuild waited for the worker";
    RunUntil([&] { return worker->IsIdle() && view.GetModelFrameCount() > frames; });
    EXPECT_FALSE(view.IsSceneBroken());
    EXPECT_FALSE(node->HasMemberPutOffInPlace());
    for (const double s : {0.0, -0.25}) {
        const Rgb rod = PixelAt(view, RodPoint(Theta(0.0), s));
        EXPECT_TRUE(RodColoured(rod)) << s << ": " << rod[0] << " " << rod[1] << " " << rod[2];
    }
    const Rgb corner = Pixel(view, 0, 0);
    EXPECT_TRUE(Background(corner)) << corner[0] << " " << corner[1] << " " << corner[2];
}

TEST_F(ModelViewGL, ResetOrientationAndZoomAllFrameTheSceneBounds) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    // Turn the view away first, then back to the XY plane.
    const float turned[4] = {0.9238795f, 0.3826834f, 0.0f, 0.0f};
    view.GetView().SetOrientation(turned);
    view.ResetOrientation();
    const std::int64_t frames = view.GetModelFrameCount();
    view.Redraw(false);
    EXPECT_GT(view.GetModelFrameCount(), frames);
    EXPECT_EQ(view.GetView().orientation[0], 1.0f);
    EXPECT_EQ(view.GetView().orientation[1], 0.0f);
    double low[3];
    double high[3];
    ASSERT_EQ(view.GetSceneBounds(low, high), 1);
    ASSERT_GT(low[0], -1e10);
    for (int corner = 0; corner < 8; ++corner) {
        const osg::Vec3d point((corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1],
                               (corner & 4) ? high[2] : low[2]);
        const osg::Vec3d window = WindowPoint(view, point);
        SCOPED_TRACE(corner);
        EXPECT_GE(window.x(), 0.0);
        EXPECT_LE(window.x(), 320.0);
        EXPECT_GE(window.y(), 0.0);
        EXPECT_LE(window.y(), 240.0);
        EXPECT_GE(window.z(), -1.0);
        EXPECT_LE(window.z(), 1.0);
    }
}

// Zoom all fits the spheres of the visible drawings, each grown by 2 % of the scene box's
// diagonal: looking along -z, the view's centre is the middle of their extent in x and y and the
// focal height the larger of the extent's width over the aspect and its height. The view record
// keeps floats, so the comparison allows some float roundings of the extent (about 1e-6
// relative).
TEST_F(ModelViewGL, ZoomAllFitsTheSpheresOfTheVisibleDrawings) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    view.ResetOrientation();
    view.Redraw(true);
    std::vector<ZEP::BoundingSphere> spheres;
    view.GetSceneSpheres(spheres, true);
    ASSERT_GE(spheres.size(), 2u);
    double low[3];
    double high[3];
    ASSERT_EQ(view.GetSceneBounds(low, high), 1);
    const double g =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        const double r = sphere.radius + 0.02 * g;
        x0 = std::min(x0, sphere.centre.x() - r);
        x1 = std::max(x1, sphere.centre.x() + r);
        y0 = std::min(y0, sphere.centre.y() - r);
        y1 = std::max(y1, sphere.centre.y() + r);
    }
    const ZEP::ZEPView& record = view.GetView();
    const double tolerance = 1e-5 * g;
    EXPECT_NEAR(record.centre[0], 0.5 * (x0 + x1), tolerance);
    EXPECT_NEAR(record.centre[1], 0.5 * (y0 + y1), tolerance);
    EXPECT_NEAR(record.focalHeight, std::max((x1 - x0) / record.aspect, y1 - y0), tolerance);
}

// The spheres of listed objects are those of their drawings where the scene has them: a drawing
// inside the rod's segment gives spheres of the whole scene's list (carried up through the
// composites above it), an object that draws nothing and a null entry give none, and the main
// folder gives the scene's.
TEST_F(ModelViewGL, ObjectSpheresAreTheSceneSpheresOfTheirDrawings) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    std::vector<ZEP::BoundingSphere> scene;
    view.GetSceneSpheres(scene, false);
    ASSERT_FALSE(scene.empty());
    KivMainFolder& main = guiApp->GetMainFolder();
    struct Case {
        const char* name;
        std::vector<KivObject*> objects;
        bool some;
    };
    const Case cases[] = {
        {"the rod's frame drawing", {main.FindByPath("Rod.viewRefFrame")}, true},
        {"the rod's inertia drawing", {main.FindByPath("Rod.viewInertia")}, true},
        {"a value and a null entry", {main.FindByPath("m"), nullptr}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.objects.front(), nullptr);
        std::vector<ZEP::BoundingSphere> spheres;
        view.GetObjectSpheres(spheres, c.objects, false);
        EXPECT_EQ(!spheres.empty(), c.some);
        for (const ZEP::BoundingSphere& sphere : spheres) {
            const bool inScene = std::any_of(scene.begin(), scene.end(), [&](const ZEP::BoundingSphere& s) {
                return (s.centre - sphere.centre).length() <= 1e-12 * (1.0 + s.centre.length()) &&
                       std::abs(s.radius - sphere.radius) <= 1e-12 * (1.0 + s.radius);
            });
            EXPECT_TRUE(inScene) << sphere.centre.x() << " " << sphere.centre.y() << " " << sphere.centre.z();
        }
    }
    std::vector<ZEP::BoundingSphere> all;
    view.GetObjectSpheres(all, {&main}, false);
    EXPECT_EQ(all, scene);
}

// The recreate command reaches the view as a command target: the scene is built anew and drawn.
TEST_F(ModelViewGL, TheRecreateCommandBuildsTheSceneAnew) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    osg::Node* before = view.GetViewerHost()->GetSceneRoot();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(view.OnCmdMsg(12345));
    const std::int64_t frames = view.GetModelFrameCount();
    EXPECT_TRUE(view.OnCmdMsg(RecreateSceneCommand));
    RunUntil([&] { return view.GetModelFrameCount() > frames; });
    EXPECT_NE(view.GetViewerHost()->GetSceneRoot(), before);
    EXPECT_FALSE(view.IsSceneBroken());

    // The model view's scene is the application's model scene with the model view's aids.
    ASSERT_TRUE(view.GetViewerHost()->CreateViewScene());
    ZEP::ZEPContainer* container = view.GetViewerHost()->GetContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container, guiApp->PeekSceneContainer());
    const ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container);
    ASSERT_NE(aids, nullptr);
    EXPECT_NE(aids->GetObjects().globalRef, nullptr);
    EXPECT_EQ(aids->GetObjects().zoomBox, nullptr);
}

// Each step end's frame, painted before the next step ends (here while the worker still waits),
// shows the rod at that step's angle and no longer at the step's before.
TEST_F(ModelViewGL, EachStepEndsPaintDrawsTheRodAtThatStepsAngle) {
    // A clock that stands still: no update takes time, so the time budget allows every frame
    // (the budget's own rule is tested on its own).
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    struct StepFrame {
        int step;
        int count;
        Rgb now;
        bool rodNear;
        Rgb before;
        bool idle;
    };
    std::vector<StepFrame> steps;
    EXPECT_TRUE(view.IsRegistered());
    EXPECT_EQ(guiApp->GetVisibleModelViewCount(), 1);
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        // The analysis's own steps; its initial conditions report steps of their own first.
        const bool stepEnd = IsOperationStepFrame(code);
        if (!stepEnd || phase.stepCount != 5)
            return;
        PaintStepFrame(view);
        // tEnd 1 over 5 steps: t = step / 4. The point 0.35 down the rod's axis moves some 13
        // pixels per step, more than the drawing's width there.
        const double t = phase.step / 4.0;
        const double tBefore = (phase.step - 1) / 4.0;
        steps.push_back({phase.step, phase.stepCount, PixelAt(view, RodPoint(Theta(t), -0.35)),
                         RodColouredNear(view, RodPoint(Theta(t), -0.35)),
                         PixelAt(view, RodPoint(Theta(tBefore), -0.35)), worker->IsIdle()});
    };
    Run("Study.Kinematics");
    afterNotify = nullptr;
    std::ostringstream codes;
    for (std::uint32_t code : notified)
        codes << std::hex << code << " ";
    for (const auto& s : steps)
        codes << std::dec << s.step << "/" << s.count << " ";
    ASSERT_EQ(steps.size(), 5u) << codes.str();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const StepFrame& s = steps[i];
        EXPECT_EQ(s.step, static_cast<int>(i));
        EXPECT_FALSE(s.idle);
        EXPECT_FALSE(Background(s.now)) << s.now[0] << " " << s.now[1] << " " << s.now[2];
        EXPECT_TRUE(s.rodNear);
        if (i > 0) {
            EXPECT_TRUE(Background(s.before)) << s.before[0] << " " << s.before[1] << " " << s.before[2];
        }
    }
}

// The steps move the drawings and show or hide none: their frames cull through what the frames
// before them found to draw nothing, without looking through the scene again, and still draw
// the rod where each step put it.
TEST_F(ModelViewGL, TheStepsFramesDrawTheMovedRodWithoutLookingThroughTheSceneAgain) {
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ViewerHost* host = view.GetViewerHost();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetSceneHolder(), nullptr);
    const auto* cull = dynamic_cast<const ZEP::ZEPDrawnOnlyCull*>(host->GetSceneHolder()->getCullCallback());
    ASSERT_NE(cull, nullptr);
    const std::uint64_t searchesAtLoad = cull->GetSearchCount();
    EXPECT_GT(searchesAtLoad, 0u);
    struct StepSearch {
        std::int64_t frames;
        std::uint64_t searches;
        bool rodNear;
    };
    std::vector<StepSearch> steps;
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (!IsOperationStepFrame(code) || phase.stepCount != 5)
            return;
        const std::int64_t frames = view.GetModelFrameCount();
        PaintStepFrame(view);
        // tEnd 1 over 5 steps: t = step / 4.
        steps.push_back({view.GetModelFrameCount() - frames, cull->GetSearchCount(),
                         RodColouredNear(view, RodPoint(Theta(phase.step / 4.0), -0.35))});
    };
    Run("Study.Kinematics");
    afterNotify = nullptr;
    ASSERT_EQ(steps.size(), 5u);
    // The run's first step may follow the operation's own start; every later step's frame takes
    // what the one before it found.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].frames, 1);
        EXPECT_TRUE(steps[i].rodNear);
        if (i > 0) {
            EXPECT_EQ(steps[i].searches, steps[0].searches);
        }
    }
}

// Without an image series a step end asks for a paint and lets the worker go on: nothing is drawn
// while the notification is handled. The operation's end draws what the last step left, read
// afresh, whichever step's graph the paints in between found.
TEST_F(ModelViewGL, AStepEndAsksForAPaintAndTheOperationsEndDrawsTheLastStep) {
    ModelViewDrawing::SetClockForTests([] { return 0.0; });
    CModelView& view = MakeView();
    Load(Fixture("nStep = 11;", "nStep = 5;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    struct HandledStep {
        int step;
        std::int64_t drawnMeanwhile;
        bool pending;
    };
    std::vector<HandledStep> steps;
    std::int64_t framesBefore = 0;
    beforeNotify = [&](std::uint32_t, const PhaseData&) { framesBefore = view.GetModelFrameCount(); };
    afterNotify = [&](std::uint32_t code, const PhaseData& phase) {
        if (IsOperationStepFrame(code) && phase.stepCount == 5)
            steps.push_back({phase.step, view.GetModelFrameCount() - framesBefore,
                             view.GetDrawing().IsStepFramePending()});
    };
    Run("Study.Kinematics");
    afterNotify = nullptr;
    beforeNotify = nullptr;
    ASSERT_EQ(steps.size(), 5u);
    for (const HandledStep& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.drawnMeanwhile, 0);
        EXPECT_TRUE(s.pending);
    }
    EXPECT_FALSE(view.GetDrawing().IsStepFramePending());
    // tEnd 1: the rod at its last step's angle, no longer at the step's before.
    EXPECT_TRUE(RodColouredNear(view, RodPoint(Theta(1.0), -0.35)));
    const Rgb before = PixelAt(view, RodPoint(Theta(0.75), -0.35));
    EXPECT_TRUE(Background(before)) << before[0] << " " << before[1] << " " << before[2];
}

} // namespace
