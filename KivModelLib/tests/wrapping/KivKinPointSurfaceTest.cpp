// The point-to-surface measure in a loaded model: distances of frames at known places from a unit
// sphere, normed and not, and, while two segments move, the rates of the distances of frames of
// one from each closed-form shape of the other against differences of the positions, with the
// frame Jacobians against the normal at the closest point.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/wrapping/KivKinPointSurface.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivForceMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cmath>
#include <vector>

namespace {

using mechtest::Values;

class KivKinPointSurfaceTest : public mechtest::MeasureTest {
protected:
    KivKinPointSurface* Measure(const char* name) { return dynamic_cast<KivKinPointSurface*>(Find(name)); }
};

TEST_F(KivKinPointSurfaceTest, DistancesOfFramesAroundASphere) {
    LoadMoving("surfaces.kiv");
    struct Case {
        const char* name;
        std::vector<double> pos;
    };
    const double pair = -std::log2(std::pow(2.0, -0.5) + std::pow(2.0, -1.25));
    const Case cases[] = {
        {"Single", {1.0}},     {"SingleFlat", {1.0}}, {"SingleBase2", {2.0}},       {"Pair", {pair}},
        {"OnSurface", {-1.0}}, {"Inner", {-0.75}},    {"List", {0.5, 1.25, -0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivKinPointSurface* measure = Measure(c.name);
        ASSERT_NE(measure, nullptr);
        mechtest::UpdatePasses(*measure);
        const std::vector<double> pos = Values(*measure, &KivKinMeasureBase::GetPos);
        ASSERT_EQ(pos.size(), c.pos.size());
        for (std::size_t i = 0; i < pos.size(); ++i)
            EXPECT_NEAR(pos[i], c.pos[i], 1e-12) << i;
        // Nothing moves.
        for (double v : Values(*measure, &KivKinMeasureBase::GetVel))
            EXPECT_EQ(v, 0.0);
        for (double a : Values(*measure, &KivKinMeasureBase::GetAcc))
            EXPECT_NEAR(a, 0.0, 1e-15);
    }
    EXPECT_LT(pair, 0.5);
    // The values at load are those of the updates.
    KivKinPointSurface* list = Measure("List");
    EXPECT_EQ(list->GetDim(), 3);
    EXPECT_EQ(Measure("Pair")->GetDim(), 1);
    // Each frame and the sphere's frame have Jacobian blocks: the normal, and its negative with
    // the moment of the normal about the frame for the sphere's frame.
    list->ComputeJacobians();
    const std::vector<KivRefFrame*>& frames = list->GetDepRefFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3], Find("Ground"));
    const double* jacobians = list->GetJacobians();
    const double normals[3][3] = {{0, 1, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(jacobians[6 * (3 * k + k) + j], normals[k][j], 1e-15);
            EXPECT_NEAR(jacobians[6 * (3 * 3 + k) + j], -normals[k][j], 1e-15);
            // The frames lie on their normal lines through the centre: no moment.
            EXPECT_NEAR(jacobians[6 * (3 * 3 + k) + 3 + j], 0.0, 1e-15);
        }
}

TEST_F(KivKinPointSurfaceTest, RatesAndJacobiansFollowTheMotionOfFramesAndSurfaces) {
    LoadMoving("surfaces.kiv");
    const double h = 1e-4;
    for (const char* name : {"MovingBall", "MovingEgg", "MovingCan", "MovingRing", "MovingEggNormed"}) {
        SCOPED_TRACE(name);
        KivKinPointSurface* measure = Measure(name);
        ASSERT_NE(measure, nullptr);
        const int dim = measure->GetDim();
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t + h);
            const std::vector<double> plusPos = Values(*measure, &KivKinMeasureBase::GetPos);
            const std::vector<double> plusVel = Values(*measure, &KivKinMeasureBase::GetVel);
            At(*measure, t - h);
            const std::vector<double> minusPos = Values(*measure, &KivKinMeasureBase::GetPos);
            const std::vector<double> minusVel = Values(*measure, &KivKinMeasureBase::GetVel);
            At(*measure, t);
            const std::vector<double> pos = Values(*measure, &KivKinMeasureBase::GetPos);
            const std::vector<double> vel = Values(*measure, &KivKinMeasureBase::GetVel);
            const std::vector<double> acc = Values(*measure, &KivKinMeasureBase::GetAcc);
            for (int k = 0; k < dim; ++k) {
                const auto i = static_cast<std::size_t>(k);
                EXPECT_GT(std::fabs(pos[i]), 0.01) << "a frame too near the surface";
                EXPECT_NEAR(vel[i], (plusPos[i] - minusPos[i]) / (2 * h), 1e-7 * (1 + std::fabs(vel[i])));
                EXPECT_NEAR(acc[i], (plusVel[i] - minusVel[i]) / (2 * h), 1e-6 * (1 + std::fabs(acc[i])));
            }

            // The Jacobian blocks against the global normals g at the closest points.
            measure->ComputeJacobians();
            EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
            const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
            ASSERT_EQ(frames.size(), 3u);
            const KivRefFrame* surfaceFrame = frames[2];
            EXPECT_EQ(surfaceFrame, segA);
            const double* axes = surfaceFrame->GetAxes();
            const double* jacobians = measure->GetJacobians();
            std::vector<double> fromJacobians(static_cast<std::size_t>(dim), 0.0);
            const std::vector<double>& distances = measure->GetDistances();
            // Normed, each frame's row is weighted by a·e_i/S.
            std::vector<double> weights(2, 1.0);
            if (dim == 1) {
                const double a = measure->GetBaseMember().Data()[0];
                const double k = a * std::log(measure->GetExponentMember().Data()[0]);
                const double e0 = std::exp(-k * distances[0]), e1 = std::exp(-k * distances[1]);
                weights = {a * e0 / (e0 + e1), a * e1 / (e0 + e1)};
            }
            for (std::size_t f = 0; f < 2; ++f) {
                const double* n = &measure->GetClosestNormals()[3 * f];
                const mechtest::Vec3 g = mechtest::Times(axes, {n[0], n[1], n[2]});
                const double* r = frames[f]->GetPosition();
                const double* rs = surfaceFrame->GetPosition();
                const mechtest::Vec3 arm = mechtest::Cross({r[0] - rs[0], r[1] - rs[1], r[2] - rs[2]}, g);
                const std::size_t row = dim == 1 ? 0 : f;
                for (std::size_t j = 0; j < 3; ++j) {
                    const double w = weights[f];
                    // The frame's own block.
                    EXPECT_NEAR(jacobians[6 * (f * dim + row) + j], w * g[j], 1e-12);
                    EXPECT_NEAR(jacobians[6 * (f * dim + row) + 3 + j], 0.0, 1e-12);
                    if (dim == 2) {
                        EXPECT_NEAR(jacobians[6 * (2 * dim + row) + j], -g[j], 1e-12);
                        EXPECT_NEAR(jacobians[6 * (2 * dim + row) + 3 + j], -arm[j], 1e-12);
                    }
                }
            }
            // The blocks times the frames' velocities give the velocities.
            for (std::size_t f = 0; f < frames.size(); ++f)
                for (std::size_t k = 0; k < static_cast<std::size_t>(dim); ++k)
                    for (std::size_t j = 0; j < 3; ++j)
                        fromJacobians[k] += jacobians[6 * (f * dim + k) + j] * frames[f]->GetVelocity()[j] +
                                            jacobians[6 * (f * dim + k) + 3 + j] * frames[f]->GetOmega()[j];
            for (std::size_t k = 0; k < static_cast<std::size_t>(dim); ++k)
                EXPECT_NEAR(fromJacobians[k], vel[k], 1e-12 * (1 + std::fabs(vel[k])));
        }
    }
}

TEST_F(KivKinPointSurfaceTest, TheNormedValueIsASmoothMinimumAndThePNormsMatchTheirDefinitions) {
    LoadMoving("surfaces.kiv");
    KivKinPointSurface* normed = Measure("MovingEggNormed");
    KivKinPointSurface* flat = Measure("MovingEgg");
    ASSERT_NE(normed, nullptr);
    ASSERT_NE(flat, nullptr);
    At(*normed, 0.8);
    At(*flat, 0.8);
    const std::vector<double> d = Values(*flat, &KivKinMeasureBase::GetPos);
    ASSERT_EQ(d.size(), 2u);
    const double a = 1.5, e = 3.0;
    const double expected = -std::log(std::pow(e, -a * d[0]) + std::pow(e, -a * d[1])) / std::log(e);
    EXPECT_NEAR(Values(*normed, &KivKinMeasureBase::GetPos)[0], expected, 1e-13);
    EXPECT_LT(expected, a * std::min(d[0], d[1]));

    const std::vector<double> v = Values(*flat, &KivKinMeasureBase::GetVel);
    const std::vector<double> acc = Values(*flat, &KivKinMeasureBase::GetAcc);
    for (const double p : {1.0, 2.0, 3.5}) {
        SCOPED_TRACE(p);
        ASSERT_GT(d[0], 0.0);
        ASSERT_GT(d[1], 0.0);
        const auto norm = [&](double x0, double x1) {
            return std::pow(std::pow(x0, p) + std::pow(x1, p), 1.0 / p);
        };
        EXPECT_NEAR(flat->PNorm(p), norm(d[0], d[1]), 1e-14);
        // Along d(s) = d + s·v + s²/2·acc: the rate and second rate at s = 0.
        const double h = 1e-4;
        const auto along = [&](double s) {
            return norm(d[0] + s * v[0] + 0.5 * s * s * acc[0], d[1] + s * v[1] + 0.5 * s * s * acc[1]);
        };
        EXPECT_NEAR(flat->PNormRate(p), (along(h) - along(-h)) / (2 * h), 1e-7);
        EXPECT_NEAR(flat->PNormAcc(p), (along(h) - 2 * along(0) + along(-h)) / (h * h), 1e-5);
    }
}

// A force along the distance of a ground frame from a sphere held by a node of a segment: the
// force-moment measure about the segment includes the surface with its frame chain, and the
// force's share on the node (the negative of the frame's) enters its totals.
TEST_F(KivKinPointSurfaceTest, AForceMomentMeasureIncludesTheSurfaceAndItsShareOfTheForce) {
    const std::filesystem::path file = folder / "push.kiv";
    filetest::WriteFile(
        file, "Main = {\n"
              "  KivSeg S = { r0 = {0.5, -1.0, 0.2}; Axes0 = RotMat(0.3, z); Mass = 1.0;\n"
              "    Jii = {0.1, 0.1, 0.1};\n"
              "    KivRefNode Holder = { sRel = {0.2, 0.1, 0.0}; KivSurfSphere Ball = { Radius = 0.5; }; };\n"
              "  };\n"
              "  KivFixedRefFrame Ground = { KivRefNode P = { sRel = {2.0, -0.5, 0.6}; }; };\n"
              "  KivKinPointSurface Gap = { KivRefFrame &P = Main.Ground.P; KivSurfSphere &B = "
              "Main.S.Holder.Ball; };\n"
              "  KivForce Push = { KivKinPointSurface &Gap = Main.Gap; F = {10.0}; };\n"
              "  KivForceMomentMeasure Sum = { KivForce &Push = Main.Push; RefPoint = &Main.S; };\n"
              "};\n");
    ASSERT_FALSE(Load(file.string()).has_value()) << log.Text();
    auto* force = dynamic_cast<KivForceBase*>(Find("Push"));
    auto* sum = dynamic_cast<KivForceMomentMeasure*>(Find("Sum"));
    auto* gap = Measure("Gap");
    ASSERT_NE(force, nullptr);
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(gap, nullptr);
    EXPECT_TRUE(sum->IncludeMeasureObjects(gap));
    EXPECT_EQ(sum->GetIncludedObjects(),
              (std::vector<KivMechObject*>{dynamic_cast<KivMechObject*>(Find("S.Holder")),
                                           dynamic_cast<KivMechObject*>(Find("S.Holder.Ball")), gap}));

    force->ClearUpdateStamps();
    ++gMechUpdateStamp;
    force->UpdatePos();
    ++gMechUpdateStamp;
    force->UpdateVel();
    force->UpdateForce();
    force->CountOutputUpdate();
    force->FrameForces();
    sum->CountOutputUpdate();
    // The unit normal g from the sphere's centre to P; the holder takes -10 g, with its moment
    // about the segment's origin.
    const double* p = dynamic_cast<KivRefFrame*>(Find("Ground.P"))->GetPosition();
    const double* c = dynamic_cast<KivRefFrame*>(Find("S.Holder"))->GetPosition();
    const double* s = dynamic_cast<KivRefFrame*>(Find("S"))->GetPosition();
    mechtest::Vec3 g{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    EXPECT_NEAR(gap->GetDistances()[0], length - 0.5, 1e-12);
    for (double& x : g)
        x /= length;
    const mechtest::Vec3 moment = mechtest::Cross({p[0] - s[0], p[1] - s[1], p[2] - s[2]}, g);
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        EXPECT_NEAR(sum->GetF().Data()[k], -10.0 * g[i], 1e-10) << k;
        EXPECT_NEAR(sum->GetM().Data()[k], -10.0 * moment[i], 1e-10) << k;
    }
}

} // namespace
