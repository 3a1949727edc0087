// Scene settings: what the viewer, the scene and the force drawing write into the view record,
// their defaults, the standard library's settings root with its "Camera" folder, and the class
// descriptors of the scene classes.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivStdSettingsRoot.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "zep/scene/ZEPView.h"

namespace stdapptest {
namespace {

// The tests share the application of the base fixture; those that need a model hand over only the
// members of Main.
class SceneSettingsTest : public StdAppTest {
protected:
    // Wraps the members in Main, so "KivScene S = {};" is loaded as a complete model text. The
    // result is empty when the load succeeded, which is why callers assert that it has no value.
    std::optional<AUsrIO::AStdUsrMsg> LoadMembers(const std::string& members) {
        return LoadText("scene.kiv", "Main = {\n  " + members + "\n};\n");
    }
};

// The names run from the root class down and end with the class itself, so the list for KivScene
// starts with KivObjectGeneral and closes with KivScene.
std::vector<std::string> AncestorNames(const KivRuntimeClass* runtimeClass) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* ancestor : runtimeClass->GetAncestors())
        names.push_back(ancestor->GetClassName());
    return names;
}

// One viewer serves all rows, so each row sets all three switches and the depth offset again; the
// view record is new for each row, so nothing the viewer wrote earlier can leak into the next
// check.
TEST_F(SceneSettingsTest, TheViewerWritesItsAidsByModeAndSwitches) {
    ASSERT_FALSE(LoadMembers("KivSceneViewer V = {};").has_value()) << log.Text();
    auto& viewer = Get<KivSceneViewer>("V");
    // The switches and the mode are the input. The last four are what is expected: the two track
    // ball flags, the focal plane flag and the return value of ApplyToView.
    struct Case {
        bool refFrame, trackBall, focalPlane;
        int mode;
        bool rotating, shown, focalFlag, answer;
    };
    // With the track ball on, mode 1 only shows it, mode 2 shows it and marks it as rotating, and
    // modes 3 and 4 clear both flags. With the focal plane on, modes 2 and 3 leave the flag set
    // and answer true, while modes 1 and 4 clear it and answer false. The answer therefore follows
    // the focal plane alone: the row with only the track ball in mode 2 expects false.
    const Case cases[] = {
        // The track ball by mode.
        {false, true, false, 1, false, true, true, false},
        {false, true, false, 2, true, true, true, false},
        {false, true, false, 3, false, false, true, false},
        {false, true, false, 4, false, false, true, false},
        {false, false, false, 2, false, false, true, false},
        // The focal plane by mode; without the switch the flag keeps its value (set here).
        {false, false, true, 1, false, false, false, false},
        {false, false, true, 2, false, false, true, true},
        {false, false, true, 3, false, false, true, true},
        {false, false, true, 4, false, false, false, false},
        {false, false, false, 3, false, false, true, false},
        // The reference frame in every mode.
        {true, false, false, 1, false, false, true, false},
        {true, true, true, 2, true, true, true, true},
        {true, false, false, 4, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows have no names of their own.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " frame " << c.refFrame << " ball "
                                        << c.trackBall << " plane " << c.focalPlane);
        viewer.GetShowRefFrame().SetOn(c.refFrame);
        viewer.GetShowTrackBall().SetOn(c.trackBall);
        viewer.GetShowFocalPlane().SetOn(c.focalPlane);
        // Gives each mode an offset of its own, from 10 for mode 1 to 40 for mode 4. These values
        // are exact as float, so the comparison below needs no tolerance.
        viewer.GetOrthograficEyeDistAdd().Data()[0] = 10.0 * c.mode;
        ZEP::ZEPView view;
        // Flags that the viewer must clear or keep start set.
        view.trackBallRotating = view.trackBallShown = true;
        // Starts as the opposite of the expected value, so the check passes only if the viewer
        // writes the flag both when it is on and when it is off.
        view.showRefFrame = !c.refFrame;
        view.showFocalPlane = true;
        EXPECT_EQ(viewer.ApplyToView(view, c.mode), c.answer);
        EXPECT_EQ(view.showRefFrame, c.refFrame);
        EXPECT_EQ(view.trackBallRotating, c.rotating);
        EXPECT_EQ(view.trackBallShown, c.shown);
        EXPECT_EQ(view.showFocalPlane, c.focalFlag);
        EXPECT_EQ(view.orthoDepthOffset, 10.0f * c.mode);
    }
}

// All four objects come from one load, and those with empty braces show the defaults.
TEST_F(SceneSettingsTest, DefaultsAndTheBackgroundOfAScene) {
    ASSERT_FALSE(LoadMembers("KivScene Default = {};\n  KivScene Black = { BackgroundColor = {0, 0, 0}; };\n"
                             "  KivSceneForceDrawing F = {};\n  KivSceneViewer V = {};")
                     .has_value())
        << log.Text();
    ZEP::ZEPView view;
    Get<KivScene>("Default").ApplyToView(view);
    // The record holds floats, so the expected values are float literals; comparing with the
    // double 0.9 would fail.
    EXPECT_EQ(std::vector<float>(view.backgroundColor, view.backgroundColor + 3),
              (std::vector<float>{0.9f, 0.9f, 0.94f}));
    // The same record is used again, still holding the default colour. Black must overwrite it,
    // which shows that zeros are written like other colours and not taken as unset.
    Get<KivScene>("Black").ApplyToView(view);
    EXPECT_EQ(std::vector<float>(view.backgroundColor, view.backgroundColor + 3),
              (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // The force drawing writes nothing into the record.
    auto& forces = Get<KivSceneForceDrawing>("F");
    // A second record that no object was applied to supplies the expected value, so the test
    // doesn't repeat the record's own default.
    const ZEP::ZEPView fresh;
    ZEP::ZEPView untouched;
    forces.ApplyToView(untouched);
    EXPECT_EQ(untouched.backgroundColor[2], fresh.backgroundColor[2]);
    EXPECT_TRUE(forces.GetShowTotalForces().IsOn());
    EXPECT_FALSE(forces.GetShowComponentForces().IsOn());
    EXPECT_EQ(forces.GetForceScale().Data()[0], 0.001);
    EXPECT_EQ(forces.GetMinimumForceLength().Data()[0], 0.2);
    EXPECT_EQ(forces.GetAppliedForceColor().Data().ElementVector(), (std::vector<double>{0.3, 0.8, 0.3}));
    auto& viewer = Get<KivSceneViewer>("V");
    EXPECT_EQ(viewer.GetOrthograficEyeDistAdd().Data()[0], 1000.0);
    EXPECT_TRUE(viewer.GetShowTrackBall().IsOn());
    EXPECT_FALSE(viewer.GetShowRefFrame().IsOn());
    // Every member follows the model at ModelSceneVar.
    for (const KivValue* value : std::initializer_list<const KivValue*>{
             &viewer.GetOrthograficEyeDistAdd(), &viewer.GetShowRefFrame(), &viewer.GetShowTrackBall(),
             &viewer.GetShowFocalPlane(), &forces.GetShowTotalForces(), &forces.GetAppliedForceColor()})
        EXPECT_EQ(value->GetMemberSpec().GetEvalMoment(), EvalMoment::ModelSceneVar)
            << value->GetName().GetView();
}

// Checks the settings first as created, then changes them through the folder and reads them back
// through the application-wide functions.
TEST_F(SceneSettingsTest, TheSettingsRootHasACameraFolderWithItsDefaults) {
    auto* root = dynamic_cast<KivStdSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(root, nullptr);
    std::vector<std::string> names;
    for (KivObject* member : root->GetMembers())
        names.emplace_back(member->GetName().GetView());
    // The whole list is compared, so an additional member or another order fails here too.
    EXPECT_EQ(names, (std::vector<std::string>{"Logging", "Camera"}));
    KivSettingsCamera& camera = root->GetCamera();
    // Compares the exact class: a class derived from KivSettingsCamera would fail.
    EXPECT_EQ(camera.GetDynamicRuntimeClass(), KivSettingsCamera::GetRuntimeClass());
    EXPECT_EQ(camera.GetBackgroundColor().Data().ElementVector(), (std::vector<double>{0.9, 0.9, 0.94}));
    EXPECT_EQ(camera.GetAntiAlias().Data()[0], 4);
    EXPECT_EQ(GetAppCameraBackground(), (std::array<double, 3>{0.9, 0.9, 0.94}));
    // The functions must answer the folder's current values, not the defaults: anti-alias goes
    // from 4 to 8 and the first colour component from 0.9 to 0.1.
    camera.GetAntiAlias().Data()[0] = 8;
    camera.GetBackgroundColor().Data()[0] = 0.1;
    EXPECT_EQ(GetAppCameraAntiAlias(), 8);
    EXPECT_EQ(GetAppCameraBackground()[0], 0.1);
}

// The three roots are built directly on the stack, apart from the application's own root, which is
// why they have no owner.
TEST_F(SceneSettingsTest, SettingsRootsBelowTheUserInterfacesKeepNoNumberStylesAndObligatoryConstants) {
    KivSettingsRootFolder bare;
    KivlangSettingsRoot language;
    KivStdSettingsRoot standard;
    // The element type is spelled out because the three addresses have different pointer types,
    // from which no common list type could be deduced.
    for (const KivSettingsRootFolder* root :
         std::initializer_list<const KivSettingsRootFolder*>{&bare, &language, &standard}) {
        // All three roots are called "Settings", so the member count serves to tell them apart in
        // a failure message.
        SCOPED_TRACE(root->GetMemberCount());
        EXPECT_EQ(root->GetName().GetView(), "Settings");
        EXPECT_EQ(root->GetOwner(), nullptr);
        EXPECT_EQ(root->GetOutputViewNumberStyle(), nullptr);
        EXPECT_EQ(root->GetClassTemplateNumberStyle(), nullptr);
        EXPECT_EQ(root->GetWorkspaceNumberStyle(), nullptr);
    }
    // The folder itself and both of its values are checked, through their common base KivObject.
    const KivSettingsCamera& camera = standard.GetCamera();
    for (const KivObject* value : std::initializer_list<const KivObject*>{
             &camera, &camera.GetBackgroundColor(), &camera.GetAntiAlias()}) {
        SCOPED_TRACE(value->GetName().GetView());
        EXPECT_EQ(value->GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
        EXPECT_EQ(value->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    }
}

// The setting is written before the load because the recorder takes its value when it is created.
// The model never names the anti-alias member, so with 8 in the settings the new recorder must
// hold 8.
TEST_F(SceneSettingsTest, ANewRecorderTakesTheSettingsAntiAlias) {
    auto* root = dynamic_cast<KivStdSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(root, nullptr);
    // The row with 0 shows that zero is carried over as a value and not replaced by the default of
    // 4.
    const struct {
        int settings;
        int recorder;
    } cases[] = {{4, 4}, {8, 8}, {0, 0}};
    for (const auto& c : cases) {
        root->GetCamera().GetAntiAlias().Data()[0] = c.settings;
        ASSERT_FALSE(LoadMembers("KivCamera C = { KivCamRecorder R = { pxWidth = 4; pxHeight = 4; FileName = "
                                 "\"f.png\"; }; };")
                         .has_value());
        EXPECT_EQ(Get<KivCamRecorder>("C.R").GetAntiAlias().Data()[0], c.recorder) << c.settings;
        // Ends this row's model, so that the next row creates a new recorder under the changed
        // setting.
        Close();
    }
}

// The ancestor lists are compared whole and in order, so inserting a class anywhere in one of
// these chains means changing the list here. The pairs below check single relations, including
// ones that must not hold.
TEST_F(SceneSettingsTest, SceneClassesInTheClassTree) {
    EXPECT_EQ(AncestorNames(KivScene::GetRuntimeClass()),
              (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                        "KivRealObject", "KivFolder", "KivConfigFolder", "Kiv3DObject",
                                        "KivModelViewObject", "KivSceneObject", "KivScene"}));
    EXPECT_EQ(AncestorNames(KivStandardModelViewDefinitionGlobals::GetRuntimeClass()),
              (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                        "KivRealObject", "KivFolder", "KivSystemFolder", "KivProjectObject",
                                        "KivProjectDescriptionObject", "KivModelViewDefinition",
                                        "KivStandardModelViewDefinition",
                                        "KivStandardModelViewDefinitionGlobals"}));
    EXPECT_EQ(AncestorNames(KivDrawCamera::GetRuntimeClass()),
              (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                        "KivRealObject", "KivFolder", "KivConfigFolder", "Kiv3DObject",
                                        "KivModelViewObject", "KivDrawObject", "KivDrawObjectRigid",
                                        "KivDrawObjectRigidFormatted", "KivDrawCamera"}));
    // Names can mislead here: KivDrawCamera is a drawing and KivCamRecorder belongs to a camera,
    // yet neither derives from KivCamera. KivSceneViewer is a Kiv3DObject but not a
    // KivSystemFolder.
    const struct {
        const KivRuntimeClass* derived;
        const KivRuntimeClass* base;
        bool answer;
    } cases[] = {
        {KivSceneViewer::GetRuntimeClass(), Kiv3DObject::GetRuntimeClass(), true},
        {KivSceneViewer::GetRuntimeClass(), KivSystemFolder::GetRuntimeClass(), false},
        {KivSceneForceDrawing::GetRuntimeClass(), KivSceneObject::GetRuntimeClass(), true},
        {KivCameraLookAt::GetRuntimeClass(), KivCamera::GetRuntimeClass(), true},
        {KivCameraModelView::GetRuntimeClass(), KivCamera::GetRuntimeClass(), true},
        {KivDrawCamera::GetRuntimeClass(), KivCamera::GetRuntimeClass(), false},
        {KivCamRecorder::GetRuntimeClass(), KivCamera::GetRuntimeClass(), false},
        {KivStdSettingsRoot::GetRuntimeClass(), KivlangSettingsRoot::GetRuntimeClass(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.derived->IsDerivedFrom(c.base), c.answer)
            << c.derived->GetClassName() << " " << c.base->GetClassName();
}

// An abstract class and a hidden one fail differently. The abstract KivSceneObject is a known name
// that can't be instantiated, so the message gives that reason; a hidden class isn't accepted as a
// class name at all, not even for a reference.
TEST_F(SceneSettingsTest, ModelsDeclareSceneAndCameraObjectsButNoAbstractOrHiddenClasses) {
    // Each row pairs a declaration with the message text expected for it; an empty text marks a
    // declaration that must load.
    const Declaration cases[] = {
        {"KivSceneObject S = {};", "because it is an abstract class"},
        {"KivStandardModelViewDefinitionGlobals G = {};", "Class name expected"},
        {"KivStandardModelViewDefinitionGlobals &G = Main.Scene;", "Class name expected"},
        {"KivSettingsCamera C = {};", "Class name expected"},
        // A reference may name the abstract class.
        {"KivSceneObject &S = Main.Scene;", ""},
        {"KivCamera C = { KivScene S = {}; KivDrawCamera D = {}; }; KivCameraLookAt L = { EyePoint = {0, 0, "
         "1}; "
         "UpPoint = {0, 1, 0}; }; KivCameraModelView M = {};",
         ""},
    };
    // Puts a scene in front of each declaration, so that the references to Main.Scene have a
    // target and a failure can come only from the declared class.
    ExpectDeclarations(cases, [&](const char* declaration) {
        return LoadMembers(std::string("KivScene Scene = {};\n  ") + declaration);
    });
}

} // namespace
} // namespace stdapptest
