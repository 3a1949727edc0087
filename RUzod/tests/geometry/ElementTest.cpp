/*
 * Tests a contact element: one source triangle pressed into the target square at z = 0, integrated
 * to force, moment, centre of pressure, area and pressure figures. Each test gives a fixture the
 * corner heights and starting depths, asks for a result at some refinement level, and compares it
 * with values worked out by hand. The element forms a chain, where refining it makes a child with
 * four times as many triangles, and integration may extend that chain itself. The depth band
 * passed at construction decides which corners count. With no pressure function the depth itself
 * acts as the pressure, which is why the expected forces are plain depth times area.
 */
#include "RUzod/geometry/Element.h"

#include "RUzod/geometry/STLSurface.h"
#include "core/AParFun.h"

#include "RUzod/tests/HandMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace AMech;

namespace {

const double kIdentityRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};

// A pressure function that records where it is asked and refuses a depth outside its band.
struct BandedPressure : AParFun {
    BandedPressure(double lo, double hi) : lo(lo), hi(hi) {}
    void Evaluate(double* out, double s) override {
        // Recorded before the band check, so a refused depth is in the list too and can be
        // inspected after the throw.
        asked.push_back(s);
        if (s < lo || s > hi)
            throw std::domain_error("outside the band");
        *out = 3.0 * s * s;
    }
    double lo;
    double hi;
    std::vector<double> asked;
};

// A surface triangle facing −z, its corners at the given heights below (negative) or above the
// target square z = 0, with the depths the vertex search would have given them.
struct TriangleUnderTest {
    // Heights and depths are passed separately because the element takes the corner depths as
    // given and measures only the midpoints it creates. A test must therefore keep them
    // consistent, or use a depth such as -1 on purpose to mark a corner out of contact.
    TriangleUnderTest(const double* heights, const double* depths, double minDepth = 0, double maxDepth = 1,
                      AParFun* pressure = nullptr, const double* R = kIdentityRotation,
                      const double* t = kZero)
        : target(FlatSquare(1.0)) {
        // This corner order makes the cross product of the first two edges point to −z, towards
        // the target. Swapping two corners would turn the force around.
        const double xy[3][2] = {{0, 0}, {0, 0.1}, {0.1, 0}};
        for (int k = 0; k < 3; ++k) {
            corners[3 * k] = xy[k][0];
            corners[3 * k + 1] = xy[k][1];
            corners[3 * k + 2] = heights[k];
            normals[3 * k + 2] = -1;
            records[k] = {0, 0, 0, 0};
        }
        // These point into the member arrays, so the loop above has to fill them before the
        // element is built.
        const double* p[3] = {&corners[0], &corners[3], &corners[6]};
        const double* n[3] = {&normals[0], &normals[3], &normals[6]};
        const ClosestPointRecord* r[3] = {&records[0], &records[1], &records[2]};
        const int indices[3] = {7, 8, 9};
        // The pose is copied into members so that a test can hand the same rotation back to
        // SetPose later.
        std::copy_n(R, 9, RRel);
        std::copy_n(t, 3, tRel);
        element = std::make_unique<Element>(target.surface.get(), tRel, RRel, 3, p, n, depths, r, 0.005,
                                            indices, pressure, minDepth, maxDepth);
    }
    struct Result {
        double F[3], M[3], Cp[3], area, largest, mean, integral;
    };
    Result Get(int level, bool targetFrame = false, double tolerance = 1e-16) {
        // Zeroed first, so a value the call left unwritten would show up as 0 and not as stack
        // garbage.
        Result r{};
        element->GetResult(r.F, r.M, r.Cp, r.area, r.largest, r.mean, r.integral, tolerance, level,
                           targetFrame);
        return r;
    }
    // Declared before the element, hence destroyed after it: the element is built on a raw pointer
    // to this surface.
    HandMesh target;
    double corners[9] = {};
    double normals[9] = {};
    ClosestPointRecord records[3];
    double RRel[9];
    double tRel[3];
    std::unique_ptr<Element> element;
};

// Half of 0.1 × 0.1, the triangle's area seen along z. It has to match the 0.005 given to the
// element, which uses that number as it stands: the tilted triangle of the first test really
// measures about 0.00524, yet its results are expected with 0.005.
constexpr double kArea = 0.005;

} // namespace

TEST(Element, LevelZeroGivesEachCornerAThirdOfTheArea) {
    const double heights[3] = {-0.01, -0.02, -0.04};
    const double depths[3] = {0.01, 0.02, 0.04};
    TriangleUnderTest t(heights, depths);
    const auto r = t.Get(0);
    EXPECT_EQ(t.element->GetChild(), nullptr);
    // Each corner pushes against the face normal with its depth times a third of the area.
    double normal[3];
    // Edges from corner 0 to corners 1 and 2; their z parts are height differences, -0.02 + 0.01
    // and -0.04 + 0.01. The cross product is (-0.003, -0.001, -0.01), so the force, which goes
    // against it, has a positive z part.
    const double e1[3] = {0, 0.1, -0.01};
    const double e2[3] = {0.1, 0, -0.03};
    normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
    normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
    normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    double F[3] = {};
    double M[3] = {};
    for (int k = 0; k < 3; ++k) {
        const double* p = &t.corners[3 * k];
        double f[3];
        for (int i = 0; i < 3; ++i)
            f[i] = -depths[k] * kArea / 3 * normal[i] / len;
        const double m[3] = {p[1] * f[2] - p[2] * f[1], p[2] * f[0] - p[0] * f[2], p[0] * f[1] - p[1] * f[0]};
        for (int i = 0; i < 3; ++i) {
            F[i] += f[i];
            M[i] += m[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.F[i], F[i], 1e-15) << i;
        EXPECT_NEAR(r.M[i], M[i], 1e-16) << i;
    }
    EXPECT_GT(r.F[2], 0);
    EXPECT_NEAR(r.area, kArea, 1e-15);
    // The three depths sum to 0.07, so the integral is 0.07 × 0.005 / 3 ≈ 1.167e-4, and dividing
    // by the area gives the mean of about 0.0233.
    EXPECT_NEAR(r.integral, 0.07 * kArea / 3, 1e-15);
    EXPECT_DOUBLE_EQ(r.largest, 0.04);
    EXPECT_NEAR(r.mean, 0.07 / 3, 1e-15);
    // The centre of pressure weighs the corners (0,0), (0,0.1), (0.1,0) by their depths.
    EXPECT_NEAR(r.Cp[0], 0.1 * 0.04 / 0.07, 1e-14);
    EXPECT_NEAR(r.Cp[1], 0.1 * 0.02 / 0.07, 1e-14);
    const auto indices = t.element->GetVertexIndices();
    EXPECT_EQ(indices, (std::array<int, 3>{7, 8, 9}));
}

TEST(Element, RefinementMakesEachMidpointOnce) {
    const double heights[3] = {-0.01, -0.02, -0.04};
    const double depths[3] = {0.01, 0.02, 0.04};
    TriangleUnderTest t(heights, depths);
    // Level, triangles, vertices. Level n splits each side into 2^n parts, giving 4^n triangles
    // and (2^n + 1)(2^n + 2) / 2 vertices; for n = 2 that is 16 and 5 × 6 / 2 = 15.
    const std::tuple<int, int, int> expected[] = {{1, 4, 6}, {2, 16, 15}, {3, 64, 45}};
    Element* e = t.element.get();
    for (const auto& [level, triangles, vertices] : expected) {
        e->Refine();
        // Steps down the chain, so the next pass refines the child just made while the fixture
        // still holds the root.
        e = e->GetChild();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetLevel(), level);
        EXPECT_EQ(e->GetTriangleCount(), triangles);
        EXPECT_EQ(e->GetVertexCount(), vertices);
        EXPECT_DOUBLE_EQ(e->GetArea() * triangles, kArea);
        // Two triangles share each inner edge. If both made its midpoint, the copies would have
        // equal coordinates and collapse in the set, leaving it smaller than the vertex count.
        std::set<std::vector<double>> distinct;
        for (int v = 0; v < e->GetVertexCount(); ++v)
            distinct.insert(std::vector<double>(e->GetVertex(v), e->GetVertex(v) + 3));
        EXPECT_EQ(static_cast<int>(distinct.size()), vertices);
        // Every vertex is used, neighbour links are mutual and the measured depths of the
        // midpoints are those of the linear plane through the corners' heights.
        std::vector<int> uses(static_cast<std::size_t>(vertices), 0);
        for (int tri = 0; tri < triangles; ++tri)
            for (int k = 0; k < 3; ++k) {
                ++uses[static_cast<std::size_t>(e->GetTriangle(tri)[k])];
                // A negative neighbour marks an edge on the border of the original triangle.
                const int across = e->GetNeighbours(tri)[k];
                if (across < 0)
                    continue;
                const int* back = e->GetNeighbours(across);
                EXPECT_TRUE(back[0] == tri || back[1] == tri || back[2] == tri) << tri << " " << across;
            }
        for (int v = 0; v < vertices; ++v) {
            EXPECT_GT(uses[static_cast<std::size_t>(v)], 0);
            EXPECT_NEAR(e->GetDistance(v), -e->GetVertex(v)[2], 1e-12);
        }
    }
    // A depth linear over the triangle integrates exactly at every level.
    const auto coarse = t.Get(0);
    const auto fine = t.Get(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(fine.F[i], coarse.F[i], 1e-15) << i;
    EXPECT_NEAR(fine.integral, (0.01 + 0.02 + 0.04) / 3 * kArea, 1e-15);
}

TEST(Element, ChildWithTheParentsForceEndsTheRefinement) {
    // Above the target: no corner in contact, every force is zero.
    const double heights[3] = {0.01, 0.01, 0.01};
    const double depths[3] = {-1, -1, -1};
    TriangleUnderTest t(heights, depths);
    // Up to three levels are allowed, but the first child's zero force equals its parent's, so
    // refinement stops there and no grandchild exists.
    const auto r = t.Get(3);
    ASSERT_NE(t.element->GetChild(), nullptr);
    EXPECT_EQ(t.element->GetChild()->GetChild(), nullptr);
    EXPECT_EQ(r.F[0], 0);
    EXPECT_EQ(r.F[1], 0);
    EXPECT_EQ(r.F[2], 0);
    // The child's results are returned: its separated midpoints sit at MinDepth, in the band.
    EXPECT_NEAR(r.area, 0.75 * kArea, 1e-15);
}

// The band ends at 0.005 while the whole triangle lies 0.01 deep. Corners keep their given depth
// and drop out, so level 0 yields nothing; midpoints are measured and cut down to 0.005.
TEST(Element, MidpointsBeyondMaxDepthCountAsMaxDepthCornersDoNot) {
    const double heights[3] = {-0.01, -0.01, -0.01};
    const double depths[3] = {0.01, 0.01, 0.01};
    TriangleUnderTest t(heights, depths, 0.0, 0.005);
    const auto coarse = t.Get(0);
    EXPECT_EQ(coarse.F[2], 0);
    EXPECT_EQ(coarse.area, 0);
    const auto fine = t.Get(1);
    // Three midpoints, each in three of the four child triangles.
    EXPECT_NEAR(fine.F[2], 0.005 * 0.75 * kArea, 1e-16);
    EXPECT_NEAR(fine.area, 0.75 * kArea, 1e-16);
    EXPECT_DOUBLE_EQ(fine.largest, 0.005);
    // A child lists the three original corners first, so its midpoints are vertices 3 to 5.
    for (int v = 3; v < 6; ++v)
        EXPECT_EQ(t.element->GetChild()->GetDistance(v), 0.005);
}

TEST(Element, PressureFunctionIsAskedOnlyInsideTheBand) {
    // One corner out of contact carries the marker MinDepth − 1, where the function is undefined.
    const double heights[3] = {-0.01, -0.02, 0.01};
    const double depths[3] = {0.01, 0.02, -1};
    BandedPressure pressure(0.0, 0.05);
    TriangleUnderTest t(heights, depths, 0.0, 0.05, &pressure);
    TriangleUnderTest::Result r{};
    // The same element is asked for deeper levels in turn, so corners and newly measured midpoints
    // both reach the pressure function.
    for (int level = 0; level <= 2; ++level)
        ASSERT_NO_THROW(r = t.Get(level)) << level;
    ASSERT_FALSE(pressure.asked.empty());
    for (double s : pressure.asked) {
        EXPECT_GE(s, 0.0);
        EXPECT_LE(s, 0.05);
    }
    // Level 0: the two corners in contact with p = 3 s².
    const auto level0 = TriangleUnderTest(heights, depths, 0.0, 0.05, &pressure).Get(0);
    EXPECT_NEAR(level0.integral, 3 * (0.01 * 0.01 + 0.02 * 0.02) * kArea / 3, 1e-16);
    // With a pressure function the largest value is a pressure, 3 × 0.02² = 0.0012, and no longer
    // a depth.
    EXPECT_NEAR(level0.largest, 3 * 0.02 * 0.02, 1e-16);
}

TEST(Element, TargetFrameResultsActOnTheTarget) {
    const double heights[3] = {-0.01, -0.02, -0.03};
    const double depths[3] = {0.01, 0.02, 0.03};
    // The vertex frame turned 90° about z and moved: depths do not change.
    const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double shift[3] = {0.2, -0.1, 0};
    // Two equal elements, so that neither call can be affected by what the other left in its
    // element.
    TriangleUnderTest own(heights, depths, 0, 1, nullptr, R, shift);
    TriangleUnderTest other(heights, depths, 0, 1, nullptr, R, shift);
    const auto a = own.Get(1, false);
    const auto b = other.Get(1, true);
    for (int i = 0; i < 3; ++i) {
        const double RF = R[3 * i] * a.F[0] + R[3 * i + 1] * a.F[1] + R[3 * i + 2] * a.F[2];
        const double RC = R[3 * i] * a.Cp[0] + R[3 * i + 1] * a.Cp[1] + R[3 * i + 2] * a.Cp[2] + shift[i];
        // The force changes sign because it is now the reaction on the target. The centre of
        // pressure is a point, so it is rotated and shifted but not negated.
        EXPECT_NEAR(b.F[i], -RF, 1e-16) << i;
        EXPECT_NEAR(b.Cp[i], RC, 1e-14) << i;
    }
    // The moment about the target's origin is that of the force at the centre of pressure.
    const double M[3] = {b.Cp[1] * b.F[2] - b.Cp[2] * b.F[1], b.Cp[2] * b.F[0] - b.Cp[0] * b.F[2],
                         b.Cp[0] * b.F[1] - b.Cp[1] * b.F[0]};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b.M[i], M[i], 1e-15) << i;
}

TEST(Element, WritesTheFinestLevelAsFacets) {
    const double heights[3] = {-0.01, -0.01, -0.01};
    const double depths[3] = {0.01, 0.01, 0.01};
    TriangleUnderTest t(heights, depths);
    t.element->Refine();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    t.element->WriteSTL(file, false);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file))
        text += buffer;
    std::fclose(file);
    int facets = 0;
    int vertices = 0;
    // Moving on by one character after a hit keeps the search from finding the same facet forever.
    for (std::size_t at = 0; (at = text.find("  facet normal ", at)) != std::string::npos; ++at)
        ++facets;
    for (std::size_t at = 0; (at = text.find("      vertex  ", at)) != std::string::npos; ++at)
        ++vertices;
    EXPECT_EQ(facets, 4);
    EXPECT_EQ(vertices, 12);
    EXPECT_EQ(text.find("solid"), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with a facet whose normal is −z.
    EXPECT_EQ(text.rfind("  facet normal 0.000000e+00 0.000000e+00 -1.000000e+00\n    outer loop\n"
                         "      vertex  ",
                         0),
              0u);
}

TEST(Element, NewPoseMeasuresEveryVertexAgain) {
    const double heights[3] = {-0.01, -0.01, -0.01};
    const double depths[3] = {0.01, 0.01, 0.01};
    TriangleUnderTest t(heights, depths);
    // Going to level 1 also creates the child whose depths are checked after the move.
    const auto before = t.Get(1);
    EXPECT_TRUE(t.element->IsIntegrated());
    // The vertex frame lowered by 0.01: every depth doubles, the child's too.
    const double lower[3] = {0, 0, -0.01};
    t.element->SetPose(lower, t.RRel);
    EXPECT_FALSE(t.element->IsIntegrated());
    // The corner depths handed over at construction were 0.01, so 0.02 shows that the corners are
    // now measured as well.
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(t.element->GetDistance(v), 0.02, 1e-15);
    for (int v = 0; v < 6; ++v)
        EXPECT_NEAR(t.element->GetChild()->GetDistance(v), 0.02, 1e-15);
    const auto after = t.Get(1);
    // Without a pressure function the force is linear in depth: from 0.01 × 0.005 = 5e-5 to 1e-4.
    EXPECT_NEAR(after.F[2], 2 * before.F[2], 1e-15);
}
