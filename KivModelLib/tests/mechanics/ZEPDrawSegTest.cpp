// The segment family in the model view, on a loaded model: the inertia ellipsoid's size and
// placement against an eigen-decomposition of the inertia computed here, the node spheres and
// sticks, the lazy inertia drawing, the nodes of a frame, and the refused Face.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/ZEPDrawRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawSeg.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <boost/numeric/conversion/cast.hpp>

#include <array>
#include <cmath>
#include <memory>

namespace {

using namespace ZEP;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// The eigenvalues (ascending) and eigenvectors (columns) of a symmetric 3x3 matrix by cyclic
// Jacobi rotations, to machine precision.
void JacobiEigen(Matrix3 a, std::array<double, 3>& values, Matrix3& vectors) {
    vectors = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-40)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) { // columns p and q
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) { // rows p and q
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = vectors[k][p], vkq = vectors[k][q];
                    vectors[k][p] = c * vkp - s * vkq;
                    vectors[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        values[i] = a[i][i];
}

Matrix3 RotationOf(const std::array<double, 4>& e) {
    const double w = e[0], x = e[1], y = e[2], z = e[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

class ZEPDrawSegTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("segment_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    KivSeg* Segment(const char* name) { return dynamic_cast<KivSeg*>(Find(name)); }
    // Puts the segment at r turned by the unit Euler parameters e, with its nodes.
    void Pose(KivSeg& segment, const std::array<double, 3>& r, const std::array<double, 4>& e) {
        const double coordinates[7] = {r[0], r[1], r[2], e[0], e[1], e[2], e[3]};
        segment.SetPosCoordinates(coordinates);
        for (int i = 0; i < segment.GetNodeCount(); ++i)
            segment.GetNode(i)->UpdatePos();
    }
    // The drawing's geometry pass, then its scene object (owned by the test).
    template <typename T> T* Build(KivDrawRefFrame& drawing) {
        drawing.UpdateGeometry();
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        return dynamic_cast<T*>(built.back().get());
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawSegTest, TheEllipsoidSitsAtTheCentreOfMassAlongThePrincipalAxes) {
    KivSeg* segment = Segment("Tilted");
    ASSERT_NE(segment, nullptr);
    const std::array<double, 3> r{0.3, -0.7, 1.1};
    const double n = std::sqrt(1 + 0.04 + 0.09 + 0.16);
    const std::array<double, 4> e{1 / n, 0.2 / n, -0.3 / n, 0.4 / n};
    Pose(*segment, r, e);
    auto& drawing = dynamic_cast<KivDrawSeg&>(*segment->FindMember("Drw"));
    auto* object = Build<ZEPDrawSeg>(drawing);
    ASSERT_NE(object, nullptr);
    object->Update(true, false, false);
    ZEPPrimitiveSphere* ellipsoid = object->GetEllipsoid();
    ASSERT_NE(ellipsoid, nullptr);
    ellipsoid->Update(true, false, false);
    const osg::Matrixd& t = ellipsoid->GetTransform()->getMatrix();

    // The placement from the segment's r, q, sCoM and principal axes: x -> r + R (sCoM + A S x).
    const Matrix3 rotation = RotationOf(e);
    const double* axes = segment->GetPrincipalAxes();
    const std::array<double, 3>& radii = drawing.GetRadii();
    const std::array<double, 3> sCoM{0.05, -0.1, 0.2};
    for (int i = 0; i < 3; ++i) {
        double centre = r[i];
        for (int k = 0; k < 3; ++k)
            centre += rotation[i][k] * sCoM[k];
        EXPECT_NEAR(t(3, i), centre, 1e-12) << i;
        for (int j = 0; j < 3; ++j) { // image of the ellipsoid's own axis j, component i
            double image = 0;
            for (int k = 0; k < 3; ++k)
                image += rotation[i][k] * axes[3 * k + j] * radii[j];
            EXPECT_NEAR(t(j, i), image, 1e-12) << i << j;
        }
    }

    // Against the inertia's own eigen-decomposition: the ellipsoid's quadric L L^T equals
    // R (sum a_k^2 v_k v_k^T) R^T, whatever the signs and order of the axes. Jacobi and the
    // library's solver agree to about 1e-15 relative on this well separated spectrum.
    const Matrix3 j{{{0.4, 0.05, 0.03}, {0.05, 0.25, -0.02}, {0.03, -0.02, 0.3}}};
    std::array<double, 3> lambda;
    Matrix3 v;
    JacobiEigen(j, lambda, v);
    Matrix3 quadric{};
    for (int k = 0; k < 3; ++k) {
        const double a2 = 2.5 * (lambda[(k + 1) % 3] + lambda[(k + 2) % 3] - lambda[k]) / 3.0;
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                quadric[p][q] += a2 * v[p][k] * v[q][k];
    }
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            double expected = 0, actual = 0;
            for (int a = 0; a < 3; ++a) {
                actual += t(a, p) * t(a, q);
                for (int b = 0; b < 3; ++b)
                    expected += rotation[p][a] * quadric[a][b] * rotation[q][b];
            }
            EXPECT_NEAR(actual, expected, 1e-12) << p << q;
        }
    // NodesVisible Off: no node spheres.
    EXPECT_TRUE(object->GetNodeSticks().GetSpheres().empty());
}

TEST_F(ZEPDrawSegTest, NodesGetSpheresAndSticksFromTheOrigin) {
    KivSeg* segment = Segment("Heavy");
    Pose(*segment, {1, 2, 3}, {std::sqrt(0.5), 0, 0, std::sqrt(0.5)});
    auto& drawing = dynamic_cast<KivDrawSeg&>(*segment->FindMember("Drw"));
    auto* object = Build<ZEPDrawSeg>(drawing);
    ASSERT_NE(object, nullptr);
    object->Update(true, false, false);
    const ZEPNodeSticks& nodes = object->GetNodeSticks();
    ASSERT_EQ(nodes.GetSpheres().size(), 2u);
    // Mass 10, moments 0.1: semi-axes sqrt(0.025) = 0.158, size s = 1.25 of that.
    const double s = 1.25 * std::sqrt(0.025);
    EXPECT_NEAR(drawing.GetSize(), s, 1e-12);
    // The segment's axes: a frame drawing of size s, lines 0.015 s thick, built by the show.
    ASSERT_NE(object->GetAxes(), nullptr);
    EXPECT_NEAR(object->GetAxes()->GetSize(), s, 1e-12);
    EXPECT_NEAR(object->GetAxes()->GetAxisRadius(), 0.015 * s, 1e-12);
    EXPECT_TRUE(object->GetAxes()->IsGeometryBuilt());
    EXPECT_NEAR(nodes.GetSpheres()[0]->GetSize(), 0.09 * s, 1e-12);
    EXPECT_NEAR(nodes.GetSticks()[0]->GetRadius(), 0.03 * s, 1e-12);
    // Node A at sRel (0.5, 0, 0), turned a quarter about z: (1, 2.5, 3); its stick from the
    // origin lies along y, half way.
    EXPECT_NEAR((nodes.GetSpheres()[0]->GetPosition() - Vec3d(1, 2.5, 3)).length(), 0, 1e-12);
    EXPECT_NEAR((nodes.GetSticks()[0]->GetPosition() - Vec3d(1, 2.25, 3)).length(), 0, 1e-12);
    EXPECT_NEAR(nodes.GetSticks()[0]->GetHeight(), 0.5, 1e-12);
    const EulerParameters turn = nodes.GetSticks()[0]->GetOrientation();
    const Vec3d axis = osg::Quat(turn[1], turn[2], turn[3], turn[0]) * Vec3d(0, 0, 1);
    EXPECT_NEAR((axis - Vec3d(0, 1, 0)).length(), 0, 1e-12);
    // The node at the origin keeps a stick of height 0 and its previous turn.
    const EulerParameters before = nodes.GetSticks()[1]->GetOrientation();
    EXPECT_EQ(nodes.GetSticks()[1]->GetHeight(), 0.0);
    object->Update(true, false, false);
    EXPECT_EQ(nodes.GetSticks()[1]->GetOrientation(), before);

    // A frame's node drawing of the same size draws five times smaller.
    auto& viewNodes = segment->GetViewNodes();
    viewNodes.SetSize(s);
    auto* frameNodes = Build<ZEPDrawRefFrameNodes>(viewNodes);
    ASSERT_NE(frameNodes, nullptr);
    EXPECT_FALSE(frameNodes->IsBuilt()); // hidden: nothing until first shown
    frameNodes->SetVisible(true, InteractiveView, FilterSegments);
    ASSERT_TRUE(frameNodes->IsBuilt());
    ASSERT_EQ(frameNodes->GetNodeSticks().GetSpheres().size(), 2u);
    EXPECT_NEAR(frameNodes->GetNodeSticks().GetSpheres()[0]->GetSize(), 0.018 * s, 1e-12);
    EXPECT_NEAR(frameNodes->GetNodeSticks().GetSticks()[0]->GetRadius(), 0.006 * s, 1e-12);
}

TEST_F(ZEPDrawSegTest, InertiaEllipsoidsInSinglePrecision) {
    // float has 24 bits: a relative error of a few 1e-7 after the square root.
    constexpr double Single = 1e-6;
    const struct {
        const char* segment;
        std::array<double, 3> axes;
        double size;
    } cases[] = {
        {"Scaled",
         {2 * std::sqrt(0.025), 2 * std::sqrt(0.025), 2 * std::sqrt(0.025)},
         2.5 * std::sqrt(0.025)},
        {"Rod", {std::sqrt(1.125), std::sqrt(0.125), std::sqrt(0.125)}, 1.25 * std::sqrt(1.125)},
        // Moments (0, 1, 1): two radicands are 0, raised to 5 % of the largest, sqrt(5).
        {"Flat", {std::sqrt(5.0), 0.05 * std::sqrt(5.0), 0.05 * std::sqrt(5.0)}, 1.25 * std::sqrt(5.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        KivSeg* segment = Segment(c.segment);
        ASSERT_NE(segment, nullptr);
        KivDrawSegInertia& inertia = *dynamic_cast<KivDrawSegInertia*>(segment->FindMember("viewInertia"));
        auto* object = Build<ZEPDrawSegInertia>(inertia);
        ASSERT_NE(object, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(inertia.GetSemiAxes()[i], c.axes[i], Single * c.axes[i]);
        EXPECT_NEAR(inertia.GetSize(), c.size, Single * c.size);
        ASSERT_TRUE(object->IsBuilt()); // Visible On: built when shown at the build
        ASSERT_NE(object->GetEllipsoid(), nullptr);
        EXPECT_TRUE(object->MatchesFilter(FilterSegments));
        EXPECT_FALSE(object->MatchesFilter(FilterKinMeasures));
    }
}

TEST_F(ZEPDrawSegTest, AMasslessSegmentHasNoEllipsoid) {
    KivSeg* segment = Segment("Massless");
    auto& drawing = dynamic_cast<KivDrawSeg&>(*segment->FindMember("Drw"));
    auto* object = Build<ZEPDrawSeg>(drawing);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetEllipsoid(), nullptr);
    EXPECT_NEAR(drawing.GetSize(), static_cast<double>(0.7f), 1e-15);
    auto& inertia = *dynamic_cast<KivDrawSegInertia*>(segment->FindMember("viewInertia"));
    auto* inertiaObject = Build<ZEPDrawSegInertia>(inertia);
    inertiaObject->SetVisible(true, InteractiveView, FilterSegments);
    EXPECT_TRUE(inertiaObject->IsBuilt());
    EXPECT_EQ(inertiaObject->GetEllipsoid(), nullptr);
    EXPECT_EQ(inertia.GetSize(), 1.0);
}

TEST_F(ZEPDrawSegTest, AFaceOutsideTheIntegersFailsTheBuild) {
    auto& drawing = dynamic_cast<KivDrawSeg&>(*Segment("BadFace")->FindMember("Drw"));
    drawing.UpdateGeometry();
    drawing.GetFace().Data()[0] = 2147483648.0;
    EXPECT_THROW(drawing.BuildSceneComposite(&container, nullptr, false), boost::numeric::positive_overflow);
    EXPECT_EQ(drawing.GetSceneComposite(), nullptr);
    drawing.GetFace().Data()[0] = -2147483649.0;
    EXPECT_THROW(drawing.BuildSceneComposite(&container, nullptr, false), boost::numeric::negative_overflow);
    drawing.GetFace().Data()[0] = 2147483647.5;
    built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
    EXPECT_NE(built.back(), nullptr);
}

} // namespace
