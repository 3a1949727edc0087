// The operation lists of the operation tree (OperationLists::Build: the shallowest operation and
// study, the revealed objects, the initial list, the default walk and the complete list) over a
// generated model of 10,000 folders in 100 groups, one operation in each folder, beside one
// depth-first walk of the same model that visits every member and tests its class (the peer: the
// least any list over the model costs). The ratio is the price of the several passes the lists
// make. Run with --benchmark_filter=OperationLists.
//
// BM_OperationListsChainLoadEnd: the chain of 1,000 links with its study (ChainModel.h), loaded
// into the headless engine, taken as the operation tree takes a loaded model: the lists with the
// containment their walk settles, then the containment of every member of the root, as the
// tree's first filling asks it.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivOperationDummy.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "core/ACollectedStr.h"
#include "core/AStdUsrMsg.h"
#include "gui/GuiModule.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/OperationLists.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The chain of 1,000 links with a study of 11 time points in the headless engine; false when the
// load failed.
bool LoadChainOfLists() {
    if (guibench::LoadedModelName() == "chain1000")
        return true;
    guibench::LoadedModelName() = "chain1000";
    const std::filesystem::path file = guibench::ScratchFolder() / "chain1000.kiv";
    std::ofstream(file, std::ios::binary) << chainbench::ChainModelText(1000, 11);
    try {
        guibench::Headless().LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        std::fprintf(stderr, "%s\n", message.ToString().c_str());
        guibench::LoadedModelName().clear();
        return false;
    }
    return true;
}

void BM_OperationListsChainLoadEnd(benchmark::State& state) {
    if (!LoadChainOfLists()) {
        state.SkipWithError("the chain did not load");
        return;
    }
    KivFolder& main = guibench::Headless().GetMainFolder();
    const KivMemberList& members = main.GetMembers();
    OperationLists lists;
    std::vector<KivObject*> revealed;
    std::int64_t rows = 0;
    for (auto _ : state) {
        OperationContainment containment;
        lists.Build(&main, &revealed, &containment);
        rows = 0;
        for (KivObject* member : members)
            rows += containment.ContainsOperation(member) ? 1 : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["operations"] = static_cast<double>(lists.GetAllOperations().size());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OperationListsChainLoadEnd)->Unit(benchmark::kMillisecond);

} // namespace
