// The model view drawing the loaded pendulum: the first paint after the load (the background in
// the corners, the rod's colour on the rod's axis where the view's matrices put it, checked again
// by numpy from the view record alone), framing after ResetOrientation, and the frames drawn at
// the step ends of a kinematic analysis while the worker waits.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace viewgltest;

// Writes the captured frame (RGBA rows, bottom row first) and the view record for the numpy check.
void WriteFrame(const CModelView& view, const std::filesystem::path& folder, const osg::Vec3d& point) {
    std::ofstream pixels(folder / "frame.rgba", std::ios::binary);
    pixels.write(reinterpret_cast<const char*>(view.GetCapturedFrame().data()),
                 static_cast<std::streamsize>(view.GetCapturedFrame().size()));
    const ZEP::ZEPView& v = view.GetView();
    std::ofstream record(folder / "view.txt");
    record.precision(17);
    record << view.GetCapturedWidth() << " " << view.GetCapturedHeight() << "\n"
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
    ASSERT_EQ(view.GetCapturedWidth(), 320);
    ASSERT_EQ(view.GetCapturedHeight(), 240);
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

TEST_F(ModelViewGL, EachStepEndDrawsTheRodAtThatStepsAngleBeforeTheWorkerGoesOn) {
    // A clock that stands still: no update takes time, so the time budget allows every frame
    // (the budget's own rule is tested on its own).
    CModelView::SetClockForTests([] { return 0.0; });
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
        const bool stepEnd = (code & WorkerNotification::OperationMiddle) != 0 && (code & 0x5u) != 0;
        if (!stepEnd || phase.stepCount != 5)
            return;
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

} // namespace
