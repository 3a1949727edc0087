// Polylines as lines and as tubes, without a GL context: the point lists, the strip and its
// width, redundant points, stipple, and the tube's rebuilds on opacity and selection.

#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/LineWidth>
#include <osg/Material>

#include <gtest/gtest.h>

using namespace ZEP;

namespace {

const Vec3d red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);

// The result is null when the line has no drawable or one that is not an osg::Geometry. A rebuild
// can replace the drawable, so the tests call this again instead of keeping the pointer.
osg::Geometry* Geometry(const ZEPPrimitive& line) {
    return dynamic_cast<osg::Geometry*>(line.GetDrawable());
}

TEST(ZEPPLine2D, OnePointShowsNothingAndTwoShowASegment) {
    ZEPContainer container;
    ZEPPLine2D line(&container, nullptr, 0, false);
    line.AppendPoint(Vec3d(0, 0, 0), 1.0, red);
    line.RebuildGeometry();
    // A single point makes no segment, so there is no drawable at all rather than an empty one.
    EXPECT_EQ(line.GetDrawable(), nullptr);
    line.AppendPoint(Vec3d(1, 0, 0), 1.0, green);
    line.RebuildGeometry();
    osg::Geometry* geometry = Geometry(line);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 2u);
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getNumIndices(), 2u);
    // Without lighting the points' colours appear as they are given; a line has no surface to
    // shade.
    EXPECT_EQ(line.GetGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    EXPECT_EQ(line.GetBoundingSpheres(false, 0).size(), 2u);
}

TEST(ZEPPLine2D, WidthsRepeatEarlierOnesAndTheLineTakesTheLargest) {
    ZEPContainer container;
    ZEPPLine2D line(&container, nullptr, 0, false);
    line.AppendPoint(Vec3d(0, 0, 0), 2.0, red);
    // A negative width makes the point take the width of an earlier one, here 2.0. GetWidth still
    // returns the stored -1, and GetEffectiveWidth resolves it.
    line.AppendPoint(Vec3d(1, 0, 0), -1.0, red);
    line.AppendPoint(Vec3d(2, 0, 0), 3.0, red);
    EXPECT_EQ(line.GetEffectiveWidth(1), 2.0);
    EXPECT_EQ(line.GetEffectiveWidth(2), 3.0);
    EXPECT_EQ(line.GetWidth(1), -1.0);
    // Index 3 is past the last point and is answered with -2, which can be told apart from the
    // stored -1.
    EXPECT_EQ(line.GetWidth(3), -2.0);
    line.RebuildGeometry();
    const auto* width = dynamic_cast<const osg::LineWidth*>(
        Geometry(line)->getStateSet()->getAttribute(osg::StateAttribute::LINEWIDTH));
    ASSERT_NE(width, nullptr);
    // osg::LineWidth applies to the whole geometry, so one strip cannot vary its width; the
    // largest of 2, 2 and 3 is used.
    EXPECT_EQ(width->getWidth(), 3.0f);
}

TEST(ZEPPLine2D, PointOperationsKeepTheListsTogether) {
    ZEPContainer container;
    ZEPPLine2D line(&container, nullptr, 0, false);
    EXPECT_TRUE(line.InsertPoint(Vec3d(1, 0, 0), 0, 1.0, red)); // at the count: appends
    // With one point in the list, index 1 would append, while 2 would leave a gap and is refused.
    EXPECT_FALSE(line.InsertPoint(Vec3d(2, 0, 0), 2, 1.0, red));
    // A negative index reports success although the list stays as it is, so the return value does
    // not prove that a point was added.
    EXPECT_TRUE(line.InsertPoint(Vec3d(3, 0, 0), -1, 1.0, red)); // inserts nothing
    // Inserting at 0 pushes (1, 0, 0) to index 1, where the SetPoint below replaces it.
    EXPECT_TRUE(line.InsertPoint(Vec3d(0, 0, 0), 0, 0.5, green));
    EXPECT_EQ(line.GetPointCount(), 2u);
    EXPECT_EQ(line.GetPoint(0), Vec3d(0, 0, 0));
    EXPECT_EQ(line.GetWidth(0), 0.5);
    EXPECT_TRUE(line.SetPoint(1, Vec3d(5, 0, 0), 2.0, blue));
    // Unlike InsertPoint, SetPoint does not accept an index equal to the count.
    EXPECT_FALSE(line.SetPoint(2, Vec3d(5, 0, 0), 2.0, blue));
    // An index out of range gives the origin, which a real point may also be; only the count tells
    // them apart.
    EXPECT_EQ(line.GetPoint(7), Vec3d(0, 0, 0));
    EXPECT_TRUE(line.RemovePoint(0));
    EXPECT_FALSE(line.RemovePoint(1));
    EXPECT_EQ(line.GetPoint(0), Vec3d(5, 0, 0));
    EXPECT_EQ(line.GetWidth(0), 2.0);
    ZEPPLine2D other(&container, nullptr, 1, false); // a subclass's mode: no point operations
    EXPECT_FALSE(other.AppendPoint(Vec3d(0, 0, 0), 1.0, red));
    EXPECT_FALSE(other.InsertPoint(Vec3d(0, 0, 0), 0, 1.0, red));
}

TEST(ZEPPLine2D, RedundantPointsGo) {
    // Each point's width and red component are its index, so the kept indices show that the
    // widths and colours went with their points.
    struct Case {
        const char* name;
        std::vector<Vec3d> points;
        std::vector<int> kept;
    };
    // The turn in the third case is about 0.0005 and the middle point goes; in the fourth it is
    // about 0.01 and the point stays, so the tolerance lies between the two.
    const Case cases[] = {
        {"straight run", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {0, 2, 3}},
        {"repeated point", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {0, 2}},
        {"nearly straight", {{0, 0, 0}, {1, 0, 0}, {2, 0.0005, 0}}, {0, 2}},
        {"a real turn", {{0, 0, 0}, {1, 0, 0}, {2, 0.01, 0}}, {0, 1, 2}},
    };
    ZEPContainer container;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPPLine2D line(&container, nullptr, 0, false);
        for (std::size_t i = 0; i < c.points.size(); ++i)
            line.AppendPoint(c.points[i], static_cast<double>(i), Vec3d(static_cast<double>(i), 0, 0));
        line.RemoveRedundantPoints();
        // A wrong count has to end the test here, as the loop below indexes by the expected count.
        ASSERT_EQ(line.GetPointCount(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(line.GetPoint(static_cast<int>(i)), c.points[c.kept[i]]);
            // For the repeated point the positions alone could not show which copy was kept. The
            // width can: 0 means the first one.
            EXPECT_EQ(line.GetWidth(static_cast<int>(i)), static_cast<double>(c.kept[i]));
        }
    }
}

TEST(ZEPPLine2D, StippleDashesAndColoursTakeTheOpacityOfTheLastRebuild) {
    ZEPContainer container;
    container.SetCurrentView(1);
    ZEPPLine2D line(&container, nullptr, 0, false);
    // The line has a current view of its own besides the container's. Both are set to 1, the view
    // whose opacity is changed below.
    line.SetCurrentView(1);
    line.AppendPoint(Vec3d(0, 0, 0), 1.0, red);
    line.AppendPoint(Vec3d(1, 0, 0), 1.0, green);
    line.SetStipple(true);
    // The stipple is found on the geode's state without any rebuild after SetStipple.
    const auto* stipple = dynamic_cast<const osg::LineStipple*>(
        line.GetGeode()->getStateSet()->getAttribute(osg::StateAttribute::LINESTIPPLE));
    ASSERT_NE(stipple, nullptr);
    // OpenGL reads the 16 bits from the lowest up: seven pixels drawn, then nine left out, with a
    // factor of 1 keeping each bit one pixel long.
    EXPECT_EQ(stipple->getPattern(), 0x007F);
    EXPECT_EQ(stipple->getFactor(), 1);
    EXPECT_EQ(line.GetGeode()->getStateSet()->getMode(GL_LINE_STIPPLE), osg::StateAttribute::ON);
    line.SetOpacity(0.5, 1, 0);
    line.Update(true, false, false);
    const auto* colours = dynamic_cast<const osg::Vec4Array*>(Geometry(line)->getColorArray());
    ASSERT_NE(colours, nullptr);
    // The second point keeps its green and takes the opacity as alpha.
    EXPECT_EQ((*colours)[1], osg::Vec4(0, 1, 0, 0.5f));
    line.SetOpacity(0.25, 1, 0); // no rebuild: the colours stay
    // The array fetched above is still the one in use, because changing the opacity of a flat line
    // does not by itself replace its geometry.
    EXPECT_EQ((*colours)[1], osg::Vec4(0, 1, 0, 0.5f));
}

TEST(ZEPPLine3D, DrawsALitTubeThatRebuildsOnOpacityAndSelection) {
    ZEPContainer container;
    container.SetCurrentView(2);
    // The container's own rebuild request is off, so the new geometries below come from the
    // opacity and selection changes themselves.
    container.SetRebuildGeometry(false);
    ZEPPLine3D tube(&container, nullptr, 0, false);
    tube.SetCurrentView(2);
    tube.AppendPoint(Vec3d(0, 0, 0), 0.2, red);
    // The second point repeats the width 0.2 of the first.
    tube.AppendPoint(Vec3d(1, 0, 0), -1.0, red);
    tube.RebuildGeometry();
    osg::Geometry* first = Geometry(tube);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getVertexArray()->getNumElements(), 26u);
    EXPECT_EQ(first->getNumPrimitiveSets(), 3u);
    EXPECT_EQ(tube.GetGeode()->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::ON);
    // With GL_NORMALIZE the normals are brought back to unit length after the transform, so
    // scaling does not distort the lighting.
    EXPECT_EQ(first->getStateSet()->getMode(GL_NORMALIZE), osg::StateAttribute::ON);

    tube.SetOpacity(0.5, 2, 0);
    osg::Geometry* second = Geometry(tube);
    // A different geometry without a call to RebuildGeometry or Update shows that the tube rebuilt
    // itself, where the flat line would have waited.
    ASSERT_NE(second, first);
    const auto* colours = dynamic_cast<const osg::Vec4Array*>(second->getColorArray());
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ((*colours)[0], osg::Vec4(1, 0, 0, 0.5f));

    container.SelectObject(&tube, 2, 0);
    osg::Geometry* selected = Geometry(tube);
    ASSERT_NE(selected, second);
    // The selection is made in view 2, the tube's current view, and the rebuilt geometry carries
    // the container's shared selection material.
    EXPECT_EQ(selected->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL),
              static_cast<osg::StateAttribute*>(container.GetSelectionMaterial()));
    container.ClearSelection();
    // Clearing the selection takes the material off again. The geometry is fetched anew, since the
    // one held in selected may have been replaced.
    EXPECT_EQ(Geometry(tube)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), nullptr);
}

} // namespace
