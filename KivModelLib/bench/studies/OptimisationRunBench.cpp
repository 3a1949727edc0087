// Analyses per iteration of each optimiser on the rod-mass problem: the mass m in [0.5, 5] whose
// driver torque m·(l²/3·θ'' + g·l/2·sin θ) meets the target 10, the objective the squared miss.
// Every evaluation of the problem stands for one analysis of the model; the counts are what the
// run reports ("analyses_per_iteration", "iterations"), the time is only Google Benchmark's.

#include "KivModelLib/studies/OptimisationRun.h"

#include "RUzod/optim/COptProb.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr double kTorquePerMass = -0.6 / 3.0 + 9.81 * 0.5 * 0.9320390859672263; // sin(1.2)
constexpr double kTarget = 10.0;

// The mass problem, counting its evaluations (the analyses of a study).
class MassProblem : public RUzod::Opt::COptProb {
public:
    MassProblem() : COptProb(1, 0, 0) {
        SetBounds(0, 0.5, 5.0);
        x = {1.0};
    }
    bool Evaluate() override {
        ++analyses;
        const double miss = kTorquePerMass * x[0] - kTarget;
        funValues[0] = miss * miss;
        return true;
    }
    bool EvaluateGradients() override {
        const double h[1] = {1e-5};
        return FiniteDifferenceGradients(h);
    }
    long analyses = 0;
};

class NoHost : public OptRunHost {
public:
    void BeginIteration(int) override {}
    void RecordIteration(int) override {}
    void EndIteration(int) override {}
    void FinishRun() override {}
};

void AnalysesPerIteration(benchmark::State& state) {
    const auto solver = static_cast<OptSolverKind>(state.range(0));
    long analyses = 0;
    long iterations = 0;
    double mass = 0.0;
    for (auto _ : state) {
        MassProblem problem;
        NoHost host;
        OptRunSettings settings;
        settings.solver = solver;
        settings.designTol = {1e-5};
        settings.populationSize = 3;
        settings.boxSize = {0.5};
        settings.seed = 2024;
        OptimisationRun run(problem, settings, host, nullptr, "bench");
        const OptRunResult result = run.Run();
        analyses += problem.analyses;
        iterations += result.lastIteration;
        mass = problem.x[0];
        benchmark::DoNotOptimize(iterations);
    }
    state.counters["iterations"] = static_cast<double>(iterations) / static_cast<double>(state.iterations());
    state.counters["analyses_per_iteration"] =
        iterations > 0 ? static_cast<double>(analyses) / static_cast<double>(iterations) : 0.0;
    state.counters["mass_error"] = std::fabs(mass - kTarget / kTorquePerMass);
}

} // namespace

BENCHMARK(AnalysesPerIteration)
    ->ArgName("solver")
    ->Arg(static_cast<int>(OptSolverKind::FeasibleDirSearch1))
    ->Arg(static_cast<int>(OptSolverKind::FeasibleDirSearch2))
    ->Arg(static_cast<int>(OptSolverKind::ComplexPenalty));
