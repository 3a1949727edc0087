// Which updates of the model scene a camera recorder pictures, under Xvfb: a turning rod's
// analyses run as the user runs them, with their initial conditions before them and no setting
// changed, and at every update the recorder's counter and the study's time are noted. A kinematic
// or inverse dynamic analysis of n time steps writes n pictures, picture k at time step k; the
// initial conditions run alone write one (their single step); an analysis whose scene update is
// Off writes none.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivInt.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The standard application that calls back after the end of every update of the scene.
class UpdateWatchingApp : public HeadlessStdApp {
public:
    void OnStepEnd() override {
        HeadlessStdApp::OnStepEnd();
        if (afterUpdate)
            afterUpdate();
    }
    std::function<void()> afterUpdate;
};

// A rod turned about z by 0.3 per second from 0.2 over 5 steps of 1 second, an orthographic camera
// in front of it and its recorder, which names each picture from its counter. KINOFF turns the
// kinematic analysis's scene update off.
const char* const kModel = R"(Main = {
  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 0.0, 0.0}; }; };
  KivSeg Rod = {
    Mass = 1.0; Jii = {0.1, 0.1, 0.1}; Axes0 = RotMat(0.2, z);
    viewRefFrame.Visible = On;
    KivRefNode Base = { sRel = {0.0, 0.0, 0.0}; };
  };
  KivRevoluteJoint Hinge = {
    Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot; KivRefFrame &Base = Main.Rod.Base;
  };
  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.2}; DriverVel = {0.3}; };
  KivCameraLookAt Camera = {
    EyePoint = {0.0, 0.0, 5.0}; LookAtPoint = {0.0, 0.0, 0.0}; UpPoint = {0.0, 1.0, 0.0};
    Perspective = Off; FocalHeight = 3.0;
    KivCamRecorder Recorder = {
      pxWidth = 64; pxHeight = 48; AntiAlias = 0; Trig = On;
      FileName = strval(Main.Camera.Recorder.Counter, "frame_%04i.png");
    };
  };
  KivMechStudy Study = {
    KivSeg &Rod = Main.Rod;
    KivRevoluteJoint &Hinge = Main.Hinge;
    KivKinEqSimpleDriver &Drive = Main.Drive;
    Gravity = {0.0, -9.81, 0.0};
    tEnd = 4.0;
    nStep = 5;
  };
};
)";

// One update of the scene as the recorder left it.
struct Update {
    double t = 0.0;
    int counter = 0;
};

class RecorderSteps : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        app.reset();
        auto watching = std::make_unique<UpdateWatchingApp>();
        watcher = watching.get();
        app = std::move(watching);
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    // Loads the model with the extra member lines, runs the operation and notes every update.
    void Run(const std::string& extra, const char* operation) {
        std::string model = kModel;
        model.insert(model.rfind("  };\n};"), extra);
        const std::filesystem::path file = folder / "steps.kiv";
        filetest::WriteFile(file, model);
        ASSERT_FALSE(Load(file.string()).has_value()) << log.Text();
        watcher->afterUpdate = [this] {
            updates.push_back(
                {Numbers("Study.t").at(0), Get<KivCamRecorder>("Camera.Recorder").GetCounter().Data()[0]});
        };
        auto* run = KivOperation::DynamicCast(Find(operation));
        ASSERT_NE(run, nullptr) << operation;
        run->Run();
        watcher->afterUpdate = nullptr;
        EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    }
    // The pictures written, by name.
    std::vector<std::string> Pictures() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".png")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    UpdateWatchingApp* watcher = nullptr;
    std::vector<Update> updates;
};

TEST_F(RecorderSteps, AnAnalysisPicturesEachOfItsTimeStepsOnceAndNothingElse) {
    const struct {
        const char* name;
        std::string extra;
        const char* operation;
        // The study's times of the updates that took a picture, in order.
        std::vector<double> pictured;
    } cases[] = {
        {"kinematics", "", "Study.Kinematics", {0, 1, 2, 3, 4}},
        {"inverse dynamics", "", "Study.InverseDynamics", {0, 1, 2, 3, 4}},
        // Alone, the initial conditions are the analysis: their one step at time 0.
        {"initial conditions", "", "Study.InitialConditions", {0}},
        {"scene update off", "    Kinematics.Settings.ModelSceneUpdate = Off;\n", "Study.Kinematics", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".png")
                std::filesystem::remove(entry.path());
        Run(c.extra, c.operation);
        std::vector<double> pictured;
        int counter = 0;
        for (const Update& update : updates) {
            EXPECT_LE(update.counter, counter + 1);
            if (update.counter == counter + 1)
                pictured.push_back(update.t);
            counter = update.counter;
        }
        ASSERT_EQ(pictured.size(), c.pictured.size());
        // The study's time points are k * tEnd / (nStep - 1), to the rounding of that division.
        for (std::size_t k = 0; k < pictured.size(); ++k)
            EXPECT_NEAR(pictured[k], c.pictured[k], 1e-12) << k;
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < c.pictured.size(); ++k)
            expected.push_back("frame_000" + std::to_string(k) + ".png");
        EXPECT_EQ(Pictures(), expected);
        // The preparing updates still redrew the scene: more updates than pictures for an
        // analysis with initial conditions before it.
        if (std::string(c.operation) != "Study.InitialConditions" && !c.pictured.empty()) {
            EXPECT_GT(updates.size(), pictured.size());
        }
        Close();
    }
}

} // namespace
