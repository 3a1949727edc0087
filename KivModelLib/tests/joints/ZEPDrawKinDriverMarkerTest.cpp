// The drawing of a marker driver in the model view, on a loaded model: a sphere at the marker, a
// sphere at its target on the trajectory and a line between them while they stand apart, in the
// drawing's size and colours; what the line does when the two meet and part; the drawing without
// its line, without a drawing object and without a driver; the lazy build through the measures'
// class filter.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/joints/KivKinDriver.h"
#include "KivModelLib/joints/ZEPDrawKinDriverMarker.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace ZEP;

// Positions are sums and products of a few model numbers of order 1: exact to a few ulps.
constexpr double kMarkerTolerance = 1e-12;

void ExpectMarkerNear(const Vec3d& actual, const Vec3d& expected) {
    EXPECT_NEAR((actual - expected).length(), 0.0, kMarkerTolerance)
        << "(" << actual.x() << ", " << actual.y() << ", " << actual.z() << ")";
}

// The trajectory of the fixture's drivers: (1 + 0.5 t, 2, 3 - t^2).
Vec3d Target(double t) {
    return {1.0 + 0.5 * t, 2.0, 3.0 - t * t};
}

// The vertices and colours the line draws (none while it draws nothing).
struct DrawnLine {
    std::vector<Vec3d> vertices;
    std::vector<Vec3d> colours;
};

DrawnLine Drawn(const ZEPPLine2D& line) {
    DrawnLine drawn;
    const auto* geometry = dynamic_cast<const osg::Geometry*>(line.GetDrawable());
    if (geometry == nullptr)
        return drawn;
    if (const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()))
        for (const osg::Vec3& v : *vertices)
            drawn.vertices.emplace_back(v.x(), v.y(), v.z());
    if (const auto* colours = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray()))
        for (const osg::Vec4& c : *colours)
            drawn.colours.emplace_back(c.r(), c.g(), c.b());
    return drawn;
}

class ZEPDrawKinDriverMarkerTest : public drivertest::DriverAppTest {
protected:
    void SetUp() override {
        DriverAppTest::SetUp();
        const auto failure = Load(CopyFixture("driver_marker_drawings.kiv"));
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        container.SetCurrentView(CommonView);
        segment = dynamic_cast<KivSeg*>(Find("A"));
        ASSERT_NE(segment, nullptr);
        PlaceSegment(Vec3d(1, 2, 3));
        for (const char* name : {"Track", "Still", "NoLine", "Hidden"})
            AtTime(name, 1.0);
    }
    void TearDown() override {
        built.clear();
        DriverAppTest::TearDown();
    }
    KivKinDriverMarker* Driver(const char* name) { return dynamic_cast<KivKinDriverMarker*>(Find(name)); }
    KivDrawKinMeasure* Drawing(const char* driver) {
        KivKinDriverMarker* marker = Driver(driver);
        return marker != nullptr ? dynamic_cast<KivDrawKinMeasure*>(marker->FindMember("viewKinMeasure"))
                                 : nullptr;
    }
    // The segment at p, unturned.
    void PlaceSegment(const Vec3d& p) {
        const double coordinates[7] = {p.x(), p.y(), p.z(), 1.0, 0.0, 0.0, 0.0};
        segment->SetPosCoordinates(coordinates);
    }
    // The driver and its trajectory at time t, and the driver's values.
    void AtTime(const char* name, double t) {
        KivKinDriverMarker* driver = Driver(name);
        ASSERT_NE(driver, nullptr) << name;
        driver->SetTime(t);
        driver->GetLinear().SetTime(t);
        for (auto update :
             {&KivKinMeasureBase::UpdatePos, &KivKinMeasureBase::UpdateVel, &KivKinMeasureBase::UpdateAcc}) {
            ++gMechUpdateStamp;
            (driver->GetLinear().*update)();
            (driver->*update)();
        }
    }
    // The driver's drawing's scene object, built alone (owned by the test) and updated once.
    ZEPDrawKinDriverMarker* Build(const char* driver) {
        KivDrawKinMeasure* drawing = Drawing(driver);
        EXPECT_NE(drawing, nullptr) << driver;
        if (drawing == nullptr)
            return nullptr;
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawKinDriverMarker*>(built.back().get());
        EXPECT_NE(object, nullptr) << driver;
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }

    ZEPContainer container;
    KivSeg* segment = nullptr;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawKinDriverMarkerTest, SpheresStandAtTheMarkerAndItsTargetWithALineBetween) {
    ZEPDrawKinDriverMarker* track = Build("Track");
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(track->IsBuilt());
    EXPECT_EQ(track->GetLabelName(), "KDM");
    EXPECT_TRUE(track->MatchesFilter(FilterKinMeasures));

    ASSERT_NE(track->GetMarkerSphere(), nullptr);
    ASSERT_NE(track->GetTargetSphere(), nullptr);
    ExpectMarkerNear(track->GetMarkerSphere()->GetPosition(), Vec3d(1, 2, 3));
    ExpectMarkerNear(track->GetTargetSphere()->GetPosition(), Target(1.0));
    EXPECT_EQ(track->GetMarkerSphere()->GetSize(), 0.05);
    EXPECT_EQ(track->GetTargetSphere()->GetSize(), 0.05);
    EXPECT_EQ(track->GetMarkerSphere()->GetViewRecord(CommonView).diffuse, Vec3d(1, 0, 0));
    EXPECT_EQ(track->GetTargetSphere()->GetViewRecord(CommonView).diffuse, Vec3d(0, 0, 1));

    // The line from the marker to the target, width 1, in RGB1, and drawn so.
    ZEPPLine2D* line = track->GetLine();
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetPointCount(), 2u);
    ExpectMarkerNear(line->GetPoint(0), Vec3d(1, 2, 3));
    ExpectMarkerNear(line->GetPoint(1), Target(1.0));
    EXPECT_EQ(line->GetWidth(0), 1.0);
    EXPECT_EQ(line->GetWidth(1), 1.0);
    const DrawnLine drawn = Drawn(*line);
    ASSERT_EQ(drawn.vertices.size(), 2u);
    // The drawn vertices are floats: half an ulp of 3 in single precision at most.
    EXPECT_NEAR((drawn.vertices[1] - Target(1.0)).length(), 0.0, 1e-6);
    ASSERT_EQ(drawn.colours.size(), 2u);
    EXPECT_EQ(drawn.colours[0], Vec3d(1, 0, 0));

    // The label: the name and the driver's values, the segment's place less the target's.
    ASSERT_NE(track->GetLabel(), nullptr);
    EXPECT_EQ(track->GetLabel()->GetString(), "KDM\n-0.500000\n0.000000\n1.000000");
}

TEST_F(ZEPDrawKinDriverMarkerTest, TheLineFollowsTheDistanceBetweenMarkerAndTarget) {
    ZEPDrawKinDriverMarker* track = Build("Track");
    ASSERT_NE(track, nullptr);
    ZEPPLine2D* line = track->GetLine();
    ASSERT_NE(line, nullptr);
    // Each case moves the segment (the marker) and sets the time of the trajectory (the target).
    const struct {
        const char* name;
        Vec3d segment;
        double t;
        std::size_t points;
    } cases[] = {
        {"apart", Vec3d(1, 2, 3), 1.0, 2},
        {"met: the target starts on the segment", Vec3d(1, 2, 3), 0.0, 0},
        {"parted again", Vec3d(1, 2, 3), 0.5, 2},
        {"0.5e-4 apart, closer than the line's least length", Vec3d(1.00005, 2, 3), 0.0, 0},
        {"2e-4 apart", Vec3d(1.0002, 2, 3), 0.0, 2},
        {"the segment meets the target where the trajectory is", Target(0.8), 0.8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceSegment(c.segment);
        AtTime("Track", c.t);
        track->Update(true, false, false);
        EXPECT_EQ(line->GetPointCount(), c.points);
        EXPECT_EQ(Drawn(*line).vertices.size(), c.points) << "what the line draws";
        // The spheres follow in every case.
        ExpectMarkerNear(track->GetMarkerSphere()->GetPosition(), c.segment);
        ExpectMarkerNear(track->GetTargetSphere()->GetPosition(), Target(c.t));
        EXPECT_TRUE(track->GetTargetSphere()->IsVisible(CommonView));
    }
}

TEST_F(ZEPDrawKinDriverMarkerTest, ColoursAndSizeFollowTheDrawingAtEveryUpdate) {
    ZEPDrawKinDriverMarker* track = Build("Track");
    ASSERT_NE(track, nullptr);
    KivDrawKinMeasure* drawing = Drawing("Track");
    for (int i = 0; i < 3; ++i) {
        drawing->GetRGBMember(1).Data()[i] = i == 1 ? 1.0 : 0.0;
        drawing->GetRGBMember(3).Data()[i] = 0.5;
    }
    drawing->GetSize().Data()[0] = 0.1;
    track->Update(true, false, false);
    EXPECT_EQ(track->GetMarkerSphere()->GetViewRecord(CommonView).diffuse, Vec3d(0, 1, 0));
    EXPECT_EQ(track->GetTargetSphere()->GetViewRecord(CommonView).diffuse, Vec3d(0.5, 0.5, 0.5));
    EXPECT_EQ(track->GetMarkerSphere()->GetSize(), 0.1);
    EXPECT_EQ(track->GetTargetSphere()->GetSize(), 0.1);
    const DrawnLine drawn = Drawn(*track->GetLine());
    ASSERT_EQ(drawn.colours.size(), 2u);
    EXPECT_EQ(drawn.colours[1], Vec3d(0, 1, 0));
}

TEST_F(ZEPDrawKinDriverMarkerTest, EdgeCasesOfTheDrawing) {
    // Without a trajectory function the target is the origin.
    ZEPDrawKinDriverMarker* still = Build("Still");
    ASSERT_NE(still, nullptr);
    ExpectMarkerNear(still->GetMarkerSphere()->GetPosition(), Vec3d(1, 2, 3));
    ExpectMarkerNear(still->GetTargetSphere()->GetPosition(), Vec3d(0, 0, 0));
    EXPECT_EQ(still->GetMarkerSphere()->GetSize(), 0.02) << "the drawing's default size";
    EXPECT_EQ(still->GetLine()->GetPointCount(), 2u);

    // Line Off: the spheres alone, placed as ever.
    ZEPDrawKinDriverMarker* noLine = Build("NoLine");
    ASSERT_NE(noLine, nullptr);
    EXPECT_EQ(noLine->GetLine(), nullptr);
    ExpectMarkerNear(noLine->GetMarkerSphere()->GetPosition(), Vec3d(1, 2, 3));
    ExpectMarkerNear(noLine->GetTargetSphere()->GetPosition(), Target(1.0));
    EXPECT_EQ(noLine->GetChildren().size(), 4u) << "a label line, the label and the two spheres";

    // Without a drawing object: the container's x- and z-axis colours and a size of 0.02.
    KivKinDriverMarker* driver = Driver("Track");
    built.emplace_back(
        std::make_unique<ZEPDrawKinDriverMarker>(&container, nullptr, driver, nullptr, false, false));
    auto* bare = static_cast<ZEPDrawKinDriverMarker*>(built.back().get());
    bare->BuildGeometry(true);
    bare->Update(true, false, false);
    EXPECT_EQ(bare->GetMarkerSphere()->GetViewRecord(CommonView).diffuse, container.GetAxisColorX());
    EXPECT_EQ(bare->GetTargetSphere()->GetViewRecord(CommonView).diffuse, container.GetAxisColorZ());
    EXPECT_EQ(bare->GetMarkerSphere()->GetSize(), 0.02);
    ExpectMarkerNear(bare->GetTargetSphere()->GetPosition(), Target(1.0));
    ASSERT_NE(bare->GetLine(), nullptr);
    EXPECT_EQ(bare->GetLine()->GetPointCount(), 2u);

    // Without a driver: the update leaves the spheres where they were and draws no line.
    built.emplace_back(
        std::make_unique<ZEPDrawKinDriverMarker>(&container, nullptr, nullptr, nullptr, false, false));
    auto* orphan = static_cast<ZEPDrawKinDriverMarker*>(built.back().get());
    orphan->BuildGeometry(true);
    orphan->GetMarkerSphere()->SetPosition(Vec3d(4, 5, 6));
    orphan->Update(true, false, false);
    ExpectMarkerNear(orphan->GetMarkerSphere()->GetPosition(), Vec3d(4, 5, 6));
    EXPECT_EQ(orphan->GetLine()->GetPointCount(), 0u);
}

TEST_F(ZEPDrawKinDriverMarkerTest, AHiddenDrawingBuildsNothingUntilShownThroughTheMeasuresFilter) {
    KivDrawKinMeasure* drawing = Drawing("Hidden");
    ASSERT_NE(drawing, nullptr);
    built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
    auto* object = dynamic_cast<ZEPDrawKinDriverMarker*>(built.back().get());
    ASSERT_NE(object, nullptr);
    object->Update(true, false, false);
    EXPECT_FALSE(object->IsBuilt());
    EXPECT_TRUE(object->GetChildren().empty());
    EXPECT_EQ(object->GetMarkerSphere(), nullptr);
    for (int filter : {FilterSegments, FilterJoints})
        object->SetVisible(true, InteractiveView, filter);
    EXPECT_FALSE(object->IsBuilt());
    object->SetVisible(true, InteractiveView, FilterKinMeasures);
    ASSERT_TRUE(object->IsBuilt());
    object->Update(true, false, false);
    ASSERT_NE(object->GetMarkerSphere(), nullptr);
    ExpectMarkerNear(object->GetMarkerSphere()->GetPosition(), Vec3d(1, 2, 3));
    EXPECT_TRUE(object->GetMarkerSphere()->IsVisible(InteractiveView));
}

} // namespace
