/*
 * Checks the feasible direction solver both as a whole and piece by piece. Optimise runs the plain
 * and the conjugate variant to convergence, while SearchAlong performs a single line search; other
 * tests call the direction choice, the normalised constraints and the active set directly with
 * hand-made arrays. The problem object holds the current point and function values and the solver
 * changes them through its pointer, so x must be set and evaluated before values are read from it.
 * Where a result alone does not show which path was taken, the tests look for it in the log.
 */
#include "RUzod/optim/COptSolverFeasibleDirSearch.h"
#include "RUzod/tests/OptTestProblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using kiv_test::BoundedQuadratic;
using kiv_test::LambdaProblem;
using RUzod::Opt::COptSolverFeasibleDirSearch;
using namespace RUzod::Opt;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct DirRun {
    std::vector<double> x;
    int steps = 0;
    bool converged = false;
    std::string log;
};

// Runs the optimiser from the start until it converges (at most 2000 steps).
DirRun Optimise(LambdaProblem& problem, bool conjugate, std::vector<double> start, double activeTol) {
    problem.x = start;
    COptSolverFeasibleDirSearch solver(&problem, conjugate);
    std::ostringstream log;
    solver.log = &log;
    solver.objectiveTol = 1e-10;
    solver.designTol = std::vector<double>(problem.nVar, 1e-7);
    for (double& tol : solver.activeTol)
        tol = activeTol;
    EXPECT_TRUE(solver.Initialize());
    problem.Evaluate();
    DirRun run;
    for (; run.steps < 2000 && !solver.IsConverged(); ++run.steps)
        if (!solver.Step()) {
            ADD_FAILURE() << solver.statusText;
            break;
        }
    run.converged = solver.IsConverged();
    run.x = problem.x;
    run.log = log.str();
    return run;
}

// Two variables in [0, 4]², objective -(x0 + x1), no constraints.
class Downhill : public LambdaProblem {
public:
    Downhill()
        : LambdaProblem(
              2, 0, 0, [](const std::vector<double>& x) { return std::vector<double>{-(x[0] + x[1])}; },
              [](const std::vector<double>&) {
                  return std::vector<double>{-1.0, -1.0};
              }) {
        SetBounds(0, 0.0, 4.0);
        SetBounds(1, 0.0, 4.0);
    }
};

// (x0 - 1)² + 10 (x1 - 0.5)² in [-3, 3]² with x0 + x1 <= 3, inactive at the minimum (1, 0.5).
class Elongated : public LambdaProblem {
public:
    Elongated()
        : LambdaProblem(
              2, 0, 1,
              [](const std::vector<double>& x) {
                  return std::vector<double>{(x[0] - 1) * (x[0] - 1) + 10 * (x[1] - 0.5) * (x[1] - 0.5),
                                             x[0] + x[1] - 3.0};
              },
              [](const std::vector<double>& x) {
                  // Gradients are stored function by function: two entries for the objective, then
                  // two for the constraint. The curvatures 2 and 20 differ by a factor of 10,
                  // which makes plain steepest descent zigzag. At the minimum the constraint is 1
                  // + 0.5 - 3 = -1.5, well away from active.
                  return std::vector<double>{2 * (x[0] - 1), 20 * (x[1] - 0.5), 1.0, 1.0};
              }) {
        SetBounds(0, -3.0, 3.0);
        SetBounds(1, -3.0, 3.0);
    }
};

// A line search from the base point along u with the previous step length.
struct LineSearchRun {
    double step;
    std::string log;
    std::string messages;
};

// Returns the step t for which the search settles on base + t·u, together with what was logged and
// what went to the message stream. The two streams are local, so their text is copied out before
// they go.
LineSearchRun SearchAlong(LambdaProblem& problem, std::vector<double> base, std::vector<double> u,
                          double previousStep) {
    COptSolverFeasibleDirSearch solver(&problem, false);
    std::ostringstream log, messages;
    solver.log = &log;
    solver.SetMessageStream(&messages);
    EXPECT_TRUE(solver.Initialize());
    problem.x = base;
    // The values must belong to base before NormalizedConstraints reads them into g0, the
    // reference the line search starts from. lineTol is set by Initialize, so that call has to
    // come first as well.
    problem.Evaluate();
    solver.SetBasePoint(base.data());
    std::vector<double> g0(solver.nFun);
    solver.NormalizedConstraints(g0.data());
    const double step = solver.LineSearch(100, solver.lineTol, g0.data(), u.data(), previousStep);
    return {step, log.str(), messages.str()};
}

} // namespace

TEST(COptSolverFeasibleDirSearchTest,
     BothVariantsReachTheKKTPointOfABoundedQuadraticWithTheConstraintActive) {
    // All starts satisfy x0 + x1 <= 2, with sums from -6 to 0, and (-3, -3) lies on both lower
    // bounds.
    const std::vector<std::vector<double>> starts = {{-2.0, 0.5},  {0.0, -2.5}, {2.5, -2.9},
                                                     {-3.0, -3.0}, {0.9, -1.0}, {-2.9, 2.9}};
    for (const bool conjugate : {false, true}) {
        for (const std::vector<double>& start : starts) {
            SCOPED_TRACE(testing::Message()
                         << "conjugate " << conjugate << " from " << start[0] << ", " << start[1]);
            BoundedQuadratic problem;
            const DirRun run = Optimise(problem, conjugate, start, 1e-4);
            EXPECT_TRUE(run.converged);
            EXPECT_NEAR(run.x[0], 1.0, 1e-4);
            EXPECT_NEAR(run.x[1], 1.0, 1e-4);
            // There is no tolerance here: the point may approach the constraint from inside but
            // must not end beyond it, not even by rounding.
            EXPECT_LE(run.x[0] + run.x[1], 2.0);
        }
    }
}

TEST(COptSolverFeasibleDirSearchTest, BothVariantsReachAnInteriorMinimumAndOnlyOneUsesConjugateDirections) {
    for (const bool conjugate : {false, true}) {
        SCOPED_TRACE(conjugate);
        Elongated problem;
        const DirRun run = Optimise(problem, conjugate, {-2.5, 2.0}, 1e-4);
        EXPECT_TRUE(run.converged);
        EXPECT_NEAR(run.x[0], 1.0, 1e-4);
        EXPECT_NEAR(run.x[1], 0.5, 1e-4);
        // Both variants reach the same minimum, so only the log can tell them apart: the message
        // must appear for the conjugate variant and must be absent for the other.
        EXPECT_EQ(Contains(run.log, "using conjugate descent direction"), conjugate);
    }
}

// Calls FindDirection with hand-made inputs. Row i of g starts at g[i * n] and flags has one entry
// per function, with the objective at index 0. The last three arguments describe the previous
// step: its kind, its direction and its squared gradient length.
TEST(COptSolverFeasibleDirSearchTest, DirectionsFollowTheActiveSetAndThePreviousStep) {
    BoundedQuadratic problem;
    COptSolverFeasibleDirSearch solver(&problem, true);
    const int n = 2;
    // Normalised gradients of 6 functions: objective, constraint, four bounds.
    std::vector<double> g(6 * n, 0.0);
    g[0] = -3.0, g[1] = -1.0; // objective
    g[2] = 1.0, g[3] = 1.0;   // constraint
    std::vector<int> flags(6, 0);
    std::vector<double> d(n);

    // Nothing active and no conjugate history: steepest descent, unscaled.
    EXPECT_EQ(solver.FindDirection(0, flags.data(), g.data(), d.data(), kDirectionSubproblem, nullptr, 0.0),
              kDirectionSteepest);
    // This is -g of the objective, (3, 1), with no scaling to unit length.
    EXPECT_EQ(d, (std::vector<double>{3.0, 1.0}));
    // A previous subproblem direction does not make a conjugate step.
    const std::vector<double> previous = {1.0, 0.0};
    EXPECT_EQ(
        solver.FindDirection(0, flags.data(), g.data(), d.data(), kDirectionSubproblem, previous.data(), 4.0),
        kDirectionSteepest);
    // After a steepest step: -g + beta·previous with beta = |g|²/previous |g|² = 10/5.
    EXPECT_EQ(
        solver.FindDirection(0, flags.data(), g.data(), d.data(), kDirectionSteepest, previous.data(), 5.0),
        kDirectionConjugate);
    // With beta = 2 this is (3, 1) + 2·(1, 0). It descends, since -3·5 - 1·1 = -16, and so it is
    // accepted.
    EXPECT_EQ(d, (std::vector<double>{5.0, 1.0}));
    // A candidate that does not descend falls back to steepest descent.
    const std::vector<double> uphill = {-10.0, 0.0};
    // Here beta = 10 / 1 = 10 gives (3, 1) + 10·(-10, 0) = (-97, 1). Its slope is 291 - 1 = 290,
    // which is uphill, so the candidate is dropped.
    EXPECT_EQ(
        solver.FindDirection(0, flags.data(), g.data(), d.data(), kDirectionConjugate, uphill.data(), 1.0),
        kDirectionSteepest);
    EXPECT_EQ(d, (std::vector<double>{3.0, 1.0}));

    // The constraint active: a direction within the unit box that descends and keeps the
    // constraint satisfied to first order.
    flags[1] = 1;
    EXPECT_EQ(
        solver.FindDirection(1, flags.data(), g.data(), d.data(), kDirectionSteepest, previous.data(), 5.0),
        kDirectionSubproblem);
    // Steepest descent (3, 1) would raise the constraint at rate 4, so another direction is
    // needed. One that qualifies is (0.5, -1): both products are -0.5. The limit -0.1 asks for a
    // real decrease in both, not just a move along the constraint, and the 1e-12 below leaves room
    // for rounding at the box edges.
    EXPECT_LT(g[0] * d[0] + g[1] * d[1], -0.1);
    EXPECT_LT(g[2] * d[0] + g[3] * d[1], -0.1);
    for (double component : d) {
        EXPECT_GE(component, -1.0 - 1e-12);
        EXPECT_LE(component, 1.0 + 1e-12);
    }
}

TEST(COptSolverFeasibleDirSearchTest, OneVariableMovesAgainstItsDerivativeWhateverIsActive) {
    LambdaProblem problem(1, 0, 1, [](const std::vector<double>& x) {
        return std::vector<double>{x[0], x[0]};
    });
    problem.SetBounds(0, -1.0, 1.0);
    COptSolverFeasibleDirSearch solver(&problem, false);
    struct Case {
        double derivative;
        int active;
        double direction;
    };
    // Only the sign of the derivative counts: 2.5 gives -1, -0.1 gives 1 and 0 gives 0. In the
    // second case the active constraint rises with x, yet the direction is still 1 and the kind
    // still steepest, so no subproblem is solved for one variable.
    for (const Case c : {Case{2.5, 0, -1.0}, Case{-0.1, 1, 1.0}, Case{0.0, 1, 0.0}}) {
        std::vector<double> g(solver.nFun, 0.0);
        g[0] = c.derivative;
        g[1] = 1.0;
        std::vector<int> flags(solver.nFun, 0);
        flags[1] = c.active;
        // A start value that is no valid direction shows that the result is written even when it
        // is 0.
        double d = 7.0;
        EXPECT_EQ(
            solver.FindDirection(c.active, flags.data(), g.data(), &d, kDirectionSubproblem, nullptr, 0.0),
            kDirectionSteepest);
        EXPECT_EQ(d, c.direction);
    }
}

TEST(COptSolverFeasibleDirSearchTest, NormalisedBoundTermsAreScaledByNonZeroBounds) {
    struct Case {
        double lower, upper, x;
        double lowerTerm, upperTerm;
        double lowerGrad, upperGrad;
    };
    // A term is at most 0 while its bound holds. Dividing by a negative bound reverses the
    // inequality, so the sign of the term changes with that of the bound: for x = 4 the lower
    // bound 2 gives 1 - 4/2 = -1, for x = -2 the lower bound -4 gives 2/4 - 1 = -0.5. A zero bound
    // cannot divide, so the plain difference is used; with both bounds 0, x = 0.5 breaks the upper
    // one by 0.5.
    const Case cases[] = {
        {2.0, 8.0, 4.0, 1 - 4.0 / 2, 4.0 / 8 - 1, -1 / 2.0, 1 / 8.0},
        {-4.0, -1.0, -2.0, -2.0 / -4 - 1, 1 - -2.0 / -1, 1 / -4.0, -1 / -1.0},
        {0.0, 0.0, 0.5, -0.5, 0.5, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        LambdaProblem problem(
            1, 0, 1,
            [](const std::vector<double>& x) {
                return std::vector<double>{x[0], -x[0]};
            },
            [](const std::vector<double>&) {
                return std::vector<double>{1.0, -1.0};
            });
        problem.SetBounds(0, c.lower, c.upper);
        problem.x = {c.x};
        ASSERT_TRUE(problem.Evaluate());
        ASSERT_TRUE(problem.EvaluateGradients());
        COptSolverFeasibleDirSearch solver(&problem, false);
        std::vector<double> values(solver.nFun), gradients(solver.nFun, 0.0);
        solver.NormalizedConstraints(values.data());
        solver.NormalizedGradients(gradients.data());
        // The problem's own functions come first and unscaled, followed by the lower and the upper
        // bound term.
        EXPECT_EQ(values, (std::vector<double>{c.x, -c.x, c.lowerTerm, c.upperTerm}));
        EXPECT_EQ(gradients, (std::vector<double>{1.0, -1.0, c.lowerGrad, c.upperGrad}));

        std::ostringstream log;
        solver.log = &log;
        solver.activeTol = {0.0, 0.0, 0.5, 0.0};
        // The filler 9 shows that the entries for constraints and bounds are overwritten with 0 or
        // 1. Entry 0 belongs to the objective, which is not tested for activity and is left out of
        // the comparison.
        std::vector<int> flags(solver.nFun, 9);
        // A constraint is active when its value is at least minus its tolerance, the limit
        // included: -0.1 with tolerance 0 is inactive, -0.5 with 0.5 is exactly on the limit and
        // active, and 0 with 0 is active.
        const double probe[] = {0.0, -0.1, -0.5, 0.0};
        EXPECT_EQ(solver.FindActiveSet(probe, flags.data()), 2);
        EXPECT_EQ(std::vector<int>(flags.begin() + 1, flags.end()), (std::vector<int>{0, 1, 1}));
        EXPECT_EQ(log.str(), "DefActive = -0.1  0\nDefActive = -0.5  0.5\nDefActive = 0  0\n");
    }
}

TEST(COptSolverFeasibleDirSearchTest, LineSearchIntervalStartsFromTheBoxAndEndsOnABound) {
    struct Case {
        const char* name;
        std::vector<double> base;
        double previousStep;
        double step;
        std::string interval;
        std::string refinement; // expected part of the log, or empty
    };
    // Along u = (1, 0) the objective falls by 1 per unit of step, so the best step is the end of
    // the interval. From x0 = 1 the bound is 3 away and the interval ends earlier, at 2. From 2.5
    // it is cut to 4 - 2.5 = 1.5, and from 3.9995 to 0.0005, where the refinement still makes one
    // pass.
    const Case cases[] = {
        {"first search, inside the box", {1.0, 1.0}, 0.0, 2.0, "(side constraints only): 0 .. 2\n", ""},
        {"clipped onto the upper bound",
         {2.5, 1.0},
         0.0,
         1.5,
         "(side constraints only): 0 .. 1.5\n",
         "(N=15)"},
        {"refinement count below one",
         {3.9995, 1.0},
         1.0,
         0.0005,
         "(side constraints only): 0 .. 0.0005\n",
         "(N=1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Downhill problem;
        const LineSearchRun run = SearchAlong(problem, c.base, {1.0, 0.0}, c.previousStep);
        EXPECT_NEAR(run.step, c.step, 1e-12);
        EXPECT_TRUE(Contains(run.log, "Golden section parameter search interval " + c.interval)) << run.log;
        if (c.refinement.empty())
            EXPECT_TRUE(Contains(run.log, "stopped after going \"straight downhill\"")) << run.log;
        else
            EXPECT_TRUE(Contains(run.log, "Golden section refinement loop " + c.refinement)) << run.log;
        EXPECT_TRUE(run.messages.empty());
    }
}

TEST(COptSolverFeasibleDirSearchTest, LineSearchReportsAVariableOutsideItsBounds) {
    Downhill problem;
    // The direction moves only x1, so the search cannot bring x0 = 5 back into [0, 4]. The message
    // counts variables from 0 and goes to the message stream, not the log.
    const LineSearchRun run = SearchAlong(problem, {5.0, 1.0}, {0.0, 1.0}, 0.0);
    EXPECT_EQ(run.messages,
              "\nError: Design variable 0 with value 5.000000 violates its allowable interval:\n"
              "Allowable range = 0.000000 - 4.000000\n");
}

TEST(COptSolverFeasibleDirSearchTest, LineSearchNeverSettlesOnAPointWhoseAnalysisFailed) {
    // The analysis fails beyond x0 = 2.5; the failed evaluation leaves attractive stale values.
    class FailingBeyond : public Downhill {
    public:
        // The stale value -100 is lower than any real one, the best of which is -(2.5 + 1) = -3.5.
        // A search that ignored the return value would therefore choose a failed point.
        bool Evaluate() override {
            if (x[0] > 2.5) {
                funValues = {-100.0};
                return false;
            }
            return LambdaProblem::Evaluate();
        }
    };
    FailingBeyond problem;
    const LineSearchRun run = SearchAlong(problem, {1.0, 1.0}, {1.0, 0.0}, 0.0);
    // Starting at x0 = 1, steps above 1.5 fail. The search has to stay at or below that and still
    // get past 1, rather than give up at the first failure.
    EXPECT_GT(run.step, 1.0);
    EXPECT_LE(run.step, 1.5);
}

TEST(COptSolverFeasibleDirSearchTest, FailedStepsSayWhy) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::set<int> failing;
        double gradientScale;
        const char* status;
    };
    // The first case fails the first evaluation made within Step. A NaN scale makes both gradient
    // entries NaN although the gradient call itself succeeds. A scale of 0 gives a zero gradient,
    // so there is no direction to move in, even though (0.5, 0.5) is not the minimum of the
    // objective.
    const Case cases[] = {
        {"analysis", {1}, 1.0, "analysis failed"},
        {"gradient not finite", {}, nan, "gradient computation failed"},
        {"stationary point", {}, 0.0, "zero step length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaProblem problem(
            2, 0, 0,
            [](const std::vector<double>& x) { return std::vector<double>{x[0] * x[0] + x[1] * x[1]}; },
            [&c](const std::vector<double>& x) {
                return std::vector<double>{2 * x[0] * c.gradientScale, 2 * x[1] * c.gradientScale};
            });
        problem.SetBounds(0, -1.0, 1.0);
        problem.SetBounds(1, -1.0, 1.0);
        problem.x = {0.5, 0.5};
        problem.failing = c.failing;
        COptSolverFeasibleDirSearch solver(&problem, false);
        std::ostringstream log;
        solver.log = &log;
        ASSERT_TRUE(solver.Initialize());
        EXPECT_FALSE(solver.Step());
        ASSERT_NE(solver.statusText, nullptr);
        EXPECT_STREQ(solver.statusText, c.status);
        EXPECT_TRUE(Contains(log.str(), std::string("COptSolverFeasibleDirSearch : ") + c.status + "\n"));
    }

    LambdaProblem gradientFails(1, 0, 0,
                                [](const std::vector<double>& x) { return std::vector<double>{x[0]}; });
    gradientFails.SetBounds(0, 0.0, 1.0);
    gradientFails.x = {0.5};
    // The step's first evaluation succeeds and the second, made for the gradient, fails. This is
    // the other way to reach the status that NaN entries give above.
    gradientFails.failing = {2};
    COptSolverFeasibleDirSearch solver(&gradientFails, false);
    ASSERT_TRUE(solver.Initialize());
    EXPECT_FALSE(solver.Step());
    EXPECT_STREQ(solver.statusText, "gradient computation failed");
}

TEST(COptSolverFeasibleDirSearchTest, InitializeNeedsBoundsAndSetsTheBisectionTolerance) {
    LambdaProblem unbounded(2, 0, 0, [](const std::vector<double>&) { return std::vector<double>{0.0}; });
    // Variable 1 is left without bounds, and one such variable is enough for Initialize to refuse.
    unbounded.SetBounds(0, 0.0, 1.0);
    COptSolverFeasibleDirSearch refused(&unbounded, true);
    EXPECT_FALSE(refused.Initialize());

    Downhill problem;
    COptSolverFeasibleDirSearch solver(&problem, true);
    std::ostringstream log;
    solver.log = &log;
    // A leftover step length must be cleared by Initialize, so that a new run does not start from
    // the step of an earlier one.
    solver.stepLength = 3.0;
    ASSERT_TRUE(solver.Initialize());
    EXPECT_EQ(solver.stepLength, 0.0);
    // The tolerance is 1e-5 times the diagonal of the box: sqrt(4² + 4²) = 5.657 gives about
    // 5.66e-5.
    EXPECT_DOUBLE_EQ(solver.lineTol, 1e-5 * std::sqrt(32.0));
    EXPECT_EQ(log.str(), "COptSolverFeasibleDirSearch initialized\n");
    EXPECT_EQ(solver.prevDirection.size(), 2u);
    // One objective plus a lower and an upper bound for each of two variables.
    EXPECT_EQ(solver.nFun, 5u);
}
