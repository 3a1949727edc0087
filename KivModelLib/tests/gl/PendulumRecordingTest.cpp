// The recorded pendulum's frames: the console's recorded copy of the pendulum example (its
// kinematic analysis with a camera recorder, console/tests/data/pendulum_recorded) run here, and
// at the end of every step, on the picture the recorder has just drawn and written: the camera's
// projection of the centre of mass, an intersector at it that finds the rod's inertia ellipsoid
// and names its drawing, and the text of the hinge's measure label.

#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "KivModelLib/mechanics/ZEPDrawSeg.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/AImageSnap.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/OSGLinkGeode.h"

#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// The standard application that calls back after the end of every step, when the recorder has
// drawn and written its picture.
class StepWatchingApp : public HeadlessStdApp {
public:
    void OnStepEnd() override {
        HeadlessStdApp::OnStepEnd();
        if (afterStep)
            afterStep();
    }
    std::function<void()> afterStep;
};

// What one step's picture showed.
struct Step {
    double t = 0.0;
    // The window point of the centre of mass under the picture's matrices (bottom row 0).
    osg::Vec3d centre;
    // The linked names of the scene objects under it, nearest first.
    std::vector<std::string> names;
    bool ellipsoidFound = false;
    std::string label;
    // The recorder's file of this step is written.
    bool written = false;
};

double Theta(double t) {
    return 0.5 + t - 0.3 * t * t;
}

class PendulumRecording : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        // The application that watches the steps instead of the plain one.
        app.reset();
        auto watching = std::make_unique<StepWatchingApp>();
        watcher = watching.get();
        app = std::move(watching);
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
        // The console's fixture, so that these frames are the recorded check's.
        const std::filesystem::path fixture = std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." /
                                              ".." / "console" / "tests" / "data" / "pendulum_recorded" /
                                              "pendulum_recorded.kiv";
        const std::filesystem::path model = folder / "pendulum_recorded.kiv";
        filetest::WriteFile(model, filetest::ReadFile(fixture));
        ASSERT_FALSE(Load(model.string()).has_value()) << log.Text();
    }

    void Watch() {
        Step step;
        step.t = Numbers("Study.t").at(0);
        char file[32];
        std::snprintf(file, sizeof file, "frame_%04d.png", static_cast<int>(steps.size()));
        step.written = std::filesystem::exists(folder / file);
        const double theta = Theta(step.t);
        ASSERT_EQ(app->GetImageSnaps().size(), 1u);
        const AOffscreenRenderer* renderer = app->GetImageSnaps()[0]->GetRenderer();
        ASSERT_NE(renderer, nullptr) << log.Text();
        step.centre =
            renderer->WindowPoint(osg::Vec3d(0.5 * std::sin(theta), 1.5 - 0.5 * std::cos(theta), 0.0));
        auto* inertia =
            dynamic_cast<ZEPDrawSegInertia*>(Get<KivFolder>("Rod.viewInertia").GetSceneComposite());
        ASSERT_NE(inertia, nullptr);
        for (const std::vector<osg::Node*>& path : renderer->PickAll(step.centre.x(), step.centre.y())) {
            ZEPPrimitive* picked = nullptr;
            for (osg::Node* node : path)
                if (auto* geode = dynamic_cast<OSGLinkGeode*>(node))
                    picked = geode->GetLinkedObject();
            if (picked == nullptr)
                continue;
            step.names.push_back(picked->GetLinkedName(picked, 0, 0, step.centre, 0));
            if (picked == inertia->GetEllipsoid())
                step.ellipsoidFound = true;
        }
        auto* measure =
            dynamic_cast<ZEPDrawKinMeasureBase*>(Get<KivFolder>("Hinge.viewKinMeasure").GetSceneComposite());
        ASSERT_NE(measure, nullptr);
        ASSERT_NE(measure->GetLabel(), nullptr);
        step.label = measure->GetLabel()->GetText()->getText().createUTF8EncodedString();
        steps.push_back(step);
    }

    StepWatchingApp* watcher = nullptr;
    std::vector<Step> steps;
};

TEST_F(PendulumRecording, EveryFramePicksTheEllipsoidAtTheCentreOfMassAndLabelsTheAngle) {
    watcher->afterStep = [this] { Watch(); };
    auto* kinematics = KivOperation::DynamicCast(Find("Study.Kinematics"));
    ASSERT_NE(kinematics, nullptr);
    kinematics->Run();
    watcher->afterStep = nullptr;
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    ASSERT_EQ(steps.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        const Step& step = steps[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        // t = 0, 0.1, ..., 1, to the rounding of the study's time points.
        EXPECT_NEAR(step.t, 0.1 * i, 1e-12);
        EXPECT_TRUE(step.written);
        const double theta = Theta(0.1 * i);
        // The orthographic camera shows (0.3, 1.1) at the middle of 480 x 360 pixels, 200 pixels a
        // unit (FocalHeight 1.8); its matrices are single precision, some 1e-7 of the picture's
        // 1000-unit depth range and 480 pixels.
        EXPECT_NEAR(step.centre.x(), 240.0 + 200.0 * (0.5 * std::sin(theta) - 0.3), 1e-3);
        EXPECT_NEAR(step.centre.y(), 180.0 + 200.0 * (1.5 - 0.5 * std::cos(theta) - 1.1), 1e-3);
        // The ray meets the head of the rod's z axis (pointing at the camera) first, then the
        // ellipsoid around the centre of mass.
        EXPECT_TRUE(step.ellipsoidFound);
        ASSERT_FALSE(step.names.empty());
        EXPECT_EQ(step.names.front(), "Main.Rod.viewRefFrame");
        EXPECT_NE(std::find(step.names.begin(), step.names.end(), "Main.Rod.viewInertia"), step.names.end());
        // theta(t) has three decimals at these time points: its six-decimal text is exact.
        char value[32];
        std::snprintf(value, sizeof value, "%.6f", theta);
        EXPECT_EQ(step.label, std::string("KM\n") + value);
    }
}

} // namespace
