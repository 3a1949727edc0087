#include "core/ACollectedStr.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> MakeNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

// Interning names never seen before: one insertion per call. Each run uses a fresh prefix, so
// every iteration really inserts.
void BM_CollectDistinct(benchmark::State& state) {
    static int round = 0;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> names = MakeNames("Distinct" + std::to_string(round++) + "_", count);
        state.ResumeTiming();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(&ACollectedStr::Collect(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CollectDistinct)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

// Interning names already pooled, as a model load does for repeated member names.
void BM_CollectRepeated(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames("Repeated_", static_cast<int>(state.range(0)));
    for (const std::string& name : names)
        ACollectedStr::Collect(name.c_str());
    for (auto _ : state) {
        for (const std::string& name : names)
            benchmark::DoNotOptimize(&ACollectedStr::Collect(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_CollectRepeated)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CollectRepeated)->Arg(1000)->Threads(2);

} // namespace
