#include "Kivlang/KivPick.h"
#include "Kivlang/KivSystemFolder.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kivbench::kSpec;
using kivbench::MemberNames;

// Building a folder while a picker of it is read after every new member, as class constructors
// and the global root do while a tree is built; every other member is a system folder.
template <typename Picker> void BuildWhileReading(benchmark::State& state) {
    KivSystemFolder::GetRuntimeClass();
    const std::vector<std::string> names = MemberNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto folder = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Wide"), kSpec);
        Picker* picker = Picker::Create(folder.get());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ACollectedStr& name = ACollectedStr::Collect(names[i]);
            if (i % 2 == 0)
                new KivSystemFolder(folder.get(), name, kSpec);
            else
                new KivFolder(folder.get(), name, kSpec);
            benchmark::DoNotOptimize(picker->GetSize());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PickerReadAfterEveryAppend(benchmark::State& state) {
    BuildWhileReading<KivPick<KivSystemFolder>>(state);
}
BENCHMARK(BM_PickerReadAfterEveryAppend)->Arg(100)->Arg(1000)->Arg(10000);

void BM_PickOnceReadAfterEveryAppend(benchmark::State& state) {
    BuildWhileReading<KivPick<KivSystemFolder, KivPickOnce_PickPolicy<KivSystemFolder>>>(state);
}
BENCHMARK(BM_PickOnceReadAfterEveryAppend)->Arg(100)->Arg(1000)->Arg(10000);

// Reading a picker whose folder did not change: one comparison of versions.
void BM_PickerReadUnchanged(benchmark::State& state) {
    KivSystemFolder::GetRuntimeClass();
    auto folder = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Wide"), kSpec);
    for (const std::string& name : MemberNames(1000))
        new KivSystemFolder(folder.get(), ACollectedStr::Collect(name), kSpec);
    auto* picker = KivPick<KivSystemFolder>::Create(folder.get());
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(picker->GetAt(i));
        i = i + 1 == 1000 ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PickerReadUnchanged);

} // namespace
