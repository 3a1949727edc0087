// The model view's two window-state objects: their defaults, the background a new view takes
// from the desktop's settings, the camera lookup by name, the camera link into and out of the
// view record, and the overlay switches of the view's interaction kinds.

#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ZavuvModelViewData.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/scene/ZEPView.h"

#include <cmath>

namespace {

constexpr const char* kNoCamera = "No camera with this name was found in the model.";

class ModelViewPropertiesTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        app.reset();
        guiApp = std::make_unique<viewtest::GuiSettingsApp>();
        guiApp->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    void TearDown() override {
        properties = nullptr;
        stateFolder.reset();
        guiApp.reset();
        guitest::GuiTest::TearDown();
    }
    void Load(const std::string& model) {
        const std::filesystem::path file = folder / "model.kiv";
        filetest::WriteFile(file, model);
        guiApp->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
    }
    ZavuvModelViewProperties& MakeProperties() {
        stateFolder = guitest::MakeDataFolder("CModelView");
        properties = guitest::Make<ZavuvModelViewProperties>(stateFolder.get(), "ModelViewProperties");
        properties->SetApplication(guiApp.get());
        return *properties;
    }
    void Select(const char* name) {
        properties->GetCameraViewOnOff().SetOn(true);
        properties->GetCameraName().Data()[0] = ACollectedStr::Collect(name);
        properties->EvaluateMembersAtMoment(EvalMoment::Const);
    }

    std::unique_ptr<viewtest::GuiSettingsApp> guiApp;
    std::unique_ptr<KivFolder> stateFolder;
    ZavuvModelViewProperties* properties = nullptr; // owned by the folder
};

const char* const kCameraModel = R"(Main = {
  KivCameraLookAt Cam = { EyePoint = {0.0, 0.0, 5.0}; LookAtPoint = {1.0, 2.0, 0.0}; UpPoint = {1.0, 12.0, 0.0};
                          FocalDist = 3.0; FocalHeight = 2.0; };
  KivCameraLookAt &CamRef = Main.Cam;
  KivVar NotACamera = 1.0;
};
)";

TEST_F(ModelViewPropertiesTest, ANewViewHasItsDefaultsAndTheSettingsBackground) {
    // The setting changes before the view is made: the view takes the setting's colour of that
    // time, not the scene class's (0.9, 0.9, 0.94).
    KivRGB& setting = *guiApp->Settings().Model_View->BackgroundColor;
    setting.Data()[0] = 0.25;
    setting.Data()[1] = 0.5;
    setting.Data()[2] = 0.75;
    ZavuvModelViewProperties& made = MakeProperties();
    EXPECT_EQ(made.GetScene().GetBackgroundColor().Data()[0], 0.25);
    EXPECT_EQ(made.GetScene().GetBackgroundColor().Data()[1], 0.5);
    EXPECT_EQ(made.GetScene().GetBackgroundColor().Data()[2], 0.75);
    setting.Data()[0] = 0.1;
    EXPECT_EQ(made.GetScene().GetBackgroundColor().Data()[0], 0.25);
    EXPECT_FALSE(made.GetCameraViewOnOff().IsOn());
    EXPECT_EQ(made.GetSelectedCamera(), nullptr);
    EXPECT_EQ(KivObject::GetCompleteName(&made.GetViewPoint(), stateFolder.get()),
              "ModelViewProperties.ViewPoint");

    auto* data = guitest::Make<ZavuvModelViewData>(stateFolder.get(), "ModelViewData");
    EXPECT_FALSE(data->GetLastValidModel().IsOn());
    EXPECT_EQ(ZavuvModelViewData::GetRuntimeClass()->GetBaseClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(ZavuvModelViewProperties::GetRuntimeClass()->GetBaseClass(), KivFolder::GetRuntimeClass());
}

TEST_F(ModelViewPropertiesTest, ANameOfAReferenceToACameraSelectsTheCameraAndItsPoseReachesTheView) {
    Load(kCameraModel);
    MakeProperties();
    Select("Main.CamRef");
    ASSERT_NE(properties->GetSelectedCamera(), nullptr);
    EXPECT_EQ(KivObject::GetCompleteName(properties->GetSelectedCamera()), "Main.Cam");
    EXPECT_TRUE(properties->GetCameraViewOnOff().IsOn());
    EXPECT_EQ(log.Count(kNoCamera), 0);

    ZEP::ZEPView view;
    properties->LoadCameraIntoView(view);
    // The look-at camera's centre is its look-at point, its distance that of the eye; the values
    // pass through floats, exact for these small integers and within a float's rounding for the
    // root.
    EXPECT_EQ(view.centre[0], 1.0f);
    EXPECT_EQ(view.centre[1], 2.0f);
    EXPECT_EQ(view.centre[2], 0.0f);
    EXPECT_NEAR(view.distance, std::sqrt(30.0), 1e-5);
    EXPECT_EQ(view.focalDistance, 3.0f);
    EXPECT_EQ(view.focalHeight, 2.0f);
}

TEST_F(ModelViewPropertiesTest, ANameThatFindsNoCameraSwitchesCameraViewingOffWithOneErrorPerEvaluation) {
    Load(kCameraModel);
    MakeProperties();
    const char* names[] = {"Main.NotACamera", "Main.Nothing", ""};
    int expected = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Select(name);
        ++expected;
        EXPECT_FALSE(properties->GetCameraViewOnOff().IsOn());
        EXPECT_EQ(properties->GetSelectedCamera(), nullptr);
        EXPECT_EQ(log.Count(kNoCamera), expected);
        // The message names the member it is about.
        EXPECT_EQ(log.Count("name=\"CModelView.ModelViewProperties.CameraName\""), expected) << log.Text();
        // Evaluated again with viewing off: no further message.
        properties->EvaluateMembersAtMoment(EvalMoment::Const);
        EXPECT_EQ(log.Count(kNoCamera), expected);
    }
}

TEST_F(ModelViewPropertiesTest, WithCameraViewingOnAStoreSnapsTheViewBackToTheCamera) {
    Load(kCameraModel);
    MakeProperties();
    Select("Main.Cam");
    ZEP::ZEPView view;
    properties->LoadCameraIntoView(view);
    const ZEP::ZEPView camera = view;
    view.Pan(40.0f, -25.0f);
    view.Zoom(30.0f);
    ASSERT_NE(view.centre[0], camera.centre[0]);
    properties->StoreViewIntoCamera(view);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view.centre[i], camera.centre[i]);
    EXPECT_EQ(view.distance, camera.distance);
    EXPECT_EQ(view.focalHeight, camera.focalHeight);
    // The view point was left alone.
    EXPECT_EQ(properties->GetViewPoint().GetPos().Data()[0], 0.0);

    // With viewing off the record goes into the view point and comes back from it.
    properties->GetCameraViewOnOff().SetOn(false);
    properties->StoreViewIntoCamera(view);
    ZEP::ZEPView again;
    properties->LoadCameraIntoView(again);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.centre[i], view.centre[i]);
    EXPECT_EQ(again.distance, view.distance);
    EXPECT_EQ(again.focalHeight, view.focalHeight);
    // The background of "Scene", the view point having none.
    EXPECT_EQ(again.backgroundColor[2], 0.94f);
}

// One row: the interaction kind, the two switches, and the view record's overlay flags.
struct OverlayCase {
    int kind;
    bool trackBallOn;
    bool focalPlaneOn;
    bool trackball;
    bool pivot;
    bool focalPlane;
};

TEST_F(ModelViewPropertiesTest, TheOverlaySwitchesFollowTheInteractionKind) {
    MakeProperties();
    const OverlayCase cases[] = {
        {0, false, false, false, false, false}, {1, false, false, false, false, false},
        {2, false, false, false, false, false}, {3, false, false, false, false, false},
        {4, false, false, false, false, false}, {0, true, false, false, false, false},
        {1, true, false, false, true, false},   {2, true, false, true, true, false},
        {3, true, false, false, false, false},  {4, true, false, false, false, false},
        {0, false, true, false, false, false},  {1, false, true, false, false, false},
        {2, false, true, false, false, true},   {3, false, true, false, false, true},
        {4, false, true, false, false, false},  {2, true, true, true, true, true},
        {3, true, true, false, false, true},    {1, true, true, false, true, false},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " trackball " << c.trackBallOn << " focal " << c.focalPlaneOn);
        properties->GetViewer().GetShowTrackBall().SetOn(c.trackBallOn);
        properties->GetViewer().GetShowFocalPlane().SetOn(c.focalPlaneOn);
        ZEP::ZEPView view;
        view.trackBallRotating = view.trackBallShown = true;
        properties->GetViewer().ApplyToView(view, c.kind);
        EXPECT_EQ(view.trackBallRotating, c.trackball);
        EXPECT_EQ(view.trackBallShown, c.pivot);
        EXPECT_EQ(view.showFocalPlane, c.focalPlane);
    }
}

} // namespace
