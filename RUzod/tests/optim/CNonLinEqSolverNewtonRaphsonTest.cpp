/*
 * Runs the plain, GSS and Relax Newton solvers and the steepest descent solver on small systems of
 * three unknowns. A solver keeps a raw pointer to its system and moves the unknowns inside it, so
 * the tests read results and evaluation counters from the system and keep it alive longer than the
 * solver. The usual order is to build the system, wrap it in a solver, set options and start
 * values, then call Solve and check its result, the status and the unknowns. The direct tests of
 * LimitStep, NewtonStep and NewtonStepQR bypass Solve and supply the vectors themselves.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"
#include "RUzod/optim/CNonLinEqSolverSteepestDescend.h"
#include "RUzod/tests/NonLinEqTestSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;
using namespace kiv_test;

namespace {

enum class NewtonKind { Plain, GSS, Relax };

const char* Name(NewtonKind k) {
    return k == NewtonKind::Plain ? "plain" : (k == NewtonKind::GSS ? "GSS" : "Relax");
}

// The caller owns the returned solver but keeps ownership of the problem, which must outlive it.
// Plain has no case of its own and is served by the default branch, so a new enumerator without a
// case would silently be tested as plain Newton.
std::unique_ptr<CNonLinEqSolverNewtonRaphsonBase> Make(NewtonKind kind, CNonLinEqWithJac* problem) {
    switch (kind) {
    case NewtonKind::GSS:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonGSS>(problem);
    case NewtonKind::Relax:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonRelax>(problem);
    default:
        return std::make_unique<CNonLinEqSolverNewtonRaphsonBase>(problem);
    }
}

// A system of one unknown in three equations' clothing whose residual log(x0) cannot be
// evaluated at x0 <= 0.
std::unique_ptr<AnalyticSystem> LogarithmSystem() {
    return std::make_unique<AnalyticSystem>(
        false,
        [](const double* x, double* f) {
            // Returning false is how a residual tells the solver that the point lies outside its
            // domain. The check comes before the logarithm, so f is left unwritten in that case.
            if (x[0] <= 0.0)
                return false;
            f[0] = std::log(x[0]);
            f[1] = x[1] - 1.0;
            f[2] = x[2] - 1.0;
            return true;
        },
        [](const double* x, double* j) {
            // The nine values are listed row by row, one row per equation. The division needs x0
            // != 0, which holds wherever the residual above could be evaluated.
            const double rows[9] = {1.0 / x[0], 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}

// x0^2 = 0, x1 = 1, x2 = 1: the Jacobian is singular at x0 = 0.
std::unique_ptr<AnalyticSystem> SingularAtZero(bool sparse) {
    return std::make_unique<AnalyticSystem>(
        sparse,
        [](const double* x, double* f) {
            // This residual is at least 1 for any real x0, so a start at x0 = 0 cannot pass as
            // converged before the Jacobian is needed.
            f[0] = x[0] * x[0] + 1.0;
            f[1] = x[1] - 1.0;
            f[2] = x[2] - 1.0;
            return true;
        },
        [](const double* x, double* j) {
            // At x0 = 0 the first row is entirely zero, which makes the matrix exactly singular
            // rather than just badly conditioned.
            const double rows[9] = {2 * x[0], 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(rows, rows + 9, j);
        });
}

} // namespace

TEST(NewtonRaphson, EveryVariantSolvesTheAnalyticSystem) {
    struct Setup {
        bool sparse;
        int sparseSolver;
        bool numeric;
    };
    // Six setups times three kinds give 18 solves. Both sparse solver choices are combined with
    // analytic and with numeric Jacobians; the dense setups keep the choice at 1.
    const Setup setups[] = {{false, 1, false}, {false, 1, true}, {true, 1, false},
                            {true, 0, false},  {true, 1, true},  {true, 0, true}};
    const double start[3] = {1.5, 2.0, 0.0};
    for (const NewtonKind kind : {NewtonKind::Plain, NewtonKind::GSS, NewtonKind::Relax})
        for (const Setup& s : setups) {
            // A new system is built per combination because solving changes its unknowns and the
            // numeric switch is stored in it.
            auto system = SmoothSystem(s.sparse);
            system->useNumericJacobian = s.numeric;
            auto solver = Make(kind, system.get());
            solver->SetSparseLinearSolver(s.sparseSolver);
            solver->SetTolerance(1e-10);
            solver->SetStartValues(start);
            const bool solved = solver->Solve();
            const std::string label = std::string(Name(kind)) + (s.sparse ? " sparse " : " dense ") +
                                      std::to_string(s.sparseSolver) + (s.numeric ? " numeric" : " analytic");
            ASSERT_TRUE(solved) << label << ": " << solver->GetStatus().what();
            // Finite differences only approximate the Jacobian, so the numeric runs are granted a
            // root error ten times larger.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(system->x[i], smoothRoot[i], s.numeric ? 1e-9 : 1e-10) << label;
            EXPECT_TRUE(solver->GetStatus().IsEmpty()) << label;
        }
}

TEST(NewtonRaphson, PlainNewtonConvergesQuadratically) {
    auto system = SmoothSystem(false);
    CNonLinEqSolverNewtonRaphsonBase solver(system.get());
    const double start[3] = {1.0, 1.5, 0.0};
    solver.SetStartValues(start);
    // The tolerance is close to double precision, so the evaluation bound below covers the whole
    // convergence and not just its first part.
    solver.SetTolerance(1e-14);
    ASSERT_TRUE(solver.Solve());
    // From this start a quadratically converging iteration needs few evaluations.
    EXPECT_LE(system->residualEvaluations, 8);
}

TEST(NewtonRaphson, IterationLimitAndConvergedStart) {
    struct Case {
        NewtonKind kind;
        std::size_t maxIterations;
        bool convergedStart;
        bool expected;
    };
    // The first three cases start at the root with a limit of one iteration: GSS and Relax accept
    // the point, while plain Newton runs out of iterations. Raising the limit to 3 lets plain
    // Newton succeed from the same start. The two cases starting away from the root show that one
    // iteration is not enough for the line searches either.
    const Case cases[] = {
        {NewtonKind::Plain, 1, true, false},  {NewtonKind::GSS, 1, true, true},
        {NewtonKind::Relax, 1, true, true},   {NewtonKind::GSS, 1, false, false},
        {NewtonKind::Relax, 1, false, false}, {NewtonKind::Plain, 3, true, true},
    };
    for (const Case& c : cases) {
        auto system = SmoothSystem(false);
        auto solver = Make(c.kind, system.get());
        solver->maxIterations = c.maxIterations;
        const double away[3] = {1.0, 1.5, 0.0};
        solver->SetStartValues(c.convergedStart ? smoothRoot : away);
        EXPECT_EQ(solver->Solve(), c.expected) << Name(c.kind) << " " << c.maxIterations << c.convergedStart;
        if (!c.expected) {
            EXPECT_TRUE(solver->GetStatus() == ERR_NLEQ_MAX_ITERATIONS) << Name(c.kind);
        }
        // With one iteration no step is taken; plain Newton steps from a converged start, the
        // others accept it at once.
        const bool stepped = c.maxIterations > 1 && (c.kind == NewtonKind::Plain || !c.convergedStart);
        // The Jacobian counter stands in for a step count, because a step needs a Jacobian. For
        // Plain with a limit of 3 it must be positive even at the root, and for GSS with a limit
        // of 1 it must be zero.
        EXPECT_EQ(system->jacobianEvaluations > 0, stepped) << Name(c.kind);
    }
}

TEST(NewtonRaphson, SingleStepTakesExactlyOneStep) {
    for (const NewtonKind kind : {NewtonKind::Plain, NewtonKind::GSS, NewtonKind::Relax}) {
        auto system = SmoothSystem(false);
        auto solver = Make(kind, system.get());
        // In single step mode Solve returns true after one step although the tolerance has not
        // been reached, so a caller cannot take the result as proof of convergence.
        solver->SetSingleStep(true);
        const double start[3] = {1.0, 1.5, 0.0};
        solver->SetStartValues(start);
        EXPECT_TRUE(solver->Solve()) << Name(kind);
        EXPECT_EQ(system->jacobianEvaluations, 1) << Name(kind);
        // The distance to the root must still exceed 1e-3. Otherwise one Jacobian could also mean
        // that the solver had converged by itself.
        EXPECT_GT(std::fabs(system->x[0] - smoothRoot[0]), 1e-3) << "not converged after one step";
    }
}

TEST(NewtonRaphson, LimitStepScalesToTheLargestComponent) {
    auto system = SmoothSystem(false);
    CNonLinEqSolverNewtonRaphsonBase solver(system.get());
    solver.maxStep = 2.0;
    MatrixFC<double> dx(3, 1);
    const double small[3] = {1.0, -1.5, 0.5};
    std::copy(small, small + 3, dx.data);
    // The largest magnitude is 1.5, below the limit of 2, so the step stays as it is and the
    // result is false.
    EXPECT_FALSE(solver.LimitStep(dx));
    EXPECT_EQ(dx.data[1], -1.5);
    const double exact[3] = {1.0, -2.0, 0.5};
    std::copy(exact, exact + 3, dx.data);
    // A component exactly at the limit already counts as limited: the result is true although the
    // scale factor 2 / 2 = 1 changes nothing.
    EXPECT_TRUE(solver.LimitStep(dx));
    EXPECT_EQ(dx.data[1], -2.0);
    const double large[3] = {2.0, -8.0, 4.0};
    std::copy(large, large + 3, dx.data);
    // The whole vector is scaled by 2 / 8 = 0.25, which keeps its direction: (2, -8, 4) becomes
    // (0.5, -2, 1). Clipping components one by one would leave the first at 2. The factor is a
    // power of two, so exact comparison works.
    EXPECT_TRUE(solver.LimitStep(dx));
    EXPECT_EQ(dx.data[0], 0.5);
    EXPECT_EQ(dx.data[1], -2.0);
    EXPECT_EQ(dx.data[2], 1.0);
}

TEST(NewtonRaphson, SingularJacobianReportsDecompositionFailure) {
    struct Case {
        bool sparse;
        int sparseSolver;
    };
    // The dense case and three sparse solver choices must end in the same status and message, so
    // callers need not know which decomposition was used.
    for (const Case c : {Case{false, 1}, Case{true, 0}, Case{true, 1}, Case{true, 2}})
        for (const NewtonKind kind : {NewtonKind::Plain, NewtonKind::GSS, NewtonKind::Relax}) {
            auto system = SingularAtZero(c.sparse);
            auto solver = Make(kind, system.get());
            solver->SetSparseLinearSolver(c.sparseSolver);
            // x0 = 0 makes the Jacobian singular, while x1 = 3 is away from its solution 1. A step
            // taken in spite of the failure would therefore show up in x1.
            const double start[3] = {0.0, 3.0, 3.0};
            solver->SetStartValues(start);
            EXPECT_FALSE(solver->Solve()) << Name(kind);
            EXPECT_TRUE(solver->GetStatus() == ERR_NLEQ_DECOMPOSITION)
                << Name(kind) << " " << c.sparse << c.sparseSolver;
            EXPECT_STREQ(solver->GetStatus().what(), "Decomposition of Jacobian matrix failed.");
            EXPECT_EQ(system->x[1], 3.0) << "no step was taken";
        }
}

TEST(NewtonRaphson, FailedEvaluationRestoresTheUnknownsAndSetsTheStatus) {
    // From x0 = 3 the full Newton step for log(x0) = 0 lands at x0 < 0, where the residual
    // cannot be evaluated: plain Newton stops there.
    auto system = LogarithmSystem();
    CNonLinEqSolverNewtonRaphsonBase plain(system.get());
    // The Newton step in x0 is -3 * log(3), about -3.296, which leads to x0 of about -0.296. The
    // other two unknowns would go from 5 to 1 in the same step, so the check below also shows that
    // they are put back.
    const double start[3] = {3.0, 5.0, 5.0};
    plain.SetStartValues(start);
    EXPECT_FALSE(plain.Solve());
    EXPECT_TRUE(plain.GetStatus() == ERR_NLEQ_FUNCTION);
    EXPECT_STREQ(plain.GetStatus().what(), "Evaluation of the equation system failed.");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->x[i], start[i]) << "back at the last point that could be evaluated";

    // The line-searching variants step around the invalid region and converge.
    for (const NewtonKind kind : {NewtonKind::GSS, NewtonKind::Relax}) {
        // The second system keeps these runs apart from the plain solver, whose unknowns are still
        // held by the first one.
        auto other = LogarithmSystem();
        auto solver = Make(kind, other.get());
        const double nearStart[3] = {1.5, 5.0, 5.0};
        solver->SetStartValues(nearStart);
        EXPECT_TRUE(solver->Solve()) << Name(kind) << ": " << solver->GetStatus().what();
        EXPECT_NEAR(other->x[0], 1.0, 1e-6) << Name(kind);
    }

    // A start that cannot be evaluated at all.
    auto invalid = LogarithmSystem();
    CNonLinEqSolverNewtonRaphsonGSS gss(invalid.get());
    // Here the very first residual fails, so there is no earlier valid point to return to and the
    // line search never begins.
    const double bad[3] = {-1.0, 0.0, 0.0};
    gss.SetStartValues(bad);
    EXPECT_FALSE(gss.Solve());
    EXPECT_TRUE(gss.GetStatus() == ERR_NLEQ_FUNCTION);
}

TEST(NewtonRaphson, FailedJacobianEvaluationIsReported) {
    auto system = SmoothSystem(false);
    // The residual can still be evaluated without this matrix, so the solve gets as far as the
    // Jacobian and must report that error instead of the one for a failed function.
    system->jacDense = nullptr; // no model Jacobian
    CNonLinEqSolverNewtonRaphsonBase solver(system.get());
    const double start[3] = {1.0, 1.5, 0.0};
    solver.SetStartValues(start);
    EXPECT_FALSE(solver.Solve());
    EXPECT_TRUE(solver.GetStatus() == ERR_NLEQ_JACOBIAN);
}

// The solver overrides only the direction: its NewtonStep delivers J^T f, the gradient of half the
// squared residual, without solving a linear system. The first half checks this product, the
// second half the complete iteration.
TEST(NewtonRaphson, SteepestDescentDirectionIsTheTransposedProduct) {
    for (const bool sparse : {false, true}) {
        auto system = SmoothSystem(sparse);
        CNonLinEqSolverSteepestDescend solver(system.get());
        const double point[3] = {0.5, 2.0, 1.0};
        // The Jacobian is taken at the unknowns stored in the system. The matrix x passed to
        // NewtonStep is not filled with the point, so this call must come first.
        system->SetUnknowns(point);
        MatrixFC<double> f(3, 1), x(3, 1), dx(3, 1, 0.0);
        const double fv[3] = {1.0, 2.0, 3.0};
        std::copy(fv, fv + 3, f.data);
        ASSERT_TRUE(solver.NewtonStep(x, f, dx));
        // J = [e^0.5 0 0; 0 13 0; 2 0.5 1]; J^T f:
        EXPECT_NEAR(dx.data[0], std::exp(0.5) * 1 + 2 * 3, 1e-12) << sparse;
        EXPECT_NEAR(dx.data[1], 13 * 2 + 0.5 * 3, 1e-12) << sparse;
        EXPECT_NEAR(dx.data[2], 3.0, 1e-12) << sparse;
    }
    // As the relaxed iteration it reaches the root of the smooth system, if slowly.
    auto system = SmoothSystem(false);
    CNonLinEqSolverSteepestDescend solver(system.get());
    // Gradient steps converge only linearly, hence the large iteration limit, the small relaxation
    // and a tolerance much looser than in the Newton tests.
    solver.maxIterations = 20000;
    solver.maxRelaxation = 0.05;
    solver.SetTolerance(1e-6);
    const double start[3] = {0.5, 1.2, 2.0};
    solver.SetStartValues(start);
    EXPECT_TRUE(solver.Solve()) << solver.GetStatus().what();
    EXPECT_NEAR(system->x[1], 1.0, 1e-5);
}

TEST(NewtonRaphson, LineSearchesFallBackToFiniteDifferencesForAWrongModelJacobian) {
    // F = x - (1, 2, 3) with a model Jacobian of the wrong sign: every model step points uphill.
    for (const NewtonKind kind : {NewtonKind::GSS, NewtonKind::Relax}) {
        AnalyticSystem system(
            false,
            [](const double* x, double* f) {
                for (int i = 0; i < 3; ++i)
                    f[i] = x[i] - (i + 1.0);
                return true;
            },
            [](const double*, double* j) {
                // At the origin F is (-1, -2, -3). The step from this matrix leads to (-1, -2,
                // -3), where the residual has doubled, while the true Jacobian leads straight to
                // (1, 2, 3).
                const double rows[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
                std::copy(rows, rows + 9, j);
            });
        auto solver = Make(kind, &system);
        const double start[3] = {0.0, 0.0, 0.0};
        solver->SetStartValues(start);
        ASSERT_TRUE(solver->Solve()) << Name(kind) << ": " << solver->GetStatus().what();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(system.x[i], i + 1.0, 1e-6) << Name(kind);
        // The switch is made on the system and outlasts Solve, so later Jacobian evaluations of
        // the same system use differences too.
        EXPECT_TRUE(system.useNumericJacobian) << Name(kind) << " switched to finite differences";
    }
}

TEST(NewtonRaphson, QRDirectionEqualsTheLUDirectionStepAfterStep) {
    for (const bool sparse : {false, true}) {
        auto system = SmoothSystem(sparse);
        CNonLinEqSolverNewtonRaphsonBase solver(system.get());
        MatrixFC<double> x(3, 1, 0.0), f(3, 1), lu(3, 1, 0.0), qr(3, 1, 0.0);
        // The third point repeats the first after a different one in between, so anything wrongly
        // kept from an earlier factorisation would show as a difference.
        const double points[][3] = {{0.3, 1.2, -0.5}, {-1.0, 2.0, 4.0}, {0.3, 1.2, -0.5}};
        for (const auto& point : points) {
            system->SetUnknowns(point);
            ASSERT_TRUE(system->EvalResidual());
            // NewtonStep takes the residual as an argument, so it must be evaluated at the new
            // point and copied before either direction is computed.
            std::copy(system->residual.data, system->residual.data + 3, f.data);
            ASSERT_TRUE(solver.NewtonStep(x, f, lu));
            ASSERT_TRUE(solver.NewtonStepQR(x, f, qr));
            // The bound is absolute for small components and relative for large ones, because
            // rounding in the two factorisations grows with the size of the step.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(qr.data[i], lu.data[i], 1e-12 * (1.0 + std::fabs(lu.data[i])))
                    << sparse << " at " << point[0] << " component " << i;
        }
    }
}
