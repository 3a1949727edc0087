// Camera recorders rendering a loaded model offscreen (under Xvfb) and writing their pictures,
// read back by PIL: a series named from the counter, the recorders' edge cases as one table
// (Trig Off, ResetTrig, two recorders of different sizes, orthographic against perspective
// framing, an extension that is not written), multisampling on a sphere's edge, and a run
// without a display.

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/scene/AImageSnap.h"
#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivStdDrawingModel.h"
#include "KivStd/scene/ZEPDrawObject.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/PilImage.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace stdapptest {

// A glowing red ball of radius 0.5 at the origin: a drawing drawn by a sphere primitive.
class RecorderBall : public KivDrawObject {
    KIV_RUNTIME_CLASS(RecorderBall)
    using KivDrawObject::KivDrawObject;
    int CountDrawables() const override { return 1 + KivFolder::CountSceneObjects(); }
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override {
        auto* drawObject =
            static_cast<ZEP::ZEPDrawObject*>(KivDrawObject::BuildSceneComposite(container, parent, part));
        auto* sphere = new ZEP::ZEPPrimitiveSphere(container, drawObject, true);
        sphere->SetSize(0.5);
        // The ball named B stands beside the others.
        if (std::string(GetName().GetView()) == "B")
            sphere->SetPosition(ZEP::Vec3d(1.0, 0.0, 0.0));
        sphere->SetDetailRatio(1.0);
        drawObject->SetPrimitive(sphere);
        drawObject->AddChild(sphere);
        sphere->SetMaterial(zepgltest::Glowing(ZEP::Vec3d(1.0, 0.0, 0.0)), ZEP::CommonView, ZEP::FilterAll);
        drawObject->SetVisible(true, ZEP::CommonView, ZEP::FilterAll);
        return drawObject;
    }
};

KIV_DEFINE_TEST_CLASS(RecorderBall, "RecorderBall", KivDrawObject)

namespace {

using Rgb = std::tuple<int, int, int>;
// The settings' background (0.9, 0.9, 0.94) in bytes, as the clear colour is rounded.
const Rgb kBackground{230, 230, 240};
const Rgb kRed{255, 0, 0};

Rgb At(const piltest::PilImage& image, int x, int y) {
    const std::uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2]};
}

// The count of red pixels along the middle row: the ball's diameter in pixels.
int RedAcrossTheMiddle(const piltest::PilImage& image) {
    int count = 0;
    for (int x = 0; x < image.width; ++x)
        count += At(image, x, image.height / 2) == kRed;
    return count;
}

// A recorder's declaration: its name, size, trigger switches and file name, and the camera's
// projection members.
std::string Recorder(const std::string& name, int width, int height, const std::string& more) {
    return "KivCamRecorder " + name + " = { pxWidth = " + std::to_string(width) +
           "; pxHeight = " + std::to_string(height) + "; AntiAlias = 0; " + more + " };";
}

std::string Model(const std::string& cameraMembers, const std::string& recorders) {
    return "Main = {\n  RecorderBall Ball = {};\n"
           "  KivCameraLookAt Cam = { EyePoint = {0, 0, 5}; LookAtPoint = {0, 0, 0}; UpPoint = {0, 1, 0};\n"
           "    FocalHeight = 3; " +
           cameraMembers + "\n    " + recorders + "\n  };\n};\n";
}

// The container's side of the cameras' own view states: new ones count from 3, and a definition
// is carried out on the container.
struct ContainerViewStates : KivViewStateSource {
    int NewViewState() override { return next++; }
    void ApplyModelViewDefinition(KivModelViewDefinition& definition, int viewState) override {
        container->ApplyModelViewDefinition(&definition, viewState);
    }
    ZEP::ZEPContainer* container = nullptr;
    int next = 3;
};

class AImageSnapTest : public StdAppTest {
protected:
    AImageSnapTest() { testModule = testclass::Module<RecorderBall>("Recorders"); }
    void TearDown() override {
        snaps.clear();
        container.reset();
        StdAppTest::TearDown();
    }

    // Loads the model and makes one image maker per recorder of its own, as the application does,
    // for the tests that run the recorders' step themselves.
    void LoadModel(const std::string& model) {
        snaps.clear();
        container.reset();
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText("rec.kiv", model);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        for (KivCamRecorder* recorder : app->GetCamRecorders())
            snaps.push_back(std::make_unique<AImageSnap>(*recorder, recorder->GetPxWidth().Data()[0],
                                                         recorder->GetPxHeight().Data()[0],
                                                         recorder->GetAntiAlias().Data()[0]));
    }
    // The container with the model's scene, built on the first call as the application does.
    ZEP::ZEPContainer* SceneContainer() {
        if (!container) {
            container = std::make_unique<ZEP::ZEPContainer>();
            std::lock_guard<ZEP::ZEPContainer> lock(*container);
            container->SetCurrentView(ZEP::CommonView);
            if (!ZEP::BuildModelScene(container.get(), &app->GetMainFolder()))
                container.reset();
            else
                container->SetDrawingModel(&KivStdDrawingModel::Instance());
            ++builds;
        }
        return container.get();
    }
    // One end of a step that updates the scene: the application's (scene variables, camera poses,
    // the graph update and the recorders).
    void Step() { app->OnStepEnd(); }
    int Counter(const char* path) { return Get<KivCamRecorder>(path).GetCounter().Data()[0]; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() != ".kiv" && entry.path().extension() != ".py" &&
                entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::unique_ptr<AImageSnap>> snaps;
    std::unique_ptr<ZEP::ZEPContainer> container;
    ContainerViewStates viewStates;
    int builds = 0;
};

TEST_F(AImageSnapTest, ATriggeredRecorderWritesOnePictureAStepNamedFromItsCounter) {
    LoadModel(Model(
        "", Recorder("R", 80, 60, "FileName = strval(Main.Cam.R.Counter, \"frame_%04i.png\"); Trig = On;")));
    for (int step = 0; step < 3; ++step)
        Step();
    EXPECT_TRUE(app->IsSceneBuilt());
    EXPECT_EQ(Counter("Cam.R"), 3);
    ASSERT_EQ(Files(), (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png"}));
    const piltest::PilImage image = piltest::ReadWithPil(folder / "frame_0002.png");
    EXPECT_EQ(image.format, "PNG");
    EXPECT_EQ(image.mode, "RGB");
    ASSERT_EQ(image.width, 80);
    ASSERT_EQ(image.height, 60);
    for (const auto& [x, y] : {std::pair{0, 0}, {79, 0}, {0, 59}, {79, 59}})
        EXPECT_EQ(At(image, x, y), kBackground) << x << ", " << y;
    EXPECT_EQ(At(image, 40, 30), kRed);
    // FocalHeight 3 shows 3 units over 60 pixels: the ball's diameter 1 is 20 pixels (the
    // tessellation and the pixel grid take off up to 2).
    EXPECT_NEAR(RedAcrossTheMiddle(image), 20, 2);
}

struct EdgeCase {
    const char* name;
    std::string cameraMembers;
    std::string recorders;
    int steps;
    // Between the steps (after the first), the switches set on the first recorder.
    bool resetAfterFirst;
    std::vector<std::string> files;
    std::vector<int> counters;
    // The red run across the middle row of the last file, the ball's projected diameter.
    int diameter;
    // The view's width at its centre that the viewport-dependent objects (force arrows,
    // screen-sized frames) take after the last step: the height the picture shows there; 0 when
    // not checked.
    double viewWidth = 0.0;
};

TEST_F(AImageSnapTest, RecorderEdgeCases) {
    const std::string a = "FileName = strval(Main.Cam.R.Counter, \"a_%i.png\");";
    const std::string b = "FileName = strval(Main.Cam.S.Counter, \"b_%i.bmp\");";
    const EdgeCase cases[] = {
        {"Trig Off renders nothing and keeps the counter",
         "",
         Recorder("R", 40, 30, a),
         2,
         false,
         {},
         {0},
         -1},
        {"ResetTrig writes the step's picture with counter 0",
         "",
         Recorder("R", 40, 30, a + " Trig = On;"),
         3,
         true,
         {"a_0.png", "a_1.png"},
         {2},
         10},
        {"two recorders of different sizes each write their own",
         "",
         Recorder("R", 40, 30, a + " Trig = On;") + Recorder("S", 100, 50, b + " Trig = On;"),
         1,
         false,
         {"a_0.png", "b_0.bmp"},
         {1, 1},
         // 3 units over 50 pixels: diameter 1 is 16.7 pixels
         17},
        {"orthographic: FocalHeight 3 over the picture",
         "Perspective = Off; FocalDist = 2.5;",
         Recorder("R", 80, 60, a + " Trig = On;"),
         1,
         false,
         {"a_0.png"},
         {1},
         20,
         // FocalHeight whatever the eye's distance and FocalDist.
         3.0},
        {"perspective: FocalHeight 3 at FocalDist 2.5 shows 6 units at the eye distance 5",
         "Perspective = On; FocalDist = 2.5;",
         Recorder("R", 80, 60, a + " Trig = On;"),
         1,
         false,
         {"a_0.png"},
         {1},
         10,
         6.0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& file : Files())
            std::filesystem::remove(folder / file);
        LoadModel(Model(c.cameraMembers, c.recorders));
        for (int step = 0; step < c.steps; ++step) {
            Step();
            if (step == 0 && c.resetAfterFirst)
                Get<KivCamRecorder>("Cam.R").GetResetTrig().SetOn(true);
            if (step == 1 && c.resetAfterFirst)
                Get<KivCamRecorder>("Cam.R").GetResetTrig().SetOn(false);
        }
        EXPECT_EQ(Files(), c.files);
        const char* paths[] = {"Cam.R", "Cam.S"};
        for (std::size_t i = 0; i < c.counters.size(); ++i)
            EXPECT_EQ(Counter(paths[i]), c.counters[i]) << paths[i];
        if (c.diameter >= 0 && !c.files.empty()) {
            const piltest::PilImage image = piltest::ReadWithPil(folder / c.files.back());
            EXPECT_EQ(image.width, app->GetCamRecorders().back()->GetPxWidth().Data()[0]);
            EXPECT_EQ(image.height, app->GetCamRecorders().back()->GetPxHeight().Data()[0]);
            EXPECT_EQ(At(image, 0, 0), kBackground);
            EXPECT_NEAR(RedAcrossTheMiddle(image), c.diameter, 2);
        }
        if (c.viewWidth > 0.0) {
            ASSERT_NE(app->PeekSceneContainer(), nullptr);
            // The view record holds single-precision numbers: a few float roundings apart.
            EXPECT_NEAR(ZEP::GetViewportWidth(app->PeekSceneContainer()->GetCameraState()), c.viewWidth,
                        1e-6 * c.viewWidth);
        }
        snaps.clear();
        container.reset();
        Close();
    }
}

TEST_F(AImageSnapTest, AnExtensionThatIsNotWrittenIsReportedAndTheCounterAdvances) {
    for (const char* name : {"frame.jpe", "frame.webp", "frame.txt", "frame"}) {
        SCOPED_TRACE(name);
        const int before = log.Count("Failed to save image data to file.");
        LoadModel(Model("", Recorder("R", 20, 20, std::string("FileName = \"") + name + "\"; Trig = On;")));
        Step();
        EXPECT_EQ(Counter("Cam.R"), 1);
        EXPECT_FALSE(std::filesystem::exists(folder / name));
        EXPECT_EQ(log.Count("Failed to save image data to file.") - before, 1) << log.Text();
        snaps.clear();
        container.reset();
        Close();
    }
}

TEST_F(AImageSnapTest, FourSamplesGiveTheBallsEdgeIntermediateColoursNoneDoNot) {
    for (const int samples : {0, 4}) {
        SCOPED_TRACE(samples);
        const std::string name = "aa" + std::to_string(samples) + ".png";
        LoadModel(Model("", "KivCamRecorder R = { pxWidth = 60; pxHeight = 60; AntiAlias = " +
                                std::to_string(samples) + "; Trig = On; FileName = \"" + name + "\"; };"));
        Step();
        const piltest::PilImage image = piltest::ReadWithPil(folder / name);
        int between = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Rgb p = At(image, x, y);
                between += p != kRed && p != kBackground;
            }
        if (samples == 0)
            EXPECT_EQ(between, 0);
        else
            EXPECT_GT(between, 10); // the ball's rim is about 60 pixels around
        snaps.clear();
        container.reset();
        Close();
    }
}

// A container that the step's first recorder makes is under the scene lock while the recorders
// render: another thread (a model view) cannot take it.
TEST_F(AImageSnapTest, AContainerMadeByTheStepIsLockedWhileTheRecordersRender) {
    LoadModel(Model("", Recorder("R", 20, 20, "FileName = \"l.png\"; Trig = On;")));
    std::vector<bool> otherThreadGotTheLock;
    RecordCameraImages(
        snaps, [this] { return SceneContainer(); },
        [this, &otherThreadGotTheLock] {
            ZEP::ZEPContainer* scene = container.get();
            std::thread view([scene, &otherThreadGotTheLock] {
                const bool got = scene->TryLock();
                if (got)
                    scene->Unlock();
                otherThreadGotTheLock.push_back(got);
            });
            view.join();
            viewStates.container = scene;
            return &viewStates;
        });
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(otherThreadGotTheLock, std::vector<bool>{false});
    EXPECT_TRUE(std::filesystem::exists(folder / "l.png"));
    // After the step the lock is free again.
    ASSERT_TRUE(container->TryLock());
    container->Unlock();
}

// A camera with a model-view definition renders in a view state of its own (3 or above, from
// the application's container), where the definition hides ball B; a camera that renders the user
// interface's view state (2) shows it. Both through the application's step end.
TEST_F(AImageSnapTest, ACameraWithADefinitionRendersInAViewOfItsOwn) {
    const std::optional<AUsrIO::AStdUsrMsg> failure =
        LoadText("views.kiv",
                 "Main = {\n  RecorderBall A = {};\n  RecorderBall B = {};\n"
                 "  KivDrawGroup GB = { Objects = {&Main.B}; };\n"
                 "  KivModelViewDefinition HideB = { DrawGroupSequence = {&Main.GB}; Hide = {On}; "
                 "HideAllFirst = Off; };\n"
                 "  KivCameraLookAt Own = { EyePoint = {0, 0, 5}; UpPoint = {0, 1, 0}; FocalHeight = 3;\n"
                 "    ModelViewDefinitions = {&Main.HideB};\n    " +
                     Recorder("R", 80, 60, "FileName = \"own.png\"; Trig = On;") +
                     " };\n"
                     "  KivCameraLookAt UI = { EyePoint = {0, 0, 5}; UpPoint = {0, 1, 0}; FocalHeight = 3;\n"
                     "    RenderUserInterfaceViewState = On;\n    " +
                     Recorder("S", 80, 60, "FileName = \"ui.png\"; Trig = On;") + " };\n};\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    app->OnStepEnd();
    ASSERT_NE(app->PeekSceneContainer(), nullptr);
    ASSERT_NE(app->GetViewStateSource(), nullptr);
    EXPECT_GE(Get<KivCamera>("Own").GetRenderViewState(*app->GetViewStateSource()), 3);
    EXPECT_EQ(Get<KivCamera>("UI").GetRenderViewState(*app->GetViewStateSource()),
              KivCamera::kUserInterfaceViewState);
    EXPECT_EQ(Counter("Own.R"), 1);
    EXPECT_EQ(Counter("UI.S"), 1);
    const piltest::PilImage own = piltest::ReadWithPil(folder / "own.png");
    const piltest::PilImage ui = piltest::ReadWithPil(folder / "ui.png");
    // B's centre, 1 unit right of the middle at 20 pixels a unit; A at the middle in both.
    EXPECT_EQ(At(ui, 60, 30), kRed);
    EXPECT_EQ(At(own, 60, 30), kBackground);
    EXPECT_EQ(At(ui, 40, 30), kRed);
    EXPECT_EQ(At(own, 40, 30), kRed);
    // The step ends with the user interface's view current.
    EXPECT_EQ(app->PeekSceneContainer()->GetCurrentView(), KivCamera::kUserInterfaceViewState);
}

// Without a display (in a child process: the variable is the process's) the recorder reports
// once per load that it has no context, writes nothing and does not count; the steps go on.
TEST_F(AImageSnapTest, WithoutADisplayTheRecorderReportsOnceAndDoesNotCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            LoadModel(Model("", Recorder("R", 20, 20, "FileName = \"x.png\"; Trig = On;") +
                                    Recorder("S", 20, 20, "FileName = \"y.png\"; Trig = On;")));
            for (int step = 0; step < 3; ++step)
                Step();
            const bool once = log.Count("Framebuffer Object graphics context could not be created.") == 2;
            const bool nothing = Counter("Cam.R") == 0 && Counter("Cam.S") == 0 && Files().empty();
            std::exit(once && nothing ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace stdapptest
