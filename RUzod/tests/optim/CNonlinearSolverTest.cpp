/*
 * Runs the quadratic, constant-quadratic and polynomial convex solvers on small problems and
 * compares the x they find with stored references, closed-form answers, a freshly built solver or
 * a solution known by construction. Problem builders feed a list of solver factories, so one test
 * body covers sparse and dense storage and several factorisation routes through the common base
 * class. Two subclasses override the objective or the KKT factorisation to force a failure at a
 * chosen moment. Fields such as the tolerances, factorKind, meritSearch and maxIter are set
 * between construction and solve(), which then leaves x, z, iter and status behind for the checks.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CNonlinearSolver_Polynomial.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"
#include "RUzod/optim/CNonlinearSolver_QP_const.h"
#include "RUzod/tests/ReferenceProblems.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <vector>

using kiv_test::BuildQP;
using kiv_test::LoadReference;
using kiv_test::ReferenceQP;
using kiv_test::ReferenceSolution;
using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using CCS = MatrixCCS<double>;
using Full = MatrixFC<double>;

// Tight tolerances, so that the solution is accurate to well below 1e-6.
void Tighten(CCvxSolverBase& solver) {
    // The solver starts out with default tolerances, so this belongs after construction and before
    // solve().
    solver.feasTol = solver.dualTol = solver.absTol = solver.relTol = 1e-11;
}

// Compares just the entries that reference holds: x needs at least that many, and further ones go
// unchecked. With x = {1, 2.5} and reference = {1, 2} the result is 0.5. An empty reference gives
// 0 and would meet any bound.
double MaxDifference(const MatrixFC<double>& x, const std::vector<double>& reference) {
    double largest = 0.0;
    for (std::size_t k = 0; k < reference.size(); ++k)
        largest = std::max(largest, std::fabs(x.data[k] - reference[k]));
    return std::isnan(largest) ? INFINITY : largest;
}

using Factory = std::function<std::unique_ptr<CCvxSolverBase>(const ReferenceQP&)>;

// Holds a factory instead of a finished solver, since each run needs a fresh object built from its
// own problem. The name is a borrowed pointer, so it must point to a string that outlives the
// variant, such as a literal.
struct QPVariant {
    const char* name;
    Factory make;
};

// Sets the kind while the concrete solver type is still at hand, then gives up ownership as a
// pointer to the base class; the return statement moves the pointer and converts it.
template <class Solver> std::unique_ptr<CCvxSolverBase> WithKind(std::unique_ptr<Solver> solver, int kind) {
    solver->factorKind = kind;
    return solver;
}

// Five variants are always returned. The sparse constant solver in modes 1 and 2 joins them on
// request, which the tests here make only for a problem without equality rows.
std::vector<QPVariant> QPVariants(bool withReducedModes) {
    std::vector<QPVariant> variants = {
        {"QP sparse, CHOLMOD",
         [](const ReferenceQP& qp) {
             // P and G are converted to sparse storage here, while A stays a full matrix in the
             // sparse and the dense variants alike. The 0 handed to WithKind selects CHOLMOD and a
             // 1 the solver's own LDLT; tests that loop over factorKind use the same two values.
             return WithKind(std::make_unique<CNonlinearSolver_QP<CCS, Full>>(CCS(qp.P), qp.q, CCS(qp.G),
                                                                              qp.h, qp.A, qp.b),
                             0);
         }},
        {"QP sparse, own LDLT",
         [](const ReferenceQP& qp) {
             return WithKind(std::make_unique<CNonlinearSolver_QP<CCS, Full>>(CCS(qp.P), qp.q, CCS(qp.G),
                                                                              qp.h, qp.A, qp.b),
                             1);
         }},
        {"QP dense",
         [](const ReferenceQP& qp) {
             return std::make_unique<CNonlinearSolver_QP<Full, Full>>(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
         }},
        {"QP_const sparse, mode 0",
         [](const ReferenceQP& qp) {
             return std::make_unique<CNonlinearSolver_QP_const<CCS, Full>>(CCS(qp.P), qp.q, CCS(qp.G), qp.h,
                                                                           qp.A, qp.b, 0);
         }},
        {"QP_const dense",
         [](const ReferenceQP& qp) {
             // Mode 1 makes the dense solver factorise P in its constructor, so this variant suits
             // only problems whose P can be factorised; an indefinite P makes the constructor
             // throw.
             return std::make_unique<CNonlinearSolver_QP_const<Full, Full>>(qp.P, qp.q, qp.G, qp.h, qp.A,
                                                                            qp.b, 1);
         }},
    };
    // The lambda captures mode by value because it is called long after the loop variable has
    // gone.
    if (withReducedModes)
        for (const int mode : {1, 2})
            variants.push_back({mode == 1 ? "QP_const sparse, mode 1" : "QP_const sparse, mode 2",
                                [mode](const ReferenceQP& qp) {
                                    return std::make_unique<CNonlinearSolver_QP_const<CCS, Full>>(
                                        CCS(qp.P), qp.q, CCS(qp.G), qp.h, qp.A, qp.b, mode);
                                }});
    return variants;
}

// min ½|x|² + qᵀx over x >= lower (as -x <= -lower), optionally with sum(x) = total.
struct SmallQP {
    Full P, q, G, h, A, b;
    // Without the sum, A and b get zero rows, which is how a problem without equalities is
    // expressed. With it, A is a single row of ones and b holds total.
    SmallQP(int n, double lower, bool withSum, double total = 1.0)
        : P(n, n, 0.0), q(n, 1, 0.0), G(n, n, 0.0), h(n, 1, -lower), A(withSum ? 1 : 0, n, 1.0),
          b(withSum ? 1 : 0, 1, total) {
        for (int i = 0; i < n; ++i) {
            P(i, i) = 1.0;
            G(i, i) = -1.0;
            // For n = 3 the linear term is (0.1, 0.2, 0.3), so the free minimum lies at x = -q.
            // With lower = 0 and no sum the bounds hold the solution at x = 0. With a sum of 1 it
            // is about (0.433, 0.333, 0.233), clear of the bounds.
            q(i, 0) = 0.1 * (i + 1);
        }
    }
};

// A sparse QP whose objective is +infinity (or NaN) away from the points it has seen finite.
class Walled : public CNonlinearSolver_QP<CCS, Full> {
public:
    Walled(const SmallQP& qp, double wall)
        : CNonlinearSolver_QP<CCS, Full>(CCS(qp.P), qp.q, CCS(qp.G), qp.h, qp.A, qp.b), wall(wall) {}
    // Records the point before choosing the answer, so the trials include the ones that are turned
    // down. The first call gives the true value, which lets the solve begin; from the second call
    // on the result is wall, whatever x is.
    double objective() override {
        trials.emplace_back(x.data, x.data + n);
        if (trials.size() > 1)
            return wall;
        return CNonlinearSolver_QP<CCS, Full>::objective();
    }
    double wall;
    // One copy of x per call of objective(), in call order. It is not cleared between solves, so
    // an instance serves for a single solve.
    std::vector<std::vector<double>> trials;
};

// A sparse QP whose KKT factorisation fails from a chosen iteration on.
class FailingFactor : public CNonlinearSolver_QP<CCS, Full> {
public:
    FailingFactor(const ReferenceQP& qp, int failFrom)
        : CNonlinearSolver_QP<CCS, Full>(CCS(qp.P), qp.q, CCS(qp.G), qp.h, qp.A, qp.b), failFrom(failFrom) {}
    // Reads the solver's running iteration number, so failFrom = 0 fails the very first
    // factorisation, while a larger value lets the iterations before it run normally. A result of
    // -1 tells the solver that the factorisation failed.
    int factorKKT() override { return iter >= failFrom ? -1 : CNonlinearSolver_QP<CCS, Full>::factorKKT(); }
    int failFrom;
};

} // namespace

// The seed, sizes and other arguments of BuildQP belong to the stored solution of the same name.
// Changing one of them here makes the reference data invalid.
TEST(CNonlinearSolverTest, EveryQuadraticVariantAgreesWithTheReferenceSolution) {
    struct Problem {
        const char* name;
        std::uint64_t seed;
        int p;
    };
    for (const Problem& problem : {Problem{"equalities", 1001, 5}, Problem{"inequalities-only", 1002, 0}}) {
        const ReferenceQP qp = BuildQP(problem.seed, 50, 80, problem.p, 0.2, false);
        const ReferenceSolution reference = LoadReference(problem.name);
        // MaxDifference loops over the reference, so a short or empty one would pass without
        // comparing all of x. The length is therefore settled before any solver runs.
        ASSERT_EQ(reference.x.size(), 50u);
        // The modes 1 and 2 of the sparse constant solver join in when p is 0, that is for the
        // second problem only.
        for (const QPVariant& variant : QPVariants(problem.p == 0)) {
            SCOPED_TRACE(testing::Message() << problem.name << ": " << variant.name);
            std::unique_ptr<CCvxSolverBase> solver = variant.make(qp);
            Tighten(*solver);
            // An empty error value stands for success. The solver reports the same result twice,
            // as the return value and in status, and both are checked.
            const t_ErrVal outcome = solver->solve();
            EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
            EXPECT_TRUE(solver->status.IsEmpty());
            EXPECT_LT(MaxDifference(solver->x, reference.x), 1e-6);
        }
    }
}

// With exponent 2 the objective Σ|wᵢxᵢ|² equals ½xᵀPx for a diagonal P with entries 2wᵢ², so one
// stored solution serves both formulations.
TEST(CNonlinearSolverTest, PolynomialOfExponentTwoIsTheDiagonalQuadratic) {
    const ReferenceQP qp = BuildQP(1003, 50, 80, 5, 0.2, true);
    const ReferenceSolution reference = LoadReference("diagonal");
    MatrixFC<double> w(50, 1);
    for (int i = 0; i < 50; ++i)
        w.data[i] = qp.w[i];
    // Each kind gets its own solver object; reusing one would start the second solve from the
    // solution of the first and prove little about the second factorisation.
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        CNonlinearSolver_Polynomial<CCS, Full> solver(2.0, w, CCS(qp.G), qp.h, qp.A, qp.b);
        solver.factorKind = kind;
        Tighten(solver);
        EXPECT_TRUE(solver.solve().IsEmpty());
        EXPECT_LT(MaxDifference(solver.x, reference.x), 1e-6);
        // Evaluates the objective anew at the x that the solve left behind, so it has to come
        // after solve(). The reference value checks the scaling of the objective, which a correct
        // x alone would not reveal.
        EXPECT_NEAR(solver.objective(), reference.f, 1e-8);
    }
}

TEST(CNonlinearSolverTest, PolynomialRecruitmentOfThreeMusclesGivesTheAnalyticShares) {
    // min Σ|wᵢxᵢ|³ subject to Σ rᵢxᵢ = M, x >= 0: xᵢ = M·√(rᵢ/wᵢ³) / Σⱼ rⱼ√(rⱼ/wⱼ³).
    // rᵢ: moment arm times strength, so that x holds activities.
    const double w[] = {1.0, 0.5, 2.0}, r[] = {40.0, 30.0, 50.0}, M = 6.0;
    Full weights(3, 1), G(3, 3, 0.0), h(3, 1, 0.0), A(1, 3), b(1, 1, M);
    double norm = 0.0;
    for (int i = 0; i < 3; ++i) {
        weights.data[i] = w[i];
        G(i, i) = -1.0;
        A(0, i) = r[i];
        // Setting the derivative 3wᵢ³xᵢ² equal to λrᵢ makes xᵢ proportional to √(rᵢ/wᵢ³), here
        // 6.32, 15.49 and 2.5. Weighted with rᵢ these add up to norm = 842.7, so x is about
        // (0.0450, 0.1103, 0.0178). The shares are positive, which is why the bounds x >= 0 do not
        // enter the formula.
        norm += r[i] * std::sqrt(r[i] / (w[i] * w[i] * w[i]));
    }
    for (const bool merit : {false, true}) {
        SCOPED_TRACE(merit);
        CNonlinearSolver_Polynomial<CCS, Full> solver(3.0, weights, CCS(G), h, A, b);
        solver.meritSearch = merit;
        // The recruitment's settings for a tolerance t: dualTol = 0.1^e·t.
        solver.feasTol = solver.absTol = solver.relTol = 1e-9;
        // With e = 3, the exponent of this objective, and t = 1e-9 the dual tolerance becomes
        // 1e-12.
        solver.dualTol = 1e-3 * 1e-9;
        ASSERT_TRUE(solver.solve().IsEmpty());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(solver.x.data[i], M * std::sqrt(r[i] / (w[i] * w[i] * w[i])) / norm, 1e-6) << i;
    }
}

TEST(CNonlinearSolverTest, StoppingCriteriaAndTheMeritSearchReachTheSameSolution) {
    const ReferenceQP qp = BuildQP(1004, 6, 9, 2, 0.5, false);
    const ReferenceSolution reference = LoadReference("small");
    struct Case {
        int criterion;
        bool merit;
    };
    // Criterion 1 is paired with the plain search only; criteria 0 and 2 run with and without the
    // merit search.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{0, true}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << "criterion " << c.criterion << ", merit " << c.merit);
        CNonlinearSolver_QP<CCS, Full> solver(CCS(qp.P), qp.q, CCS(qp.G), qp.h, qp.A, qp.b);
        Tighten(solver);
        solver.meritSearch = c.merit;
        // The criterion is an argument of the single solve, whereas the merit search is a field
        // that stays set on the solver.
        ASSERT_TRUE(solver.solve(c.criterion).IsEmpty());
        EXPECT_LT(MaxDifference(solver.x, reference.x), 1e-6);
    }
}

TEST(CNonlinearSolverTest, ASecondSolveStartsFromTheLastIterateUntilReset) {
    const ReferenceQP qp = BuildQP(1004, 6, 9, 2, 0.5, false);
    CNonlinearSolver_QP<Full, Full> solver(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    ASSERT_TRUE(solver.solve().IsEmpty());
    const int first = solver.iter;
    // Gives the later checks their meaning: if the first solve finished without iterating, a warm
    // start could not be told from a cold one.
    EXPECT_GT(first, 3);
    ASSERT_TRUE(solver.solve().IsEmpty());
    // The last iterate already meets the stopping test, so the second solve ends before taking a
    // step.
    EXPECT_EQ(solver.iter, 0);
    // Puts the iterate back to the cold start, with x at 0 and the slacks s at 1. The same path is
    // then followed again, so the iteration count must equal that of the first solve exactly.
    solver.reset(false);
    EXPECT_EQ(solver.status, ERR_NOT_RUN);
    EXPECT_EQ(solver.x.data[0], 0.0);
    EXPECT_EQ(solver.s.data[0], 1.0);
    ASSERT_TRUE(solver.solve().IsEmpty());
    EXPECT_EQ(solver.iter, first);
}

TEST(CNonlinearSolverTest, AnObjectiveOutsideItsDomainOnEveryTrialEndsTheSolve) {
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity and NaN need separate runs: NaN compares false with everything, so a search that
    // merely tests whether the trial value is too large would accept it.
    for (const double wall : {inf, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(wall);
        // At this problem's solution x = 0 the bounds are active. The outcome does not depend on
        // that, because the search never gets a finite value for a trial point.
        Walled solver(SmallQP(3, 0.0, false), wall);
        const t_ErrVal outcome = solver.solve();
        EXPECT_EQ(outcome, (CNonlinearSolverErrorValues<CNonlinearSolverErrorKinds::CCS>::ERR_BACKTRACK));
        EXPECT_EQ(solver.status, outcome);
        EXPECT_STREQ(outcome.what(), "solver aborted; cannot backtrack to point inside the domain");
        // The objective at the start, then 20 trials, each half as far as the one before.
        ASSERT_EQ(solver.trials.size(), 21u);
        const std::vector<double>& start = solver.trials[0];
        // Starts at 2 because trials[0] is the starting point and trials[1] sets the first
        // distance d. The later distances are d/2, d/4 and so on, down to d/2^19 for trials[20].
        for (std::size_t t = 2; t < solver.trials.size(); ++t)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(solver.trials[t][i] - start[i], 0.5 * (solver.trials[t - 1][i] - start[i]),
                            1e-15);
        // After the abort x stays at the last rejected trial and is not put back to the start, so
        // a caller must look at the outcome before using x.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(solver.x.data[i], solver.trials.back()[i]);
    }
}

TEST(CNonlinearSolverTest, ASingularSystemNearTheOptimumCountsAsNearlyOptimal) {
    const ReferenceQP qp = BuildQP(1004, 6, 9, 2, 0.5, false);
    // Measures how many iterations an undisturbed run takes. The failing solver below gets the
    // same data, storage and default tolerances, so it follows the same path until its
    // factorisation is made to fail.
    CNonlinearSolver_QP<CCS, Full> plain(CCS(qp.P), qp.q, CCS(qp.G), qp.h, qp.A, qp.b);
    ASSERT_TRUE(plain.solve().IsEmpty());
    struct Case {
        int failFrom;
        const t_ErrVal& expected;
    };
    // If the undisturbed run ends at iteration 8, the first case fails at iteration 7, close
    // enough to the optimum to be reported as nearly optimal. The second case fails at iteration
    // 0, where the start is still far away, and gives the singular-matrix error.
    for (const Case c : {Case{plain.iter - 1, ERR_NEARLY_OPTIMAL}, Case{0, ERR_SINGULAR_KKT}}) {
        FailingFactor solver(qp, c.failFrom);
        const t_ErrVal outcome = solver.solve();
        EXPECT_EQ(outcome, c.expected) << outcome.what();
        EXPECT_EQ(solver.status, c.expected);
        // The solve stops in the iteration whose factorisation failed, without counting on.
        EXPECT_EQ(solver.iter, c.failFrom);
    }
}

TEST(CNonlinearSolverTest, FailuresAreRecordedInTheStatus) {
    SmallQP qp(3, 0.0, true);
    CNonlinearSolver_QP<Full, Full> negative(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    // Multipliers of inequality rows have to be positive at the start. Since solve() begins from
    // the stored iterate, one bad entry written after construction is enough to make it refuse.
    negative.z.data[1] = -1.0;
    EXPECT_EQ(negative.solve(), ERR_UNSPECIFIED);
    EXPECT_EQ(negative.status, ERR_UNSPECIFIED);

    CNonlinearSolver_QP<Full, Full> limited(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    limited.maxIter = 2;
    EXPECT_EQ(limited.solve(), ERR_MAX_ITERATIONS);
    EXPECT_EQ(limited.status, ERR_MAX_ITERATIONS);
    // A limit of 2 allows the iterations 0 and 1, and iter keeps the number of the last one that
    // ran.
    EXPECT_EQ(limited.iter, 1);
}

TEST(CNonlinearSolverTest, UpperTriangleEntriesOfTheQuadraticAreIgnored) {
    const ReferenceQP qp = BuildQP(1004, 6, 9, 2, 0.5, false);
    const ReferenceSolution reference = LoadReference("small");
    Full lowerWithGarbage(qp.P);
    for (int j = 1; j < 6; ++j)
        for (int i = 0; i < j; ++i)
            lowerWithGarbage(i, j) = 50.0 * (i + 1);
    // Both factorisations are tried, since each reads the matrix in its own way and either could
    // pick up the wrong triangle.
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        CNonlinearSolver_QP<CCS, Full> solver(CCS(lowerWithGarbage), qp.q, CCS(qp.G), qp.h, qp.A, qp.b);
        solver.factorKind = kind;
        Tighten(solver);
        ASSERT_TRUE(solver.solve().IsEmpty());
        EXPECT_LT(MaxDifference(solver.x, reference.x), 1e-6);
    }
}

TEST(CNonlinearSolverTest, ConstantQuadraticTakesNewRowsAndTerms) {
    // The first two problems share their shape, 14 rows for 10 variables and no equalities, so
    // data can be swapped without resizing. The third has 17 rows and 2 equalities and forces new
    // sizes.
    const ReferenceQP first = BuildQP(61, 10, 14, 0, 0.3, false);
    const ReferenceQP second = BuildQP(62, 10, 14, 0, 0.3, false);
    const ReferenceQP other = BuildQP(63, 10, 17, 2, 0.3, false);
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        CNonlinearSolver_QP_const<CCS, Full> solver(CCS(first.P), first.q, CCS(first.G), first.h, first.A,
                                                    first.b, mode);
        Tighten(solver);
        ASSERT_TRUE(solver.solve().IsEmpty());

        // New rows of the same shape, another pattern and another linear term: as a fresh solver.
        solver.setInequalities(CCS(second.G), second.h);
        solver.setLinearTerm(second.q);
        // Replacing data withdraws the old result: status goes back to not run, although x still
        // comes from the earlier solve until solve() is called again.
        EXPECT_EQ(solver.status, ERR_NOT_RUN);
        ASSERT_TRUE(solver.solve().IsEmpty());
        // Pairs P of the first problem with the rows and linear term of the second, because P is
        // what the constant solver keeps across the changes.
        CNonlinearSolver_QP<CCS, Full> fresh(CCS(first.P), second.q, CCS(second.G), second.h, first.A,
                                             first.b);
        Tighten(fresh);
        ASSERT_TRUE(fresh.solve().IsEmpty());
        EXPECT_LT(MaxDifference(solver.x, std::vector<double>(fresh.x.data, fresh.x.data + 10)), 1e-8);
    }

    // Rows of a new shape and equality rows (mode 0 only).
    CNonlinearSolver_QP_const<CCS, Full> solver(CCS(first.P), first.q, CCS(first.G), first.h, first.A,
                                                first.b, 0);
    Tighten(solver);
    // Goes from 14 to 17 rows before any solve. The row count, the multipliers z and the reduced
    // matrix must grow together, otherwise the next factorisation would work with mismatched
    // sizes.
    solver.setInequalities(CCS(other.G), other.h);
    EXPECT_EQ(solver.m, 17);
    EXPECT_EQ(solver.z.n, 17);
    EXPECT_EQ(solver.reducedMatrix.nRow, 17);
    // The solver was built with no equality rows, so this also brings the multipliers y into
    // being, one per row.
    solver.setEqualities(other.A, other.b);
    EXPECT_EQ(solver.p, 2);
    EXPECT_EQ(solver.y.n, 2);
    ASSERT_TRUE(solver.solve().IsEmpty());
    // The comparison solver is dense, so agreement here does not rest on the sparse code under
    // test.
    CNonlinearSolver_QP<Full, Full> fresh(first.P, first.q, other.G, other.h, other.A, other.b);
    Tighten(fresh);
    ASSERT_TRUE(fresh.solve().IsEmpty());
    EXPECT_LT(MaxDifference(solver.x, std::vector<double>(fresh.x.data, fresh.x.data + 10)), 1e-8);
}

TEST(CNonlinearSolverTest, NewRowsWithAnotherPatternAreAnalysedAfresh) {
    // First a box (the Newton block stays diagonal), then coupling rows of the same shape.
    const ReferenceQP coupled = BuildQP(64, 6, 12, 0, 1.0, true);
    Full box(12, 6, 0.0), boxLimits(12, 1, 1.0);
    for (int i = 0; i < 6; ++i) {
        // Rows i and 6 + i together say -1 <= xᵢ <= 1. Each row touches one variable, so no
        // products between different variables arise.
        box(i, i) = 1.0;
        box(6 + i, i) = -1.0;
    }
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        CNonlinearSolver_QP_const<CCS, Full> solver(CCS(coupled.P), coupled.q, CCS(box), boxLimits, coupled.A,
                                                    coupled.b, 0);
        solver.factorKind = kind;
        Tighten(solver);
        ASSERT_TRUE(solver.solve().IsEmpty());
        // The new rows link variables that were independent in the box, so entries appear off the
        // diagonal of the Newton block. An analysis kept from the first solve would have no room
        // for them.
        solver.setInequalities(CCS(coupled.G), coupled.h);
        ASSERT_TRUE(solver.solve().IsEmpty());
        CNonlinearSolver_QP<Full, Full> fresh(coupled.P, coupled.q, coupled.G, coupled.h, coupled.A,
                                              coupled.b);
        Tighten(fresh);
        ASSERT_TRUE(fresh.solve().IsEmpty());
        EXPECT_LT(MaxDifference(solver.x, std::vector<double>(fresh.x.data, fresh.x.data + 6)), 1e-8);
    }
}

TEST(CNonlinearSolverTest, ConstantQuadraticThatCannotBeInvertedIsRefusedWhereTheInverseIsNeeded) {
    using SparseConst = CNonlinearSolver_QP_const<CCS, Full>;
    using DenseConst = CNonlinearSolver_QP_const<Full, Full>;
    SmallQP qp(3, 0.0, false);
    Full indefinite(qp.P), singular(qp.P);
    // P becomes diag(1, -2, 1) here and diag(1, 1, 0) in the next line: the first has an inverse
    // but is not positive definite, the second has no inverse at all.
    indefinite(1, 1) = -2.0;
    singular(2, 2) = 0.0;

    // Mode 2 inverts an indefinite P by LU; a singular one is refused.
    SparseConst inverted(CCS(indefinite), qp.q, CCS(qp.G), qp.h, qp.A, qp.b, 2);
    // The inverse of a diagonal matrix inverts each entry: 1/-2 = -0.5 and 1/1 = 1.
    EXPECT_DOUBLE_EQ(inverted.Pinv(1, 1), -0.5);
    EXPECT_DOUBLE_EQ(inverted.Pinv(0, 0), 1.0);
    try {
        SparseConst refused(CCS(singular), qp.q, CCS(qp.G), qp.h, qp.A, qp.b, 2);
        // Reached only if the constructor did not throw. FAIL() records the failure and returns
        // from the test, so the catch block below does not see it.
        FAIL() << "no exception";
    } catch (const t_ErrVal& e) {
        EXPECT_EQ(e, SparseConst::ConstErrors::ERR_KKT_FACTORIZE);
        EXPECT_STREQ(e.what(), "Unable to factorize KKT system!");
    }
    // Mode 0 needs no inverse, and mode 1 reports the failed factor when it is used.
    SparseConst modeZero(CCS(singular), qp.q, CCS(qp.G), qp.h, qp.A, qp.b, 0);
    // The problem still has a solution without curvature in x₂: its linear term of 0.3 is positive
    // and the bound x₂ >= 0 stops the descent at 0.
    EXPECT_TRUE(modeZero.solve().IsEmpty());
    SparseConst modeOne(CCS(indefinite), qp.q, CCS(qp.G), qp.h, qp.A, qp.b, 1);
    // The constructor succeeds with the indefinite P; the exception comes out of solve(), so
    // callers of mode 1 must be ready for it there.
    EXPECT_THROW(modeOne.solve(), t_ErrVal);
    // The dense instance factorises P in modes 1 and 2 only.
    EXPECT_THROW(DenseConst(indefinite, qp.q, qp.G, qp.h, qp.A, qp.b, 1), t_ErrVal);
    DenseConst denseModeZero(singular, qp.q, qp.G, qp.h, qp.A, qp.b, 0);
    EXPECT_TRUE(denseModeZero.solve().IsEmpty());
}

namespace {

using CNonlinearSolverLogTest = logtest::GlobalLoggerTest;

// Reads back what the logger wrote for the MATH channel at debug level, one string per line.
std::vector<std::string> MathDebugLines(const std::filesystem::path& folder) {
    return logtest::SinkLines(logtest::SinkFile(folder, "MATH=DEBUG"));
}

} // namespace

TEST_F(CNonlinearSolverLogTest, EachSolveWritesOneTableOfIterations) {
    // Has to precede the solves, whose lines are then checked by position from the first one on.
    LogSystem::Instance().Configure("MATH=D");
    SmallQP qp(3, 0.0, false);
    // Already optimal at the start: min ½|x|² without rows or terms.
    Full none(0, 3), empty(0, 1), zero(3, 1, 0.0);
    // With a zero linear term and no rows the starting point x = 0 is the minimum, so the table
    // holds a single row for iteration 0.
    CNonlinearSolver_QP<Full, Full> optimal(qp.P, zero, none, empty, none, empty);
    ASSERT_TRUE(optimal.solve().IsEmpty());
    EXPECT_EQ(optimal.iter, 0);

    CNonlinearSolver_QP<Full, Full> limited(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    // A limit of 0 ends the solve before its first iteration: the two heading lines are written,
    // but no row follows.
    limited.maxIter = 0;
    EXPECT_EQ(limited.solve(), ERR_MAX_ITERATIONS);

    Full noVariables(0, 0);
    CNonlinearSolver_QP<Full, Full> nothing(noVariables, empty, noVariables, empty, noVariables, empty);
    // A problem without variables succeeds at once and writes no table, so it takes up no lines in
    // the log.
    EXPECT_TRUE(nothing.solve().IsEmpty());

    CNonlinearSolver_QP<Full, Full> solved(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    ASSERT_TRUE(solved.solve().IsEmpty());

    const std::vector<std::string> lines = MathDebugLines(logFolder);
    const std::string header = "MATH DEBUG  CNonlinearSolver<U,V>::solve(..)";
    const std::string columns = "MATH DEBUG       pcost      dcost      gap      pres     dres";
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1], columns);
    EXPECT_EQ(lines[2], "MATH DEBUG   0:  0.000e+00  0.000e+00  0.0e+00  0.0e+00  0.0e+00");
    EXPECT_EQ(lines[3], header);
    EXPECT_EQ(lines[4], columns);
    EXPECT_EQ(lines[5], header);
    // A row is the iteration number in two places, two costs with three decimals and three
    // measures with one. A minus sign takes the place of one of the two spaces between columns,
    // hence the one or two spaces allowed.
    const std::regex row(
        R"(MATH DEBUG  [ \d]\d:( {1,2}-?\d\.\d{3}e[+-]\d{2}){2}( {1,2}-?\d\.\de[+-]\d{2}){3})");
    for (std::size_t k = 7; k < lines.size(); ++k)
        EXPECT_TRUE(std::regex_match(lines[k], row)) << lines[k];
    // The rows of the last solve: iterations 0 to iter.
    EXPECT_EQ(lines.size(), 8u + solved.iter);
}

TEST_F(CNonlinearSolverLogTest, ToleranceStudyReportsEachTighterAndLooserSolve) {
    SmallQP qp(3, 0.0, true);
    CNonlinearSolver_QP<Full, Full> solver(qp.P, qp.q, qp.G, qp.h, qp.A, qp.b);
    std::ostringstream messages;
    // The study writes its report to this stream, which lets the test read it as text.
    solver.SetMessageStream(&messages);
    ASSERT_TRUE(solver.toleranceStudy(0).IsEmpty());
    const std::string text = messages.str();
    const std::regex line(
        R"(for tol change ([0-9e.+-]+;){4}\( [0-9e.+-]+, [0-9e.+-]+, [0-9e.+-]+, [0-9e.+-]+\) : 2-err=[0-9e.+-]+, maxerr=[0-9e.+-]+, iter: \d+\n)");
    std::smatch match;
    std::string rest = text;
    int count = 0;
    // Each match is cut off the front together with whatever precedes it, so the loop ends with
    // the text after the last report line in rest.
    while (std::regex_search(rest, match, line)) {
        ++count;
        rest = match.suffix();
    }
    EXPECT_EQ(count, 6) << text;
    // A factor of 0.001 turns 1e-7 into 1e-10, and the relative tolerance of 1e-6 into 1e-9.
    EXPECT_NE(text.find("for tol change 0.001;0.001;0.001;0.001;( 1e-10, 1e-10, 1e-10, 1e-09)"),
              std::string::npos)
        << text;
    // The closing text is 11 characters long, counting the line break.
    EXPECT_EQ(rest.substr(rest.size() - 11), "solve done\n");
    // The study changes the tolerances for its trial solves and must put the original values back
    // at the end.
    EXPECT_DOUBLE_EQ(solver.absTol, 1e-7);
    EXPECT_DOUBLE_EQ(solver.relTol, 1e-6);
}

TEST(CNonlinearSolverTest, TheSameProblemAtAnyScaleOfItsObjectiveGivesTheSameSolution) {
    // The stopping measures are taken in the objective's own units: an objective multiplied by
    // 1e-12 used to pass the absolute gap test at once, with x off by more than 1.
    const ReferenceQP qp = BuildQP(1004, 6, 9, 2, 0.5, false);
    const ReferenceSolution reference = LoadReference("small");
    struct Case {
        double scale;
        const char* name;
    };
    for (const Case c : {Case{1e-12, "1e-12"}, Case{1e-10, "1e-10"}, Case{1e-6, "1e-6"}, Case{1.0, "1"},
                         Case{1e6, "1e6"}, Case{1e12, "1e12"}}) {
        Full P(qp.P), q(qp.q);
        // P and q take the same factor, which leaves the minimiser where it was. Scaling one of
        // them alone would move x away from the stored reference.
        P.Scale(c.scale);
        q.Scale(c.scale);
        // The last member stays empty; the solver factories read only P, q, G, h, A and b.
        ReferenceQP scaled{P, q, qp.G, qp.h, qp.A, qp.b, {}};
        for (const QPVariant& variant : QPVariants(false)) {
            SCOPED_TRACE(testing::Message() << "scale " << c.name << ": " << variant.name);
            for (const bool tight : {false, true}) {
                std::unique_ptr<CCvxSolverBase> solver = variant.make(scaled);
                if (tight)
                    Tighten(*solver);
                const t_ErrVal outcome = solver->solve();
                EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
                EXPECT_LT(MaxDifference(solver->x, reference.x), tight ? 1e-9 : 1e-6) << tight;
                // The multipliers come in the objective's units: those of the unscaled problem,
                // whose largest is about 0.5, times the scale.
                double largest = 0.0;
                for (int i = 0; i < solver->z.n; ++i)
                    largest = std::max(largest, solver->z.data[i] / c.scale);
                // Dividing by the scale brings the multipliers back to the unscaled problem. The
                // wide limits around 0.5 are enough to catch multipliers left in other units,
                // which would be off by a factor of 1e6 or more at the scaled cases.
                EXPECT_GT(largest, 0.1);
                EXPECT_LT(largest, 10.0);
            }
        }
    }
}

TEST(CNonlinearSolverTest, PolynomialRecruitmentIsIndependentOfTheUnitsOfItsWeights) {
    // min Σ|wᵢxᵢ|³ subject to Σ rᵢxᵢ = M, x >= 0 with weights of very different sizes.
    const double r[] = {40.0, 30.0, 50.0}, M = 6.0;
    // A common unit multiplies each wᵢ³ by unit³, a factor that cancels between the numerator and
    // norm. The expected x is therefore the same for the three units.
    for (const double unit : {1e-4, 1.0, 1e4}) {
        SCOPED_TRACE(unit);
        const double w[] = {1.0 * unit, 0.5 * unit, 2.0 * unit};
        Full weights(3, 1), G(3, 3, 0.0), h(3, 1, 0.0), A(1, 3), b(1, 1, M);
        double norm = 0.0;
        for (int i = 0; i < 3; ++i) {
            weights.data[i] = w[i];
            G(i, i) = -1.0;
            A(0, i) = r[i];
            norm += r[i] * std::sqrt(r[i] / (w[i] * w[i] * w[i]));
        }
        CNonlinearSolver_Polynomial<CCS, Full> solver(3.0, weights, CCS(G), h, A, b);
        // This is the cube of the largest weight, (2·unit)³; for a unit of 1e-4 it comes to 8e-12.
        EXPECT_DOUBLE_EQ(solver.ObjectiveScale(), 8.0 * unit * unit * unit);
        solver.feasTol = solver.absTol = solver.relTol = 1e-9;
        solver.dualTol = 1e-3 * 1e-9;
        ASSERT_TRUE(solver.solve().IsEmpty());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(solver.x.data[i], M * std::sqrt(r[i] / (w[i] * w[i] * w[i])) / norm, 1e-6) << i;
    }
}

namespace {

// A convex QP whose Hessian has the given condition number (eigenvalues spread evenly on a log
// scale from 1 down to 1/condition, rotated by a seeded random orthogonal matrix) and whose
// solution is known: x* with two active lower bounds, two active and one inactive general
// inequality row, two equality rows, and strictly positive multipliers of the active rows.
struct IllConditionedQP {
    ReferenceQP qp;
    std::vector<double> x;
};

// Works backwards from the answer: picks x and the multipliers first, then sets h, b and q so that
// the optimality conditions hold at x. As P is positive definite, x is the only solution. The
// order of the random draws is part of the problem: moving or adding one changes what a seed
// stands for.
IllConditionedQP BuildIllConditionedQP(std::uint64_t seed, double condition) {
    const int n = 8, general = 3, p = 2, m = general + n;
    kiv_test::ReferenceGenerator g(seed);
    // An orthogonal Q from Gram-Schmidt on random columns.
    std::vector<std::vector<double>> Q(n, std::vector<double>(n));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            Q[j][i] = g.Uniform(-1.0, 1.0);
        // Takes away the part of vector j along each finished vector k. The dot product uses the
        // already reduced vector, which keeps rounding errors smaller than projecting the original
        // one.
        for (int k = 0; k < j; ++k) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i)
                dot += Q[j][i] * Q[k][i];
            for (int i = 0; i < n; ++i)
                Q[j][i] -= dot * Q[k][i];
        }
        // Holds the squared length; the root is taken when dividing.
        double norm = 0.0;
        for (int i = 0; i < n; ++i)
            norm += Q[j][i] * Q[j][i];
        for (int i = 0; i < n; ++i)
            Q[j][i] /= std::sqrt(norm);
    }
    IllConditionedQP out;
    ReferenceQP& qp = out.qp;
    qp.P = Full(n, n, 0.0);
    for (int k = 0; k < n; ++k) {
        // Runs from 1 at k = 0 to 1/condition at k = 7 in equal ratios. For a condition of 1e6
        // each value is about 0.139 times the one before.
        const double lambda = std::pow(condition, -static_cast<double>(k) / (n - 1));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                qp.P(i, j) += lambda * Q[k][i] * Q[k][j];
    }
    out.x.resize(n);
    // The first two components sit on their lower bound. The others are at least 0.2, so their
    // bounds are clearly inactive.
    for (int j = 0; j < n; ++j)
        out.x[j] = j < 2 ? 0.0 : g.Uniform(0.2, 1.0);
    qp.G = Full(m, n, 0.0);
    qp.h = Full(m, 1, 0.0);
    std::vector<double> z(m, 0.0);
    for (int i = 0; i < general; ++i) {
        double gx = 0.0;
        for (int j = 0; j < n; ++j) {
            qp.G(i, j) = g.Uniform(-1.0, 1.0);
            gx += qp.G(i, j) * out.x[j];
        }
        const bool active = i < 2;
        // An active row gets no slack and a positive multiplier, an inactive one a slack of 0.5
        // and a multiplier of 0, so that slack times multiplier is 0 in each row.
        qp.h(i, 0) = gx + (active ? 0.0 : 0.5);
        z[i] = active ? g.Uniform(0.5, 1.5) : 0.0;
    }
    // The lower bounds x >= 0, written -x <= 0; active on the first two components.
    for (int j = 0; j < n; ++j) {
        qp.G(general + j, j) = -1.0;
        z[general + j] = j < 2 ? g.Uniform(0.5, 1.5) : 0.0;
    }
    qp.A = Full(p, n, 0.0);
    qp.b = Full(p, 1, 0.0);
    std::vector<double> y(p);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < n; ++j) {
            qp.A(i, j) = g.Uniform(-1.0, 1.0);
            qp.b(i, 0) += qp.A(i, j) * out.x[j];
        }
        // Multipliers of equality rows may have either sign, unlike those of the inequalities.
        y[i] = g.Uniform(-1.0, 1.0);
    }
    // q from stationarity: P·x + q + Aᵀy + Gᵀz = 0.
    qp.q = Full(n, 1, 0.0);
    for (int j = 0; j < n; ++j) {
        double total = 0.0;
        for (int i = 0; i < n; ++i)
            total += qp.P(j, i) * out.x[i];
        for (int i = 0; i < p; ++i)
            total += qp.A(i, j) * y[i];
        for (int i = 0; i < m; ++i)
            total += qp.G(i, j) * z[i];
        qp.q(j, 0) = -total;
    }
    return out;
}

} // namespace

TEST(CNonlinearSolverTest, IllConditionedHessiansAreSolvedToTheKnownSolution) {
    // Late in the iteration the reduced KKT block of such a problem loses definiteness to rounding
    // alone; at condition 1e9 with tight tolerances every variant used to stop with "nearly
    // optimal" although the answer was within 5e-9. With default tolerances the error of x is
    // bounded by the weak directions of the Hessian (about 1e-3 at condition 1e12).
    for (const double condition : {1e6, 1e9, 1e12}) {
        for (const std::uint64_t seed : {2001u, 2002u, 2003u}) {
            const IllConditionedQP problem = BuildIllConditionedQP(seed, condition);
            // Called with false, which leaves out the modes 1 and 2 of the sparse constant solver,
            // as these problems have equality rows.
            for (const QPVariant& variant : QPVariants(false)) {
                for (const bool tight : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "condition " << condition << ", seed " << seed << ", "
                                                    << variant.name << (tight ? ", tight" : ""));
                    std::unique_ptr<CCvxSolverBase> solver = variant.make(problem.qp);
                    if (tight)
                        Tighten(*solver);
                    const t_ErrVal outcome = solver->solve();
                    EXPECT_TRUE(outcome.IsEmpty()) << outcome.what() << " after " << solver->iter;
                    EXPECT_LT(MaxDifference(solver->x, problem.x), tight ? 1e-6 : 1e-2);
                }
            }
        }
    }
}

TEST(CNonlinearSolverTest, ToleranceBeyondReachAnswersTheBestIterateAsNearlyOptimal) {
    // Tolerances of 1e-13 are beyond what these problems allow in double precision. A run that cannot
    // meet them answers the iterate closest to them as nearly optimal; it used to stop with
    // "singular KKT matrix" or to drift on to the iteration limit with x off by 1e24.
    for (const double condition : {1e9, 1e12}) {
        for (const std::uint64_t seed : {3005u, 3018u}) {
            const IllConditionedQP problem = BuildIllConditionedQP(seed, condition);
            for (const QPVariant& variant : QPVariants(false)) {
                SCOPED_TRACE(testing::Message()
                             << "condition " << condition << ", seed " << seed << ", " << variant.name);
                std::unique_ptr<CCvxSolverBase> solver = variant.make(problem.qp);
                // Two orders of magnitude tighter than Tighten() asks for.
                solver->feasTol = solver->dualTol = solver->absTol = solver->relTol = 1e-13;
                const t_ErrVal outcome = solver->solve();
                // Which of the two outcomes appears may depend on the variant and its rounding, so
                // both count; the accuracy of x is demanded in either case.
                EXPECT_TRUE(outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL) << outcome.what();
                EXPECT_EQ(solver->status, outcome);
                EXPECT_LT(MaxDifference(solver->x, problem.x), 1e-6);
            }
        }
    }
}
