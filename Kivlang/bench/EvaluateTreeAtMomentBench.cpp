#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObjectWalk.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A model of `count` scalar values of moment DesignVar in folders of 100, ready for evaluation.
std::unique_ptr<KivFolder> ValueTree(int count) {
    auto root = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), kivbench::kSpec);
    const MemberSpec design(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
    KivFolder* folder = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            folder = new KivFolder(root.get(), ACollectedStr::Collect("F" + std::to_string(i / 100)),
                                   kivbench::kSpec);
        new KivFloatVar(folder, ACollectedStr::Collect("v" + std::to_string(i % 100)), design);
    }
    root->UpdateValidEvaluationMoment();
    return root;
}

// One evaluation moment of a whole model: every value visited and evaluated.
void BM_EvaluateTreeAtMoment(benchmark::State& state) {
    const auto root = ValueTree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        EvaluateTreeAtMoment(root.get(), EvalMoment::DesignVar, false);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EvaluateTreeAtMoment)->Arg(1000)->Arg(10000)->Arg(100000);

// The walk over the values that the modified-values file and the model load use.
void BM_ValueIterator(benchmark::State& state) {
    const auto root = ValueTree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int values = 0;
        for (KivValueIterator walk(root.get()); !walk.IsDone(); walk.Advance())
            ++values;
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValueIterator)->Arg(100000);

} // namespace
