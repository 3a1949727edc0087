// Rebuilding 100 muscle tubes along via-point paths of 10 points each (tendons, a thinned sine
// belly and its colours, then the tube) beside the plain polyline tube through the same points:
// time per tube (items per second = tubes per second).

#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveMuscle.h"
#include "zep/scene/ZEPContainer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kTubes = 100;
constexpr int kPoints = 10;

// Paths that bend at every via point, as muscles over bones do, each a little apart.
std::vector<std::vector<ZEP::Vec3d>> Paths() {
    std::vector<std::vector<ZEP::Vec3d>> paths(kTubes);
    for (int m = 0; m < kTubes; ++m)
        for (int i = 0; i < kPoints; ++i)
            paths[m].emplace_back(0.01 * m + 0.02 * std::cos(0.7 * i), 0.04 * i,
                                  0.02 * std::sin(0.7 * i + m));
    return paths;
}

class FixedSource : public ZEP::IMuscleDrawSource {
public:
    FixedSource() {
        values.activity = 0.6;
        values.tendonLength = 0.1;
        values.muscleLength = 0.2;
        values.f0 = 500.0;
    }
    ZEP::MuscleDrawValues GetMuscleDrawValues() const override { return values; }
    ZEP::Vec3d GetDrawScaleColour(double x) const override { return {x, 0.0, 1.0 - x}; }
    ZEP::MuscleDrawValues values;
};

template <typename Tube> void Rebuild(benchmark::State& state, std::vector<std::unique_ptr<Tube>>& tubes) {
    const std::vector<std::vector<ZEP::Vec3d>> paths = Paths();
    for (auto _ : state) {
        for (int m = 0; m < kTubes; ++m) {
            Tube& tube = *tubes[m];
            tube.ClearPoints();
            for (const ZEP::Vec3d& point : paths[m])
                tube.AppendPoint(point, 0.01, {0.55, 0.1, 0.12});
            tube.RebuildGeometry();
            benchmark::DoNotOptimize(tube.GetDrawable());
        }
    }
    state.SetItemsProcessed(state.iterations() * kTubes);
}

void MuscleTubes(benchmark::State& state) {
    ZEP::ZEPContainer container;
    FixedSource source;
    std::vector<std::unique_ptr<ZEP::ZEPPrimitiveMuscle>> tubes;
    for (int m = 0; m < kTubes; ++m)
        tubes.push_back(std::make_unique<ZEP::ZEPPrimitiveMuscle>(
            &container, nullptr, 0, ZEP::Vec3d(0.55, 0.1, 0.12), ZEP::Vec3d(0.96, 0.79, 0.79),
            ZEP::Vec3d(0.71, 0.4, 0.4), 1, 1, 0.05, 0.05, &source, false));
    Rebuild(state, tubes);
}

void PlainPolylineTubes(benchmark::State& state) {
    ZEP::ZEPContainer container;
    std::vector<std::unique_ptr<ZEP::ZEPPLine3D>> tubes;
    for (int m = 0; m < kTubes; ++m)
        tubes.push_back(std::make_unique<ZEP::ZEPPLine3D>(&container, nullptr, 0, false));
    Rebuild(state, tubes);
}

BENCHMARK(MuscleTubes)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPolylineTubes)->Unit(benchmark::kMicrosecond);

} // namespace
