/*
 * Tests the trust region solver as a whole and through its two building blocks, the Newton step
 * and the Cauchy step. Solve combines these steps within a radius and may reject a trial point, in
 * which case it tries again from the same point. The tests therefore look at the root reached and
 * also at the counters in the system, which show whether the Jacobian was reused. As with the
 * other solvers, the unknowns live in the system, which must outlive its solver.
 */
#include "RUzod/optim/CNonLinEqSolverTrustRegion.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/tests/NonLinEqTestSystems.h"

#include <gtest/gtest.h>

#include <cmath>

using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;
using namespace kiv_test;

namespace {

// F = x - c with the identity Jacobian.
std::unique_ptr<AnalyticSystem> Shifted() {
    // The root is (1, 1, 1). With an identity Jacobian the gradient equals the residual, so
    // expected steps can be worked out by hand.
    return std::make_unique<AnalyticSystem>(
        false,
        [](const double* x, double* f) {
            for (int i = 0; i < 3; ++i)
                f[i] = x[i] - 1.0;
            return true;
        },
        [](const double*, double* j) {
            const double rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}

// 10 (x1 - x0^2) = 0, 1 - x0 = 0, x2 = 0: the root (1, 1, 0) at the end of a bent valley.
std::unique_ptr<AnalyticSystem> BentValley() {
    return std::make_unique<AnalyticSystem>(
        false,
        [](const double* x, double* f) {
            f[0] = 10.0 * (x[1] - x[0] * x[0]);
            f[1] = 1.0 - x[0];
            f[2] = x[2];
            return true;
        },
        [](const double* x, double* j) {
            // The entry -20 * x0 makes the first row change along the valley, so a linear model is
            // only good near its point. This is what makes the radius reject steps.
            const double rows[9] = {-20.0 * x[0], 10.0, 0, -1.0, 0, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}

} // namespace

TEST(TrustRegion, ReachesTheRootWherePlainNewtonDiverges) {
    auto reference = ArctanSystem(false);
    CNonLinEqSolverNewtonRaphsonBase plain(reference.get());
    // This run guards the test itself: if plain Newton could solve the system from this start, the
    // successes below would say nothing about the trust region.
    plain.SetStartValues(arctanStart);
    ASSERT_FALSE(plain.Solve()) << "plain Newton overshoots on the arc tangent";

    struct Setup {
        bool sparse, numeric;
        int sparseSolver;
    };
    // Five combinations cover dense and sparse storage, both Jacobian sources and, for the
    // analytic sparse case, both linear solvers.
    for (const Setup s : {Setup{false, false, 1}, Setup{false, true, 1}, Setup{true, false, 1},
                          Setup{true, false, 0}, Setup{true, true, 1}}) {
        auto system = ArctanSystem(s.sparse);
        system->useNumericJacobian = s.numeric;
        CNonLinEqSolverTrustRegion solver(system.get());
        solver.SetSparseLinearSolver(s.sparseSolver);
        solver.SetTolerance(1e-10);
        solver.SetStartValues(arctanStart);
        ASSERT_TRUE(solver.Solve()) << s.sparse << s.numeric << s.sparseSolver << ": "
                                    << solver.GetStatus().what();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(system->x[i], 0.0, 1e-9);
    }
}

TEST(TrustRegion, CauchyStepStaysInsideTheRadius) {
    auto system = Shifted();
    CNonLinEqSolverTrustRegion solver(system.get());
    const double point[3] = {0.0, 0.0, 0.0};
    system->SetUnknowns(point);
    MatrixFC<double> x(3, 1, 0.0), f(3, 1), pC(3, 1, 0.0);
    // The residual is given freely and need not match the point, because CauchyStep works with the
    // vector it is passed. Only the Jacobian comes from the system, and here it is the identity.
    const double fv[3] = {0.3, -0.4, 0.0}; // |f| = 0.5
    std::copy(fv, fv + 3, f.data);
    // Inside a radius of 1 the model's minimiser along the gradient is the full step f.
    ASSERT_TRUE(solver.CauchyStep(x, f, pC, 1.0));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pC.data[i], fv[i], 1e-15);
    // With radius 0.1 the step is cut at the boundary.
    ASSERT_TRUE(solver.CauchyStep(x, f, pC, 0.1));
    // The full step has length 0.5, so it is scaled by 0.1 / 0.5 = 0.2: 0.3 becomes 0.06 and the
    // length is exactly the radius.
    EXPECT_NEAR(std::hypot(pC.data[0], pC.data[1]), 0.1, 1e-15);
    EXPECT_NEAR(pC.data[0], 0.06, 1e-15);
}

TEST(TrustRegion, ConvergedStartCostsOneIterationAndOneIterationFails) {
    auto system = Shifted();
    CNonLinEqSolverTrustRegion solver(system.get());
    const double root[3] = {1.0, 1.0, 1.0};
    solver.SetStartValues(root);
    EXPECT_TRUE(solver.Solve());
    // Convergence is recognised only after the Jacobian has been evaluated, so even a start at the
    // root costs one.
    EXPECT_EQ(system->jacobianEvaluations, 1) << "one iteration: one Jacobian for all three uses";

    auto other = Shifted();
    CNonLinEqSolverTrustRegion once(other.get());
    // With a limit of one the solver reports failure even though it starts at the root. A caller
    // needs a limit of at least two to have a converged start accepted.
    once.maxIterations = 1;
    once.SetStartValues(root);
    EXPECT_FALSE(once.Solve());
    EXPECT_TRUE(once.GetStatus() == ERR_NLEQ_MAX_ITERATIONS);
}

TEST(TrustRegion, FailuresSetTheirStatus) {
    // A start point that cannot be evaluated.
    AnalyticSystem invalid(
        false, [](const double*, double*) { return false; },
        [](const double*, double* j) { std::fill(j, j + 9, 0.0); });
    CNonLinEqSolverTrustRegion solver(&invalid);
    solver.SetStartValues(arctanStart);
    EXPECT_FALSE(solver.Solve());
    EXPECT_TRUE(solver.GetStatus() == ERR_NLEQ_FUNCTION);
    // The unknowns keep the start values after the failure, so the caller can see which point was
    // refused.
    EXPECT_EQ(invalid.x[0], arctanStart[0]);

    // A singular Jacobian.
    AnalyticSystem singular(
        false,
        [](const double* x, double* f) {
            f[0] = x[0] * x[0] + 1.0;
            f[1] = x[1];
            f[2] = x[2];
            return true;
        },
        [](const double* x, double* j) {
            const double rows[9] = {2 * x[0], 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
    CNonLinEqSolverTrustRegion second(&singular);
    // At x0 = 0 the first Jacobian row is zero, while the residual (1, 1, 1) is far from
    // converged, so a decomposition is needed and fails.
    const double zero[3] = {0.0, 1.0, 1.0};
    second.SetStartValues(zero);
    EXPECT_FALSE(second.Solve());
    EXPECT_TRUE(second.GetStatus() == ERR_NLEQ_DECOMPOSITION);
}

TEST(TrustRegion, EvaluatesTheJacobianOnceAtEachPointItMovesTo) {
    // From these starts the radius rejects steps, so some points are stepped from twice or more.
    struct Start {
        bool bentValley;
        double x[3];
    };
    const Start starts[] = {{true, {-1.2, 1.0, 0.0}}, {true, {-3.0, -4.0, 2.0}}, {false, {-3.0, 4.0, 1.0}}};
    for (const bool numeric : {false, true})
        for (const Start& start : starts) {
            auto system = start.bentValley ? BentValley() : SmoothSystem(false);
            system->useNumericJacobian = numeric;
            CNonLinEqSolverTrustRegion solver(system.get());
            solver.SetTolerance(1e-10);
            solver.SetStartValues(start.x);
            ASSERT_TRUE(solver.Solve()) << solver.GetStatus().what();
            // A step is tried in every iteration but the last.
            const int steps = system->iterations - 1;
            int jacobians = system->jacobianEvaluations;
            if (numeric) {
                // A forward-difference Jacobian costs a residual at the point and one per unknown;
                // an iteration costs one at the point and one at its trial point.
                const int differenceResiduals = system->residualEvaluations - (2 * steps + 1);
                // A remainder would mean that the cost model above no longer fits, and the derived
                // Jacobian count would then be meaningless.
                EXPECT_EQ(differenceResiduals % 4, 0);
                jacobians = differenceResiduals / 4;
            }
            EXPECT_GT(jacobians, 0);
            // If a Jacobian were evaluated for each step, the two counts would be equal. Strictly
            // fewer proves that at least one step reused the matrix of its point.
            EXPECT_LT(jacobians, steps)
                << numeric << ": a step tried again from its point reuses its Jacobian";
            // The total alone could hide a repeated evaluation, so the recorded points are
            // compared pair by pair. Exact comparison is suitable because a rejected step returns
            // to the identical stored values.
            for (std::size_t a = 0; a < system->jacobianPoints.size(); ++a)
                for (std::size_t b = a + 1; b < system->jacobianPoints.size(); ++b)
                    EXPECT_NE(system->jacobianPoints[a], system->jacobianPoints[b]) << a << " " << b;
        }
}

TEST(TrustRegion, StepsCalledAloneEvaluateTheJacobianThemselves) {
    auto system = Shifted();
    CNonLinEqSolverTrustRegion solver(system.get());
    const double point[3] = {0.0, 0.0, 0.0};
    system->SetUnknowns(point);
    MatrixFC<double> x(3, 1, 0.0), f(3, 1, 0.5), p(3, 1, 0.0);
    ASSERT_TRUE(solver.NewtonStep(x, f, p));
    ASSERT_TRUE(solver.CauchyStep(x, f, p, 1.0));
    // Outside Solve nothing guarantees that the unknowns stayed in place between two calls, so
    // each call evaluates its own Jacobian. Reuse is limited to the iteration in Solve.
    EXPECT_EQ(system->jacobianEvaluations, 2);
}
