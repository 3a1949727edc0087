// The pendulum's kinematic analysis over 200 steps on a worker thread, with ModelSceneUpdate On
// and a triggered recorder, while the test's thread plays a model view of the same scene: it
// shows and hides the view (the visible-view count), runs the frame passes in the lock order of
// the scene (the data lock with try_lock, then the scene lock) and renders offscreen frames under
// the scene lock. The worker holds the data lock through the run and lets go of it after each
// step's end, as the worker's step-end notification to the user interface does. Built with
// ThreadSanitizer (scripts/test-tsan) it shows that the step end, the recorder and the view share
// the scene and the model without a race.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/ADataLock.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/Matrixd>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using zepgltest::OffscreenRenderer;

// The standard application whose step end lets go of the model's data lock for a moment, as the
// worker does when it tells the user interface that a step ended.
class SteppingApp : public HeadlessStdApp {
public:
    explicit SteppingApp(ADataLock& dataLock) : m_dataLock(dataLock) {}
    void OnStepEnd() override {
        HeadlessStdApp::OnStepEnd();
        ++m_stepEnds;
        const ReleaseAllLevels released(m_dataLock);
        std::this_thread::yield();
    }
    int StepEnds() const { return m_stepEnds.load(); }

private:
    ADataLock& m_dataLock;
    std::atomic<int> m_stepEnds{0};
};

class SceneThreadsRender : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        app.reset();
        auto stepping = std::make_unique<SteppingApp>(dataLock);
        steppingApp = stepping.get();
        app = std::move(stepping);
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }

    ADataLock dataLock;
    SteppingApp* steppingApp = nullptr;
};

TEST_F(SceneThreadsRender, TheAnalysisStepsAndRecordsWhileAModelViewPlaysTheScene) {
    const std::string model = CopyFixture("pendulum_threads.kiv");
    ZEP::ZEPContainer* container = nullptr;
    KivOperation* kinematics = nullptr;
    {
        std::lock_guard<ADataLock> hold(dataLock);
        ASSERT_FALSE(Load(model).has_value()) << log.Text();
        container = app->GetSceneContainer();
        kinematics = KivOperation::DynamicCast(Find("Study.Kinematics"));
    }
    ASSERT_NE(container, nullptr);
    ASSERT_NE(kinematics, nullptr);
    osg::Node* rootNode = nullptr;
    {
        std::lock_guard<ZEP::ZEPContainer> scene(*container);
        // The view's node of the scene; the recorder's renderer takes the same.
        rootNode = container->AttachRootNode();
        if (rootNode == nullptr)
            rootNode = container->GetRootNode();
    }
    ASSERT_NE(rootNode, nullptr);

    OffscreenRenderer renderer(160, 120);
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 1.0, 6.0), osg::Vec3d(0, 1.0, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 160.0 / 120.0, 1.0, 20.0);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        {
            std::lock_guard<ADataLock> hold(dataLock);
            kinematics->Run();
        }
        done = true;
    });

    int frames = 0;
    ZEP::FrameRequest request;
    request.dataLock = &dataLock;
    request.modelPass = true;
    request.camera.eyePosition = ZEP::Vec3d(0, 1, 6);
    request.camera.heightToDistance = 0.5;
    app->AddVisibleModelView();
    // Frames until the run ends, and at least one beside the steps however the threads were
    // scheduled.
    while (!done.load() || frames == 0) {
        ZEP::RunFramePasses(*container, request);
        {
            std::lock_guard<ZEP::ZEPContainer> scene(*container);
            renderer.Render(rootNode, view, projection);
            // As a view's frame does once it has drawn the graph.
            container->MarkGraphDrawn();
        }
        ++frames;
        // A pause between frames, as a view's paint timer leaves one: a loop that takes the
        // scene lock again at once can keep the worker from it for as long as a frame takes
        // (minutes of 200 steps under ThreadSanitizer and the software renderer).
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The view hidden and shown again now and then, as a desktop's tabs do.
        if (frames % 4 == 0) {
            app->RemoveVisibleModelView();
            std::this_thread::yield();
            app->AddVisibleModelView();
        }
    }
    worker.join();
    app->RemoveVisibleModelView();

    std::lock_guard<ADataLock> hold(dataLock);
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    EXPECT_EQ(app->GetVisibleModelViewCount(), 0);
    // Every step of the analysis ended once and was recorded once.
    EXPECT_EQ(steppingApp->StepEnds(), 200);
    EXPECT_EQ(Numbers("Camera.Recorder.Counter"), std::vector<double>{200.0});
    EXPECT_TRUE(std::filesystem::exists(folder / "frame_0199.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "frame_0200.png"));
    // The driver's angle at t = 1: 0.5 + 1 - 0.3 (the analysis solves to 1e-12).
    const std::vector<double> angle = Numbers("Hinge.Pos");
    ASSERT_EQ(angle.size(), 1u);
    EXPECT_NEAR(angle[0], 1.2, 1e-9);
    std::lock_guard<ZEP::ZEPContainer> scene(*container);
    EXPECT_EQ(container->GetCurrentView(), 2);
}

} // namespace
