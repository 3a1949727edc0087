#include "core/PathHelpers.h"
#include "core/Ripemd160.h"
#include "core/StringHelpers.h"
#include "core/TextEncoding.h"
#include "core/TextFileReader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Digest throughput on messages from a temporary-file name up to a large text.
void BM_Ripemd160(benchmark::State& state) {
    const std::string message(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(Ripemd160(message));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Ripemd160)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Resolving an include name against a model folder, as the model loader does per include.
void BM_JoinPaths(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            JoinPaths("/home/user/models/Human/Leg", "..\\Shared\\.\\Muscles\\..\\Data/x.kiv"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JoinPaths);

void BM_MakeRelativePath(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MakeRelativePath("/home/user/models/Human/Leg", "/home/user/models/Shared/Data/x.kiv"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeRelativePath);

// Line-end conversion of a model text of the given size with CR LF line ends.
void BM_NormalizeLineEnds(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0)))
        text += "AnyVar Segment.r0 = {0.1, 0.2, 0.3};\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(NormalizeLineEnds(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NormalizeLineEnds)->Arg(1 << 20);

// Naming objects after names found in data files.
void BM_MakeIdentifier(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeIdentifier("2nd Gr\xc3\xa4"
                                                "fe leg (left) &#228;"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeIdentifier);

void BM_ParseDouble(benchmark::State& state) {
    double value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseDouble(value, "  -1.234567890123e-05"));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDouble);

} // namespace
