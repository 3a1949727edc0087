// Cameras on loaded mechanical models: look-at cameras at seeded random points, free and in
// segments at seeded random poses, against the basis numpy computes and the quaternion of scipy
// (tools/make_camera_reference.py); cameras fixed to a segment; and a camera that follows a
// time-dependent eye point through every step of a kinematic analysis.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/KivCamera.h"
#include "KivStd/tests/TestClassSupport.h"
#include "zep/scene/ZEPView.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace cameratest {

// A look-at camera that records its eye point at every pose update.
class TrackingCamera : public KivCameraLookAt {
    KIV_RUNTIME_CLASS(TrackingCamera)
    using KivCameraLookAt::KivCameraLookAt;
    // The base runs first, so the eye point recorded is the one just computed and not that of the
    // previous update.
    void UpdatePose() override {
        KivCameraLookAt::UpdatePose();
        eyes.push_back({GetEye()[0], GetEye()[1], GetEye()[2]});
    }
    // Grows with every update, those during loading included; a test that counts poses has to
    // clear it first.
    std::vector<std::array<double, 3>> eyes;
};

} // namespace cameratest

KIV_DEFINE_TEST_CLASS(cameratest::TrackingCamera, "TrackingCamera", KivCameraLookAt)

namespace cameratest {
namespace {

// The fields stand in the order of the words on a line: a name, then 3 + 3 + 1 + 9 + 4 = 20
// numbers.
struct ReferencePose {
    std::string name;
    std::array<double, 3> eye, lookAt;
    double distance;
    std::array<double, 9> axes;
    std::array<double, 4> quaternion;
};

std::vector<ReferencePose> ReadReference() {
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "camera_lookat_reference.txt");
    std::vector<ReferencePose> poses;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        ReferencePose pose;
        words >> pose.name;
        for (double& v : pose.eye)
            words >> v;
        for (double& v : pose.lookAt)
            words >> v;
        words >> pose.distance;
        for (double& v : pose.axes)
            words >> v;
        for (double& v : pose.quaternion)
            words >> v;
        // A line with too few or unreadable numbers leaves the stream failed and is skipped
        // without a message. A missing file likewise gives an empty list, so callers have to check
        // the count.
        if (words)
            poses.push_back(pose);
    }
    return poses;
}

// The pendulum driven at its hinge, in a kinematic study from 0 to 1 in 11 steps.
constexpr const char* kDrivenPendulum = R"(
  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };
  KivSeg Rod = {
    Axes0 = RotMat(0.4, z);
    r0 = {0.4*sin(0.4), 1.5 - 0.4*cos(0.4), 0.0};
    Mass = 1.2;
    Jii = {0.064, 0.001, 0.064};
    KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; };
  };
  KivRevoluteJoint Hinge = {
    Axis = z;
    KivRefFrame &Pivot = Main.Ground.Pivot;
    KivRefFrame &Top = Main.Rod.Top;
  };
  KivKinEqSimpleDriver Drive = {
    KivKinMeasure &Angle = Main.Hinge;
    DriverPos = {0.3};
    DriverVel = {0.5};
  };
  KivKinStudy Study = {
    KivSeg &Rod = Main.Rod;
    KivRevoluteJoint &Hinge = Main.Hinge;
    KivKinEqSimpleDriver &Drive = Main.Drive;
    tEnd = 1.0;
    nStep = 11;
  };
)";

class CameraModelTest : public mechtest::MechAppTest {
protected:
    // Registered in the constructor, before a test body loads its model, so that the model text
    // can name TrackingCamera.
    CameraModelTest() { extraModules.push_back(testclass::Module<TrackingCamera>("CameraModelTest")); }
    // Throws because a gtest ASSERT cannot be used in a function that returns a value; gtest
    // reports the exception as a failure. An object of another type ends here just like a missing
    // one.
    template <typename T> T& Get(const std::string& path) {
        auto* object = dynamic_cast<T*>(Find(path.c_str()));
        if (object == nullptr)
            throw std::runtime_error("no object " + path);
        return *object;
    }
    // The segment's axes applied to p, plus its position.
    static std::array<double, 3> Place(const Kiv3DObject& frame, const std::array<double, 3>& p) {
        // The axes are stored row by row, with the frame's own axes as columns. For p = {0, 0,
        // -2.5} the result is the position minus 2.5 times the third column.
        const double* a = frame.GetAxes();
        const double* r = frame.GetPosition();
        std::array<double, 3> q{};
        for (int i = 0; i < 3; ++i)
            q[i] = a[3 * i] * p[0] + a[3 * i + 1] * p[1] + a[3 * i + 2] * p[2] + r[i];
        return q;
    }
};

} // namespace

TEST_F(CameraModelTest, LookAtCamerasMatchTheReferenceBasisAndQuaternion) {
    ASSERT_FALSE(Load(CopyFixture("camera_lookat.kiv")).has_value()) << log.Text();
    const std::vector<ReferencePose> poses = ReadReference();
    ASSERT_EQ(poses.size(), 12u);
    for (const ReferencePose& pose : poses) {
        SCOPED_TRACE(pose.name);
        // The reference holds complete names, while Get looks up paths below Main, so the five
        // characters of "Main." are cut off.
        const std::string path = pose.name.substr(std::string("Main.").size());
        auto& camera = Get<KivCameraLookAt>(path);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(camera.GetPosition()[i], pose.eye[i], 1e-12);
            EXPECT_NEAR(camera.GetLookAt()[i], pose.lookAt[i], 1e-12);
        }
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(camera.GetAxes()[i], pose.axes[i], 1e-12) << i;
        // Euler parameters and quaternion agree up to the sign.
        const double sign = camera.GetEulerParameters()[0] * pose.quaternion[0] < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(sign * camera.GetEulerParameters()[i], pose.quaternion[i], 1e-12) << i;

        ZEP::ZEPView view;
        camera.GetView(view);
        EXPECT_NEAR(view.distance, pose.distance, 1e-6);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(view.centre[i], pose.lookAt[i], 1e-6);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(sign * view.orientation[i], pose.quaternion[i], 1e-6);
    }
    // The application lists the cameras in tree order.
    ASSERT_EQ(app->GetCameras().size(), 12u);
    // Compares by index, so the lines of the reference file must stand in the tree order of the
    // fixture.
    for (std::size_t i = 0; i < poses.size(); ++i)
        EXPECT_EQ(KivObject::GetCompleteName(app->GetCameras()[i]), poses[i].name);
}

TEST_F(CameraModelTest, CamerasInASegmentTakeItsPoseAndLookAlongItsMinusZ) {
    const std::string model = R"(Main = {
  KivSeg Seg = {
    r0 = {0.3, -0.2, 0.7};
    Axes0 = RotMat(0.5, x)*RotMat(-0.8, y);
    Mass = 1.0;
    Jii = {0.1, 0.1, 0.1};
    KivCamera Fixed = { FocalDist = 2.5; };
    KivCameraModelView View = { Pos = {1.0, 2.0, 3.0}; LookAtDist = 4.0; };
  };
};
)";
    ASSERT_FALSE(LoadText("segment_cameras.kiv", model).has_value()) << log.Text();
    const auto& seg = Get<KivSeg>("Seg");
    auto& fixed = Get<KivCamera>("Seg.Fixed");
    EXPECT_EQ(fixed.GetCameraOwner(), &seg);
    // These are pointers, as Place uses them, so the check is on addresses: the camera hands out
    // the segment's own arrays and cannot lag behind its pose.
    EXPECT_EQ(fixed.GetPosition(), seg.GetPosition());
    EXPECT_EQ(fixed.GetAxes(), seg.GetAxes());

    ZEP::ZEPView view;
    fixed.GetView(view);
    // The camera looks along its minus z, so a FocalDist of 2.5 puts the view centre at {0, 0,
    // -2.5} in the segment's axes.
    const std::array<double, 3> focal = Place(seg, {0.0, 0.0, -2.5});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view.centre[i], focal[i], 1e-6);
    const std::array<double, 4> e = seg.GetDrawRotation();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(view.orientation[i], e[i], 1e-6);
    EXPECT_FLOAT_EQ(view.distance, 2.5f);

    // With an owner the model-view camera places only its eye and leaves the record's pose.
    auto& owned = Get<KivCameraModelView>("Seg.View");
    // Pos is given in the segment's axes, so the expected eye is turned and shifted with the
    // segment.
    const std::array<double, 3> eye = Place(seg, {1.0, 2.0, 3.0});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(owned.GetEye()[i], eye[i], 1e-12);
    ZEP::ZEPView untouched;
    // A marker value: had GetViewPose written to the view, the 7 would be gone, and the distance
    // would no longer be 0 but, for instance, the LookAtDist of 4.
    untouched.centre[0] = 7.0f;
    owned.GetViewPose(untouched);
    EXPECT_EQ(untouched.centre[0], 7.0f);
    EXPECT_EQ(untouched.distance, 0.0f);
    // The other direction: a pose taken from the fixed camera must not move the Pos that the model
    // gave.
    owned.SetViewPose(view);
    EXPECT_EQ(owned.GetPos().Data()[0], 1.0);
}

TEST_F(CameraModelTest, ATimeDependentEyePointIsFollowedAtEveryStep) {
    const std::string model = std::string("Main = {") + kDrivenPendulum + R"(
  TrackingCamera Cam = {
    EyePoint = {Main.Study.t, 0.0, 5.0};
    LookAtPoint = {Main.Study.t, 0.0, 0.0};
    UpPoint = {Main.Study.t, 1.0, 0.0};
  };
  KivCameraLookAt &CamRef = Main.Cam;
};
)";
    ASSERT_FALSE(LoadText("tracking.kiv", model).has_value()) << log.Text();
    auto& camera = Get<TrackingCamera>("Cam");
    // The model also holds the reference CamRef to the same camera, which must not be listed as a
    // second one.
    ASSERT_EQ(app->GetCameras().size(), 1u);
    // Drops the poses recorded while loading, so that the checks below see only those of the
    // analysis.
    camera.eyes.clear();
    auto* kinematics = KivOperation::DynamicCast(Find("Study.Kinematics"));
    ASSERT_NE(kinematics, nullptr);
    kinematics->Run();
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
    // One pose per step at least, and the eye passes through every time point of the study.
    ASSERT_GE(camera.eyes.size(), 11u);
    for (int step = 0; step < 11; ++step) {
        // Eleven steps from 0 to 1 include both ends, so they lie 1 / (11 - 1) = 0.1 apart.
        const double t = 0.1 * step;
        // Searches the whole list instead of going by index, as a step may update the pose more
        // than once. Only the time needs a tolerance; y and z are constants in the model and are
        // compared exactly.
        const bool seen = std::any_of(camera.eyes.begin(), camera.eyes.end(), [t](const auto& eye) {
            return std::abs(eye[0] - t) < 1e-9 && eye[1] == 0.0 && eye[2] == 5.0;
        });
        EXPECT_TRUE(seen) << "no pose at t = " << t;
    }
    EXPECT_NEAR(camera.eyes.back()[0], 1.0, 1e-9);
    // Eye and look-at point both move with t in x, so their distance stays at the 5 between them
    // in z.
    EXPECT_NEAR(camera.GetEyeDistance(), 5.0, 1e-12);
}

} // namespace cameratest
