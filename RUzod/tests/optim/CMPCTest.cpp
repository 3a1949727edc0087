/*
 * Runs the min/max and polynomial solvers built on CMPC on small problems whose answers follow by
 * hand or from a second solver. A typical test builds a solver from equations and indexed bounds,
 * sets its public tolerances, calls solve() and then reads x, iter and status from the same
 * object. In the min/max problems x holds the forces first and their common activity level last,
 * and the inequality rows begin with two per force. Two subclasses override objective() and
 * factorKKT() to bring about halved steps and failed factorisations on demand.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/optim/CMPC_Polynomial.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"
#include "RUzod/tests/ReferenceProblems.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using DenseMat = MatrixFC<double>;
using kiv_test::Column;
using kiv_test::Row;

// What the recruitment accepts: success or the very record of "nearly optimal solution found".
bool Accepted(const t_ErrVal& outcome) {
    // A nearly optimal end passes too, so this alone does not show that the tolerance was met; the
    // callers compare x with the expected values as well.
    return outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL;
}

// Recruitment settings: all tolerances at t.
void Recruit(CMPC& solver, double t) {
    solver.feasTol = solver.dualTol = solver.relTol = solver.absTol = t;
}

} // namespace

TEST(CMPCTest, TwoMuscleMinMaxGivesEqualActivities) {
    // One joint moment M carried by two muscles of strengths·moment arms c₁, c₂.
    struct Case {
        double c1, c2, M;
    };
    for (const Case c : {Case{40.0, 25.0, 6.0}, Case{10.0, 90.0, 20.0}, Case{50.0, 50.0, 1.0}}) {
        SCOPED_TRACE(c.c1);
        CMPC_MinMaxQP solver(Column({1.0, 1.0}), Row({c.c1, c.c2}), Column({c.M}));
        // Two level rows for each of the two muscles and one non-negativity row each make 4 + 2 =
        // 6; the level is the third variable.
        EXPECT_EQ(solver.m, 6);
        EXPECT_EQ(solver.n, 3);
        Recruit(solver, 1e-9);
        ASSERT_TRUE(Accepted(solver.solve()));
        // With equal weights the largest activity is least when both are equal, so (c₁ + c₂)·a =
        // M. For 10, 90 and 20 that is a = 0.2, which the level x[2] must equal as well.
        const double a = c.M / (c.c1 + c.c2);
        EXPECT_NEAR(solver.x.data[0], a, 1e-7);
        EXPECT_NEAR(solver.x.data[1], a, 1e-7);
        EXPECT_NEAR(solver.x.data[2], a, 1e-7);
    }
}

TEST(CMPCTest, AnUpperBoundSaturatesOneMuscleAndTheOtherCarriesTheRest) {
    // Equal activities would be 0.5; muscle 0 may reach 0.3 only.
    const double c0 = 40.0, c1 = 20.0, M = 30.0;
    CMPC_MinMaxQP solver(Column({1.0, 1.0}), Column({0.0, 0.0}), Column({0.0, 0.0}), Row({c0, c1}),
                         Column({M}), Column({0.0, 0.0}), {0, 1}, Column({0.3}), {0});
    // Four level rows, two lower bounds and one upper bound.
    EXPECT_EQ(solver.m, 7);
    Recruit(solver, 1e-9);
    ASSERT_TRUE(Accepted(solver.solve()));
    EXPECT_NEAR(solver.x.data[0], 0.3, 1e-7);
    // Muscle 0 at its bound carries 40·0.3 = 12 of the 30, which leaves 18 / 20 = 0.9 for muscle
    // 1. That is now the largest activity, so the level follows it and no longer the bounded
    // muscle.
    EXPECT_NEAR(solver.x.data[1], (M - c0 * 0.3) / c1, 1e-7);
    EXPECT_NEAR(solver.x.data[2], (M - c0 * 0.3) / c1, 1e-7);
}

TEST(CMPCTest, MinMaxWithQuadraticTermsAgreesWithTheInteriorPointSolver) {
    // The fixed seed makes the problem repeatable with a given standard library; the mapping done
    // by uniform_real_distribution may differ between libraries.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int k = 8, p = 3;
    DenseMat w(k, 1), Q(k, 1), c(k, 1), E(p, k), d(p, 1), upper(2, 1, 0.6);
    for (int i = 0; i < k; ++i) {
        w.data[i] = 0.5 + unit(rng);
        Q.data[i] = 0.2 * unit(rng);
        c.data[i] = 0.1 * unit(rng);
        for (int r = 0; r < p; ++r)
            E(r, i) = 40.0 * (unit(rng) - 0.3);
    }
    for (int r = 0; r < p; ++r)
        d.data[r] = 5.0 * (unit(rng) + 0.5);
    const std::vector<int> upperIdx = {3, 7}, lowerIdx = {0, 1, 2, 3, 4, 5, 6, 7};
    CMPC_MinMaxQP minmax(w, Q, c, E, d, DenseMat(k, 1, 0.0), lowerIdx, upper, upperIdx);
    Recruit(minmax, 1e-10);
    ASSERT_TRUE(Accepted(minmax.solve()));

    // The same problem written out for the general solver: variables (x, β).
    const int n = k + 1, m = 2 * k + 2 + k;
    DenseMat P(n, n, 0.0), q(n, 1, 0.0), G(m, n, 0.0), h(m, 1, 0.0), A(p, n, 0.0);
    for (int i = 0; i < k; ++i) {
        P(i, i) = Q.data[i];
        q.data[i] = c.data[i];
        G(i, i) = w.data[i], G(i, k) = -1.0;
        G(k + i, i) = -w.data[i], G(k + i, k) = -1.0;
        G(2 * k + 2 + i, i) = -1.0;
        for (int r = 0; r < p; ++r)
            A(r, i) = E(r, i);
    }
    // β enters the cost with coefficient 1 and has no quadratic term.
    q.data[k] = 1.0;
    // The literal columns 3 and 7 and the value 0.6 repeat upperIdx and upper; a change to either
    // has to be made here too.
    G(2 * k, 3) = 1.0, h.data[2 * k] = 0.6;
    G(2 * k + 1, 7) = 1.0, h.data[2 * k + 1] = 0.6;
    CNonlinearSolver_QP<MatrixCCS<double>, DenseMat> general(MatrixCCS<double>(P), q, MatrixCCS<double>(G), h,
                                                             A, d);
    general.feasTol = general.dualTol = general.relTol = general.absTol = 1e-10;
    ASSERT_TRUE(general.solve().IsEmpty());
    // The loop runs to n = k + 1, so it also compares β, which both formulations keep last.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(minmax.x.data[i], general.x.data[i], 1e-6) << i;
    EXPECT_LE(minmax.x.data[3], 0.6 + 1e-9);
}

TEST(CMPCTest, BoundRowsFollowTheForcesInTheOrderOfTheirLists) {
    const int k = 8;
    DenseMat w(k, 1, 1.0), E(1, k, 1.0), d(1, 1, 1.0);
    CMPC_MinMaxQP solver(w, DenseMat(k, 1, 0.0), DenseMat(k, 1, 0.0), E, d, Column({-1.0}), {5},
                         Column({0.25, 0.75}), {3, 7});
    ASSERT_EQ(solver.m, 2 * k + 3);
    // Distinct values 0.1 to 0.8 make a row that reads the wrong force show up in its residual.
    for (int i = 0; i < k; ++i)
        solver.x.data[i] = 0.1 * (i + 1);
    solver.x.data[k] = 2.0;
    // With zero slacks, rz is just the left side of each row minus its bound. This is fine for
    // residuals() called directly, but it is no starting point for solve().
    solver.s.Fill(0.0);
    DenseMat rx(k + 1, 1), ry(1, 1), rz(solver.m, 1);
    solver.residuals(rx, ry, rz);
    EXPECT_DOUBLE_EQ(rz.data[0], 0.1 - 2.0);
    EXPECT_DOUBLE_EQ(rz.data[k + 1], -0.2 - 2.0);
    // The rows after the 2k level rows are the upper bounds in list order, then the lower ones.
    // Force 5 >= -1 is stored as -x₅ <= 1, hence -0.6 - 1.0 in the last row.
    EXPECT_DOUBLE_EQ(rz.data[2 * k], 0.4 - 0.25);
    EXPECT_DOUBLE_EQ(rz.data[2 * k + 1], 0.8 - 0.75);
    EXPECT_DOUBLE_EQ(rz.data[2 * k + 2], -1.0 - 0.6);
    EXPECT_DOUBLE_EQ(ry.data[0], 3.6 - 1.0);
    // z = 1: force 3 sees w(1 - 1) plus its upper row; force 5 minus its lower row.
    EXPECT_DOUBLE_EQ(rx.data[3], 1.0);
    EXPECT_DOUBLE_EQ(rx.data[5], -1.0);
    // The level has cost 1 and coefficient -1 in all 16 level rows, so with unit multipliers its
    // entry is 1 - 16 = -15.
    EXPECT_DOUBLE_EQ(rx.data[k], 1.0 - 2.0 * k);
}

TEST(CMPCTest, PolynomialCriteriaGiveTheAnalyticActivities) {
    const double c0 = 40.0, c1 = 25.0, M = 6.0;
    struct Case {
        const char* name;
        double P;
        std::vector<double> expected;
    };
    // Stationarity makes xᵢ^(P-1) proportional to cᵢ: x goes with c for P = 2 and with √c for P =
    // 3. The factor then follows from c·x = M, for the quadratic case 6 / 2225, giving about 0.108
    // and 0.067.
    const double quadratic = M / (c0 * c0 + c1 * c1);
    const double cubic = M / (c0 * std::sqrt(c0) + c1 * std::sqrt(c1));
    const Case cases[] = {
        {"quadratic", 2.0, {quadratic * c0, quadratic * c1}},
        {"cubic", 3.0, {cubic * std::sqrt(c0), cubic * std::sqrt(c1)}},
    };
    for (const Case& c : cases) {
        for (const bool merit : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << ", merit " << merit);
            CMPC_Polynomial solver(c.P, Column({0.0, 0.0}), Column({1.0, 1.0}), Row({c0, c1}), Column({M}),
                                   Column({0.0, 0.0}), {0, 1}, DenseMat(0, 1), {});
            Recruit(solver, 1e-9);
            // Activities near 0.1 make the powers in the objective about 0.1^P, so the dual
            // tolerance shrinks with them, to 1e-11 for P = 2 and 1e-12 for P = 3. This must come
            // after Recruit, which sets all four tolerances.
            solver.dualTol = std::pow(0.1, c.P) * 1e-9;
            solver.meritSearch = merit;
            ASSERT_TRUE(Accepted(solver.solve()));
            EXPECT_NEAR(solver.x.data[0], c.expected[0], 1e-7);
            EXPECT_NEAR(solver.x.data[1], c.expected[1], 1e-7);
        }
    }
}

TEST(CMPCTest, PolynomialOffsetsAndCoefficientsShiftTheTarget) {
    // min (2x₀ - 1)² + (x₁ - 3)² with x₀ + x₁ = 1 and x₁ <= 0.8.
    CMPC_Polynomial solver(2.0, Column({1.0, 3.0}), Column({2.0, 1.0}), Row({1.0, 1.0}), Column({1.0}),
                           DenseMat(0, 1), {}, Column({0.8}), {1});
    Recruit(solver, 1e-10);
    ASSERT_TRUE(Accepted(solver.solve()));
    // Without the bound: 8x₀ - 4 = 2x₁ - 6 and x₀ + x₁ = 1 give x₁ = 1.4, so the bound holds it.
    EXPECT_NEAR(solver.x.data[1], 0.8, 1e-7);
    // With x₁ at its bound the equation alone gives x₀ = 1 - 0.8.
    EXPECT_NEAR(solver.x.data[0], 0.2, 1e-7);
}

namespace {

// A polynomial problem whose objective is +infinity more than 0.05 away from the iterate at the
// start of the iteration, so that long steps must be halved.
class WalledPolynomial : public CMPC_Polynomial {
public:
    WalledPolynomial()
        : CMPC_Polynomial(2.0, Column({0.0, 0.0}), Column({1.0, 3.0}), Row({1.0, 1.0}), Column({1.0}),
                          Column({0.0, 0.0}), {0, 1}, DenseMat(0, 1), {}) {}
    double objective() override {
        // The first call with a new iter sets the anchor and so can never hit the wall itself. The
        // scheme relies on that call seeing the iterate before any trial step is applied.
        if (iter != anchorIter) {
            anchorIter = iter;
            anchor = {x.data[0], x.data[1]};
        }
        if (std::fabs(x.data[0] - anchor[0]) > 0.05 || std::fabs(x.data[1] - anchor[1]) > 0.05) {
            ++walls;
            return std::numeric_limits<double>::infinity();
        }
        return CMPC_Polynomial::objective();
    }
    // Counts the infinite values returned, as proof that the wall was really met.
    int walls = 0;
    // Differs from the starting iteration 0, so the first call fills the still empty anchor before
    // it is read.
    int anchorIter = -1;
    std::vector<double> anchor;
};

// A min/max problem whose factorisation fails from a chosen iteration on.
class FailingMinMaxQP : public CMPC_MinMaxQP {
public:
    explicit FailingMinMaxQP(int from)
        : CMPC_MinMaxQP(Column({1.0, 1.0}), Row({4.0, 2.0}), Column({3.0})), from(from) {}
    // Iterations before from use the real factorisation; -1 reports a failure. A from beyond the
    // last iteration leaves the solver undisturbed.
    int factorKKT() override { return iter >= from ? -1 : CMPC_MinMaxQP::factorKKT(); }
    int from;
};

} // namespace

TEST(CMPCTest, AnInfiniteObjectiveOnATrialPointHalvesTheStep) {
    // min x₀² + 9x₁² with x₀ + x₁ = 1: (0.9, 0.1), reached in short steps only.
    WalledPolynomial solver;
    Recruit(solver, 1e-9);
    ASSERT_TRUE(Accepted(solver.solve()));
    EXPECT_GT(solver.walls, 10);
    // An accepted step moves each variable by at most 0.05, so a distance of 0.9 takes at least
    // 0.9 / 0.05 = 18 of them.
    EXPECT_GT(solver.iter, 18);
    EXPECT_NEAR(solver.x.data[0], 0.9, 1e-7);
    EXPECT_NEAR(solver.x.data[1], 0.1, 1e-7);
}

TEST(CMPCTest, OutcomesOfTheSolveAreRecorded) {
    FailingMinMaxQP plain(1000);
    ASSERT_TRUE(plain.solve().IsEmpty());
    struct Case {
        int from;
        const t_ErrVal& expected;
    };
    // The undisturbed run supplies the iteration count. Failing just before its end leaves an
    // iterate close enough to count as nearly optimal, while failing at iteration 0 leaves nothing
    // usable.
    for (const Case c : {Case{plain.iter - 1, ERR_NEARLY_OPTIMAL}, Case{0, ERR_SINGULAR_KKT}}) {
        FailingMinMaxQP solver(c.from);
        EXPECT_EQ(solver.solve(), c.expected);
        EXPECT_EQ(solver.status, c.expected);
    }

    // More equality rows than variables.
    CMPC_Polynomial malformed(2.0, Column({0.0}), Column({1.0}), DenseMat(2, 1, 1.0), Column({1.0, 2.0}),
                              DenseMat(0, 1), {}, DenseMat(0, 1), {});
    EXPECT_EQ(malformed.solve(), ERR_MALFORMED_PROBLEM);
    EXPECT_EQ(malformed.status, ERR_MALFORMED_PROBLEM);
    // The shape is rejected before any iteration starts.
    EXPECT_EQ(malformed.iter, 0);

    // No variables at all.
    CMPC_Polynomial empty(2.0, DenseMat(0, 1), DenseMat(0, 1), DenseMat(0, 0), DenseMat(0, 1), DenseMat(0, 1),
                          {}, DenseMat(0, 1), {});
    EXPECT_TRUE(empty.solve().IsEmpty());
    EXPECT_TRUE(empty.status.IsEmpty());

    FailingMinMaxQP negative(1000);
    // The slacks set at construction are where solve() starts, so a negative one reaches it and
    // ends in an error.
    negative.s.data[2] = -1.0;
    EXPECT_EQ(negative.solve(), ERR_UNSPECIFIED);
    EXPECT_EQ(negative.status, ERR_UNSPECIFIED);

    FailingMinMaxQP limited(1000);
    // Three iterations are too few even for a nearly optimal result, which would be reported
    // differently.
    limited.maxIter = 3;
    EXPECT_EQ(limited.solve(), ERR_MAX_ITERATIONS);
    EXPECT_EQ(limited.status, ERR_MAX_ITERATIONS);
}

using CMPCLogTest = logtest::GlobalLoggerTest;

TEST_F(CMPCLogTest, EachSolveWritesItsHeaderAndOneRowPerIteration) {
    LogSystem::Instance().Configure("MATH=D");
    CMPC_MinMaxQP solver(Column({1.0, 1.0}), Row({40.0, 25.0}), Column({6.0}));
    ASSERT_TRUE(Accepted(solver.solve()));
    CMPC_Polynomial empty(2.0, DenseMat(0, 1), DenseMat(0, 1), DenseMat(0, 0), DenseMat(0, 1), DenseMat(0, 1),
                          {}, DenseMat(0, 1), {});
    ASSERT_TRUE(empty.solve().IsEmpty());
    const std::vector<std::string> lines = logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=DEBUG"));
    // Counted after both solves, which share the sink. The assertion also guards the indexing of
    // the first three lines below.
    ASSERT_EQ(lines.size(), 3u + solver.iter);
    EXPECT_EQ(lines[0], "MATH DEBUG  CMPC::solve()");
    EXPECT_EQ(lines[1], "MATH DEBUG       pcost      dcost      gap      pres     dres");
    // Only the label of the row for iteration 0 is compared, not its numbers.
    EXPECT_EQ(lines[2].substr(0, 15), "MATH DEBUG   0:");
}
