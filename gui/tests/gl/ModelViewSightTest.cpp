// The model views draw only what the user can see, on a real X server: the program started as
// its main starts it with "kivano pendulum.kiv" (every XDG folder in the test's folder), driven
// through its tabs and menus. A view behind another tab, closed, or in a minimised window, draws no
// frame
// while the pendulum's inverse dynamics runs, and draws the last step once when it comes into
// sight again; a view in sight draws nothing while nothing changes; a view that records an image
// series records every step behind a tab as in front; and the model's camera recorder takes its
// pictures whether any view is seen or not.

#include "gui/tests/gl/StartedDesktop.h"

#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelViewPane.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

#include <QTest>

#include <gtest/gtest.h>

#include <osg/Matrixd>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pendulum's rod at its hinge angle after `step` of the eleven steps of its one second: the
// driver's 0.5 + t - 0.3 t^2; s along its axis from its centre of mass towards the pivot at
// (0, 1.5, 0).
osg::Vec3d SightRodPoint(int step, double s) {
    const double t = step / 10.0;
    return viewgltest::PendulumRodPoint(0.5 + t - 0.3 * t * t, s);
}

class ModelViewSight : public StartedDesktop {
protected:
    ModelViewSight() : StartedDesktop("kivano-sight") {}
    void SetUp() override {
        for (const char* name : {"pendulum.kiv", "pictures.kiv"})
            fs::copy_file(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / name, folder / name);
        // The model with the camera and its recorder (pictures.kiv) that the example's pictures
        // macro loads through a definition.
        std::ofstream(folder / "pendulum_pictures.kiv") << "#define PICTURES\n#include \"pendulum.kiv\"\n";
        words.push_back((folder / (modelFile.empty() ? "pendulum.kiv" : modelFile)).string());
        ASSERT_NO_FATAL_FAILURE(StartShowingTheModel());
        // The user's hand on the model view: the editor that the start opened keeps no blinking
        // caret.
        View().setFocus(Qt::MouseFocusReason);
        Rest();
    }

public:
    CModelView& View() { return ModelView(2001); }

    // Operation > Run: the selected inverse dynamics to its end, with the program at rest after.
    void RunAnalysis() {
        ASSERT_TRUE(RunUntil([&] {
            return menutest::Choose(*MainFrame().menuBar(), {"Operation", "Run"});
        })) << "Operation > Run is offered";
        ASSERT_TRUE(RunUntil([&] { return Settled() && StepIndex() == 10; })) << log.Text();
        Rest();
    }
    int StepIndex() {
        auto* step = dynamic_cast<KivInt*>(Worker().GetMainFolder()->FindMemberPath("Study.iStep"));
        return step != nullptr && step->Data().GetCount() > 0 ? step->Data().ElementVector()[0] : -1;
    }
    // The rod seen along its length, at the step's angle, in the view's last frame.
    void ExpectRodAt(int step) {
        const CModelView& view = View();
        for (const double s : {0.3, 0.0, -0.3}) {
            const osg::Vec3d window = viewgltest::WindowPointOf(view, SightRodPoint(step, s));
            EXPECT_TRUE(viewgltest::AnyPixelNear(view, window, viewgltest::PendulumRodColoured))
                << "the rod at " << s << " along its axis, step " << step;
        }
    }

protected:
    // The model the command line opens, in the test's folder (the plain pendulum when empty).
    std::string modelFile;
};

TEST_F(ModelViewSight, AViewInSightDrawsNothingWhileNothingChanges) {
    const std::int64_t frames = View().GetFrameCount();
    Rest();
    EXPECT_EQ(View().GetFrameCount(), frames);
    EXPECT_TRUE(View().IsSeen());
}

// Counts the events that a change on the screen brings: repaints, layouts, the actions' and the
// widgets' changed states.
class SightEventCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
        case QEvent::ActionChanged:
        case QEvent::EnabledChange:
        case QEvent::PaletteChange:
            ++counted[event->type()];
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
    std::map<int, int> counted;
};

TEST_F(ModelViewSight, TheIdlePassesOfAProgramAtRestChangeNothingOnTheScreen) {
    SightEventCounter counter;
    qApp->installEventFilter(&counter);
    Rest();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.counted, (std::map<int, int>{})) << "event types and counts";
}

// How the view is put out of the user's sight and brought back.
struct SightCase {
    const char* name;
    std::function<void(ModelViewSight&)> hide;
    std::function<void(ModelViewSight&)> show;
};

class ModelViewSightCases : public ModelViewSight, public ::testing::WithParamInterface<int> {};

const std::vector<SightCase>& SightCases() {
    static const std::vector<SightCase> cases = {
        {"behind the Information tab",
         [](ModelViewSight& test) { ASSERT_TRUE(test.ClickTab("Information")); },
         [](ModelViewSight& test) { ASSERT_TRUE(test.ClickTab("Model View 1")); }},
        {"closed from the View menu",
         [](ModelViewSight& test) {
             ASSERT_TRUE(
                 menutest::Choose(*test.MainFrame().menuBar(), {"View", "Model views", "Model View 1"}));
         },
         [](ModelViewSight& test) {
             ASSERT_TRUE(
                 menutest::Choose(*test.MainFrame().menuBar(), {"View", "Model views", "Model View 1"}));
         }},
        {"in the minimised main window", [](ModelViewSight& test) { test.MainFrame().showMinimized(); },
         [](ModelViewSight& test) { test.MainFrame().showMaximized(); }},
    };
    return cases;
}

TEST_P(ModelViewSightCases, AViewOutOfSightDrawsNoStepAndTheLastStepOnceWhenSeenAgain) {
    const SightCase& sight = SightCases()[GetParam()];
    SCOPED_TRACE(sight.name);
    sight.hide(*this);
    ASSERT_TRUE(RunUntil([&] { return !View().IsSeen(); })) << "Model View 1 is out of sight";
    Rest();
    const std::int64_t frames = View().GetFrameCount();
    RunAnalysis();
    EXPECT_EQ(View().GetFrameCount(), frames) << "frames drawn out of sight";
    EXPECT_FALSE(View().IsRegistered()) << "a view out of sight does not watch the scene";

    sight.show(*this);
    ASSERT_TRUE(RunUntil([&] {
        return View().IsSeen() && View().GetModelFrameCount() > 0 && View().GetFrameCount() > frames;
    }));
    Rest();
    EXPECT_EQ(View().GetFrameCount(), frames + 1) << "one frame brings the view into sight";
    ExpectRodAt(10);
}

INSTANTIATE_TEST_SUITE_P(Sights, ModelViewSightCases, ::testing::Values(0, 1, 2));

TEST_F(ModelViewSight, AViewRecordingAnImageSeriesBehindATabRecordsEveryStep) {
    ImageSeriesRecord& series = View().GetSnapshots().GetImageSeries();
    series.baseFileName = (folder / "hidden_nnnn.png").string();
    series.extension = "png";
    series.width = 160;
    series.height = 120;
    series.frameCounter = 0;
    View().GetSnapshots().SetRecording(true);
    ASSERT_TRUE(ClickTab("Information"));
    ASSERT_TRUE(RunUntil([&] { return !View().IsSeen(); }));
    RunAnalysis();
    View().GetSnapshots().SetRecording(false);
    EXPECT_EQ(series.frameCounter, 11) << "one picture per step end of the eleven";
    for (const char* name : {"hidden_0000.png", "hidden_0010.png"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

class ModelViewSightRecorder : public ModelViewSight {
protected:
    ModelViewSightRecorder() { modelFile = "pendulum_pictures.kiv"; }
};

TEST_F(ModelViewSightRecorder, TheCameraRecorderTakesItsPicturesWithNoViewInSight) {
    ASSERT_TRUE(ClickTab("Information"));
    ASSERT_TRUE(RunUntil([&] { return !View().IsSeen(); }));
    const std::int64_t frames = View().GetFrameCount();
    RunAnalysis();
    EXPECT_EQ(View().GetFrameCount(), frames);
    auto* counter =
        dynamic_cast<KivInt*>(Worker().GetMainFolder()->FindMemberPath("Camera.Recorder.Counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Data().ElementVector()[0], 3);
    for (const char* name : {"pendulum_step00.png", "pendulum_step05.png", "pendulum_step10.png"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

} // namespace
