// The default drawings of the chain made when the scene first collects them: after a load (with
// a study, as the desktop's load bench loads it) the drawings of joints, rods, nodes and measures
// wait in their places, and the scene's walk makes them all, each brought to the state of the
// load's passes and of the expression handlers that passed it by. The application says that
// other threads read its tree, as the desktop's does, so that each making takes the model's data
// lock as it does there.
//
//   build/KivModelLib/KivModelLib_bench --benchmark_filter=BM_DefaultDrawingsMade
//
// KIVANO_BENCH_ROUNDS sets the number of rounds (5 unless set), each a load (not timed) and the
// walk. Counters: made_s (the walk, the minimum over the rounds, seconds), made (the folders that
// made members they had put off in the walk) and made_us (made_s per such folder, microseconds).
// For instruction counts of the walk alone:
//
//   KIVANO_BENCH_ROUNDS=1 valgrind --tool=callgrind --toggle-collect='*MakeTheSceneDrawings*'
//       build/KivModelLib/KivModelLib_bench --benchmark_filter=BM_DefaultDrawingsMade
//   (one command line)

#include "KivModelLib/bench/BenchEnvironment.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "core/ACollectedStr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SceneReadApp : public HeadlessStdApp {
public:
    bool IsTreeReadByOtherThreads() const override { return true; }
};

// The scene's walk that makes the drawings put off in place; the drawings it found.
[[gnu::noinline]] std::size_t MakeTheSceneDrawings(KivMainFolder& main) {
    std::vector<KivDrawObject*> drawings;
    CollectDrawObjects(main, drawings);
    return drawings.size();
}

void BM_DefaultDrawingsMade(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const BenchFolder chain("drawings-made-" + std::to_string(n), [n](const fs::path& folder) {
        std::ofstream(folder / "chain.kiv", std::ios::binary) << chainbench::ChainModelText(n, 11);
    });
    const fs::path& folder = chain.Folder();
    const fs::path model = folder / "chain.kiv";
    const int rounds = static_cast<int>(benchenv::PositiveNumber("KIVANO_BENCH_ROUNDS", 5, 999));
    double best = std::numeric_limits<double>::infinity();
    std::uint64_t made = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto app = std::make_unique<SceneReadApp>();
            app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            (folder / "tmp").string().c_str(), nullptr, nullptr);
            app->LoadModel(nullptr, ACollectedStr::Collect(model.string()), nullptr);
            const std::uint64_t buildsBefore = KivFolder::GetPutOffMemberBuilds();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(MakeTheSceneDrawings(app->GetMainFolder()));
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            made = KivFolder::GetPutOffMemberBuilds() - buildsBefore;
            app->CloseModel(nullptr);
        }
    }
    state.counters["made_s"] = best;
    state.counters["made"] = static_cast<double>(made);
    state.counters["made_us"] = made != 0 ? 1e6 * best / static_cast<double>(made) : 0.0;
}
BENCHMARK(BM_DefaultDrawingsMade)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
