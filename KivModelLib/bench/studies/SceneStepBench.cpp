// What the model scene costs at the end of a step, beside the step's own kinematic analysis: the
// pendulum example (a rod hinged about z, its angle driven) with the rod's axes and inertia
// ellipsoid, the hinge's glyph and its angle's label with the value shown, and a look-at camera
// holding a 320 x 240 recorder. Each iteration runs one kinematic step of the study (a sweep over
// its 101 time points) and then KivStdApp::OnStepEnd, as a kinematic analysis with
// ModelSceneUpdate On does; OnStepEnd is timed (wall clock: the recorder's renderer has threads
// of its own), and after the run as many kinematic steps alone, the peer.
//
// BM_SceneStepEnd/0: the scene built, no view shown (the step end evaluates and leaves).
// BM_SceneStepEnd/1: one model view visible that draws after every step end (the graph follows
// every step under the scene lock).
// BM_SceneStepEnd/2: no view, the recorder triggered (the graph follows and a PNG is written).
// BM_SceneStepEndModel/<model>/<view>: the same step end on models of realistic size, without a
// recorder: model 0 the 100-link chain of the mechanics benchmarks (ChainModel.h) with every rod's
// axes and every hinge's glyph shown, model 1 the arm of 50 via-point muscles (MuscleArmModel.h)
// with the forearm's axes; view 0 no view shown, 1 one model view visible that draws after every
// step end (the update's own cost), 2 one that draws 60 frames a second (the graph follows the
// step only once a view has drawn the last state brought to it: the cost over the steps).
// Counters: "kin_us" (a kinematic step), "step_end_us" (OnStepEnd) and "ratio" (OnStepEnd over
// the kinematic step). The recorder's case needs an X server (xvfb-run); without DISPLAY it
// reports an error and measures nothing.
//   OPENBLAS_NUM_THREADS=1 xvfb-run -a build/KivModelLib/KivModelLib_bench
//   --benchmark_filter=SceneStepEnd

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/studies/MuscleArmModel.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPContainer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int kTimePoints = 101;

// The pendulum example with its drawings shown and a camera with a recorder (not triggered).
const char* const kModel = R"(Main = {
  KivVar m = 2.0;
  KivVar l = 1.0;
  KivVar theta0 = 0.5;
  KivVar omega0 = 1.0;
  KivVar a = -0.6;
  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };
  KivSeg Rod = {
    Axes0 = RotMat(Main.theta0, z);
    Mass = Main.m;
    r0 = {0.5*Main.l*sin(Main.theta0), 1.5 - 0.5*Main.l*cos(Main.theta0), 0.0};
    Jii = {Main.m*Main.l^2/12, 0.001, Main.m*Main.l^2/12};
    KivRefNode Top = { sRel = {0.0, 0.5*Main.l, 0.0}; };
    viewRefFrame.Visible = On;
    viewInertia.Visible = On;
  };
  KivRevoluteJoint Hinge = {
    Axis = z;
    KivRefFrame &Pivot = Main.Ground.Pivot;
    KivRefFrame &Top = Main.Rod.Top;
    viewJoint.Visible = On;
    viewKinMeasure.Visible = On;
    viewKinMeasure.ShowValue = On;
  };
  KivKinEqSimpleDriver Drive = {
    KivKinMeasure &Angle = Main.Hinge;
    DriverPos = {Main.theta0};
    DriverVel = {Main.omega0};
    DriverAcc = {Main.a};
  };
  KivCameraLookAt Camera = {
    EyePoint = {0.0, 1.0, 6.0};
    LookAtPoint = {0.0, 1.0, 0.0};
    UpPoint = {0.0, 2.0, 0.0};
    Perspective = Off;
    FocalHeight = 3.0;
    KivCamRecorder Recorder = { pxWidth = 320; pxHeight = 240; Trig = Off; FileName = "step.png"; };
  };
  KivMechStudy Study = {
    KivSeg &Rod = Main.Rod;
    KivRevoluteJoint &Hinge = Main.Hinge;
    KivKinEqSimpleDriver &Drive = Main.Drive;
    Gravity = {0.0, -9.81, 0.0};
    tEnd = 1.0;
    nStep = 101;
    Kinematics.KinematicTol = 1e-12;
  };
};
)";

using Clock = std::chrono::steady_clock;

double Micro(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Runs the benchmark's iterations on the loaded model: a kinematic step, then the timed step end,
// with `views` model views visible and the recorder `trig` (when there is one) switched by
// `record`; then as many kinematic steps alone for the counters.
void RunStepEnds(benchmark::State& state, BenchModel& model, int views, KivSwitchVar* trig, bool record,
                 double frameInterval = 0.0) {
    auto* study = dynamic_cast<KivMechStudyBase*>(model.Main().FindByPath("Study"));
    auto* kinStudy = dynamic_cast<KivKinStudy*>(study);
    if (study == nullptr || kinStudy == nullptr)
        throw std::runtime_error("the benchmark's model did not load");
    KivStdApp& app = model.App();
    if (app.GetSceneContainer() == nullptr)
        throw std::runtime_error("the model's scene was not built");
    KivMechOprKinAnl& kinematics = kinStudy->GetKinematics();
    study->ResetUpdateStamps();
    study->MarkObjects();
    kinematics.BuildSolver();
    for (int i = 0; i < views; ++i)
        app.AddVisibleModelView();
    if (trig != nullptr)
        trig->SetOn(record);

    int step = -1, direction = 1;
    const auto nextStep = [&] {
        step += direction;
        if (step >= kTimePoints || step < 0) {
            direction = -direction;
            step += 2 * direction;
        }
        return step;
    };
    const auto kinematicStep = [&] {
        const int i = nextStep();
        if (kinematics.DoKinematicAnalysis(i, false, false).IsError())
            throw std::runtime_error("the kinematic analysis failed at step " + std::to_string(i));
    };
    // A few steps first: the scene's first update builds what shows on first show, the recorder
    // makes its context.
    for (int i = 0; i < 3; ++i) {
        kinematicStep();
        app.OnStepEnd();
    }
    const std::filesystem::path picture = model.Folder() / "step.png";
    if (record && !std::filesystem::exists(picture)) {
        state.SkipWithError("the recorder wrote no picture (no offscreen OpenGL context?)");
        return;
    }
    // The views' frames: a view draws what the last step end brought it after every step end, or
    // once every frameInterval seconds (as a view drawing at the display's pace does).
    ZEP::ZEPContainer& container = *app.GetSceneContainer();
    auto lastFrame = Clock::now();
    const auto drawFrame = [&] {
        if (views == 0)
            return;
        const auto now = Clock::now();
        if (frameInterval > 0.0 && std::chrono::duration<double>(now - lastFrame).count() < frameInterval)
            return;
        lastFrame = now;
        container.MarkGraphDrawn();
    };
    Clock::duration end{};
    for (auto _ : state) {
        kinematicStep();
        const auto t1 = Clock::now();
        app.OnStepEnd();
        end += Clock::now() - t1;
        drawFrame();
    }
    for (int i = 0; i < views; ++i)
        app.RemoveVisibleModelView();
    // The peer: as many kinematic steps alone, so that the renderer's threads and caches after a
    // picture do not weigh on it.
    const auto k0 = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        kinematicStep();
    const Clock::duration kin = Clock::now() - k0;
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["kin_us"] = Micro(kin) / n;
    state.counters["step_end_us"] = Micro(end) / n;
    state.counters["ratio"] = Micro(kin) > 0.0 ? Micro(end) / Micro(kin) : 0.0;
}

void BM_SceneStepEnd(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    if (scene == 2 && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("the recorder needs an X server: run under xvfb-run");
        return;
    }
    BenchModel model("scenestep", kModel);
    auto* trig = dynamic_cast<KivSwitchVar*>(model.Main().FindByPath("Camera.Recorder.Trig"));
    if (trig == nullptr)
        throw std::runtime_error("the pendulum's model did not load");
    RunStepEnds(state, model, scene == 1 ? 1 : 0, trig, scene == 2);
}

// The arm of 50 muscles with the forearm's axes shown.
std::string DrawnArmText() {
    std::string text = musclearm::MuscleArmModelText(50, kTimePoints);
    const std::string opening = "KivSeg Fore = { ";
    text.insert(text.find(opening) + opening.size(), "viewRefFrame.Visible = On; ");
    return text;
}

void BM_SceneStepEndModel(benchmark::State& state) {
    const bool arm = state.range(0) == 1;
    BenchModel model(arm ? "scenestep-arm" : "scenestep-chain",
                     arm ? DrawnArmText() : chainbench::DrawnChainModelText(100, kTimePoints));
    const int view = static_cast<int>(state.range(1));
    RunStepEnds(state, model, view > 0 ? 1 : 0, nullptr, false, view == 2 ? 1.0 / 60.0 : 0.0);
}

} // namespace

BENCHMARK(BM_SceneStepEnd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneStepEndModel)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"model", "view"})
    ->Unit(benchmark::kMicrosecond);
