// The glyphs that the mechanical drawings reuse, without a GL context: the box, the general joint
// with its quaternion helpers, the arrow and the rotation indicator.

#include "zep/primitives/ZEPArrow.h"
#include "zep/primitives/ZEPGeneralJoint.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveBox.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/primitives/ZEPQuaternion.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Matrixd>
#include <osg/Quat>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

using namespace ZEP;

namespace {

// A few dozen operations on numbers near 1 in double precision.
constexpr double GlyphTolerance = 1e-12;
// The glyphs' quarter turns are written with six decimals (0.707107): their products carry an
// error of about 1e-6 relative to exact turns.
constexpr double QuarterTurnTolerance = 2e-6;

// The check is on the distance between the points, so the tolerance bounds the whole offset and
// not each coordinate on its own.
void ExpectPointAt(const Vec3d& actual, const Vec3d& expected, double tolerance) {
    EXPECT_NEAR((actual - expected).length(), 0.0, tolerance)
        << "actual (" << actual.x() << ", " << actual.y() << ", " << actual.z() << ")";
}

// Vector times matrix is osg's row-vector order: the translation sits in the matrix's last row and
// is applied too, so the result is a placed point and not just a turned direction.
Vec3d Apply(const osg::Matrixd& matrix, const Vec3d& point) {
    return point * matrix;
}

// --- Box -----------------------------------------------------------------------------------------

TEST(ZEPPrimitiveBox, IsABarAlongItsOwnXCentredOnItsPosition) {
    ZEPContainer container;
    ZEPPrimitiveBox box(&container, nullptr, true);
    EXPECT_EQ(box.GetSize(), Vec3d(1, 1, 1));
    box.SetSize(Vec3d(2, 0.1, 0.1));
    box.SetPosition(Vec3d(1, 2, 3));
    // The first flag is the one that asks for a rebuild. Size and position set above are only
    // stored until then, so the matrix is still the identity.
    box.Update(false, true, true); // no rebuild asked: the transform stays
    EXPECT_TRUE(box.GetTransform()->getMatrix().isIdentity());
    box.Update(true, false, false);
    const osg::Matrixd& matrix = box.GetTransform()->getMatrix();
    // The matrix carries the size as a scale of a unit box. The middle of its +x face, 0.5,
    // becomes 0.5 * 2 = 1 and then 1 + 1 = 2 with the position.
    ExpectPointAt(Apply(matrix, Vec3d(0.5, 0, 0)), Vec3d(2, 2, 3), GlyphTolerance);
    // An edge point checks the thin sides too: x is -0.5 * 2 + 1 = 0, y is 0.5 * 0.1 + 2 = 2.05
    // and z is 3.05.
    ExpectPointAt(Apply(matrix, Vec3d(-0.5, 0.5, 0.5)), Vec3d(0, 2.05, 3.05), GlyphTolerance);
    EXPECT_EQ(box.GetBoundingSpheres(false, 0).size(), 8u);
    // Turned a quarter about z, the bar lies along y.
    box.SetOrientation({std::sqrt(0.5), 0, 0, std::sqrt(0.5)});
    // The mark stands in for the rebuild flag: the Update that follows passes false for it and
    // must still pick up the new orientation.
    box.MarkGeometryChanged(true);
    box.Update(false, false, false);
    // The half length 1 now points along y, so the face's middle moves from (2, 2, 3) to (1, 2 +
    // 1, 3).
    ExpectPointAt(Apply(box.GetTransform()->getMatrix(), Vec3d(0.5, 0, 0)), Vec3d(1, 3, 3), GlyphTolerance);
}

// --- Quaternions ---------------------------------------------------------------------------------

TEST(ZEPQuaternion, MatrixAgreesWithTheSceneLibraryForRandomUnitQuaternions) {
    // A fixed seed repeats the same samples on each run, so a failure can be reproduced from the
    // sample number in its message.
    std::mt19937 generator(68);
    std::normal_distribution<double> normal;
    for (int sample = 0; sample < 200; ++sample) {
        // Normally distributed components, once divided by their norm, spread evenly over all
        // rotations. The division also matters for the matrix check, which is made for unit
        // quaternions.
        EulerParameters q{normal(generator), normal(generator), normal(generator), normal(generator)};
        const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& e : q)
            e /= norm;
        const auto r = QuatToMatrix(q);
        // osg's matrices act on row vectors: the transpose of the column-vector rotation.
        const osg::Matrixd expected = osg::Matrixd::rotate(osg::Quat(q[1], q[2], q[3], q[0]));
        // The indices are swapped on the osg side only, which does the transposing; r keeps rows
        // first.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r[i][j], expected(j, i), GlyphTolerance) << sample << ": " << i << j;
        // The product agrees with osg's (which multiplies in the other order).
        EulerParameters p{normal(generator), normal(generator), normal(generator), normal(generator)};
        // p is not normalised, so the product's length is that of p and its components can exceed
        // 1. That is why the four checks below allow 1e-11 instead of the tighter tolerance.
        const EulerParameters pq = QuatProduct(p, q);
        // EulerParameters hold the scalar part first while osg::Quat takes it last, hence the
        // order 1, 2, 3, 0 in both constructors.
        const osg::Quat osgPq = osg::Quat(q[1], q[2], q[3], q[0]) * osg::Quat(p[1], p[2], p[3], p[0]);
        EXPECT_NEAR(pq[0], osgPq.w(), 1e-11);
        EXPECT_NEAR(pq[1], osgPq.x(), 1e-11);
        EXPECT_NEAR(pq[2], osgPq.y(), 1e-11);
        EXPECT_NEAR(pq[3], osgPq.z(), 1e-11);
        // A unit quaternion's conjugate times itself is the identity, whose scalar part is 1. With
        // p in place of q this would give the square of its length instead.
        const EulerParameters cq = QuatConjugateProduct(q, q);
        EXPECT_NEAR(cq[0], 1.0, GlyphTolerance);
    }
}

// --- General joint -------------------------------------------------------------------------------

struct Frame : ZEPGlyphFrame {
    // The pose is the identity until a test writes these fields, which it does before the glyph's
    // Update.
    Vec3d position{0, 0, 0};
    EulerParameters orientation{1, 0, 0, 0};
    Vec3d GetGlyphPosition() const override { return position; }
    EulerParameters GetGlyphOrientation() const override { return orientation; }
};

// An empty size stands for a joint that can give no estimate, and it is what a test gets unless it
// assigns one.
struct Joint : ZEPGlyphJoint {
    std::optional<double> size;
    std::optional<double> GetGlyphSizeEstimate() const override { return size; }
};

// The six inputs and the six expected values follow the same order, D, L, L1, L2, G1, G2. A zero
// input asks for the default.
struct JointCase {
    const char* name;
    std::optional<double> sizeEstimate;
    double d, l, l1, l2, g1, g2;
    double expectedD, expectedL, expectedL1, expectedL2, expectedG1, expectedG2;
};

// The defaults build on each other. D is 0.16 for an estimate of 1, or 0.1 without one; L is 2 D;
// L1 and L2 take L; G1 is 0.04 D; G2 takes G1. In the third case L1 is therefore the given 0.7 and
// not 2 * 0.5, and G2 is the given G1, 0.01.
TEST(ZEPGeneralJoint, DefaultsForDimensionsLeftAtZero) {
    const JointCase cases[] = {
        {"all defaults, size 1", 1.0, 0, 0, 0, 0, 0, 0, 0.16, 0.32, 0.32, 0.32, 0.0064, 0.0064},
        {"no mechanical object", std::nullopt, 0, 0, 0, 0, 0, 0, 0.1, 0.2, 0.2, 0.2, 0.004, 0.004},
        {"set values stay", 1.0, 0.5, 0.7, 0, 0.3, 0.01, 0, 0.5, 0.7, 0.7, 0.3, 0.01, 0.01},
    };
    for (const JointCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPContainer container;
        Frame frame1, frame2;
        Joint joint;
        joint.size = c.sizeEstimate;
        // After the frames come the axis index and the kinds of the rod, the first outer part, the
        // second outer part and the centre, and then the six dimensions.
        ZEPGeneralJoint glyph(&joint, &frame1, &frame2, 0, 1, 0, 0, 0, c.d, c.l, c.l1, c.l2, c.g1, c.g2,
                              &container, nullptr, false, false);
        glyph.Update(true, false, false);
        EXPECT_NEAR(glyph.GetD(), c.expectedD, GlyphTolerance);
        EXPECT_NEAR(glyph.GetL(), c.expectedL, GlyphTolerance);
        EXPECT_NEAR(glyph.GetL1(), c.expectedL1, GlyphTolerance);
        EXPECT_NEAR(glyph.GetL2(), c.expectedL2, GlyphTolerance);
        EXPECT_NEAR(glyph.GetG1(), c.expectedG1, GlyphTolerance);
        EXPECT_NEAR(glyph.GetG2(), c.expectedG2, GlyphTolerance);
    }
}

TEST(ZEPGeneralJoint, ADimensionSetBackToZeroTakesItsDefaultAgain) {
    ZEPContainer container;
    Frame frame1, frame2;
    Joint joint;
    joint.size = 1.0;
    ZEPGeneralJoint glyph(&joint, &frame1, &frame2, 0, 1, 0, 0, 0, 0.3, 0, 0, 0, 0, 0, &container, nullptr,
                          false, false);
    glyph.Update(true, false, false);
    // L follows the D that was given, 2 * 0.3 = 0.6, and not the 0.16 that the estimate would lead
    // to.
    EXPECT_NEAR(glyph.GetL(), 0.6, GlyphTolerance);
    glyph.SetD(0);
    // L has to be zeroed as well as D, because zero is the request for a default. With the
    // estimate of 1 they become 0.16 and 2 * 0.16 = 0.32.
    glyph.SetL(0);
    glyph.Update(true, false, false);
    EXPECT_NEAR(glyph.GetD(), 0.16, GlyphTolerance);
    EXPECT_NEAR(glyph.GetL(), 0.32, GlyphTolerance);
    // No rebuild asked: nothing changes.
    glyph.SetD(0);
    glyph.Update(false, false, false);
    // Defaults are filled in by a rebuild and not by the setter, so until then the getter returns
    // the raw zero.
    EXPECT_EQ(glyph.GetD(), 0.0);
}

TEST(ZEPGeneralJoint, PartsSpanTheAxisAndTheCentreFollowsTheFirstFrame) {
    ZEPContainer container;
    Frame frame1, frame2;
    frame2.position = Vec3d(1, 2, 3);
    frame1.position = Vec3d(1.25, 2, 3); // slid 0.25 along the axis
    Joint joint;
    ZEPGeneralJoint glyph(&joint, &frame1, &frame2, 0, ZEPGeneralJoint::RodCylinder,
                          ZEPGeneralJoint::OuterCylinder, ZEPGeneralJoint::OuterCylinder,
                          ZEPGeneralJoint::CentreCylinder, 0.1, 0.2, 0.3, 0.4, 0.05, 0.06, &container,
                          nullptr, false, false);
    // This has to stop the test on failure, since the rod is dereferenced further down.
    ASSERT_NE(glyph.GetRodCylinder(), nullptr);
    EXPECT_EQ(glyph.GetRodBox(), nullptr);
    // One rod, two outer parts and one centre part; the centre comes third in the list, after two
    // of the others.
    EXPECT_EQ(glyph.GetChildren().size(), 4u);
    EXPECT_EQ(glyph.GetChildren()[2], glyph.GetCentreCylinder());
    glyph.Update(true, false, false);
    // The rod runs from the first outer part's far end to the second's, plus 0.05 D.
    const double rodLength = 0.3 + 0.4 + 0.2 + 0.05 + 0.06 + 0.005;
    EXPECT_NEAR(glyph.GetRodCylinder()->GetHeight(), rodLength, GlyphTolerance);
    // This is the middle of the rod's span without the extra length: (-0.45 + 0.56) / 2 = 0.055.
    // It is off zero because the two outer parts and the two gaps differ.
    const double s = (0.4 - 0.3 - 0.05 + 0.06) * 0.5;
    // Measured from the middle of the centre part's length L = 0.2, each side adds half of L, its
    // gap and its outer length: -(0.1 + 0.05 + 0.3) = -0.45 and 0.1 + 0.06 + 0.4 = 0.56.
    const double firstEnd = -0.05 - 0.3 - 0.1, secondEnd = 0.1 + 0.06 + 0.4;
    // The extra 0.005 is shared by both ends. With a length of 1.015 the rod runs from 0.055 -
    // 0.5075 = -0.4525 to 0.5625, which is the end expected from the matrix below.
    EXPECT_NEAR(s - rodLength / 2, firstEnd - 0.0025, GlyphTolerance);
    EXPECT_NEAR(s + rodLength / 2, secondEnd + 0.0025, GlyphTolerance);
    // The cylinders lie along the glyph's x axis (their own z turned by the quarter turn).
    const osg::Matrixd rod = glyph.GetRodCylinder()->GetTransform()->getMatrix();
    // The matrix scales a cylinder of height 1, so local z = 0.5 is its end. That it lands at
    // positive x also fixes the sense of the quarter turn.
    ExpectPointAt(Apply(rod, Vec3d(0, 0, 0.5)), Vec3d(secondEnd + 0.0025, 0, 0), QuarterTurnTolerance);
    const osg::Matrixd outer1 = glyph.GetOuter1Cylinder()->GetTransform()->getMatrix();
    ExpectPointAt(Apply(outer1, Vec3d(0, 0, -0.5)), Vec3d(firstEnd, 0, 0), QuarterTurnTolerance);
    // The centre part sits at the first frame's origin.
    ExpectPointAt(glyph.GetCentreCylinder()->GetPosition(), Vec3d(0.25, 0, 0), GlyphTolerance);
    // The offset is the first frame's origin seen from the second: 1.25 - 1 = 0.25 along the axis.
    EXPECT_NEAR(glyph.GetLocalOffset().x(), 0.25, GlyphTolerance);
    // The glyph as a whole is placed at the second frame, (1, 2, 3). The slide of the first frame
    // moves the centre part inside the glyph and leaves this transform alone.
    ExpectPointAt(Apply(glyph.GetTransform()->getMatrix(), Vec3d(0, 0, 0)), Vec3d(1, 2, 3), GlyphTolerance);
}

TEST(ZEPGeneralJoint, AxisIndexOneLaysTheGlyphAlongTheFramesY) {
    ZEPContainer container;
    Frame frame1, frame2;
    // The second frame turned a quarter about x: its y axis is the global z.
    frame2.orientation = {std::sqrt(0.5), std::sqrt(0.5), 0, 0};
    frame1.orientation = frame2.orientation;
    // Since the turned y axis is the global z, this is a slide of 0.4 along the joint's axis.
    frame1.position = Vec3d(0, 0, 0.4);
    Joint joint;
    ZEPGeneralJoint glyph(&joint, &frame1, &frame2, 1, 0, 1, 1, 1, 0.1, 0, 0, 0, 0, 0, &container, nullptr,
                          false, false);
    glyph.Update(true, false, false);
    const osg::Matrixd& matrix = glyph.GetTransform()->getMatrix();
    // The glyph is always modelled along its own x. Axis index 1 turns that x onto the second
    // frame's y, which here is the global z.
    ExpectPointAt(Apply(matrix, Vec3d(1, 0, 0)), Vec3d(0, 0, 1), QuarterTurnTolerance);
    // The offset is measured in the glyph's turned axes, so the global z of 0.4 shows up as x.
    EXPECT_NEAR(glyph.GetLocalOffset().x(), 0.4, QuarterTurnTolerance);
    // Equal orientations: the centre box is not turned against the outer parts.
    const EulerParameters centre = glyph.GetCentreBox()->GetOrientation();
    // A quaternion and its negative are the same rotation, so a scalar part of either 1 or -1
    // means no turn.
    EXPECT_NEAR(std::abs(centre[0]), 1.0, QuarterTurnTolerance);
}

TEST(ZEPGeneralJoint, KindsOutsideTheTablesCreateNoPart) {
    ZEPContainer container;
    Frame frame1, frame2;
    // The joint may be null; D then takes the same 0.1 as for a joint without an estimate. Rod
    // kind 2 and outer kind 3 match no part, while centre kind 2 makes two spheres, the only
    // children.
    ZEPGeneralJoint spheres(nullptr, &frame1, &frame2, 0, 2, 3, 3, 2, 0, 0, 0, 0, 0, 0, &container, nullptr,
                            false, false);
    EXPECT_EQ(spheres.GetChildren().size(), 2u);
    ASSERT_NE(spheres.GetCentreSphere1(), nullptr);
    spheres.Update(true, false, false);
    // The size 0.05 is half of the default D, 0.1.
    EXPECT_NEAR(spheres.GetCentreSphere1()->GetSize(), 0.05, GlyphTolerance);
    ExpectPointAt(spheres.GetCentreSphere2()->GetPosition(), Vec3d(0, 0, 0.0001), GlyphTolerance);
    ZEPGeneralJoint rodOnly(nullptr, &frame1, &frame2, 2, 0, 3, 3, 3, 0, 0, 0, 0, 0, 0, &container, nullptr,
                            false, false);
    EXPECT_EQ(rodOnly.GetChildren().size(), 1u);
    EXPECT_NE(rodOnly.GetRodBox(), nullptr);
}

// --- Arrow ---------------------------------------------------------------------------------------

TEST(ZEPArrow, ShaftAndHeadsByStyle) {
    // A head is 3 w long and the second one sits 2 w behind the first, so the shaft loses 0.3 for
    // one head and 0.5 for two: lengths 2.0, 1.7 and 1.5.
    const double l = 2.0, w = 0.1;
    const struct {
        int style;
        double shaft;
        int cones;
    } cases[] = {{0, l, 0}, {1, l - 3 * w, 1}, {2, l - 5 * w, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ZEPContainer container;
        // The vector passed here is the colour, not the direction, which has its own setter below.
        ZEPArrow arrow(&container, nullptr, Vec3d(1, 0, 0), c.style, false, false, false);
        // Construction makes no parts. They appear on the first show, so the part getters are of
        // use only after SetVisible.
        EXPECT_TRUE(arrow.GetChildren().empty());
        arrow.SetVisible(true, CommonView, FilterAll); // builds on first show
        ASSERT_TRUE(arrow.IsBuilt());
        // The shaft and the thin line are there in all three styles; the cones come on top.
        EXPECT_EQ(arrow.GetChildren().size(), 2u + c.cones);
        arrow.SetLength(l);
        arrow.SetHeadWidth(w);
        arrow.SetValueLength(3.0);
        arrow.SetDirection(Vec3d(0, 1, 0));
        arrow.Update(true, false, false);
        EXPECT_NEAR(arrow.GetShaft()->GetHeight(), c.shaft, GlyphTolerance);
        // The shaft starts at the arrow's origin and a cylinder is positioned by its middle, hence
        // half its length along the direction.
        ExpectPointAt(arrow.GetShaft()->GetPosition(), Vec3d(0, c.shaft / 2, 0), GlyphTolerance);
        // The thin line runs to the value length, past the solid arrow.
        ASSERT_EQ(arrow.GetLine()->GetPointCount(), 2u);
        ExpectPointAt(arrow.GetLine()->GetPoint(1), Vec3d(0, 3, 0), GlyphTolerance);
        if (c.cones >= 1) {
            // A cone's origin lies a quarter of its height above the base, so the apex is 0.75 of
            // the height ahead of it: the position is 2 - 0.75 * 0.3 = 1.775.
            ExpectPointAt(arrow.GetHead()->GetPosition(), Vec3d(0, l - 0.75 * 3 * w, 0), GlyphTolerance);
            EXPECT_NEAR(arrow.GetHead()->GetHeight(), 3 * w, GlyphTolerance);
            // The head's apex is at the arrow's length.
            arrow.GetHead()->Update(true, false, false);
            // In the cone's own unit-height coordinates the apex is at z = 0.75. The matrix is
            // read after the head's own rebuild, so it holds the height and place set by the
            // arrow.
            ExpectPointAt(Apply(arrow.GetHead()->GetTransform()->getMatrix(), Vec3d(0, 0, 0.75)),
                          Vec3d(0, l, 0), GlyphTolerance);
        }
        // The second head is at 1.775 - 0.2 = 1.575. For a cone 0.3 high the base is 0.075 lower,
        // at 1.5, just where the shaft of style 2 ends.
        if (c.cones == 2)
            ExpectPointAt(arrow.GetSecondHead()->GetPosition(), Vec3d(0, l - 0.75 * 3 * w - 2 * w, 0),
                          GlyphTolerance);
        // A second show builds nothing more.
        EXPECT_FALSE(arrow.OnFirstShow());
    }
}

TEST(ZEPArrow, TipConeAndLargeStyles) {
    ZEPContainer container;
    // Style 0 has no heads of its own, so what shortens the shaft below is the tip cone alone.
    ZEPArrow tipped(&container, nullptr, Vec3d(1, 0, 0), 0, true, false, false);
    tipped.SetTipColor(Vec3d(0, 0, 1));
    tipped.SetVisible(true, CommonView, FilterAll);
    tipped.SetLength(1.0);
    tipped.SetHeadWidth(0.1);
    tipped.SetDirection(Vec3d(1, 0, 0));
    tipped.Update(true, false, false);
    ASSERT_NE(tipped.GetTipCone(), nullptr);
    // The tip cone is 1.49 w = 0.149 high. Its position is 1 - 0.75 * 0.149 = 0.88825 and the
    // shaft ends at its base, 0.851.
    ExpectPointAt(tipped.GetTipCone()->GetPosition(), Vec3d(1.0 - 0.75 * 1.49 * 0.1, 0, 0), GlyphTolerance);
    EXPECT_NEAR(tipped.GetShaft()->GetHeight(), 1.0 - 1.49 * 0.1, GlyphTolerance);
    EXPECT_EQ(tipped.GetTipCone()->GetViewRecord(CommonView).diffuse, Vec3d(0, 0, 1));
    EXPECT_EQ(tipped.GetShaft()->GetViewRecord(CommonView).diffuse, Vec3d(1, 0, 0));
    // For style 3 not even the shaft and the line are made, yet the arrow counts as built.
    ZEPArrow none(&container, nullptr, Vec3d(1, 0, 0), 3, false, false, false);
    none.SetVisible(true, CommonView, FilterAll);
    EXPECT_TRUE(none.IsBuilt());
    EXPECT_TRUE(none.GetChildren().empty());
}

// --- Rotation indicator --------------------------------------------------------------------------

TEST(ZEPRotation, ShowsOnlyTheSlicesOfNonZeroAngles) {
    ZEPContainer container;
    ZEPRotation rotation(&container, nullptr, Vec3d(0, 1, 0), 0, false, false);
    rotation.SetRadius(0.2);
    rotation.SetVisible(true, CommonView, FilterAll);
    ASSERT_TRUE(rotation.IsBuilt());
    // Three slices and three labels, one of each per axis.
    ASSERT_EQ(rotation.GetChildren().size(), 6u);
    EXPECT_EQ(rotation.GetLabel(1)->GetString(), "y");
    // Labels stand at 1.1 times the radius, 0.22 for 0.2, and their characters are a fifth of the
    // radius high, 0.04.
    ExpectPointAt(rotation.GetLabel(1)->GetPosition(), Vec3d(0, 0.22, 0), GlyphTolerance);
    ExpectPointAt(rotation.GetLabel(0)->GetPosition(), Vec3d(0, 0, -0.22), GlyphTolerance);
    EXPECT_NEAR(rotation.GetLabel(0)->GetCharacterSize(), 0.04, GlyphTolerance);
    const struct {
        std::vector<double> angles;
        bool shown[3];
    } cases[] = {{{0, 0.5, 0}, {false, true, false}},
                 {{0.0009, 0, -0.0009}, {false, false, false}},
                 {{0.3, 0, -0.2}, {true, false, true}}};
    // One indicator goes through all the cases, so a slice shown by one case must be hidden again
    // by the next: slice 1 in the second.
    for (const auto& c : cases) {
        rotation.SetAngles(c.angles);
        rotation.Update(true, false, false);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The test for zero has a margin, as 0.0009 of either sign shows nothing, and it goes
            // by magnitude, as -0.2 shows its slice.
            EXPECT_EQ(rotation.GetSlice(i)->IsVisible(CommonView), c.shown[i]);
            EXPECT_EQ(rotation.GetLabel(i)->IsVisible(CommonView), c.shown[i]);
        }
    }
    // Hidden as a whole: the next update keeps every slice hidden.
    rotation.SetVisible(false, CommonView, FilterAll);
    rotation.Update(true, false, false);
    // The angles are still those of the last case, where slice 0 has 0.3 and would show; the
    // indicator's own visibility takes precedence.
    EXPECT_FALSE(rotation.GetSlice(0)->IsVisible(CommonView));
}

TEST(ZEPRotation, OtherTypesBuildNothingButCountAsBuilt) {
    ZEPContainer container;
    ZEPRotation rotation(&container, nullptr, Vec3d(0, 1, 0), 1, false, false);
    rotation.SetVisible(true, CommonView, FilterAll);
    EXPECT_TRUE(rotation.IsBuilt());
    EXPECT_TRUE(rotation.GetChildren().empty());
    rotation.SetAngles({1, 2, 3});
    // With no slices made, the three angles have nothing to act on. Nothing is checked afterwards:
    // the update only has to get through.
    rotation.Update(true, false, false);
}

TEST(ZEPRotation, PlacedByItsOffsetThenItsPose) {
    ZEPContainer container;
    ZEPRotation rotation(&container, nullptr, Vec3d(0, 1, 0), 0, false, false);
    rotation.SetOffsetPosition(Vec3d(1, 0, 0));
    rotation.SetRotation({std::sqrt(0.5), 0, 0, std::sqrt(0.5)}); // a quarter about z
    rotation.SetPosition(Vec3d(0, 0, 5));
    rotation.Update(true, false, false);
    // The offset is turned together with the glyph, (1, 0, 0) to (0, 1, 0), and the position is
    // added last. An offset left unturned would give (1, 0, 5).
    ExpectPointAt(Apply(rotation.GetTransform()->getMatrix(), Vec3d(0, 0, 0)), Vec3d(0, 1, 5),
                  GlyphTolerance);
}

} // namespace
