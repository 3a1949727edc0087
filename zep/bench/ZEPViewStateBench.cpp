// The view history's undo and redo on a folder of n member folders, each mirrored by a scene
// object: ZEPCompositeObject::ApplyViewState of an entry that holds a state for every member, in
// member order, as a model view's Undo applies it to a large model's main folder (a chain of
// 1,000 links holds about 5,000 objects there). Reported per member ("us_per_member"): the cost
// must stay flat as n grows, where matching each state against every member's name grew with n.
//   build/zep/zep_bench --benchmark_filter=ViewStateApply

#include "Kivlang/KivFolder.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPTypes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

MemberSpec Declared() {
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

void BM_ViewStateApply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto main = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), Declared());
    std::vector<std::unique_ptr<ZEP::ZEPComposite>> scenes;
    ZEP::ViewState entry;
    for (int i = 0; i < n; ++i) {
        const std::string name = "F" + std::to_string(i);
        auto* member = new KivFolder(main.get(), ACollectedStr::Collect(name.c_str()), Declared());
        scenes.push_back(std::make_unique<ZEP::ZEPComposite>(nullptr, nullptr, false, false));
        scenes.back()->SetObject(member);
        member->SetSceneComposite(scenes.back().get());
        ZEP::ViewState& child = entry.children.emplace_back();
        child.name = "Main." + name;
        child.interactiveVisible = i % 2 == 0;
    }
    ZEP::ZEPComposite root(nullptr, nullptr, false, false);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bool applied = root.ApplyViewState(entry, main.get());
        benchmark::DoNotOptimize(applied);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["us_per_member"] = 1e6 * seconds / (static_cast<double>(state.iterations()) * n);
    for (int i = 0; i < n; ++i)
        static_cast<KivFolder*>(main->GetMembers()[static_cast<std::size_t>(i)])->SetSceneComposite(nullptr);
}

} // namespace

BENCHMARK(BM_ViewStateApply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
