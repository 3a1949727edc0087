// The memory a C3D trial takes when the C3D input loads it, against reading the same file with the
// C3D reader alone: 100 markers, 64 analog channels at 10 samples per frame, real data over 24,000
// frames (a file of 100 MB, written by the benchmark). Each case runs in a fresh child process,
// so that no peak carries over from an earlier case, and reports the peak resident memory (VmHWM)
// above what the child held when it began. The load builds the point and analog outputs, the
// interpolation functions and, in the second case, the marker model, and filters every trajectory
// at the design-variable moment.
//
// Counters, in MB per MB of the file: load_per_input_MB (the load's peak), reader_per_input_MB
// (the reader's peak) and ratio (load over reader). The reader holds the file's values once, in
// floats; the load holds them as the model's outputs (doubles, and seven camera bits and a sign
// per point and frame) beside the processed values.

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChildPeak.h"

#include "RUzod/bench/C3DBenchTrial.h"
#include "RUzod/dataio/c3dreader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The peak resident memory that `work` adds in a child process of its own, in bytes; -1 when it
// failed.
double ChildPeakBytes(const std::function<bool()>& work) {
    const std::optional<benchpeak::Measured> measured = benchpeak::InChild([&](long&) { return work(); });
    return measured && measured->ok ? 1024.0 * static_cast<double>(measured->peakKilobytes) : -1.0;
}

bool ReadWithReaderOnly(const std::string& path) {
    RUzod::DataIO::c3dreader reader;
    if (reader.OpenFile(path).IsError() || reader.ReadData(false).IsError())
        return false;
    benchmark::DoNotOptimize(reader.points.data());
    return true;
}

bool LoadInput(const std::string& path, bool markerModel) {
    const std::string model = "Main = {\n  KivInputC3D Trial = { FileName = \"" + path + "\";\n" +
                              (markerModel ? "" : "    ConstructModelOnOff = Off;\n") + "  };\n};\n";
    const BenchModel loaded("c3dmemory", model);
    benchmark::DoNotOptimize(&loaded.Main());
    return loaded.Main().FindMember("Trial") != nullptr;
}

// Argument: 1 with the marker model, 0 without.
void BM_InputC3DPeakMemoryVsReader(benchmark::State& state) {
    const std::string& path = c3dbench::RealTrial().path;
    const double inputMB = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    const bool markerModel = state.range(0) != 0;
    double load = 0.0;
    double reader = 0.0;
    for (auto _ : state) {
        load = ChildPeakBytes([&] { return LoadInput(path, markerModel); });
        reader = ChildPeakBytes([&] { return ReadWithReaderOnly(path); });
    }
    if (load < 0.0 || reader < 0.0) {
        state.SkipWithError("the trial could not be loaded or read");
        return;
    }
    state.counters["input_MB"] = inputMB;
    state.counters["load_per_input_MB"] = load / (1024.0 * 1024.0) / inputMB;
    state.counters["reader_per_input_MB"] = reader / (1024.0 * 1024.0) / inputMB;
    state.counters["ratio"] = load / reader;
}

} // namespace

BENCHMARK(BM_InputC3DPeakMemoryVsReader)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
