// Cameras, camera recorders and camera drawings in loaded models: the poses of a free camera, a
// look-at camera and a model-view camera, what they write into the view record and read back,
// the background rule, the render view state, the checks of the load, and the standard
// application's lists.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivStdSettingsRoot.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "zep/scene/ZEPView.h"

#include <cmath>
#include <iostream>
#include <random>

namespace stdapptest {
namespace {

// A scene container's view states for a camera: counts the new states and the definitions
// applied.
class TestViewStates : public KivViewStateSource {
public:
    // Hands out 3, then 4 and so on, so `next` minus 3 is the number of states made so far.
    int NewViewState() override { return next++; }
    void ApplyModelViewDefinition(KivModelViewDefinition& definition, int viewState) override {
        // Each application appends one entry, so both the order and any repetition of the
        // definitions can be compared later.
        applied.emplace_back(KivObject::GetCompleteName(&definition), viewState);
    }
    int next = 3;
    std::vector<std::pair<std::string, int>> applied;
};

// Copies `count` elements into a vector so that EXPECT_EQ compares element by element, and
// exactly, instead of comparing pointers. `count` must not exceed the length of the array.
std::vector<float> Floats(const float* values, int count) {
    return std::vector<float>(values, values + count);
}

class KivCameraTest : public StdAppTest {
protected:
    // Wraps the given members in a `Main` object, writes that as cameras.kiv and loads it. A
    // failure is printed and also returned, so tests that expect a refusal can examine it; the
    // caller has to assert on the result itself.
    std::optional<AUsrIO::AStdUsrMsg> LoadMembers(const std::string& members) {
        auto failure = LoadText("cameras.kiv", "Main = {\n  " + members + "\n};\n");
        if (failure.has_value())
            std::cout << failure->ToString() << "\n";
        return failure;
    }
    // Counts the places where `text` starts in the whole log, including what earlier loads of the
    // same test wrote. A test that loads several times must therefore compare the counts before
    // and after. The search moves on by one character, so overlapping matches count separately.
    std::size_t Count(const std::string& text) const {
        const std::string all = log.Text();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(KivCameraTest, AFreeCameraSitsAtTheOriginLookingAlongMinusZ) {
    ASSERT_FALSE(LoadMembers("KivCamera C = { FocalDist = 2.5; FocalHeight = 0.5; Near = 0.1; Far = 50; "
                             "Perspective = On; };\n  KivCamera D = {};")
                     .has_value())
        << log.Text();
    auto& camera = Get<KivCamera>("C");
    // The camera stands directly in `Main`, which is no camera owner, and it declares no scene.
    // All three getters then answer null, and GetView must still fill the whole record.
    EXPECT_EQ(camera.GetCameraOwner(), nullptr);
    EXPECT_EQ(camera.GetPosition(), nullptr);
    EXPECT_EQ(camera.GetScene(), nullptr);
    ZEP::ZEPView view;
    camera.GetView(view);
    // The centre is the point looked at, not the eye: from the origin, 2.5 along minus z gives (0,
    // 0, -2.5). The same FocalDist appears again as the view distance and the focal distance.
    EXPECT_EQ(Floats(view.centre, 3), (std::vector<float>{0.0f, 0.0f, -2.5f}));
    EXPECT_EQ(Floats(view.orientation, 4), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(view.distance, 2.5f);
    EXPECT_EQ(view.nearDistance, 0.1f);
    EXPECT_EQ(view.farDistance, 50.0f);
    EXPECT_EQ(view.focalDistance, 2.5f);
    EXPECT_EQ(view.focalHeight, 0.5f);
    EXPECT_EQ(view.perspective, 1);
    // Without a scene the settings' background.
    EXPECT_EQ(Floats(view.backgroundColor, 3), (std::vector<float>{0.9f, 0.9f, 0.94f}));

    // The defaults, and the projection written back from a record.
    auto& plain = Get<KivCamera>("D");
    // A fresh record, because `view` still holds the values of C and is written into D further
    // down.
    ZEP::ZEPView defaults;
    plain.GetView(defaults);
    EXPECT_EQ(defaults.nearDistance, 0.001f);
    EXPECT_EQ(defaults.farDistance, 1000.0f);
    EXPECT_EQ(defaults.focalDistance, 1.0f);
    EXPECT_EQ(defaults.perspective, 0);
    // Carries the projection of C over to D through the record. The record holds floats, so Near
    // comes back as 0.1f widened to double, which is not the double 0.1; 50, 2.5 and 0.5 are exact
    // in both types and compare as plain numbers.
    plain.SetViewProjection(view);
    EXPECT_EQ(plain.GetNear().Data()[0], static_cast<double>(0.1f));
    EXPECT_EQ(plain.GetFar().Data()[0], 50.0);
    EXPECT_EQ(plain.GetFocalDist().Data()[0], 2.5);
    EXPECT_EQ(plain.GetFocalHeight().Data()[0], 0.5);
    EXPECT_TRUE(plain.GetPerspective().IsOn());
    // Switches the same record back to 0, to show that the projection is also turned Off and not
    // only On.
    view.perspective = 0;
    plain.SetViewProjection(view);
    EXPECT_FALSE(plain.GetPerspective().IsOn());
}

TEST_F(KivCameraTest, TheBackgroundIsTheFirstSceneElseTheSettings) {
    auto* settings = dynamic_cast<KivStdSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(settings, nullptr);
    // Changes only the green part of the settings' background, from 0.9 to 0.25. The camera Bare
    // must then show (0.9, 0.25, 0.94), which proves that the value is read from the settings and
    // is not a constant.
    settings->GetCamera().GetBackgroundColor().Data()[1] = 0.25;
    ASSERT_FALSE(LoadMembers("KivScene Dark = { BackgroundColor = {0.1, 0.2, 0.3}; };\n"
                             "  KivCamera Own = { KivScene S = { BackgroundColor = {0, 0, 0}; }; };\n"
                             "  KivCamera Shared = { KivScene &S = Main.Dark; };\n"
                             "  KivCamera Bare = {};")
                     .has_value())
        << log.Text();
    // Own holds its scene as a member, Shared reaches one through a reference, and Bare has none
    // and falls back to the settings. Own is black, so a background of zeros must count as a value
    // and not as a missing one.
    const struct {
        const char* camera;
        std::vector<float> background;
    } cases[] = {
        {"Own", {0.0f, 0.0f, 0.0f}},
        {"Shared", {0.1f, 0.2f, 0.3f}},
        {"Bare", {0.9f, 0.25f, 0.94f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        ZEP::ZEPView view;
        Get<KivCamera>(c.camera).GetView(view);
        EXPECT_EQ(Floats(view.backgroundColor, 3), c.background);
    }
    // The reference resolves to the scene object in `Main` itself, not to a copy, so the addresses
    // are equal.
    EXPECT_EQ(Get<KivCamera>("Shared").GetScene(), &Get<KivScene>("Dark"));
}

TEST_F(KivCameraTest, ALookAtCameraAlongZHasTheIdentityAndTheEyeDistance) {
    // The eye lies 5 along z above the point looked at, and the up point lies along y. The
    // camera's z axis points from the target to the eye, so its axes coincide with the global
    // ones.
    ASSERT_FALSE(
        LoadMembers(
            "KivCameraLookAt C = { EyePoint = {0, 0, 5}; LookAtPoint = {0, 0, 0}; UpPoint = {0, 1, 0}; };")
            .has_value())
        << log.Text();
    auto& camera = Get<KivCameraLookAt>("C");
    EXPECT_EQ(std::vector<double>(camera.GetAxes(), camera.GetAxes() + 9),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<double>(camera.GetEulerParameters(), camera.GetEulerParameters() + 4),
              (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(camera.GetEyeDistance(), 5.0);
    EXPECT_EQ(std::vector<double>(camera.GetPosition(), camera.GetPosition() + 3),
              (std::vector<double>{0, 0, 5}));
    ZEP::ZEPView view;
    camera.GetView(view);
    // The eye is at (0, 0, 5), but the record holds the point looked at: 5 back along the camera's
    // z axis gives (0, 0, 0).
    EXPECT_EQ(Floats(view.centre, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Floats(view.orientation, 4), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(view.distance, 5.0f);
}

TEST_F(KivCameraTest, ALookAtCameraWithoutAxesKeepsItsLastValidPose) {
    // Two ways to have no axes. For Same the eye and the target coincide, so there is no line of
    // sight. For Up the eye is at (0, 0, 5) and the up point at (0, 0, 9), so the up direction is
    // parallel to the line of sight.
    ASSERT_FALSE(LoadMembers("KivCameraLookAt Same = { EyePoint = {1, 2, 3}; LookAtPoint = {1, 2, 3}; "
                             "UpPoint = {0, 1, 0}; };\n"
                             "  KivCameraLookAt Up = { EyePoint = {0, 0, 5}; UpPoint = {0, 0, 9}; };")
                     .has_value())
        << log.Text();
    // Each reports one error and stays at the identity; the load goes on.
    EXPECT_EQ(Count("the camera has no line of sight"), 1u) << log.Text();
    EXPECT_EQ(Count("up direction is undefined"), 1u) << log.Text();
    for (const char* path : {"Same", "Up"}) {
        SCOPED_TRACE(path);
        auto& camera = Get<KivCameraLookAt>(path);
        EXPECT_EQ(std::vector<double>(camera.GetAxes(), camera.GetAxes() + 9),
                  (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        ZEP::ZEPView view;
        camera.GetView(view);
        // Normalising a vector of length zero would give NaN, so the record is checked for it even
        // though the pose is the identity.
        for (float v : Floats(view.orientation, 4))
            EXPECT_FALSE(std::isnan(v));
        EXPECT_FALSE(std::isnan(view.distance));
    }

    // After a valid pose a degenerate one keeps it; the error comes once until the next valid pose.
    auto& camera = Get<KivCameraLookAt>("Up");
    // Moves the up point to (0, 1, 9). It now has a part across the line of sight, so the next
    // update finds a valid pose.
    camera.GetUpPoint().Data()[1] = 1.0;
    camera.UpdatePose();
    // A copy by value, so that the updates below cannot change what they are compared with.
    const std::vector<double> valid(camera.GetEulerParameters(), camera.GetEulerParameters() + 4);
    EXPECT_EQ(camera.GetEyeDistance(), 5.0);
    // The eye is put on the target twice and updated each time. Only the first update may report,
    // since no valid pose lies between the two.
    for (int repeat = 0; repeat < 2; ++repeat) {
        camera.GetEyePoint().Data()[2] = 0.0;
        camera.UpdatePose();
    }
    // One message came from Same during the load and one from the loop above, so the total is 2
    // and not 3.
    EXPECT_EQ(Count("the camera has no line of sight"), 2u) << log.Text();
    EXPECT_EQ(std::vector<double>(camera.GetEulerParameters(), camera.GetEulerParameters() + 4), valid);
    EXPECT_EQ(camera.GetEyeDistance(), 5.0);
    // A NaN compares false with every number, so a plain test for a zero length would let it pass.
    // The pose must be kept in this case as well.
    camera.GetEyePoint().Data()[2] = std::nan("");
    camera.UpdatePose();
    EXPECT_EQ(camera.GetEyeDistance(), 5.0);
}

TEST_F(KivCameraTest, AModelViewCameraExchangesItsPoseWithTheRecord) {
    // FocalDist is 0 here, which a plain KivCamera reports as out of range when it is loaded. The
    // model-view camera must accept it without a message.
    ASSERT_FALSE(LoadMembers("KivCameraModelView V = { Pos = {1, 2, 3}; EulerPar = {0.5, 0.5, 0.5, 0.5}; "
                             "LookAtDist = 4; FocalDist = 0; };")
                     .has_value())
        << log.Text();
    // It makes none of the camera's checks.
    EXPECT_EQ(log.Text().find("Numerical value of"), std::string::npos) << log.Text();
    auto& camera = Get<KivCameraModelView>("V");
    // (0.5, 0.5, 0.5, 0.5) turns x to y, y to z, z to x: the eye lies 4 along global x.
    const std::vector<double> axes(camera.GetAxes(), camera.GetAxes() + 9);
    // The matrix is stored row by row, and its columns are the turned axes: the first column is
    // (0, 1, 0), so x goes to y, and the third is (1, 0, 0), so z goes to x.
    const std::vector<double> turned = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(axes[i], turned[i], 1e-15) << i;
    // Pos is the point looked at, and the eye lies LookAtDist along the turned z axis: (1, 2, 3) +
    // 4 * (1, 0, 0) = (5, 2, 3).
    EXPECT_EQ(std::vector<double>(camera.GetPosition(), camera.GetPosition() + 3),
              (std::vector<double>{5, 2, 3}));
    ZEP::ZEPView view;
    camera.GetViewPose(view);
    // The record's centre is Pos itself, not the eye position checked above.
    EXPECT_EQ(Floats(view.centre, 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(Floats(view.orientation, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(view.distance, 4.0f);

    // A seeded record is written back into the members, and the pose follows.
    std::mt19937 random(53);
    std::uniform_real_distribution<float> number(-1.0f, 1.0f);
    ZEP::ZEPView moved;
    for (float& c : moved.centre)
        c = number(random);
    // Adding 2 to a number between -1 and 1 keeps the distance positive, between 1 and 3.
    moved.distance = 2.0f + number(random);
    // The orientation of `moved` is left as the record constructs it, and has to arrive in
    // EulerPar as (1, 0, 0, 0). This also shows that the earlier turn is overwritten.
    camera.SetViewPose(moved);
    // Widening a float to a double loses nothing, so the members must equal the record exactly.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(camera.GetPos().Data()[i], moved.centre[i]);
    EXPECT_EQ(camera.GetLookAtDist().Data()[0], moved.distance);
    EXPECT_EQ(camera.GetEulerPar().Data().ElementVector(), (std::vector<double>{1, 0, 0, 0}));
    // With the identity the eye lies straight above the centre along z. The expected sum is
    // rounded as a float, hence the tolerance.
    EXPECT_NEAR(camera.GetPosition()[2], moved.centre[2] + moved.distance, 1e-6);
    ZEP::ZEPView back;
    camera.GetViewPose(back);
    EXPECT_EQ(Floats(back.centre, 3), Floats(moved.centre, 3));
    EXPECT_EQ(back.distance, moved.distance);
}

TEST_F(KivCameraTest, CheckedValuesAndTheRenderViewState) {
    ASSERT_FALSE(LoadMembers("KivVar Val = 1;\n  KivObjectLayer L1 = { Objects = {&Main.Val}; };\n"
                             "  KivModelViewDefinition Def = { DrawGroupSequence = {&Main.L1}; };\n"
                             "  KivFolder NoDefinition = {};\n"
                             "  KivCamera Zero = { FocalDist = 0; };\n"
                             "  KivCamera Both = { RenderUserInterfaceViewState = On; "
                             "ModelViewDefinitions = {&Main.Def, &Main.NoDefinition, &Main.Def}; };\n"
                             "  KivCamera Model = {};\n"
                             "  KivCamera User = { RenderUserInterfaceViewState = On; };")
                     .has_value())
        << log.Text();
    // FocalDist 0: the float range message, as an error.
    auto& zero = Get<KivCamera>("Zero");
    // Built only to ask for its message id, so that the log can be matched without writing the
    // number into the test.
    const AErrorInObject_FloatValueOutOfRange range(&zero.GetFocalDist(), 0.0, false, false, 0.0, false,
                                                    true);
    EXPECT_EQ(Count("ERROR(" + range.GetId() + ")"), 1u) << log.Text();
    // The outward brackets mark an open range, so 0 itself lies outside and any value above it is
    // accepted.
    EXPECT_NE(log.Text().find("FocalDist</kv:obj> is out of range :  ]0.0000e+00..Inf["), std::string::npos)
        << log.Text();
    EXPECT_EQ(Count("KIVLANG ERROR"), 1u) << "the one error, and no fatal error";

    // The user interface's state with definitions: a warning, and the switch goes Off.
    auto& both = Get<KivCamera>("Both");
    EXPECT_EQ(
        Count("Using ModelViewDefinitions is only supported when RenderUserInterfaceViewState is set to "
              "Off. RenderUserInterfaceViewState changed to Off for rendering."),
        1u)
        << log.Text();
    // The switch in the model itself is changed, so anyone who reads it after the load sees Off.
    EXPECT_FALSE(both.GetRenderUserInterfaceViewState().IsOn());

    // One source serves all the calls below, so its counter and its list cover every camera of
    // this test.
    TestViewStates states;
    EXPECT_EQ(Get<KivCamera>("Model").GetRenderViewState(states), KivCamera::kModelViewState);
    EXPECT_EQ(Get<KivCamera>("User").GetRenderViewState(states), KivCamera::kUserInterfaceViewState);
    // Both is the one camera with definitions, so it alone asks the source for a state and gets
    // the first, 3.
    EXPECT_EQ(both.GetRenderViewState(states), 3);
    // The definitions are applied in list order, and Def, listed twice, is applied twice.
    // NoDefinition is a plain folder and is passed over without stopping the rest.
    EXPECT_EQ(states.applied, (std::vector<std::pair<std::string, int>>{{"Main.Def", 3}, {"Main.Def", 3}}));
    // Chosen once: later changes do not choose again.
    Get<KivCamera>("User").GetRenderUserInterfaceViewState().SetOn(false);
    EXPECT_EQ(Get<KivCamera>("User").GetRenderViewState(states), KivCamera::kUserInterfaceViewState);
    EXPECT_EQ(both.GetRenderViewState(states), 3);
    // Five calls on three cameras took just one new state, 3. The second call on Both must return
    // the stored state and take no other.
    EXPECT_EQ(states.next, 4);
}

TEST_F(KivCameraTest, RecorderChecksAndDefaults) {
    auto* settings = dynamic_cast<KivStdSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* members;
        int antiAlias;       // after the load; -1: the load stops
        const char* message; // logged or stopping the load
    };
    // The sizes are tried on both sides of their limits: 0 and 16385 are refused, 16384 is
    // accepted. AntiAlias is pulled into its range with a warning instead: 20 becomes 16 and -1
    // becomes 0, while 16 is kept silently. Without a value it is 4. An empty message means that
    // no warning may appear.
    const Case cases[] = {
        {"pxWidth = 0; pxHeight = 10;", -1, "Numerical value of 'pxWidth' is out of range"},
        {"pxWidth = 10; pxHeight = -3;", -1, "Numerical value of 'pxHeight' is out of range"},
        // Past the largest frame buffer a renderer gives: refused at the load, naming the range.
        {"pxWidth = 16385; pxHeight = 100;", -1,
         "Numerical value of 'pxWidth' is out of range :  [1..16384]"},
        {"pxWidth = 100; pxHeight = 16385;", -1,
         "Numerical value of 'pxHeight' is out of range :  [1..16384]"},
        {"pxWidth = 100000; pxHeight = 100000;", -1,
         "Numerical value of 'pxWidth' is out of range :  [1..16384]"},
        {"pxWidth = 16384; pxHeight = 16384;", 4, ""},
        {"pxWidth = 10; pxHeight = 10; AntiAlias = 20;", 16,
         "AntiAlias support values in the range 0-16. Antialias value set to 16"},
        {"pxWidth = 10; pxHeight = 10; AntiAlias = -1;", 0,
         "AntiAlias support values in the range 0-16. Antialias value set to 0"},
        {"pxWidth = 10; pxHeight = 10; AntiAlias = 16;", 16, ""},
        {"pxWidth = 10; pxHeight = 10;", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // The log keeps the warnings of earlier cases, so only the difference belongs to this one.
        const std::size_t warningsBefore = Count("AntiAlias support values");
        const auto failure =
            LoadMembers(std::string("KivCamera C = { KivCamRecorder R = { FileName = \"a.png\"; ") +
                        c.members + " }; };");
        // A refused model has no recorder to look up, so this branch checks the message and goes
        // straight to the next case.
        if (c.antiAlias < 0) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->ToString().find(c.message), std::string::npos) << failure->ToString();
            EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        auto& recorder = Get<KivCamRecorder>("C.R");
        EXPECT_EQ(recorder.GetAntiAlias().Data()[0], c.antiAlias);
        EXPECT_EQ(recorder.GetCounter().Data()[0], 0);
        EXPECT_EQ(recorder.GetCamera(), &Get<KivCamera>("C"));
        EXPECT_EQ(Count("AntiAlias support values") - warningsBefore, *c.message != '\0' ? 1u : 0u);
        if (*c.message != '\0') {
            EXPECT_NE(log.Text().find(c.message), std::string::npos);
        }
        // Ends this model before the next case loads another one under the same names.
        Close();
    }
    // A recorder made while the settings say 8 starts with 8.
    settings->GetCamera().GetAntiAlias().Data()[0] = 8;
    // AntiAlias is left out on purpose, since a value in the model would hide the one from the
    // settings. A size of 1 by 1 is the smallest that passes the range check.
    ASSERT_FALSE(LoadMembers("KivCamera C = { KivCamRecorder R = { FileName = \"a.png\"; pxWidth = 1; "
                             "pxHeight = 1; }; };")
                     .has_value())
        << log.Text();
    EXPECT_EQ(Get<KivCamRecorder>("C.R").GetAntiAlias().Data()[0], 8);
}

TEST_F(KivCameraTest, RecordersAndCameraDrawingsBelongToCameras) {
    // A folder is refused as owner of a recorder and of a camera drawing, and a scene as owner of
    // a camera drawing. Each model has a single misplaced member, so the message can only concern
    // that one.
    for (const char* members :
         {"KivFolder F = { KivCamRecorder R = { FileName = \"a.png\"; pxWidth = 1; "
          "pxHeight = 1; }; };",
          "KivFolder F = { KivDrawCamera D = {}; };", "KivScene S = { KivDrawCamera D = {}; };"}) {
        SCOPED_TRACE(members);
        const auto failure = LoadMembers(members);
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->ToString().find("Wrong owner class"), std::string::npos) << failure->ToString();
    }
    // The counterpart to the refusals: a camera of a derived class is accepted as owner.
    ASSERT_FALSE(LoadMembers("KivCameraLookAt L = { EyePoint = {0, 0, 1}; UpPoint = {0, 1, 0}; "
                             "KivDrawCamera D = {}; };")
                     .has_value())
        << log.Text();
    auto& drawing = Get<KivDrawCamera>("L.D");
    // A camera drawing has its own default face of -2, where other formatted drawings start with
    // 2.
    EXPECT_EQ(drawing.GetFace().Data()[0], -2.0);
    EXPECT_EQ(drawing.GetDrawOwner(), Find("L"));
}

TEST_F(KivCameraTest, TheApplicationListsCamerasRecordersAndDrawingsInTreeOrder) {
    // The model mixes two depths and three camera classes, and ends with a reference to A. A list
    // that followed references would name Main.A twice.
    ASSERT_FALSE(
        LoadMembers(
            "KivCamera A = {\n"
            "    KivCamRecorder R1 = { FileName = \"a.png\"; pxWidth = 2; pxHeight = 2; Trig = On; };\n"
            "    KivDrawCamera D1 = {};\n  };\n"
            "  KivFolder F = {\n"
            "    KivCameraModelView B = { KivDrawCamera D2 = {}; };\n"
            "    KivCameraLookAt C = { EyePoint = {0, 0, 1}; UpPoint = {0, 1, 0};\n"
            "      KivCamRecorder R2 = { FileName = \"b.png\"; pxWidth = 2; pxHeight = 2; };\n"
            "    };\n  };\n"
            "  KivCamera &Ref = Main.A;")
            .has_value())
        << log.Text();
    // Generic because the three lists hold pointers to different classes; each converts to
    // KivObject for its name.
    const auto names = [](const auto& objects) {
        std::vector<std::string> result;
        for (const KivObject* object : objects)
            result.push_back(KivObject::GetCompleteName(object));
        return result;
    };
    // B stands before C because the model declares them in that order inside F, and A comes before
    // both.
    EXPECT_EQ(names(app->GetCameras()), (std::vector<std::string>{"Main.A", "Main.F.B", "Main.F.C"}));
    EXPECT_EQ(names(app->GetCamRecorders()), (std::vector<std::string>{"Main.A.R1", "Main.F.C.R2"}));
    EXPECT_EQ(names(app->GetDrawObjects()), (std::vector<std::string>{"Main.A.D1", "Main.F.B.D2"}));
    // Only R1 has Trig set to On; R2 leaves it out and is not counted.
    EXPECT_EQ(app->CountTriggeredRecorders(), 1);
    Close();
    // The lists must not outlive the model, or they would keep pointers to objects that are gone.
    EXPECT_TRUE(app->GetCameras().empty());
    EXPECT_TRUE(app->GetCamRecorders().empty());
}

} // namespace
} // namespace stdapptest
