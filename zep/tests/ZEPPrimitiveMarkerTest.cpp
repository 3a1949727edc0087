// Markers and spheres without a GL context: the geometry of each point style, placement and
// the bounding spheres they frame the view with.

#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/ShapeDrawable>

#include <gtest/gtest.h>

using namespace ZEP;

namespace {

// Products and sums of a few small numbers: within a few ulps.
constexpr double MarkerTolerance = 1e-12;

// Runs one table of styles against a marker built fresh for each row, so that no geometry carries
// over from one style to the next.
TEST(ZEPPrimitiveMarker, EachStyleHasItsGeometry) {
    struct Case {
        int style;
        bool drawable;
        unsigned vertices; // of the line styles
    };
    // Styles 1 and 2 have a drawable that is not line geometry, hence a vertex count of 0; 0, 6
    // and -1 have no drawable at all.
    const Case cases[] = {{0, false, 0}, {1, true, 0}, {2, true, 0},  {3, true, 14},
                          {4, true, 6},  {5, true, 8}, {6, false, 0}, {-1, false, 0}};
    ZEPContainer container;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ZEPPrimitiveMarker marker(&container, nullptr, c.style, false);
        EXPECT_EQ(marker.GetDrawable() != nullptr, c.drawable);
        EXPECT_EQ(marker.GetGeode()->getNumDrawables(), c.drawable ? 1u : 0u);
        // Covers both kinds of row without lines. The continue matters: the assertion below would
        // otherwise end the whole test and leave the later styles unchecked.
        if (c.vertices == 0) {
            EXPECT_EQ(marker.GetLines(), nullptr);
            continue;
        }
        ASSERT_NE(marker.GetLines(), nullptr);
        const auto* points = dynamic_cast<const osg::Vec3Array*>(marker.GetLines()->getVertexArray());
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(points->size(), c.vertices);
        ASSERT_EQ(marker.GetLines()->getNumPrimitiveSets(), 1u);
        const osg::PrimitiveSet* lines = marker.GetLines()->getPrimitiveSet(0);
        EXPECT_EQ(lines->getMode(), static_cast<GLenum>(GL_LINES));
        // GL_LINES takes its vertices in separate pairs, so the 14 vertices of style 3 make 7
        // segments.
        EXPECT_EQ(lines->getNumPrimitives(), c.vertices / 2);
    }
}

TEST(ZEPPrimitiveMarker, WithoutGeometryStillFramesItsPositionAndIgnoresItsOrientation) {
    ZEPContainer container;
    for (int style : {0, 6}) {
        SCOPED_TRACE(style);
        ZEPPrimitiveMarker marker(&container, nullptr, style, false);
        marker.SetPosition(Vec3d(1, 2, 3));
        marker.SetSize(Vec3d(0.2, -0.6, 0.4));
        marker.SetOrientation({0.0, 1.0, 0.0, 0.0}); // a half turn about x: no effect
        // The second flag alone is enough to place a marker; the sphere test below needs the first
        // one.
        marker.Update(false, true, false);
        const std::vector<BoundingSphere> spheres = marker.GetBoundingSpheres(false, 0);
        ASSERT_EQ(spheres.size(), 1u);
        EXPECT_NEAR((spheres[0].centre - Vec3d(1, 2, 3)).length(), 0.0, MarkerTolerance);
        // Half the largest size by magnitude: |-0.6| / 2 = 0.3. The sign is dropped here but stays
        // in the matrix.
        EXPECT_NEAR(spheres[0].radius, 0.3, MarkerTolerance);
        // OSG multiplies row vectors, so the left factor acts first: scale, then translate. Had
        // the half turn been applied, the diagonal would read 0.2, 0.6, -0.4.
        const osg::Matrixd expected = osg::Matrixd::scale(0.2, -0.6, 0.4) * osg::Matrixd::translate(1, 2, 3);
        EXPECT_EQ(marker.GetTransform()->getMatrix(), expected);
    }
}

TEST(ZEPPrimitiveSphere, SizeAndScaleMakeTheBoundingRadius) {
    ZEPContainer container;
    ZEPPrimitiveSphere sphere(&container, nullptr, false);
    sphere.SetSize(2.0);
    sphere.SetScale(Vec3d(1, 3, 1));
    sphere.SetPosition(Vec3d(0.5, 0, 0));
    sphere.Update(false, true, true); // no rebuild: nothing moves
    EXPECT_TRUE(sphere.GetBoundingSpheres(false, 0).empty());
    sphere.Update(true, false, false);
    const std::vector<BoundingSphere> spheres = sphere.GetBoundingSpheres(false, 0);
    ASSERT_EQ(spheres.size(), 1u);
    // The size acts as a radius and is not halved as a marker's is: 2 times the largest scale, 3,
    // gives 6.
    EXPECT_NEAR(spheres[0].radius, 6.0, MarkerTolerance);
    EXPECT_NEAR((spheres[0].centre - Vec3d(0.5, 0, 0)).length(), 0.0, MarkerTolerance);
    // The orientation (0, 0, 1, 1), normalised, turns z onto y: the tall y axis lies along z.
    const osg::Vec3d tall = osg::Vec3d(0, 1, 0) * sphere.GetTransform()->getMatrix() - Vec3d(0.5, 0, 0);
    // No orientation is set in this test, so the one named above is the starting value. The unit y
    // axis grows to 2 * 3 = 6 before it is turned.
    EXPECT_NEAR((tall - Vec3d(0, 0, 6)).length(), 0.0, MarkerTolerance);
}

TEST(ZEPPrimitiveSphere, AnExtraMatrixSitsBetweenScaleAndRotationAndNullKeepsIt) {
    ZEPContainer container;
    ZEPPrimitiveSphere sphere(&container, nullptr, false);
    // The scalar comes first, so this is the identity. The starting orientation, a half turn about
    // (0, 1, 1), would send x to -x.
    sphere.SetOrientation({1.0, 0.0, 0.0, 0.0});
    const double stretch[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    sphere.SetExtraMatrix(stretch);
    // If null cleared the matrix, x would end at 0.5 instead of 1.
    sphere.SetExtraMatrix(nullptr);
    EXPECT_TRUE(sphere.HasExtraMatrix());
    sphere.SetSize(0.5);
    sphere.Update(true, false, false);
    const osg::Vec3d x = osg::Vec3d(1, 0, 0) * sphere.GetTransform()->getMatrix();
    EXPECT_NEAR((x - Vec3d(1, 0, 0)).length(), 0.0, MarkerTolerance); // 0.5 scaled, then stretched 2
}

TEST(ZEPPrimitiveSphere, TheDetailRatioReusesItsHints) {
    ZEPContainer container;
    ZEPPrimitiveSphere sphere(&container, nullptr, false);
    auto* drawable = dynamic_cast<osg::ShapeDrawable*>(sphere.GetDrawable());
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getTessellationHints(), nullptr);
    sphere.SetDetailRatio(0.4);
    const osg::TessellationHints* hints = drawable->getTessellationHints();
    ASSERT_NE(hints, nullptr);
    EXPECT_FLOAT_EQ(hints->getDetailRatio(), 0.4f);
    sphere.SetDetailRatio(0.7);
    // The same pointer shows that the hints are changed in place, so the new ratio can be read
    // through the old pointer.
    EXPECT_EQ(drawable->getTessellationHints(), hints);
    EXPECT_FLOAT_EQ(hints->getDetailRatio(), 0.7f);
}

} // namespace
