#include "RUzod/optim/CIterativeMinMax.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CIterativeMinMax_sparse.h"
#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/tests/MinMaxRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using DArid::CIterativeMinMax;
using DArid::CIterativeMinMax_sparse;
using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

namespace {

using V = MatrixFC<double>;
using IV = MatrixFC<int>;
using kiv_test::Column;
using kiv_test::Row;

IV Indices(std::initializer_list<int> values) {
    IV v(static_cast<int>(values.size()), 1, 0);
    int i = 0;
    for (const int x : values)
        v.data[i++] = x;
    return v;
}

V DenseMatrix(int rows, int cols, std::initializer_list<double> rowWise) {
    V a(rows, cols, 0.0);
    auto it = rowWise.begin();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            a(i, j) = *it++;
    return a;
}

// The working column that stands for variable v, -1 when v is fixed.
int WorkingColumnOf(const CIterativeMinMax& engine, int v) {
    for (int k = 0; k < engine.nColumns; ++k)
        if (engine.pivot.data[engine.columnOrigin[k]] == v)
            return k;
    return -1;
}

// A sparse engine without inequality rows.
std::unique_ptr<CIterativeMinMax_sparse> SparseEngine(const V& w, const V& A, const V& b, const V& lowerVal,
                                                      const IV& lowerIdx, const V& upperVal,
                                                      const IV& upperIdx) {
    return std::make_unique<CIterativeMinMax_sparse>(w, MatrixCCS<double>(0, A.nCol, 0), V(0, 1), A, b,
                                                     lowerVal, lowerIdx, upperVal, upperIdx, false, 1);
}

} // namespace

TEST(CIterativeMinMaxTest, TwoEqualMusclesOnOneEquationShareTheLoad) {
    CIterativeMinMax engine(Column({1.0, 1.0}), Row({1.0, 1.0}), Column({1.0}));
    EXPECT_EQ(engine.status, CIterativeMinMax::ERR_NOT_RUN);
    engine.solverTolerance = 1e-9;
    ASSERT_TRUE(engine.Solve().IsEmpty());
    EXPECT_NEAR(engine.result.data[0], 0.5, 1e-7);
    EXPECT_NEAR(engine.result.data[1], 0.5, 1e-7);
    EXPECT_EQ(engine.nRows, 0);
    EXPECT_EQ(engine.nColumns, 0);
    EXPECT_TRUE(engine.status.IsEmpty());
}

TEST(CIterativeMinMaxTest, ConstructionFactorisesWithColumnPivoting) {
    // Column norms 1, 3, 2: the factor starts with variable 1.
    const V A = DenseMatrix(2, 3, {1.0, 3.0, 0.0, 0.0, 0.0, 2.0});
    CIterativeMinMax engine(Column({0.5, 1.5, 2.5}), A, Column({1.0, 2.0}));
    ASSERT_EQ(engine.pivot.n, 3);
    EXPECT_EQ(engine.pivot.data[0], 1);
    EXPECT_EQ(engine.pivot.data[1], 2);
    EXPECT_EQ(engine.pivot.data[2], 0);
    EXPECT_EQ(engine.nRows, 2);
    EXPECT_EQ(engine.nColumns, 3);
    const V& R = *engine.factorR;
    EXPECT_NEAR(std::fabs(R(0, 0)), 3.0, 1e-14);
    EXPECT_NEAR(std::fabs(R(1, 1)), 2.0, 1e-14);
    EXPECT_EQ(R(1, 0), 0.0);
    // The weights follow their variables.
    EXPECT_EQ(engine.columnWeights->data[0], 1.5);
    EXPECT_EQ(engine.columnWeights->data[1], 2.5);
    EXPECT_EQ(engine.columnWeights->data[2], 0.5);
    // R·(P⁻¹x) = Qᵀb holds for the exact solution x = (0, 2/3, 1).
    const double y[3] = {1.0 / 3.0, 1.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        double r = -engine.reducedRhs->data[i];
        for (int k = 0; k < 3; ++k)
            r += R(i, k) * y[k];
        EXPECT_NEAR(r, 0.0, 1e-14);
    }
}

TEST(CIterativeMinMaxTest, ASquareSystemTakesOneStage) {
    const V A = DenseMatrix(3, 3, {2.0, 1.0, 0.0, 1.0, 3.0, 1.0, 0.0, 1.0, 4.0});
    const V b = Column({3.0, 5.0, 5.0}); // x = (1, 1, 1)
    CIterativeMinMax dense(Column({1.0, 2.0, 0.5}), A, b);
    dense.solverTolerance = 1e-9;
    ASSERT_TRUE(dense.Solve().IsEmpty());
    EXPECT_EQ(dense.stageCount, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(dense.result.data[i], 1.0, 1e-7) << i;

    auto sparse = SparseEngine(Column({1.0, 2.0, 0.5}), A, b, Column({0.0, 0.0, 0.0}), Indices({0, 1, 2}),
                               V(0, 1), IV(0, 1));
    sparse->solverTolerance = 1e-9;
    ASSERT_TRUE(sparse->Solve().IsEmpty());
    EXPECT_EQ(sparse->stageCount, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(sparse->result.data[i], 1.0, 1e-7) << i;
}

TEST(CIterativeMinMaxTest, VariablesAreFixedFromTheLargestSensitivityDownUntilARowIsFree) {
    // Two separate equations: x0 + x1 = 2 and x2 + x3 = 1.
    const V A = DenseMatrix(2, 4, {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0});
    const V y0 = Column({1.0, 1.0, 0.5, 0.5});
    struct Case {
        const char* name;
        std::vector<double> sensitivityOfVariable;
        std::vector<int> fixed;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"first equation leads", {0.9, 0.8, 0.1, 0.2}, {0, 1}, {2, 3}},
        {"second equation leads", {0.1, 0.3, 0.7, 0.6}, {2, 3}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIterativeMinMax engine(Column({1.0, 1.0, 1.0, 1.0}), A, Column({2.0, 1.0}));
        // The stage solution and the sensitivities in working-column order.
        V y(4, 1, 0.0);
        CIterativeMinMax::Sensitivities sorted;
        for (int v = 0; v < 4; ++v) {
            const int k = WorkingColumnOf(engine, v);
            y.data[k] = y0.data[v];
            sorted.push_back({c.sensitivityOfVariable[v], k});
        }
        std::sort(sorted.begin(), sorted.end());
        engine.ReduceStep(sorted, y);
        EXPECT_EQ(engine.nRows, 1);
        EXPECT_EQ(engine.nColumns, 2);
        for (const int v : c.fixed) {
            EXPECT_EQ(WorkingColumnOf(engine, v), -1) << v;
            EXPECT_EQ(engine.result.data[v], y0.data[v]) << v;
        }
        for (const int v : c.kept) {
            EXPECT_GE(WorkingColumnOf(engine, v), 0) << v;
            EXPECT_EQ(engine.result.data[v], 0.0) << v;
        }
        // The kept row is the other equation: it reads y_k + y_l = its right-hand side.
        const V& R = *engine.factorR;
        ASSERT_EQ(R.nRow, 1);
        ASSERT_EQ(R.nCol, 2);
        EXPECT_NEAR(std::fabs(R(0, 0)), 1.0, 1e-14);
        EXPECT_NEAR(R(0, 0), R(0, 1), 1e-14);
        const double otherRhs = c.kept[0] == 2 ? 1.0 : 2.0;
        EXPECT_NEAR(engine.reducedRhs->data[0] / R(0, 0), otherRhs, 1e-14);
    }
}

TEST(CIterativeMinMaxTest, TheLeadingEquationIsSolvedFirstAndTheRestInALaterStage) {
    // x0 + x1 = 2 holds the largest activity (1); x2 + x3 = 1 comes second (0.5 each); x4
    // appears in no equation and settles at 0.
    const V A = DenseMatrix(2, 5, {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0});
    CIterativeMinMax engine(Column({1.0, 1.0, 1.0, 1.0, 1.0}), A, Column({2.0, 1.0}));
    engine.solverTolerance = 1e-9;
    ASSERT_TRUE(engine.Solve().IsEmpty());
    const double expected[5] = {1.0, 1.0, 0.5, 0.5, 0.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(engine.result.data[i], expected[i], 1e-6) << i;
    EXPECT_EQ(engine.stageCount, 2);
}

TEST(CIterativeMinMaxTest, EqualSensitivitiesAreTakenAtTheLowerPositionFirst) {
    // The list is walked from its end: largest |z| first, of equal ones the lower column first.
    const CIterativeMinMax::Sensitivities sorted =
        CIterativeMinMax::SortedSensitivities(Column({0.5, -0.5, 0.2, 0.5, -0.7}));
    const std::vector<int> walk = {4, 0, 1, 3, 2};
    ASSERT_EQ(sorted.size(), walk.size());
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_EQ(sorted[sorted.size() - 1 - i].second, walk[i]) << i;
        EXPECT_EQ(sorted[sorted.size() - 1 - i].first,
                  std::fabs(Column({0.5, -0.5, 0.2, 0.5, -0.7}).data[walk[i]]));
    }
}

TEST(CIterativeMinMaxTest, ALargestElementEqualToThePivotToleranceKeepsTheRow) {
    // One equation x0 + 0.25·x1 = 1. Fixing x0 leaves 0.25 in the row: at a pivot tolerance of
    // exactly 0.25 the row stays and x1 is fixed in the same step; just above, the row is dropped
    // and x1 stays for a later stage.
    const V A = Row({1.0, 0.25});
    struct Case {
        double tolerance;
        int rowsAfter, columnsAfter;
    };
    for (const Case c : {Case{0.25, 0, 0}, Case{std::nextafter(0.25, 1.0), 0, 1}}) {
        SCOPED_TRACE(c.tolerance);
        CIterativeMinMax engine(Column({1.0, 1.0}), A, Column({1.0}));
        ASSERT_EQ(engine.pivot.data[0], 0);
        ASSERT_EQ(std::fabs((*engine.factorR)(0, 1)), 0.25);
        engine.pivotTolerance = c.tolerance;
        engine.ReduceStep({{0.1, 1}, {0.5, 0}}, Column({0.8, 0.8}));
        EXPECT_EQ(engine.nRows, c.rowsAfter);
        EXPECT_EQ(engine.nColumns, c.columnsAfter);
        EXPECT_EQ(engine.result.data[0], 0.8);
        EXPECT_EQ(engine.result.data[1], c.columnsAfter == 0 ? 0.8 : 0.0);
    }
}

TEST(CIterativeMinMaxTest, ReactionsKeepTheSignOfTheirKind) {
    // Muscles x0, x1 >= 0; x2 free; x3 <= 0. x0 + x2 = -2 and x1 + x3 = -3: the reactions carry
    // everything, with the muscles at rest.
    const V A = DenseMatrix(2, 4, {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0});
    const V w = Column({1.0, 1.0, 0.0, 0.0}), b = Column({-2.0, -3.0});
    const V lowerVal = Column({0.0, 0.0}), upperVal = Column({0.0});
    const IV lowerIdx = Indices({0, 1}), upperIdx = Indices({3});
    const double expected[4] = {0.0, 0.0, -2.0, -3.0};

    CIterativeMinMax dense(w, A, b, lowerVal, lowerIdx, upperVal, upperIdx);
    dense.solverTolerance = 1e-9;
    ASSERT_TRUE(dense.Solve().IsEmpty()) << dense.status.what() << dense.stageCount;
    auto sparse = SparseEngine(w, A, b, lowerVal, lowerIdx, upperVal, upperIdx);
    sparse->solverTolerance = 1e-9;
    ASSERT_TRUE(sparse->Solve().IsEmpty());
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(dense.result.data[i], expected[i], 1e-6) << i;
        EXPECT_NEAR(sparse->result.data[i], expected[i], 1e-6) << i;
    }

    // With every variable held non-negative there is no solution.
    CIterativeMinMax allNonNegative(w, A, b);
    EXPECT_EQ(allNonNegative.Solve(), CIterativeMinMax::ERR_SOLVER);
}

TEST(CIterativeMinMaxTest, TheKindOfAReactionDecidesWhetherItCarriesTheLoad) {
    // x0 + x1 + x2 = 1 with muscles x0, x1 and a reaction x2 without weight: a reaction that may
    // push carries everything, one that may only pull (x2 <= 0) leaves the muscles to share.
    const V A = Row({1.0, 1.0, 1.0}), w = Column({1.0, 1.0, 0.0}), b = Column({1.0});
    struct Case {
        const char* kind;
        V lowerVal;
        IV lowerIdx;
        V upperVal;
        IV upperIdx;
        double expected[3];
    };
    const std::vector<Case> cases = {
        {"free", Column({0.0, 0.0}), Indices({0, 1}), V(0, 1), IV(0, 1), {0.0, 0.0, 1.0}},
        {"non-negative", Column({0.0, 0.0, 0.0}), Indices({0, 1, 2}), V(0, 1), IV(0, 1), {0.0, 0.0, 1.0}},
        {"non-positive", Column({0.0, 0.0}), Indices({0, 1}), Column({0.0}), Indices({2}), {0.5, 0.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CIterativeMinMax dense(w, A, b, c.lowerVal, c.lowerIdx, c.upperVal, c.upperIdx);
        dense.solverTolerance = 1e-9;
        ASSERT_TRUE(dense.Solve().IsEmpty());
        auto sparse = SparseEngine(w, A, b, c.lowerVal, c.lowerIdx, c.upperVal, c.upperIdx);
        sparse->solverTolerance = 1e-9;
        ASSERT_TRUE(sparse->Solve().IsEmpty());
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(dense.result.data[i], c.expected[i], 1e-6) << i;
            EXPECT_NEAR(sparse->result.data[i], c.expected[i], 1e-6) << i;
        }
    }
}

TEST(CIterativeMinMaxTest, MalformedDataAndInconsistentSystemsAreSolverErrors) {
    struct Case {
        const char* name;
        V w, A, b;
    };
    const std::vector<Case> cases = {
        {"weights of the wrong length", Column({1.0}), Row({1.0, 1.0}), Column({1.0})},
        {"right-hand side of the wrong length", Column({1.0, 1.0}), Row({1.0, 1.0}), Column({1.0, 2.0})},
        {"more equations than variables, inconsistent", Column({1.0, 1.0}),
         DenseMatrix(3, 2, {1, 0, 0, 1, 1, 1}), Column({1.0, 1.0, 3.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIterativeMinMax engine(c.w, c.A, c.b);
        EXPECT_EQ(engine.Solve(), CIterativeMinMax::ERR_SOLVER);
        EXPECT_EQ(engine.status, CIterativeMinMax::ERR_SOLVER);
    }

    // A bound on a variable that does not exist.
    CIterativeMinMax outOfRange(Column({1.0, 1.0}), Row({1.0, 1.0}), Column({1.0}), Column({0.0}),
                                Indices({2}), V(0, 1), IV(0, 1));
    EXPECT_EQ(outOfRange.Solve(), CIterativeMinMax::ERR_SOLVER);

    // A consistent system with more equations than variables is solved.
    CIterativeMinMax consistent(Column({1.0, 1.0}), DenseMatrix(3, 2, {1, 0, 0, 1, 1, 1}),
                                Column({1.0, 2.0, 3.0}));
    consistent.solverTolerance = 1e-9;
    ASSERT_TRUE(consistent.Solve().IsEmpty());
    EXPECT_NEAR(consistent.result.data[0], 1.0, 1e-7);
    EXPECT_NEAR(consistent.result.data[1], 2.0, 1e-7);
}

TEST(CIterativeMinMaxTest, ANonFiniteEquationEndsTheSolveWithAnError) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        const V A = DenseMatrix(2, 3, {1.0, bad, 0.0, 0.0, 1.0, 1.0}), b = Column({1.0, 1.0}),
                w = Column({1.0, 1.0, 1.0});
        CIterativeMinMax dense(w, A, b);
        EXPECT_TRUE(dense.Solve().IsError());
        auto sparse = SparseEngine(w, A, b, Column({0.0, 0.0, 0.0}), Indices({0, 1, 2}), V(0, 1), IV(0, 1));
        EXPECT_TRUE(sparse->Solve().IsError());
    }
}

TEST(CIterativeMinMaxTest, TheSparseEngineHonoursBoundsAndInequalityRows) {
    // x0 + x1 + x2 = 3 with equal weights: 1 each; an upper bound x0 <= 0.5 and the row
    // x1 - x2 <= -0.5 change that to x0 = 0.5, x1 = 1, x2 = 1.5.
    const V A = Row({1.0, 1.0, 1.0}), b = Column({3.0}), w = Column({1.0, 1.0, 1.0});
    V rows(1, 3, 0.0);
    rows(0, 1) = 1.0, rows(0, 2) = -1.0;
    CIterativeMinMax_sparse engine(w, MatrixCCS<double>(rows), Column({-0.5}), A, b, Column({0.0, 0.0, 0.0}),
                                   Indices({0, 1, 2}), Column({0.5}), Indices({0}), false, 1);
    EXPECT_EQ(engine.minMaxRowCount, 6);
    ASSERT_EQ(engine.solverInequalities->nRow, 6 + 1 + 3 + 1);
    ASSERT_EQ(engine.solverInequalities->nCol, 4);
    engine.solverTolerance = 1e-9;
    ASSERT_TRUE(engine.Solve().IsEmpty());
    EXPECT_NEAR(engine.result.data[0], 0.5, 1e-6);
    EXPECT_NEAR(engine.result.data[1], 1.0, 1e-6);
    EXPECT_NEAR(engine.result.data[2], 1.5, 1e-6);
}

TEST(CIterativeMinMaxTest, AVariableOutsideTheEquationsStillMeetsItsInequalityRows) {
    // x0 + x1 = 1; x2 is in no equation but 0.5·x0 - x2 <= 0 holds it at 0.25 or more.
    const V A = Row({1.0, 1.0, 0.0}), b = Column({1.0}), w = Column({1.0, 1.0, 1.0});
    V rows(1, 3, 0.0);
    rows(0, 0) = 0.5, rows(0, 2) = -1.0;
    CIterativeMinMax_sparse engine(w, MatrixCCS<double>(rows), Column({0.0}), A, b, Column({0.0, 0.0, 0.0}),
                                   Indices({0, 1, 2}), V(0, 1), IV(0, 1), false, 1);
    engine.solverTolerance = 1e-9;
    ASSERT_TRUE(engine.Solve().IsEmpty());
    EXPECT_NEAR(engine.result.data[0], 0.5, 1e-6);
    EXPECT_NEAR(engine.result.data[1], 0.5, 1e-6);
    EXPECT_NEAR(engine.result.data[2], 0.25, 1e-6);
    EXPECT_EQ(engine.stageCount, 2);

    // Without such rows a variable outside the equations rests at 0.
    CIterativeMinMax dense(w, A, b);
    dense.solverTolerance = 1e-9;
    ASSERT_TRUE(dense.Solve().IsEmpty());
    EXPECT_EQ(dense.result.data[2], 0.0);
    EXPECT_NEAR(dense.result.data[0], 0.5, 1e-6);
}

TEST(CIterativeMinMaxTest, TheSparseEngineReturnsTheConicSolversCertificates) {
    // x0 + x1 = 1 with both bounded above by 0.25: infeasible.
    CIterativeMinMax_sparse engine(Column({1.0, 1.0}), MatrixCCS<double>(0, 2, 0), V(0, 1), Row({1.0, 1.0}),
                                   Column({1.0}), V(0, 1), IV(0, 1), Column({0.25, 0.25}), Indices({0, 1}),
                                   false, 1);
    const t_ErrVal outcome = engine.Solve();
    EXPECT_EQ(outcome, RUzod::Opt::CConicSolverErrorValues::ERR_PRIMAL_INFEASIBLE) << outcome.what();
}

TEST(CIterativeMinMaxTest, RandomRecordsMatchTheSequentialLinearPrograms) {
    const auto references = readReferenceRecords("minmax_reference.txt", "minmax");
    ASSERT_GE(references.size(), 10u);
    int compared = 0;
    for (const auto& ref : references) {
        SCOPED_TRACE(ref.header);
        const kiv_test::MinMaxRecord r = kiv_test::BuildMinMaxRecord(ref);
        const bool degenerate = ref.integer(7) != 0;
        CIterativeMinMax dense(r.w, r.A, r.b, r.lowerVal, r.lowerIdx, r.upperVal, r.upperIdx);
        dense.solverTolerance = 1e-9;
        auto sparse = SparseEngine(r.w, r.A, r.b, r.lowerVal, r.lowerIdx, r.upperVal, r.upperIdx);
        sparse->solverTolerance = 1e-9;
        for (CIterativeMinMax* engine : {&dense, static_cast<CIterativeMinMax*>(sparse.get())}) {
            ASSERT_TRUE(engine->Solve().IsEmpty());
            // Independent blocks are settled in stages of their own.
            if (ref.integer(6) > 1) {
                EXPECT_GE(engine->stageCount, 2);
            }
            const V& x = engine->result;
            EXPECT_LT(kiv_test::EquilibriumResidual(r.A, r.b, x), 1e-6);
            for (int j = 0; j < r.lowerIdx.n; ++j)
                EXPECT_GE(x.data[r.lowerIdx.data[j]], -1e-7);
            for (int j = 0; j < r.upperIdx.n; ++j)
                EXPECT_LE(x.data[r.upperIdx.data[j]], 1e-7);
            const std::vector<double> activities = kiv_test::SortedWeightedActivities(r, x);
            const double stage1 = ref.at("stage1")[0];
            EXPECT_NEAR(activities[0], stage1, 1e-5 * std::max(1.0, stage1));
            if (degenerate)
                continue;
            const std::vector<double>& expected = ref.at("sorted");
            ASSERT_EQ(activities.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(activities[i], expected[i], 1e-5 * std::max(1.0, stage1)) << i;
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
}

TEST(CIterativeMinMaxTest, ANearlyOptimalStageCountsAsSolved) {
    // w·x = t for every variable: x = (t, t/2, t) with 1.8·t = 1.
    const V w = Column({1.0, 2.0, 1.0}), A = Row({1.0, 1.0, 0.3});
    const double t = 1.0 / 1.8;
    // The stage at the scale of its activities (right-hand side 1.8, level 1) with the tolerance
    // 4e-10 that a solver tolerance of 4e-8 gives it: each iteration shrinks the gap a hundredfold,
    // to 1.2e-4, 1.2e-6, 1.2e-8 and 1.2e-10 at iterations 4 to 7, the residuals ahead of it. Ended
    // after iteration 6 the solver is thirty times the tolerance away, well inside the thousand
    // times that count as nearly optimal; ended after iteration 4, 3e5 times, well outside.
    RUzod::Opt::CMPC_MinMaxQP stage(w, A, Column({1.8}));
    stage.feasTol = stage.dualTol = stage.relTol = stage.absTol = 4e-10;
    stage.maxIter = 7;
    ASSERT_EQ(stage.solve(), RUzod::Opt::ERR_NEARLY_OPTIMAL);

    struct Case {
        int iterationLimit;
        bool solved;
        // Within the tolerance, or within a thousand times it when nearly optimal, relative to t.
        double accuracy;
    };
    for (const Case c : {Case{5, false, 0.0}, Case{7, true, 1000 * 4e-10}, Case{200, true, 4e-10}}) {
        SCOPED_TRACE(c.iterationLimit);
        CIterativeMinMax engine(w, A, Column({1.0}));
        engine.solverTolerance = 4e-8;
        engine.stageIterationLimit = c.iterationLimit;
        const t_ErrVal outcome = engine.Solve();
        if (!c.solved) {
            EXPECT_EQ(outcome, CIterativeMinMax::ERR_SOLVER);
            continue;
        }
        ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
        EXPECT_NEAR(engine.result.data[0], t, c.accuracy * t);
        EXPECT_NEAR(engine.result.data[1], t / 2.0, c.accuracy * t);
        EXPECT_NEAR(engine.result.data[2], t, c.accuracy * t);
    }
}
