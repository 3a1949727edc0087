// Point clouds in the model view, on a loaded model: markers and labels at every (SkipPoints + 1)-th
// point, the unlit point set, the pick texts of markers, the cloud placed in its turned frame, and
// markers whose points are gone.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawPointCloud.h"
#include "KivModelLib/mechanics/ZEPDrawPointCloud.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Point>

#include <memory>
#include <vector>

namespace {

using namespace ZEP;

// A quarter turn and a translation of numbers of order 1: a few roundings of the quaternion.
constexpr double kCloudTolerance = 1e-12;

class ZEPDrawPointCloudTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        const auto failure = Load(CopyFixture("point_clouds.kiv"));
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    ZEPDrawPointCloud* Build(const char* path) {
        auto& drawing = Get<KivDrawPointCloud>(path);
        drawing.UpdateGeometry();
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawPointCloud*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    static std::vector<int> Keys(const auto& map) {
        std::vector<int> keys;
        for (const auto& entry : map)
            keys.push_back(entry.first);
        return keys;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawPointCloudTest, MarkersAndLabelsAtEveryThirdPoint) {
    ZEPDrawPointCloud* object = Build("F.Markers");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Keys(object->GetMarkers()), (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(Keys(object->GetLabels()), (std::vector<int>{0, 3}));
    EXPECT_EQ(object->GetPointSet(), nullptr);
    const ZEPPrimitiveMarker& marker = *object->GetMarkers().at(6);
    EXPECT_NEAR((marker.GetPosition() - Vec3d(0.6, 0, 0)).length(), 0, kCloudTolerance);
    EXPECT_EQ(marker.GetStyle(), 2);
    EXPECT_EQ(marker.GetSize(), Vec3d(0.0025, 0.0025, 0.0025));
    const ZEPPrimitiveText& label = *object->GetLabels().at(3);
    EXPECT_EQ(label.GetString(), "p3");
    EXPECT_NEAR((label.GetPosition() - Vec3d(0.3, 0, 0)).length(), 0, kCloudTolerance);
    EXPECT_EQ(label.GetCharacterSize(), 22.0);
    EXPECT_TRUE(label.IsOnTop());
    EXPECT_FALSE(label.IsSizeInModelUnits());
    // The labels are no children to the outside; the markers are.
    EXPECT_EQ(object->GetChildren().size(), 4u);
    // No labels without names.
    ZEPDrawPointCloud* unnamed = Build("F.Unnamed");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetMarkers().size(), 2u);
    EXPECT_TRUE(unnamed->GetLabels().empty());
}

TEST_F(ZEPDrawPointCloudTest, WithoutPoints3DOneUnlitSetOfThreePixelPoints) {
    ZEPDrawPointCloud* object = Build("F.Set");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->GetMarkers().empty());
    EXPECT_EQ(Keys(object->GetLabels()), (std::vector<int>{0}));
    ZEPPrimitivePointCloudGeometry* set = object->GetPointSet();
    ASSERT_NE(set, nullptr);
    osg::Geometry* geometry = set->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 3u);
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_POINTS));
    const osg::StateSet* state = geometry->getStateSet();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getMode(GL_LIGHTING) & osg::StateAttribute::ON, 0u);
    const auto* point = dynamic_cast<const osg::Point*>(state->getAttribute(osg::StateAttribute::POINT));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->getSize(), 3.0f);
}

// With the names hidden, a marker's pick tells the name of its own point: marker 2 of a cloud
// that marks every second point is "c", not the second name.
TEST_F(ZEPDrawPointCloudTest, APickedMarkerTellsThePointsName) {
    ZEPDrawPointCloud* object = Build("F.Picked");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(Keys(object->GetMarkers()), (std::vector<int>{0, 2, 4}));
    const std::string name = KivObject::GetCompleteName(&Get<KivDrawPointCloud>("F.Picked"));
    ASSERT_FALSE(name.empty());
    const auto pick = [object](ZEPObject* picked) { return object->GetLinkedName(picked, 0, 0, Vec3d(), 0); };
    EXPECT_EQ(pick(object->GetMarkers().at(0)), name + "\nPointName: a");
    EXPECT_EQ(pick(object->GetMarkers().at(2)), name + "\nPointName: c");
    EXPECT_EQ(pick(object->GetMarkers().at(4)), name + "\nPointName not found.");
    EXPECT_EQ(pick(object), name);
    // With the names shown, the name alone.
    ZEPDrawPointCloud* shown = Build("F.Markers");
    EXPECT_EQ(shown->GetLinkedName(shown->GetMarkers().at(3), 0, 0, Vec3d(), 0),
              KivObject::GetCompleteName(&Get<KivDrawPointCloud>("F.Markers")));
}

// The frame turned a quarter turn about z at (1, 2, 3): the point (1, 0, 0) is drawn at
// (1, 3, 3).
TEST_F(ZEPDrawPointCloudTest, TheCloudIsPlacedInItsFrame) {
    ZEPDrawPointCloud* object = Build("F.Set");
    ASSERT_NE(object, nullptr);
    const osg::Matrixd matrix = object->GetTransform()->getMatrix();
    EXPECT_NEAR((Vec3d(1, 0, 0) * matrix - Vec3d(1, 3, 3)).length(), 0, kCloudTolerance);
    EXPECT_NEAR((Vec3d(0, 0, 0) * matrix - Vec3d(1, 2, 3)).length(), 0, kCloudTolerance);
    std::array<double, 3> min{10, 10, 10}, max{-10, -10, -10};
    Get<KivDrawPointCloud>("F.Set").GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(max, (std::array<double, 3>{1, 2, 3}));
}

// Markers are made for the points at scene building; when the list later holds fewer points, the
// markers still in it move and the others stay where they were, reading nothing beyond the list.
TEST_F(ZEPDrawPointCloudTest, MarkersOfPointsThatAreGoneStayWhereTheyWere) {
    auto& drawing = Get<KivDrawPointCloud>("F.Markers");
    std::vector<double> points(30, 0.0);
    for (int k = 0; k < 10; ++k)
        points[3 * static_cast<std::size_t>(k)] = 0.1 * k;
    ZEPDrawPointCloud object(&container, nullptr, Vec3d(1, 1, 1), Vec3d(0, 0, 0), &points, &drawing, false,
                             false);
    object.BuildGeometry(true);
    ASSERT_EQ(object.GetMarkers().size(), 4u);
    // Four points in a fresh array of their own size.
    points = std::vector<double>{5, 5, 5, 0, 0, 0, 0, 0, 0, 7, 7, 7};
    points.shrink_to_fit();
    object.UpdateMarkers();
    EXPECT_EQ(object.GetMarkers().at(0)->GetPosition(), Vec3d(5, 5, 5));
    EXPECT_EQ(object.GetMarkers().at(3)->GetPosition(), Vec3d(7, 7, 7));
    EXPECT_EQ(object.GetMarkers().at(6)->GetPosition(), Vec3d(0.1 * 6, 0, 0));
    EXPECT_EQ(object.GetMarkers().at(9)->GetPosition(), Vec3d(0.1 * 9, 0, 0));
}

} // namespace
