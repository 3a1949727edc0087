// The whole load of a large C3D trial by the C3D input object against the reader alone: 100
// markers, 64 analog channels at 10 samples per frame over 65,535 frames. The load reads the file,
// builds the point and analog outputs, the interpolation functions and the marker model, and
// filters every trajectory at the design-variable moment; the peer opens the file and reads its
// data. Counters: load_ms and reader_ms (fastest runs) and ratio (load over reader). Most of the
// load is the first touch of the outputs' storage: per point and frame 15 doubles (positions,
// filtered positions, residual, sign, 7 camera bits), per analog sample 2, about 1.5 GB here
// against the reader's 0.5 GB of floats.

#include "KivModelLib/bench/BenchModel.h"

#include "RUzod/bench/C3DBenchTrial.h"
#include "RUzod/dataio/c3dreader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InputC3DLoadVsReader(benchmark::State& state) {
    const std::string& path = c3dbench::Trial().path;
    const std::string model = "Main = {\n  KivInputC3D Trial = { FileName = \"" + path + "\"; };\n};\n";
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            const BenchModel loaded("c3dinput", model);
            benchmark::DoNotOptimize(&loaded.Main());
        }
        best = std::min(best, Seconds(start));
        start = std::chrono::steady_clock::now();
        RUzod::DataIO::c3dreader reader;
        if (reader.OpenFile(path).IsError() || reader.ReadData(false).IsError()) {
            state.SkipWithError("the trial could not be read");
            return;
        }
        benchmark::DoNotOptimize(reader.points.data());
        peer = std::min(peer, Seconds(start));
    }
    state.counters["load_ms"] = best * 1e3;
    state.counters["reader_ms"] = peer * 1e3;
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_InputC3DLoadVsReader)->Iterations(2)->Unit(benchmark::kMillisecond);
