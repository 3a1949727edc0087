#include "core/LogSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One logger for all benchmarks, with its log folder and output log in a temporary folder.
struct BenchLogger {
    BenchLogger()
        : folder(std::filesystem::temp_directory_path() / ("kivano-logbench-" + std::to_string(getpid()))),
          log(folder / "logs") {
        log.Configure("ALL=I");
    }
    ~BenchLogger() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    LogSystem log;
};

BenchLogger& Logger() {
    static BenchLogger logger;
    return logger;
}

// Sends standard output to /dev/null while it lives, so that the console does not dominate.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

// A DEBUG record on a channel that no sink wants: one threshold lookup, nothing written.
void BM_DisabledDebug(benchmark::State& state) {
    LogSystem& log = Logger().log;
    for (auto _ : state)
        log.Log("KIN", "a debug text that nobody reads\n", LogDebug);
}
BENCHMARK(BM_DisabledDebug)->ThreadRange(1, 4);

// The guard callers use before building an expensive DEBUG text.
void BM_IsEnabledDebug(benchmark::State& state) {
    LogSystem& log = Logger().log;
    for (auto _ : state)
        benchmark::DoNotOptimize(log.IsEnabled("KIN", LogDebug));
}
BENCHMARK(BM_IsEnabledDebug);

// INFO records: standard output (to /dev/null) and one sink file, optionally the output log,
// which is opened and closed for every record.
void BM_InfoRecords(benchmark::State& state) {
    LogSystem& log = Logger().log;
    if (state.range(0) != 0)
        log.SetOutputLog(Logger().folder / "output.log");
    const std::string text = "Kinematic analysis step 42 done in 3 iterations\n";
    {
        QuietStdout quiet;
        for (auto _ : state)
            log.Log("KIN", text, LogInfo);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) != 0 ? "sink + output log" : "sink");
}
BENCHMARK(BM_InfoRecords)->Arg(0)->Arg(1);

} // namespace
