/*
 * Checks two implementations of one criterion, a dense and a sparse one, against results worked
 * out by hand, against stored reference records and against each other. The criterion spreads a
 * load over muscles so that the largest weighted activity is as small as possible. Each test
 * builds a record and its weight and bound vectors, creates a criterion through the shared factory
 * or directly, calls Solve, and then reads the returned error value and the solution array. Solve
 * reports failures by its return value, so the tests check that value as well as the numbers.
 */
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/tests/MinMaxRecords.h"
#include "RUzod/tests/RecruitmentRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using DArid::CMuscleRecruitment;
using DArid::CMuscleRecruitmentIterativeMinMax;
using DArid::CMuscleRecruitmentIterativeMinMax_sparse;
using kiv_test::HandRecord;
using kiv_test::RecruitmentVectors;

namespace {

constexpr int kMuscle = DArid::kMuscle;

// The recruitment operation's settings: attempts 4, pivot tolerance 1e-8, solver tolerance 1e-6
// (here 1e-9 for tight comparisons).
std::unique_ptr<CMuscleRecruitment> MinMaxCriterion(bool sparse, const HandRecord& record,
                                                    const RecruitmentVectors& v, int attempts = 4,
                                                    double solverTolerance = 1e-9) {
    // Both classes take the same leading arguments in the same order and come back as the base
    // type, so a test body can run unchanged for either form. Only the sparse constructor takes
    // the two trailing arguments.
    if (sparse)
        return std::make_unique<CMuscleRecruitmentIterativeMinMax_sparse>(
            record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, attempts, 1e-8,
            solverTolerance, false, 1);
    return std::make_unique<CMuscleRecruitmentIterativeMinMax>(record, v.weights, v.lowerValues,
                                                               v.lowerIndices, v.upperValues, v.upperIndices,
                                                               attempts, 1e-8, solverTolerance);
}

// Goes into SCOPED_TRACE, so that a failure inside the nested loops tells which form it came from.
const char* FormName(bool sparse) {
    return sparse ? "sparse" : "dense";
}

} // namespace

// With a single equation and no active bound, the smallest possible maximum is reached when all
// weighted activities are equal, which gives a closed formula to test against.
TEST(CMuscleRecruitmentIterativeMinMaxTest, MusclesOnOneEquationReachTheSameWeightedActivity) {
    // Moment arms c, weights w, moment M: wᵢ·xᵢ = t for all i with Σ cᵢ·t/wᵢ = M.
    struct Case {
        std::vector<double> c, w;
        double M;
    };
    // Second case traced: 10/2 + 90/0.5 = 185, so t = 20/185 ≈ 0.1081 and the activities are t/2 ≈
    // 0.0541 and t/0.5 ≈ 0.2162. The check 10·0.0541 + 90·0.2162 gives the moment 20 again.
    const std::vector<Case> cases = {
        {{40.0, 25.0}, {1.0, 1.0}, 6.0},
        {{10.0, 90.0}, {2.0, 0.5}, 20.0},
        {{30.0, 20.0, 10.0}, {1.0, 1.5, 3.0}, 12.0},
    };
    for (const bool sparse : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(FormName(sparse));
            SCOPED_TRACE(c.M);
            // One equation, so the matrix is a single row of moment arms with one column per
            // muscle. The record is declared before the criterion built from it and therefore
            // outlives it.
            HandRecord record(std::vector<int>(c.c.size(), kMuscle), 1, c.c, {c.M});
            const auto criterion = MinMaxCriterion(sparse, record, RecruitmentVectors::For(record, c.w));
            // ASSERT leaves the whole test on a failed solve, because comparing the numbers of an
            // unsolved criterion would only add noise. The remaining cases are then not run.
            ASSERT_TRUE(criterion->Solve().IsEmpty());
            double sum = 0.0;
            for (std::size_t i = 0; i < c.c.size(); ++i)
                sum += c.c[i] / c.w[i];
            // Putting xᵢ = t/wᵢ into the equilibrium gives t·Σ cᵢ/wᵢ = M, which is solved for t
            // here.
            const double t = c.M / sum;
            for (std::size_t i = 0; i < c.c.size(); ++i)
                EXPECT_NEAR(criterion->solution.data[i], t / c.w[i], 1e-7) << i;
        }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, RandomRecordsMatchTheSequentialLinearPrograms) {
    const auto references = readReferenceRecords("minmax_reference.txt", "minmax");
    // Without a minimum count, a file that yields no records would let the loops below run zero
    // times and the test pass without checking anything.
    ASSERT_GE(references.size(), 10u);
    for (const bool sparse : {false, true})
        for (const auto& ref : references) {
            SCOPED_TRACE(FormName(sparse));
            SCOPED_TRACE(ref.header);
            const kiv_test::MinMaxRecord r = kiv_test::BuildMinMaxRecord(ref);
            std::vector<double> muscleWeights;
            // The call also fills muscleWeights, so it has to come before the weights are handed
            // to the criterion below.
            const auto record = kiv_test::HandRecordOf(r, muscleWeights);
            const auto criterion =
                MinMaxCriterion(sparse, *record, RecruitmentVectors::For(*record, muscleWeights), 4, 1e-9);
            ASSERT_TRUE(criterion->Solve().IsEmpty());
            const std::vector<double> activities = kiv_test::SortedWeightedActivities(r, criterion->solution);
            const double stage1 = ref.at("stage1")[0];
            // The tolerance is relative for large values and absolute for small ones: a stage1 of
            // 50 allows 5e-4, a stage1 of 0.01 still allows 1e-5.
            EXPECT_NEAR(activities[0], stage1, 1e-5 * std::max(1.0, stage1));
            // Matching activities alone would not show that the load is carried, so the solution
            // is also put back into the record's own equations A·x = b.
            EXPECT_LT(kiv_test::EquilibriumResidual(r.A, r.b, criterion->solution), 1e-6);
            // For records with a non-zero flag here only the first activity and the equilibrium
            // are compared; the full list of sorted activities is checked just for those with a
            // zero.
            if (ref.integer(7) != 0)
                continue;
            const std::vector<double>& expected = ref.at("sorted");
            // Every entry uses the tolerance scaled by stage1, not by its own size, so small
            // activities in a record with large ones are compared less strictly in relative terms.
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(activities[i], expected[i], 1e-5 * std::max(1.0, stage1)) << i;
        }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, UpperBoundsThatCannotBeMetAreReportedWithTheUnboundedSolution) {
    // x0 + x1 = 1: equal activities 0.5. With the muscles' upper bound at 0.3 both forms answer
    // "infeasible upper bounds" and keep the solution without that bound; at 0.6 it is met.
    HandRecord record({kMuscle, kMuscle}, 1, {1.0, 1.0}, {1.0});
    struct Case {
        double upper;
        bool infeasible;
    };
    // The solution is expected to be (0.5, 0.5) in both cases, because 0.5 exceeds 0.3 but not
    // 0.6. Only the returned error value tells a caller that the bound was exceeded.
    for (const bool sparse : {false, true})
        for (const Case c : {Case{0.3, true}, Case{0.6, false}}) {
            SCOPED_TRACE(FormName(sparse));
            SCOPED_TRACE(c.upper);
            const auto criterion =
                MinMaxCriterion(sparse, record, RecruitmentVectors::For(record, {1.0, 1.0}, 0.0, c.upper));
            // The outcome is kept in a variable because Solve must run only once per criterion
            // here, while its value is both compared and printed.
            const t_ErrVal outcome = criterion->Solve();
            if (c.infeasible)
                EXPECT_EQ(outcome, DArid::ERR_INFEASIBLE_UPPER_BOUNDS) << outcome.what();
            else
                EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
            EXPECT_NEAR(criterion->solution.data[0], 0.5, 1e-6);
            EXPECT_NEAR(criterion->solution.data[1], 0.5, 1e-6);
        }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, AReactionBoundedAboveIsNoOverloadedMuscle) {
    // x0 + x1 + x2 = 1 with x2 <= 0: the upper-bound list holds only the reaction's pair (value
    // 0), and the muscles' positive activities do not exceed any bound of theirs.
    HandRecord record({kMuscle, kMuscle, DArid::kReactionNonPositive}, 1, {1.0, 1.0, 1.0}, {1.0});
    for (const bool sparse : {false, true}) {
        SCOPED_TRACE(FormName(sparse));
        // Weights are given for the two muscles only; the reaction has none.
        const auto criterion = MinMaxCriterion(sparse, record, RecruitmentVectors::For(record, {1.0, 1.0}));
        // Guards the premise of the test: if the reaction's pair were not in the list, the checks
        // below would pass without touching the case they are meant for.
        ASSERT_EQ(criterion->upperBoundIndices.n, 1);
        const t_ErrVal outcome = criterion->Solve();
        EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
        EXPECT_NEAR(criterion->solution.data[0], 0.5, 1e-6);
        EXPECT_NEAR(criterion->solution.data[1], 0.5, 1e-6);
        EXPECT_NEAR(criterion->solution.data[2], 0.0, 1e-6);
    }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, InfeasibleReactionSignsEndTheSolve) {
    // The reaction x1 <= 0 must carry the load 1 alone: no solution exists. The sparse form
    // returns the conic solver's certificate at once (every upper bound is a reaction's, so no
    // repetition without muscle bounds helps); the dense form runs out of attempts.
    HandRecord record({kMuscle, DArid::kReactionNonPositive}, 1, {0.0, 1.0}, {1.0});
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0});

    const auto sparse = MinMaxCriterion(true, record, v);
    const t_ErrVal sparseOutcome = sparse->Solve();
    using Conic = RUzod::Opt::CConicSolverErrorValues;
    // The test accepts any of three solver statuses, so it does not fix which one ends the solve.
    // The dense form below is held to a single error value.
    EXPECT_TRUE(sparseOutcome == Conic::ERR_PRIMAL_INFEASIBLE ||
                sparseOutcome == Conic::ERR_DUAL_INFEASIBLE || sparseOutcome == Conic::ERR_STATUS_UNKNOWN)
        << sparseOutcome.what();

    const auto dense = MinMaxCriterion(false, record, v);
    EXPECT_EQ(dense->Solve(), CMuscleRecruitmentIterativeMinMax::ERR_MAX_SETBACKS);
    // After a failed solve both entries are still exactly 0, so a caller that reads the solution
    // anyway finds zeros and not a partial iterate.
    for (const auto* criterion : {sparse.get(), dense.get()})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(criterion->solution.data[i], 0.0);
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, TheNumberOfAttemptsDecidesWhetherAnythingIsSolved) {
    HandRecord record({kMuscle, kMuscle}, 1, {1.0, 1.0}, {1.0});
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0});
    struct Case {
        bool sparse;
        int attempts;
        bool solves;
    };
    // The two forms count differently at the lower end: with 0 attempts the dense form gives up at
    // once while the sparse form still solves. Both give up at -1. Changing a loop condition in
    // either class shows up in this table.
    for (const Case c : {Case{false, 0, false}, Case{false, -1, false}, Case{false, 1, true},
                         Case{true, 0, true}, Case{true, -1, false}}) {
        SCOPED_TRACE(FormName(c.sparse));
        SCOPED_TRACE(c.attempts);
        const auto criterion = MinMaxCriterion(c.sparse, record, v, c.attempts);
        const t_ErrVal outcome = criterion->Solve();
        if (c.solves) {
            EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
            EXPECT_NEAR(criterion->solution.data[0], 0.5, 1e-6);
        } else {
            // The constant has to be taken from the class under test, since the error values of
            // the two classes do not compare equal.
            EXPECT_EQ(outcome, c.sparse ? CMuscleRecruitmentIterativeMinMax_sparse::ERR_MAX_SETBACKS
                                        : CMuscleRecruitmentIterativeMinMax::ERR_MAX_SETBACKS);
            EXPECT_EQ(criterion->solution.data[0], 0.0);
        }
    }
    // Two error values of the same text, told apart by identity.
    EXPECT_FALSE(CMuscleRecruitmentIterativeMinMax::ERR_MAX_SETBACKS ==
                 CMuscleRecruitmentIterativeMinMax_sparse::ERR_MAX_SETBACKS);
    EXPECT_STREQ(CMuscleRecruitmentIterativeMinMax::ERR_MAX_SETBACKS.what(),
                 "maximum number of setbacks occured");
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, ForceConstraintsAreHonouredByBothForms) {
    // x0 + x1 = 1 with equal weights; each case adds one force constraint.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*add)(HandRecord&);
        double x0, x1;
    };
    // Without a constraint the answer is (0.5, 0.5). Adding x0 - x1 <= -0.2 to x0 + x1 = 1 gives
    // 2·x0 <= 0.8, so x0 stops at 0.4 and x1 takes 0.6. With x0 fixed at 0.3, x1 must be 0.7.
    const std::vector<Case> cases = {
        {"inequality x0 - x1 <= -0.2",
         [](HandRecord& r) {
             r.inequalityRows.push_back(HandRecord::MakeRow({0, 1}, {1.0, -1.0}, -0.2));
         },
         0.4, 0.6},
        {"equality x0 = 0.3",
         [](HandRecord& r) { r.equalityRows.push_back(HandRecord::MakeRow({0}, {1.0}, 0.3)); }, 0.3, 0.7},
    };
    for (const bool sparse : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(FormName(sparse));
            SCOPED_TRACE(c.name);
            // Built anew in each pass because add appends to the record; a shared one would
            // collect the constraints of earlier cases.
            HandRecord record({kMuscle, kMuscle}, 1, {1.0, 1.0}, {1.0});
            c.add(record);
            const auto criterion =
                MinMaxCriterion(sparse, record, RecruitmentVectors::For(record, {1.0, 1.0}));
            const t_ErrVal outcome = criterion->Solve();
            ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
            EXPECT_NEAR(criterion->solution.data[0], c.x0, 1e-6);
            EXPECT_NEAR(criterion->solution.data[1], c.x1, 1e-6);
        }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, AConeHalfPlaneBindsTheWeakerWeightedMuscle) {
    // x0 + x1 + x2 = 1.5 with weights (1, 0.5, 1) gives (0.375, 0.75, 0.375); the cone on
    // (x0, x1, x2) with identity axes and the angle 0 states x1 <= x0, which makes all three 0.5.
    HandRecord record({kMuscle, kMuscle, kMuscle}, 1, {1.0, 1.0, 1.0}, {1.5});
    // The unconstrained figures follow from t = 1.5/(1/1 + 1/0.5 + 1/1) = 0.375, with the second
    // muscle at t/0.5 = 0.75.
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 0.5, 1.0});
    // Solved before the cone is added, to show that the cone is what moves x1 from 0.75 to 0.5.
    const auto free = MinMaxCriterion(true, record, v);
    ASSERT_TRUE(free->Solve().IsEmpty());
    EXPECT_NEAR(free->solution.data[1], 0.75, 1e-6);

    // The cone adds no variable, muscle or bound, so the vectors in v still fit. New criteria are
    // created below, after the record has changed.
    record.cones.push_back(HandRecord::MakeCone({0, 1, 2}, {0.0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
    for (const bool sparse : {false, true}) {
        SCOPED_TRACE(FormName(sparse));
        const auto criterion = MinMaxCriterion(sparse, record, v);
        ASSERT_TRUE(criterion->Solve().IsEmpty());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(criterion->solution.data[i], 0.5, 1e-6) << i;
    }
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, TheSparseFormScalesItsEquilibriumRows) {
    // Rows of moments and forces: 100·x0 + 50·x1 = 30 and 0.5·x0 - 0.25·x2 = 0.1.
    HandRecord record({kMuscle, kMuscle, kMuscle}, 2, {100.0, 50.0, 0.0, 0.5, 0.0, -0.25}, {30.0, 0.1});
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0, 1.0});
    CMuscleRecruitmentIterativeMinMax_sparse sparse(record, v.weights, v.lowerValues, v.lowerIndices,
                                                    v.upperValues, v.upperIndices, 4, 1e-8, 1e-9, false, 1);
    // Read before Solve, so the scaling must already be done by the constructor. The first row is
    // divided by its largest coefficient, 100: (100, 50, 0) becomes (1, 0.5, 0) and the right-hand
    // side 30 becomes 0.3.
    EXPECT_DOUBLE_EQ(sparse.equilibriumMatrix(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(sparse.equilibriumMatrix(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(sparse.equilibriumRhs.data[0], 0.3);
    // The second row is small: its scale stays 1.
    EXPECT_DOUBLE_EQ(sparse.equilibriumMatrix(1, 0), 0.5);
    EXPECT_DOUBLE_EQ(sparse.equilibriumRhs.data[1], 0.1);
    ASSERT_TRUE(sparse.Solve().IsEmpty());
    const auto dense = MinMaxCriterion(false, record, v);
    ASSERT_TRUE(dense->Solve().IsEmpty());
    // Dividing an equation by a constant does not change its unknowns, so the sparse solution
    // needs no scaling back and must equal the dense one. By hand it is (0.2, 0.2, 0).
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sparse.solution.data[i], dense->solution.data[i], 1e-6) << i;
    // Uses the unscaled coefficients, so the residual is judged in the record's own units and not
    // in those of the scaled row.
    EXPECT_NEAR(100.0 * sparse.solution.data[0] + 50.0 * sparse.solution.data[1], 30.0, 1e-6);
}

TEST(CMuscleRecruitmentIterativeMinMaxTest, AMalformedRecordIsRefusedWithoutSolving) {
    HandRecord record({kMuscle, kMuscle}, 1, {1.0, 1.0}, {1.0});
    RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0});
    // One weight for two muscles. The constructor has to accept this, and the mismatch comes back
    // from Solve as an error value.
    v.weights = RecruitmentVectors::Doubles({1.0});
    for (const bool sparse : {false, true}) {
        SCOPED_TRACE(FormName(sparse));
        const auto criterion = MinMaxCriterion(sparse, record, v);
        EXPECT_EQ(criterion->Solve(), DArid::ERR_MALFORMED_RECRUITMENT);
        EXPECT_EQ(criterion->solution.data[0], 0.0);
    }
}
