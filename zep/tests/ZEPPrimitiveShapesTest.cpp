// Circles, bounding boxes and pie slices without a GL context: their geometry, placement and
// bounding spheres.

#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <cmath>

using namespace ZEP;

namespace {

// Sines and cosines of single-precision vertices: within a float's rounding.
constexpr double FloatRounding = 1e-6;

// The geometry must hold a Vec3Array, since the cast result is dereferenced without a check; the
// reference is good only while the geometry keeps that array.
const osg::Vec3Array& ShapeVertices(const osg::Geometry& geometry) {
    return *dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
}

// A set of another kind than DrawElementsUInt gives an empty list, so a comparison with the
// expected indices fails as an ordinary test failure. The set number must lie below the geometry's
// number of primitive sets.
std::vector<unsigned int> IndicesOfSet(const osg::Geometry& geometry, unsigned int set) {
    const auto* elements = dynamic_cast<const osg::DrawElementsUInt*>(geometry.getPrimitiveSet(set));
    return elements != nullptr ? std::vector<unsigned int>(elements->begin(), elements->end())
                               : std::vector<unsigned int>{};
}

TEST(ZEPPrimitivePieSlice, StepsFollowTheAngle) {
    struct Case {
        double angle;
        int steps;
    };
    // Declared ahead of the slices, so it is destroyed after them.
    ZEPContainer container;
    // The expected counts fit one step plus one for each full 0.05 in the angle's magnitude: 1.0
    // gives 20 + 1 = 21, 0.05 gives 1 + 1 = 2, and 0 still gives 1. The sign does not change the
    // count.
    for (const Case& c : {Case{0.0, 1}, Case{-1.0, 21}, Case{0.05, 2}, Case{1.0, 21}}) {
        SCOPED_TRACE(c.angle);
        ZEPPrimitivePieSlice slice(&container, nullptr, Vec3d(1, 0, 0), false);
        slice.SetAngle(c.angle);
        slice.Update(false, false, false); // the new angle alone rebuilds
        const osg::Geometry* geometry = slice.GetGeometry();
        ASSERT_NE(geometry, nullptr);
        const osg::Vec3Array& vertices = ShapeVertices(*geometry);
        // Three vertices come before the arc, and an arc of n steps has n + 1 points. For the
        // angle 0.05 that makes 3 + 2 + 1 = 6 vertices.
        ASSERT_EQ(vertices.size(), static_cast<std::size_t>(3 + c.steps + 1));
        EXPECT_EQ(IndicesOfSet(*geometry, 0), (std::vector<unsigned int>{0, 1, 2, 0}));
        // Vertex 0 is the hub of the fan as well as the start and end of the first set. With two
        // steps the fan is 0, 3, 4, 5.
        std::vector<unsigned int> fan{0};
        for (int i = 0; i <= c.steps; ++i)
            fan.push_back(3 + i);
        EXPECT_EQ(IndicesOfSet(*geometry, 1), fan);
        EXPECT_EQ(geometry->getPrimitiveSet(1)->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
        // The arc has a radius of 0.8, starts at angle zero in vertex 3 and ends at the requested
        // angle itself, however the step count was rounded.
        const osg::Vec3& last = vertices.back();
        EXPECT_NEAR(last.x(), 0.8 * std::cos(c.angle), FloatRounding);
        EXPECT_NEAR(last.y(), 0.8 * std::sin(c.angle), FloatRounding); // clockwise below 0
        EXPECT_NEAR(vertices[3].x(), 0.8, FloatRounding);
        EXPECT_NEAR(vertices[3].y(), 0.0, FloatRounding);
    }
}

TEST(ZEPPrimitivePieSlice, TheFirstRebuildShowsTheSectorAndLaterOnesKeepItsState) {
    ZEPContainer container;
    ZEPPrimitivePieSlice slice(&container, nullptr, Vec3d(0, 1, 0), false);
    // There is no drawable until the first update builds one.
    EXPECT_EQ(slice.GetDrawable(), nullptr);
    slice.SetAngle(0.5);
    slice.Update(true, false, false);
    osg::Geometry* first = slice.GetGeometry();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slice.GetDrawable(), first);
    EXPECT_TRUE(slice.GetGeode()->containsDrawable(first));
    // Gives the first geometry a state set, so that there is something for the next rebuild to
    // carry over. This has to happen before that rebuild.
    osg::StateSet* state = first->getOrCreateStateSet();
    slice.SetScale(2.0);
    slice.Update(false, false, false);
    osg::Geometry* second = slice.GetGeometry();
    // From here on the first geometry serves only as an address to compare with; it is not
    // dereferenced again.
    ASSERT_NE(second, first);
    EXPECT_FALSE(slice.GetGeode()->containsDrawable(first));
    EXPECT_TRUE(slice.GetGeode()->containsDrawable(second));
    EXPECT_EQ(second->getStateSet(), state);
    // The new scale causes a rebuild and also lands in the transform's matrix.
    EXPECT_EQ(slice.GetTransform()->getMatrix(), osg::Matrixd::scale(2, 2, 2));
    slice.Update(false, true, true); // nothing new: stays
    EXPECT_EQ(slice.GetGeometry(), second);
}

TEST(ZEPPrimitiveBoundingBox, TakesTheTrackedExtentOrTheUnitCube) {
    ZEPContainer container;
    // A composite without children has no extent to track, which makes the box fall back to a cube
    // of edge 1 around the origin.
    ZEPCompositeObject empty(&container, nullptr, false, false);
    ZEPPrimitiveBoundingBox box(&container, nullptr, Vec3d(1, 1, 0), &empty, false);
    const auto& outline = ShapeVertices(*dynamic_cast<osg::Geometry*>(box.GetDrawable()));
    // Eight corners with three arms each and two end points per arm make 48 vertices. The first
    // arm runs from 0.25 to 0.5, a quarter of the unit edge.
    ASSERT_EQ(outline.size(), 48u);
    EXPECT_EQ(outline[0], osg::Vec3(0.25f, 0.5f, 0.5f)); // the first arm runs along x
    EXPECT_EQ(outline[1], osg::Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(outline[47], osg::Vec3(-0.5f, -0.5f, -0.5f));
    box.SetPosition(Vec3d(1, 0, 0));
    // The scalar part comes first, so this is no rotation: corner 0 ends at (0.5, 0.5, 0.5) + (1,
    // 0, 0) = (1.5, 0.5, 0.5).
    box.SetOrientation({1, 0, 0, 0});
    box.Update(true, false, false);
    EXPECT_EQ(box.GetSize(), Vec3d(1, 1, 1));
    const std::vector<BoundingSphere> corners = box.GetBoundingSpheres(false, 0);
    ASSERT_EQ(corners.size(), 8u);
    EXPECT_EQ(corners[0].centre, Vec3d(1.5, 0.5, 0.5));
    EXPECT_EQ(corners[7].centre, Vec3d(0.5, -0.5, -0.5));
    // The spheres are bare points at the corners, without a radius of their own.
    EXPECT_EQ(corners[0].radius, 0.0);
}

TEST(ZEPPrimitiveCircle, DrawsALoopAndPicksThroughAnInvisibleBand) {
    ZEPContainer container;
    ZEPPrimitiveCircle circle(&container, nullptr, false);
    const auto* loop = dynamic_cast<osg::Geometry*>(circle.GetDrawable());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(ShapeVertices(*loop).size(), 100u);
    EXPECT_EQ(loop->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINE_LOOP));
    const osg::Geometry* band = circle.GetPickBand();
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(ShapeVertices(*band).size(), 200u);
    // The band has one set per triangle, two for each of the 100 points of the loop.
    EXPECT_EQ(band->getNumPrimitiveSets(), 200u);
    // The last two triangles close the band: the indices 200 and 201 wrap round to 0 and 1, giving
    // 198, 199, 0 and 199, 1, 0.
    EXPECT_EQ(IndicesOfSet(*band, 198), (std::vector<unsigned int>{198, 199, 0}));
    EXPECT_EQ(IndicesOfSet(*band, 199), (std::vector<unsigned int>{199, 1, 0}));
    EXPECT_NE(band->getCullCallback(), nullptr); // never drawn
    // A cull callback acts only while culling for drawing, so the band has to stay in the geode
    // for an intersection test to meet it.
    EXPECT_TRUE(circle.GetGeode()->containsDrawable(band));
    EXPECT_EQ(circle.GetGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    circle.SetScale(0.5);
    circle.SetPosition(Vec3d(0, 0, 2));
    circle.Update(true, false, false);
    const std::vector<BoundingSphere> spheres = circle.GetBoundingSpheres(false, 0);
    ASSERT_EQ(spheres.size(), 1u);
    // The circle has a radius of 1 before scaling, so a scale of 0.5 gives exactly 0.5.
    EXPECT_EQ(spheres[0].radius, 0.5);
    EXPECT_EQ(spheres[0].centre, Vec3d(0, 0, 2));
}

} // namespace
