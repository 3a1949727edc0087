// Cylinders, cones and the geometry helpers that lay them along a direction, without a GL
// context.

#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPGeometry.h"

#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Quat>
#include <osg/StateSet>

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace ZEP;

namespace {

// A few dozen operations on numbers near 1: well inside 1e-12.
constexpr double CylinderTolerance = 1e-12;

void ExpectRotation(const EulerParameters& actual, const EulerParameters& expected) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], CylinderTolerance) << "parameter " << i;
}

TEST(ZEPGeometry, RotationBetweenVectorsEdgeCases) {
    ExpectRotation(RotationBetweenVectors(Vec3d(0, 0, 1), Vec3d(0, 0, -1)), {0, -1, 0, 0});
    ExpectRotation(RotationBetweenVectors(Vec3d(0.3, -2, 1), Vec3d(0.3, -2, 1)), {1, 0, 0, 0});
    const double half = std::sqrt(0.5);
    ExpectRotation(RotationBetweenVectors(Vec3d(0, 0, 1), Vec3d(2, 0, 0)), {half, 0, half, 0});
    ExpectRotation(RotationBetweenVectors(Vec3d(0, 0, 1), Vec3d(1, 0, 0)), {half, 0, half, 0});
    // Opposite along x: the half turn about x cross z (the smallest component of u).
    ExpectRotation(RotationBetweenVectors(Vec3d(3, 0, 0), Vec3d(-1, 0, 0)), {0, 0, -1, 0});
}

TEST(ZEPGeometry, RotationBetweenVectorsAgreesWithTheSceneLibraryOnRandomPairs) {
    std::mt19937 generator(20261214);
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    for (int pair = 0; pair < 200; ++pair) {
        const Vec3d u(coordinate(generator), coordinate(generator), coordinate(generator));
        const Vec3d v(coordinate(generator), coordinate(generator), coordinate(generator));
        const Vec3d uHat = u / u.length(), vHat = v / v.length();
        if (uHat * vHat < -0.999) // the half turn's axis is a choice: checked above
            continue;
        SCOPED_TRACE(pair);
        const EulerParameters e = RotationBetweenVectors(u, v);
        osg::Quat expected;
        expected.makeRotate(u, v);
        ExpectRotation(e, {expected.w(), expected.x(), expected.y(), expected.z()});
        const Vec3d turned = osg::Quat(e[1], e[2], e[3], e[0]) * uHat;
        EXPECT_NEAR((turned - vHat).length(), 0.0, CylinderTolerance);
    }
}

TEST(ZEPGeometry, LengthsAndNormalising) {
    EXPECT_DOUBLE_EQ(PointDistance(Vec3d(1, 2, 3), Vec3d(4, 6, 3)), 5.0);
    EXPECT_DOUBLE_EQ(VectorLength(Vec3d(0, 3, 4)), 5.0);
    Vec3d zero(0, 0, 0);
    EXPECT_FALSE(NormalizeVector(zero));
    EXPECT_EQ(zero, Vec3d(0, 0, 0));
    Vec3d v(0, 3, 4);
    EXPECT_TRUE(NormalizeVector(v));
    EXPECT_NEAR((v - Vec3d(0, 0.6, 0.8)).length(), 0.0, CylinderTolerance);
}

TEST(ZEPPrimitiveCone, PlacedAlongXSpansFromItsBaseToItsApex) {
    ZEPContainer container;
    ZEPPrimitiveCone cone(&container, nullptr, false);
    EXPECT_EQ(cone.GetRadius(), 0.0);
    EXPECT_EQ(cone.GetHeight(), 0.0);
    cone.SetRadius(0.04);
    cone.SetHeight(0.12);
    cone.SetPosition(Vec3d(0.91, 0, 0));
    cone.SetOrientation(RotationBetweenVectors(cone.GetAxis(), Vec3d(1, 0, 0)));
    cone.Update(false, true, true); // no rebuild, nothing marked: stays
    EXPECT_TRUE(cone.GetBoundingSpheres(false, 0).empty());
    cone.MarkGeometryChanged(true);
    cone.Update(false, false, false);
    EXPECT_FALSE(cone.IsGeometryChanged());
    const std::vector<BoundingSphere> spheres = cone.GetBoundingSpheres(false, 0);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_NEAR((spheres[0].centre - Vec3d(0.88, 0, 0)).length(), 0.0, CylinderTolerance); // base
    EXPECT_EQ(spheres[0].radius, 0.04);
    EXPECT_NEAR((spheres[1].centre - Vec3d(1.0, 0, 0)).length(), 0.0, CylinderTolerance); // apex
    EXPECT_EQ(spheres[1].radius, 0.0);
}

TEST(ZEPPrimitiveCylinder, ScalesRadiusAndHeightThenTurnsAndMoves) {
    ZEPContainer container;
    ZEPPrimitiveCylinder cylinder(&container, nullptr, false);
    EXPECT_EQ(cylinder.GetRadius(), 1.0);
    EXPECT_EQ(cylinder.GetHeight(), 1.0);
    EXPECT_NE(cylinder.GetDrawable(), nullptr);
    cylinder.SetRadius(0.1);
    cylinder.SetHeight(2.0);
    cylinder.SetPosition(Vec3d(1, 1, 1));
    cylinder.SetOrientation(RotationBetweenVectors(Vec3d(0, 0, 1), Vec3d(0, 1, 0)));
    cylinder.Update(true, false, false);
    const std::vector<BoundingSphere> spheres = cylinder.GetBoundingSpheres(false, 0);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_NEAR((spheres[0].centre - Vec3d(1, 0, 1)).length(), 0.0, CylinderTolerance);
    EXPECT_NEAR((spheres[1].centre - Vec3d(1, 2, 1)).length(), 0.0, CylinderTolerance);
    EXPECT_EQ(spheres[0].radius, 0.1);
    const Vec3d rim = Vec3d(1, 0, 0) * cylinder.GetTransform()->getMatrix();
    EXPECT_NEAR((rim - Vec3d(1, 1, 1)).length(), 0.1, CylinderTolerance);
}

// Every cylinder (cone) draws the one unit shape's triangles through a drawable of its own: the
// triangles are the unit shape's, spanning the unit radius and height about the origin, and one
// cylinder's colour is not the other's.
TEST(ZEPPrimitiveCylinder, ShapesShareTheUnitTrianglesAndKeepTheirOwnLook) {
    ZEPContainer container;
    ZEPPrimitiveCylinder first(&container, nullptr, false);
    ZEPPrimitiveCylinder second(&container, nullptr, false);
    ZEPPrimitiveCone cone(&container, nullptr, false);
    ZEPPrimitiveCone otherCone(&container, nullptr, false);
    const auto geometry = [](const ZEPPrimitive& primitive) {
        return dynamic_cast<const osg::Geometry*>(primitive.GetDrawable());
    };
    for (const auto& [a, b, halfHeight] :
         {std::tuple<ZEPPrimitive*, ZEPPrimitive*, double>{&first, &second, 0.5},
          std::tuple<ZEPPrimitive*, ZEPPrimitive*, double>{&cone, &otherCone, 0.75}}) {
        const osg::Geometry* one = geometry(*a);
        const osg::Geometry* other = geometry(*b);
        ASSERT_NE(one, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(one, other);
        ASSERT_NE(one->getVertexArray(), nullptr);
        EXPECT_EQ(one->getVertexArray(), other->getVertexArray());
        EXPECT_EQ(one->getNormalArray(), other->getNormalArray());
        ASSERT_GT(one->getNumPrimitiveSets(), 0u);
        EXPECT_EQ(one->getPrimitiveSet(0), other->getPrimitiveSet(0));
        EXPECT_NE(one->getStateSet(), other->getStateSet());
        const osg::BoundingBox& box = one->getBoundingBox();
        // The rim's polygon lies within its chords' sag of the unit circle.
        EXPECT_NEAR(box.xMax(), 1.0, 0.01);
        EXPECT_NEAR(box.yMin(), -1.0, 0.01);
        EXPECT_NEAR(box.zMax(), halfHeight, 1e-6);
    }
    // Coloured in the view the container shows.
    const int view = container.GetCurrentView();
    first.SetColor(Vec3d(1.0, 0.0, 0.0), 0.0, view);
    second.SetColor(Vec3d(0.0, 0.0, 1.0), 0.0, view);
    const osg::Material* red = first.GetMaterialAttribute();
    const osg::Material* blue = second.GetMaterialAttribute();
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_NE(red, blue);
    EXPECT_NEAR(red->getDiffuse(osg::Material::FRONT).r(), 1.0, 1e-6);
    EXPECT_NEAR(blue->getDiffuse(osg::Material::FRONT).r(), 0.0, 1e-6);
    EXPECT_EQ(geometry(first)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), red);
    EXPECT_EQ(geometry(second)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), blue);
}

// A cylinder's (cone's) drawable comes with the bound of the unit shape it draws: the box that its
// own vertices give, to the last bit, and the sphere around that box, before and after the
// primitive is sized and placed (the transform scales it, the drawable keeps the unit shape).
TEST(ZEPPrimitiveCylinder, DrawablesStartWithTheBoundOfTheirVertices) {
    ZEPContainer container;
    ZEPPrimitiveCylinder cylinder(&container, nullptr, false);
    ZEPPrimitiveCone cone(&container, nullptr, false);
    const auto checkBound = [](const ZEPPrimitive& primitive) {
        const auto* drawable = dynamic_cast<const osg::Geometry*>(primitive.GetDrawable());
        ASSERT_NE(drawable, nullptr);
        const osg::BoundingBox fromVertices = drawable->computeBoundingBox();
        ASSERT_TRUE(fromVertices.valid());
        const osg::BoundingBox& box = drawable->getBoundingBox();
        EXPECT_EQ(box._min, fromVertices._min);
        EXPECT_EQ(box._max, fromVertices._max);
        const osg::BoundingSphere& sphere = drawable->getBound();
        EXPECT_EQ(sphere.center(), fromVertices.center());
        EXPECT_EQ(sphere.radius(), fromVertices.radius());
    };
    for (ZEPPrimitive* primitive :
         {static_cast<ZEPPrimitive*>(&cylinder), static_cast<ZEPPrimitive*>(&cone)}) {
        SCOPED_TRACE(primitive == &cylinder ? "cylinder" : "cone");
        checkBound(*primitive);
    }
    cylinder.SetRadius(0.3);
    cylinder.SetHeight(2.0);
    cylinder.SetPosition(Vec3d(1.0, -2.0, 0.5));
    cylinder.Update(true, true, true);
    cone.SetRadius(0.2);
    cone.SetHeight(0.7);
    cone.Update(true, true, true);
    for (ZEPPrimitive* primitive :
         {static_cast<ZEPPrimitive*>(&cylinder), static_cast<ZEPPrimitive*>(&cone)}) {
        SCOPED_TRACE(primitive == &cylinder ? "placed cylinder" : "placed cone");
        checkBound(*primitive);
    }
}

} // namespace
