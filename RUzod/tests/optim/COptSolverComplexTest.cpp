/*
 * Exercises the population-based solver on small problems with known answers, and checks the
 * convergence test and set-up seen through the simple search. RunComplex makes complete seeded
 * runs on a penalised quadratic, while ThreeMembers places its members by hand so that single
 * steps can be compared with numbers worked out on paper. The solvers act on the problem through a
 * pointer, so the tests read results from both objects. One random generator serves the solvers
 * and the tests, so a test that needs fixed numbers must seed it after constructing the solver and
 * before the first draw.
 */
#include "RUzod/optim/COptProbUnconstrainedPolynomial.h"
#include "RUzod/optim/COptSolverComplexPenalty.h"
#include "RUzod/optim/COptSolverSimpleSearch.h"
#include "RUzod/tests/OptTestProblems.h"
#include "core/RuntimeRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <sstream>
#include <vector>

using kiv_test::BoundedQuadratic;
using kiv_test::LambdaProblem;
using RUzod::Opt::COptProbUnconstrainedPolynomial;
using RUzod::Opt::COptSolverComplexPenalty;
using RUzod::Opt::COptSolverSimpleSearch;

namespace {

struct ComplexRun {
    std::vector<double> bestPoint;
    int steps = 0;
    bool converged = false;
};

// Each call builds its own problem, penalty and solver, so two calls share nothing but the random
// generator, which is reseeded here. The problem has two variables, hence two entries in start,
// spread and designTol. Running out of the 5000 steps is not an error here; the caller sees it
// through converged.
ComplexRun RunComplex(std::uint32_t seed, std::vector<double> start) {
    BoundedQuadratic problem;
    problem.x = start;
    COptProbUnconstrainedPolynomial penalty(&problem, 1e6, 2);
    COptSolverComplexPenalty solver(&penalty, 1e16);
    // Constructing the solver seeds the generator from the clock, so seeding any earlier would be
    // undone.
    RuntimeSeed(seed);
    solver.populationSize = 4;
    solver.spread = {1.0, 1.0};
    solver.reflection = 1.3;
    solver.repeatConstant = 4;
    solver.objectiveTol = 1e-12;
    solver.designTol = {1e-6, 1e-6};
    EXPECT_TRUE(solver.Initialize());
    EXPECT_TRUE(solver.InitPopulation());
    ComplexRun run;
    for (; run.steps < 5000 && !solver.IsConverged(); ++run.steps)
        EXPECT_TRUE(solver.Step());
    run.converged = solver.IsConverged();
    // population takes the variable first and the member second, so this collects both variables
    // of the member that best points to.
    run.bestPoint = {solver.population(0, solver.best), solver.population(1, solver.best)};
    return run;
}

} // namespace

TEST(COptSolverComplexTest, ReachesTheKKTPointOfABoundedQuadraticRepeatablyForASeed) {
    for (const std::uint32_t seed : {1u, 17u, 2024u}) {
        SCOPED_TRACE(seed);
        const ComplexRun run = RunComplex(seed, {-2.0, 0.5});
        EXPECT_TRUE(run.converged);
        EXPECT_NEAR(run.bestPoint[0], 1.0, 1e-4);
        EXPECT_NEAR(run.bestPoint[1], 1.0, 1e-4);
        // The repeat is compared without a tolerance: the same seed must give the same draws and
        // so the same point after the same number of steps.
        const ComplexRun again = RunComplex(seed, {-2.0, 0.5});
        EXPECT_EQ(again.bestPoint, run.bestPoint);
        EXPECT_EQ(again.steps, run.steps);
    }
}

namespace {

// One variable, objective x².
LambdaProblem Parabola() {
    return LambdaProblem(1, 0, 0,
                         [](const std::vector<double>& x) { return std::vector<double>{x[0] * x[0]}; });
}

// A one-variable Complex solver with the members x = 1, 2, -3 already evaluated.
struct ThreeMembers {
    // Members are initialised in the order they are declared, so problem has to stay ahead of
    // solver, which takes its address.
    LambdaProblem problem = Parabola();
    COptSolverComplexPenalty solver{&problem, 1e16};
    std::ostringstream log;

    // The log is attached before Initialize because the messages of that call belong to the
    // expected text. EvaluateMember then gives the members the values 1, 4 and 9, so Step can run
    // without InitPopulation and its random draws.
    explicit ThreeMembers(int repeatConstant) {
        solver.populationSize = 3;
        solver.reflection = 1.0;
        solver.repeatConstant = repeatConstant;
        solver.objectiveTol = 1e-9;
        solver.designTol = {1e-9};
        solver.log = &log;
        EXPECT_TRUE(solver.Initialize());
        const double points[] = {1.0, 2.0, -3.0};
        for (int j = 0; j < 3; ++j) {
            solver.population(0, j) = points[j];
            solver.EvaluateMember(j);
        }
    }
};

} // namespace

// Follows one member through three steps. The centroid of the other two is 1.5, so the reflection
// lands on 1.5 + 1.0·(1.5 + 3) = 6. Its value 36 is still the largest, so the next step moves it
// to (6 + 1.5) / 2 = 3.75 with value 14.06, again the largest. repeatCount is 0 for the reflection
// and grows by one with each pull inwards.
TEST(COptSolverComplexTest, AWorstMemberIsReflectedThenPulledInWhileItStaysWorst) {
    ThreeMembers run(2);
    // Step 1: member 2 (9) is the worst, member 0 (1) the best; reflected through 1.5 to 6.
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.best, 0);
    EXPECT_EQ(run.solver.worst, 2);
    EXPECT_EQ(run.solver.repeatCount, 0);
    EXPECT_DOUBLE_EQ(run.solver.population(0, 2), 6.0);
    EXPECT_DOUBLE_EQ(run.solver.memberValues[2], 36.0);
    // Step 2: still the worst; the first repeat has r = 1, so no perturbation: the midpoint of
    // the member and the centroid.
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.repeatCount, 1);
    EXPECT_DOUBLE_EQ(run.solver.perturbation[0], 0.0);
    EXPECT_DOUBLE_EQ(run.solver.population(0, 2), 3.75);
    // Step 3: r = q^(1/q) with q = 2/3, and one random number for the step.
    RuntimeSeed(99);
    // Draws the number the step is going to use; seeding again afterwards lets Step draw the same
    // one. A draw of 0 maps to -1 and 32767 maps to 1.
    const double sign = 2.0 * RuntimeRand() / 32767.0 - 1.0;
    RuntimeSeed(99);
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.repeatCount, 2);
    // Here r is about 0.544, so the target between best member and centroid is 0.456·1 + 0.544·1.5
    // = 1.272. Its midpoint with 3.75 is 2.511, and the perturbation shifts that by at most
    // 0.5·0.456 = 0.228 either way.
    const double q = 2.0 / 3.0;
    const double r = std::pow(q, 1.0 / q);
    const double perturbation = (1.5 - 1.0) * (1.0 - r) * sign;
    EXPECT_DOUBLE_EQ(run.solver.perturbation[0], perturbation);
    EXPECT_DOUBLE_EQ(run.solver.population(0, 2), ((1.0 - r) * 1.0 + r * 1.5 + 3.75) * 0.5 + perturbation);
    EXPECT_EQ(run.log.str(), "COptSolverComplex initialized\n"
                             "COptSolverComplexPenalty initialized\n"
                             "COptSolverComplexPenalty :  Optimization step started\n"
                             "COptSolverComplexPenalty : Optimization step finished\n"
                             "COptSolverComplexPenalty :  Optimization step started\n"
                             "COptSolverComplexPenalty : Optimization step finished\n"
                             "COptSolverComplexPenalty :  Optimization step started\n"
                             "COptSolverComplexPenalty : Optimization step finished\n");
}

TEST(COptSolverComplexTest, BestAndWorstTakeTheLowestIndexOnTies) {
    ThreeMembers run(1);
    run.solver.populationSize = 4;
    // The population grows from 3 to 4 members, so Initialize runs again before member 3 is
    // written.
    ASSERT_TRUE(run.solver.Initialize());
    const double points[] = {3.0, 1.0, 3.0, 2.0};
    for (int j = 0; j < 4; ++j) {
        run.solver.population(0, j) = points[j];
        // Members 0 and 2 share the largest value 3, and index 0 must win. The values are stored
        // as x instead of x², which leaves the ranking of these points unchanged.
        run.solver.memberValues[j] = points[j];
    }
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.best, 1);
    EXPECT_EQ(run.solver.worst, 0);
    // Centroid of members 1..3 is 2; reflection 1 gives 2·2 - 3.
    EXPECT_DOUBLE_EQ(run.solver.population(0, 0), 1.0);
}

TEST(COptSolverComplexTest, AFailedAnalysisGetsThePenaltyValueAndTheRunGoesOn) {
    ThreeMembers run(1);
    // failing holds the numbers of the evaluations that are to fail; the next one is that of the
    // reflected member 2.
    run.problem.failing = {run.problem.evaluations + 1};
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.memberValues[2], 1e16);
    ASSERT_NE(run.solver.statusText, nullptr);
    EXPECT_STREQ(run.solver.statusText, "analysis failed");
    EXPECT_NE(run.log.str().find("COptSolverComplexPenalty : analysis failed\n"), std::string::npos);
    // The penalty value 1e16 keeps member 2 the worst, so this step counts as its first repeat.
    ASSERT_TRUE(run.solver.Step());
    EXPECT_EQ(run.solver.repeatCount, 1);
}

TEST(COptSolverComplexTest, PopulationSpreadsAroundTheStartAndConvergenceNeedsBothSpreadsSmall) {
    LambdaProblem problem = Parabola();
    problem.x = {4.0};
    COptSolverComplexPenalty solver(&problem, 0.0);
    // The constructor seeds the generator from the clock; a fixed seed makes the draws repeatable.
    RuntimeSeed(31);
    solver.populationSize = 50;
    solver.spread = {0.5};
    ASSERT_TRUE(solver.Initialize());
    ASSERT_TRUE(solver.InitPopulation());
    // Member 0 is the start itself, not a random point, hence the exact comparison. The others lie
    // within 4 ± 0.5, and the limits 3.6 and 4.4 below show that the draws reach towards both
    // ends.
    EXPECT_EQ(solver.population(0, 0), 4.0);
    double low = 4.0, high = 4.0;
    for (int j = 0; j < 50; ++j) {
        low = std::min(low, solver.population(0, j));
        high = std::max(high, solver.population(0, j));
        EXPECT_EQ(solver.memberValues[j], solver.population(0, j) * solver.population(0, j));
    }
    EXPECT_GE(low, 3.5);
    EXPECT_LE(high, 4.5);
    EXPECT_LT(low, 3.6);
    EXPECT_GT(high, 4.4);

    struct Case {
        double objectiveTol;
        double designTol;
        bool objective;
        bool design;
    };
    // Members lie in [3.5, 4.5], so their values differ by at most 20.25 - 12.25 = 8 and their
    // positions by at most 1. Tolerances of 100 and 2 therefore pass for any pair, while 1e-3 and
    // 0.1 are too tight for members 0 and 1. Both are chosen by hand because no step has ranked
    // the population.
    for (const Case c :
         {Case{100.0, 2.0, true, true}, Case{1e-3, 2.0, false, true}, Case{100.0, 0.1, true, false}}) {
        solver.objectiveTol = c.objectiveTol;
        solver.designTol = {c.designTol};
        solver.best = 0;
        solver.worst = 1;
        EXPECT_EQ(solver.CheckConvergence(), c.objective && c.design);
        EXPECT_EQ(solver.objectiveConverged, c.objective);
        EXPECT_EQ(solver.designConverged, c.design);
        EXPECT_EQ(solver.IsConverged(), c.objective && c.design);
    }
}

TEST(COptSolverComplexTest, SolversMadeWithinOneSecondDrawTheSameNumbers) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        LambdaProblem problem = Parabola();
        const std::time_t before = std::time(nullptr);
        COptSolverComplexPenalty first(&problem, 0.0);
        const std::vector<int> firstDraws = {RuntimeRand(), RuntimeRand(), RuntimeRand()};
        COptSolverComplexPenalty second(&problem, 0.0);
        const std::vector<int> secondDraws = {RuntimeRand(), RuntimeRand(), RuntimeRand()};
        // The clock is read before the first constructor and after the last draw; equal readings
        // mean both solvers were seeded in the same second. Otherwise the attempt proves nothing
        // and is repeated.
        if (std::time(nullptr) != before)
            continue;
        EXPECT_EQ(firstDraws, secondDraws);
        return;
    }
    FAIL() << "the clock moved on during every attempt";
}

TEST(COptSolverComplexTest, BaseConvergenceTestsChangesSinceTheStepStartRelativeToTheRange) {
    BoundedQuadratic problem;
    problem.x = {0.0, 0.0};
    problem.funValues = {8.0, -2.0};
    COptSolverSimpleSearch solver(&problem);
    solver.objectiveTol = 0.01;
    solver.designTol = {1e-3, 1e-3};
    EXPECT_EQ(solver.range, (std::vector<double>{6.0, 6.0}));
    ASSERT_TRUE(solver.Initialize());
    // With no start recorded there is nothing to compare with, so the test must not report
    // convergence.
    EXPECT_FALSE(solver.CheckConvergence());
    solver.RecordStart();
    struct Case {
        double dx;        // change of variable 1 (range 6)
        double objective; // new objective
        bool objectiveOk;
        bool designOk;
    };
    // The change of a variable is divided by its range: 0.005 / 6 = 0.00083 passes the tolerance
    // 1e-3, 0.007 / 6 = 0.00117 does not. The objective change is taken as it is: 0.02 exceeds
    // 0.01, although relative to 8 it would be only 0.0025.
    for (const Case c :
         {Case{0.005, 8.005, true, true}, Case{0.007, 8.005, true, false}, Case{0.0, 8.02, false, true}}) {
        problem.x = {0.0, c.dx};
        problem.funValues[0] = c.objective;
        EXPECT_EQ(solver.CheckConvergence(), c.objectiveOk && c.designOk);
        EXPECT_EQ(solver.objectiveConverged, c.objectiveOk);
        EXPECT_EQ(solver.designConverged, c.designOk);
    }
}

TEST(COptSolverComplexTest, SimpleSearchNeedsBoundsAndLeavesEverythingAlone) {
    BoundedQuadratic bounded;
    bounded.x = {0.5, -0.5};
    COptSolverSimpleSearch search(&bounded);
    // One objective, one constraint and a lower and an upper bound for each of two variables make
    // 6 functions, 5 of them constraints.
    EXPECT_EQ(search.nFun, 6u);
    EXPECT_EQ(search.nCon, 5u);
    ASSERT_TRUE(search.Initialize());
    EXPECT_TRUE(search.Step());
    EXPECT_EQ(bounded.x, (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(bounded.evaluations, 0);
    EXPECT_FALSE(search.IsConverged());

    // The same problem without bounds is accepted by the Complex solver in the tests above, but
    // this search refuses it.
    LambdaProblem unbounded = Parabola();
    COptSolverSimpleSearch refused(&unbounded);
    EXPECT_FALSE(refused.Initialize());
}
