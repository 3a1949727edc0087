// Frame drawings in a loaded model's scene: the axis triad built on first show only, its sizes
// and placement from size, "ScaleXYZ" and the frame's pose, the scale by owner, a drawing of no
// size, the screen scaling of node frames in the viewport pass, the frame filter, and the
// drawing scene's bounding box.

#include "KivModelLib/mechanics/ZEPDrawRefFrame.h"

#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <string>
#include <vector>

namespace {

using namespace ZEP;

// Sizes are products of a few doubles of the model: within 1e-12.
constexpr double kFrameTolerance = 1e-12;

class ZEPDrawRefFrameTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("frame_drawings.kiv")).has_value()) << log.Text();
        Get<KivDrawRefFrame>("Ground.NoSize").SetSize(0.0);
        std::vector<KivDrawObject*> drawings;
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (KivDrawObject* drawing : drawings)
            drawing->UpdateGeometry();
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        ZEPCompositeObject& rootRef = *root;
        container.SetRoots(std::move(root), &rootRef, nullptr);
        container.SetCurrentView(CommonView);
        rootRef.AddChild(BuildScene(app->GetMainFolder(), &container, &rootRef, false));
        container.SetViewportUpdateRunning(false);
        rootRef.Update(true, false, false);
    }
    void TearDown() override {
        container.ClearScene();
        MechAppTest::TearDown();
    }
    ZEPDrawRefFrame* SceneOf(const char* path) {
        return dynamic_cast<ZEPDrawRefFrame*>(Get<KivFolder>(path).GetSceneComposite());
    }

    ZEPContainer container;
};

TEST_F(ZEPDrawRefFrameTest, TheTriadTakesItsSizesFromSizeAndScale) {
    struct Case {
        std::string name;
        const char* drawing;
        Vec3d scale;
        double size;
    };
    const std::vector<Case> cases = {
        {"Unit", "Ground.Shown", {1, 1, 1}, 1.0},
        {"Stretched", "Ground.Stretched", {1, 2, 0.5}, 1.0},
        {"NoSize", "Ground.NoSize", {1, 1, 1}, 0.0},
        // The scale by owner: a node of a segment draws a tenth, the segment and the nodes of a
        // fixed frame (also nested) full size.
        {"NodeOfASegment", "Seg.N.D", {0.1, 0.1, 0.1}, 1.0},
        {"Segment", "Seg.D", {1, 1, 1}, 1.0},
        {"NodeOfAFixedFrame", "Ground.N.D", {1, 1, 1}, 1.0},
        {"NestedNodeOfAFixedFrame", "Ground.N.M.D", {1, 1, 1}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPDrawRefFrame* frame = SceneOf(c.drawing);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetObject(), Find(c.drawing));
        EXPECT_TRUE(frame->IsFrameObject());
        ASSERT_TRUE(frame->IsGeometryBuilt());
        EXPECT_EQ(frame->GetScale(), c.scale);
        EXPECT_NEAR(frame->GetAxisRadius(), 0.015 * c.size, kFrameTolerance);
        // Shafts x, y, z, heads x, y, z, the ball and the labels x, y, z, in that order.
        const std::vector<ZEPObject*> children = frame->GetChildren();
        ASSERT_EQ(children.size(), 10u);
        double ballRadius = 0.0;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const double r = 0.015 * c.size * c.scale[i], length = c.size * c.scale[i];
            ballRadius = std::max(ballRadius, r);
            ZEPPrimitiveCylinder* shaft = frame->GetShaft(i);
            ZEPPrimitiveCone* head = frame->GetHead(i);
            ZEPPrimitiveText* label = frame->GetLabel(i);
            EXPECT_EQ(children[i], shaft);
            EXPECT_EQ(children[3 + i], head);
            EXPECT_EQ(children[7 + i], label);
            EXPECT_NEAR(shaft->GetRadius(), r, kFrameTolerance);
            EXPECT_NEAR(shaft->GetHeight(), length, kFrameTolerance);
            EXPECT_NEAR(head->GetRadius(), 3 * r, kFrameTolerance);
            EXPECT_NEAR(head->GetHeight(), 5 * r, kFrameTolerance);
            EXPECT_NEAR(label->GetCharacterSize(), 8 * r, kFrameTolerance);
            Vec3d axis(0, 0, 0);
            axis[i] = 1.0;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(shaft->GetPosition()[k], axis[k] * length / 2, kFrameTolerance);
                EXPECT_NEAR(head->GetPosition()[k], axis[k] * (length + r), kFrameTolerance);
                EXPECT_NEAR(label->GetPosition()[k], axis[k] * (length + 6 * r), kFrameTolerance);
            }
            EXPECT_EQ(label->GetString(), std::string(1, static_cast<char>('x' + i)));
            EXPECT_TRUE(label->IsVisible(CommonView));
            EXPECT_TRUE(shaft->IsVisible(CommonView));
        }
        EXPECT_EQ(children[6], frame->GetBall());
        EXPECT_NEAR(frame->GetBall()->GetSize(), ballRadius, kFrameTolerance);
    }
    // The stretched frame of the example: the y label at 2.18 on y.
    EXPECT_NEAR(SceneOf("Ground.Stretched")->GetLabel(1)->GetPosition().y(), 2.18, kFrameTolerance);
}

TEST_F(ZEPDrawRefFrameTest, AHiddenFrameBuildsItsTriadOnceWhenFirstShown) {
    ZEPDrawRefFrame* frame = SceneOf("Ground.Hidden");
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsGeometryBuilt());
    EXPECT_TRUE(frame->GetChildren().empty());
    EXPECT_FALSE(frame->GetViewRecord(CommonView).visible);

    container.SetRebuildGeometry(false);
    container.SetSceneChanged(false);
    // Shown by the user in the interactive view: built once, its primitives shown there.
    frame->SetVisible(true, InteractiveView, FilterAll);
    ASSERT_TRUE(frame->IsGeometryBuilt());
    EXPECT_EQ(frame->GetChildren().size(), 10u);
    EXPECT_TRUE(container.GetRebuildGeometry());
    EXPECT_TRUE(container.IsSceneChanged());
    EXPECT_TRUE(frame->GetPendingChildren().empty());
    for (ZEPObject* child : frame->GetChildren())
        EXPECT_TRUE(child->IsVisible(InteractiveView));
    ZEPPrimitiveSphere* ball = frame->GetBall();

    // Shown again, by the model at the next update: nothing is built twice.
    Get<KivDrawRefFrame>("Ground.Hidden").GetVisible().SetOn(true);
    frame->Update(false, false, false);
    EXPECT_TRUE(frame->GetViewRecord(CommonView).visible);
    EXPECT_EQ(frame->GetChildren().size(), 10u);
    EXPECT_EQ(frame->GetBall(), ball);
    EXPECT_TRUE(ball->IsVisible(CommonView));
}

TEST_F(ZEPDrawRefFrameTest, AHiddenFrameSwitchedOnByTheModelBuildsAtTheNextUpdate) {
    ZEPDrawRefFrame* frame = SceneOf("Ground.Hidden");
    ASSERT_NE(frame, nullptr);
    container.SetRebuildGeometry(false);
    Get<KivDrawRefFrame>("Ground.Hidden").GetVisible().SetOn(true);
    frame->Update(false, false, false);
    ASSERT_TRUE(frame->IsGeometryBuilt());
    EXPECT_EQ(frame->GetChildren().size(), 10u);
    EXPECT_TRUE(container.GetRebuildGeometry());
    for (ZEPObject* child : frame->GetChildren())
        EXPECT_TRUE(child->IsVisible(CommonView));
}

TEST_F(ZEPDrawRefFrameTest, TheFrameFilterReachesFrameDrawings) {
    ZEPDrawRefFrame* frame = SceneOf("Ground.Hidden");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->MatchesFilter(FilterRefFrames));
    EXPECT_TRUE(frame->MatchesFilter(FilterAll));
    EXPECT_FALSE(frame->MatchesFilter(FilterSegments));
    // Shown through the frame filter from above: built and shown.
    Get<KivFolder>("Ground").GetSceneComposite()->SetVisible(true, InteractiveView, FilterRefFrames);
    EXPECT_TRUE(frame->IsGeometryBuilt());
    EXPECT_TRUE(frame->GetBall()->IsVisible(InteractiveView));
}

TEST_F(ZEPDrawRefFrameTest, TheTriadStandsAtTheFramesPoseAndFollowsTheCameraWhenScreenScaled) {
    // The turned frame: its x axis along the global y axis, its origin at (1, 2, 3).
    const osg::Matrixd& placed = SceneOf("Ground.Shown")->GetTransform()->getMatrix();
    const Vec3d origin = placed.preMult(Vec3d(0, 0, 0)), xTip = placed.preMult(Vec3d(1, 0, 0));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(origin[k], Vec3d(1, 2, 3)[k], kFrameTolerance);
        EXPECT_NEAR(xTip[k], Vec3d(1, 3, 3)[k], kFrameTolerance);
    }

    // A node of a moving frame keeps its size on the screen: eye and centre 10 apart with a
    // height-to-distance ratio of 1 and the factor 0.1 draw it at scale 1, 20 apart at 2.
    // The node's own frame drawing is screen-scaled; shown, it asks for the viewport pass.
    ZEPDrawRefFrame* node = SceneOf("Seg.N.viewRefFrame");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsScreenScaled());
    EXPECT_EQ(node->GetScreenScaleFactor(), 0.1);
    EXPECT_FALSE(SceneOf("Seg.N.D")->IsScreenScaled());
    EXPECT_FALSE(container.IsViewportPassEnabled());
    node->SetVisible(true, CommonView, FilterAll);
    EXPECT_TRUE(container.IsViewportPassEnabled());
    const double axisRadius = node->GetAxisRadius();
    for (double apart : {10.0, 20.0}) {
        SCOPED_TRACE(apart);
        ViewportState camera;
        camera.eyePosition = Vec3d(0, 0, apart + 1.0);
        camera.lookAtCentre = Vec3d(0, 0, 1.0);
        camera.heightToDistance = 1.0;
        container.SetCameraState(camera);
        // The viewport pass updates without RebuildGeometry.
        container.SetViewportUpdateRunning(true);
        node->Update(false, false, false);
        container.SetViewportUpdateRunning(false);
        const double k = apart / 10.0;
        const osg::Matrixd& m = node->GetTransform()->getMatrix();
        const std::array<double, 3> position = Get<KivDrawRefFrame>("Seg.N.viewRefFrame").GetDrawPosition();
        EXPECT_NEAR((m.preMult(Vec3d(1, 0, 0)) - m.preMult(Vec3d(0, 0, 0))).length(), k, kFrameTolerance);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m.preMult(Vec3d(0, 0, 0))[i], position[i], kFrameTolerance);
            EXPECT_NEAR(node->GetLabel(i)->GetCharacterSize(), 15 * axisRadius * 0.1 * k, kFrameTolerance);
        }
    }
    // A frame that is not screen-scaled ignores the viewport pass.
    const osg::Matrixd before = placed;
    container.SetViewportUpdateRunning(true);
    SceneOf("Ground.Shown")->Update(false, false, false);
    EXPECT_EQ(SceneOf("Ground.Shown")->GetTransform()->getMatrix(), before);
}

TEST_F(ZEPDrawRefFrameTest, TheDrawingSceneGetsTheFramesBox) {
    struct Case {
        const char* drawing;
        std::array<double, 3> min, max;
    };
    // Around the origin (1, 2, 3) of the fixed frame, size times scale each way; a frame drawing of
    // no size is its frame's position.
    for (const Case& c :
         {Case{"Ground.Shown", {0, 1, 2}, {2, 3, 4}}, Case{"Ground.Stretched", {0, 0, 2.5}, {2, 4, 3.5}},
          Case{"Ground.NoSize", {1, 2, 3}, {1, 2, 3}}}) {
        SCOPED_TRACE(c.drawing);
        ADrawObject& drawing = Get<KivDrawRefFrame>(c.drawing);
        std::array<double, 3> min{}, max{};
        drawing.GetBoundingBox(min, max);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(min[i], c.min[i], kFrameTolerance);
            EXPECT_NEAR(max[i], c.max[i], kFrameTolerance);
        }
    }
}

} // namespace
