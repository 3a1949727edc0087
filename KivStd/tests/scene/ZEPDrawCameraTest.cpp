// The camera drawing in loaded models: its scene object with the camera glyph, the glyph's
// picture ratio from the owning camera (1.0 for an owner that is no camera, or without a
// positive focal distance), the hidden glyph of a drawing that is not Visible, and the glyph
// placed at the camera's eye, opening along the line of sight and scaled by ScaleXYZ.

#include "KivStd/scene/ZEPDrawCamera.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveCamera.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <string>
#include <vector>

namespace drawcameratest {

// A 3-D object that is no camera.
class CameraTestFrame : public Kiv3DObject {
    KIV_RUNTIME_CLASS(CameraTestFrame)
    using Kiv3DObject::Kiv3DObject;
    const double* GetPosition() const override { return position; }
    double position[3] = {0.0, 0.0, 0.0};
};

// A camera drawing that any 3-D object may own.
class FrameCameraDrawing : public KivDrawCamera {
    KIV_RUNTIME_CLASS(FrameCameraDrawing)
    FrameCameraDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivDrawCamera(owner, name, std::move(spec)) {
        GetAcceptedOwners().Clear();
        GetAcceptedOwners().Add(Kiv3DObject::GetRuntimeClass(), true);
    }
};

namespace {

// The glyph's vertices are floats placed by double matrices: within 1e-6 of numbers up to 5.
constexpr double Tolerance = 1e-6;

void ExpectNear(const ZEP::Vec3d& actual, const ZEP::Vec3d& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], Tolerance) << "component " << i;
}

class ZEPDrawCameraTest : public stdapptest::StdAppTest {
protected:
    ZEPDrawCameraTest() { testModule = testclass::Module<CameraTestFrame, FrameCameraDrawing>("DrawCamera"); }
    void TearDown() override {
        container.ClearScene();
        StdAppTest::TearDown();
    }
    // Loads the members into "Main", runs the drawings' geometry pass and builds the model's
    // scene under a root with the common view current.
    void LoadScene(const std::string& members) {
        container.ClearScene();
        const auto failure = LoadText("camera_drawing.kiv", "Main = {\n  " + members + "\n};\n");
        ASSERT_FALSE(failure.has_value()) << failure->ToString() << log.Text();
        std::vector<KivDrawObject*> drawings;
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (KivDrawObject* drawing : drawings)
            drawing->UpdateGeometry();
        auto root = std::make_unique<ZEP::ZEPComposite>(&container, nullptr, false, false);
        ZEP::ZEPCompositeObject& rootRef = *root;
        container.SetRoots(std::move(root), &rootRef, nullptr);
        container.SetCurrentView(ZEP::CommonView);
        rootRef.AddChild(ZEP::BuildScene(app->GetMainFolder(), &container, &rootRef, false));
        rootRef.Update(true, false, false);
    }
    ZEP::ZEPDrawCamera* SceneOf(const char* path) {
        return dynamic_cast<ZEP::ZEPDrawCamera*>(Get<KivFolder>(path).GetSceneComposite());
    }

    ZEP::ZEPContainer container;
};

TEST_F(ZEPDrawCameraTest, TheGlyphTakesThePictureRatioOfItsCamera) {
    struct Case {
        std::string name;
        std::string members;
        const char* drawing;
        double width;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"OwnerIsNoCamera", "CameraTestFrame F = { FrameCameraDrawing D = {}; };", "F.D", 1.01, true},
        {"HalfHighAtUnitDistance",
         "KivCameraLookAt L = { EyePoint = {0, 0, 1}; UpPoint = {0, 1, 0}; FocalHeight = 0.5; FocalDist = "
         "1.0; "
         "KivDrawCamera D = {}; };",
         "L.D", 0.505, true},
        {"WideAtTwiceTheDistance", "KivCamera C = { FocalHeight = 3; FocalDist = 2; KivDrawCamera D = {}; };",
         "C.D", 1.515, true},
        // The camera reports the focal distance; its drawing still draws.
        {"NoPositiveFocalDistance", "KivCamera C = { FocalDist = 0; KivDrawCamera D = {}; };", "C.D", 1.01,
         true},
        {"NotVisible", "KivCamera C = { KivDrawCamera D = { Visible = Off; }; };", "C.D", 1.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (app->GetMainFolder().GetMembers().size() > 0)
            Close();
        LoadScene(c.members);
        if (HasFailure())
            return;
        ZEP::ZEPDrawCamera* scene = SceneOf(c.drawing);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetObject(), Find(c.drawing));
        ZEP::ZEPPrimitiveCamera* glyph = scene->GetGlyph();
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(scene->GetPrimitive(), glyph);
        EXPECT_EQ(glyph->GetParent(), scene);
        EXPECT_TRUE(glyph->IsPart());
        const std::vector<ZEP::ZEPObject*> children = scene->GetChildren();
        EXPECT_NE(std::find(children.begin(), children.end(), glyph), children.end());
        EXPECT_NEAR(glyph->GetWidth(), c.width, 1e-12);
        EXPECT_NEAR(glyph->GetAspect(), 1.34, 1e-12);
        EXPECT_EQ(glyph->IsVisible(ZEP::CommonView), c.visible);
        EXPECT_EQ(scene->GetViewRecord(ZEP::CommonView).visible, c.visible);
    }
}

TEST_F(ZEPDrawCameraTest, TheGlyphSitsAtTheEyeAndOpensTowardsTheLookAtPoint) {
    LoadScene("KivCameraLookAt L = { EyePoint = {1, 2, 3}; LookAtPoint = {4, 2, 7}; UpPoint = {1, 5, 3};\n"
              "    KivDrawCamera D = { ScaleXYZ = {0.5, 0.5, 0.5}; };\n  };");
    ASSERT_FALSE(HasFailure());
    ZEP::ZEPPrimitiveCamera* glyph = SceneOf("L.D")->GetGlyph();
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->GetScale(), ZEP::Vec3d(0.5, 0.5, 0.5));
    const osg::Matrixd& m = glyph->GetTransform()->getMatrix();
    const ZEP::Vec3d eye(1, 2, 3);
    const ZEP::Vec3d sight = ZEP::Vec3d(3, 0, 4) / 5.0; // from the eye to the look-at point
    // The apex a hair behind the eye, the far rectangle's centre 0.5 along the line of sight, the
    // body behind the eye.
    ExpectNear(m.preMult(ZEP::Vec3d(-0.001, 0, 0)), eye - sight * 0.0005);
    ExpectNear(m.preMult(ZEP::Vec3d(1, 0, 0)), eye + sight * 0.5);
    ExpectNear(m.preMult(ZEP::Vec3d(-1, 0, 0)), eye - sight * 0.5);
    // The glyph's y axis is the camera's: towards the up point, square to the line of sight.
    ExpectNear(m.preMult(ZEP::Vec3d(1, 1, 0)) - m.preMult(ZEP::Vec3d(1, 0, 0)), ZEP::Vec3d(0, 0.5, 0));

    // The bounding spheres frame the placed glyph: the far corners lie 0.5 ahead of the eye.
    const std::vector<ZEP::BoundingSphere> spheres = glyph->GetBoundingSpheres(false, 0.0);
    ASSERT_EQ(spheres.size(), 12u);
    for (std::size_t i = 8; i < 12; ++i)
        EXPECT_NEAR((spheres[i].centre - eye) * sight, 0.5, Tolerance) << i;

    // An update without RebuildGeometry leaves the glyph where it is.
    const osg::Matrixd before = m;
    SceneOf("L.D")->Update(false, true, true);
    EXPECT_EQ(glyph->GetTransform()->getMatrix(), before);
}

} // namespace
} // namespace drawcameratest

KIV_DEFINE_TEST_CLASS(drawcameratest::CameraTestFrame, "CameraTestFrame", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(drawcameratest::FrameCameraDrawing, "FrameCameraDrawing", KivDrawCamera)
