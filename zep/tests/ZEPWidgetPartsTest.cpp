// The pieces of the drag widgets on their own: the axis triad and vector glyphs, the arc, angle
// and box handles, and the circle projector (against an independent ray-plane intersection and
// osg::Quat).

#include "zep/interaction/OSGCircleProjector.h"
#include "zep/interaction/ZEPHandles.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPRefFrame.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/ShapeDrawable>
#include <osgManipulator/Dragger>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace ZEP;

namespace {

// The rotation of Euler parameters that need not be of unit length (the transform normalises).
osg::Quat Q(const EulerParameters& e) {
    osg::Quat q(e[1], e[2], e[3], e[0]);
    return q / q.length();
}

// Where a cone's apex lies: 0.75 of its height beyond its centre along its turned axis.
Vec3d Apex(const ZEPPrimitiveCone& cone) {
    Vec3d axis = Q(cone.GetOrientation()) * Vec3d(0, 0, 1);
    axis.normalize();
    return cone.GetPosition() + axis * (0.75 * cone.GetHeight());
}

Vec3d ConeDirection(const ZEPPrimitiveCone& cone) {
    Vec3d axis = Q(cone.GetOrientation()) * Vec3d(0, 0, 1);
    axis.normalize();
    return axis;
}

void ExpectVec3dNear(const Vec3d& got, const Vec3d& expected, double tolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

// Collects what osg::notify writes.
class NotifyCapture : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity, const char* message) override { text += message; }
    std::string text;
};

} // namespace

// Rotations built from unit quaternions to double rounding: positions to 1e-12.
TEST(ZEPRefFrameGlyphs, TheTriadTheVectorAndItsHead) {
    ZEPContainer container;
    // The triad with default dimensions reaches 1.0 along each axis, the tail starts at the
    // origin, and all nine parts share the triad's colour.
    ZEPRefFrame frame(&container, nullptr, Vec3d(0.2, 0.3, 0.4), false, true);
    EXPECT_TRUE(frame.IsFrameObject());
    frame.SetVisible(true, CommonView, FilterAll); // the first show builds it
    const AxisTriadParts& parts = frame.GetParts();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Vec3d axis(0, 0, 0);
        axis[i] = 1.0;
        ExpectVec3dNear(Apex(*parts.heads[static_cast<std::size_t>(i)]), axis, 1e-12);
        ExpectVec3dNear(Apex(*parts.tails[static_cast<std::size_t>(i)]), Vec3d(0, 0, 0), 1e-12);
        ExpectVec3dNear(ConeDirection(*parts.tails[static_cast<std::size_t>(i)]), -axis, 1e-12);
        const ZEPPrimitiveCylinder& shaft = *parts.shafts[static_cast<std::size_t>(i)];
        ExpectVec3dNear(shaft.GetPosition() - axis * (0.5 * shaft.GetHeight()), axis * 0.048, 1e-12);
        for (ZEPPrimitive* part : {static_cast<ZEPPrimitive*>(parts.heads[static_cast<std::size_t>(i)]),
                                   static_cast<ZEPPrimitive*>(parts.tails[static_cast<std::size_t>(i)]),
                                   static_cast<ZEPPrimitive*>(parts.shafts[static_cast<std::size_t>(i)])}) {
            EXPECT_EQ(part->GetViewRecord(CommonView).diffuse, Vec3d(0.2, 0.3, 0.4));
            EXPECT_DOUBLE_EQ(part->GetViewRecord(CommonView).opacity, 0.5);
        }
    }

    // The vector of line width 1: head radius 0.02, height 0.04, centroid at 0.97, apex at the tip.
    ZEPVector vector(&container, nullptr, Vec3d(0.4, 0.4, 0.4), 1, false, true);
    vector.SetVector(1, 0, 0);
    vector.SetVisible(true, CommonView, FilterAll);
    vector.Update(false, false, false);
    ZEPPrimitiveCone& head = *vector.GetHead();
    EXPECT_DOUBLE_EQ(head.GetRadius(), 0.02);
    EXPECT_DOUBLE_EQ(head.GetHeight(), 0.04);
    ExpectVec3dNear(head.GetPosition(), Vec3d(0.97, 0, 0), 1e-15);
    ExpectVec3dNear(Apex(head), Vec3d(1, 0, 0), 1e-15);
    EXPECT_EQ(vector.GetLine()->GetPoint(1), Vec3d(1, 0, 0));

    // A zero vector hides the head in every view; a later one shows it as the glyph is shown.
    vector.SetVisible(false, InteractiveView, FilterAll);
    vector.SetVector(0, 0, 0);
    vector.Update(false, false, false);
    EXPECT_FALSE(head.IsVisible(CommonView));
    EXPECT_FALSE(head.IsVisible(InteractiveView));
    EXPECT_EQ(vector.GetLine()->GetPoint(1), Vec3d(0, 0, 0)) << "the line collapses to a point";
    vector.SetVector(0, 2, 0);
    vector.Update(false, false, false);
    EXPECT_TRUE(head.IsVisible(CommonView));
    EXPECT_FALSE(head.IsVisible(InteractiveView)) << "the glyph is hidden there";
    ExpectVec3dNear(Apex(head), Vec3d(0, 2, 0), 1e-15);

    // Without rebuild and without a new vector the transform stays.
    vector.SetPosition(Vec3d(5, 5, 5));
    vector.Update(false, false, false);
    EXPECT_EQ(vector.GetTransform()->getMatrix().getTrans(), Vec3d(0, 0, 0));
    vector.Update(true, false, false);
    EXPECT_EQ(vector.GetTransform()->getMatrix().getTrans(), Vec3d(5, 5, 5));
}

TEST(ZEPCircleArcHandle, EdgeCases) {
    ZEPContainer container;
    struct Case {
        double angle;
        std::size_t points;
        Vec3d arrowAt;
        Vec3d arrowAlong;
        double boxAngle;
    };
    const Case cases[] = {
        {M_PI / 2, 33, {0, 1, 0}, {-1, 0, 0}, M_PI / 2 + 0.13},
        {-0.3,
         7,
         {std::cos(-0.3), std::sin(-0.3), 0},
         {std::cos(-0.3 - M_PI / 2), std::sin(-0.3 - M_PI / 2), 0},
         -0.43},
        // Angle 0 counts as positive: two coincident points and the arrow along +y.
        {0.0, 2, {1, 0, 0}, {0, 1, 0}, 0.13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ZEPCircleArcHandle handle(&container, nullptr, 0.035, 0.3, Vec3d(0.9, 0.1, 0.1), true, false, true);
        EXPECT_TRUE(handle.IsFrameObject());
        handle.SetVisible(true, CommonView, FilterAll);
        handle.SetAngle(c.angle);
        handle.Update(false, false, false);
        EXPECT_EQ(handle.GetArc()->GetPointCount(), c.points);
        ExpectVec3dNear(handle.GetArc()->GetPoint(static_cast<int>(c.points) - 1), c.arrowAt, 1e-15);
        ExpectVec3dNear(handle.GetArrowHead()->GetPosition(), c.arrowAt, 1e-15);
        ExpectVec3dNear(ConeDirection(*handle.GetArrowHead()), c.arrowAlong, 1e-12);
        ExpectVec3dNear(handle.GetBoxHandle()->GetPosition(),
                        Vec3d(std::cos(c.boxAngle), std::sin(c.boxAngle), 0), 1e-15);
        EXPECT_DOUBLE_EQ(handle.GetArrowHead()->GetRadius(), 1.5 * 0.035);
        EXPECT_DOUBLE_EQ(handle.GetArrowHead()->GetHeight(), 3 * 0.035);
        // The box keeps its own colour.
        EXPECT_EQ(handle.GetBoxHandle()->GetViewRecord(CommonView).diffuse, Vec3d(1.0, 0.8, 0.2));
        EXPECT_EQ(handle.GetArc()->GetViewRecord(CommonView).diffuse, Vec3d(0.9, 0.1, 0.1));
    }

    // Never shown: RebuildArc does nothing; the first build draws the stored angle.
    ZEPCircleArcHandle hidden(&container, nullptr, 0.035, 0.3, Vec3d(0, 0, 1), true, false, true);
    hidden.SetAngle(1.0);
    hidden.RebuildArc();
    EXPECT_EQ(hidden.GetArc(), nullptr);
    hidden.BuildGeometry(true);
    EXPECT_EQ(hidden.GetArc()->GetPointCount(), 22u); // N = 1 + trunc(1.0 / 0.05) = 21
}

TEST(ZEPPrimitiveBoxHandle, ItsPickingCubeIsNeverDrawnButPlacedWithTheWire) {
    ZEPContainer container;
    ZEPPrimitiveBoxHandle box(&container, nullptr, Vec3d(1, 0.8, 0.2), false);
    osg::ShapeDrawable* pick = box.GetPickDrawable();
    ASSERT_NE(pick, nullptr);
    EXPECT_NE(pick->getCullCallback(), nullptr) << "culled at every draw";
    EXPECT_EQ(box.GetGeode()->getNumDrawables(), 2u);
    EXPECT_EQ(box.GetWire()->getVertexArray()->getNumElements(), 24u);
    box.SetSize(0.07, 0.07, 0.07);
    box.SetPosition(Vec3d(1.05, 0, 0));
    box.Update(true, false, false);
    const osg::Matrixd& m = box.GetTransform()->getMatrix();
    ExpectVec3dNear(Vec3d(0.5, 0.5, 0.5) * m, Vec3d(1.05 + 0.035, 0.035, 0.035), 1e-15);
    // Eight corners, radius 0.
    std::vector<BoundingSphere> spheres;
    box.AppendBoundingSpheres(spheres, false, 0.0);
    EXPECT_EQ(spheres.size(), 8u);
}

TEST(ZEPPrimitiveAngleHandle, TheCornerMarker) {
    ZEPContainer container;
    ZEPPrimitiveAngleHandle marker(&container, nullptr, Vec3d(0.1, 0.1, 0.9), false);
    osg::Geometry* geometry = marker.GetGeometry();
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 2u);
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getNumIndices(), 6u);
    EXPECT_EQ(geometry->getPrimitiveSet(1)->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(geometry->getPrimitiveSet(1)->index(0), 3u);
    const auto* vertices = static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    EXPECT_EQ((*vertices)[1], osg::Vec3(0.8f, 0.8f, 0.0f));
    marker.SetOrientation({1, 1, 0, 0}); // a quarter turn about x: the corner goes to the x-z plane
    marker.Update(true, false, false);
    ExpectVec3dNear(Vec3d(0.8, 0.8, 0) * marker.GetTransform()->getMatrix(), Vec3d(0.8, 0, 0.8), 1e-15);
}

// The projection is an intersection of a ray with a plane and a scaling: a few dozen operations
// on coordinates below 10 and a ray whose angle to the plane is at least asin(0.05), so the
// answer is good to about 1e-12 of its size; the checks use 1e-10.
TEST(OSGCircleProjector, ProjectsOntoTheCircleAndTurnsOnePointOntoAnother) {
    std::mt19937 rng(171);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    int projected = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Vec3d centre(coordinate(rng), coordinate(rng), coordinate(rng));
        osg::Quat orientation(gaussian(rng), gaussian(rng), gaussian(rng), gaussian(rng));
        orientation /= orientation.length();
        const double radius = 0.1 + std::fabs(coordinate(rng));
        osg::ref_ptr<OSGCircleProjector> projector = new OSGCircleProjector(centre, orientation, radius);
        const Vec3d normal = orientation * Vec3d(0, 0, 1);
        Vec3d points[2];
        bool valid[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            const Vec3d nearPoint(coordinate(rng) * 3, coordinate(rng) * 3, coordinate(rng) * 3);
            Vec3d direction(gaussian(rng), gaussian(rng), gaussian(rng));
            direction.normalize();
            if (std::fabs(direction * normal) < 0.05)
                continue; // seen edge-on, the circle takes the plane facing the eye instead
            osgManipulator::PointerInfo pointer;
            pointer.setNearFarPoints(nearPoint, nearPoint + direction);
            ASSERT_TRUE(projector->project(pointer, points[k]));
            // The ray meets the circle's plane at x; the answer is the circle's point towards it.
            const double s = ((centre - nearPoint) * normal) / (direction * normal);
            Vec3d towards = nearPoint + direction * s - centre;
            towards.normalize();
            ExpectVec3dNear(points[k], towards * radius, 1e-10);
            EXPECT_NEAR(points[k].length(), radius, 1e-10);
            EXPECT_NEAR(points[k] * normal, 0.0, 1e-10);
            valid[k] = true;
            ++projected;
        }
        const osg::Quat turn = projector->GetRotation(points[0], points[1], valid[0], valid[1]);
        if (valid[0] && valid[1])
            ExpectVec3dNear(turn * points[0], points[1], 1e-10);
        else
            EXPECT_TRUE(turn.zeroRotation()) << "identity unless both points are valid";
    }
    EXPECT_GT(projected, 700);
}

TEST(OSGCircleProjector, EdgeCases) {
    // A circle in the x-y plane seen edge-on along x: the plane through the centre facing the
    // eye takes the point, and a pointer through the centre gets the orientation's x axis.
    osg::ref_ptr<OSGCircleProjector> projector = new OSGCircleProjector(Vec3d(0, 0, 0), osg::Quat(), 2.0);
    osgManipulator::PointerInfo pointer;
    pointer.setNearFarPoints(Vec3d(5, 0, 1), Vec3d(4, 0, 1));
    Vec3d point;
    ASSERT_TRUE(projector->project(pointer, point));
    ExpectVec3dNear(point, Vec3d(0, 0, 2), 1e-15);
    pointer.setNearFarPoints(Vec3d(0, 0, 5), Vec3d(0, 0, 4));
    ASSERT_TRUE(projector->project(pointer, point));
    ExpectVec3dNear(point, Vec3d(2, 0, 0), 1e-15);

    // GetRotation with a false flag is the identity.
    EXPECT_TRUE(projector->GetRotation(Vec3d(1, 0, 0), Vec3d(0, 1, 0), false, true).zeroRotation());
    EXPECT_TRUE(projector->GetRotation(Vec3d(1, 0, 0), Vec3d(0, 1, 0), true, false).zeroRotation());

    // A zero orientation gives no plane: a warning, and no point.
    osg::ref_ptr<NotifyCapture> capture = new NotifyCapture;
    osg::ref_ptr<osg::NotifyHandler> before = osg::getNotifyHandler();
    const osg::NotifySeverity level = osg::getNotifyLevel();
    osg::setNotifyLevel(osg::WARN);
    osg::setNotifyHandler(capture.get());
    projector->SetCircle(Vec3d(0, 0, 0), osg::Quat(0, 0, 0, 0), 1.0);
    const bool done = projector->project(pointer, point);
    osg::setNotifyHandler(before.get());
    osg::setNotifyLevel(level);
    EXPECT_FALSE(done);
    EXPECT_EQ(capture->text, "Warning: Invalid plane set. CircleProjector::project() failed.\n");
}
