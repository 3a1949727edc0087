// The operation lists of the operation tree (OperationLists::Build: the shallowest operation and
// study, the revealed objects, the initial list, the default walk and the complete list) over a
// generated model of 10,000 folders in 100 groups, one operation in each folder, beside one
// depth-first walk of the same model that visits every member and tests its class (the peer: the
// least any list over the model costs). The ratio is the price of the several passes the lists
// make. Run with --benchmark_filter=OperationLists.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivOperationDummy.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "gui/GuiModule.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/OperationLists.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kFoldersPerGroup = 100;

KivFolder& Model() {
    static std::unique_ptr<KivFolder> root =
        guibench::MakeGroupedFolders(kGroups, kFoldersPerGroup, [](KivFolder& folder) {
            CreateMember<KivOperationDummy>(&folder, "Op", InitDemand::Optional, EvalMoment::Const);
        });
    return *root;
}

void Walk(const KivObject* object, const KivRuntimeClass* operation, int& count) {
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass != nullptr && runtimeClass->IsDerivedFrom(operation))
        ++count;
    if (object->IsFolder())
        for (const KivObject* member : static_cast<const KivFolder*>(object)->GetMembers())
            Walk(member, operation, count);
}

void BM_OperationListsBuild(benchmark::State& state) {
    KivFolder& model = Model();
    OperationLists lists;
    for (auto _ : state) {
        lists.Build(&model);
        benchmark::DoNotOptimize(lists.GetAllOperations().size());
    }
    state.counters["operations"] = static_cast<double>(lists.GetAllOperations().size());
}
BENCHMARK(BM_OperationListsBuild)->Unit(benchmark::kMillisecond);

void BM_OperationListsPeerDepthFirstWalk(benchmark::State& state) {
    KivFolder& model = Model();
    const KivRuntimeClass* operation = KivOperation::GetRuntimeClass();
    for (auto _ : state) {
        int count = 0;
        Walk(&model, operation, count);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_OperationListsPeerDepthFirstWalk)->Unit(benchmark::kMillisecond);

} // namespace
