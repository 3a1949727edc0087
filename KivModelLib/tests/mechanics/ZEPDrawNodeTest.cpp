// Node drawings in the model view, on a loaded model: the ellipsoid of a node drawing and the
// balls of a nodes drawing, their places and their boxes.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawNode.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawNode.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"

#include <memory>

namespace {

using namespace ZEP;

// Sums of model numbers of order 1.
constexpr double kNodeTolerance = 1e-12;

// Puts the loaded model's segment at a known pose, so that the tests can state world positions
// directly. The scene objects they build live in built until TearDown.
class ZEPDrawNodeTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        // Load returns a value on failure. The fatal assertion then ends SetUp before the segment
        // is looked up, and GoogleTest skips the test body.
        ASSERT_FALSE(Load(CopyFixture("node_drawings.kiv")).has_value()) << log.Text();
        auto* segment = dynamic_cast<KivSeg*>(Find("S"));
        // Position (0, 0, 1), then the Euler parameters (1, 0, 0, 0), which mean no turn: a node
        // at (0.5, 0, 0) in the segment lands at (0.5, 0, 1).
        const double coordinates[7] = {0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0};
        segment->SetPosCoordinates(coordinates);
        // The nodes follow only after the segment has its new pose, since their positions derive
        // from it.
        for (int i = 0; i < segment->GetNodeCount(); ++i)
            segment->GetNode(i)->UpdatePos();
    }
    void TearDown() override {
        // The scene objects go before the base class tears down, while the container they were
        // built with still exists.
        built.clear();
        MechAppTest::TearDown();
    }
    // Runs the geometry pass before building the scene object. The result stays owned by built; it
    // is null when the object is not a T.
    template <typename T> T* Build(const char* path) {
        auto* drawing = dynamic_cast<KivDrawObjectRigidFormatted*>(Find(path));
        EXPECT_NE(drawing, nullptr) << path;
        drawing->UpdateGeometry();
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<T*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawNodeTest, ANodesDrawingHasAnEllipsoidAtItsFrameAndBallsAtTheNodes) {
    auto* nodes = Build<ZEPDrawNodes>("S.Nodes");
    ASSERT_NE(nodes, nullptr);
    ASSERT_NE(nodes->GetOrigin(), nullptr);
    EXPECT_EQ(nodes->GetOrigin()->GetSize(), 1.0);
    EXPECT_NEAR((nodes->GetOrigin()->GetPosition() - Vec3d(0, 0, 1)).length(), 0, kNodeTolerance);
    ASSERT_EQ(nodes->GetSpheres().size(), 2u);
    EXPECT_EQ(nodes->GetSpheres()[0]->GetSize(), 0.02);
    EXPECT_NEAR((nodes->GetSpheres()[0]->GetPosition() - Vec3d(0.5, 0, 1)).length(), 0, kNodeTolerance);
    EXPECT_NEAR((nodes->GetSpheres()[1]->GetPosition() - Vec3d(0, 0.5, 1)).length(), 0, kNodeTolerance);
    // The box: every frame (the segment and its two nodes) plus and minus ScaleXYZ.
    auto* drawing = dynamic_cast<KivDrawNodes*>(Find("S.Nodes"));
    // GetBoundingBox widens the box it is given, so this one starts at the segment's origin.
    // Started at zero, min[2] would stay 0 instead of reaching 0.96.
    std::array<double, 3> min{0, 0, 1}, max{0, 0, 1};
    drawing->GetBoundingBox(min, max);
    EXPECT_EQ(drawing->GetFrames().size(), 3u);
    // The nodes reach 0.5 on x and on y, and z is 1 throughout: 0.5 + 0.02, 0.5 + 0.03 and 1 -
    // 0.04.
    EXPECT_NEAR(max[0], 0.52, kNodeTolerance);
    EXPECT_NEAR(max[1], 0.53, kNodeTolerance);
    EXPECT_NEAR(min[2], 0.96, kNodeTolerance);
}

TEST_F(ZEPDrawNodeTest, ANodeDrawingIsAnEllipsoidAtItsNode) {
    auto* node = Build<ZEPDrawNode>("S.A.Drw");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetSphere(), nullptr);
    EXPECT_NEAR((node->GetSphere()->GetPosition() - Vec3d(0.5, 0, 1)).length(), 0, kNodeTolerance);
    EXPECT_TRUE(node->IsVisible(CommonView));
    // Built but hidden when Visible is Off; a box widened around its frame at (1, 0, 0).
    auto* hidden = Build<ZEPDrawNode>("At.Hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_NE(hidden->GetSphere(), nullptr);
    EXPECT_FALSE(hidden->IsVisible(CommonView));
    std::array<double, 3> min{0, 0, 0}, max{0, 0, 0};
    dynamic_cast<KivDrawNode*>(Find("At.Hidden"))->GetBoundingBox(min, max);
    // On x the frame spans 0.975 to 1.025, so min[0] keeps its starting 0 and only max[0] moves.
    const std::array<double, 3> expectedMin{0, -0.025, -0.025}, expectedMax{1.025, 0.025, 0.025};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(min[i], expectedMin[i], kNodeTolerance);
        EXPECT_NEAR(max[i], expectedMax[i], kNodeTolerance);
    }
}

} // namespace
