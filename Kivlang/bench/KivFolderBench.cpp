#include "Kivlang/KivFolder.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kivbench::kSpec;
using kivbench::MemberNames;

std::unique_ptr<KivFolder> WideFolder(const std::vector<std::string>& names) {
    auto folder = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Wide"), kSpec);
    for (const std::string& name : names)
        new KivFolder(folder.get(), ACollectedStr::Collect(name), kSpec);
    return folder;
}

// Name resolution in one wide folder: every lookup of a model link asks FindMember.
void BM_FindMemberInWideFolder(benchmark::State& state) {
    const std::vector<std::string> names = MemberNames(static_cast<int>(state.range(0)));
    const auto folder = WideFolder(names);
    std::vector<std::string> order = names;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder->FindMember(order[next]));
        next = next + 1 == order.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMemberInWideFolder)->Arg(10)->Arg(100)->Arg(10000);

// A missing name costs a whole scan without the name index.
void BM_FindMissingMemberInWideFolder(benchmark::State& state) {
    const auto folder = WideFolder(MemberNames(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(folder->FindMember("NoSuchMember"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMissingMemberInWideFolder)->Arg(10000);

// Building a wide folder while looking each new member up, as tree construction does, then
// deleting it with all its members.
void BM_BuildLookUpAndDeleteWideFolder(benchmark::State& state) {
    const std::vector<std::string> names = MemberNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto folder = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Wide"), kSpec);
        for (const std::string& name : names) {
            new KivFolder(folder.get(), ACollectedStr::Collect(name), kSpec);
            benchmark::DoNotOptimize(folder->FindMember(name));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildLookUpAndDeleteWideFolder)->Arg(10000)->Unit(benchmark::kMillisecond);

// Collecting by a wildcard pattern scans every member.
void BM_CollectPatternInWideFolder(benchmark::State& state) {
    const auto folder = WideFolder(MemberNames(static_cast<int>(state.range(0))));
    std::vector<KivObject*> collected;
    for (auto _ : state) {
        collected.clear();
        folder->CollectMembers(collected, "Member?7*");
        benchmark::DoNotOptimize(collected.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectPatternInWideFolder)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
