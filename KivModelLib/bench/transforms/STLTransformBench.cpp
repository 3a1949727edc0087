// The refit of the STL-based morphing transform against surface size, beside VTK doing the same
// work: a model's KivFunTransform3DSTL (200 landmarks on a sphere mesh, their closest points on
// an ellipsoid mesh of the same size, thin-plate kernel r² ln r with a linear polynomial) refits
// from scratch; the peer builds a vtkStaticCellLocator over the target mesh, finds the closest
// point of each of the same landmarks and fits vtkThinPlateSplineTransform (basis R2LogR) to the
// same pairs.
//
// BM_STLTransformRefitVsVTK/<rings>: a latitude-longitude sphere of <rings> rings and 2·<rings>
// segments (about 2·<rings>² vertices). Counters "vertices", "refit_ms" and "peer_refit_ms" (the
// fastest of three) and their ratio "refit_ratio" (Kivano over VTK).

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/transforms/KivFunTransform3DSTL.h"

#include <benchmark/benchmark.h>

#include <vtkCellArray.h>
#include <vtkGenericCell.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticCellLocator.h>
#include <vtkThinPlateSplineTransform.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int kLandmarks = 200;
constexpr int kRepeats = 3;

using Triangle = std::array<std::array<float, 3>, 3>;

// The sphere of radius 1 stretched by (a, b, c): poles and rings × segments quads, outward.
std::vector<Triangle> Ellipsoid(int rings, double a, double b, double c) {
    const int segments = 2 * rings;
    const auto point = [&](int ring, int segment) {
        const double theta = std::numbers::pi * ring / rings;
        const double phi = 2 * std::numbers::pi * segment / segments;
        return std::array<float, 3>{static_cast<float>(a * std::sin(theta) * std::cos(phi)),
                                    static_cast<float>(b * std::sin(theta) * std::sin(phi)),
                                    static_cast<float>(c * std::cos(theta))};
    };
    std::vector<Triangle> triangles;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const auto p00 = point(r, s), p01 = point(r, s + 1), p10 = point(r + 1, s),
                       p11 = point(r + 1, s + 1);
            if (r > 0)
                triangles.push_back({p00, p10, p01});
            if (r + 1 < rings)
                triangles.push_back({p01, p10, p11});
        }
    return triangles;
}

void WriteBinarySTL(const std::filesystem::path& path, const std::vector<Triangle>& triangles) {
    std::ofstream out(path, std::ios::binary);
    const char header[80] = "benchmark surface";
    out.write(header, sizeof header);
    const auto count = static_cast<std::uint32_t>(triangles.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    const float normal[3] = {0, 0, 0};
    const std::uint16_t attribute = 0;
    for (const Triangle& t : triangles) {
        out.write(reinterpret_cast<const char*>(normal), sizeof normal);
        for (const auto& corner : t)
            out.write(reinterpret_cast<const char*>(corner.data()), 12);
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

template <typename F> double Fastest(F&& run) {
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_STLTransformRefitVsVTK(benchmark::State& state) {
    const int rings = static_cast<int>(state.range(0));
    const std::vector<Triangle> source = Ellipsoid(rings, 1.0, 1.0, 1.0);
    const std::vector<Triangle> target = Ellipsoid(rings, 1.2, 0.9, 1.1);
    const BenchModel model("stltransform", "model.kiv", [&](const std::filesystem::path& folder) {
        WriteBinarySTL(folder / "source.stl", source);
        WriteBinarySTL(folder / "target.stl", target);
        std::ofstream(folder / "model.kiv")
            << "Main = {\n  KivFunTransform3DSTL T = {\n"
               "    FileName0 = \"source.stl\"; FileName1 = \"target.stl\"; NumPoints = "
            << kLandmarks << ";\n    PolynomDegree = 1; RBFDef = { Type = RBF_ThinPlate; };\n  };\n};\n";
    });
    auto* transform = dynamic_cast<KivFunTransform3DSTL*>(model.Main().FindByPath("T"));
    if (transform == nullptr) {
        state.SkipWithError("the model has no transform");
        return;
    }
    const double origin[3] = {0, 0, 0};
    double mapped[3];
    transform->TransformPoints(mapped, origin, 1, nullptr);
    const auto& landmarks = transform->GetSourcePick().Points;

    // The same target mesh and landmarks for VTK.
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> cells;
    for (const Triangle& t : target) {
        vtkIdType ids[3];
        for (int k = 0; k < 3; ++k)
            ids[k] = points->InsertNextPoint(t[k][0], t[k][1], t[k][2]);
        cells->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> mesh;
    mesh->SetPoints(points);
    mesh->SetPolys(cells);
    vtkNew<vtkPoints> sourceLandmarks, targetLandmarks;
    vtkNew<vtkThinPlateSplineTransform> peer;
    peer->SetBasisToR2LogR();

    double refit = 0, peerRefit = 0;
    for (auto _ : state) {
        refit = Fastest([&] {
            transform->FittedVersion = -1;
            transform->TransformPoints(mapped, origin, 1, nullptr);
        });
        peerRefit = Fastest([&] {
            vtkNew<vtkStaticCellLocator> locator;
            locator->SetDataSet(mesh);
            locator->BuildLocator();
            sourceLandmarks->Reset();
            targetLandmarks->Reset();
            vtkNew<vtkGenericCell> cell;
            for (int i = 0; i < landmarks.nRow; ++i) {
                const double p[3] = {landmarks(i, 0), landmarks(i, 1), landmarks(i, 2)};
                double closest[3], distance2 = 0;
                vtkIdType cellId = 0;
                int subId = 0;
                locator->FindClosestPoint(p, closest, cell, cellId, subId, distance2);
                sourceLandmarks->InsertNextPoint(p);
                targetLandmarks->InsertNextPoint(closest);
            }
            peer->SetSourceLandmarks(sourceLandmarks);
            peer->SetTargetLandmarks(targetLandmarks);
            peer->Modified();
            peer->Update();
        });
        benchmark::DoNotOptimize(mapped);
    }
    state.counters["vertices"] = static_cast<double>(transform->GetSourcePick().VertexTotal);
    state.counters["refit_ms"] = 1e3 * refit;
    state.counters["peer_refit_ms"] = 1e3 * peerRefit;
    state.counters["refit_ratio"] = refit / peerRefit;
}

} // namespace

BENCHMARK(BM_STLTransformRefitVsVTK)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
