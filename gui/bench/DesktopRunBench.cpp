// A 1,000-step inverse dynamics of the 100-link chain (ChainModel.h, every rod's axes and hinge's
// glyph shown) run by a macro in the desktop beside the console (`kivanocon`, the peer), side by
// side in one run: each round starts every program once with the macro that loads the model and
// runs the analysis, in turn (the macro ends the program: the console at its end, the desktop
// through -ni). The analysis's time is the one each program reports for it ("Total simulation
// time", from the analysis's first step to its last: the same span in both), read from the
// console's output and from the desktop's full log; a start's load and its window's first frames
// stay out of it. Minima over the rounds, each program in three ways:
//   console          kivanocon run.kivmcr
//   desktop macro    kivano run.kivmcr -ni: started with the macro alone (the window as the
//                    desktop lays it out; a drawing pane may show)
//   desktop view     kivano chain.kiv -mc run.kivmcr -ni under the X server of DISPLAY: the model
//                    file on the command line brings Model View 1 in front, the one view visible
// Each start has folders of its own (XDG_*, HOME and TMPDIR in the benchmark's scratch folder),
// kept from round to round; a start that fails is told and counted, and the benchmark fails only
// when one way failed in every round. Printed: every minimum, and the ratios of the analysis's
// time (and of the whole start's, load and all) of each desktop start over the console's; the
// counters hold the same. The rounds default to 3 (KIVANO_BENCH_ROUNDS); KIVANO_BENCH_DESKTOP and
// KIVANO_BENCH_CONSOLE name other builds of the two programs, and KIVANO_BENCH_EARLIER_DESKTOP an
// earlier build of the desktop started in both ways in the same rounds, to compare the two builds
// under the same load of the machine. Needs an X server:
//   scripts/xvfb-test build/gui/gui_bench --benchmark_filter=DesktopInverseDynamics

#include "KivModelLib/bench/ChainModel.h"
#include "gui/bench/GuiBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kLinks = 100;
constexpr int kSteps = 1000;

// One way to start a program: its arguments, its platform, its folders and whether it writes
// its log to its full log (the desktop) or to its output (the console).
struct DesktopRunStart {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    bool offscreen = false;
    std::filesystem::path home;
    bool logsToFile = false;
};

// The environment of a start: the benchmark's own, its folders in `home` and its platform.
std::vector<std::string> StartEnvironment(const DesktopRunStart& start) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("XDG_", 0) == 0 || variable.rfind("HOME=", 0) == 0 ||
            variable.rfind("TMPDIR=", 0) == 0 || variable.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            (start.offscreen && variable.rfind("DISPLAY=", 0) == 0))
            continue;
        variables.push_back(variable);
    }
    for (const char* name : {"CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "RUNTIME_DIR"}) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::filesystem::path folder = start.home / lower;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        variables.push_back(std::string("XDG_") + name + "=" + folder.string());
    }
    variables.push_back("HOME=" + start.home.string());
    variables.push_back("TMPDIR=" + start.home.string());
    if (start.offscreen)
        variables.push_back("QT_QPA_PLATFORM=offscreen");
    return variables;
}

// Starts the program in `folder` with its output in `log` and waits for its end: the seconds
// from the start to the end, or NaN when it failed.
double TimeStart(const DesktopRunStart& start, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, const std::filesystem::path& log) {
    std::vector<std::string> words = {start.program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = StartEnvironment(start);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int failed = posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::numeric_limits<double>::quiet_NaN();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d (signal %d)\n", start.program.c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return std::numeric_limits<double>::quiet_NaN();
    }
    return seconds;
}

// The text of a file, empty when it cannot be read.
std::string DesktopRunFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log a start wrote: the console's output, or the desktop's full log (the newest one in its
// data folder: a start makes its logs afresh).
std::string DesktopRunLog(const DesktopRunStart& start, const std::filesystem::path& output) {
    if (!start.logsToFile)
        return DesktopRunFileText(output);
    std::filesystem::path newest;
    std::filesystem::file_time_type newestTime{};
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(start.home / "data_home", error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.size() < 9 || name.compare(name.size() - 9, 9, ".full.log") != 0)
            continue;
        const auto written = entry.last_write_time();
        if (newest.empty() || written > newestTime) {
            newest = entry.path();
            newestTime = written;
        }
    }
    return newest.empty() ? std::string() : DesktopRunFileText(newest);
}

// The analysis's time as the program reported it in its log, in seconds, or NaN when the log
// does not report one.
double ReportedAnalysisSeconds(const std::string& log) {
    const std::string mark = "Total simulation time: ";
    const std::size_t at = log.rfind(mark);
    if (at == std::string::npos)
        return std::numeric_limits<double>::quiet_NaN();
    char* end = nullptr;
    const double seconds = std::strtod(log.c_str() + at + mark.size(), &end);
    return end != log.c_str() + at + mark.size() ? seconds : std::numeric_limits<double>::quiet_NaN();
}

void BM_DesktopInverseDynamicsVsConsole(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("the desktop with a view needs an X server: run under scripts/xvfb-test");
        return;
    }
    const std::filesystem::path folder = guibench::ScratchFolder() / "desktop-run";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "chain.kiv", std::ios::binary) << chainbench::DrawnChainModelText(kLinks, kSteps);
    std::ofstream(folder / "run.kivmcr", std::ios::binary)
        << "load \"chain.kiv\"\noperation Main.Study.InverseDynamics\nrun\nexit\n";
    const std::string run = (folder / "run.kivmcr").string();
    const std::string model = (folder / "chain.kiv").string();
    // Other builds of the two programs (an earlier version, say) in place of this build's.
    const char* desktopProgram = std::getenv("KIVANO_BENCH_DESKTOP");
    const char* consoleProgram = std::getenv("KIVANO_BENCH_CONSOLE");
    const std::string desktop = desktopProgram != nullptr ? desktopProgram : KIVANO_DESKTOP_PROGRAM;
    const std::string console = consoleProgram != nullptr ? consoleProgram : KIVANO_CONSOLE_PROGRAM;
    std::vector<DesktopRunStart> starts = {
        {"console", console, {run}, false, folder / "home-console", false},
        {"desktop macro", desktop, {run, "-ni"}, false, folder / "home-macro", true},
        {"desktop view", desktop, {model, "-mc", run, "-ni"}, false, folder / "home-view", true},
    };
    if (const char* earlier = std::getenv("KIVANO_BENCH_EARLIER_DESKTOP")) {
        starts.push_back(
            {"earlier macro", earlier, {run, "-ni"}, false, folder / "home-earlier-macro", true});
        starts.push_back(
            {"earlier view", earlier, {model, "-mc", run, "-ni"}, false, folder / "home-earlier-view", true});
    }
    const char* roundsText = std::getenv("KIVANO_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText != nullptr ? std::atoi(roundsText) : 3);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> bestAnalysis(starts.size(), inf), bestWhole(starts.size(), inf);
    std::vector<int> failures(starts.size(), 0);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < starts.size(); ++i) {
                const std::filesystem::path output = folder / ("output-" + std::to_string(i) + ".txt");
                const double whole = TimeStart(starts[i], starts[i].arguments, folder, output);
                const std::string log = DesktopRunLog(starts[i], output);
                const double analysis = ReportedAnalysisSeconds(log);
                if (!(whole == whole) || !(analysis == analysis)) {
                    // A failed start is told (the scratch folder goes with the program's end: the
                    // output's and the log's ends are shown) and counted; its round's other starts
                    // still count.
                    for (const std::string& text : {DesktopRunFileText(output), log})
                        std::fprintf(stderr, "%s\n",
                                     text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
                    std::fprintf(stderr, "%s %s in round %d\n", starts[i].name,
                                 whole == whole ? "reported no analysis time" : "failed", round + 1);
                    ++failures[i];
                    continue;
                }
                bestAnalysis[i] = std::min(bestAnalysis[i], analysis);
                bestWhole[i] = std::min(bestWhole[i], whole);
            }
        }
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (failures[i] == rounds) {
            state.SkipWithError((std::string(starts[i].name) + " failed in every round").c_str());
            return;
        }
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::printf("%-15s the analysis %.3f s, the whole start %.3f s", starts[i].name, bestAnalysis[i],
                    bestWhole[i]);
        if (i > 0)
            std::printf(", over the console's: analysis %.2f, whole start %.2f",
                        bestAnalysis[i] / bestAnalysis[0], bestWhole[i] / bestWhole[0]);
        if (failures[i] > 0)
            std::printf(" (%d of %d starts failed)", failures[i], rounds);
        std::printf("\n");
    }
    std::printf("(minima over %d interleaved rounds)\n", rounds);
    state.counters["console_s"] = bestAnalysis[0];
    state.counters["macro_s"] = bestAnalysis[1];
    state.counters["view_s"] = bestAnalysis[2];
    state.counters["macro_ratio"] = bestAnalysis[1] / bestAnalysis[0];
    state.counters["view_ratio"] = bestAnalysis[2] / bestAnalysis[0];
}

BENCHMARK(BM_DesktopInverseDynamicsVsConsole)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
