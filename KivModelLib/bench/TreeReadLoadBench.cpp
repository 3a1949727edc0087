// The load of the chain as the desktop's worker does it against the console's, in this process
// and in interleaved rounds: an application whose other threads read the model tree (the
// desktop's windows, its service and its plug-ins) makes the members that the model objects put
// off when a thread first needs them, under the model's data lock, as the console makes them when
// first needed under a lock of its own. The difference is what the desktop's worker pays on its
// own before its windows take the model.
//
//   build/KivModelLib/KivModelLib_bench --benchmark_filter=BM_TreeReadLoad
//
// KIVANO_BENCH_ROUNDS sets the number of rounds (5 unless set), each a console load and then a
// desktop load. Counters (minima over the rounds, seconds): console_s (the load of an application whose tree
// no other thread reads), desktop_s (the same load, the tree read by other threads), made_s
// (desktop_s minus console_s) and ratio (desktop_s over console_s); built (the folders that
// made members they had put off, in the desktop's load). For instruction counts (repeatable,
// unlike times on a shared machine):
//
//   valgrind --tool=callgrind build/KivModelLib/KivModelLib_bench --benchmark_filter=BM_TreeReadLoad
//       (KIVANO_BENCH_ROUNDS=1)

#include "KivModelLib/bench/BenchEnvironment.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "core/ACollectedStr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// A headless application that says whether other threads read its model tree, as the desktop's
// does.
class TreeReadApp : public HeadlessStdApp {
public:
    explicit TreeReadApp(bool read) : m_read(read) {}
    bool IsTreeReadByOtherThreads() const override { return m_read; }

private:
    bool m_read;
};

// KIVANO_BENCH_ROUNDS, 5 when it is unset or not a whole number from 1 to 999.
int Rounds() {
    return static_cast<int>(benchenv::PositiveNumber("KIVANO_BENCH_ROUNDS", 5, 999));
}

// Loads the model file in a new application and closes it again; the seconds of the load alone.
double TimedLoad(const fs::path& folder, const fs::path& model, bool treeRead, std::uint64_t& built) {
    auto app = std::make_unique<TreeReadApp>(treeRead);
    app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    (folder / "tmp").string().c_str(), nullptr, nullptr);
    const std::uint64_t buildsBefore = KivFolder::GetPutOffMemberBuilds();
    const auto start = std::chrono::steady_clock::now();
    app->LoadModel(nullptr, ACollectedStr::Collect(model.string()), nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    built = KivFolder::GetPutOffMemberBuilds() - buildsBefore;
    benchmark::DoNotOptimize(app->GetMainFolder().FindByPath("J1"));
    app->CloseModel(nullptr);
    return seconds;
}

void BM_TreeReadLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const BenchFolder chain("tree-read-load-" + std::to_string(n), [n](const fs::path& folder) {
        std::ofstream(folder / "chain.kiv", std::ios::binary) << chainbench::ChainModelText(n, 11);
    });
    const fs::path& folder = chain.Folder();
    const fs::path model = folder / "chain.kiv";
    double console = std::numeric_limits<double>::infinity();
    double desktop = console;
    std::uint64_t built = 0;
    const int rounds = Rounds();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::uint64_t none = 0;
            console = std::min(console, TimedLoad(folder, model, false, none));
            desktop = std::min(desktop, TimedLoad(folder, model, true, built));
        }
    }
    state.counters["console_s"] = console;
    state.counters["desktop_s"] = desktop;
    state.counters["made_s"] = desktop - console;
    state.counters["ratio"] = desktop / console;
    state.counters["built"] = static_cast<double>(built);
}
BENCHMARK(BM_TreeReadLoad)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
