/*
 * Tests what the base criterion prepares from a muscle record before any optimisation takes place:
 * the equilibrium system, the sparse inequality and equality matrices, the stacked system and the
 * zero solution. A minimal subclass makes the abstract base usable, and its Solve hands back the
 * base's verdict on the record. The tests fill a record first, then construct the criterion, then
 * ask for the verdict and read the prepared members. Expected matrices are written out by hand
 * from the rows and cones put into the record.
 */
#include "RUzod/optim/CMuscleRecruitment.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/tests/RecruitmentRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using DArid::CMuscleRecruitment;
using kiv_test::HandRecord;
using kiv_test::RecruitmentVectors;

namespace {

// The base alone: Solve only reports why the record cannot be solved.
class BareCriterion : public CMuscleRecruitment {
public:
    BareCriterion(const DArid::CMuscleSystemModel& record, const RecruitmentVectors& v)
        : CMuscleRecruitment(record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues,
                             v.upperIndices) {}
    // An empty error value means the record was accepted, which is why the tests ask for it before
    // they look at the matrices.
    t_ErrVal Solve() override { return RecordError(); }
};

// Two muscles and a free reaction on two equations.
HandRecord TwoMusclesOneReaction() {
    // The kinds come first, then the number of equations, then the coefficients row by row: (1, 2,
    // 0.5) with load 4 and (-1, 3, 1) with load 5. The tests for stacking and for malformed
    // records rely on this shape of 2 by 3.
    return HandRecord({3, 3, 2}, 2, {1.0, 2.0, 0.5, -1.0, 3.0, 1.0}, {4.0, 5.0});
}

// The dense form of a sparse matrix.
double At(const RUzod::LinAlg::MatrixCCS<double>& m, int i, int j) {
    // The entries of column j lie between colPtr[j] and colPtr[j + 1]. An entry that is not stored
    // reads as 0, so this cannot tell a stored zero from a missing one; the entry count is tested
    // separately where it matters.
    for (int k = m.colPtr[j]; k < m.colPtr[j + 1]; ++k)
        if (m.rowIdx[k] == i)
            return m.values[k];
    return 0.0;
}

} // namespace

TEST(CMuscleRecruitmentTest, CopiesTheEquilibriumColumnMajorAndStartsWithAZeroSolution) {
    HandRecord record = TwoMusclesOneReaction();
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 2.0});
    BareCriterion criterion(record, v);
    EXPECT_TRUE(criterion.Solve().IsEmpty());
    ASSERT_EQ(criterion.equilibriumMatrix.nRow, 2);
    ASSERT_EQ(criterion.equilibriumMatrix.nCol, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(criterion.equilibriumMatrix(i, j), (*record.equilibriumMatrix)(i, j));
    EXPECT_EQ(criterion.equilibriumRhs.data[1], 5.0);
    ASSERT_EQ(criterion.solution.n, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(criterion.solution.data[i], 0.0);
    // Without equality rows the stacked system stays unset; the constraint matrices are empty.
    EXPECT_EQ(criterion.stackedMatrix, nullptr);
    EXPECT_EQ(criterion.stackedRhs, nullptr);
    // Empty here means a matrix with 0 rows and the full number of columns, not a null pointer, so
    // the matrix can be used without a special case.
    EXPECT_EQ(criterion.inequalityMatrix->nRow, 0);
    EXPECT_EQ(criterion.inequalityMatrix->nCol, 3);
    EXPECT_EQ(criterion.equalityMatrix->nRow, 0);
}

TEST(CMuscleRecruitmentTest, ConesAddOneThreeEntryRowPerAngleAfterThePlainInequalityRows) {
    HandRecord record({3, 3, 2, 2, 2}, 1, {1.0, 1.0, 0.0, 0.0, 1.0}, {1.0});
    record.inequalityRows.push_back(HandRecord::MakeRow({0, 4}, {1.0, -2.0}, 0.5));
    const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double half = std::numbers::pi / 2;
    record.cones.push_back(
        HandRecord::MakeCone({2, 3, 4}, {0.0, half, std::numbers::pi}, identity, {0, 0, 0}));
    // A cone without angles contributes no rows, the 0 in the sum 2 + 3 + 0 + 1 below.
    record.cones.push_back(HandRecord::MakeCone({4, 2, 3}, {}, identity, {0, 0, 0}));
    // Tilted axes and an offset: u = axes·f + offset.
    const std::vector<double> tilted{0, 0, 1, 1, 0, 0, 0, 1, 0};
    record.cones.push_back(HandRecord::MakeCone({2, 3, 4}, {half}, tilted, {2.0, 0.5, -1.0}));
    // Appended after the cones, yet expected as row 1: plain rows and cones are kept in separate
    // lists, and the plain list is placed first as a whole.
    record.inequalityRows.push_back(HandRecord::MakeRow({1}, {3.0}, 7.0));
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0});
    BareCriterion criterion(record, v);
    ASSERT_TRUE(criterion.Solve().IsEmpty());

    const auto& G = *criterion.inequalityMatrix;
    const auto& h = *criterion.inequalityRhs;
    ASSERT_EQ(G.nRow, 2 + 3 + 0 + 1);
    ASSERT_EQ(G.nCol, 5);
    ASSERT_EQ(h.n, 6);
    // The plain rows first, in list order.
    EXPECT_EQ(At(G, 0, 0), 1.0);
    EXPECT_EQ(At(G, 0, 4), -2.0);
    EXPECT_EQ(h.data[0], 0.5);
    EXPECT_EQ(At(G, 1, 1), 3.0);
    EXPECT_EQ(h.data[1], 7.0);
    // Identity axes, offset 0, angle 0: x[3] - x[2] <= 0; angle π/2: x[4] - x[2] <= 0; angle π:
    // -x[3] - x[2] <= 0.
    struct Expected {
        int row;
        double c2, c3, c4, rhs;
    };
    // Each row states cos(a)·u1 + sin(a)·u2 <= u0. For the tilted cone u = (x4 + 2, x2 + 0.5, x3 -
    // 1), and the angle π/2 leaves x3 - 1 <= x4 + 2, that is x3 - x4 <= 3. The offsets move to the
    // right-hand side, which gives the 3 in the last row.
    for (const Expected e :
         {Expected{2, -1.0, 1.0, 0.0, 0.0}, Expected{3, -1.0, 0.0, 1.0, 0.0},
          Expected{4, -1.0, -1.0, 0.0, 0.0}, Expected{5, 0.0, 1.0, -1.0, 2.0 - 1.0 * -1.0}}) {
        SCOPED_TRACE(e.row);
        // A tolerance is needed because the cosine of the rounded π/2 and the sine of the rounded
        // π are tiny but not exactly 0.
        EXPECT_NEAR(At(G, e.row, 2), e.c2, 1e-15);
        EXPECT_NEAR(At(G, e.row, 3), e.c3, 1e-15);
        EXPECT_NEAR(At(G, e.row, 4), e.c4, 1e-15);
        EXPECT_NEAR(h.data[e.row], e.rhs, 1e-15);
    }
    // Every cone row has exactly three entries.
    int perRow[6] = {};
    // Counts stored entries, zeros included. Row 2 has the coefficient 0 for x4 at angle 0 and
    // still must hold three entries, so the sparsity pattern does not depend on the angles.
    for (int k = 0; k < G.Size(); ++k)
        ++perRow[G.rowIdx[k]];
    for (int row = 2; row < 6; ++row)
        EXPECT_EQ(perRow[row], 3) << row;
    // Inequalities and cones alone do not create the stacked system; only equality rows do.
    EXPECT_EQ(criterion.stackedMatrix, nullptr);
}

TEST(CMuscleRecruitmentTest, EqualityRowsAreStackedBelowTheEquilibrium) {
    HandRecord record = TwoMusclesOneReaction();
    // The indices are given out of order on purpose: variable 2 gets 1 and variable 0 gets -1, so
    // the dense row reads (-1, 0, 1).
    record.equalityRows.push_back(HandRecord::MakeRow({2, 0}, {1.0, -1.0}, 0.25));
    // A variable named twice in one row counts once with the summed coefficient.
    record.equalityRows.push_back(HandRecord::MakeRow({1, 1}, {2.0, 0.5}, 1.5));
    const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0});
    BareCriterion criterion(record, v);
    ASSERT_TRUE(criterion.Solve().IsEmpty());
    ASSERT_NE(criterion.stackedMatrix, nullptr);
    const auto& S = *criterion.stackedMatrix;
    ASSERT_EQ(S.nRow, 4);
    ASSERT_EQ(S.nCol, 3);
    // The first two rows are the equilibrium, the next two the equality rows in list order. The
    // last one shows the merged duplicate, 2 + 0.5 = 2.5.
    const double expected[4][3] = {{1.0, 2.0, 0.5}, {-1.0, 3.0, 1.0}, {-1.0, 0.0, 1.0}, {0.0, 2.5, 0.0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(S(i, j), expected[i][j]) << i << "," << j;
    const double rhs[4] = {4.0, 5.0, 0.25, 1.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(criterion.stackedRhs->data[i], rhs[i]);
    EXPECT_EQ(criterion.equalityMatrix->nRow, 2);
    // Two entries from the first row and one from the second, since the duplicate is merged in the
    // sparse matrix too and not stored twice.
    EXPECT_EQ(criterion.equalityMatrix->Size(), 3);
}

TEST(CMuscleRecruitmentTest, ARecordThatDoesNotFitIsReportedBySolveNotByACrash) {
    struct Case {
        const char* what;
        void (*spoil)(HandRecord&, RecruitmentVectors&);
    };
    // Each entry breaks one rule of a record that is otherwise valid. Index 3 is the first one
    // past the variables 0 to 2, and the unsorted bound list keeps equal lengths so that only its
    // order is wrong.
    const Case cases[] = {
        {"row index past the variables",
         [](HandRecord& r, RecruitmentVectors&) {
             r.inequalityRows.push_back(HandRecord::MakeRow({3}, {1.0}, 0));
         }},
        {"fewer coefficients than indices",
         [](HandRecord& r, RecruitmentVectors&) {
             r.equalityRows.push_back(HandRecord::MakeRow({0, 1}, {1.0}, 0));
         }},
        {"cone index negative",
         [](HandRecord& r, RecruitmentVectors&) {
             r.cones.push_back(
                 HandRecord::MakeCone({0, -1, 2}, {0.0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
         }},
        {"weights short",
         [](HandRecord&, RecruitmentVectors& v) { v.weights = RecruitmentVectors::Doubles({1.0}); }},
        {"bound list unsorted",
         [](HandRecord&, RecruitmentVectors& v) {
             v.lowerIndices = RecruitmentVectors::Ints({1, 0});
             v.lowerValues = RecruitmentVectors::Doubles({0.0, 0.0});
         }},
        {"bound values and indices differ",
         [](HandRecord&, RecruitmentVectors& v) { v.upperValues = RecruitmentVectors::Doubles({1.0}); }},
        {"matrix of the wrong shape", [](HandRecord& r, RecruitmentVectors&) { r.nEquations = 3; }},
        {"unknown kind", [](HandRecord& r, RecruitmentVectors&) { r.variableKinds[2] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandRecord record = TwoMusclesOneReaction();
        RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0});
        // Has to happen before the criterion is constructed, so that the constructor itself meets
        // the bad data and must get through it without reading out of range.
        c.spoil(record, v);
        BareCriterion criterion(record, v);
        EXPECT_TRUE(criterion.Solve() == DArid::ERR_MALFORMED_RECRUITMENT);
        // Runs over the solution's own length, as this test makes no claim about its size for a
        // malformed record.
        for (int i = 0; i < criterion.solution.n; ++i)
            EXPECT_EQ(criterion.solution.data[i], 0.0);
    }
}
