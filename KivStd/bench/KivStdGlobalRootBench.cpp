// Looking names up in the global root: every name of a model expression is first tried there.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

KivStdGlobalRoot& Global() {
    return benchsupport::StartedGlobalRoot();
}

// A global constant found from the position its name remembers.
void BM_FindGlobalConstant(benchmark::State& state) {
    KivStdGlobalRoot& global = Global();
    std::vector<ACollectedStr> names;
    for (const KivEnumConstantRow& row : GetKivEnumConstantRows())
        names.push_back(ACollectedStr::Collect(row.name));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(global.FindMemberByName(names[next]));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindGlobalConstant);

// A model's own name, which is not global, answered without a search.
void BM_FindNameThatIsNotGlobal(benchmark::State& state) {
    KivStdGlobalRoot& global = Global();
    const ACollectedStr& name = ACollectedStr::Collect("MyModelSegment");
    for (auto _ : state)
        benchmark::DoNotOptimize(global.FindMemberByName(name));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindNameThatIsNotGlobal);

} // namespace
