// The model-load pipeline against the model's size, and the modified-values file: writing and
// reading back the values a user set.

#include "Kivlang/KivGlobalBase.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/SaveModifiedValues.h"
#include "core/LogSystem.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// A minimal host for loading: it supplies its own global folder, has no settings root, and answers
// true to every AcceptsCall, so the load is not held up by a refused call.
class BenchApp : public KivlangApp {
public:
    KivFolder* GetGlobalFolder() override { return &m_global; }
    KivFolder* GetSettingsRoot(bool) override { return nullptr; }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }

private:
    KivGlobalBase m_global;
};

std::filesystem::path BenchFolder() {
    // The process id keeps two runs at the same time apart. Within one process the path is the
    // same for every benchmark, so each one removes the folder when it finishes.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivano-loadbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Main with `values` real values in folders of ten, each value one more than the one before it.
std::string SyntheticModel(int values) {
    std::string text = "Main = {\n";
    // With 25 values, f runs from 0 to 2: F0 and F1 get v0 to v9, and F2 stops at v4 because 2 *
    // 10 + 5 is not below 25. Each folder starts again at v0 = f, so F2 holds 2, 3, 4, 5, 6 and no
    // chain of references leaves its folder.
    for (int f = 0; f * 10 < values; ++f) {
        text += "  KivFolder F" + std::to_string(f) + " = {\n    KivVar v0 = " + std::to_string(f) + ";\n";
        for (int i = 1; i < 10 && f * 10 + i < values; ++i)
            text += "    KivVar v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + 1;\n";
        text += "  };\n";
    }
    return text + "};\n";
}

// Ties startup and shutdown to a scope. Declare it first in a benchmark, so that it is destroyed
// last and the app or tree is gone before KivanoShutdown runs.
struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        LogSystem::Instance().Configure("ALL=E");
    }
    ~Started() { KivanoShutdown(); }
};

void BM_LoadModel(benchmark::State& state) {
    const Started started;
    const std::filesystem::path folder = BenchFolder();
    const std::string file = (folder / "model.kiv").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadModel reads it.
    std::ofstream(file) << SyntheticModel(static_cast<int>(state.range(0)));
    BenchApp app;
    for (auto _ : state)
        app.LoadModel(nullptr, ACollectedStr::Collect(file), nullptr);
    // Runs once after the loop, so closing is not timed on its own.
    app.CloseModel(nullptr);
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadModel)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A tree of `values` set integer values in folders of ten.
struct SetValues {
    explicit SetValues(int values) : main(nullptr, ACollectedStr::Collect("Main"), kivbench::kSpec) {
        const MemberSpec design(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
        KivTreeRoots::SetModelRoot(&main);
        for (int f = 0; f * 10 < values; ++f) {
            auto* owner =
                new KivFolder(&main, ACollectedStr::Collect("F" + std::to_string(f)), kivbench::kSpec);
            for (int i = 0; i < 10 && f * 10 + i < values; ++i) {
                auto* value = new KivIntVar(owner, ACollectedStr::Collect("v" + std::to_string(i)), design);
                AIntData data;
                data.SetDimensions(std::vector<int32_t>{});
                // Numbers run on across folders: v4 of F3 holds 34.
                data[0] = f * 10 + i;
                value->SetValue(&data, true);
            }
        }
    }
    // This body runs before the member main is destroyed, so the model root never points at a dead
    // folder.
    ~SetValues() { KivTreeRoots::SetModelRoot(nullptr); }
    KivFolder main;
};

void BM_SaveModifiedValues(benchmark::State& state) {
    const Started started;
    const std::filesystem::path folder = BenchFolder();
    SetValues tree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        SaveModifiedValues(&tree.main, (folder / "values.kivset").string());
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveModifiedValues)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OverrideValues(benchmark::State& state) {
    const Started started;
    const std::filesystem::path folder = BenchFolder();
    SetValues tree(static_cast<int>(state.range(0)));
    const std::string file = (folder / "values.kivset").string();
    // Written once, untimed, from the same tree, so every pass reads back values the tree already
    // held.
    SaveModifiedValues(&tree.main, file);
    for (auto _ : state)
        benchmark::DoNotOptimize(OverrideValues(&tree.main, file));
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OverrideValues)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
