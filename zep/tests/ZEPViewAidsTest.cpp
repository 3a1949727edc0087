// The viewing aids without a GL context: the zoom box's corners and geometry, the global
// reference's lines, the trackball's wire sphere and transform, and the pivot point's sphere.

#include "zep/interaction/ZEPGlobalRef.h"
#include "zep/interaction/ZEPPivotPoint.h"
#include "zep/interaction/ZEPTrackball.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/MatrixTransform>
#include <osg/Projection>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace ZEP;

namespace {

// NaN compares unequal to itself, so a corner given the same NaN twice still differs from what is
// stored.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each test gets its own container with view 1 already current. The aids are locals of the test
// body, so they are destroyed before the container they point to.
struct Aids : ::testing::Test {
    Aids() { container.SetCurrentView(1); }
    ZEPContainer container;
};

// The cast is unchecked: the geometry must already have a vertex array, and it must be a
// Vec3Array. The result is a copy, so it does not follow later updates of the geometry.
std::vector<osg::Vec3> VertexList(const osg::Geometry& geometry) {
    const auto* array = static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    return std::vector<osg::Vec3>(array->begin(), array->end());
}

// --- Zoom box ----------------------------------------------------------------------------------

TEST_F(Aids, ZoomBoxCornersMarkTheGeometryChangedOnlyWhenTheyMove) {
    // The expected flag depends on the rows above, since the corners carry over. The box starts
    // with corners (0.2, 0.2) and (0.8, 0.8), so the first row moves nothing; the second moves to
    // (0.5, 0.6) and the third repeats it. In the rows with NaN a repeat counts as a move again,
    // even though the other coordinate is unchanged.
    struct Step {
        bool first;
        double x;
        double y;
        bool changes;
    };
    // Each step on a fresh box after the step before it; geometryChanged is cleared between.
    const Step steps[] = {
        {false, 0.8, 0.8, false}, {false, 0.5, 0.6, true}, {false, 0.5, 0.6, false},
        {true, 0.2, 0.2, false},  {true, 0.2, 0.3, true},  {true, nan, 0.3, true},
        {true, nan, 0.3, true},   {false, 0.5, nan, true}, {false, 0.5, nan, true},
    };
    // One box lives through the whole loop.
    ZEPZoomBox box(&container, nullptr, false);
    for (const Step& step : steps) {
        // Cleared before every step, so the flag read below reports this step alone and not an
        // earlier move.
        box.MarkGeometryChanged(false);
        if (step.first)
            box.SetFirstCorner(step.x, step.y);
        else
            box.SetSecondCorner(step.x, step.y);
        EXPECT_EQ(box.IsGeometryChanged(), step.changes) << step.first << " " << step.x << " " << step.y;
    }
}

TEST_F(Aids, ZoomBoxDrawsItsOutlineAndFillThroughTheCorners) {
    ZEPZoomBox box(&container, nullptr, false);
    // There is no geometry until GetNode has been called, so the order of these checks matters.
    EXPECT_EQ(box.GetGeometry(), nullptr);
    EXPECT_EQ(box.GetNode(), static_cast<osg::Node*>(box.GetProjection()));
    ASSERT_NE(box.GetGeometry(), nullptr);
    // An absolute frame ignores the matrices of the nodes above it, so camera movement does not
    // carry the box along.
    EXPECT_EQ(box.GetTransform()->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);

    box.SetSecondCorner(0.5, 0.6);
    EXPECT_TRUE(box.IsGeometryChanged());
    // With all three flags false, the moved corner alone is enough to bring the vertices up to
    // date, and the update clears the mark.
    box.Update(false, false, false);
    EXPECT_FALSE(box.IsGeometryChanged());
    const osg::Geometry& geometry = *box.GetGeometry();
    // The first corner is still at its initial (0.2, 0.2). The order runs round the rectangle: x
    // changes first, then y, then x back.
    const std::vector<osg::Vec3> corners{{0.2f, 0.2f, 0}, {0.5f, 0.2f, 0}, {0.5f, 0.6f, 0}, {0.2f, 0.6f, 0}};
    std::vector<osg::Vec3> expected = corners;
    // The four corners are stored twice, 0 to 3 for the outline and 4 to 7 for the fill, which
    // lets the same position have a different colour in each.
    expected.insert(expected.end(), corners.begin(), corners.end());
    EXPECT_EQ(VertexList(geometry), expected);

    ASSERT_EQ(geometry.getNumPrimitiveSets(), 3u);
    struct Set {
        GLenum mode;
        std::vector<unsigned> indices;
    };
    // The strip returns to index 0 to close the outline. The two triangles share the diagonal from
    // 4 to 6 and together cover the rectangle.
    const Set sets[] = {
        {GL_LINE_STRIP, {0, 1, 2, 3, 0}}, {GL_TRIANGLES, {4, 5, 6}}, {GL_TRIANGLES, {4, 6, 7}}};
    for (unsigned i = 0; i < 3; ++i) {
        const auto* elements = dynamic_cast<const osg::DrawElementsUInt*>(geometry.getPrimitiveSet(i));
        ASSERT_NE(elements, nullptr);
        EXPECT_EQ(elements->getMode(), sets[i].mode);
        EXPECT_EQ(std::vector<unsigned>(elements->begin(), elements->end()), sets[i].indices);
    }
    // The outline black, the fill in the colour at opacity 0.3.
    const auto* colours = static_cast<const osg::Vec4Array*>(geometry.getColorArray());
    ASSERT_EQ(colours->size(), 8u);
    EXPECT_EQ((*colours)[0], osg::Vec4(0, 0, 0, 1));
    EXPECT_EQ((*colours)[7], osg::Vec4(0.976f, 0.796f, 0.325f, 0.3f));
    const auto* stipple = dynamic_cast<const osg::LineStipple*>(
        geometry.getStateSet()->getAttribute(osg::StateAttribute::LINESTIPPLE));
    ASSERT_NE(stipple, nullptr);
    EXPECT_EQ(stipple->getPattern(), 0x007F);
    // OSG draws render bins in ascending order, so 101 comes after the default opaque bin 0 and
    // transparent bin 10.
    EXPECT_EQ(box.GetGeode()->getStateSet()->getBinNumber(), 101);

    // All three flags, no corner moved: the same geometry.
    box.Update(true, true, true);
    // Compares addresses: the geometry object must not have been replaced, which also keeps the
    // reference taken above valid.
    EXPECT_EQ(box.GetGeometry(), &geometry);
}

TEST_F(Aids, ZoomBoxOfACornerClickedTwiceHasNoSize) {
    ZEPZoomBox box(&container, nullptr, false);
    // Called for its effect: it builds the geometry that is read below.
    box.GetNode();
    box.SetFirstCorner(0.4, 0.3);
    box.SetSecondCorner(0.4, 0.3);
    box.Update(false, false, false);
    for (const osg::Vec3& vertex : VertexList(*box.GetGeometry()))
        EXPECT_EQ(vertex, osg::Vec3(0.4f, 0.3f, 0.0f));
}

// --- Global reference ------------------------------------------------------------------------

TEST_F(Aids, GlobalReferenceDrawsThreeUnitLinesFromTheOriginWhateverTheModel) {
    ZEPGlobalRef globalRef(&container, nullptr, false);
    EXPECT_EQ(globalRef.GetNode(), static_cast<osg::Node*>(globalRef.GetTransform()));
    const auto* geometry = dynamic_cast<const osg::Geometry*>(globalRef.GetDrawable());
    ASSERT_NE(geometry, nullptr);
    // The origin appears three times because GL_LINES takes vertices in separate pairs, so six
    // indices give three lines.
    EXPECT_EQ(VertexList(*geometry),
              (std::vector<osg::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}}));
    const auto* lines = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(0));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->getMode(), GL_LINES);
    EXPECT_EQ(lines->size(), 6u);
    EXPECT_EQ(globalRef.GetCurrentRecord().diffuse, Vec3d(0.5, 0.5, 0.5));
    // A mode that was never set reads as INHERIT, so this requires lighting to be switched off
    // explicitly.
    EXPECT_EQ(globalRef.GetGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    globalRef.SetPosition(Vec3d(5, 5, 5));
    globalRef.Update(true, true, true);
    // Neither the position nor any update flag may reach the matrix; the lines stay at the origin.
    EXPECT_TRUE(globalRef.GetTransform()->getMatrix().isIdentity());
}

// --- Trackball ---------------------------------------------------------------------------------

TEST_F(Aids, TrackballIsA1600VertexWireSphereOf800Segments) {
    ZEPTrackball trackball(&container, nullptr, false);
    // Unlike the zoom box, the sphere can be read without calling GetNode first.
    const osg::Geometry& geometry = *trackball.GetGeometry();
    const std::vector<osg::Vec3> vertices = VertexList(geometry);
    ASSERT_EQ(vertices.size(), 1600u);
    const auto* lines = dynamic_cast<const osg::DrawElementsUInt*>(geometry.getPrimitiveSet(0));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->getMode(), GL_LINES);
    // Two indices make one segment, so 1600 indices give 800.
    EXPECT_EQ(lines->size() / 2, 800u);
    // Every vertex on the unit sphere (single-precision sines and cosines: a few ulp of 1).
    for (const osg::Vec3& vertex : vertices)
        ASSERT_NEAR(vertex.length(), 1.0f, 1e-6f);
    const auto* colours = static_cast<const osg::Vec4Array*>(geometry.getColorArray());
    ASSERT_EQ(colours->size(), 1600u);
    // Narrowed to float because the colour array stores floats and the comparison is exact.
    const auto grey = static_cast<float>(DefaultGrey);
    EXPECT_EQ((*colours)[0], osg::Vec4(grey, grey, grey, 1.0f));
    EXPECT_EQ(trackball.GetGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    EXPECT_EQ(trackball.GetBackGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
}

TEST_F(Aids, TrackballFollowsANewSizeAtTheNextUpdateWhateverTheFlags) {
    ZEPTrackball trackball(&container, nullptr, false);
    trackball.GetNode();
    EXPECT_DOUBLE_EQ(trackball.GetTransform()->getMatrix()(0, 0), 1.0);
    trackball.SetSize(2.5);
    trackball.SetPosition(Vec3d(1, 2, 3));
    trackball.Update(false, false, false);
    const osg::Matrixd& matrix = trackball.GetTransform()->getMatrix();
    EXPECT_DOUBLE_EQ(matrix(0, 0), 2.5);
    EXPECT_DOUBLE_EQ(matrix(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(matrix(2, 2), 2.5);
    // The translation is (1, 2, 3) and not (2.5, 5, 7.5): scaling comes before placing, so the
    // size does not move the centre.
    EXPECT_EQ(matrix.getTrans(), osg::Vec3d(1, 2, 3));
    // The sphere's bound, scaled and placed: radius about 2.5 around the position.
    const std::vector<BoundingSphere> spheres = trackball.GetBoundingSpheres(false, 0.0);
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_NEAR((spheres[0].centre - Vec3d(1, 2, 3)).length(), 0.0, 1e-5);
}

// --- Pivot point -------------------------------------------------------------------------------

TEST_F(Aids, PivotPointMadeVisibleTwiceMakesItsSphereOnce) {
    ZEPPivotPoint pivot(&container, nullptr, false, false);
    // Both container flags are cleared after construction, so finding them set at the end shows
    // that the calls in between raised them.
    container.SetRebuildGeometry(false);
    container.SetSceneChanged(false);
    EXPECT_EQ(pivot.GetSphere(), nullptr);
    pivot.SetVisible(true, 1, 0);
    pivot.SetVisible(false, 1, 0);
    // The second showing has to reuse the sphere of the first; another one would show up as a
    // second child below.
    pivot.SetVisible(true, 2, 0);
    ASSERT_NE(pivot.GetSphere(), nullptr);
    EXPECT_EQ(pivot.GetChildren().size(), 1u);
    EXPECT_EQ(pivot.GetSphere()->GetParent(), &pivot);
    EXPECT_TRUE(pivot.GetSphere()->IsPart());
    EXPECT_EQ(pivot.GetSphere()->GetCurrentRecord().diffuse, Vec3d(0.6, 0.6, 0.6));
    EXPECT_TRUE(container.GetRebuildGeometry());
    EXPECT_TRUE(container.IsSceneChanged());
    // Its node is in the group already.
    EXPECT_EQ(pivot.GetGroup()->getNumChildren(), 1u);
}

TEST_F(Aids, PivotPointIgnoresTheCompositeRotation) {
    ZEPPivotPoint pivot(&container, nullptr, false, false);
    pivot.SetRotation({0.0, 1.0, 0.0, 0.0});
    pivot.SetScale(Vec3d(0.1, 0.2, 0.3));
    pivot.SetPosition(Vec3d(4, 5, 6));
    pivot.Update(false, false, false);
    // OSG applies the left factor first: (1, 1, 1) scales to (0.1, 0.2, 0.3) and then moves to
    // (4.1, 5.2, 6.3). The rotation set above has no factor here, and three different scales would
    // reveal swapped axes.
    const osg::Matrixd expected = osg::Matrixd::scale(0.1, 0.2, 0.3) * osg::Matrixd::translate(4, 5, 6);
    EXPECT_EQ(pivot.GetTransform()->getMatrix(), expected);
}

} // namespace
