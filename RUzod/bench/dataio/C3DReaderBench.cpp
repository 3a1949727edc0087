// Reading a large C3D trial against plain fread of the same bytes: 100 markers, 64 analog
// channels at 10 samples per frame, integer data, and the most frames a C3D header can number
// (65,535). Counters: kivano_ms (open and read, fastest run), fread_ms (the whole file read into a
// fresh buffer of its size, fastest run) and ratio. Both fill fresh memory, so both pay its first
// touch; the reader holds its samples in about twice the file's size.

#include "RUzod/bench/C3DBenchTrial.h"
#include "RUzod/dataio/c3dreader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using c3dbench::Trial;

double FreadSeconds(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> buffer(std::filesystem::file_size(path));
    const std::size_t total = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadC3DVsFread(benchmark::State& state) {
    const std::string& path = Trial().path;
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RUzod::DataIO::c3dreader reader;
        if (reader.OpenFile(path).IsError() || reader.ReadData(true).IsError()) {
            state.SkipWithError("the trial could not be read");
            return;
        }
        benchmark::DoNotOptimize(reader.points.data());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peer = std::min(peer, FreadSeconds(path));
    }
    state.counters["kivano_ms"] = best * 1e3;
    state.counters["fread_ms"] = peer * 1e3;
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_ReadC3DVsFread)->Iterations(3)->Unit(benchmark::kMillisecond);
