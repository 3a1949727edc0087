// The output-variable tree's rebuild over a generated model of 10,000 folders in 100 groups, the
// even groups holding one recorded output per folder (5,000 outputs), every branch that leads to
// one open, beside a plain recursive walk that collects the same outputs (the peer: what finding
// them alone costs), and the containment queries of a rebuild alone. Cold: the containment answers are
// forgotten before each rebuild, as after a load; warm: a rebuild within one load, which finds them kept. Run
// with
// --benchmark_filter=OutputTree.

#include "KivStd/outputs/KivOutputFloat.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/WorkerNotificationCodes.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kFoldersPerGroup = 100;

KivFolder& Model() {
    static std::unique_ptr<KivFolder> root = [] {
        int index = 0;
        return guibench::MakeGroupedFolders(kGroups, kFoldersPerGroup, [&index](KivFolder& folder) {
            KivIntVar::CreateMember(&folder, "v", InitDemand::Optional, EvalMoment::Const);
            // The folders of the even groups record one output each.
            if ((index++ / kFoldersPerGroup) % 2 == 0)
                CreateMember<KivOutputFloatLink>(&folder, "o", InitDemand::Denied, EvalMoment::Const);
        });
    }();
    return *root;
}

class BenchOutputTree : public CExpTreeOutVarView {
public:
    explicit BenchOutputTree(TreeViewServices services)
        : CExpTreeOutVarView(AssignOutput(), nullptr, std::move(services)) {}
    KivObject* GetRootObject() override { return &Model(); }
};

std::unique_ptr<BenchOutputTree> MakeTree() {
    guibench::App();
    TreeViewServices services;
    services.loadState = [] { return WorkerProtocol::Loaded; };
    auto tree = std::make_unique<BenchOutputTree>(services);
    std::set<std::string>& open = tree->GetData().expandedPaths;
    open.insert("Main");
    for (int g = 0; g < kGroups; g += 2) {
        const std::string group = "Main.G" + std::to_string(g);
        open.insert(group);
        for (int f = 0; f < kFoldersPerGroup; ++f)
            open.insert(group + ".F" + std::to_string(f));
    }
    tree->Create();
    return tree;
}

std::int64_t CountOutputs(const BenchOutputTree& tree) {
    std::int64_t outputs = 0;
    for (const auto& [key, element] : tree.GetElementMap())
        if (element.IsObject() && CExpTreeOutVarView::IsOutputLink(element.GetObject()))
            ++outputs;
    return outputs;
}

void BM_OutputTree_RebuildCold(benchmark::State& state) {
    const std::unique_ptr<BenchOutputTree> tree = MakeTree();
    for (auto _ : state) {
        tree->ForgetContainment();
        tree->RebuildTree(true);
    }
    state.counters["outputs"] = static_cast<double>(CountOutputs(*tree));
    state.counters["items"] = static_cast<double>(tree->GetElementMap().size());
}
BENCHMARK(BM_OutputTree_RebuildCold)->Unit(benchmark::kMillisecond);

void BM_OutputTree_RebuildWarm(benchmark::State& state) {
    const std::unique_ptr<BenchOutputTree> tree = MakeTree();
    for (auto _ : state)
        tree->RebuildTree(true);
    state.counters["outputs"] = static_cast<double>(CountOutputs(*tree));
    state.counters["items"] = static_cast<double>(tree->GetElementMap().size());
}
BENCHMARK(BM_OutputTree_RebuildWarm)->Unit(benchmark::kMillisecond);

// The peer: a depth-first walk of the folders collecting every output.
void Walk(KivObject* object, std::vector<KivObject*>& outputs) {
    if (CExpTreeOutVarView::IsOutputLink(object)) {
        outputs.push_back(object);
        return;
    }
    if (object->IsFolder())
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            Walk(member, outputs);
}

void BM_OutputTree_PlainWalk(benchmark::State& state) {
    guibench::App();
    std::vector<KivObject*> outputs;
    for (auto _ : state) {
        outputs.clear();
        Walk(&Model(), outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.counters["outputs"] = static_cast<double>(outputs.size());
}
BENCHMARK(BM_OutputTree_PlainWalk)->Unit(benchmark::kMillisecond);

// The containment queries alone, as a cold rebuild asks them (every member of every folder shown,
// answers kept), without the control: the share of the rebuild that finding the outputs takes.
void Ask(ObjectContainment& containment, KivObject* object, std::int64_t& outputs) {
    if (CExpTreeOutVarView::IsOutputLink(object)) {
        ++outputs;
        return;
    }
    if (object->IsFolder())
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            if (containment.Contains(member))
                Ask(containment, member, outputs);
}

void BM_OutputTree_ContainmentCold(benchmark::State& state) {
    guibench::App();
    std::int64_t outputs = 0;
    for (auto _ : state) {
        ObjectContainment containment({CExpTreeOutVarView::IsOutputLink, true});
        outputs = 0;
        Ask(containment, &Model(), outputs);
        benchmark::DoNotOptimize(outputs);
    }
    state.counters["outputs"] = static_cast<double>(outputs);
}
BENCHMARK(BM_OutputTree_ContainmentCold)->Unit(benchmark::kMillisecond);

} // namespace
