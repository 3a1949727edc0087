// Parametric surfaces in the model view, on a loaded model: the grid of a sphere and its
// normals, where the scene object puts it (scale, frame rotation and position), its sampling
// again after a change of the surface and only then, the wire frame and the hidden drawing.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/surfaces/KivDrawParamSurf.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/surfaces/ZEPDrawParamSurf.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPPrimitiveParamGeometry.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PolygonMode>

#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace ZEP;

class ZEPDrawParamSurfTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("param_surf_drawing.kiv")).has_value()) << log.Text();
        segment = dynamic_cast<KivSeg*>(Find("S"));
        ASSERT_NE(segment, nullptr);
        // At (1, 2, 3), turned 30° about y.
        Place({1.0, 2.0, 3.0}, std::numbers::pi / 6.0);
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    void Place(const std::array<double, 3>& r, double angleAboutY) {
        const double coordinates[7] = {
            r[0], r[1], r[2], std::cos(angleAboutY / 2), 0.0, std::sin(angleAboutY / 2), 0.0};
        segment->SetPosCoordinates(coordinates);
    }
    ZEPDrawParamSurf* Build(const char* path) {
        auto* drawing = dynamic_cast<KivDrawParamSurf*>(Find(path));
        EXPECT_NE(drawing, nullptr) << path;
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawParamSurf*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    // Where the scene puts a grid corner: the scene object's matrix (OSG's row vectors).
    static osg::Vec3d Placed(const ZEPDrawParamSurf& object, const osg::Vec3f& corner) {
        return osg::Vec3d(corner) * object.GetTransform()->getMatrix();
    }
    // R · (s ⊙ p) + r with the segment's axes (row by row) and position.
    osg::Vec3d Expected(const osg::Vec3f& p, const std::array<double, 3>& s) const {
        const double* axes = segment->GetAxes();
        const double* r = segment->GetPosition();
        const double q[3] = {s[0] * p.x(), s[1] * p.y(), s[2] * p.z()};
        osg::Vec3d out;
        for (int i = 0; i < 3; ++i)
            out[i] = axes[3 * i] * q[0] + axes[3 * i + 1] * q[1] + axes[3 * i + 2] * q[2] + r[i];
        return out;
    }

    KivSeg* segment = nullptr;
    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

const osg::Vec3Array& Points(const ZEPPrimitiveParamGeometry& leaf) {
    return *static_cast<const osg::Vec3Array*>(leaf.GetGeometry()->getVertexArray());
}

const osg::Vec3Array& Normals(const ZEPPrimitiveParamGeometry& leaf) {
    return *static_cast<const osg::Vec3Array*>(leaf.GetGeometry()->getNormalArray());
}

// Compositions of a rotation, a scale below 3 and a translation of order 1 on coordinates of
// order 1, in double: a few units in the last place.
constexpr double PlacementTolerance = 1e-12;

TEST_F(ZEPDrawParamSurfTest, ASphereIsDrawnAsItsGridOnTheSphereWithRadialNormalsWhereItsFrameIs) {
    ZEPDrawParamSurf* object = Build("S.Ball.viewSurface");
    ASSERT_NE(object, nullptr);
    ZEPPrimitiveParamGeometry* leaf = object->GetSurfacePrimitive();
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(object->GetPrimitive(), nullptr);
    ASSERT_EQ(Points(*leaf).size(), 5046u);
    ASSERT_EQ(Normals(*leaf).size(), 5046u);
    EXPECT_TRUE(object->IsVisible(CommonView));
    EXPECT_EQ(object->GetColour(), Vec3d(0.65, 0.65, 0.65));
    EXPECT_FALSE(leaf->GetViewRecord(CommonView).wireframe);
    // Single-precision corners of a sphere of radius 0.4: within √3 half-units in the last place.
    const double r = 0.4;
    for (std::size_t c = 0; c < Points(*leaf).size(); ++c) {
        const osg::Vec3d p(Points(*leaf)[c]), n(Normals(*leaf)[c]);
        ASSERT_NEAR(p.length(), r, 2.0 * FLT_EPSILON * r) << c;
        ASSERT_NEAR((n - p / r).length(), 0.0, 8.0 * FLT_EPSILON) << c;
    }
    // Every corner lands at R · (ScaleXYZ ⊙ p) + r.
    const std::array<double, 3> scale{2.0, 1.0, 0.5};
    for (std::size_t c = 0; c < Points(*leaf).size(); c += 97)
        ASSERT_NEAR((Placed(*object, Points(*leaf)[c]) - Expected(Points(*leaf)[c], scale)).length(), 0.0,
                    PlacementTolerance)
            << c;
    EXPECT_EQ(object->GetScale(), Vec3d(2.0, 1.0, 0.5));
    EXPECT_EQ(object->GetPosition(), Vec3d(1.0, 2.0, 3.0));
}

TEST_F(ZEPDrawParamSurfTest, ARefitResamplesOnceAtTheNextUpdateWhileScaleAndPoseOnlyMoveTheGrid) {
    ZEPDrawParamSurf* object = Build("S.Ball.viewSurface");
    ASSERT_NE(object, nullptr);
    ZEPPrimitiveParamGeometry* leaf = object->GetSurfacePrimitive();
    auto* ball = dynamic_cast<KivSurfSphere*>(Find("S.Ball"));
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(leaf->GetTessellationCount(), 1);
    const std::int64_t before = ball->GetChangeCount();

    // A new scale and a new pose: the grid stays, the scene object's matrix follows.
    auto* drawing = dynamic_cast<KivDrawParamSurf*>(Find("S.Ball.viewSurface"));
    drawing->GetScaleXYZ().Data()[0] = 1.0;
    drawing->GetScaleXYZ().Data()[1] = 3.0;
    drawing->GetScaleXYZ().Data()[2] = 1.5;
    Place({-0.5, 0.25, 4.0}, -std::numbers::pi / 3.0);
    object->Update(true, false, false);
    EXPECT_EQ(leaf->GetTessellationCount(), 1);
    EXPECT_EQ(ball->GetChangeCount(), before);
    for (std::size_t c = 0; c < Points(*leaf).size(); c += 101)
        ASSERT_NEAR(
            (Placed(*object, Points(*leaf)[c]) - Expected(Points(*leaf)[c], {1.0, 3.0, 1.5})).length(), 0.0,
            PlacementTolerance)
            << c;

    // A design update behind the radius rebuilds the surface: the grid follows at the next update
    // that rebuilds geometry, once.
    auto* radius = dynamic_cast<KivVar*>(Find("R"));
    ASSERT_NE(radius, nullptr);
    std::unique_ptr<AData> changed = radius->NewDataCopy();
    ASSERT_EQ(changed->SetDouble(0.7, 0), IKivano::IADataDone);
    ASSERT_EQ(radius->SetValue(changed.get(), false), 0);
    app->GetMainFolder().ReevaluateValues();
    ASSERT_GT(ball->GetChangeCount(), before);
    object->Update(false, true, true);
    EXPECT_EQ(leaf->GetTessellationCount(), 1);
    EXPECT_NEAR(osg::Vec3d(Points(*leaf)[300]).length(), 0.4, 2.0 * FLT_EPSILON * 0.4);
    object->Update(true, false, false);
    object->Update(true, true, true);
    EXPECT_EQ(leaf->GetTessellationCount(), 2);
    EXPECT_EQ(leaf->GetBuiltChangeCount(), ball->GetChangeCount());
    for (std::size_t c = 0; c < Points(*leaf).size(); c += 7)
        ASSERT_NEAR(osg::Vec3d(Points(*leaf)[c]).length(), 0.7, 2.0 * FLT_EPSILON * 0.7) << c;
}

TEST_F(ZEPDrawParamSurfTest, TheWireFrameSwitchShowsTriangleEdgesAndVisibleOffHidesTheDrawing) {
    ZEPDrawParamSurf* object = Build("S.Wire.viewSurface");
    ASSERT_NE(object, nullptr);
    ZEPPrimitiveParamGeometry* leaf = object->GetSurfacePrimitive();
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->GetViewRecord(CommonView).wireframe);
    leaf->SetCurrentView(CommonView);
    const auto* mode = dynamic_cast<const osg::PolygonMode*>(
        leaf->GetGeometry()->getOrCreateStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT_AND_BACK), osg::PolygonMode::LINE);
    EXPECT_FALSE(object->IsVisible(CommonView));
    // Hidden but built: 5046 corners at radius 0.1.
    ASSERT_EQ(Points(*leaf).size(), 5046u);
    EXPECT_NEAR(osg::Vec3d(Points(*leaf)[17]).length(), 0.1, 2.0 * FLT_EPSILON * 0.1);
}

} // namespace
