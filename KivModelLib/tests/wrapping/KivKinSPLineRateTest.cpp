// The rates and frame Jacobians of the shortest-path line, and its version-2 position solution:
// via points on two moving segments wrap a cylinder carried by a third. Rates against central
// differences of the length, the envelope rate over a fixed surface, each frame's Jacobian block
// against differences along a motion of that frame alone, rigid motions, an anchor on two
// surfaces, and the version-2 settings and messages.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/wrapping/SPSheetVel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::SegmentMotion;

const SegmentMotion kStill{
    {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
// The surface's segment turns and shifts a little about its rest pose.
const SegmentMotion kSurfaceMotion{{{0, 0.05, 0, 0.03, 1.0}, {0, -0.04, 0, 0.02, 1.3}, {0, 0.03, 0, 0, 1}},
                                   {0, 0.04, 0, 0.02, 1.1},
                                   {0, 0.03, 0, 0.01, 0.9},
                                   {0, -0.03, 0, 0.02, 1.2}};
// The via points' segments at rest at P = (1.5, 0, 4) and Q = 1.5 (cos 2.5, sin 2.5) + 6 z.
const SegmentMotion kRestP{
    {{1.5, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {4, 0, 0, 0, 1}}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
const SegmentMotion kRestQ{{{-1.2017, 0, 0, 0, 1}, {0.8977, 0, 0, 0, 1}, {6, 0, 0, 0, 1}},
                           {0, 0, 0, 0, 1},
                           {0, 0, 0, 0, 1},
                           {0, 0, 0, 0, 1}};
// The via points' segments near P = (1.5, 0, 4) and Q = 1.5 (cos 2.5, sin 2.5) + 6 z.
const SegmentMotion kMotionP{{{1.5, 0.2, 0, 0.05, 1.0}, {0, 0.3, 0, 0.05, 1.2}, {4, 0.2, 0, 0, 1}},
                             {0, 0.5, 0, 0, 1},
                             {0, 0, 0, 0.3, 1},
                             {0, 0.2, 0, 0, 1}};
const SegmentMotion kMotionQ{
    {{-1.2017, -0.25, 0, 0.04, 0.8}, {0.8977, 0.2, 0, -0.05, 1.1}, {6, -0.3, 0, 0, 1}},
    {0.1, 0.4, 0, 0, 1},
    {0, 0.2, 0, 0, 1},
    {0, 0, 0, 0.2, 1}};

class KivKinSPLineRateTest : public mechtest::MechAppTest {
protected:
    // Segments S (the cylinder of radius 1 and length 10 about its z, and the nodes P and Q at
    // rest on it), A (node P) and B (node Q); the line from `from` to `to` over the cylinder.
    void LoadWrap(const std::string& members, const std::string& from = "Main.A.P",
                  const std::string& to = "Main.B.Q", const std::string& extra = "") {
        const std::string text = "Main = {\n"
                                 "  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
                                 "    KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; };\n"
                                 "    KivRefNode P = { sRel = {1.5, 0.0, 4.0}; };\n"
                                 "    KivRefNode Q = { sRel = {1.5*cos(2.5), 1.5*sin(2.5), 6.0}; }; };\n"
                                 "  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; KivRefNode P = { sRel = "
                                 "{0.0, 0.0, 0.0}; }; };\n"
                                 "  KivSeg B = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; KivRefNode Q = { sRel = "
                                 "{0.0, 0.0, 0.0}; }; };\n" +
                                 extra + "  KivKinSPLine Line = { KivRefFrame &F0 = " + from +
                                 "; KivRefFrame &F1 = " + to + ";\n    KivSurface &Surf = Main.S.Cyl;\n    " +
                                 members + "\n  };\n};\n";
        filetest::WriteFile(folder / "rate.kiv", text);
        const auto failure = Load((folder / "rate.kiv").string());
        ASSERT_FALSE(failure.has_value()) << failure->ToString() << log.Text();
        line = dynamic_cast<KivKinSPLine*>(Find("Line"));
        for (const char* name : {"S", "A", "B", "T"})
            segments.push_back(dynamic_cast<KivSeg*>(Find(name)));
        ASSERT_NE(line, nullptr);
    }
    void Move(const SegmentMotion& s, const SegmentMotion& a = kRestP, const SegmentMotion& b = kRestQ,
              const SegmentMotion& t = kStill) {
        motions = {&s, &a, &b, &t};
    }
    // Every segment at time t (T when the model has it), then the line's passes.
    void At(double t) {
        for (std::size_t k = 0; k < segments.size(); ++k)
            if (segments[k] != nullptr)
                motions[k]->Apply(*segments[k], t);
        try {
            mechtest::UpdatePasses(*line);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            ADD_FAILURE() << message.ToString();
            throw;
        }
    }
    double Pos() const { return mechtest::Values(*line, &KivKinMeasureBase::GetPos)[0]; }
    double Vel() const { return mechtest::Values(*line, &KivKinMeasureBase::GetVel)[0]; }
    // The five-point central difference of the length at t, and the rate at t.
    std::pair<double, double> DifferenceAndRate(double t, double h) {
        double f[4];
        const double at[4] = {-2, -1, 1, 2};
        for (int k = 0; k < 4; ++k) {
            At(t + at[k] * h);
            f[k] = Pos();
        }
        At(t);
        return {(f[0] - 8 * f[1] + 8 * f[2] - f[3]) / (12 * h), Vel()};
    }
    // The Jacobian block of the frame times its velocity (linear and angular, global).
    double BlockTimesVelocity(const std::string& frameName) {
        line->ComputeJacobians();
        const double* jacobians = line->GetJacobians();
        const std::vector<KivRefFrame*>& frames = line->GetDepRefFrames();
        const KivObject* wanted = Find(frameName.c_str());
        double sum = 0.0;
        int found = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            if (frames[f] != wanted)
                continue;
            ++found;
            for (int i = 0; i < 3; ++i)
                sum += jacobians[6 * f + i] * frames[f]->GetVelocity()[i] +
                       jacobians[6 * f + 3 + i] * frames[f]->GetOmega()[i];
        }
        EXPECT_EQ(found, 1) << frameName;
        return sum;
    }
    int Count(const std::string& text, std::size_t from = 0) const {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text, from); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    KivKinSPLine* line = nullptr;
    std::vector<KivSeg*> segments;
    std::vector<const SegmentMotion*> motions{&kStill, &kRestP, &kRestQ, &kStill};
};

const std::string kTight = "RelTol = 1e-11; AbsTol = 1e-9; ";

// Version 2 differentiates its own discrete solution; versions 3 and 4 take the envelope rate,
// which differs from the differences of the discrete length by the discretisation error only.
// The via points start on top of each other (their segments at the origin when the model is
// loaded): the string is placed onto one spot and must spread out again without stalling.
TEST_F(KivKinSPLineRateTest, RatesFollowTheLengthAlongTheMotion) {
    struct Case {
        int version;
        int mesh;
        double bound;
        double h;
    };
    // Version 2's differences are taken further apart: its lengths converge to RelTol.
    // The bounds of version 4 are the discretisation error of the envelope rate; version 3 solves
    // with a penalty whose penetration adds to it (about 4e-2 at 10 and 4e-3 at 40 here).
    for (const Case& c : {Case{2, 10, 3e-5, 2e-3}, Case{2, 40, 3e-5, 2e-3}, Case{3, 10, 6e-2, 1e-5},
                          Case{3, 40, 6e-3, 1e-5}, Case{4, 10, 3e-3, 1e-5}, Case{4, 40, 3e-4, 1e-5}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", mesh " << c.mesh);
        LoadWrap((c.version == 2 ? kTight : std::string()) + "StringMesh = " + std::to_string(c.mesh) +
                 "; SolverVersion = " + std::to_string(c.version) + ";");
        // Version 2 also under a turning surface; the envelope rate of versions 3 and 4 is
        // checked over a surface at rest, its discretisation error stated for that case.
        Move(c.version == 2 ? kSurfaceMotion : kStill, kMotionP, kMotionQ);
        const std::size_t loaded = log.Text().size();
        line->ResetForPosVar();
        // From the straight start the string settles over the first steps.
        for (const double t : {0.0, 0.1})
            At(t);
        for (const double t : {0.2, 0.45, 0.7}) {
            SCOPED_TRACE(t);
            const int before = line->GetSegmentState(0).iterationCount;
            const auto [difference, rate] = DifferenceAndRate(t, c.h);
            // Five solves from a nearby state: a few Newton steps each, far from the limit.
            if (c.version != 2) {
                EXPECT_LT(line->GetSegmentState(0).iterationCount - before, 5 * 25);
            }
            EXPECT_GT(std::fabs(rate), 0.001);
            // Relative to the speeds of the motion (about 0.05) where the rate passes through 0.
            EXPECT_NEAR(rate, difference, c.bound * std::max(std::fabs(difference), 0.05));
        }
        EXPECT_EQ(log.Text().find("ERROR", loaded), std::string::npos) << log.Text().substr(loaded);
        EXPECT_EQ(Count("Number of allowed iterations", loaded), 0) << log.Text().substr(loaded);
        Close();
        segments.clear();
    }
}

// Over a surface at rest the anchors stand still: the rate is the via-point velocities along the
// first and the last straight piece of the string.
TEST_F(KivKinSPLineRateTest, OverAFixedSurfaceTheRateIsTheEnvelopeRate) {
    for (const int mesh : {10, 40}) {
        SCOPED_TRACE(mesh);
        LoadWrap("StringMesh = " + std::to_string(mesh) + "; SolverVersion = 4;");
        Move(kStill, kMotionP, kMotionQ);
        line->ResetForPosVar();
        for (const double t : {0.3, 0.6}) {
            At(t);
            const int m = line->GetNodeCount(0);
            const double* p = dynamic_cast<KivRefFrame*>(Find("A.P"))->GetPosition();
            const double* q = dynamic_cast<KivRefFrame*>(Find("B.Q"))->GetPosition();
            const double* first = line->GetNodePos(0, 0);
            const double* last = line->GetNodePos(0, m - 1);
            const double d1[3] = {first[0] - p[0], first[1] - p[1], first[2] - p[2]};
            const double d2[3] = {q[0] - last[0], q[1] - last[1], q[2] - last[2]};
            const double n1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
            const double n2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
            const double* vp = dynamic_cast<KivRefFrame*>(Find("A.P"))->GetVelocity();
            const double* vq = dynamic_cast<KivRefFrame*>(Find("B.Q"))->GetVelocity();
            double expected = 0.0;
            for (int c = 0; c < 3; ++c)
                expected += -d1[c] / n1 * vp[c] + d2[c] / n2 * vq[c];
            EXPECT_NEAR(Vel(), expected, 1e-9);
        }
        Close();
        segments.clear();
    }
}

// Each frame moved alone: its Jacobian block times its velocity is the difference of the length,
// within the discretisation error of the envelope rate (with the penalty's share for version 3).
TEST_F(KivKinSPLineRateTest, EveryFrameBlockMatchesDifferencesOfTheLength) {
    struct Case {
        int version;
        double bound;
    };
    for (const Case& c : {Case{2, 3e-5}, Case{3, 6e-3}, Case{4, 3e-4}}) {
        SCOPED_TRACE(c.version);
        LoadWrap((c.version == 2 ? kTight : std::string()) +
                 "StringMesh = 40; SolverVersion = " + std::to_string(c.version) + ";");
        struct Moving {
            const char* frame;
            std::vector<const SegmentMotion*> motions;
        };
        for (const Moving& moving :
             {Moving{"S", {&kSurfaceMotion, &kRestP, &kRestQ}}, Moving{"A.P", {&kStill, &kMotionP, &kRestQ}},
              Moving{"B.Q", {&kStill, &kRestP, &kMotionQ}}}) {
            SCOPED_TRACE(moving.frame);
            motions = moving.motions;
            motions.push_back(&kStill);
            line->ResetForPosVar();
            for (const double t : {0.0, 0.2})
                At(t);
            const auto [difference, rate] = DifferenceAndRate(0.4, c.version == 2 ? 2e-3 : 1e-5);
            EXPECT_GT(std::fabs(difference), 0.001);
            EXPECT_NEAR(BlockTimesVelocity(moving.frame), difference,
                        c.bound * std::max(std::fabs(difference), 0.05));
            EXPECT_NEAR(BlockTimesVelocity(moving.frame), rate, 1e-9 * (1 + std::fabs(rate)));
        }
        // Three frames: the two via points and the surface's.
        EXPECT_EQ(line->GetDepRefFrames().size(), 3u);
        Close();
        segments.clear();
    }
}

// The via points and the surface on one segment: any motion of it leaves the length unchanged.
TEST_F(KivKinSPLineRateTest, ARigidMotionOfEverythingHasNoRate) {
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        LoadWrap("StringMesh = 20; SolverVersion = " + std::to_string(version) + ";", "Main.S.P", "Main.S.Q");
        Move(kSurfaceMotion, kStill, kStill);
        line->ResetForPosVar();
        for (const double t : {0.0, 0.5, 1.0}) {
            At(t);
            EXPECT_NEAR(Vel(), 0.0, 1e-8);
            line->ComputeJacobians();
            EXPECT_NEAR(Vel(), 0.0, 1e-8);
        }
        Close();
        segments.clear();
    }
}

// A sphere bulging out of the cylinder's side: the string, held by via points just above the
// lower circle where both meet, slides down the sphere into that crease; the mesh points there
// touch both surfaces and move with both.
TEST_F(KivKinSPLineRateTest, AMeshPointOnTwoSurfacesIsAnchoredByBoth) {
    // The cylinder of radius 1 about S's z and a sphere of radius 1.25 centred on its axis at
    // height 5: they meet on the circle of radius 1 at height 4.25.
    const std::string sphere = "  KivSeg T = { r0 = {0.0, 0.0, 5.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
                               "    KivSurfSphere Ball = { Radius = 1.25; }; };\n";
    LoadWrap(kTight + "KivSurface &Ball = Main.T.Ball; StringMesh = 40; SolverVersion = 4;", "Main.A.P",
             "Main.B.Q", sphere);
    const SegmentMotion p{{{1.6, 0.05, 0, 0, 1}, {0, 0.1, 0, 0, 1}, {4.4, 0, 0, 0, 1}},
                          {0, 0, 0, 0, 1},
                          {0, 0, 0, 0, 1},
                          {0, 0, 0, 0, 1}};
    const SegmentMotion q{{{-1.2817, 0.05, 0, 0, 1}, {0.9576, -0.1, 0, 0, 1}, {4.4, 0, 0, 0, 1}},
                          {0, 0, 0, 0, 1},
                          {0, 0, 0, 0, 1},
                          {0, 0, 0, 0, 1}};
    // The sphere rises slowly: the crease rises with it.
    const SegmentMotion ball{{{0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {5.0, 0.05, 0, 0, 1}},
                             {0, 0, 0, 0, 1},
                             {0, 0, 0, 0, 1},
                             {0, 0, 0, 0, 1}};
    Move(kStill, p, q, ball);
    line->ResetForPosVar();
    At(0.29);
    At(0.3);
    // The mesh points on the crease touch both surfaces.
    ++gMechUpdateStamp;
    line->UpdatePos();
    SPLineSegment& segment = line->GetSegmentState(0);
    int onCrease = 0;
    for (int i = 0; i < line->GetNodeCount(0); ++i) {
        const double* x = line->GetNodePos(0, i);
        const double* c = dynamic_cast<KivRefFrame*>(Find("T"))->GetPosition();
        const double toSphere = std::sqrt((x[0] - c[0]) * (x[0] - c[0]) + (x[1] - c[1]) * (x[1] - c[1]) +
                                          (x[2] - c[2]) * (x[2] - c[2]));
        if (std::fabs(std::hypot(x[0], x[1]) - 1.0) < 1e-5 && std::fabs(toSphere - 1.25) < 1e-5) {
            segment.inContact[0][static_cast<std::size_t>(i)] = true;
            segment.inContact[1][static_cast<std::size_t>(i)] = true;
            ++onCrease;
        }
    }
    ASSERT_GE(onCrease, 2);
    ++gMechUpdateStamp;
    line->UpdateVel();
    // Each anchor on both keeps its normal velocity relative to each surface and its distance to
    // the previous anchor.
    const double* sphereVel = dynamic_cast<KivRefFrame*>(Find("T"))->GetVelocity();
    const double* previous = dynamic_cast<KivRefFrame*>(Find("A.P"))->GetVelocity();
    int anchors = 0;
    for (const SPLineContactGroup& group : line->GetContactGroups(0)) {
        if (group.surfaces.size() == 2) {
            ++anchors;
            const auto k = static_cast<std::size_t>(3 * group.mesh);
            const double* nA = &segment.surfNormal[0][k];
            const double* nB = &segment.surfNormal[1][k];
            const double* v = group.vel;
            EXPECT_NEAR(nA[0] * v[0] + nA[1] * v[1] + nA[2] * v[2], 0.0, 1e-12);
            EXPECT_NEAR(nB[0] * v[0] + nB[1] * v[1] + nB[2] * v[2],
                        nB[0] * sphereVel[0] + nB[1] * sphereVel[1] + nB[2] * sphereVel[2], 1e-12);
            EXPECT_NEAR(group.chord[0] * v[0] + group.chord[1] * v[1] + group.chord[2] * v[2],
                        group.chord[0] * previous[0] + group.chord[1] * previous[1] +
                            group.chord[2] * previous[2],
                        1e-12);
            // The sphere rises: so does the crease point.
            EXPECT_GT(v[2], 0.0);
        }
        previous = group.vel;
    }
    EXPECT_EQ(anchors, onCrease);
}

// --- Version 2 -------------------------------------------------------------------------------------

TEST_F(KivKinSPLineRateTest, VersionTwoMessagesAndSettings) {
    // A string radius is not modelled: one warning, at the first update.
    LoadWrap("StringMesh = 10; SolverVersion = 2; StringRadius = 0.01;");
    line->ResetForPosVar();
    for (const double t : {0.0, 0.1, 0.2})
        At(t);
    EXPECT_EQ(Count("StringRadius is different from 0 for Main.Line , even though this fuctionality, is "
                    "not supported with the selected Shortest Path Solver"),
              1)
        << log.Text();
    Close();
    segments.clear();

    // One iteration from a shape bent towards the cylinder, with steps of half the way: the mesh
    // points, moving away from the surface, go half way to the straight line, and the iteration
    // limit is reported.
    const std::string frames = "  KivFixedRefFrame U = { Origin = {3.0, -2.0, 5.0}; };\n"
                               "  KivFixedRefFrame V = { Origin = {3.0, 2.0, 5.0}; };\n";
    LoadWrap("StringMesh = 3; SolverVersion = 2; MaxIteration = 1; MaxRelStepSize = 0.5;"
             " InitWrapPosVectors = {{-1.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}};",
             "Main.U", "Main.V", frames);
    line->ClearUpdateStamps();
    std::size_t before = log.Text().size();
    ++gMechUpdateStamp;
    line->UpdatePos();
    for (int i = 0; i < 3; ++i) {
        // Started at (2, -1.5 + 1.5 i, 5); the straight line is at x = 3, y = -1 + i.
        EXPECT_NEAR(line->GetNodePos(0, i)[0], 2.5, 1e-8) << i;
        EXPECT_NEAR(line->GetNodePos(0, i)[1], 0.5 * (-1.5 + 1.5 * i) + 0.5 * (-1.0 + i), 1e-8) << i;
        EXPECT_NEAR(line->GetNodePos(0, i)[2], 5.0, 1e-8) << i;
    }
    EXPECT_EQ(Count("Number of allowed iterations for contact solution has been exceeded in Main.Line. "
                    "Final error at time 0.000000e+00: ",
                    before),
              1)
        << log.Text();
    Close();
    segments.clear();

    // One mesh point: half the via-point distance decides which pairs are near.
    LoadWrap("StringMesh = 1; SolverVersion = 2;");
    line->ResetForPosVar();
    At(0.0);
    const double* a = dynamic_cast<KivRefFrame*>(Find("A.P"))->GetPosition();
    const double* b = dynamic_cast<KivRefFrame*>(Find("B.Q"))->GetPosition();
    const double distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                      (a[2] - b[2]) * (a[2] - b[2]));
    EXPECT_DOUBLE_EQ(line->GetSegSubLenMean(0), distance / 2);
    // The one mesh point lies on the cylinder.
    const double* x = line->GetNodePos(0, 0);
    EXPECT_NEAR(std::hypot(x[0], x[1]), 1.0, 1e-6);
}

// The solvers follow the line's settings.
TEST_F(KivKinSPLineRateTest, EachSegmentHasItsSolvers) {
    LoadWrap("StringMesh = 6; AbsTol = 1e-5; RelTol = 1e-7; SolverType = SPSolverFull; AugLagCoef = 10.0;");
    ASSERT_NE(line->GetPosSolver(0), nullptr);
    EXPECT_EQ(line->GetPosSolver(0)->pointCount, 6u);
    EXPECT_EQ(line->GetPosSolver(0)->solverKind, RUzod::SPSolverFull);
    EXPECT_DOUBLE_EQ(line->GetPosSolver(0)->tolerance, 1e-10);
    EXPECT_DOUBLE_EQ(line->GetVelSolver(0)->tolerance, 1e-9);
    EXPECT_DOUBLE_EQ(line->GetVelSolver(0)->augLagCoef, 10.0);
    Close();
    segments.clear();
    LoadWrap("StringMesh = 6;");
    EXPECT_EQ(line->GetPosSolver(0)->solverKind, RUzod::SPSolverModes);
    EXPECT_DOUBLE_EQ(line->GetPosSolver(0)->tolerance, 1e-11);
    EXPECT_DOUBLE_EQ(line->GetVelSolver(0)->tolerance, 1e-10);
}

// A string passing the cylinder 1e-4 away touches it without pressing on it: with coarse
// tolerances its row counts as touching, not as active, and the velocity update says so.
TEST_F(KivKinSPLineRateTest, AWeakContactIsReportedByTheVelocityUpdate) {
    const std::string frames = "  KivFixedRefFrame U = { Origin = {1.0001, -2.0, 5.0}; };\n"
                               "  KivFixedRefFrame V = { Origin = {1.0001, 2.0, 5.0}; };\n";
    LoadWrap("StringMesh = 5; SolverVersion = 2; RelTol = 0.1; AbsTol = 0.1;", "Main.U", "Main.V", frames);
    line->ResetForPosVar();
    const std::size_t before = log.Text().size();
    At(0.0);
    EXPECT_NEAR(Pos(), 4.0, 1e-4);
    const RUzod::SPSheetPos& solver = *line->GetPosSolver(0);
    std::string states;
    int weak = 0;
    for (std::uint64_t r = 1; r <= solver.contactCount; ++r) {
        states += std::to_string(solver.GetRowStatus(static_cast<std::int64_t>(r))) + " (" +
                  std::to_string(solver.ineqMultipliers->data[r - 1]) + ", " +
                  std::to_string(solver.slacks->data[r - 1]) + ") ";
        weak += solver.GetRowStatus(static_cast<std::int64_t>(r)) == 2 ? 1 : 0;
    }
    EXPECT_GE(weak, 1) << states;
    EXPECT_EQ(Count("Weak contact is not handled for velocity analysis.", before), weak)
        << log.Text().substr(before);
}

// A kinematic driver on a wrapping line would be given a zero acceleration: refused.
TEST_F(KivKinSPLineRateTest, DriversOnALineAreRefused) {
    const std::string text =
        "Main = {\n"
        "  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; };\n"
        "    KivRefNode P = { sRel = {1.5, 0.0, 4.0}; }; KivRefNode Q = { sRel = {-1.5, 0.1, 6.0}; }; };\n"
        "  KivKinSPLine Line = { KivRefFrame &F0 = Main.Fix.P; KivRefFrame &F1 = Main.Fix.Q;\n"
        "    KivSurface &S = Main.Fix.Cyl; StringMesh = 10; };\n"
        "  KivKinEqSimpleDriver Drive = { KivKinMeasure &M = Main.Line; DriverPos = {5.0}; DriverVel = "
        "{0.0}; };\n"
        "};\n";
    filetest::WriteFile(folder / "driven.kiv", text);
    const auto failure = Load((folder / "driven.kiv").string());
    ASSERT_TRUE(failure.has_value()) << log.Text();
    EXPECT_NE(failure->ToString().find("Kinematic constraints and drivers cannot act on wrapping lines or "
                                       "sheets: their acceleration is not computed."),
              std::string::npos)
        << failure->ToString();
}

} // namespace
