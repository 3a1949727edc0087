/*
 * Tests the sheet solver by building small quadratic programs and checking the solved points,
 * multipliers, row flags and error codes. A test calls Reset, adds rows and end points, then
 * Assemble, then Solve, and reads results after that; Fill and FillPlane wrap the steps up to
 * Assemble. ReadReferences loads stored optima, against which the full solver is compared, and the
 * reduced solver is compared with the full one. The other tests use programs small enough to work
 * out by hand. Solution vectors hold x of every point, then y, then z, while GetPoints returns x,
 * y, z point by point.
 */
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonlinearSolver_QP_const.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using RUzod::SPSheetPos;

namespace {

// One program of tests/data/sp_qp_reference.txt (written by tools/make_sp_qp_reference.py):
// the grid, the end points, the rows and the optimum found by an independent QP solver.
struct SPReference {
    std::uint64_t a = 0, b = 0;
    // One entry per end-point pair, six numbers each: Fill passes the address of element 0 as the
    // first point and of element 3 as the second.
    std::vector<std::vector<double>> ends;
    struct Contact {
        // Counts from one; Fill subtracts one to get the row's slot.
        std::int64_t point;
        double normal[3];
        double rhs;
    };
    std::vector<Contact> contacts;
    struct Distance {
        std::int64_t pointA, pointB;
        double rhs;
        std::vector<std::int64_t> indices;
        std::vector<double> values;
    };
    std::vector<Distance> distances;
    struct Linear {
        double rhs;
        std::vector<double> row;
    };
    std::vector<Linear> linears;
    // Both are compared with the solver's output position by position, so the file must list z in
    // the solver's row order and x in its variable order.
    std::vector<double> x, z;
};

// Builds the cases line by line, with the first word of each line choosing what the rest means. A
// line with an unknown or empty tag is skipped. Throws if the file can't be opened, so a missing
// file can't look like an empty set of cases.
std::vector<SPReference> ReadReferences() {
    const std::string path = std::string(KIVANO_TEST_DATA_DIR) + "/sp_qp_reference.txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<SPReference> cases;
    std::string line;
    // Takes numbers until extraction fails, so it must be the last read on a line; with nothing
    // left it returns an empty vector.
    const auto rest = [](std::istringstream& s) {
        std::vector<double> v;
        double d;
        while (s >> d)
            v.push_back(d);
        return v;
    };
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "case") {
            cases.emplace_back();
            s >> cases.back().a >> cases.back().b;
            continue;
        }
        // Data lines belong to the latest case line, so the file has to start with one: back()
        // needs a non-empty vector.
        SPReference& c = cases.back();
        // Three coordinates per point, so a 4 by 1 case has 12 variables.
        const std::uint64_t n = 3 * c.a * c.b;
        if (tag == "ends") {
            int j;
            // Read just to step past the pair number; the entry's position comes from the order of
            // the lines, which must therefore follow that number.
            s >> j;
            c.ends.push_back(rest(s));
        } else if (tag == "contact") {
            SPReference::Contact k;
            s >> k.point >> k.normal[0] >> k.normal[1] >> k.normal[2] >> k.rhs;
            c.contacts.push_back(k);
        } else if (tag == "distance") {
            SPReference::Distance d;
            s >> d.pointA >> d.pointB >> d.rhs;
            // The count is fixed at six because the values follow on the same line, and rest()
            // would swallow indices and values together.
            d.indices.resize(6);
            for (auto& i : d.indices)
                s >> i;
            d.values = rest(s);
            c.distances.push_back(d);
        } else if (tag == "linear") {
            SPReference::Linear l;
            s >> l.rhs;
            l.row = rest(s);
            // A wrong length is reported but doesn't stop the reading.
            EXPECT_EQ(l.row.size(), n);
            c.linears.push_back(l);
        } else if (tag == "x") {
            c.x = rest(s);
        } else if (tag == "z") {
            c.z = rest(s);
        }
    }
    return cases;
}

// One iteration of the caller over the reference's rows.
void Fill(SPSheetPos& s, const SPReference& c) {
    s.Reset(c.a * c.b);
    for (const auto& k : c.contacts)
        s.AddContact(k.point - 1, k.point, k.normal, k.rhs);
    for (const auto& d : c.distances)
        s.AddDistanceConstraint(d.indices.data(), d.values.data(), 6, d.rhs, d.pointA, d.pointB);
    for (const auto& l : c.linears)
        s.AddLinearConstraint(l.row.data(), l.rhs, false);
    for (std::uint64_t j = 0; j < c.b; ++j)
        s.AddEndPoints(&c.ends[j][0], &c.ends[j][3], static_cast<std::int64_t>(j));
    // ASSERT_TRUE needs a function returning void, and on failure it leaves Fill alone; the
    // calling test carries on.
    ASSERT_TRUE(s.Assemble().IsEmpty());
}

std::vector<double> ValuesOf(const RUzod::LinAlg::MatrixFC<double>& m) {
    // Two pointers can't become doubles, so the braces pick the iterator-range constructor. The
    // copy lets the values outlive the solver, which is destroyed after each pass of the caller's
    // loop.
    return {m.data, m.data + m.n};
}

} // namespace

TEST(SPSheetPos, MatchesAnIndependentQPSolver) {
    const std::vector<SPReference> cases = ReadReferences();
    // Without a fixed count, an empty file would let the loop below pass with nothing checked.
    // Adding a case to the file means changing this number.
    ASSERT_EQ(cases.size(), 6u);
    for (const SPReference& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "x" + std::to_string(c.b));
        std::vector<std::vector<double>> x, z;
        // The order matters: index 0 of x and z is the full solver and index 1 the reduced one.
        for (const int kind : {RUzod::SPSolverFull, RUzod::SPSolverModes}) {
            SPSheetPos s(c.a, c.b, 1.0, 1.0, 1, kind, nullptr, nullptr);
            s.tolerance = 1e-12;
            Fill(s, c);
            const t_ErrVal e = s.Solve(0.0);
            // This check is what rules out a fallback, since that returns ERR_SP_FALLBACK_FULL
            // while reducedUsed stays true.
            EXPECT_TRUE(e.IsEmpty()) << e.what();
            EXPECT_GT(s.iterations, 0);
            EXPECT_EQ(s.reducedUsed, kind == RUzod::SPSolverModes);
            x.push_back(ValuesOf(*s.solution));
            z.push_back(ValuesOf(*s.ineqMultipliers));
        }
        ASSERT_EQ(x[0].size(), c.x.size());
        ASSERT_EQ(z[0].size(), c.z.size());
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            // The reference is matched to 1e-6, but the two solver kinds must agree a hundred
            // times more closely, to 1e-8.
            EXPECT_NEAR(x[0][i], c.x[i], 1e-6) << i;
            EXPECT_NEAR(x[1][i], x[0][i], 1e-8) << i;
        }
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            EXPECT_NEAR(z[0][i], c.z[i], 1e-6) << i;
            EXPECT_NEAR(z[1][i], z[0][i], 1e-8) << i;
        }
    }
}

TEST(SPSheetPos, NoRowsGiveEvenlySpacedPointsWithoutIterations) {
    for (const int kind : {RUzod::SPSolverFull, RUzod::SPSolverModes}) {
        SPSheetPos s(4, 1, 1.0, 1.0, 1, kind, nullptr, nullptr);
        s.Reset(4);
        // Four points leave five gaps, so each step is a fifth of the difference: (5, -5, 5) / 5 =
        // (1, -1, 1). The points are (2, 1, 4), (3, 0, 5), (4, -1, 6) and (5, -2, 7).
        const double origin[3] = {1.0, 2.0, 3.0}, insertion[3] = {6.0, -3.0, 8.0};
        s.AddEndPoints(origin, insertion, 0);
        ASSERT_TRUE(s.Assemble().IsEmpty());
        // A stale non-zero count, so that the zero expected below proves Solve resets it.
        s.iterations = 7;
        EXPECT_TRUE(s.Solve(0.0).IsEmpty());
        EXPECT_EQ(s.iterations, 0);
        // Holds for SPSolverModes as well: with no rows there is no reduced run.
        EXPECT_FALSE(s.reducedUsed);
        double points[12];
        s.GetPoints(points);
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(points[3 * p + k], origin[k] + (p + 1) * (insertion[k] - origin[k]) / 5.0, 1e-12);
    }
}

TEST(SPSheetPos, PlaneRowsPutThePointsOnThePlane) {
    // y >= 1 for every point, as -y <= -1.
    for (const int kind : {RUzod::SPSolverFull, RUzod::SPSolverModes}) {
        SPSheetPos s(4, 1, 1.0, 1.0, 1, kind, nullptr, nullptr);
        s.tolerance = 1e-12;
        s.Reset(4);
        const double normal[3] = {0.0, -1.0, 0.0};
        for (int p = 1; p <= 4; ++p)
            s.AddContact(p - 1, p, normal, -1.0);
        const double origin[3] = {0.0, 0.0, 0.0}, insertion[3] = {5.0, 0.0, 0.0};
        s.AddEndPoints(origin, insertion, 0);
        ASSERT_TRUE(s.Assemble().IsEmpty());
        EXPECT_TRUE(s.Solve(0.0).IsEmpty());
        s.Classify();
        double points[12];
        s.GetPoints(points);
        // The interior-point iterate stays inside the rows by its last barrier step. The two inner
        // points lie between points on the plane and feel no pull: their rows hold with a zero
        // multiplier, and their slacks shrink only with the multipliers, as the square root of the
        // product that the solver's relative gap test leaves (of order 1e-11 at this tolerance):
        // some 3e-6.
        constexpr double onPlane = 1e-5;
        for (int p = 0; p < 4; ++p) {
            EXPECT_NEAR(points[3 * p], p + 1.0, 1e-6);
            EXPECT_NEAR(points[3 * p + 1], 1.0, onPlane);
            EXPECT_GE(points[3 * p + 1], 1.0);
            EXPECT_NEAR(points[3 * p + 2], 0.0, 1e-6);
            // The inner rows must count as active too, despite their vanishing multipliers, which
            // is why the total below is 4 and not 2.
            EXPECT_EQ(s.GetRowStatus(p + 1), 1);
        }
        EXPECT_EQ(s.activeRowCount, 4u);
        std::int64_t flags[4] = {};
        s.MarkActivePairs(flags, true, 0);
        for (const std::int64_t f : flags)
            EXPECT_EQ(f, 1);
        double n[3];
        std::int64_t idx[3];
        // Rows count from one here, but the returned variable indices count from zero. Point 2 of
        // 4 has x at 1, y at 1 + 4 = 5 and z at 1 + 8 = 9. With four rows, number 5 is the first
        // out of range.
        ASSERT_TRUE(s.GetContactRow(2, n, idx).IsEmpty());
        EXPECT_EQ(idx[0], 1);
        EXPECT_EQ(idx[1], 5);
        EXPECT_EQ(idx[2], 9);
        EXPECT_EQ(n[1], -1.0);
        EXPECT_TRUE(s.GetContactRow(5, n, idx) == ERR_SP_INDEX_RANGE);
    }
}

TEST(SPSheetPos, ColumnsDropTinyLinearEntriesAndAnswerOutOfRange) {
    SPSheetPos s(2, 1, 1.0, 1.0, 1, RUzod::SPSolverModes, nullptr, nullptr);
    s.Reset(2);
    // The entries 1.0, 2e-16 and -3.0 survive, while 1e-16, -1e-17 and 0.0 are dropped. The cutoff
    // therefore works on magnitude and lies between 1e-16 and 2e-16.
    const double row[6] = {1.0, 1e-16, -1e-17, 0.0, 2e-16, -3.0};
    s.AddLinearConstraint(row, 5.0, false);
    // Checked before Assemble, so adding the row must already have marked its variables, and the
    // dropped entries must not count.
    EXPECT_EQ(s.activeCount, 3u);
    ASSERT_TRUE(s.Assemble().IsEmpty());
    const double* values = nullptr;
    const int* indices = nullptr;
    int count = -1;
    ASSERT_TRUE(s.GetIneqColumn(0, values, indices, count).IsEmpty());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 4);
    EXPECT_EQ(indices[2], 5);
    EXPECT_EQ(values[2], -3.0);
    // A failed lookup has to leave the caller's outputs as they were. Columns count from zero
    // here, so index 1 is already past the single row.
    const double* untouched = values;
    const t_ErrVal e = s.GetIneqColumn(1, values, indices, count);
    EXPECT_TRUE(e == ERR_SP_INDEX_RANGE);
    EXPECT_STREQ(e.what(), "Index is out of range.");
    EXPECT_EQ(values, untouched);
    EXPECT_EQ(count, 3);
    // No equality row was added, so even index 0 is out of range.
    EXPECT_TRUE(s.GetEqColumn(0, values, indices, count) == ERR_SP_INDEX_RANGE);
}

TEST(SPSheetPos, CheckSeparationFlagsRowsMovingTowardsTheirSurface) {
    SPSheetPos s(2, 1, 1.0, 1.0, 2, RUzod::SPSolverFull, nullptr, nullptr);
    s.tolerance = 1e-6;
    // 1000 * 1e-6 = 1e-3. A move of exactly that size still passes and 1.01e-3 fails, so the
    // comparison is strict.
    const double threshold = 1000.0 * s.tolerance;
    struct Case {
        // Distance moved along the row's normal since the previous points; negative means away
        // from the surface, which passes however large it is.
        double move;
        double expected;
    };
    for (const Case& c :
         {Case{0.0, 1.0}, Case{threshold, 1.0}, Case{threshold * 1.01, 0.0}, Case{-0.5, 1.0}}) {
        s.Reset(4);
        const double normal[3] = {0.0, 1.0, 0.0};
        // Slot 3 counts from zero and is the flag index checked below; point 2 counts from one.
        s.AddCheckRow(3, 2, normal, 0.0);
        const double origin[3] = {0.0, 0.0, 0.0}, insertion[3] = {3.0, 0.0, 0.0};
        s.AddEndPoints(origin, insertion, 0);
        ASSERT_TRUE(s.Assemble().IsEmpty());
        EXPECT_EQ(s.activeCount, 6u) << "a check row marks no variable";
        ASSERT_TRUE(s.Solve(0.0).IsEmpty());
        double previous[6];
        s.GetPoints(previous);
        // Element 4 is y of the second point. Its solved y is 0, so lowering the previous value by
        // the move makes the solution appear to have risen by that amount along the normal.
        previous[4] -= c.move;
        std::int64_t flags[4] = {};
        EXPECT_EQ(s.CheckSeparation(previous, flags), c.expected) << c.move;
        // The flag runs opposite to the return value: 1 marks a row that moved too far, when the
        // call returns 0.
        EXPECT_EQ(flags[3], c.expected == 0.0 ? 1 : 0);
        // The flags are optional, and leaving them out must not change the answer.
        EXPECT_EQ(s.CheckSeparation(previous, nullptr), c.expected);
    }
}

namespace {

// Four points above the plane y = 1 between ends on the x axis.
void FillPlane(SPSheetPos& s) {
    s.Reset(4);
    const double normal[3] = {0.0, -1.0, 0.0};
    for (int p = 1; p <= 4; ++p)
        s.AddContact(p - 1, p, normal, -1.0);
    const double origin[3] = {0.0, 0.0, 0.0}, insertion[3] = {5.0, 0.0, 0.0};
    s.AddEndPoints(origin, insertion, 0);
    ASSERT_TRUE(s.Assemble().IsEmpty());
}

} // namespace

TEST(SPSheetPos, FailedReducedRunFallsBackToTheFullSolve) {
    SPSheetPos s(4, 1, 1.0, 1.0, 1, RUzod::SPSolverModes, nullptr, nullptr);
    s.tolerance = 1e-12;
    // Has to come before the loop, because adding rows marks variables. Entries 4 to 7 are the y
    // values of the four points, after the four x values.
    FillPlane(s);
    // Without the y variables the reduced program cannot meet the rows.
    for (int p = 0; p < 4; ++p)
        s.activeVariable.data[4 + p] = 0;
    const t_ErrVal e = s.Solve(0.0);
    // The code is a warning here: the full solver's result is still stored, as the y values
    // checked at the end show.
    EXPECT_TRUE(e == ERR_SP_FALLBACK_FULL);
    EXPECT_STREQ(e.what(),
                 "Solver switched to fallback algorithm due to bad formed reduced system. If the "
                 "computational speed appears to be too large consider to change to SPSolverFull. ");
    // Records that a reduced run was tried, not that it supplied the result.
    EXPECT_TRUE(s.reducedUsed);
    ASSERT_NE(s.qpSolver, nullptr);
    for (int p = 0; p < 4; ++p)
        EXPECT_NEAR(s.solution->data[4 + p], 1.0, 1e-6);
}

TEST(SPSheetPos, IterationLimitKeepsTheLastIterateAsAWarning) {
    SPSheetPos s(4, 1, 1.0, 1.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    s.tolerance = 1e-12;
    FillPlane(s);
    ASSERT_TRUE(s.Solve(0.0).IsEmpty());
    // The unrestricted run gives the count that the limited run must stay below.
    const std::int64_t converged = s.iterations;
    FillPlane(s);
    s.qpSolver->maxIter = 2;
    // A marker far from the optimum, where x runs from 1 to 4, y is 1 and z is 0. An entry still
    // at -7 would mean that Solve dropped the iterate on reaching the limit.
    s.solution->Fill(-7.0);
    const t_ErrVal e = s.Solve(0.0);
    EXPECT_TRUE(e == RUzod::Opt::ERR_MAX_ITERATIONS) << e.what();
    EXPECT_LT(s.iterations, converged);
    for (int v = 0; v < 12; ++v)
        EXPECT_NE(s.solution->data[v], -7.0) << "the last iterate is taken";
}
