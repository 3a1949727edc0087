// The project tree's filter over a generated model of 10,000 folders (100 groups of 100, each
// folder with two values and a sub-folder), one project in the last group: the tree's listing of
// every shown item in a new reload generation, against a plain recursive walk of the same tree
// that visits every member. The ratio of the two is the filter's cost over the walk's.

#include "gui/bench/GuiBenchSupport.h"
#include "gui/project/ProjectTreeFilter.h"

#include "KivStd/projects/KivProject.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

KivFolder& Model() {
    static const std::unique_ptr<KivFolder> model = [] {
        auto main = guibench::MakeGroupedFolders(100, 100, [](KivFolder& folder) {
            CreateMember<KivVar>(&folder, "a", InitDemand::Optional, EvalMoment::Const);
            CreateMember<KivVar>(&folder, "b", InitDemand::Optional, EvalMoment::Const);
            CreateMember<KivFolder>(&folder, "Inner", InitDemand::Optional, EvalMoment::Const);
        });
        auto* last = dynamic_cast<KivFolder*>(main->GetMember(main->GetMemberCount() - 1));
        CreateMember<KivProject>(last, "Proj", InitDemand::Optional, EvalMoment::Const);
        return main;
    }();
    return *model;
}

std::int64_t ListShown(ProjectTreeFilter& filter, KivObject* object, std::uint64_t generation) {
    std::int64_t count = 1;
    for (KivObject* child : filter.GetChildObjects(object, generation))
        count += ListShown(filter, child, generation);
    return count;
}

std::int64_t Walk(KivObject* object) {
    std::int64_t count = 1;
    if (auto* folder = dynamic_cast<KivFolder*>(object))
        for (std::size_t i = 0; i < folder->GetMemberCount(); ++i)
            count += Walk(folder->GetMember(i));
    return count;
}

void BM_ProjectFilter_Generated10000Folders(benchmark::State& state) {
    KivFolder& main = Model();
    ProjectTreeFilter filter;
    std::uint64_t generation = 0;
    std::int64_t shown = 0;
    for (auto _ : state) {
        // A new generation each time: every answer is computed again.
        shown = ListShown(filter, &main, ++generation);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_ProjectFilter_Generated10000Folders)->Unit(benchmark::kMillisecond);

void BM_PlainRecursiveWalk_Generated10000Folders(benchmark::State& state) {
    KivFolder& main = Model();
    std::int64_t visited = 0;
    for (auto _ : state) {
        visited = Walk(&main);
        benchmark::DoNotOptimize(visited);
    }
    state.counters["visited"] = static_cast<double>(visited);
}
BENCHMARK(BM_PlainRecursiveWalk_Generated10000Folders)->Unit(benchmark::kMillisecond);

} // namespace
