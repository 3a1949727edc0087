/*
 * Checks optimisation problems that keep their variables, bounds, function values and gradients as
 * state, together with adapters that present one problem as another. Function values are ordered
 * objective, equalities, inequalities throughout. Setting variables on an adapter passes them to
 * the object it wraps; Evaluate() then evaluates that object and turns its results into the
 * adapter's own values. The last test chains the adapters: an equation system becomes a
 * feasibility problem, that becomes a penalty objective, and a population-based solver minimises
 * it.
 */
#include "RUzod/optim/COptProb.h"
#include "RUzod/optim/CNonLinEq.h"
#include "RUzod/optim/COptProbNonLinEq.h"
#include "RUzod/optim/COptProbUnconstrainedPolynomial.h"
#include "RUzod/optim/COptSolverComplexPenalty.h"
#include "RUzod/tests/OptTestProblems.h"
#include "core/RuntimeRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kiv_test::LambdaProblem;
using RUzod::Opt::COptProbUnconstrainedPolynomial;

namespace {

// f = x0² x1 + sin(x1), one equality x0 - x1, one inequality x0 x1 - 1.
std::vector<double> Smooth(const std::vector<double>& x) {
    return {x[0] * x[0] * x[1] + std::sin(x[1]), x[0] - x[1], x[0] * x[1] - 1.0};
}

std::vector<double> SmoothGradients(const std::vector<double>& x) {
    // Stored function by function, two partial derivatives each: the objective first, then the
    // equality, then the inequality.
    return {2 * x[0] * x[1], x[0] * x[0] + std::cos(x[1]), 1.0, -1.0, x[1], x[0]};
}

} // namespace

TEST(COptProbTest, ForwardDifferencesMatchTheAnalyticGradientsAndRestoreThePoint) {
    const double steps[] = {1e-7, 2e-7};
    struct Case {
        const char* name;
        bool perVariable;
    };
    for (const Case c : {Case{"one step", false}, Case{"step per variable", true}}) {
        SCOPED_TRACE(c.name);
        LambdaProblem problem(2, 1, 1, Smooth);
        const double start[] = {0.7, -1.3};
        problem.SetVariables(start);
        const bool ok = c.perVariable ? problem.FiniteDifferenceGradients(steps)
                                      : problem.FiniteDifferenceGradients(1e-7);
        ASSERT_TRUE(ok);
        // One evaluation at the point itself and one per perturbed variable.
        EXPECT_EQ(problem.evaluations, 3);
        const std::vector<double> expected = SmoothGradients(problem.x);
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(problem.gradients[k], expected[k], 1e-5) << k;
        EXPECT_EQ(problem.x, std::vector<double>(start, start + 2));
        // The values must belong to the restored point, not to the last perturbed one.
        EXPECT_EQ(problem.funValues, Smooth(problem.x));
    }
}

TEST(COptProbTest, ForwardDifferencesRefuseMissingStepsAndReportFailedEvaluations) {
    struct Case {
        const char* name;
        // Numbers of the evaluations that are to fail, counted from 1.
        std::set<int> failing;
        bool nullSteps;
        double step;
        int evaluations;
        bool zeroValues; // funValues all zero afterwards
    };
    const Case cases[] = {
        {"null step array", {}, true, 0.0, 0, false},
        {"step exactly zero", {}, false, 0.0, 0, false},
        {"first evaluation fails", {1}, false, 1e-6, 1, true},
        {"a perturbed evaluation fails", {3}, false, 1e-6, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaProblem problem(2, 1, 1, Smooth);
        problem.failing = c.failing;
        problem.x = {0.5, 2.0};
        // Recognisable values, so that the checks can tell untouched results from rewritten ones.
        problem.funValues = {9.0, 9.0, 9.0};
        const bool ok = c.nullSteps ? problem.FiniteDifferenceGradients(nullptr)
                                    : problem.FiniteDifferenceGradients(c.step);
        EXPECT_FALSE(ok);
        EXPECT_EQ(problem.evaluations, c.evaluations);
        // The point comes back unchanged however early or late the attempt ends.
        EXPECT_EQ(problem.x, (std::vector<double>{0.5, 2.0}));
        // Three end states are told apart: a failed base evaluation leaves zeros, a refused step
        // leaves the old values, and a failure at a perturbed point leaves the values of the base
        // point.
        if (c.zeroValues)
            EXPECT_EQ(problem.funValues, std::vector<double>(3, 0.0));
        else if (c.evaluations == 0)
            EXPECT_EQ(problem.funValues, std::vector<double>(3, 9.0));
        else
            EXPECT_EQ(problem.funValues, Smooth(problem.x));
    }
}

TEST(COptProbTest, BoundsAreRecordedPerVariable) {
    LambdaProblem problem(3, 0, 0, [](const std::vector<double>&) { return std::vector<double>{0.0}; });
    EXPECT_EQ(problem.nFun, 1u);
    EXPECT_EQ(problem.hasBounds, std::vector<bool>(3, false));
    problem.SetBounds(1, -2.0, 5.0);
    EXPECT_EQ(problem.hasBounds, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(problem.lowerBound[1], -2.0);
    EXPECT_EQ(problem.upperBound[1], 5.0);
    // A lower bound of 0 is merely the initial content here, so hasBounds has to be consulted
    // before a bound is used.
    EXPECT_EQ(problem.lowerBound[0], 0.0);
}

TEST(COptProbTest, PolynomialPenaltyChargesEveryViolationByItsMagnitude) {
    struct Case {
        const char* name;
        int power;
        double factor;
        std::vector<double> wrappedValues; // objective, 1 equality, 2 inequalities
        double x1;                         // variable 1, bounded to [-1, 1]; variable 0 unbounded
        double added;
    };
    // In the first case the equality costs 10·0.5² = 2.5, the satisfied inequality nothing, the
    // violated one 10·2² = 40, and x1 = 1.5 lies 0.5 above its bound for another 2.5. The odd
    // powers show that the distance enters without its sign: |-1|³·4 adds 4 instead of taking 4
    // away.
    const Case cases[] = {
        {"all kinds, power 2", 2, 10.0, {3.0, -0.5, -1.0, 2.0}, 1.5, 2.5 + 0.0 + 40.0 + 2.5},
        {"negative equality, odd power", 3, 4.0, {3.0, -1.0, -1.0, -1.0}, 0.0, 4.0},
        {"below the lower bound, odd power", 3, 4.0, {3.0, 0.0, 0.0, 0.0}, -1.5, 4.0 * 0.125},
        {"fractional distance, power 4", 4, 2.0, {1.0, 0.5, 0.5, -3.0}, 1.0, 2.0 * (0.0625 + 0.0625)},
        {"nothing violated", 2, 10.0, {-7.0, 0.0, -1.0, 0.0}, 0.25, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaProblem wrapped(2, 1, 2, [&c](const std::vector<double>&) { return c.wrappedValues; });
        wrapped.SetBounds(1, -1.0, 1.0);
        COptProbUnconstrainedPolynomial penalty(&wrapped, c.factor, c.power);
        EXPECT_EQ(penalty.nFun, 1u);
        // The unbounded variable far from 0 is not charged.
        penalty.SetVariable(0, 25.0);
        penalty.SetVariable(1, c.x1);
        EXPECT_EQ(wrapped.x, (std::vector<double>{25.0, c.x1}));
        ASSERT_TRUE(penalty.Evaluate());
        EXPECT_DOUBLE_EQ(penalty.funValues[0], c.wrappedValues[0] + c.added);
    }
}

TEST(COptProbTest, PenaltyFormPassesVariablesOnAndReportsFailuresAndMissingGradients) {
    LambdaProblem wrapped(2, 1, 1, Smooth, SmoothGradients);
    wrapped.x = {1.0, 2.0};
    COptProbUnconstrainedPolynomial penalty(&wrapped, 1.0, 2);
    // The adapter starts from the variables that the wrapped problem holds when it is constructed.
    EXPECT_EQ(penalty.x, wrapped.x);
    const double point[] = {3.0, -4.0};
    penalty.SetVariables(point);
    EXPECT_EQ(wrapped.x, (std::vector<double>{3.0, -4.0}));
    // Refused even though the wrapped problem can supply gradients.
    EXPECT_FALSE(penalty.EvaluateGradients());

    // Nothing above has evaluated the wrapped problem, so the next call is number 1.
    wrapped.failing = {1};
    penalty.funValues[0] = 123.0;
    EXPECT_FALSE(penalty.Evaluate());
    EXPECT_EQ(penalty.funValues[0], 123.0);
}

namespace {

// x0 + x1 + x2 = 3 and x0 - x1 = 1 (x2 free), failing where x0 is negative.
class TwoEquations : public RUzod::Opt::CNonLinEq {
public:
    TwoEquations() : CNonLinEq(2, 3) {}
    bool EvalResidual() override {
        // Returns before residual is written, so a failed evaluation leaves the previous residuals
        // in place.
        if (x[0] < -100.0)
            return false;
        residual.data[0] = x[0] + x[1] + x[2] - 3.0;
        residual.data[1] = x[0] - x[1] - 1.0;
        return true;
    }
};

} // namespace

TEST(COptProbTest, EquationSystemsBecomeFeasibilityProblems) {
    TwoEquations equations;
    RUzod::Opt::COptProbNonLinEq problem(&equations);
    EXPECT_EQ(problem.nVar, 3u);
    EXPECT_EQ(problem.nEq, 2u);
    EXPECT_EQ(problem.nIneq, 0u);
    EXPECT_EQ(problem.nFun, 3u);
    const double point[] = {2.0, 0.5, 1.0};
    problem.SetVariables(point);
    EXPECT_EQ(equations.x, (std::vector<double>{2.0, 0.5, 1.0}));
    problem.SetVariable(2, 4.0);
    EXPECT_EQ(equations.x[2], 4.0);
    ASSERT_TRUE(problem.Evaluate());
    // The objective is constantly 0 and the residuals follow as equalities: 2 + 0.5 + 4 - 3 = 3.5
    // and 2 - 0.5 - 1 = 0.5.
    EXPECT_EQ(problem.funValues, (std::vector<double>{0.0, 3.5, 0.5}));
    EXPECT_FALSE(problem.EvaluateGradients());

    problem.SetVariable(0, -200.0);
    EXPECT_FALSE(problem.Evaluate());
    EXPECT_EQ(problem.funValues, (std::vector<double>{0.0, 3.5, 0.5}));
}

TEST(COptProbTest, TheComplexMethodSolvesAnEquationSystemThroughThePenaltyForm) {
    // Unknowns without bounds, far from 0: the penalty must not pull them towards 0.
    class Square : public RUzod::Opt::CNonLinEq {
    public:
        Square() : CNonLinEq(2, 2) {}
        bool EvalResidual() override {
            residual.data[0] = x[0] + x[1] - 30.0;
            residual.data[1] = x[0] - x[1] - 10.0;
            return true;
        }
    };
    Square equations;
    RUzod::Opt::COptProbNonLinEq problem(&equations);
    // Must be set before the penalty is built, which copies the variables in its constructor.
    problem.x = {15.0, 12.0};
    COptProbUnconstrainedPolynomial penalty(&problem, 1000.0, 2);
    RUzod::Opt::COptSolverComplexPenalty solver(&penalty, 1e16);
    // The method draws random numbers, so a fixed seed comes before the population is created to
    // make the run repeatable.
    RuntimeSeed(5);
    solver.populationSize = 3;
    solver.spread = {2.0, 2.0};
    solver.reflection = 1.3;
    solver.repeatConstant = 4;
    solver.objectiveTol = 1e-14;
    solver.designTol = {1e-7, 1e-7};
    ASSERT_TRUE(solver.Initialize());
    ASSERT_TRUE(solver.InitPopulation());
    // The step limit keeps a run that does not converge from looping forever; the check after the
    // loop then fails.
    for (int step = 0; step < 5000 && !solver.IsConverged(); ++step)
        ASSERT_TRUE(solver.Step());
    EXPECT_TRUE(solver.IsConverged());
    // The first index of population is the variable and the second the member; the exact solution
    // is (20, 10).
    EXPECT_NEAR(solver.population(0, solver.best), 20.0, 1e-4);
    EXPECT_NEAR(solver.population(1, solver.best), 10.0, 1e-4);
}
