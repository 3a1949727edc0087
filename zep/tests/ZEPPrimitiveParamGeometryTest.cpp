// The parametric-surface leaf without a GL context: the sampled grid of a sphere, the rebuild
// after a change of the surface and only then, degenerate parameter boxes and a surface that
// cannot be sampled yet.

#include "zep/primitives/ZEPPrimitiveParamGeometry.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PolygonMode>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

using namespace ZEP;

namespace {

// A sphere of radius r about the origin: u from -1 to 1 runs from pole to pole, v once round.
class SphereSource : public ParamSurfaceSource {
public:
    explicit SphereSource(double r) : radius(r) {}
    bool IsSampleable() const override { return sampleable; }
    std::array<double, 2> GetParamLowerBounds() const override { return lower; }
    std::array<double, 2> GetParamUpperBounds() const override { return upper; }
    Vec3d GetPoint(double u, double v) override {
        ++pointQueries;
        return Direction(u, v) * radius;
    }
    Vec3d GetNormal(double u, double v) override {
        ++normalQueries;
        return Direction(u, v);
    }
    std::int64_t GetChangeCount() const override { return changeCount; }

    static Vec3d Direction(double u, double v) {
        const double theta = (u + 1.0) * std::numbers::pi / 2.0, phi = (v + 1.0) * std::numbers::pi;
        return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    }

    double radius;
    bool sampleable = true;
    std::array<double, 2> lower{-1.0, -1.0};
    std::array<double, 2> upper{1.0, 1.0};
    std::int64_t changeCount = 1;
    int pointQueries = 0;
    int normalQueries = 0;
};

const osg::Vec3Array& Points(const ZEPPrimitiveParamGeometry& leaf) {
    return *static_cast<const osg::Vec3Array*>(leaf.GetGeometry()->getVertexArray());
}

const osg::Vec3Array& PointNormals(const ZEPPrimitiveParamGeometry& leaf) {
    return *static_cast<const osg::Vec3Array*>(leaf.GetGeometry()->getNormalArray());
}

GLsizei DrawnCorners(const ZEPPrimitiveParamGeometry& leaf) {
    EXPECT_EQ(leaf.GetGeometry()->getNumPrimitiveSets(), 1u);
    const auto* triangles = dynamic_cast<const osg::DrawArrays*>(leaf.GetGeometry()->getPrimitiveSet(0));
    EXPECT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    return triangles != nullptr ? triangles->getCount() : -1;
}

class ParamGeometryTest : public ::testing::Test {
protected:
    ZEPContainer container;
};

TEST_F(ParamGeometryTest, ASphereGivesItsGridCornersOnTheSphereWithRadialNormals) {
    for (const double r : {0.03, 1.0, 250.0}) {
        SCOPED_TRACE(r);
        SphereSource sphere(r);
        ZEPPrimitiveParamGeometry leaf(&container, nullptr, &sphere, Vec3d(1, 1, 1), Vec3d(0.65, 0.65, 0.65),
                                       true);
        EXPECT_EQ(ParamGridCorners, 5046);
        EXPECT_EQ(DrawnCorners(leaf), 5046);
        ASSERT_EQ(Points(leaf).size(), 5046u);
        ASSERT_EQ(PointNormals(leaf).size(), 5046u);
        EXPECT_EQ(leaf.GetGeometry()->getNormalBinding(), osg::Array::BIND_PER_VERTEX);
        EXPECT_EQ(sphere.pointQueries, 900);
        EXPECT_EQ(sphere.normalQueries, 900);
        EXPECT_EQ(leaf.GetTessellationCount(), 1);
        EXPECT_TRUE(leaf.IsGeometryBuilt());
        // Each coordinate is rounded to single precision once: the corner's distance from the
        // centre is off by at most √3 half-units in the last place of r.
        const double pointTolerance = 2.0 * FLT_EPSILON * r;
        const double normalTolerance = 2.0 * FLT_EPSILON;
        for (std::size_t c = 0; c < Points(leaf).size(); ++c) {
            const osg::Vec3d p(Points(leaf)[c]);
            const osg::Vec3d n(PointNormals(leaf)[c]);
            ASSERT_NEAR(p.length(), r, pointTolerance) << c;
            ASSERT_NEAR(n.length(), 1.0, normalTolerance) << c;
            // Radial: the normal is the corner's direction.
            ASSERT_NEAR((n - p / r).length(), 0.0, 4.0 * normalTolerance) << c;
        }
        // The first cell's corners, in order: (0, 0), (1, 0), (1, 1), then (0, 0), (1, 1), (0, 1).
        const double step = 2.0 / 29.0;
        const Vec3d expected[6] = {SphereSource::Direction(-1, -1) * r,
                                   SphereSource::Direction(-1 + step, -1) * r,
                                   SphereSource::Direction(-1 + step, -1 + step) * r,
                                   SphereSource::Direction(-1, -1) * r,
                                   SphereSource::Direction(-1 + step, -1 + step) * r,
                                   SphereSource::Direction(-1, -1 + step) * r};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR((osg::Vec3d(Points(leaf)[k]) - expected[k]).length(), 0.0, pointTolerance) << k;
    }
}

TEST_F(ParamGeometryTest, TheGridIsSampledAgainOnceAfterAChangeAtTheNextUpdateThatRebuildsGeometry) {
    SphereSource sphere(1.0);
    ZEPPrimitiveParamGeometry leaf(&container, nullptr, &sphere, Vec3d(1, 1, 1), Vec3d(0.65, 0.65, 0.65),
                                   true);
    const osg::Geometry* geometry = leaf.GetGeometry();
    ASSERT_EQ(leaf.GetTessellationCount(), 1);
    // Unchanged surface: updates only place the leaf.
    leaf.Update(true, true, true);
    leaf.Update(true, false, false);
    EXPECT_EQ(leaf.GetTessellationCount(), 1);
    EXPECT_EQ(sphere.pointQueries, 900);

    // A refit: radius 2 and a grown change count. An update that does not rebuild geometry
    // leaves the old grid; the next one that does samples once, the one after not again.
    sphere.radius = 2.0;
    sphere.changeCount = 2;
    leaf.Update(false, true, true);
    EXPECT_EQ(leaf.GetTessellationCount(), 1);
    EXPECT_NEAR(osg::Vec3d(Points(leaf)[100]).length(), 1.0, 2.0 * FLT_EPSILON);
    leaf.Update(true, false, false);
    leaf.Update(true, false, false);
    EXPECT_EQ(leaf.GetTessellationCount(), 2);
    EXPECT_EQ(leaf.GetBuiltChangeCount(), 2);
    EXPECT_EQ(sphere.pointQueries, 1800);
    EXPECT_NEAR(osg::Vec3d(Points(leaf)[100]).length(), 2.0, 4.0 * FLT_EPSILON);
    // The same drawable, with its state, takes the new grid.
    EXPECT_EQ(leaf.GetGeometry(), geometry);
    EXPECT_EQ(leaf.GetDrawable(), geometry);
    EXPECT_EQ(DrawnCorners(leaf), 5046);
    // The leaf itself stays unplaced: its parent carries pose and scale.
    EXPECT_TRUE(leaf.GetTransform()->getMatrix().isIdentity());
}

TEST_F(ParamGeometryTest, EqualBoundsGiveDegenerateTrianglesAndNoFailure) {
    struct Case {
        const char* name;
        std::array<double, 2> lower, upper;
    };
    const Case cases[] = {
        {"equal u", {0.25, -1.0}, {0.25, 1.0}},
        {"equal v", {-1.0, 0.5}, {1.0, 0.5}},
        {"both equal", {0.0, 0.0}, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSource sphere(1.0);
        sphere.lower = c.lower;
        sphere.upper = c.upper;
        ZEPPrimitiveParamGeometry leaf(&container, nullptr, &sphere, Vec3d(1, 1, 1), Vec3d(1, 1, 1), true);
        ASSERT_EQ(Points(leaf).size(), 5046u);
        EXPECT_EQ(DrawnCorners(leaf), 5046);
        for (std::size_t t = 0; t < 5046; t += 3) {
            const osg::Vec3f a = Points(leaf)[t], b = Points(leaf)[t + 1], d = Points(leaf)[t + 2];
            // Two corners of every triangle are one sample: no area at all.
            ASSERT_EQ(((b - a) ^ (d - a)).length(), 0.0f) << t;
            ASSERT_TRUE(std::isfinite(a.x()) && std::isfinite(b.y()) && std::isfinite(d.z()));
        }
        leaf.Update(true, false, false);
        EXPECT_EQ(leaf.GetTessellationCount(), 1);
    }
}

TEST_F(ParamGeometryTest, ASurfaceThatCannotBeSampledYetDrawsNothingUntilItCan) {
    SphereSource sphere(1.0);
    sphere.sampleable = false;
    ZEPPrimitiveParamGeometry leaf(&container, nullptr, &sphere, Vec3d(1, 1, 1), Vec3d(1, 1, 1), true);
    EXPECT_FALSE(leaf.IsGeometryBuilt());
    EXPECT_EQ(DrawnCorners(leaf), 0);
    EXPECT_EQ(sphere.pointQueries, 0);
    leaf.Update(true, false, false);
    EXPECT_EQ(leaf.GetTessellationCount(), 0);
    // Built at the first update after it can, though its change count did not grow.
    sphere.sampleable = true;
    leaf.Update(true, false, false);
    EXPECT_TRUE(leaf.IsGeometryBuilt());
    EXPECT_EQ(leaf.GetTessellationCount(), 1);
    EXPECT_EQ(DrawnCorners(leaf), 5046);
}

TEST_F(ParamGeometryTest, WireframeShowsEveryTriangleEdgeThroughThePolygonMode) {
    container.SetCurrentView(1);
    SphereSource sphere(1.0);
    ZEPPrimitiveParamGeometry leaf(&container, nullptr, &sphere, Vec3d(1, 1, 1), Vec3d(1, 1, 1), true);
    leaf.SetCurrentView(1);
    leaf.SetWireframe(true, CommonView);
    const auto* mode = dynamic_cast<const osg::PolygonMode*>(
        leaf.GetGeometry()->getOrCreateStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT_AND_BACK), osg::PolygonMode::LINE);
    // A resampled grid keeps the mode: the drawable and its state stay.
    sphere.changeCount = 5;
    leaf.Update(true, false, false);
    EXPECT_EQ(leaf.GetGeometry()->getOrCreateStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE),
              mode);
}

} // namespace
