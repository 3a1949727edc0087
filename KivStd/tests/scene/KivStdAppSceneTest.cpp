// The application's model scene: built once per load by the first GetSceneContainer, its view
// history across reloads, the project's start view, a build that fails, the graph update at the
// end of a step, the cameras' own view states, "Set View", and the VRML export.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/tests/scene/ProbeDrawing.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/scene/ZEPObject.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace stdapptest {
namespace {

// Two drawings, a layer and a definition that hides D, a project whose start view hides E, and a
// camera whose own definition hides D, with a recorder.
const char* const kModel = R"(Main = {
  ProbeDrawing D = {};
  ProbeDrawing E = {};
  KivObjectLayer LD = { Objects = {&Main.D}; };
  KivObjectLayer LE = { Objects = {&Main.E}; };
  KivModelViewDefinition HideD = { DrawGroupSequence = {&Main.LD}; Hide = {On}; HideAllFirst = Off; };
  KivProject P = {
    Files = { MainFile = "main.kiv"; };
    Views = { KivProjectModelViewDefinition HideE = { DrawGroupSequence = {&Main.LE}; Hide = {On}; HideAllFirst = Off; }; };
    Autos = { StartView = &Main.P.Views.HideE; };
  };
  KivCameraLookAt Cam = {
    EyePoint = {0, 0, 5}; UpPoint = {0, 1, 0};
    ModelViewDefinitions = {&Main.HideD};
    KivCamRecorder Rec = { pxWidth = 32; pxHeight = 24; FileName = "frame.png"; };
  };
};
)";

class KivStdAppSceneTest : public StdAppTest {
protected:
    KivStdAppSceneTest() { testModule = scenetest::ProbeModule(); }
    void TearDown() override {
        scenetest::ProbeCalls().clear();
        StdAppTest::TearDown();
    }
    // Writes the model as `name` (the main file) and loads it.
    void LoadModelFile(const std::string& name, const std::string& model = kModel) {
        Close();
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(name, model);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
    }
    // Whether D and E show in the view: "11" for both.
    std::string Shown(int view) {
        std::string shown;
        for (const char* path : {"D", "E"})
            shown += Get<KivFolder>(path).GetSceneComposite()->IsVisible(view) ? '1' : '0';
        return shown;
    }
    std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // While it stands the recorder takes no picture, with or without an X display: a picture
    // would change the scene again after the step's update (the camera's own view definition).
    struct NoDisplay {
        std::optional<std::string> old;
        NoDisplay() {
            if (const char* display = std::getenv("DISPLAY"))
                old = display;
            setenv("DISPLAY", "", 1);
        }
        ~NoDisplay() {
            if (old)
                setenv("DISPLAY", old->c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
        NoDisplay(const NoDisplay&) = delete;
        NoDisplay& operator=(const NoDisplay&) = delete;
    };
};

TEST_F(KivStdAppSceneTest, TheSceneIsBuiltOncePerLoadWithTheProjectsStartView) {
    LoadModelFile("main.kiv");
    EXPECT_EQ(app->PeekSceneContainer(), nullptr);
    EXPECT_FALSE(app->IsSceneBuilt());
    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr) << log.Text();
    EXPECT_TRUE(app->IsSceneBuilt());
    EXPECT_EQ(app->PeekSceneContainer(), container);
    EXPECT_EQ(container->GetCurrentView(), 2);
    EXPECT_EQ(Shown(2), "10") << "the project's start view hides E in the user interface's view";
    EXPECT_EQ(Shown(1), "11");
    // Later calls answer the same scene without building it again.
    ZEP::ZEPObject* sceneOfD = Get<KivFolder>("D").GetSceneComposite();
    EXPECT_EQ(app->GetSceneContainer(), container);
    EXPECT_EQ(Get<KivFolder>("D").GetSceneComposite(), sceneOfD);

    // The close clears the scene and keeps the container; the flag stays.
    Close();
    EXPECT_EQ(app->PeekSceneContainer(), container);
    EXPECT_FALSE(container->IsSceneBuilt());
    EXPECT_TRUE(app->IsSceneBuilt());
    EXPECT_EQ(app->GetSceneContainer(), container) << "without a model nothing is built";
    EXPECT_FALSE(container->IsSceneBuilt());
}

TEST_F(KivStdAppSceneTest, TheSameMainFileKeepsTheViewHistoryAnotherStartsItAnew) {
    LoadModelFile("main.kiv");
    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(app->IsSameModelScene());
    EXPECT_EQ(container->GetHistorySize(), 1u) << "the first entry is the state as built";
    container->PushViewState();
    EXPECT_EQ(container->GetHistorySize(), 2u);

    LoadModelFile("main.kiv");
    ASSERT_EQ(app->GetSceneContainer(), container);
    EXPECT_TRUE(app->IsSameModelScene());
    EXPECT_EQ(container->GetHistorySize(), 2u);

    LoadModelFile("other.kiv");
    ASSERT_EQ(app->GetSceneContainer(), container);
    EXPECT_FALSE(app->IsSameModelScene());
    EXPECT_EQ(container->GetHistorySize(), 1u);
}

TEST_F(KivStdAppSceneTest, ABuildThatFailsLeavesNoContainer) {
    const struct {
        const char* fail;
        const char* logged;
    } cases[] = {
        {"1", "the probe's scene object failed"},
        {"2", "The probe refused its scene object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        LoadModelFile("fail.kiv", std::string("Main = { ProbeDrawing D = { Fail = ") + c.fail + "; }; };");
        const int before = log.Count("Model view graph could not be created.");
        EXPECT_EQ(app->GetSceneContainer(), nullptr);
        EXPECT_EQ(app->PeekSceneContainer(), nullptr);
        EXPECT_FALSE(app->IsSceneBuilt());
        EXPECT_EQ(Get<KivFolder>("D").GetSceneComposite(), nullptr);
        EXPECT_EQ(log.Count("Model view graph could not be created."), before + 1) << log.Text();
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
    // The next model builds.
    LoadModelFile("main.kiv");
    EXPECT_NE(app->GetSceneContainer(), nullptr);
}

TEST_F(KivStdAppSceneTest, TheStepEndUpdatesTheGraphForAVisibleViewOrATriggeredRecorder) {
    const NoDisplay noDisplay;
    LoadModelFile("main.kiv");
    // Without a container the step builds none (no recorder renders here).
    app->OnStepEnd();
    EXPECT_EQ(app->PeekSceneContainer(), nullptr);
    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr);
    KivSwitchVar& trig = Get<KivSwitchVar>("Cam.Rec.Trig");
    struct Case {
        const char* name;
        int views;
        bool drag;
        bool triggered;
        bool updated;
    };
    const Case cases[] = {
        {"nothing shown", 0, false, false, false},
        {"a visible view", 1, false, false, true},
        {"two visible views", 2, false, false, true},
        {"a dragged view", 1, true, false, false},
        {"a triggered recorder", 0, false, true, true},
        {"a triggered recorder while dragging", 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The views drew what the last step end left them.
        container->MarkGraphDrawn();
        for (int i = 0; i < c.views; ++i)
            app->AddVisibleModelView();
        app->SetViewDragActive(c.drag);
        trig.SetOn(c.triggered);
        EXPECT_EQ(app->CountTriggeredRecorders(), c.triggered ? 1 : 0);
        container->SetSceneChanged(true);
        container->SetRebuildGeometry(false);
        container->SetCurrentView(1);
        app->OnStepEnd();
        EXPECT_EQ(container->IsSceneChanged(), !c.updated);
        EXPECT_FALSE(container->GetRebuildGeometry()) << "the flags are lowered after the update";
        EXPECT_EQ(container->GetCurrentView(), 2);
        for (int i = 0; i < c.views; ++i)
            app->RemoveVisibleModelView();
        EXPECT_EQ(app->GetVisibleModelViewCount(), 0);
    }
    app->SetViewDragActive(false);
}

// A visible view is brought the step's state once it has drawn the one the last step end
// brought: until a view draws, the step ends leave the graph alone (the views would not draw the
// states in between); a triggered recorder has the graph follow all the same.
TEST_F(KivStdAppSceneTest, AStepEndBringsTheViewsANewStateOnceTheyHaveDrawnTheLast) {
    const NoDisplay noDisplay;
    LoadModelFile("main.kiv");
    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr);
    KivSwitchVar& trig = Get<KivSwitchVar>("Cam.Rec.Trig");
    app->AddVisibleModelView();
    struct Step {
        const char* name;
        bool drawnBefore;
        bool triggered;
        bool updated;
    };
    const Step steps[] = {
        {"the views drew the last state", true, false, true},
        {"no view drew since", false, false, false},
        {"no view drew since, a triggered recorder", false, true, true},
        {"still no view drew", false, false, false},
        {"a view drew again", true, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.drawnBefore)
            container->MarkGraphDrawn();
        trig.SetOn(step.triggered);
        container->SetSceneChanged(true);
        app->OnStepEnd();
        EXPECT_EQ(container->IsSceneChanged(), !step.updated);
        EXPECT_FALSE(container->IsGraphWanted());
    }
    app->RemoveVisibleModelView();
}

// Every step end steps the drawings' own data (ADrawObject::UpdateDrawingData, in list order),
// whether or not the graph follows: with nothing shown and no container, with a shown view, and
// after the geometry pass that a triggered recorder asks for.
TEST_F(KivStdAppSceneTest, EveryStepEndStepsTheDrawingsData) {
    LoadModelFile("main.kiv");
    KivSwitchVar& trig = Get<KivSwitchVar>("Cam.Rec.Trig");
    struct Case {
        const char* name;
        bool container;
        int views;
        bool triggered;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"nothing shown, no container", false, 0, false, {"step D", "step E"}},
        {"a visible view", true, 1, false, {"step D", "step E"}},
        {"a triggered recorder", true, 0, true, {"geometry D", "geometry E", "step D", "step E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.container) {
            ASSERT_NE(app->GetSceneContainer(), nullptr);
        }
        for (int i = 0; i < c.views; ++i)
            app->AddVisibleModelView();
        trig.SetOn(c.triggered);
        for (int step = 0; step < 2; ++step) {
            scenetest::ProbeCalls().clear();
            app->OnStepEnd();
            EXPECT_EQ(scenetest::ProbeCalls(), c.calls) << "step " << step;
        }
        for (int i = 0; i < c.views; ++i)
            app->RemoveVisibleModelView();
    }
}

// The worker steps with the data lock held while the user interface's thread shows, drags and
// hides a view and runs its frames (data lock with try_lock, then the scene lock): the view count
// and the drag flag cross threads, the graph is shared under the scene lock. Run under
// ThreadSanitizer, it reports no race.
TEST_F(KivStdAppSceneTest, StepEndsAndViewFramesShareTheSceneAcrossThreads) {
    LoadModelFile("main.kiv");
    ADataLock dataLock;
    ZEP::ZEPContainer* container = nullptr;
    {
        std::lock_guard<ADataLock> hold(dataLock);
        container = app->GetSceneContainer();
    }
    ASSERT_NE(container, nullptr);
    KivSwitchVar& trig = Get<KivSwitchVar>("Cam.Rec.Trig");
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread view([&] {
        while (!done.load()) {
            app->AddVisibleModelView();
            app->SetViewDragActive(frames.load() % 3 == 0);
            ZEP::FrameRequest request;
            request.dataLock = &dataLock;
            request.modelPass = true;
            ZEP::RunFramePasses(*container, request);
            // As a view's frame does once it has drawn the graph.
            container->MarkGraphDrawn();
            app->SetViewDragActive(false);
            app->RemoveVisibleModelView();
            ++frames;
        }
    });
    for (int step = 0; step < 200; ++step) {
        std::lock_guard<ADataLock> hold(dataLock);
        trig.SetOn(step % 2 == 0);
        app->OnStepEnd();
    }
    // At least one frame ran beside the steps, however the threads were scheduled.
    while (frames.load() == 0)
        std::this_thread::yield();
    done = true;
    view.join();
    EXPECT_EQ(app->GetVisibleModelViewCount(), 0);
    EXPECT_EQ(container->GetCurrentView(), 2);
}

TEST_F(KivStdAppSceneTest, ACameraWithDefinitionsRendersInAViewStateOfItsOwn) {
    LoadModelFile("main.kiv");
    EXPECT_EQ(app->GetViewStateSource(), nullptr);
    ASSERT_NE(app->GetSceneContainer(), nullptr);
    KivViewStateSource* source = app->GetViewStateSource();
    ASSERT_NE(source, nullptr);
    auto& camera = Get<KivCamera>("Cam");
    EXPECT_EQ(camera.GetRenderViewState(*source), 3);
    EXPECT_EQ(camera.GetRenderViewState(*source), 3) << "chosen once for the model";
    EXPECT_EQ(source->NewViewState(), 4);
    EXPECT_EQ(Shown(3), "01") << "the camera's definition hides D in its own view";
    EXPECT_EQ(Shown(2), "10") << "the user interface's view keeps the project's view";
}

TEST_F(KivStdAppSceneTest, SetViewCarriesTheDefinitionOutOnViewTwo) {
    LoadModelFile("main.kiv");
    for (const char* path : {"HideD", "P.Views.HideE"}) {
        KivObject* definition = Find(path);
        AClassOperations* operations = definition->GetClassOperations();
        ASSERT_NE(operations, nullptr);
        const ClassOperationEntry* setView = operations->FindEntry(ACollectedStr::Collect("Set View"));
        ASSERT_NE(setView, nullptr) << path;
        ASSERT_NE(operations->FindEntry(ACollectedStr::Collect("Dump")), nullptr)
            << "the folder's operations stay";
        setView->handler->Call(definition, ACollectedStr::Collect("Set View"), nullptr, nullptr);
    }
    // The first "Set View" built the scene (with the start view, which hides E).
    ASSERT_NE(app->PeekSceneContainer(), nullptr);
    EXPECT_EQ(Shown(2), "00");
    EXPECT_EQ(Shown(1), "11");
}

TEST_F(KivStdAppSceneTest, VrmlExportWritesTheHeaderTheDrawingsAndTheEnd) {
    const std::filesystem::path file = folder / "scene.wrl";
    LoadModelFile("plain.kiv", "Main = { KivFolder F = {}; };");
    ASSERT_TRUE(app->ExportSceneAsVrml(file.string()));
    EXPECT_EQ(ReadText(file), "#VRML V2.0 utf8\nGroup {\nchildren [\n] }\n");

    LoadModelFile("main.kiv");
    ASSERT_TRUE(app->ExportSceneAsVrml(file.string())) << "an existing file is replaced";
    EXPECT_EQ(ReadText(file), "#VRML V2.0 utf8\nGroup {\nchildren [\n# D\n# E\n] }\n");

    const std::filesystem::path unwritable = folder / "missing" / "scene.wrl";
    EXPECT_FALSE(app->ExportSceneAsVrml(unwritable.string()));
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    EXPECT_NE(log.Text().find(unwritable.string()), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("The VRML file could not be opened for writing."), std::string::npos)
        << log.Text();
}

} // namespace
} // namespace stdapptest
