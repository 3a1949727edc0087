// The point-to-surface measure per time step: frames of a moving segment measured against each
// closed-form shape of another moving segment, one position pass, one velocity pass and the
// probed frame Jacobians per step, the closest-point searches starting from the previous step's
// parameters (the warm case of a study). N frames from 1 to 100.
//
// Each run also times a polyline through the same frames (KivKinPLine, the cheapest real
// measure) and prints the ratio of the step times ("vs_polyline").

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/tests/SegmentMotion.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivModelLib/wrapping/KivKinPointSurface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

const char* const kShapes[] = {"KivSurfSphere S = { Radius = 0.3; };",
                               "KivSurfEllipsoid S = { Radius = {0.5, 0.35, 0.2}; };",
                               "KivSurfCylinder S = { Radius = 0.2; Length = 0.6; CapRatio = 0.5; };",
                               "KivSurfTorus S = { MajorRadius = 0.4; MinorRadius = 0.1; };"};
const char* const kShapeTypes[] = {"KivSurfSphere", "KivSurfEllipsoid", "KivSurfCylinder", "KivSurfTorus"};

std::string Model(int shape, int frames) {
    std::string model = "Main = {\n  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; " +
                        std::string(kShapes[shape]) +
                        " };\n  KivSeg B = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n";
    std::string refs;
    for (int i = 0; i < frames; ++i) {
        const double a = 0.7 * i;
        model += "    KivRefNode N" + std::to_string(i) + " = { sRel = {" +
                 std::to_string(0.4 * std::cos(a)) + ", " + std::to_string(0.4 * std::sin(a)) + ", " +
                 std::to_string(0.01 * i) + "}; };\n";
        refs += "KivRefFrame &F" + std::to_string(i) + " = Main.B.N" + std::to_string(i) + "; ";
    }
    model += "  };\n  KivKinPointSurface M = { NormedMeasureOnOff = Off; " + refs +
             std::string(kShapeTypes[shape]) + " &S = Main.A.S; };\n";
    model += "  KivKinPLine L = { " + refs + "KivRefFrame &Last = Main.A; };\n};\n";
    return model;
}

// Seconds per step of the measure along the shared test motions.
double Steps(KivKinMeasureBase& measure, KivSeg& a, KivSeg& b, int steps, benchmark::State* state) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < steps; ++k) {
        const double t = 0.001 * k;
        mechtest::kMotionA.Apply(a, t);
        mechtest::kMotionB.Apply(b, t);
        ++gMechUpdateStamp;
        measure.UpdatePos();
        ++gMechUpdateStamp;
        measure.UpdateVel();
        measure.ComputeJacobians();
        if (state != nullptr)
            benchmark::DoNotOptimize(measure.GetPosValues()[0]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
}

void BM_PointSurfaceStep(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    BenchModel model("pointsurface", Model(shape, frames));
    auto* measure = dynamic_cast<KivKinPointSurface*>(model.Main().FindByPath("M"));
    auto* line = dynamic_cast<KivKinPLine*>(model.Main().FindByPath("L"));
    auto* a = dynamic_cast<KivSeg*>(model.Main().FindByPath("A"));
    auto* b = dynamic_cast<KivSeg*>(model.Main().FindByPath("B"));
    if (measure == nullptr || line == nullptr || a == nullptr || b == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    double seconds = 0.0;
    int runs = 0;
    for (auto _ : state) {
        seconds += Steps(*measure, *a, *b, 100, &state);
        ++runs;
    }
    const double polyline = Steps(*line, *a, *b, 100, nullptr);
    state.SetLabel(kShapeTypes[shape]);
    state.counters["per_frame_us"] = 1e6 * seconds / runs / frames;
    state.counters["vs_polyline"] = (seconds / runs) / polyline;
}

BENCHMARK(BM_PointSurfaceStep)->ArgsProduct({{0, 1, 2, 3}, {1, 10, 100}})->Unit(benchmark::kMicrosecond);

} // namespace
