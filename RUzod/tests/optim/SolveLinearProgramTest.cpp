/*
 * Checks the simplex solver at two levels. Most tests pass a whole program, minimise c·x over
 * non-negative x, to SolveLinearProgram and compare the optimum, duals or status; the others build
 * a tableau by hand for simplx and LocatePivotRow. The solver works on the caller's arrays and
 * leaves rows with a negative right-hand side flipped there, so a test that needs the rows as
 * given copies them before the solve. Hand-made tableaus are indexed from 1, with row 0 and column
 * 0 unused.
 */
#include "RUzod/optim/SolveLinearProgram.h"
#include "RUzod/tests/ReferenceProblems.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace RUzod::Opt;

namespace {

// Row kinds are 1 for at most, 2 for at least and 3 for equal. The number of rows is the length of
// kinds, so b needs as many entries and A that number times n.
struct LP {
    int n;
    std::vector<std::int16_t> kinds;
    std::vector<double> b;
    std::vector<double> c;
    std::vector<double> A; // row after row
};

struct Solved {
    int status;
    std::vector<double> x;
    std::vector<double> reducedCosts;
    std::vector<double> duals;
    int inequalities = -1;
};

// The outputs start at -7, a value no test expects as a result, so an entry the solver did not
// write can be recognised. The program is taken by reference because callers inspect the flipped
// rows afterwards.
Solved SolveLP(LP& lp) {
    const int m = static_cast<int>(lp.kinds.size());
    Solved s{0, std::vector<double>(lp.n, -7.0), std::vector<double>(lp.n, -7.0),
             std::vector<double>(m, -7.0)};
    s.status = SolveLinearProgram(lp.n, m, lp.kinds.data(), s.x.data(), lp.b.data(), lp.c.data(), lp.A.data(),
                                  s.reducedCosts.data(), s.duals.data(), &s.inequalities);
    return s;
}

// Runs over the length of a, so b must be at least as long.
double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += a[k] * b[k];
    return sum;
}

} // namespace

TEST(SolveLinearProgramTest, SolvesProgramsOfEveryRowKindToTheirOptima) {
    struct Case {
        const char* name;
        LP lp;
        std::vector<double> x;
    };
    // In the last case -x₀ - x₁ <= -1 is flipped to x₀ + x₁ >= 1. With costs (1, 2) the optimum is
    // (1, 0) at cost 1, while (0.5, 0.5), also feasible, costs 1.5.
    std::vector<Case> cases = {
        {"two upper rows", {2, {1, 1}, {4, 3}, {-1, -2}, {1, 1, 0, 1}}, {1, 3}},
        {"lower rows and an equality", {2, {2, 2, 3}, {4, 6, 0}, {1, 1}, {1, 2, 3, 1, 1, -1}}, {1.5, 1.5}},
        {"equality, lower and upper rows",
         {3, {3, 2, 1}, {10, 2, 3}, {2, 3, 1}, {1, 1, 1, 1, 0, -1, 0, 1, 0}},
         {6, 0, 4}},
        {"negative right-hand side flipped", {2, {1, 2}, {-1, 0}, {1, 2}, {-1, -1, 1, -1}}, {1, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LP original = c.lp;
        const Solved s = SolveLP(c.lp);
        ASSERT_EQ(s.status, kLPOptimal);
        ASSERT_EQ(s.x.size(), c.x.size());
        for (std::size_t k = 0; k < c.x.size(); ++k)
            EXPECT_NEAR(s.x[k], c.x[k], 1e-12) << k;
        int inequalities = 0;
        // Counted on the copy, though a flip only swaps kinds 1 and 2 and would not change the
        // number.
        for (std::int16_t kind : original.kinds)
            inequalities += kind != 3 ? 1 : 0;
        EXPECT_EQ(s.inequalities, inequalities);
        // At a maximum of -c·x no non-basic column can still raise the objective.
        for (double r : s.reducedCosts)
            EXPECT_LE(r, 1e-12);
    }
}

TEST(SolveLinearProgramTest, DualsOfAnInequalityProgramCloseTheDualityGap) {
    // The optimum (1, 3) has the value -1 - 6 = -7. The duals that belong to it are (-1, -1), and
    // with b = (4, 3) they give -4 - 3 = -7 as well.
    LP lp{2, {1, 1}, {4, 3}, {-1, -2}, {1, 1, 0, 1}};
    const Solved s = SolveLP(lp);
    ASSERT_EQ(s.status, kLPOptimal);
    // Kind-1 rows keep their order in the tableau, so the duals line up with b.
    EXPECT_NEAR(Dot(s.duals, lp.b), Dot(lp.c, s.x), 1e-12);
    for (double d : s.duals)
        EXPECT_LE(d, 0.0);
}

TEST(SolveLinearProgramTest, ReportsInfeasibleAndUnboundedProgramsAndLeavesTheSolutionAlone) {
    struct Case {
        const char* name;
        LP lp;
        int status;
        std::vector<std::int16_t> kindsAfter;
        std::vector<double> bAfter;
    };
    // The first case also shows the flip: 0·x <= -1 comes back as kind 2 with right-hand side 1.
    // In the third the only row limits x₁, while the objective falls without end as x₀ grows.
    std::vector<Case> cases = {
        {"0·x <= -1", {2, {1}, {-1}, {1, 1}, {0, 0}}, kLPInfeasible, {2}, {1}},
        {"contradicting rows", {1, {2, 1}, {3, 1}, {1}, {1, 1}}, kLPInfeasible, {2, 1}, {3, 1}},
        {"objective without bound", {2, {1}, {1}, {-1, 0}, {0, 1}}, kLPUnbounded, {1}, {1}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Solved s = SolveLP(c.lp);
        EXPECT_EQ(s.status, c.status);
        // Compared exactly with the starting value: without an optimum the solver must not write
        // x.
        EXPECT_EQ(s.x, std::vector<double>(c.lp.n, -7.0));
        EXPECT_EQ(c.lp.kinds, c.kindsAfter);
        EXPECT_EQ(c.lp.b, c.bAfter);
    }
}

TEST(SolveLinearProgramTest, BadInputIsReportedAndThrown) {
    // Kind 4 is none of the three known ones, so the counts per kind do not add up to the two
    // rows.
    LP badKind{2, {1, 4}, {1, 1}, {1, 1}, {1, 0, 0, 1}};
    std::vector<double> x(2, 0.0);
    try {
        SolveLinearProgram(2, 2, badKind.kinds.data(), x.data(), badKind.b.data(), badKind.c.data(),
                           badKind.A.data());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "simplx: bad input constraint counts");
    }

    // n = 1, m = 1: a tableau of 6 rows of 6 with a negative right-hand side in row 2.
    std::vector<double> tableau(36, 0.0);
    // Row 2, column 1 is the right-hand side of the only constraint, which simplx requires to be
    // non-negative; the flipping is done before it is called.
    tableau[2 * 6 + 1] = -1.0;
    std::vector<int> columnVar(6), rowVar(6);
    int status = 99;
    try {
        simplx(tableau.data(), 1, 1, 1, 0, 0, status, columnVar.data(), rowVar.data(), 1e-4, 1e-6);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "simplx: bad input tableau");
    }
    EXPECT_THROW(simplx(tableau.data(), 2, 1, 1, 0, 0, status, columnVar.data(), rowVar.data(), 1e-4, 1e-6),
                 std::runtime_error);
}

TEST(SolveLinearProgramTest, OnlyUpperRowsSkipThePhaseOneRow) {
    // n = 2, m = 2: maximise x1 + 2 x2 with x1 + x2 <= 4, x2 <= 3, written as a tableau.
    const int width = 7;
    std::vector<double> tableau(7 * width, 0.0);
    auto at = [&](int i, int k) -> double& { return tableau[i * width + k]; };
    // Row 1 holds the objective and column 1 the constants. Constraint coefficients are entered
    // negated, so row 2 reads 4 - x₁ - x₂.
    at(1, 2) = 1;
    at(1, 3) = 2;
    at(2, 1) = 4;
    at(2, 2) = -1;
    at(2, 3) = -1;
    at(3, 1) = 3;
    at(3, 3) = -1;
    std::vector<int> columnVar(7), rowVar(7);
    int status = 99;
    simplx(tableau.data(), 2, 2, 2, 0, 0, status, columnVar.data(), rowVar.data(), 1e-4, 1e-6);
    EXPECT_EQ(status, kLPOptimal);
    // Row 4, below the two constraints, is where phase one would build its auxiliary objective. It
    // stays zero because the origin is already feasible.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(at(4, k), 0.0) << k;
    // The maximum is at x = (1, 3): 1 + 2 · 3 = 7.
    EXPECT_DOUBLE_EQ(at(1, 1), 7.0);
}

TEST(SolveLinearProgramTest, PivotRowIsTheSmallestRatioWithTiesBrokenColumnByColumn) {
    // n = 2; rows 1..3 in tableau rows 2..4; pivot column kp = 1 (tableau column 2).
    const int width = 7;
    std::vector<double> tableau(7 * width, 0.0);
    auto at = [&](int i, int k) -> double& { return tableau[i * width + k]; };
    // Row 1: ratio 2, second column ratio -(-1)/(-1) = -1.
    at(2, 1) = 2, at(2, 2) = -1, at(2, 3) = -1;
    // Row 2: ratio 2 as well, second column ratio -(-3)/(-1)... = -3: smaller, so row 2 wins.
    at(3, 1) = 4, at(3, 2) = -2, at(3, 3) = -6;
    // Row 3: a positive entry never takes part.
    at(4, 1) = 0, at(4, 2) = 5;
    // Constraint numbers, each one less than its tableau row.
    const int rows[] = {1, 2, 3};
    int pivotRow = -1;
    double ratio = 0.0;
    LocatePivotRow(tableau.data(), 2, rows, 3, pivotRow, 1, ratio, 1e-6);
    EXPECT_EQ(pivotRow, 2);
    EXPECT_EQ(ratio, 2.0);
    // Only rows whose entry lies below -tol2 take part.
    LocatePivotRow(tableau.data(), 2, rows, 3, pivotRow, 1, ratio, 3.0);
    // The eligible entries are -1 and -2, neither below -3, so the earlier result 2 is replaced by
    // 0, which stands for no pivot row.
    EXPECT_EQ(pivotRow, 0);
}

TEST(SolveLinearProgramTest, RandomProgramsOfMixedRowsMatchTheReferenceSolver) {
    for (std::uint64_t seed = 3001; seed <= 3008; ++seed) {
        SCOPED_TRACE(seed);
        kiv_test::ReferenceSimplexLP lp = kiv_test::BuildSimplexLP(seed, 6, 5);
        const kiv_test::ReferenceSolution reference =
            kiv_test::LoadReference("simplex-" + std::to_string(seed));
        // Copied before the solve, because the feasibility check at the end has to use the rows as
        // they were before any flip.
        const std::vector<double> A = lp.A, b = lp.b;
        const std::vector<std::int16_t> kinds = lp.kinds;
        std::vector<double> x(6, 0.0);
        const int status =
            SolveLinearProgram(6, 6, lp.kinds.data(), x.data(), lp.b.data(), lp.c.data(), lp.A.data());
        ASSERT_TRUE(status == kLPOptimal || status == kLPOptimalNegative) << status;
        EXPECT_NEAR(Dot(lp.c, x), reference.f, 1e-9);
        for (std::size_t k = 0; k < x.size(); ++k)
            EXPECT_NEAR(x[k], reference.x[k], 1e-8) << k;
        // Feasible for the rows as given.
        for (int i = 0; i < 6; ++i) {
            const double ax = Dot(std::vector<double>(A.begin() + 6 * i, A.begin() + 6 * i + 6), x);
            if (kinds[i] == 1)
                EXPECT_LE(ax, b[i] + 1e-9);
            else if (kinds[i] == 2)
                EXPECT_GE(ax, b[i] - 1e-9);
            else
                EXPECT_NEAR(ax, b[i], 1e-9);
        }
    }
}
