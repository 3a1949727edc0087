// The radial-basis morphing transform against VTK's thin-plate spline transform with the same
// landmarks: a model's KivFunTransform3DRBF (thin-plate kernel r² ln r, linear polynomial) of
// 100 and 1000 random landmark pairs, fitted and then mapping a surface of 50 000 vertices;
// vtkThinPlateSplineTransform (basis R2LogR) does the same with the same points.
//
// BM_RBFFitAndMapVsVTK/<landmarks>: counters "fit_ms" and "peer_fit_ms" (the fastest fit),
// "map_ms" and "peer_map_ms" (the fastest mapping of all vertices) and the ratios "fit_ratio"
// and "map_ratio" (Kivano over VTK).

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/tests/FunctionCallSupport.h"

#include "KivModelLib/transforms/KivFunTransform3DRBF.h"

#include <benchmark/benchmark.h>

#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkThinPlateSplineTransform.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kVertices = 50000;
constexpr int kRepeats = 3;

std::vector<double> RandomPoints(std::mt19937& generator, int count, double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    std::vector<double> points(static_cast<std::size_t>(3 * count));
    for (double& x : points)
        x = u(generator);
    return points;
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

void BM_RBFFitAndMapVsVTK(benchmark::State& state) {
    const int landmarks = static_cast<int>(state.range(0));
    std::mt19937 generator(45);
    const std::vector<double> p0 = RandomPoints(generator, landmarks, 1.0);
    std::vector<double> p1 = p0;
    for (double& x : p1)
        x += std::uniform_real_distribution<double>(-0.05, 0.05)(generator);
    const std::vector<double> vertices = RandomPoints(generator, kVertices, 1.2);
    std::vector<double> mapped(vertices.size());

    const BenchModel model(
        "rbf", "Main = {\n  KivFunTransform3DRBF T = {\n    Points0 = " + functiontest::Rows3(p0) +
                   ";\n    Points1 = " + functiontest::Rows3(p1) +
                   ";\n    PolynomDegree = 1;\n    RBFDef = { Type = RBF_ThinPlate; };\n  };\n};\n");
    auto* transform = dynamic_cast<KivFunTransform3DRBF*>(model.Main().FindByPath("T"));
    if (transform == nullptr) {
        state.SkipWithError("the model has no transform");
        return;
    }

    vtkNew<vtkPoints> source, target, surface, surfaceOut;
    for (int i = 0; i < landmarks; ++i) {
        source->InsertNextPoint(&p0[static_cast<std::size_t>(3 * i)]);
        target->InsertNextPoint(&p1[static_cast<std::size_t>(3 * i)]);
    }
    surface->SetDataTypeToDouble();
    for (int i = 0; i < kVertices; ++i)
        surface->InsertNextPoint(&vertices[static_cast<std::size_t>(3 * i)]);
    vtkNew<vtkThinPlateSplineTransform> peer;
    peer->SetBasisToR2LogR();
    peer->SetSourceLandmarks(source);
    peer->SetTargetLandmarks(target);

    double fit = 0, map = 0, peerFit = 0, peerMap = 0;
    for (auto _ : state) {
        // A fit: the first point after the fitted version was forgotten; then every vertex.
        fit = Fastest([&] {
            transform->FittedVersion = -1;
            transform->TransformPoints(mapped.data(), vertices.data(), 1, nullptr);
        });
        map =
            Fastest([&] { transform->TransformPoints(mapped.data(), vertices.data(), kVertices, nullptr); });
        peerFit = Fastest([&] {
            peer->Modified();
            peer->Update();
        });
        peerMap = Fastest([&] {
            surfaceOut->Reset();
            peer->TransformPoints(surface, surfaceOut);
        });
        benchmark::DoNotOptimize(mapped.data());
    }
    state.counters["fit_ms"] = 1e3 * fit;
    state.counters["peer_fit_ms"] = 1e3 * peerFit;
    state.counters["map_ms"] = 1e3 * map;
    state.counters["peer_map_ms"] = 1e3 * peerMap;
    state.counters["fit_ratio"] = fit / peerFit;
    state.counters["map_ratio"] = map / peerMap;
}

} // namespace

BENCHMARK(BM_RBFFitAndMapVsVTK)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
