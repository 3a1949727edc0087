/*
 * Exercises closest-point search, surface normals, the search box, refinement and file output of
 * two triangle meshes. A query goes to FindClosestPoint, which fills a record that GetPoint,
 * GetNormal and GetNormalDerivative then turn into geometry. For STLSurface the record is one
 * double, the triangle index; STLSurfacebarycentric adds three corner weights behind it. The
 * record is also an input, because its old content is where the next search starts, so the tests
 * either zero it or carry it over on purpose. Expected values come from stored distances, from a
 * second search, or from shapes small enough to work out by hand.
 */
#include "RUzod/geometry/STLSurface.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/KivSurfMesh.h"

#include "RUzod/tests/MeshUnderTest.h"
#include "RUzod/tests/StlFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace AMech;
using namespace RUzod;
using namespace stlfixtures;

namespace {

double Norm(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double DistanceBetween(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with normal +z.
struct LoneTriangle {
    // The surface receives pointers to the arrays of this same object. Members are initialised in
    // the order they are declared, so the arrays must stay above `surface`; moved below it, they
    // would still be unset while its constructor runs.
    explicit LoneTriangle(bool orientation)
        : surface(3, vertices, normals, 1, triangles, neighbours, faceNormal, nullptr, 3 * std::sqrt(2.0),
                  nullptr, nullptr, false, orientation) {}
    double vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    double normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::int32_t triangles[3] = {0, 1, 2};
    // -1 marks an edge without a neighbouring triangle, here all three.
    std::int32_t neighbours[3] = {-1, -1, -1};
    double faceNormal[3] = {0, 0, 1};
    STLSurfacebarycentric surface;
};

// q[0] is the triangle index, so the weights begin at q[1]. Weights in 0..1 that add up to 1 keep
// the point they describe within the triangle.
void ExpectWeightsValid(const double* q) {
    for (int j = 1; j <= 3; ++j) {
        EXPECT_GE(q[j], 0);
        EXPECT_LE(q[j], 1);
    }
    EXPECT_NEAR(q[1] + q[2] + q[3], 1, 1e-12);
}

TEST(STLSurfacebarycentric, ClosestPointsEqualTheBruteForceDistances) {
    const struct {
        std::string stl;
        std::string references;
    } meshes[] = {
        {IcosphereFolder().File("icosphere.stl"), "icosphere_closest.txt"},
        {DataFile("cylinder.stl"), "cylinder_closest.txt"},
    };
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.references);
        MeshUnderTest m(mesh.stl);
        const auto references = ReadClosestReferences(mesh.references);
        ASSERT_EQ(references.size(), 1000u);
        int inside = 0;
        for (const auto& r : references) {
            // A fresh record for each point keeps the result of one query from becoming the start
            // of the next.
            double q[4] = {0, 0, 0, 0};
            ASSERT_TRUE(m.surface->FindClosestPoint(r.p, q, false).IsEmpty());
            double X[3];
            m.surface->GetPoint(X, q);
            // Comparing distances instead of positions leaves the search free to pick either
            // triangle when a point is equally near to two.
            ASSERT_NEAR(DistanceBetween(X, r.p), r.distance, 1e-9)
                << r.p[0] << " " << r.p[1] << " " << r.p[2];
            ExpectWeightsValid(q);
            double N[3];
            m.surface->GetNormal(N, q);
            EXPECT_NEAR(Norm(N), 1, 1e-12);
            const double d[3] = {r.p[0] - X[0], r.p[1] - X[1], r.p[2] - X[2]};
            // A negative dot product puts the point behind the surface, against its normal. The
            // comparison adds 0 or 1, so after 1000 points `inside` is a count.
            inside += d[0] * N[0] + d[1] * N[1] + d[2] * N[2] < 0;
        }
        // Points on both sides of the surface.
        EXPECT_GT(inside, 200);
        EXPECT_LT(inside, 800);
    }
}

// `warm` lives outside the loop, so each search starts from the triangle found one step earlier,
// while `cold` is zeroed every time. A walk that got stuck in a local minimum would show up as a
// gap between the two points.
TEST(STLSurfacebarycentric, WarmWalkAlongASlowPathGivesTheColdResult) {
    MeshUnderTest m(IcosphereFolder().File("icosphere.stl"));
    double warm[4] = {0, 0, 0, 0};
    for (int step = 0; step <= 400; ++step) {
        // The path is a closed loop: step 0 is at (1.1, 0, 0.2), step 100 at about (0, 1.05, 1.1),
        // and step 400 returns to the start. Steps this small keep the previous triangle close to
        // the next answer.
        const double s = 2 * std::numbers::pi * step / 400;
        const double p[3] = {1.1 * std::cos(s), 1.1 * std::sin(s) * std::cos(0.3), 0.2 + 0.9 * std::sin(s)};
        double cold[4] = {0, 0, 0, 0};
        ASSERT_TRUE(m.surface->FindClosestPoint(p, warm, false).IsEmpty());
        ASSERT_TRUE(m.surface->FindClosestPoint(p, cold, false).IsEmpty());
        double Xw[3], Xc[3];
        m.surface->GetPoint(Xw, warm);
        m.surface->GetPoint(Xc, cold);
        ASSERT_NEAR(DistanceBetween(Xw, Xc), 0, 1e-12) << step;
    }
}

TEST(STLSurface, RecordsOutsideTheTrianglesStartFromTheKdTree) {
    MeshUnderTest<STLSurface> m(IcosphereFolder().File("icosphere.stl"));
    const int nT = m.surface->GetNumTriangles();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> c(-1.5, 1.5);
    for (int i = 0; i < 50; ++i) {
        const double p[3] = {c(rng), c(rng), c(rng)};
        // The search with the flag set to true supplies the reference that the other starts are
        // measured against.
        double brute[1] = {0};
        ASSERT_TRUE(m.surface->FindClosestPoint(p, brute, true).IsEmpty());
        // Zero is what a fresh record holds. The others cannot index a triangle: one past the last
        // index, further beyond it, a negative number, and NaN, for which every ordered comparison
        // is false and a simple range check can go wrong.
        for (double start :
             {0.0, double(nT), double(nT) + 7, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
            double q[1] = {start};
            ASSERT_TRUE(m.surface->FindClosestPoint(p, q, false).IsEmpty());
            double a[3], b[3];
            m.surface->GetPoint(a, q);
            m.surface->GetPoint(b, brute);
            // The kd-tree holds the centroids in single precision.
            EXPECT_NEAR(DistanceBetween(a, p), DistanceBetween(b, p), 1e-6) << start;
        }
        // A warm start walks to the nearest centroid too (the sphere is convex).
        double q[1] = {double(nT / 2)};
        ASSERT_TRUE(m.surface->FindClosestPoint(p, q, false).IsEmpty());
        // Equal records mean the same triangle, which is stricter than the equal distances asked
        // for above.
        EXPECT_EQ(q[0], brute[0]);
    }
    const double nan[3] = {0, std::numeric_limits<double>::quiet_NaN(), 0};
    double kept[1] = {17};
    EXPECT_TRUE(m.surface->FindClosestPoint(nan, kept, false) == ERR_CP_STL_NOT_FOUND);
    // A failed search leaves the record as it was, so a caller can use it again as the start for
    // the next point.
    EXPECT_EQ(kept[0], 17);
    double N[3];
    const double record[1] = {5};
    m.surface->GetNormal(N, record);
    // Record 5 selects the normal stored at 3 * 5 = 15 up to, but not including, 18. The exact
    // comparison shows that the stored value is returned without interpolation.
    EXPECT_EQ(std::vector<double>(N, N + 3),
              std::vector<double>(&m.file.GetTriangleNormals()[15], &m.file.GetTriangleNormals()[18]));
    double M[9];
    const double p[3] = {2, 0, 0};
    // The normal is constant over a flat triangle, so its derivative is zero in all nine entries.
    m.surface->GetNormalDerivative(M, record, p);
    EXPECT_EQ(std::vector<double>(M, M + 9), std::vector<double>(9, 0.0));
}

TEST(STLSurfacebarycentric, LoneTriangleWeightsAndDistances) {
    LoneTriangle one(true);
    // The weights follow the corner order, so over the interior they are (1 - x - y, x, y): (0.25,
    // 0.25) gives 0.5, 0.25, 0.25. Outside, the point is clamped to a corner or an edge: (-1, -1,
    // 0.5) goes to the first corner at sqrt(1 + 1 + 0.25) = 1.5, and (0.5, -1, 0) to the middle of
    // the lower edge at distance 1.
    const struct {
        double p[3];
        double weights[3];
        double distance;
    } cases[] = {
        {{0.25, 0.25, 0.7}, {0.5, 0.25, 0.25}, 0.7},
        {{0.25, 0.25, -0.4}, {0.5, 0.25, 0.25}, 0.4},
        {{-1, -1, 0.5}, {1, 0, 0}, 1.5},
        {{2, -0.5, 0}, {0, 1, 0}, std::hypot(1.0, 0.5)},
        {{-0.5, 3, 0}, {0, 0, 1}, std::hypot(0.5, 2.0)},
        {{0.5, -1, 0}, {0.5, 0.5, 0}, 1},
    };
    for (const auto& c : cases) {
        double q[4] = {0, 0, 0, 0};
        ASSERT_TRUE(one.surface.FindClosestPoint(c.p, q, false).IsEmpty());
        EXPECT_EQ(q[0], 0);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(q[1 + j], c.weights[j], 1e-15) << c.p[0] << " " << c.p[1];
        double w[3];
        // The distance has no sign: the point at z = -0.4 is expected at 0.4.
        EXPECT_NEAR(one.surface.TriangleDistance(c.p, 0, w), c.distance, 1e-15);
    }
    // With the corners taken reversed, a point above the interior counts as outside and is
    // measured to the nearest edge.
    LoneTriangle reversed(false);
    double w[3];
    const double above[3] = {0.2, 0.1, 0.5};
    // In the plane the edge y = 0 is 0.1 away, nearer than x = 0 at 0.2 and the slanted edge at
    // 0.7 / sqrt(2), about 0.49. Together with the height of 0.5 this gives hypot(0.1, 0.5)
    // instead of the plain height.
    EXPECT_NEAR(reversed.surface.TriangleDistance(above, 0, w), std::hypot(0.1, 0.5), 1e-15);

    double q[4] = {0, 0, 0, 0};
    const double nan[3] = {0.1, std::numeric_limits<double>::quiet_NaN(), 0};
    EXPECT_TRUE(one.surface.FindClosestPoint(nan, q, false) == ERR_CP_STL_NOT_FOUND);
    EXPECT_STREQ(one.surface.FindClosestPoint(nan, q, false).what(),
                 "Closest point not found on STL surface!");
}

TEST(STLSurfacebarycentric, CornerIndexAtTheVertexCountIsNeverChosen) {
    double vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    double normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::int32_t triangles[6] = {0, 1, 2, 0, 1, 3};
    std::int32_t neighbours[6] = {-1, -1, -1, -1, -1, -1};
    double faceNormals[6] = {0, 0, 1, 0, 0, 1};
    // The second triangle names vertex 3 of 3: only its vertex count check keeps it out.
    STLSurfacebarycentric s(3, vertices, normals, 1, triangles, neighbours, faceNormals, nullptr, 3, nullptr,
                            nullptr, false, true);
    double w[3];
    const double p[3] = {0.2, 0.2, 1};
    EXPECT_EQ(s.TriangleDistance(p, 0, w), 1);
    // Passing `triangles + 3` makes {0, 1, 3} the sole triangle of this mesh. Vertex 3 would be
    // read from behind the nine coordinates.
    STLSurfacebarycentric bad(3, vertices, normals, 1, triangles + 3, neighbours, faceNormals, nullptr, 3,
                              nullptr, nullptr, false, true);
    // The rejected triangle reports a distance so large that a usable triangle nearby wins the
    // comparison.
    EXPECT_EQ(bad.TriangleDistance(p, 0, w), 10000000);
}

TEST(STLSurfacebarycentric, SearchBoxOfAFlatMeshAndNegativeMargins) {
    LoneTriangle one(true);
    // LengthScale 3 sqrt(2): the box is that high around the plane z = 0; inwards, each vertex
    // reaches its longest edge (sqrt(2)) below, which is inside that already.
    const double half = 1.5 * std::sqrt(2.0);
    // The box ends at 1.5 * sqrt(2), about 2.121, above and below the plane. The points sit just
    // within or 0.1 beyond that limit, so a small change of the box height flips a result.
    const double inside[3] = {0.5, 0.5, half - 1e-9};
    const double above[3] = {0.5, 0.5, half + 0.1};
    const double below[3] = {0.5, 0.5, -half - 0.1};
    EXPECT_TRUE(one.surface.IsNear(inside, 0));
    EXPECT_FALSE(one.surface.IsNear(above, 0));
    EXPECT_FALSE(one.surface.IsNear(above, -5));
    EXPECT_TRUE(one.surface.IsNear(above, 0.1 + 1e-9));
    EXPECT_FALSE(one.surface.IsNear(below, 0));
    // x and y: the vertex box widened to LengthScale.
    const double side[3] = {0.5 + half - 1e-9, 0.5, 0};
    // In x the box reaches 0.5 + 2.121 = 2.621, and the point is just 1e-9 short of that. A margin
    // of -1 that shrank the box would reject it, so negative margins must act like zero.
    EXPECT_TRUE(one.surface.IsNear(side, -1));
    // The farthest vertices are 1 away from the origin; half the diagonal of the vertex box would
    // be about 0.71.
    EXPECT_DOUBLE_EQ(one.surface.GetBoundingRadius(), 1);
}

// Checks the analytic derivative against central differences: the point is moved by h both ways
// along each axis, searched again, and the change of the normal is divided by 2h.
TEST(STLSurfacebarycentric, NormalDerivativeMatchesDifferencesOfTheInterpolatedNormal) {
    MeshUnderTest m(IcosphereFolder().File("icosphere.stl"));
    std::mt19937 rng(3);
    std::normal_distribution<double> g;
    int checked = 0;
    for (int i = 0; i < 40; ++i) {
        double p[3] = {g(rng), g(rng), g(rng)};
        // Dividing normal random numbers by their length gives evenly spread directions; the
        // factor 1.2 then puts all points at the same distance from the origin.
        const double r = Norm(p);
        for (double& x : p)
            x *= 1.2 / r;
        double q[4] = {0, 0, 0, 0};
        ASSERT_TRUE(m.surface->FindClosestPoint(p, q, false).IsEmpty());
        double M[9];
        m.surface->GetNormalDerivative(M, q, p);
        const double h = 1e-7;
        for (int k = 0; k < 3; ++k) {
            double pp[3] = {p[0], p[1], p[2]}, pm[3] = {p[0], p[1], p[2]};
            pp[k] += h, pm[k] -= h;
            double qp[4] = {q[0], q[1], q[2], q[3]}, qm[4] = {q[0], q[1], q[2], q[3]};
            m.surface->FindClosestPoint(pp, qp, false);
            m.surface->FindClosestPoint(pm, qm, false);
            // The interpolated normal has a kink where two triangles meet. If either shifted point
            // lands on another triangle, the difference quotient says nothing about the derivative
            // within this one.
            if (qp[0] != q[0] || qm[0] != q[0])
                continue;
            double Np[3], Nm[3];
            m.surface->GetNormal(Np, qp);
            m.surface->GetNormal(Nm, qm);
            // M is stored by rows: the row is the component of the normal, the column k the
            // coordinate of the point that moves.
            for (int row = 0; row < 3; ++row)
                EXPECT_NEAR(M[3 * row + k], (Np[row] - Nm[row]) / (2 * h), 1e-5);
            ++checked;
        }
    }
    // There are 40 * 3 = 120 candidates. Requiring more than half keeps the test from passing
    // because nearly all were skipped.
    EXPECT_GT(checked, 60);
}

TEST(STLSurface, RefineSplitsEveryTriangleIntoFour) {
    MeshUnderTest<STLSurface> plain(IcosphereFolder().File("icosphere.stl"));
    MeshUnderTest<STLSurfacebarycentric> bary(IcosphereFolder().File("icosphere.stl"));
    // V = 10242, E = 30720, T = 20480.
    for (Surface* s :
         {static_cast<Surface*>(plain.surface.get()), static_cast<Surface*>(bary.surface.get())}) {
        const std::unique_ptr<Surface> once = s->Refine();
        ASSERT_NE(once, nullptr);
        // Each edge contributes one midpoint shared by the triangles on both sides, so the new
        // vertex count is V + E. Midpoints created once per triangle would give more.
        EXPECT_EQ(once->GetNumVertices(), 10242 + 30720);
        EXPECT_EQ(once->GetNumTriangles(), 4 * 20480);
        const auto* mesh = dynamic_cast<const STLSurface*>(once.get());
        ASSERT_NE(mesh, nullptr);
        EXPECT_DOUBLE_EQ(mesh->GetLengthScale(), plain.file.GetLengthScale() / 2);
        // Every child neighbour is a valid triangle or none.
        const std::int32_t* n = once->GetNeighbours();
        for (int i = 0; i < 3 * once->GetNumTriangles(); ++i)
            ASSERT_TRUE(n[i] >= -1 && n[i] < once->GetNumTriangles());
    }
    const std::unique_ptr<Surface> fine = bary.surface->Refine();
    EXPECT_EQ(fine->GetTriangleValues()[0], DefaultTriangleValue);
    double area = 0;
    for (int t = 0; t < fine->GetNumTriangles(); ++t) {
        area += fine->GetTriangleAreas()[t];
        EXPECT_NEAR(fine->GetTriangleAreas()[t], fine->GetTriangleArea(t), 1e-15);
        // Children keep the outward orientation of their parents.
        const std::int32_t* c = &fine->GetTriangles()[3 * t];
        // The mesh surrounds the origin, so a normal that points outward has a positive dot
        // product with a corner of its own triangle.
        const double* v = fine->GetVertices();
        EXPECT_GT(fine->GetTriangleNormals()[3 * t] * v[3 * c[0]] +
                      fine->GetTriangleNormals()[3 * t + 1] * v[3 * c[0] + 1] +
                      fine->GetTriangleNormals()[3 * t + 2] * v[3 * c[0] + 2],
                  0);
    }
    double coarse = 0;
    for (int t = 0; t < 20480; ++t)
        coarse += bary.file.GetTriangleAreas()[t];
    // The midpoints lie inside the sphere: the area changes by little.
    EXPECT_NEAR(area, coarse, 1e-3);

    MeshUnderTest<STLSurface> tetra(DataFile("tetra_text.stl"));
    // Triangles go 4, 16, 64. The first pass adds 6 midpoints to 4 vertices; the 16 triangles then
    // have 16 * 3 / 2 = 24 edges, which gives 34 vertices. The intermediate surface is destroyed
    // at the end of this statement, so the result must not refer to its arrays.
    const std::unique_ptr<Surface> twice = tetra.surface->Refine()->Refine();
    EXPECT_EQ(twice->GetNumTriangles(), 64);
    EXPECT_EQ(twice->GetNumVertices(), 4 + 6 + 24);
    EXPECT_DOUBLE_EQ(dynamic_cast<const STLSurface&>(*twice).GetLengthScale(),
                     tetra.file.GetLengthScale() / 4);
    EXPECT_EQ(twice->GetTriangleValues(), nullptr);
}

TEST(STLSurface, WriteKivSurf2LoadsBackWithAreasRecomputed) {
    TempFolder folder("kivsurf2");
    LoneTriangle one(true);
    const std::string path = folder.File("one.kivsurf2");
    ASSERT_TRUE(one.surface.WriteKivSurf2(path.c_str()));
    const std::string bytes = ReadFile(path);
    // The binary block starts after the line break that ends the header line with its size. The
    // next check then proves that the block runs exactly to the end of the file.
    const std::size_t blockStart = bytes.find('\n', bytes.find("BINARY_BLOCK_SIZE 264")) + 1;
    EXPECT_EQ(bytes.size() - blockStart, 264u);
    EXPECT_TRUE(
        bytes.starts_with("KIVSURF\nFORMAT 2\n3  1\n   0.000000e+00    0.000000e+00    0.000000e+00 "));
    CKivSurfFile_Implementation loaded(Wide(path));
    ASSERT_TRUE(loaded.LoadKivSurf());
    EXPECT_EQ(loaded.GetFormatVersion(), 2);
    // LoneTriangle hands over no areas, so 0.5 = 1 * 1 / 2 has to be computed on the way.
    EXPECT_EQ(loaded.GetTriangleAreas()[0], 0.5);
    // No triangle values: the default is written.
    EXPECT_EQ(loaded.GetTriangleValues()[0], DefaultTriangleValue);
    EXPECT_EQ(loaded.GetBoundsMax()[0], 1);

    MeshUnderTest tetra(DataFile("tetra_binary.stl"));
    const std::string twin = folder.File("tetra.kivsurf2");
    ASSERT_TRUE(tetra.surface->WriteKivSurf2(twin.c_str()));
    CKivSurfFile_Implementation tetra2(Wide(twin));
    ASSERT_TRUE(tetra2.LoadKivSurf());
    const KivSurfMesh& a = tetra2.Mesh();
    const KivSurfMesh& b = tetra.file.Mesh();
    // Exact equality holds for the doubles too, since the binary block does not round them as
    // decimal text could.
    EXPECT_EQ(a.Vertices, b.Vertices);
    EXPECT_EQ(a.Triangles, b.Triangles);
    EXPECT_EQ(a.Neighbours, b.Neighbours);
    EXPECT_EQ(a.TriangleAreas, b.TriangleAreas);
    EXPECT_EQ(a.DihedralAngles, b.DihedralAngles);

    // The parent folder does not exist; writing reports false and does not create it.
    EXPECT_FALSE(one.surface.WriteKivSurf2(folder.File("no/such/folder.kivsurf2").c_str()));
}

} // namespace
