// Loading the generated chain of the mechanics benchmarks (KivModelLib/bench/ChainModel.h; no
// study) of 10^3, 10^4 and 10^5 links from its model text through the standard application, as
// a user's model loads. Kivano is started before, so the load alone is measured; each load runs
// in a child process of its own (ChildPeak.h) whose peak resident size is measured over the load
// alone. The loaded model is not closed there (the child ends at once), so its teardown is not
// counted; the parent removes the child's model folder.
// Counters per declared object (five per link: the rod, its two nodes, the joint and the driver):
// "load_ms" (wall time: the load runs on one thread, so on an idle core it is its CPU time),
// "load_kB" (the peak resident size above the child's size before the load) and "model_objects"
// (the objects of the loaded tree under Main, members included); "declared" is the number of
// declared objects. Chains above KIVANO_BENCH_MAX_LOAD_LINKS links (10^4 when unset) are skipped
// with a message.
//   build/KivModelLib/KivModelLib_bench --benchmark_filter=ChainLoad

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/ChildPeak.h"

#include "Kivlang/KivObjectWalk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// KIVANO_BENCH_MAX_LOAD_LINKS, 10^4 when it is unset or not a positive whole number.
int MaxLoadLinks() {
    const char* text = std::getenv("KIVANO_BENCH_MAX_LOAD_LINKS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0)
            return static_cast<int>(std::min<long>(value, INT_MAX));
    }
    return 10000;
}

// Kivano started for the length of a benchmark unless it runs already.
class StartedKivano {
public:
    StartedKivano() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        if (m_own)
            KivanoStartup(modules);
    }
    ~StartedKivano() {
        if (m_own)
            KivanoShutdown();
    }
    StartedKivano(const StartedKivano&) = delete;
    StartedKivano& operator=(const StartedKivano&) = delete;

private:
    bool m_own = !IsKivanoStarted();
};

void BM_ChainLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (n > MaxLoadLinks()) {
        const std::string message =
            "skipped: " + std::to_string(n) +
            " links is above KIVANO_BENCH_MAX_LOAD_LINKS=" + std::to_string(MaxLoadLinks()) + "; set it to " +
            std::to_string(n) + " or more to load this size";
        state.SkipWithError(message.c_str());
        return;
    }
    const std::string text = chainbench::ChainModelText(n, 0);
    const std::string last = "D" + std::to_string(n);
    const StartedKivano started;
    // The child's model: the child ends without destroying it.
    std::unique_ptr<BenchModel> loaded;
    std::optional<benchpeak::Measured> load;
    // The child's folder takes the child's process number after this name; the parent removes it.
    const std::string name = "chainload-" + std::to_string(n) + "-" + std::to_string(getpid());
    for (auto _ : state) {
        // Memory that earlier work freed but the heap kept would take the load without growing
        // the resident size: it goes back to the system first.
        malloc_trim(0);
        load = benchpeak::InChild([&](long& objects) {
            loaded = std::make_unique<BenchModel>(name, text);
            KivObject* main = &loaded->Main();
            for (KivObjectWalk walk(main); !walk.IsDone(); walk.Advance())
                ++objects;
            return main->FindByPath(last) != nullptr;
        });
    }
    std::error_code ignored;
    const std::string prefix = "kivano-" + name + "-";
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove_all(entry.path(), ignored);
    if (!load || !load->ok) {
        state.SkipWithError("the chain did not load (see the log above)");
        return;
    }
    const double declared = static_cast<double>(chainbench::kDeclaredPerLink) * n;
    state.counters["declared"] = declared;
    state.counters["load_ms"] = 1e3 * load->seconds / declared;
    state.counters["load_kB"] = static_cast<double>(load->peakKilobytes) / declared;
    state.counters["model_objects"] = static_cast<double>(load->objects) / declared;
}

} // namespace

BENCHMARK(BM_ChainLoad)
    ->ArgName("links")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
