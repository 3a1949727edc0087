// The optimisation run on small design problems: each optimiser finds the mass whose load meets
// a target torque, an inequality stops it on its bound, the host hears every iteration and the
// end of the run on every way out, and the refusals and failures carry their texts.

#include "KivModelLib/studies/OptimisationRun.h"

#include "RUzod/optim/COptSolver.h"
#include "RUzod/tests/OptTestProblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The torque a mass m puts on a horizontal rod of length 0.8 under gravity, a·m, against the
// target 9.81: the objective (a·m - 9.81)² is least at m = 9.81 / a = 2.5.
constexpr double kArm = 9.81 * 0.4;
constexpr double kTarget = 9.81;
constexpr double kMass = kTarget / kArm;

// The mass problem on [0.5, 5] from m = 1; with `limit` the inequality m - limit <= 0.
class MassProblem : public kiv_test::LambdaProblem {
public:
    explicit MassProblem(std::optional<double> limit = std::nullopt)
        : LambdaProblem(1, 0, limit ? 1 : 0, [limit](const std::vector<double>& x) {
              const double miss = kArm * x[0] - kTarget;
              std::vector<double> values{miss * miss};
              if (limit)
                  values.push_back(x[0] - *limit);
              return values;
          }) {
        SetBounds(0, 0.5, 5.0);
        x = {1.0};
    }
};

// Records what the run tells it, one word per event.
class RecordingHost : public OptRunHost {
public:
    void BeginIteration(int step) override { events.push_back("begin " + std::to_string(step)); }
    void RecordIteration(int step) override {
        events.push_back("record " + std::to_string(step));
        if (run != nullptr)
            data.push_back(run->GetSolverData());
    }
    void EndIteration(int step) override { events.push_back("end " + std::to_string(step)); }
    void FinishRun() override { events.push_back("finish"); }

    int Count(const std::string& word) const {
        int n = 0;
        for (const std::string& event : events)
            n += event.rfind(word, 0) == 0 ? 1 : 0;
        return n;
    }

    const OptimisationRun* run = nullptr;
    std::vector<std::string> events;
    std::vector<OptSolverData> data;
};

OptRunSettings Settings(OptSolverKind solver) {
    OptRunSettings settings;
    settings.solver = solver;
    settings.objectiveTol = 1e-10;
    settings.designTol = {1e-7};
    settings.populationSize = 3;
    settings.boxSize = {1.0};
    settings.seed = 2024;
    settings.maxIterationStep = 400;
    return settings;
}

struct Outcome {
    OptRunResult result;
    std::vector<std::string> events;
    std::vector<OptSolverData> data;
    std::string log;
};

Outcome RunMass(const OptRunSettings& settings, std::optional<double> limit = std::nullopt) {
    MassProblem problem(limit);
    RecordingHost host;
    std::ostringstream log;
    OptimisationRun run(problem, settings, host, &log, "Main.Opt.Optimization");
    host.run = &run;
    Outcome outcome;
    outcome.result = run.Run();
    outcome.events = host.events;
    outcome.data = host.data;
    outcome.log = log.str();
    return outcome;
}

const char* SolverName(OptSolverKind solver) {
    switch (solver) {
    case OptSolverKind::FeasibleDirSearch1:
        return "OptFeasibleDirSearch1";
    case OptSolverKind::FeasibleDirSearch2:
        return "OptFeasibleDirSearch2";
    default:
        return "OptComplexPenalty";
    }
}

TEST(OptimisationRunTest, EveryOptimiserFindsTheMassOfTheTargetTorque) {
    for (const OptSolverKind solver : {OptSolverKind::FeasibleDirSearch1, OptSolverKind::FeasibleDirSearch2,
                                       OptSolverKind::ComplexPenalty}) {
        SCOPED_TRACE(SolverName(solver));
        const Outcome outcome = RunMass(Settings(solver));
        ASSERT_TRUE(outcome.result.converged) << outcome.log;
        const OptSolverData& last = outcome.data.back();
        ASSERT_EQ(last.designs.size(), static_cast<std::size_t>(last.members));
        for (const double mass : last.designs)
            EXPECT_NEAR(mass, kMass, 1e-4);
        // One recorded row per iteration, the starting design first, then the end of the run.
        const int n = outcome.result.lastIteration;
        ASSERT_EQ(static_cast<int>(outcome.events.size()), 3 * (n + 1) + 1);
        for (int step = 0; step <= n; ++step) {
            EXPECT_EQ(outcome.events[3 * step], "begin " + std::to_string(step));
            EXPECT_EQ(outcome.events[3 * step + 1], "record " + std::to_string(step));
            EXPECT_EQ(outcome.events[3 * step + 2], "end " + std::to_string(step));
        }
        EXPECT_EQ(outcome.events.back(), "finish");
        EXPECT_EQ(outcome.log.rfind("Optimization started (Operation: Main.Opt.Optimization)\n", 0), 0u);
        EXPECT_NE(outcome.log.find("Optimization finished (Operation: Main.Opt.Optimization)\n\n\n"),
                  std::string::npos);
        const bool complex = solver == OptSolverKind::ComplexPenalty;
        EXPECT_EQ(last.members, complex ? 3 : 1);
        EXPECT_EQ(last.objective.size(), static_cast<std::size_t>(last.members));
        EXPECT_TRUE(last.constraints.empty());
    }
}

TEST(OptimisationRunTest, TheComplexRunRepeatsForItsSeed) {
    const Outcome first = RunMass(Settings(OptSolverKind::ComplexPenalty));
    const Outcome second = RunMass(Settings(OptSolverKind::ComplexPenalty));
    EXPECT_EQ(first.result.lastIteration, second.result.lastIteration);
    ASSERT_EQ(first.data.size(), second.data.size());
    EXPECT_EQ(first.data.back().designs, second.data.back().designs);
    OptRunSettings other = Settings(OptSolverKind::ComplexPenalty);
    other.seed = 7;
    EXPECT_NE(RunMass(other).data[1].designs, first.data[1].designs) << "the seed chooses the population";
}

// m <= 2 keeps the feasible-direction optimisers on the bound; the constraint's value reaches the
// solver data.
TEST(OptimisationRunTest, AnInequalityStopsTheSearchOnItsBound) {
    for (const OptSolverKind solver :
         {OptSolverKind::FeasibleDirSearch1, OptSolverKind::FeasibleDirSearch2}) {
        SCOPED_TRACE(SolverName(solver));
        const Outcome outcome = RunMass(Settings(solver), 2.0);
        const OptSolverData& last = outcome.data.back();
        ASSERT_EQ(last.designs.size(), 1u);
        EXPECT_NEAR(last.designs[0], 2.0, 1e-4) << outcome.log;
        ASSERT_EQ(last.constraints.size(), 1u);
        EXPECT_NEAR(last.constraints[0], last.designs[0] - 2.0, 1e-15);
        EXPECT_LE(last.constraints[0], 1e-4);
    }
}

// The activation margins go to the optimiser's constraint slots in order: the inequality, then
// the lower and the upper bound of the mass.
TEST(OptimisationRunTest, ActivationMarginsFillTheConstraintSlotsInOrder) {
    MassProblem problem(2.0);
    RecordingHost host;
    OptRunSettings settings = Settings(OptSolverKind::FeasibleDirSearch1);
    settings.activationTol = {0.1, 0.2, 0.3};
    settings.maxIterationStep = 1;
    OptimisationRun run(problem, settings, host, nullptr, "Main.Opt.Optimization");
    run.Run();
    ASSERT_NE(run.GetSolver(), nullptr);
    EXPECT_EQ(run.GetSolver()->activeTol, (std::vector<double>{0.0, 0.1, 0.2, 0.3}));
}

// Without convergence the run stops after MaxIterationStep - 1 iterations and finishes normally.
TEST(OptimisationRunTest, TheIterationsRunOutWithoutConvergence) {
    OptRunSettings settings = Settings(OptSolverKind::FeasibleDirSearch1);
    settings.maxIterationStep = 2;
    const Outcome outcome = RunMass(settings);
    EXPECT_FALSE(outcome.result.converged);
    EXPECT_EQ(outcome.result.lastIteration, 1);
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"begin 0", "record 0", "end 0", "begin 1", "record 1",
                                                        "end 1", "finish"}));
}

// Refusals before the first iteration and a failing iteration throw their texts after the host
// has finished the run; a failed run writes no finish line.
TEST(OptimisationRunTest, RefusalsAndFailuresFinishTheRunAndCarryTheirTexts) {
    struct Case {
        const char* title;
        OptSolverKind solver;
        std::optional<double> limit;
        int populationSize;
        int failingEvaluation;
        OptRunError::Subject subject;
        std::string text;
        int iterations;
    };
    const Case cases[] = {
        {"simple search with a constraint", OptSolverKind::SimpleSearch, 2.0, 3, 0,
         OptRunError::SolverSetting,
         "The Simple Search Optimizer does not work for constrained problems like the current problem.", 0},
        {"a population of the variable count", OptSolverKind::ComplexPenalty, std::nullopt, 1, 0,
         OptRunError::SolverSetting,
         "The Complex solver requires a least one more element in the population than the number of design "
         "variables",
         0},
        {"an analysis failing in the first iteration", OptSolverKind::FeasibleDirSearch1, std::nullopt, 3, 2,
         OptRunError::Iteration, "analysis failed", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MassProblem problem(c.limit);
        if (c.failingEvaluation > 0)
            problem.failing = {c.failingEvaluation};
        RecordingHost host;
        std::ostringstream log;
        OptRunSettings settings = Settings(c.solver);
        settings.populationSize = c.populationSize;
        OptimisationRun run(problem, settings, host, &log, "Main.Opt.Optimization");
        try {
            run.Run();
            ADD_FAILURE() << "the run did not fail";
        } catch (const OptRunError& error) {
            EXPECT_EQ(error.subject, c.subject);
            EXPECT_EQ(std::string(error.what()).rfind(c.text, 0), 0u) << error.what();
        }
        EXPECT_EQ(host.Count("begin"), c.iterations);
        EXPECT_EQ(host.Count("end"), c.iterations);
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.back(), "finish");
        EXPECT_EQ(host.Count("finish"), 1);
        EXPECT_EQ(log.str().find("Optimization finished"), std::string::npos);
    }
}

} // namespace
