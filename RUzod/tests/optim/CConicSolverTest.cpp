/*
 * Solves small linear programs with the conic solver on sparse matrices and checks the answers as
 * well as the way each run ends. The arguments c, G, h, A, b stand for: minimise cᵀx with Gx <= h
 * and Ax = b. Tolerances, iteration limit and factor kind are plain fields set between
 * construction and solve(); x, s, z, tau, kappa, iter and status are read afterwards. Answers are
 * compared with stored reference solutions, with the dense recruitment solver or with values known
 * by hand.
 */
#include "RUzod/optim/CConicSolver.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/tests/ReferenceProblems.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using kiv_test::BuildLP;
using kiv_test::LoadReference;
using kiv_test::ReferenceLP;
using kiv_test::ReferenceSolution;
using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using FullMatrix = MatrixFC<double>;
using kiv_test::Column;
using kiv_test::Row;
using Conic = CConicSolver<MatrixCCS<double>, FullMatrix>;

} // namespace

TEST(CConicSolverTest, LinearProgramsAgreeWithTheReferenceSolver) {
    // A program has n variables, m inequality rows and p equality rows.
    struct Case {
        const char* name;
        std::uint64_t seed;
        int n, m, p;
        double density;
    };
    for (const Case c :
         {Case{"feasible", 2001, 30, 40, 3, 0.3}, Case{"no-equalities", 2002, 20, 30, 0, 0.4}}) {
        // Seed, sizes and density rebuild the very program whose solution is stored under this
        // name; changing one of them makes the stored solution useless.
        const ReferenceLP lp = BuildLP(c.seed, c.n, c.m, c.p, c.density);
        const ReferenceSolution reference = LoadReference(c.name);
        for (const int kind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", factor kind " << kind);
            Conic solver(lp.c, MatrixCCS<double>(lp.G), lp.h, lp.A, lp.b);
            solver.factorKind = kind;
            // Much tighter than the 1e-6 allowed for x below, so the stopping rule does not use up
            // that allowance.
            solver.feasTol = solver.dualTol = solver.absTol = solver.relTol = 1e-10;
            // Near the optimum the Newton matrix may become too ill-conditioned to factorise: the
            // recruitment accepts that outcome as a solution, recognised by its record.
            const t_ErrVal outcome = solver.solve();
            ASSERT_TRUE(outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL) << outcome.what();
            double largest = 0.0;
            for (int i = 0; i < c.n; ++i)
                largest = std::max(largest, std::fabs(solver.x.data[i] - reference.x[i]));
            EXPECT_LT(largest, 1e-6);
            // The objective is computed afresh from x, independently of any cost the solver keeps.
            double f = 0.0;
            for (int i = 0; i < c.n; ++i)
                f += lp.c.data[i] * solver.x.data[i];
            EXPECT_NEAR(f, reference.f, 1e-8);
            // A solution shows as tau above zero with kappa vanishing beside it; infeasible
            // programs end the other way round, as the next test checks.
            EXPECT_GT(solver.tau, 0.0);
            EXPECT_LT(solver.kappa / solver.tau, 1e-6);
        }
    }
}

TEST(CConicSolverTest, InfeasibleProgramsEndWithTheirCertificates) {
    struct Case {
        const char* name;
        FullMatrix c, G, h;
        // Refers to the solver's record instead of copying it, so the record must outlive the
        // table.
        const t_ErrVal& expected;
        // Compared letter for letter with what(), so a reworded message has to be changed here
        // too.
        const char* text;
    };
    // With h = (-1, -1) the rows ask for x <= -1 and x >= 1. Adding them with weights (1, 1) gives
    // 0 <= -2, the contradiction that a certificate of primal infeasibility expresses.
    FullMatrix twoRows(2, 1);
    twoRows.data[0] = 1.0, twoRows.data[1] = -1.0;
    const Case cases[] = {
        // x <= -1 and -x <= -1.
        {"no feasible point", Column({1.0}), twoRows, Column({-1.0, -1.0}), Conic::ERR_PRIMAL_INFEASIBLE,
         "certificate of primal infeasibiliy found"},
        // min -x with only -x <= 0.
        {"unbounded objective", Column({-1.0}), FullMatrix(1, 1, -1.0), Column({0.0}),
         Conic::ERR_DUAL_INFEASIBLE, "certificate of dual infeasibiliy found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A program without equality rows still passes an A with one column per variable, hence 0
        // x 1 and not 0 x 0.
        Conic solver(c.c, MatrixCCS<double>(c.G), c.h, FullMatrix(0, 1), FullMatrix(0, 1));
        const t_ErrVal outcome = solver.solve();
        EXPECT_EQ(outcome, c.expected);
        EXPECT_STREQ(outcome.what(), c.text);
        EXPECT_EQ(solver.status, c.expected);
        EXPECT_LT(solver.tau, solver.absTol);
        EXPECT_GT(solver.kappa, solver.absTol);
    }
}

TEST(CConicSolverTest, AZeroDualObjectiveStopsOnTheAbsoluteGap) {
    // min x + y with x, y >= 0: the dual objective stays 0.
    FullMatrix G(2, 2, 0.0);
    G(0, 0) = G(1, 1) = -1.0;
    // With h = 0 and no equality rows, -hᵀz is 0 for every z. A gap relative to it has no scale,
    // so the absolute gap must end the run.
    Conic solver(Column({1.0, 1.0}), MatrixCCS<double>(G), Column({0.0, 0.0}), FullMatrix(0, 2),
                 FullMatrix(0, 1));
    ASSERT_TRUE(solver.solve().IsEmpty());
    EXPECT_LT(std::fabs(solver.x.data[0]), 1e-6);
    EXPECT_LT(solver.s.data[0] * solver.z.data[0] + solver.s.data[1] * solver.z.data[1], solver.absTol);
}

TEST(CConicSolverTest, MinMaxRecruitmentAgreesWithTheDenseRecruitmentSolver) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int k = 8, p = 3;
    FullMatrix w(k, 1), E(p, k), d(p, 1);
    for (int i = 0; i < k; ++i) {
        // Weights lie between 0.5 and 1.5, never zero, so each variable takes part in the maximum.
        w.data[i] = 0.5 + unit(rng);
        for (int r = 0; r < p; ++r)
            E(r, i) = 40.0 * (unit(rng) - 0.3);
    }
    for (int r = 0; r < p; ++r)
        d.data[r] = 5.0 * (unit(rng) + 0.5);
    CMPC_MinMaxQP dense(w, E, d);
    dense.feasTol = dense.dualTol = dense.absTol = dense.relTol = 1e-10;
    const t_ErrVal denseOutcome = dense.solve();
    ASSERT_TRUE(denseOutcome.IsEmpty() || denseOutcome == ERR_NEARLY_OPTIMAL);

    // min β subject to ±wᵢxᵢ - β <= 0, -xᵢ <= 0, [E 0](x, β) = d.
    FullMatrix c(k + 1, 1, 0.0), G(3 * k, k + 1, 0.0), h(3 * k, 1, 0.0), A(p, k + 1, 0.0);
    // The last variable, index k, is β, and it alone has a cost.
    c.data[k] = 1.0;
    // Three blocks of k rows: upper bounds, lower bounds, signs. For k = 8 and i = 2 the rows are
    // 2, 10 and 18.
    for (int i = 0; i < k; ++i) {
        G(i, i) = w.data[i], G(i, k) = -1.0;
        G(k + i, i) = -w.data[i], G(k + i, k) = -1.0;
        G(2 * k + i, i) = -1.0;
        for (int r = 0; r < p; ++r)
            A(r, i) = E(r, i);
    }
    Conic sparse(c, MatrixCCS<double>(G), h, A, d);
    sparse.feasTol = sparse.dualTol = sparse.absTol = sparse.relTol = 1e-10;
    const t_ErrVal outcome = sparse.solve();
    ASSERT_TRUE(outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL) << outcome.what();
    // Comparing β is enough and more robust than comparing x, since different x can share the same
    // largest weighted value.
    EXPECT_NEAR(sparse.x.data[k], dense.x.data[k], 1e-6);
}

using CConicSolverLogTest = logtest::GlobalLoggerTest;

TEST_F(CConicSolverLogTest, TheTableShowsKappaOverTauAndTau) {
    // Has to come before the solvers run, or the table rows at debug level would be missing.
    LogSystem::Instance().Configure("MATH=D");
    FullMatrix G(2, 2, 0.0);
    G(0, 0) = G(1, 1) = -1.0;
    Conic limited(Column({1.0, 2.0}), MatrixCCS<double>(G), Column({0.0, 0.0}), FullMatrix(0, 2),
                  FullMatrix(0, 1));
    // Stops before the first row, so this run logs just its two heading lines.
    limited.maxIter = 0;
    EXPECT_EQ(limited.solve(), ERR_MAX_ITERATIONS);
    Conic solved(Column({1.0, 2.0}), MatrixCCS<double>(G), Column({0.0, 0.0}), FullMatrix(0, 2),
                 FullMatrix(0, 1));
    ASSERT_TRUE(solved.solve().IsEmpty());
    const std::vector<std::string> lines = logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=DEBUG"));
    // Two headings from the limited run, two from the solved one, then rows 0 to iter: 2 + 2 +
    // iter + 1. A mismatch ends the test before the lines are indexed.
    ASSERT_EQ(lines.size(), 5u + solved.iter);
    const std::string header = "MATH DEBUG  CConicSolver<U,V>::solve()";
    const std::string columns = "MATH DEBUG       pcost      dcost      gap      pres     dres     k/t";
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1], columns);
    EXPECT_EQ(lines[2], header);
    EXPECT_EQ(lines[3], columns);
    // The closing two values are kappa / tau and tau, the second without a heading of its own. The
    // minus before the zero dual cost is part of the expected text.
    EXPECT_EQ(lines[4], "MATH DEBUG   0:  0.000e+00 -0.000e+00  2.0e+00  1.0e+00  1.0e+00  1.0e+00  1.0e+00");
}

TEST(CConicSolverTest, OutcomesAreRecordedAndNearlyOptimalIsTheSharedRecord) {
    // Callers may compare an outcome with either name.
    EXPECT_EQ(Conic::ERR_NEARLY_OPTIMAL, ERR_NEARLY_OPTIMAL);
    FullMatrix G(2, 2, 0.0);
    G(0, 0) = G(1, 1) = -1.0;
    Conic negative(Column({1.0, 1.0}), MatrixCCS<double>(G), Column({0.0, 0.0}), FullMatrix(0, 2),
                   FullMatrix(0, 1));
    // Multipliers must be positive. The bad value takes effect because solve() starts from the
    // fields as they stand.
    negative.z.data[1] = -2.0;
    EXPECT_EQ(negative.solve(), ERR_UNSPECIFIED);
    EXPECT_EQ(negative.status, ERR_UNSPECIFIED);

    Conic limited(Column({1.0, 1.0}), MatrixCCS<double>(G), Column({0.0, 0.0}), FullMatrix(0, 2),
                  FullMatrix(0, 1));
    limited.maxIter = 2;
    EXPECT_EQ(limited.solve(), ERR_MAX_ITERATIONS);
    EXPECT_EQ(limited.status, ERR_MAX_ITERATIONS);
    // Iterations count from 0, so a limit of 2 allows 0 and 1.
    EXPECT_EQ(limited.iter, 1);

    // No variables and no rows: there is nothing to improve, so the run must end as solved.
    Conic empty(FullMatrix(0, 1), MatrixCCS<double>(FullMatrix(0, 0)), FullMatrix(0, 1), FullMatrix(0, 0),
                FullMatrix(0, 1));
    EXPECT_TRUE(empty.solve().IsEmpty());
    EXPECT_TRUE(empty.status.IsEmpty());
}
