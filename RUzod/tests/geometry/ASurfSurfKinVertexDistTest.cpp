#include "RUzod/geometry/ASurfSurfKinVertexDist.h"

#include "core/AParFun.h"

#include "RUzod/tests/HandMesh.h"
#include "RUzod/tests/MeshUnderTest.h"
#include "RUzod/tests/StlFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace AMech;
using namespace stlfixtures;

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};
constexpr double kR = 0.05;
constexpr double kPi = std::numbers::pi;

struct Resultant {
    bool touching = false;
    double F[3] = {}, M[3] = {}, Cp[3] = {};
    double area = 0, largest = 0, mean = 0, integral = 0;
};

Resultant Compute(ASurfSurfKinVertexDist& contact, double module, int level, bool targetFrame = false) {
    Resultant r;
    r.touching = contact.ComputeResultant(module, level, r.F, r.M, r.Cp, r.area, r.largest, r.mean,
                                          r.integral, targetFrame);
    return r;
}

void Place(ASurfSurfKin& contact, const double* vertexPosition, const double* targetPosition = kOrigin) {
    contact.SetVertexSurfacePose(vertexPosition, kIdentity, false);
    contact.SetTargetSurfacePose(targetPosition, kIdentity, false);
}

// The gridded box (top face z = 0) and the contact sphere of radius R about its own origin.
struct SphereOnPlane {
    MeshUnderTest<> grid{ContactFolder().File("grid_box.stl")};
    MeshUnderTest<> sphere{ContactFolder().File("contact_sphere.stl")};
};

SphereOnPlane& Meshes() {
    static SphereOnPlane meshes;
    return meshes;
}

// The elastic foundation of a sphere pressed δ into a plane, depths measured vertically.
double SphereForce(double k, double delta) {
    return k * kPi * delta * delta * (kR - delta / 3);
}

// The same sphere, depths of the plane's points measured radially against the sphere.
double PlaneForce(double k, double delta) {
    const double a = kR - delta;
    return kPi * k * (kR * (kR * kR - a * a) - 2.0 / 3.0 * (kR * kR * kR - a * a * a));
}

// The volume of the faceted sphere (its centre at height h) below the plane z = 0: by the
// divergence theorem, the sum over its facets' parts below the plane of z·n_z dA.
double FacetedVolumeBelowPlane(MeshUnderTest<>& mesh, double h) {
    const double* v = mesh.file.GetVertices();
    const std::int32_t* tri = mesh.file.GetTriangles();
    double volume = 0;
    for (int t = 0; t < mesh.file.GetNumTriangles(); ++t) {
        double c[3][3];
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[j][k] = v[3 * tri[3 * t + j] + k] + (k == 2 ? h : 0);
        // The part below the plane, as a polygon (Sutherland-Hodgman against z ≤ 0).
        std::vector<std::array<double, 3>> poly;
        for (int j = 0; j < 3; ++j) {
            const double* a = c[j];
            const double* b = c[(j + 1) % 3];
            if (a[2] <= 0)
                poly.push_back({a[0], a[1], a[2]});
            if ((a[2] < 0) != (b[2] < 0) && a[2] != b[2]) {
                const double s = a[2] / (a[2] - b[2]);
                poly.push_back({a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), 0.0});
            }
        }
        for (std::size_t j = 1; j + 1 < poly.size(); ++j) {
            const auto& p0 = poly[0];
            const auto& p1 = poly[j];
            const auto& p2 = poly[j + 1];
            // The projected (signed) area times the mean height of the sub-triangle.
            const double projected =
                0.5 * ((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1]));
            volume += projected * (p0[2] + p1[2] + p2[2]) / 3;
        }
    }
    return volume;
}

// A pressure c·s² that refuses depths outside [lo, hi], as an interpolation without
// extrapolation would.
struct SquarePressure : AParFun {
    SquarePressure(double c, double lo, double hi) : c(c), lo(lo), hi(hi) {}
    void Evaluate(double* out, double s) override {
        if (s < lo || s > hi)
            throw std::domain_error("Parameter has an invalid value for this interpolation");
        *out = c * s * s;
    }
    double c, lo, hi;
};

// Two separate triangles facing −z, with corners at the given heights.
HandMesh TwoTriangles(double z0, double z1) {
    return HandMesh({0, 0, z0, 0, 0.1, z0, 0.1, 0, z0, 0.5, 0.5, z1, 0.5, 0.6, z1, 0.6, 0.5, z1},
                    {0, 1, 2, 3, 4, 5});
}

} // namespace

TEST(ASurfSurfKinVertexDist, FarApartGivesNoContact) {
    HandMesh target = FlatSquare(1.0);
    HandMesh vertices = TwoTriangles(-0.01, -0.01);
    ASurfSurfKinVertexDist contact(vertices.surface.get(), target.surface.get(), nullptr, 0, 1, 0, 0, true);
    const double far[3] = {10, 0, 0};
    Place(contact, far);
    const auto r = Compute(contact, 1000, 2);
    EXPECT_FALSE(r.touching);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.F[k], 0);
        EXPECT_EQ(r.M[k], 0);
        EXPECT_EQ(r.Cp[k], 0);
    }
    EXPECT_EQ(r.area, 0);
    EXPECT_EQ(r.largest, 0);
    EXPECT_EQ(r.integral, 0);
    EXPECT_EQ(contact.GetElementCount(), 0);
    EXPECT_EQ(contact.GetPatchCount(), 0);
    EXPECT_EQ(contact.GetMaxDepth(), 0);
    EXPECT_EQ(contact.GetMeanDepth(), 0);
    // Nothing near: no vertex was searched.
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(contact.GetRecord(v)[0], -1.0);
        EXPECT_EQ(contact.GetDistance(v), -1.0);
    }
}

TEST(ASurfSurfKinVertexDist, BandLimitsOfContactPoints) {
    HandMesh target = FlatSquare(1.0);
    struct Case {
        double z0, z1, minDepth, maxDepth;
        int points;
    };
    // Depths 0.25 (exactly MaxDepth: no contact point) and 0.125; then a separated vertex exactly
    // at −MinDepth for a negative MinDepth, which is one.
    const Case cases[] = {
        {-0.25, -0.125, 0.0, 0.25, 3}, {0.125, -0.125, -0.125, 0.25, 6}, {0.25, -0.125, -0.125, 0.25, 3}};
    for (const Case& c : cases) {
        HandMesh vertices = TwoTriangles(c.z0, c.z1);
        ASurfSurfKinVertexDist contact(vertices.surface.get(), target.surface.get(), nullptr, c.minDepth,
                                       c.maxDepth, 0, 0, false);
        Place(contact, kOrigin);
        EXPECT_EQ(contact.GetContactPointCount(), c.points) << c.z0;
        for (int i = 0; i < contact.GetContactPointCount(); ++i) {
            EXPECT_GT(contact.GetContactVertex(i), c.points == 3 ? 2 : -1);
            EXPECT_NEAR(contact.GetContactDepth(i), -(contact.GetContactVertex(i) < 3 ? c.z0 : c.z1), 1e-15);
        }
        EXPECT_DOUBLE_EQ(contact.GetMaxDepth(), 0.125);
    }
}

TEST(ASurfSurfKinVertexDist, SeparateRegionsGiveSeparatePatches) {
    HandMesh target = FlatSquare(1.0);
    HandMesh vertices = TwoTriangles(-0.01, -0.02);
    ASurfSurfKinVertexDist contact(vertices.surface.get(), target.surface.get(), nullptr, 0, 1, 0, 0, false);
    Place(contact, kOrigin);
    ASSERT_EQ(contact.GetPatchCount(), 2);
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(contact.GetPatchSize(p), 3);
        for (int k = 0; k < 3; ++k) {
            const int vertex = contact.GetContactVertex(contact.GetPatchPoint(p, k));
            EXPECT_EQ(vertex / 3, p);
        }
    }
    EXPECT_EQ(contact.GetElementCount(), 2);
    EXPECT_NEAR(contact.GetMeanDepth(), 0.015, 1e-15);
    // The drawing arrays: global positions, normals (−z), depths as pressures, unit directions
    // up to the closest points and their distances.
    const auto& positions = contact.GetPointPositions();
    const auto& directions = contact.GetPointDirections();
    ASSERT_EQ(positions.size(), 18u);
    for (int i = 0; i < 6; ++i) {
        const double depth = contact.GetContactDepth(i);
        EXPECT_NEAR(positions[3 * i + 2], -depth, 1e-15);
        EXPECT_NEAR(contact.GetPointNormals()[3 * i + 2], -1, 1e-15);
        EXPECT_NEAR(contact.GetPointPressures()[i], depth, 1e-15);
        EXPECT_NEAR(directions[3 * i + 2], 1, 1e-15);
        EXPECT_NEAR(contact.GetPointDistances()[i], depth, 1e-15);
    }
    // Resultant: both triangles' areas pressed by their depths.
    const auto r = Compute(contact, 1000, 0);
    EXPECT_NEAR(r.F[2], 1000 * 0.005 * (0.01 + 0.02), 1e-12);
    EXPECT_NEAR(r.area, 0.01, 1e-15);
}

TEST(ASurfSurfKinVertexDist, LargeMovesSearchAfresh) {
    HandMesh target = FlatSquare(1.0);
    HandMesh vertices = TwoTriangles(-0.01, -0.02);
    ASurfSurfKinVertexDist contact(vertices.surface.get(), target.surface.get(), nullptr, 0, 1, 0, 0, false);
    // Twice the largest centroid-to-corner distance of the triangles of side 0.1.
    EXPECT_NEAR(contact.GetLargeMoveThreshold(), 2 * std::hypot(0.2 / 3, 0.1 / 3), 1e-15);
    Place(contact, kOrigin);
    EXPECT_EQ(contact.GetContactPointCount(), 6);
    const double small[3] = {0.01, 0, 0};
    contact.SetVertexSurfacePose(small, kIdentity, false);
    EXPECT_FALSE(contact.IsLargeMove());
    EXPECT_EQ(contact.GetContactPointCount(), 6);
    const double large[3] = {-0.4, -0.3, 0};
    contact.SetVertexSurfacePose(large, kIdentity, false);
    EXPECT_TRUE(contact.IsLargeMove());
    EXPECT_EQ(contact.GetContactPointCount(), 6);
    EXPECT_NEAR(contact.GetPointPositions()[0], -0.4, 1e-15);
    // A move of the target after it clears the flag; a reset sets it again.
    const double nudge[3] = {0, 0, 1e-3};
    contact.SetTargetSurfacePose(nudge, kIdentity, false);
    EXPECT_FALSE(contact.IsLargeMove());
    contact.SetVertexSurfacePose(large, kIdentity, true);
    EXPECT_TRUE(contact.IsLargeMove());
    EXPECT_EQ(contact.GetContactPointCount(), 6);
    EXPECT_NEAR(contact.GetContactDepth(0), 0.011, 1e-15);
    // Every vertex ever in contact stays tracked.
    EXPECT_EQ(contact.GetEverInContact().size(), 6u);
}

TEST(ASurfSurfKinVertexDist, FlatOnFlat) {
    MeshUnderTest<> grid(ContactFolder().File("grid_box.stl"));
    MeshUnderTest<> box(ContactFolder().File("coarse_box.stl"));
    const double k = 1000;
    const double A = 0.05 * 0.05;
    for (const double d : {0.001, 0.0025}) {
        ASurfSurfKinVertexDist contact(box.surface.get(), grid.surface.get(), nullptr, 0, 100000, 0, 0, true);
        const double pose[3] = {0, 0, -d};
        Place(contact, pose);
        const auto r = Compute(contact, k, 0);
        ASSERT_TRUE(r.touching);
        EXPECT_EQ(contact.GetContactPointCount(), 4);
        EXPECT_NEAR(r.F[2], k * d * A, 1e-5 * k * d * A) << d;
        EXPECT_NEAR(r.F[0], 0, 1e-5 * k * d * A);
        EXPECT_NEAR(r.F[1], 0, 1e-5 * k * d * A);
        // The line of action is the vertical through the face centre, without a twist about it.
        EXPECT_NEAR(-r.M[1] / r.F[2], 0, 1e-6);
        EXPECT_NEAR(r.M[0] / r.F[2], 0, 1e-6);
        EXPECT_NEAR(r.M[2], 0, 1e-6 * k * d * A);
        EXPECT_NEAR(contact.GetMaxDepth(), d, 1e-8);
        // Level 1 adds midpoints of the same depth: the same force.
        EXPECT_NEAR(Compute(contact, k, 1).F[2], k * d * A, 1e-5 * k * d * A);
    }
}

TEST(ASurfSurfKinVertexDist, SphereOnPlane) {
    auto& meshes = Meshes();
    const double k = 1e9;
    for (const double ratio : {0.05, 0.1, 0.2}) {
        const double delta = ratio * kR;
        ASurfSurfKinVertexDist contact(meshes.sphere.surface.get(), meshes.grid.surface.get(), nullptr, 0,
                                       100000, 0, 0, true);
        const double centre[3] = {0, 0, kR - delta};
        Place(contact, centre);
        const double exact = SphereForce(k, delta);
        const auto r0 = Compute(contact, k, 0);
        ASSERT_TRUE(r0.touching);
        EXPECT_NEAR(r0.F[2], exact, 0.005 * exact) << ratio;
        EXPECT_NEAR(r0.F[0], 0, 1e-3 * exact);
        EXPECT_NEAR(r0.F[1], 0, 1e-3 * exact);
        EXPECT_NEAR(r0.Cp[0], 0, 1e-3 * kR);
        EXPECT_NEAR(r0.Cp[1], 0, 1e-3 * kR);
        EXPECT_GE(r0.Cp[2], -kR);
        EXPECT_LE(r0.Cp[2], -kR + delta);
        EXPECT_NEAR(r0.area, 2 * kPi * kR * delta, 0.02 * 2 * kPi * kR * delta) << ratio;
        EXPECT_NEAR(contact.GetMaxDepth(), delta, 1e-6 * kR);
        // Refinement converges on the faceted sphere, whose flat facets lie inside the true one.
        const double faceted = k * FacetedVolumeBelowPlane(meshes.sphere, kR - delta);
        EXPECT_LT(faceted, exact);
        const auto r2 = Compute(contact, k, 2);
        EXPECT_LE(std::fabs(r2.F[2] - faceted), std::fabs(r0.F[2] - faceted)) << ratio;
        EXPECT_NEAR(r2.F[2], faceted, 0.002 * faceted) << ratio;
    }
}

TEST(ASurfSurfKinVertexDist, TwoSidedSphereOnPlane) {
    auto& meshes = Meshes();
    const double k = 1e9;
    for (const double ratio : {0.1, 0.2}) {
        const double delta = ratio * kR;
        const double centre[3] = {0, 0, kR - delta};
        ASurfSurfKinVertexDist forward(meshes.sphere.surface.get(), meshes.grid.surface.get(), nullptr, 0,
                                       100000, 0, 0, true);
        ASurfSurfKinVertexDist reverse(meshes.grid.surface.get(), meshes.sphere.surface.get(), nullptr, 0,
                                       100000, 0, 0, true);
        Place(forward, centre);
        reverse.SetVertexSurfacePose(kOrigin, kIdentity, false);
        reverse.SetTargetSurfacePose(centre, kIdentity, false);
        const auto f = Compute(forward, k, 0, false);
        const auto b = Compute(reverse, k, 0, true);
        EXPECT_NEAR(b.F[2], PlaneForce(k, delta), 0.01 * PlaneForce(k, delta)) << ratio;
        const double mean = 0.5 * (f.F[2] + b.F[2]);
        const double expected = 0.5 * (SphereForce(k, delta) + PlaneForce(k, delta));
        EXPECT_NEAR(mean, expected, 0.01 * expected) << ratio;
        // The reverse pass reports in the sphere's frame: its centre of pressure lies on the plane.
        EXPECT_NEAR(b.Cp[2], -(kR - delta), 1e-6);
    }
}

TEST(ASurfSurfKinVertexDist, PressureFunctionOfTheDepth) {
    auto& meshes = Meshes();
    const double c = 1e12;
    const double maxDepth = 0.02;
    SquarePressure pressure(c, 0.0, maxDepth);
    for (const double ratio : {0.05, 0.1, 0.2}) {
        const double delta = ratio * kR;
        ASurfSurfKinVertexDist contact(meshes.sphere.surface.get(), meshes.grid.surface.get(), &pressure, 0,
                                       maxDepth, 0, 0, true);
        const double centre[3] = {0, 0, kR - delta};
        Place(contact, centre);
        char arguments[128];
        std::snprintf(arguments, sizeof arguments, "contact-quad %.17g %.17g %.17g", kR, delta, c);
        const double exact = std::stod(RunScript(arguments));
        // The module does not scale a pressure function.
        for (int level = 0; level <= 2; ++level) {
            Resultant r;
            ASSERT_NO_THROW(r = Compute(contact, 1000, level)) << level;
            EXPECT_NEAR(r.F[2], exact, 0.01 * exact) << ratio << " " << level;
        }
        // The drawing pressures are the function's values.
        const auto& pressures = contact.GetPointPressures();
        for (int i = 0; i < contact.GetContactPointCount(); ++i)
            EXPECT_NEAR(pressures[static_cast<std::size_t>(i)],
                        c * contact.GetContactDepth(i) * contact.GetContactDepth(i), 1e-9);
    }
}

TEST(ASurfSurfKinVertexDist, PrintRecordsMarksEachVertexByItsStatus) {
    HandMesh target = FlatSquare(1.0);
    // The first triangle in contact, the second above the target.
    HandMesh vertices = TwoTriangles(-0.01, 0.5);
    ASurfSurfKinVertexDist contact(vertices.surface.get(), target.surface.get(), nullptr, 0, 1, 0, 0, false);
    Place(contact, kOrigin);
    ASSERT_EQ(contact.GetContactPointCount(), 3);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int list[] = {0, 3, -1};
    contact.PrintRecords(list, file);
    std::rewind(file);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    std::fclose(file);
    // Vertex 0 is in a patch; vertex 3 was measured (its triangle is near) and is out of contact.
    char expected[128];
    std::snprintf(expected, sizeof expected, "%f, -%f, \n", contact.GetRecord(0)[0], contact.GetRecord(3)[0]);
    EXPECT_STREQ(line, expected);
    EXPECT_EQ(contact.GetStatus(0), 0);
    EXPECT_EQ(contact.GetStatus(3), -1);
}
