// Configuration and dependency order of a model with many configuration folders: a chain of
// segments, each node needing its segment and each segment the one before it.

#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kivbench::kSpec;

class ChainFolder : public KivConfigFolder {
public:
    ChainFolder(KivFolder* owner, const std::string& name, std::vector<ChainFolder*> needs)
        : KivConfigFolder(owner, ACollectedStr::Collect(name), kSpec), m_needs(std::move(needs)) {
        SetRuntimeClass(KivConfigFolder::GetRuntimeClass());
    }
    void ConfigureHook() override {
        for (ChainFolder* need : m_needs)
            ConfigureDependency(*need);
    }

private:
    std::vector<ChainFolder*> m_needs;
};

// Main { Seg0 { Node0a, Node0b }, Seg1 { ... }, ... } with Seg<i> needing Seg<i-1> and each
// node its segment; `segments` segments, 3 configuration folders each.
struct ChainModel {
    explicit ChainModel(int segments) : main(nullptr, ACollectedStr::Collect("Main"), kSpec) {
        KivTreeRoots::SetModelRoot(&main);
        ChainFolder* previous = nullptr;
        for (int i = 0; i < segments; ++i) {
            std::vector<ChainFolder*> needs;
            if (previous != nullptr)
                needs.push_back(previous);
            auto* segment = new ChainFolder(&main, "Seg" + std::to_string(i), needs);
            for (const char* node : {"a", "b"})
                new ChainFolder(segment, "Node" + std::to_string(i) + node, {segment});
            previous = segment;
        }
    }
    ~ChainModel() {
        KivConfigFolder::ClearRegistry();
        KivTreeRoots::SetModelRoot(nullptr);
    }
    KivMainFolder main;
};

void BM_ConfigureAndOrderModel(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<ChainModel>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        KivConfigFolder::ConfigureModel(model->main);
        KivConfigFolder::SetupDependencyArray();
        if (model->main.GetConfigRegistry().ordered.size() != static_cast<std::size_t>(state.range(0) * 3))
            state.SkipWithError("not every folder was ordered");
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_ConfigureAndOrderModel)->Arg(100)->Arg(1000);

} // namespace
