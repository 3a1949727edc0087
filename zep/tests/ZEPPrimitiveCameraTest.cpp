// The camera glyph without a GL context: its 20 segments for a picture ratio, its placement (a
// quarter turn about +y, so that it opens along -z), its bounding spheres, and what an update
// without RebuildGeometry leaves alone.

#include "zep/primitives/ZEPPrimitiveCamera.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Quat>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// The glyph's vertices are single precision: within float's rounding of numbers up to 2 (2.4e-7);
// placed by double matrices, 1e-6.
constexpr double CameraTolerance = 1e-6;

const osg::Vec3Array& GlyphVertices(const osg::Geometry& geometry) {
    return *dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
}

void ExpectPointNear(const Vec3d& actual, const Vec3d& expected, double tolerance = CameraTolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(ZEPPrimitiveCamera, TheFarRectangleHasThePicturesProportions) {
    struct Case {
        std::string name;
        double ratio;
        double width;  // along y
        double across; // along z: 1.34 times the width
    };
    const std::vector<Case> cases = {
        {"RatioOne", 1.0, 1.01, 1.3534},
        {"HalfHighAtUnitDistance", 0.5, 0.505, 0.6767},
        {"Flat", 0.0, 0.0, 0.0},
    };
    ZEPContainer container;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPPrimitiveCamera glyph(&container, nullptr, c.ratio, false);
        EXPECT_NEAR(glyph.GetWidth(), c.width, 1e-12);
        const osg::Vec3Array& vertices = GlyphVertices(*glyph.GetGeometry());
        ASSERT_EQ(vertices.size(), 40u);
        // One GL_LINES set of the indices 0 to 39 in order.
        ASSERT_EQ(glyph.GetGeometry()->getNumPrimitiveSets(), 1u);
        const auto* lines =
            dynamic_cast<const osg::DrawElementsUInt*>(glyph.GetGeometry()->getPrimitiveSet(0));
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->getMode(), static_cast<GLenum>(GL_LINES));
        std::vector<unsigned int> expected(40);
        for (unsigned int i = 0; i < 40; ++i)
            expected[i] = i;
        EXPECT_EQ(std::vector<unsigned int>(lines->begin(), lines->end()), expected);

        // The body: the box x from -1 to -0.001, y and z from -0.5 to 0.5 (vertices 1 to 24).
        for (unsigned int i = 0; i < 24; ++i) {
            EXPECT_TRUE(vertices[i].x() == -1.0f || vertices[i].x() == -0.001f) << i;
            EXPECT_EQ(std::abs(vertices[i].y()), 0.5f) << i;
            EXPECT_EQ(std::abs(vertices[i].z()), 0.5f) << i;
        }
        // Four rays from the apex (vertices 25 to 32), then the far rectangle (33 to 40), all
        // at x = 1 with half the extents.
        for (unsigned int i = 24; i < 32; i += 2) {
            ExpectPointNear(vertices[i], Vec3d(-0.001, 0, 0));
            EXPECT_EQ(vertices[i + 1].x(), 1.0f);
        }
        float yMax = 0, zMax = 0;
        for (unsigned int i = 24; i < 40; ++i) {
            if (i >= 32) {
                EXPECT_EQ(vertices[i].x(), 1.0f) << i;
            }
            yMax = std::max(yMax, std::abs(vertices[i].y()));
            zMax = std::max(zMax, std::abs(vertices[i].z()));
        }
        EXPECT_NEAR(2 * yMax, c.width, CameraTolerance);
        EXPECT_NEAR(2 * zMax, c.across, CameraTolerance);
        // Each rectangle edge joins two corners that differ in one coordinate.
        for (unsigned int i = 32; i < 40; i += 2) {
            const osg::Vec3 d = vertices[i + 1] - vertices[i];
            EXPECT_TRUE((d.y() == 0.0f) != (d.z() == 0.0f) || c.width == 0.0) << i;
        }
    }
}

TEST(ZEPPrimitiveCamera, ATenthScaledUnturnedGlyphLooksAlongMinusZ) {
    ZEPContainer container;
    ZEPPrimitiveCamera glyph(&container, nullptr, 1.0, false);
    // Until the camera's first update: a half turn about z.
    const EulerParameters initial = glyph.GetOrientation();
    EXPECT_EQ(initial, (EulerParameters{0.0, 0.0, 0.0, 1.0}));
    glyph.SetScale(Vec3d(0.1, 0.1, 0.1));
    glyph.SetOrientation({1.0, 0.0, 0.0, 0.0});
    glyph.SetPosition(Vec3d(0, 0, 0));
    glyph.Update(true, false, false);
    const osg::Matrixd& m = glyph.GetTransform()->getMatrix();
    // Row vectors times the matrix, as the glyph is drawn.
    ExpectPointNear(m.preMult(Vec3d(-0.001, 0, 0)), Vec3d(0, 0, 0.0001));
    ExpectPointNear(m.preMult(Vec3d(1, 0, 0)), Vec3d(0, 0, -0.1));
    // The body lies behind the eye, along +z.
    ExpectPointNear(m.preMult(Vec3d(-1, 0, 0)), Vec3d(0, 0, 0.1));
}

TEST(ZEPPrimitiveCamera, PlacementAndBoundingSpheresFollowTheRebuildOnly) {
    ZEPContainer container;
    ZEPPrimitiveCamera glyph(&container, nullptr, 0.5, false);
    const Vec3d scale(0.2, 0.3, 0.4), position(1, -2, 3);
    // A turn of 0.8 radians about (0, 0.6, 0.8).
    const double s = std::sin(0.4);
    const EulerParameters turn{std::cos(0.4), 0.0, 0.6 * s, 0.8 * s};
    glyph.SetScale(scale);
    glyph.SetOrientation(turn);
    glyph.SetPosition(position);
    glyph.Update(true, false, false);

    // The drawn point of a glyph point: scaled, a quarter turn about +y, turned, moved.
    const osg::Quat quarter(osg::PI_2, osg::Vec3d(0, 1, 0));
    const osg::Quat q(turn[1], turn[2], turn[3], turn[0]);
    const auto drawn = [&](const Vec3d& p) {
        const Vec3d scaled(p.x() * scale.x(), p.y() * scale.y(), p.z() * scale.z());
        return q * (quarter * scaled) + position;
    };
    const double w = 0.505 / 2, h = 1.34 * 0.505 / 2;
    const std::vector<Vec3d> corners = {{0, 0.5, 0.5},  {0, 0.5, -0.5},  {0, -0.5, 0.5},  {0, -0.5, -0.5},
                                        {-1, 0.5, 0.5}, {-1, 0.5, -0.5}, {-1, -0.5, 0.5}, {-1, -0.5, -0.5},
                                        {1, w, h},      {1, -w, h},      {1, w, -h},      {1, -w, -h}};
    const std::vector<BoundingSphere> spheres = glyph.GetBoundingSpheres(false, 0.0);
    ASSERT_EQ(spheres.size(), 12u);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectPointNear(spheres[i].centre, drawn(corners[i]));
        EXPECT_EQ(spheres[i].radius, 0.0);
        EXPECT_EQ(spheres[i].level, 0.0);
    }

    // Without RebuildGeometry nothing moves, whatever changed.
    const osg::Matrixd before = glyph.GetTransform()->getMatrix();
    glyph.SetPosition(Vec3d(9, 9, 9));
    glyph.SetScale(Vec3d(5, 5, 5));
    glyph.Update(false, true, true);
    EXPECT_EQ(glyph.GetTransform()->getMatrix(), before);
    ExpectPointNear(glyph.GetBoundingSpheres(false, 0.0)[8].centre, drawn(corners[8]));
}

} // namespace
