// Surface-to-surface contact: milliseconds per ComputeResultant of a sphere of about 1,000,
// 10,000 and 100,000 vertices pressed 0.2 R into a gridded plate, at refinement levels 0 to 3
// (the pose alternates between two depths so that every call updates), beside VTK's
// vtkImplicitPolyDataDistance evaluating the signed distance of the same vertices from the same
// plate in one run. Counters: kivano_ms and vtk_ms (best pass), ratio (Kivano over VTK),
// contact_points and vertices.

#include "RUzod/geometry/ASurfSurfKinVertexDist.h"
#include "RUzod/tests/HandMesh.h"

#include <benchmark/benchmark.h>
#include <vtkCellArray.h>
#include <vtkImplicitPolyDataDistance.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRadius = 1.0;

// steady_clock never runs backwards, so the difference stays non-negative even if the system time
// is changed during a run.
double Milliseconds(Clock::time_point start) {
    return 1e3 * std::chrono::duration<double>(Clock::now() - start).count();
}

struct Mesh {
    std::vector<double> vertices;
    std::vector<std::int32_t> triangles;
};

// A UV sphere about the origin with `rings` rings of twice as many segments, outward facets.
Mesh UvSphere(int rings) {
    const int segments = 2 * rings;
    Mesh m;
    m.vertices = {0, 0, kRadius};
    for (int i = 1; i < rings; ++i) {
        const double theta = std::numbers::pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2 * std::numbers::pi * j / segments;
            m.vertices.insert(m.vertices.end(),
                              {kRadius * std::sin(theta) * std::cos(phi),
                               kRadius * std::sin(theta) * std::sin(phi), kRadius * std::cos(theta)});
        }
    }
    m.vertices.insert(m.vertices.end(), {0, 0, -kRadius});
    const int south = static_cast<int>(m.vertices.size() / 3) - 1;
    // The 1 skips the north pole. The modulo closes the seam: for j = segments − 1 the neighbour j
    // + 1 wraps to the ring's first vertex, so no duplicate vertices are needed.
    auto at = [segments](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
    for (int j = 0; j < segments; ++j) {
        m.triangles.insert(m.triangles.end(), {0, at(1, j), at(1, j + 1)});
        // Each pass fills the squares between ring i and ring i + 1. The bound stops at rings − 2
        // because the last ring joins the pole through the fan below.
        for (int i = 1; i + 1 < rings; ++i) {
            m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
        m.triangles.insert(m.triangles.end(), {at(rings - 1, j), south, at(rings - 1, j + 1)});
    }
    return m;
}

// The plate [−2, 2]² × [−0.5, 0], its top face a grid of cells × cells squares.
Mesh Plate(int cells) {
    Mesh m;
    const double h = 2.0;
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
            m.vertices.insert(m.vertices.end(), {-h + 2 * h * i / cells, -h + 2 * h * j / cells, 0.0});
    auto at = [cells](int i, int j) { return i * (cells + 1) + j; };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    // The bottom, two triangles facing down, and four sides.
    const int b = static_cast<int>(m.vertices.size() / 3);
    m.vertices.insert(m.vertices.end(), {-h, -h, -0.5, h, -h, -0.5, h, h, -0.5, -h, h, -0.5});
    m.triangles.insert(m.triangles.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
    // These go round in the same order as the four bottom vertices, so corners[k] lies directly
    // above b + k. The side loop relies on this pairing for its outward winding.
    const int corners[4] = {at(0, 0), at(cells, 0), at(cells, cells), at(0, cells)};
    for (int k = 0; k < 4; ++k) {
        const int top0 = corners[k], top1 = corners[(k + 1) % 4];
        m.triangles.insert(m.triangles.end(), {b + k, b + (k + 1) % 4, top1, b + k, top1, top0});
    }
    return m;
}

// Members are initialised in the order of declaration, so the two meshes must stay declared before
// the HandMesh objects whose constructors read them.
struct Scene {
    explicit Scene(int rings)
        : sphereMesh(UvSphere(rings)), plateMesh(Plate(100)),
          sphere(sphereMesh.vertices, sphereMesh.triangles, 0.1),
          plate(plateMesh.vertices, plateMesh.triangles, 0.5) {}
    Mesh sphereMesh;
    Mesh plateMesh;
    HandMesh sphere;
    HandMesh plate;
};

// Builds a scene at the first request for a ring count and keeps it until the program ends, so the
// four refinement levels of one size share it. The returned reference stays valid when other sizes
// are added, because the map holds pointers.
Scene& SceneOf(int rings) {
    static std::map<int, std::unique_ptr<Scene>> scenes;
    auto& scene = scenes[rings];
    if (!scene)
        scene = std::make_unique<Scene>(rings);
    return *scene;
}

// The returned polydata holds its own references to the points and cells, so they outlive the
// local handles here. Triangle indices are converted to vtkIdType, the type that vtkCellArray
// expects.
vtkNew<vtkPolyData> PlateData(const Mesh& mesh) {
    vtkNew<vtkPoints> points;
    for (std::size_t v = 0; v < mesh.vertices.size() / 3; ++v)
        points->InsertNextPoint(&mesh.vertices[3 * v]);
    vtkNew<vtkCellArray> cells;
    for (std::size_t t = 0; t < mesh.triangles.size() / 3; ++t) {
        const vtkIdType ids[3] = {mesh.triangles[3 * t], mesh.triangles[3 * t + 1],
                                  mesh.triangles[3 * t + 2]};
        cells->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> data;
    data->SetPoints(points);
    data->SetPolys(cells);
    return data;
}

void BM_ContactResultantVsVtkSignedDistance(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    // The contact receives raw pointers into the scene, which outlives it because SceneOf never
    // discards one.
    AMech::ASurfSurfKinVertexDist contact(scene.sphere.surface.get(), scene.plate.surface.get(), nullptr, 0,
                                          1e5, 0, 0, true);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double origin[3] = {0, 0, 0};
    // With the plate's top at z = 0, the sphere's lowest point sits at 0.8 − 1 = −0.2 in the first
    // pose and at −0.2001 in the second.
    const double poses[2][3] = {{0, 0, 0.8 * kRadius}, {0, 0, 0.8 * kRadius - 1e-4}};
    contact.SetTargetSurfacePose(origin, identity, false);
    // The conversion and SetInput run before the loop, so the peer's setup is not part of vtk_ms.
    auto peerData = PlateData(scene.plateMesh);
    vtkNew<vtkImplicitPolyDataDistance> peer;
    peer->SetInput(peerData);
    const std::size_t nV = scene.sphereMesh.vertices.size() / 3;
    double best = 1e100, peerBest = 1e100, sink = 0;
    int points = 0;
    int k = 0;
    // The library's own time column covers the whole body, both contenders together; only the
    // counters separate them.
    for (auto _ : state) {
        const double* pose = poses[k++ % 2];
        // The Kivano time includes setting the pose as well as computing the resultant.
        auto start = Clock::now();
        contact.SetVertexSurfacePose(pose, identity, false);
        double F[3], M[3], Cp[3], area, largest, mean, integral;
        contact.ComputeResultant(1e6, level, F, M, Cp, area, largest, mean, integral, false);
        best = std::min(best, Milliseconds(start));
        // Read after the clock has stopped. The counter reports the count of the last pass, not a
        // maximum or a mean.
        points = contact.GetContactPointCount();
        start = Clock::now();
        for (std::size_t v = 0; v < nV; ++v) {
            const double* x = &scene.sphereMesh.vertices[3 * v];
            // The pose's rotation is the identity, so adding the translation is enough. This small
            // cost counts towards the VTK time.
            double p[3] = {x[0] + pose[0], x[1] + pose[1], x[2] + pose[2]};
            // Summing the distances gives each call a used result, which DoNotOptimize below keeps
            // alive.
            sink += peer->EvaluateFunction(p);
        }
        peerBest = std::min(peerBest, Milliseconds(start));
        benchmark::DoNotOptimize(F);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["kivano_ms"] = best;
    state.counters["vtk_ms"] = peerBest;
    // Below 1 Kivano is faster. The two best times may come from different passes.
    state.counters["ratio"] = best / peerBest;
    state.counters["contact_points"] = points;
    state.counters["vertices"] = static_cast<double>(nV);
}

} // namespace

// Rings 22, 71 and 224: about 1,000, 10,000 and 100,000 vertices.
BENCHMARK(BM_ContactResultantVsVtkSignedDistance)
    ->ArgsProduct({{22, 71, 224}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
