// The surface contact of a loaded shortest-path line over a sphere in a moved frame: the contact
// primitives against the sphere's closed forms, the via-point penetration check with and without
// the surface enabled for the segment, the once-per-analysis max-angle warning, and the segment
// operations and banded solve on the line's own segments.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

class KivKinSPLineContactTest : public mechtest::MechAppTest {
protected:
    // A unit sphere centred at (0.5, -0.25, 1); via points P0 and P2 outside, P1 inside it. The
    // lines keep their initial positions: the operations are called one by one.
    void LoadLines() {
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame Ground = {\n"
            "    Origin = {0.5, -0.25, 1.0};\n"
            "    KivSurfSphere Ball = { Radius = 1.0; };\n"
            "  };\n"
            "  KivFixedRefFrame P0 = { Origin = {3.0, 0.0, 1.0}; };\n"
            "  KivFixedRefFrame P1 = { Origin = {0.5, 0.25, 1.0}; };\n"
            "  KivFixedRefFrame P2 = { Origin = {-2.5, 0.0, 1.0}; };\n"
            "  KivKinSPLine Line = {\n"
            "    KivRefFrame &F0 = Main.P0; KivRefFrame &F1 = Main.P1; KivRefFrame &F2 = Main.P2;\n"
            "    KivSurfSphere &S = Main.Ground.Ball;\n"
            "    StringMesh = 4; SolverVersion = 4; MaxAngle = 0.2; InitWrapPosOnlyOnOff = On;\n"
            "  };\n"
            "  KivKinSPLine Mapped = {\n"
            "    KivRefFrame &F0 = Main.P0; KivRefFrame &F1 = Main.P1; KivRefFrame &F2 = Main.P2;\n"
            "    KivSurfSphere &S = Main.Ground.Ball;\n"
            "    StringMesh = 4; SolverVersion = 4; StringSurfaceMap = {{On}, {Off}}; InitWrapPosOnlyOnOff = "
            "On;\n"
            "  };\n"
            "};\n";
        filetest::WriteFile(folder / "lines.kiv", text);
        const auto failure = Load((folder / "lines.kiv").string());
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        line = dynamic_cast<KivKinSPLine*>(Find("Line"));
        mapped = dynamic_cast<KivKinSPLine*>(Find("Mapped"));
        ASSERT_NE(line, nullptr);
        ASSERT_NE(mapped, nullptr);
    }
    // How often `piece` appeared in the log since the last call for it.
    int NewCount(const std::string& piece) {
        const int total = log.Count(piece);
        const int fresh = total - seen[piece];
        seen[piece] = total;
        return fresh;
    }
    std::map<std::string, int> seen;
    KivKinSPLine* line = nullptr;
    KivKinSPLine* mapped = nullptr;
};

TEST_F(KivKinSPLineContactTest, ContactPrimitivesOverTheSphere) {
    LoadLines();
    KivSurface& ball = line->GetSurface(0);
    const double c = 10.0, rho = 0.1;
    {
        // Outside: 2 from the centre along x.
        const double x[3] = {2.5, -0.25, 1.0};
        double param[4] = {}, K[9] = {}, nG[3], xl[3];
        K[0] = 42.0;
        EXPECT_NEAR(line->SurfaceContact(ball, x, param, K, nG, xl, c, rho, true), 2.0 - 1.0 - rho, 1e-12);
        EXPECT_NEAR(nG[0], 1.0, 1e-12);
        EXPECT_NEAR(xl[0], 2.0, 1e-15);
        EXPECT_NEAR(xl[1], 0.0, 1e-15);
        EXPECT_EQ(K[0], 42.0) << "no penalty above the surface";
        EXPECT_NEAR(line->SurfaceElevation(ball, x, param, c, rho), 2.0 - 1.0 - rho, 1e-12);
    }
    {
        // Inside: 0.5 from the centre along y; K = c (g (I - n nᵀ) / 0.5 + n nᵀ).
        const double x[3] = {0.5, 0.25, 1.0};
        double param[4] = {}, K[9], nG[3], xl[3];
        const double g = line->SurfaceContact(ball, x, param, K, nG, xl, c, rho, true);
        EXPECT_NEAR(g, -0.5 - rho, 1e-12);
        const double n[3] = {0, 1, 0};
        double derivative[9];
        EXPECT_TRUE(line->SurfaceNormalDerivative(ball, x, derivative));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double projector = (i == j ? 1.0 : 0.0) - n[i] * n[j];
                EXPECT_NEAR(K[3 * i + j], c * (g * projector / 0.5 + n[i] * n[j]), 1e-9) << i << ", " << j;
                EXPECT_NEAR(derivative[3 * i + j], projector / 0.5, 1e-9) << i << ", " << j;
            }
    }
}

TEST_F(KivKinSPLineContactTest, ViaPointsBelowAnEnabledSurfaceAreReported) {
    LoadLines();
    NewCount("Penetration of surface");
    EXPECT_TRUE(line->CheckViaPointPenetration());
    // As the log writes it, objects marked up.
    const std::string warning =
        "Penetration of surface :  <kv:obj name=\"Main.Ground.Ball\">Ball</kv:obj> :  Via-point '<kv:obj "
        "name=\"Main.P1\">P1</kv:obj>' on '<kv:obj name=\"Main.Line\">Line</kv:obj>' is located below the "
        "wrapping surface'<kv:obj name=\"Main.Ground.Ball\">Ball</kv:obj>";
    EXPECT_GT(NewCount(warning), 0) << log.Text();
    NewCount("Penetration of surface");
    // The sphere is disabled for the segment that starts at P1.
    EXPECT_FALSE(mapped->CheckViaPointPenetration());
    EXPECT_EQ(NewCount("Penetration of surface"), 0) << log.Text();
}

TEST_F(KivKinSPLineContactTest, SharpBendAtAContactPointIsReportedOncePerAnalysis) {
    LoadLines();
    SPLineSegment& segment = line->GetSegmentState(0);
    // Sub-segments along x, then y: a right angle at mesh point 0, straight on afterwards.
    const double vectors[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 5; ++i) {
        std::copy_n(vectors[i], 3, &segment.subSegVec[3 * i]);
        segment.subSegLen[i] = 1.0;
    }
    const std::string warning = "Max angle exceeded in line segment 0 at time 0: Angle 1.5708, Limit 0.2. ";
    NewCount("Max angle exceeded");
    segment.contactSurf.assign(4, -1);
    line->CheckMaxAngle(segment, 0, true);
    EXPECT_EQ(NewCount("Max angle exceeded"), 0) << "no contact, no bend";
    segment.contactSurf[0] = 0;
    line->CheckMaxAngle(segment, 0, false);
    EXPECT_EQ(NewCount("Max angle exceeded"), 0) << "not reporting";
    EXPECT_TRUE(line->CheckMaxAngle(segment, 0, true));
    EXPECT_GT(NewCount(warning), 0) << log.Text();
    NewCount("Max angle exceeded");
    EXPECT_TRUE(line->CheckMaxAngle(segment, 0, true));
    EXPECT_EQ(NewCount("Max angle exceeded"), 0) << "once per analysis";
    NewCount("Max angle exceeded");
    // The default limit allows every bend.
    mapped->GetSegmentState(0) = segment;
    mapped->CheckMaxAngle(mapped->GetSegmentState(0), 0, true);
    EXPECT_EQ(NewCount("Max angle exceeded"), 0) << log.Text();
}

TEST_F(KivKinSPLineContactTest, SegmentOperationsOnTheLinesSegments) {
    LoadLines();
    line->PlaceMeshStraight();
    // Segment 0 runs from P0 outside to P1 inside the sphere.
    EXPECT_NEAR(line->ComputeSegmentLength(0), std::hypot(2.5, 0.25), 1e-12);
    std::vector<double> rhs(5 * 4), blocks(25 * 4);
    bool general = false;
    double merit = 0;
    EXPECT_TRUE(line->AssembleSegmentSystem(0, rhs.data(), blocks.data(), 0.0, true, general, true, merit));
    EXPECT_TRUE(general) << "a first solution with penetrating points asks for the general solver";
    const SPLineSegment& segment = line->GetSegmentState(0);
    // Of the mesh points at x = 3 - 2.5 (i + 1) / 5 the last lies inside the sphere.
    EXPECT_EQ(segment.freeMesh, (std::vector<bool>{true, true, true, false}));
    for (int i = 0; i < 4; ++i) {
        const double* x = &segment.pos[3 * i];
        const double elevation = std::hypot(x[0] - 0.5, x[1] + 0.25, x[2] - 1.0) - 1.0;
        EXPECT_NEAR(segment.gap[0][i], elevation, 1e-12);
    }
    bool pulls = false;
    EXPECT_NEAR(line->MaxElevation(0, pulls, rhs.data()), segment.gap[0][3], 1e-15);

    // The straight segment 1 of the mapped line, one point moved off: the reduced solve without
    // contact puts it back.
    mapped->PlaceMeshStraight();
    SPLineSegment& free = mapped->GetSegmentState(1);
    const std::vector<double> straight = free.pos;
    free.pos[5] += 0.3;
    std::vector<double> rhs1(5 * 4), blocks1(25 * 4);
    EXPECT_TRUE(
        mapped->AssembleSegmentSystem(1, rhs1.data(), blocks1.data(), 0.0, false, general, true, merit));
    EXPECT_EQ(free.freeMesh, std::vector<bool>(4, false)) << "the disabled sphere never frees a point";
    std::vector<bool> allFree(4, true);
    ASSERT_TRUE(mapped->SolveReducedBlockTridiagonal(allFree, blocks1, rhs1, 3, 1, true, 0));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(free.pos[3 * i + c] + rhs1[5 * i + c], straight[3 * i + c], 1e-12);
}

} // namespace
