// The memory a mechanical study takes as its chain grows: the planar chain of the mechanics
// benchmarks (KivModelLib/bench/ChainModel.h, n links, with its KivMechStudy of 100 time points;
// above 2,000 links every joint turns by 1000/n of the prescribed angle)
// loaded by the headless standard application and its InverseDynamics operation run once over
// every time point, side by side with Simbody building the same chain and solving its inverse
// dynamics at as many times.
//
// Each case runs in a child process of its own, Kivano started before the measured work, whose
// peak resident size (VmHWM) is read after the load and, reset, after the run; memory that earlier
// work freed but the heap kept goes back to the system first. A child's address space is kept under
// KIVANO_BENCH_STUDY_MEMORY_LIMIT_GB (20 when unset), so that a case too large for the machine fails
// alone ("did not fit") instead of pressing on the rest of the machine.
//
// The long chains take minutes: the benchmark is off unless KIVANO_BENCH_STUDY_MEMORY_LINKS names
// the largest chain to run (1000, 2000, 3000 or 10000); the number of time points is
// KIVANO_BENCH_STUDY_MEMORY_STEPS (100 when unset). KIVANO_BENCH_STUDY_MEMORY_RUN_STEPS, when set
// below that, runs only the first time points step by step as the operation runs them (the
// kinematic analysis, the reactions, the output values and the recorded row; no initial
// conditions), for a chain too long to run every time point in a sitting: the memory a run takes is
// sized before its first step. With KIVANO_BENCH_STUDY_MEMORY_IN_PROCESS set,
// the cases run in the benchmark's own process, for a heap profiler that does not follow a child.
// With KIVANO_BENCH_STUDY_MEMORY_NO_PEER set, only Kivano's case runs (its load and run alone, for
// a profiler or a quicker check of the load; the peer's counters are left out).
//
// BM_ChainStudyMemory/n: per link, "peak_kB" (the peak resident size of load and run above the
// started program), "load_kB" (the load's peak), "run_kB" (the run's peak above the loaded model),
// "simbody_kB" (the peer's build and steps); "memory_ratio" (Kivano's peak over Simbody's);
// "us_per_step" (the run, its initial conditions included, over the time points it ran),
// "steps_run", "simbody_us_per_step" (as many steps) and "time_ratio"; "load_s" (the load's wall
// time) and "run_s" (the run's).

#include "KivModelLib/bench/BenchEnvironment.h"
#include "KivModelLib/bench/BenchHeap.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A positive whole number from the environment, `fallback` when it is unset or not one.
long EnvNumber(const char* name, long fallback) {
    return benchenv::PositiveNumber(name, fallback);
}

// A field of /proc/self/status in kB.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

// Writing 5 resets the peak resident size to the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct CaseFigures {
    bool ok = false;
    long loadKilobytes = 0; // the load's peak above the started program
    long runKilobytes = 0;  // the run's peak above the loaded model
    long peakKilobytes = 0; // the peak of both above the started program
    double loadSeconds = 0.0;
    double runSeconds = 0.0;
};

// Runs `work` in a child process under the address-space limit and answers its figures, not ok
// when the child failed or did not fit.
template <typename Work> CaseFigures InChild(Work&& work) {
    CaseFigures figures;
    if (std::getenv("KIVANO_BENCH_STUDY_MEMORY_IN_PROCESS") != nullptr) {
        work(figures);
        return figures;
    }
    int channel[2];
    if (pipe(channel) != 0)
        return figures;
    benchheap::ReturnFreedMemory();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return figures;
    if (child == 0) {
        close(channel[0]);
        const auto limit = static_cast<rlim_t>(EnvNumber("KIVANO_BENCH_STUDY_MEMORY_LIMIT_GB", 20)) << 30;
        const rlimit bound{limit, limit};
        setrlimit(RLIMIT_AS, &bound);
        try {
            work(figures);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "The case stopped: %s\n", error.what());
            figures.ok = false;
        } catch (...) {
            std::fprintf(stderr, "The case stopped by a message of the system (see the log above)\n");
            // The failure's own message is in the log already; the case reports that it failed.
            figures.ok = false;
        }
        const ssize_t written = write(channel[1], &figures, sizeof figures);
        _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(channel[1]);
    const ssize_t got = read(channel[0], &figures, sizeof figures);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof figures) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        figures.ok = false;
    return figures;
}

// The first `steps` time points of the study's inverse dynamics, step by step as its operation
// runs them. False when a step fails (its message is in the log).
bool RunFirstSteps(KivMechStudy& study, int steps) {
    KivMechOprInvDynAnl& inverse = study.GetInverseDynamics();
    KivMechOprKinAnl& kinematics = study.GetKinematics();
    study.ResetUpdateStamps();
    kinematics.BuildSolver();
    study.BeginRun(&inverse);
    study.MarkObjects();
    bool ok = inverse.PrepareInverseDynamics();
    if (!ok)
        std::fprintf(stderr, "The inverse dynamics could not be prepared\n");
    for (int i = 0; i < steps && ok; ++i) {
        study.GetStepCounter().Data()[0] = i;
        study.SetForceDepKinematics(false);
        t_ErrVal error = kinematics.DoKinematicAnalysis(i, false, false);
        if (error.IsEmpty())
            error = kinematics.CheckCoordinates();
        if (!error.IsEmpty()) {
            std::fprintf(stderr, "The kinematic analysis of step %d failed: %s (kinematic error %g)\n", i,
                         error.what(), kinematics.GetKinematicError().Data()[0]);
            ok = false;
            break;
        }
        ok = inverse.SolveInverseDynamics(false);
        if (!ok) {
            std::fprintf(stderr, "The reactions of step %d were not solved\n", i);
            break;
        }
        study.EvaluateOutputMoments();
        study.CheckStepResults();
        study.SetStateIndex(0, i);
        study.RecordStep(true);
    }
    study.FinishRun();
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ChainStudyMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const long maxLinks = EnvNumber("KIVANO_BENCH_STUDY_MEMORY_LINKS", 0);
    if (n > maxLinks) {
        const std::string message =
            "skipped: " + std::to_string(n) +
            " links is above KIVANO_BENCH_STUDY_MEMORY_LINKS=" + std::to_string(maxLinks) + "; set it to " +
            std::to_string(n) + " or more to run this size";
        state.SkipWithError(message.c_str());
        return;
    }
    const int steps =
        static_cast<int>(std::min<long>(EnvNumber("KIVANO_BENCH_STUDY_MEMORY_STEPS", 100), INT_MAX));
    const int runSteps =
        static_cast<int>(std::min<long>(EnvNumber("KIVANO_BENCH_STUDY_MEMORY_RUN_STEPS", steps), steps));
    // Above 2,000 links each joint turns by 1000/n of the prescribed angle: the tip then moves as
    // the 1,000-link chain's does, which the kinematic analysis follows from step to step.
    const std::string text = chainbench::ChainModelText(n, steps, std::string(), n > 2000 ? 1000.0 / n : 1.0);
    CaseFigures kivano, simbody;
    for (auto _ : state) {
        kivano = InChild([&](CaseFigures& figures) {
            const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
            if (!IsKivanoStarted())
                KivanoStartup(modules);
            ResetPeak();
            const long started = StatusKilobytes("VmRSS");
            const auto loadStart = std::chrono::steady_clock::now();
            const BenchModel model("studymemory-" + std::to_string(n), text);
            figures.loadSeconds = Seconds(loadStart);
            figures.loadKilobytes = StatusKilobytes("VmHWM") - started;
            auto* study = dynamic_cast<KivMechStudy*>(model.Main().FindByPath("Study"));
            if (study == nullptr)
                return;
            ResetPeak();
            const long loaded = StatusKilobytes("VmRSS");
            const auto runStart = std::chrono::steady_clock::now();
            bool ran = false;
            if (runSteps < steps) {
                ran = RunFirstSteps(*study, runSteps);
            } else {
                study->GetInverseDynamics().Execute(nullptr);
                ran = study->GetStepCounter().Data()[0] == study->GetTimeStepCount() - 1;
            }
            figures.runSeconds = Seconds(runStart);
            figures.runKilobytes = StatusKilobytes("VmHWM") - loaded;
            figures.peakKilobytes = std::max(figures.loadKilobytes, loaded - started + figures.runKilobytes);
            figures.ok = ran;
        });
        if (std::getenv("KIVANO_BENCH_STUDY_MEMORY_NO_PEER") != nullptr)
            continue;
        simbody = InChild([&](CaseFigures& figures) {
            ResetPeak();
            const long started = StatusKilobytes("VmRSS");
            SimbodyChainPeer peer(n, chainbench::kLength, chainbench::kMass, chainbench::kInertia);
            const auto runStart = std::chrono::steady_clock::now();
            double sink = 0.0;
            for (int i = 0; i < runSteps; ++i)
                sink += peer.InverseDynamics(static_cast<double>(i) / std::max(1, steps - 1));
            benchmark::DoNotOptimize(sink);
            figures.runSeconds = Seconds(runStart);
            figures.peakKilobytes = StatusKilobytes("VmHWM") - started;
            figures.ok = true;
        });
    }
    if (!kivano.ok) {
        state.SkipWithError(
            "the chain's study did not load or run (did not fit, or failed; see the log above)");
        return;
    }
    const double links = n;
    state.counters["peak_kB"] = static_cast<double>(kivano.peakKilobytes) / links;
    state.counters["load_kB"] = static_cast<double>(kivano.loadKilobytes) / links;
    state.counters["run_kB"] = static_cast<double>(kivano.runKilobytes) / links;
    state.counters["us_per_step"] = 1e6 * kivano.runSeconds / runSteps;
    state.counters["steps_run"] = runSteps;
    state.counters["load_s"] = kivano.loadSeconds;
    state.counters["run_s"] = kivano.runSeconds;
    if (!simbody.ok)
        return;
    state.counters["simbody_kB"] = static_cast<double>(simbody.peakKilobytes) / links;
    state.counters["simbody_us_per_step"] = 1e6 * simbody.runSeconds / runSteps;
    state.counters["memory_ratio"] =
        static_cast<double>(kivano.peakKilobytes) / static_cast<double>(std::max(1L, simbody.peakKilobytes));
    state.counters["time_ratio"] = kivano.runSeconds / std::max(1e-9, simbody.runSeconds);
}

} // namespace

BENCHMARK(BM_ChainStudyMemory)
    ->ArgName("n")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
