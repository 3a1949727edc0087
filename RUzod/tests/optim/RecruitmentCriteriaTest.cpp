// The recruitment criteria, dense and sparse, against reference solutions of an independent
// solver (tools/make_recruitment_reference.py) and against closed forms, and their outcomes.

#include "RUzod/ErrorValues.h"
#include "RUzod/optim/CConicSolver.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"
#include "RUzod/tests/RecruitmentRecords.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using DArid::CMuscleRecruitment;
using kiv_test::HandRecord;
using kiv_test::RecruitmentVectors;
using Vec = CMuscleRecruitment::Vec;

namespace {

// The solver tolerance the recruitment operation sets, and a tight one. At either the objective
// and every variable lie within 1e-5 of the reference, also activities at a bound with a small
// multiplier.
constexpr double kRecruitmentTolerance = 1e-6;
// Used on its own where a test checks to 1e-6 or compares two solvers with each other, so that the
// solver's own stopping error stays well below the allowed difference.
constexpr double kTightTolerance = 1e-9;

// A record of the reference file with the vectors the recruitment would give its criteria.
struct LoadedRecord {
    // Held by pointer, so the record keeps its address when a LoadedRecord is returned or moved;
    // the criteria are constructed from *record.
    std::unique_ptr<HandRecord> record;
    RecruitmentVectors v;
    // Coefficients of the auxiliary terms ½qᵢxᵢ² + lᵢxᵢ. The linear and quadratic criteria ignore
    // the values but take the length of their zero vector from l, so a hand-made record must size
    // both vectors even when it has no auxiliary terms.
    Vec q, l;
};

// The reference reader hands out doubles for index lists too. The conversion cuts off any
// fraction, so it is meant only for entries that are whole numbers.
std::vector<int> Ints(const std::vector<double>& values) {
    return std::vector<int>(values.begin(), values.end());
}

// Rows and cones are found by probing numbered keys, and the bounds are taken from the file as
// index and value lists. The tests with hand-made records let RecruitmentVectors::For work the
// bounds out from the variable kinds instead.
LoadedRecord Load(const ReferenceRecord& ref) {
    LoadedRecord loaded;
    const std::vector<int> kinds = Ints(ref.at("kinds"));
    // The record stores no equation count; the length of the right-hand side gives it, and A is
    // passed on flat, equation after equation.
    const int equations = static_cast<int>(ref.at("b").size());
    loaded.record = std::make_unique<HandRecord>(kinds, equations, ref.at("A"), ref.at("b"));
    HandRecord& r = *loaded.record;
    // The numbering must start at 0 and have no gaps, since the loop ends at the first missing
    // key. With eq0Idx and eq2Idx but no eq1Idx, only row 0 would be loaded. The inequality and
    // cone loops below follow the same rule.
    for (int k = 0; ref.values.count("eq" + std::to_string(k) + "Idx"); ++k) {
        const std::string p = "eq" + std::to_string(k);
        // Each right-hand side is stored as a list of one number, hence the [0].
        r.equalityRows.push_back(
            HandRecord::MakeRow(Ints(ref.at(p + "Idx")), ref.at(p + "Coef"), ref.at(p + "Rhs")[0]));
    }
    for (int k = 0; ref.values.count("ineq" + std::to_string(k) + "Idx"); ++k) {
        const std::string p = "ineq" + std::to_string(k);
        r.inequalityRows.push_back(
            HandRecord::MakeRow(Ints(ref.at(p + "Idx")), ref.at(p + "Coef"), ref.at(p + "Rhs")[0]));
    }
    // A cone carries lists of angles and axes and an offset in place of the coefficients and the
    // right-hand side of a row.
    for (int k = 0; ref.values.count("cone" + std::to_string(k) + "Idx"); ++k) {
        const std::string p = "cone" + std::to_string(k);
        r.cones.push_back(HandRecord::MakeCone(Ints(ref.at(p + "Idx")), ref.at(p + "Angles"),
                                               ref.at(p + "Axes"), ref.at(p + "Offset")));
    }
    loaded.v.weights = RecruitmentVectors::Doubles(ref.at("w"));
    loaded.v.lowerIndices = RecruitmentVectors::Ints(Ints(ref.at("lowerIdx")));
    loaded.v.lowerValues = RecruitmentVectors::Doubles(ref.at("lowerVal"));
    loaded.v.upperIndices = RecruitmentVectors::Ints(Ints(ref.at("upperIdx")));
    loaded.v.upperValues = RecruitmentVectors::Doubles(ref.at("upperVal"));
    loaded.q = RecruitmentVectors::Doubles(ref.at("q"));
    loaded.l = RecruitmentVectors::Doubles(ref.at("l"));
    return loaded;
}

// One criterion as the recruitment operation constructs it (the selection table), dense or
// sparse, with the sparse solver's factorisation chosen by multifrontal.
struct Criterion {
    // Also the key of the expected values, "x_" and "f_" in front of it, and what the tests below
    // branch on: "linear" is skipped in one of them and the prefix "poly" selects other weights or
    // a power. A renamed label has to change in all these places.
    std::string label; // the reference's name of the problem
    // The dense forms have no factorisation to choose and ignore multifrontal.
    std::function<std::unique_ptr<CMuscleRecruitment>(const LoadedRecord&, bool sparse, bool multifrontal,
                                                      double tolerance)>
        make;
    // Evaluates the criterion from the activities alone, so the value compared with the reference
    // does not depend on anything the solver reports about itself.
    std::function<double(const LoadedRecord&, const Vec&)> objective;
};

// The dense and sparse classes take the same leading arguments, and the sparse ones two more at
// the end. q and l are parameters and not read from r, because the three criteria built here
// differ only in what they pass for them.
template <class Dense, class Sparse>
std::unique_ptr<CMuscleRecruitment> MakeLQ(const LoadedRecord& r, bool sparse, bool multifrontal,
                                           double tolerance, const Vec& q, const Vec& l) {
    const RecruitmentVectors& v = r.v;
    if (sparse)
        return std::make_unique<Sparse>(*r.record, q, l, v.lowerValues, v.lowerIndices, v.upperValues,
                                        v.upperIndices, tolerance, multifrontal, 1);
    return std::make_unique<Dense>(*r.record, q, l, v.lowerValues, v.lowerIndices, v.upperValues,
                                   v.upperIndices, tolerance);
}

// Minimises Σ ½qᵢxᵢ² + lᵢxᵢ. The linear criterion passes the weights as l with a zero q, the
// quadratic one the weights as q with a zero l, and "quadaux" the weights as q together with the
// record's own l.
std::unique_ptr<CMuscleRecruitment> MakeLinearQuadratic(const LoadedRecord& r, bool sparse, bool multifrontal,
                                                        double tolerance, const Vec& q, const Vec& l) {
    return MakeLQ<DArid::CMuscleRecruitmentLinearQuadratic, DArid::CMuscleRecruitmentLinearQuadratic_sparse>(
        r, sparse, multifrontal, tolerance, q, l);
}

// The auxiliary vectors r.q and r.l are not passed on, so the polynomial criteria see only the
// weights and the bounds.
std::unique_ptr<CMuscleRecruitment> MakePolynomial(const LoadedRecord& r, bool sparse, bool multifrontal,
                                                   double tolerance, double power) {
    const RecruitmentVectors& v = r.v;
    if (sparse)
        return std::make_unique<DArid::CMuscleRecruitmentPolynomial_sparse>(
            *r.record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, power,
            tolerance, multifrontal, 1);
    return std::make_unique<DArid::CMuscleRecruitmentPolynomial>(
        *r.record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, power, tolerance);
}

// The term receives the index as well as the value, so a criterion can look up the coefficient
// that belongs to the variable. An empty vector sums to 0.
double Sum(const Vec& x, const std::function<double(int, double)>& term) {
    double sum = 0.0;
    for (int i = 0; i < x.n; ++i)
        sum += term(i, x.data[i]);
    return sum;
}

// Eight criteria: four named ones and the polynomials of power 2 to 5. Each test that loops over
// this list covers a new entry at once, but the entry also needs x_ and f_ values in the reference
// file and a branch in the closed-form test.
std::vector<Criterion> Criteria() {
    std::vector<Criterion> list;
    // The return type is spelled out because the two branches return pointers to different
    // classes, from which a lambda cannot deduce one common type.
    list.push_back({"aux",
                    [](const LoadedRecord& r, bool sparse, bool multifrontal,
                       double tolerance) -> std::unique_ptr<CMuscleRecruitment> {
                        const RecruitmentVectors& v = r.v;
                        if (sparse)
                            return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux_sparse>(
                                *r.record, v.weights, r.q, r.l, v.lowerValues, v.lowerIndices, v.upperValues,
                                v.upperIndices, tolerance, multifrontal, 1);
                        return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux>(
                            *r.record, v.weights, r.q, r.l, v.lowerValues, v.lowerIndices, v.upperValues,
                            v.upperIndices, tolerance);
                    },
                    [](const LoadedRecord& r, const Vec& x) {
                        // The min-max part is the largest weighted activity: weights (1, 2) with
                        // activities (0.5, 0.3) give max(0.5, 0.6) = 0.6. The auxiliary terms are
                        // added on top of it.
                        double t = 0.0;
                        for (int i = 0; i < x.n; ++i)
                            t = std::max(t, std::fabs(r.v.weights.data[i] * x.data[i]));
                        return t + Sum(x, [&](int i, double xi) {
                                   return 0.5 * r.q.data[i] * xi * xi + r.l.data[i] * xi;
                               });
                    }});
    list.push_back({"linear",
                    [](const LoadedRecord& r, bool sparse, bool multifrontal, double tolerance) {
                        // A zero quadratic part of the full length turns the linear-quadratic
                        // solver into a purely linear one, with the weights as costs.
                        return MakeLinearQuadratic(r, sparse, multifrontal, tolerance, Vec(r.l.n, 1, 0.0),
                                                   r.v.weights);
                    },
                    [](const LoadedRecord& r, const Vec& x) {
                        return Sum(x, [&](int i, double xi) { return r.v.weights.data[i] * xi; });
                    }});
    list.push_back({"quadratic",
                    [](const LoadedRecord& r, bool sparse, bool multifrontal, double tolerance) {
                        // The weights enter as the diagonal of the quadratic part, which brings in
                        // the factor ½ that the objective below repeats.
                        return MakeLinearQuadratic(r, sparse, multifrontal, tolerance, r.v.weights,
                                                   Vec(r.l.n, 1, 0.0));
                    },
                    [](const LoadedRecord& r, const Vec& x) {
                        return Sum(x, [&](int i, double xi) { return 0.5 * r.v.weights.data[i] * xi * xi; });
                    }});
    list.push_back({"quadaux",
                    [](const LoadedRecord& r, bool sparse, bool multifrontal, double tolerance) {
                        // The weights take the place of the record's q, so of the auxiliary
                        // vectors only l has an effect here.
                        return MakeLinearQuadratic(r, sparse, multifrontal, tolerance, r.v.weights, r.l);
                    },
                    [](const LoadedRecord& r, const Vec& x) {
                        return Sum(x, [&](int i, double xi) {
                            return 0.5 * r.v.weights.data[i] * xi * xi + r.l.data[i] * xi;
                        });
                    }});
    // The power is captured by value because the lambdas outlive the loop variable. The objective
    // has no factor 1/p, and the absolute value keeps the odd powers from turning negative for a
    // variable below 0.
    for (int power = 2; power <= 5; ++power)
        list.push_back({"poly" + std::to_string(power),
                        [power](const LoadedRecord& r, bool sparse, bool multifrontal, double tolerance) {
                            return MakePolynomial(r, sparse, multifrontal, tolerance, power);
                        },
                        [power](const LoadedRecord& r, const Vec& x) {
                            return Sum(x, [&](int i, double xi) {
                                return r.v.weights.data[i] * std::pow(std::fabs(xi), power);
                            });
                        }});
    return list;
}

// Gives 0 for an empty vector, so callers that divide by it or need a least scale have to set a
// floor themselves.
double MaxAbs(const std::vector<double>& values) {
    double m = 0.0;
    for (double v : values)
        m = std::max(m, std::fabs(v));
    return m;
}

} // namespace

// Runs 5 records with 8 criteria, 3 forms and 2 tolerances, 240 solves in all, and checks both the
// objective and the single activities. The objective alone could agree while the activities differ
// along a flat direction, and the activities alone would not show how much a deviation costs.
TEST(RecruitmentCriteriaTest, EveryCriterionDenseAndSparseMatchesTheIndependentSolver) {
    const std::vector<ReferenceRecord> refs = readReferenceRecords("recruitment_reference.txt", "record");
    // Without this check a short or empty file would make the loops below run less often, or not
    // at all, and the test would still pass.
    ASSERT_EQ(refs.size(), 5u);
    for (const ReferenceRecord& ref : refs) {
        const LoadedRecord loaded = Load(ref);
        for (const Criterion& criterion : Criteria()) {
            const std::vector<double>& expected = ref.at("x_" + criterion.label);
            const double expectedObjective = ref.at("f_" + criterion.label)[0];
            // The allowed error is absolute for activities up to 1 and relative above. If the
            // largest expected value is 250, each variable may be off by 250 · 1e-5 = 2.5e-3, also
            // the small ones.
            const double scale = std::max(1.0, MaxAbs(expected));
            struct Form {
                const char* name;
                bool sparse, multifrontal;
            };
            for (const Form form : {Form{"dense", false, false}, Form{"sparse", true, false},
                                    Form{"sparse multifrontal", true, true}}) {
                for (const double tolerance : {kRecruitmentTolerance, kTightTolerance}) {
                    // std::to_string prints six decimals, so a run at the tight tolerance shows up
                    // in the trace as 0.000000 and the other as 0.000001.
                    SCOPED_TRACE(ref.words[0] + " " + criterion.label + " " + form.name + " at " +
                                 std::to_string(tolerance));
                    auto solver = criterion.make(loaded, form.sparse, form.multifrontal, tolerance);
                    const t_ErrVal outcome = solver->Solve();
                    ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
                    // Must hold before the loop below, which uses the solver's length to index the
                    // expected values.
                    ASSERT_EQ(solver->solution.n, static_cast<int>(expected.size()));
                    EXPECT_NEAR(criterion.objective(loaded, solver->solution), expectedObjective,
                                1e-5 * std::max(1.0, std::fabs(expectedObjective)));
                    for (int i = 0; i < solver->solution.n; ++i)
                        EXPECT_NEAR(solver->solution.data[i], expected[static_cast<std::size_t>(i)],
                                    1e-5 * scale)
                            << "variable " << i;
                }
            }
        }
    }
}

// With one equation the optimum can be written down: setting the derivative of wᵢxᵢ^p proportional
// to the moment arm cᵢ gives xᵢ proportional to (cᵢ/wᵢ)^(1/(p-1)), and the equation fixes the
// common factor.
TEST(RecruitmentCriteriaTest, ActivitiesOnOneEquationFollowTheClosedForms) {
    // One joint moment M carried by muscles of moment arms c with unequal weights w, activities
    // at least 0, no auxiliary terms.
    struct Case {
        std::vector<double> c, w;
        double M;
    };
    // In the first case the ratios c/w are 40 and 12.5, in the second about 6.7, 180 and 30. The
    // best muscle is thus the first one in one case and the middle one in the other, and no two
    // ratios tie.
    for (const Case& c :
         {Case{{40.0, 25.0}, {1.0, 2.0}, 6.0}, Case{{10.0, 90.0, 30.0}, {1.5, 0.5, 1.0}, 20.0}}) {
        const int n = static_cast<int>(c.c.size());
        LoadedRecord loaded;
        loaded.record = std::make_unique<HandRecord>(std::vector<int>(c.c.size(), DArid::kMuscle), 1, c.c,
                                                     std::vector<double>{c.M});
        loaded.v = RecruitmentVectors::For(*loaded.record, c.w);
        // With zero auxiliary terms "aux" becomes the plain min-max criterion and "quadaux" the
        // same problem as "quadratic", which is why expected() can treat these two alike.
        loaded.q = loaded.l = Vec(n, 1, 0.0);
        // The activities proportional to the shares sᵢ, scaled to carry M.
        auto carry = [&](const std::function<double(int)>& share) {
            double moment = 0.0;
            for (int i = 0; i < n; ++i)
                moment += c.c[i] * share(i);
            std::vector<double> x(c.c.size());
            for (int i = 0; i < n; ++i)
                x[i] = c.M / moment * share(i);
            return x;
        };
        // The cost of a unit of moment is wᵢ/cᵢ, so the cheapest muscle has the largest c/w. A tie
        // would make the linear optimum ambiguous and the expected values meaningless.
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (c.c[i] / c.w[i] > c.c[best] / c.w[best])
                best = i;
        auto expected = [&](const std::string& label) {
            if (label == "aux") // min-max: equal weighted activities
                return carry([&](int i) { return 1.0 / c.w[i]; });
            // In the first case the muscle of arm 40 carries everything: 6/40 = 0.15, and the
            // other stays at 0.
            if (label == "linear") // all on the cheapest moment
                return carry([&](int i) { return i == best ? 1.0 : 0.0; });
            if (label == "quadratic" || label == "quadaux")
                return carry([&](int i) { return c.c[i] / c.w[i]; });
            // Whatever is left here must be called "poly" and a number, because the text after the
            // fourth character is parsed as the power. For "poly3" in the first case the shares
            // are √40 ≈ 6.32 and √12.5 ≈ 3.54, which gives activities of about 0.111 and 0.062.
            const double power = std::stod(label.substr(4)); // Σ wᵢxᵢ^p
            return carry([&](int i) { return std::pow(c.c[i] / c.w[i], 1.0 / (power - 1.0)); });
        };
        for (const Criterion& criterion : Criteria()) {
            const std::vector<double> x = expected(criterion.label);
            for (const auto& [sparse, tolerance] :
                 {std::pair{false, kRecruitmentTolerance}, std::pair{true, kRecruitmentTolerance},
                  std::pair{false, kTightTolerance}, std::pair{true, kTightTolerance}}) {
                SCOPED_TRACE(std::to_string(n) + " muscles, " + criterion.label +
                             (sparse ? " sparse" : " dense") + " at " + std::to_string(tolerance));
                auto solver = criterion.make(loaded, sparse, false, tolerance);
                const t_ErrVal outcome = solver->Solve();
                ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
                // The scale has no floor of 1 here: the activities are well below 1, and an
                // absolute 1e-5 would be a looser check than in the reference test.
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(solver->solution.data[i], x[static_cast<std::size_t>(i)], 1e-5 * MaxAbs(x));
            }
        }
    }
}

// With no upper bounds to blame, there is nothing to relax and no fallback to min-max strict, so
// the solver's own error has to come through.
TEST(RecruitmentCriteriaTest, AFailedSolveWithoutUpperBoundsAnswersTheSolversErrorAndKeepsTheSolutionZero) {
    // Two pulling muscles cannot produce a negative moment.
    LoadedRecord loaded;
    // The equation x₀ + 2x₁ = -1 has no solution with both activities at least 0.
    loaded.record = std::make_unique<HandRecord>(std::vector<int>{3, 3}, 1, std::vector<double>{1.0, 2.0},
                                                 std::vector<double>{-1.0});
    loaded.v = RecruitmentVectors::For(*loaded.record, {1.0, 1.0});
    loaded.q = loaded.l = Vec(2, 1, 0.0);
    for (const Criterion& criterion : Criteria()) {
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(criterion.label + (sparse ? " sparse" : " dense"));
            auto solver = criterion.make(loaded, sparse, false, kRecruitmentTolerance);
            const t_ErrVal outcome = solver->Solve();
            EXPECT_TRUE(outcome.IsError());
            EXPECT_FALSE(DArid::IsAcceptedOutcome(outcome));
            EXPECT_FALSE(outcome == DArid::ERR_INFEASIBLE_UPPER_BOUNDS);
            // Compared exactly, not within a tolerance: a last iterate of the failed solver,
            // however small, must not be left in the solution.
            EXPECT_EQ(solver->solution.data[0], 0.0);
            EXPECT_EQ(solver->solution.data[1], 0.0);
        }
    }
}

// A caller may use the solution of a nearly optimal solve. What makes it acceptable is the error
// value itself and not its wording.
TEST(RecruitmentCriteriaTest, NearlyOptimalCountsAsSuccessByIdentityNotByText) {
    EXPECT_TRUE(DArid::IsAcceptedOutcome(t_ErrVal()));
    EXPECT_TRUE(DArid::IsAcceptedOutcome(RUzod::Opt::ERR_NEARLY_OPTIMAL));
    // The conic solver's value shares the record.
    EXPECT_TRUE(DArid::IsAcceptedOutcome(RUzod::Opt::CConicSolverErrorValues::ERR_NEARLY_OPTIMAL));
    // A new value made from the same text has to be refused; a comparison of the texts would
    // accept it.
    EXPECT_FALSE(DArid::IsAcceptedOutcome(t_ErrVal(RUzod::Opt::ERR_NEARLY_OPTIMAL.what())));
    EXPECT_FALSE(DArid::IsAcceptedOutcome(RUzod::Opt::ERR_MAX_ITERATIONS));
}

// The parameters are not refused at construction: both objects are built with the bad values, and
// the error is read from Solve.
TEST(RecruitmentCriteriaTest, APolynomialNeedsAPositivePowerAndWeightsOfAtLeastZero) {
    // The equation x₀ + 2x₁ = 1 can be met by non-negative activities, so an error below can only
    // stem from the power or the weight.
    HandRecord record({3, 3}, 1, {1.0, 2.0}, {1.0});
    struct Case {
        double power, weight;
        bool valid;
    };
    // The NaN case needs care in the check: every ordered comparison with NaN is false, so asking
    // only whether a weight is below 0 would let it pass. A weight of 0 is valid and makes the
    // second muscle free of cost.
    for (const Case c : {Case{3.0, 1.0, true}, Case{0.0, 1.0, false}, Case{-2.0, 1.0, false},
                         Case{3.0, -1.0, false}, Case{3.0, std::nan(""), false}, Case{3.0, 0.0, true}}) {
        SCOPED_TRACE(std::to_string(c.power) + " " + std::to_string(c.weight));
        const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, c.weight});
        DArid::CMuscleRecruitmentPolynomial dense(record, v.weights, v.lowerValues, v.lowerIndices,
                                                  v.upperValues, v.upperIndices, c.power,
                                                  kRecruitmentTolerance);
        DArid::CMuscleRecruitmentPolynomial_sparse sparse(record, v.weights, v.lowerValues, v.lowerIndices,
                                                          v.upperValues, v.upperIndices, c.power,
                                                          kRecruitmentTolerance, false, 1);
        // The casts to the base class give the list a single element type, which the range-based
        // loop needs.
        for (CMuscleRecruitment* criterion :
             {static_cast<CMuscleRecruitment*>(&dense), static_cast<CMuscleRecruitment*>(&sparse)}) {
            const t_ErrVal outcome = criterion->Solve();
            // Checks both directions: a bad parameter must give exactly this error, and a good one
            // must not.
            EXPECT_EQ(outcome == DArid::ERR_MALFORMED_RECRUITMENT, !c.valid);
            if (c.valid) {
                EXPECT_TRUE(outcome.IsEmpty()) << outcome.what();
            }
        }
    }
}

TEST(RecruitmentCriteriaTest, AFailedSolveWithUpperBoundsFallsBackToMinMaxStrictAndSaysSo) {
    // Two muscles of arm 1 must carry a moment of 1 while each may reach 0.1 only. Without the
    // upper bounds min-max strict shares the load by its fallback weights: unit weights for the
    // auxiliary, linear and quadratic criteria, the criterion's weights (1, 2) for the polynomial.
    LoadedRecord loaded;
    loaded.record = std::make_unique<HandRecord>(std::vector<int>{3, 3}, 1, std::vector<double>{1.0, 1.0},
                                                 std::vector<double>{1.0});
    // Lower bound 0 and upper bound 0.1 for the muscles. Together they reach a moment of 0.2 at
    // most, so each criterion fails first and then falls back.
    loaded.v = RecruitmentVectors::For(*loaded.record, {1.0, 2.0}, 0.0, 0.1);
    loaded.q = loaded.l = Vec(2, 1, 0.0);
    for (const Criterion& criterion : Criteria()) {
        const bool polynomial = criterion.label.rfind("poly", 0) == 0;
        // Min-max makes the weighted activities equal. With weights (1, 2) that means x₀ = 2x₁,
        // and x₀ + x₁ = 1 gives 2/3 and 1/3; with unit weights both are 0.5.
        const double x0 = polynomial ? 2.0 / 3.0 : 0.5;
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(criterion.label + (sparse ? " sparse" : " dense"));
            auto solver = criterion.make(loaded, sparse, false, kRecruitmentTolerance);
            // The replaced criterion never reads as a success.
            EXPECT_TRUE(solver->Solve() == DArid::ERR_INFEASIBLE_UPPER_BOUNDS);
            // The fallback's activities are kept although they lie above the bound of 0.1, so a
            // caller can see by how much the muscles are overloaded.
            EXPECT_NEAR(solver->solution.data[0], x0, 1e-5);
            EXPECT_NEAR(solver->solution.data[1], 1.0 - x0, 1e-5);
        }
    }
}

TEST(RecruitmentCriteriaTest, ASparseFallbackKeepsTheReactionsUpperBoundsAndAFailedOneLeavesTheFirstError) {
    // A non-positive reaction alone would have to carry a positive load on the second equation.
    LoadedRecord loaded;
    // The equations separate: x₀ = 0.5 for the muscle and x₁ = 1 for the reaction, which may not
    // be positive.
    loaded.record = std::make_unique<HandRecord>(
        std::vector<int>{3, -1}, 2, std::vector<double>{1.0, 0.0, 0.0, 1.0}, std::vector<double>{0.5, 1.0});
    loaded.v = RecruitmentVectors::For(*loaded.record, {1.0});
    loaded.q = loaded.l = Vec(2, 1, 0.0);
    // The only upper bound is the reaction's, as the muscle gets none. It makes the fallback run
    // at all.
    ASSERT_EQ(loaded.v.upperIndices.n, 1);
    for (const Criterion& criterion : Criteria()) {
        SCOPED_TRACE(criterion.label);
        auto solver = criterion.make(loaded, true, false, kRecruitmentTolerance);
        const t_ErrVal outcome = solver->Solve();
        EXPECT_TRUE(outcome.IsError());
        // Had the fallback dropped the reaction's bound as well, x = (0.5, 1) would solve the
        // equations and this error would be returned.
        EXPECT_FALSE(outcome == DArid::ERR_INFEASIBLE_UPPER_BOUNDS);
        // This error belongs to the min-max solver behind the fallback. Seeing it would mean that
        // the second failure had replaced the first.
        EXPECT_FALSE(outcome == DArid::CMuscleRecruitmentIterativeMinMax_sparse::ERR_MAX_SETBACKS);
        EXPECT_EQ(solver->solution.data[0], 0.0);
        EXPECT_EQ(solver->solution.data[1], 0.0);
    }
}

TEST(RecruitmentCriteriaTest, TheDenseFormsHonourTheForceConstraintsOfTheRecord) {
    // Two equal muscles share a moment of 1; a force-constraint row keeps muscle 0 at most 0.2
    // and an equality row ties a free reaction to muscle 1.
    LoadedRecord loaded;
    loaded.record = std::make_unique<HandRecord>(
        std::vector<int>{3, 3, 2}, 1, std::vector<double>{1.0, 1.0, 0.0}, std::vector<double>{1.0});
    // Without this row the muscles would take 0.5 each, so it is active at the optimum: x₀ = 0.2
    // and x₁ = 1 - 0.2 = 0.8.
    loaded.record->inequalityRows.push_back(HandRecord::MakeRow({0}, {1.0}, 0.2));
    // Reads x₂ - 2x₁ = 0, hence x₂ = 2 · 0.8 = 1.6. The indices are given out of order on purpose
    // of the row's form: the coefficients belong to them by position.
    loaded.record->equalityRows.push_back(HandRecord::MakeRow({2, 1}, {1.0, -2.0}, 0.0));
    loaded.v = RecruitmentVectors::For(*loaded.record, {1.0, 1.0});
    loaded.q = loaded.l = Vec(3, 1, 0.0);
    for (const Criterion& criterion : Criteria()) {
        if (criterion.label == "linear")
            continue; // equal costs: every split is optimal
        SCOPED_TRACE(criterion.label);
        auto solver = criterion.make(loaded, false, false, kTightTolerance);
        const t_ErrVal outcome = solver->Solve();
        ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
        EXPECT_NEAR(solver->solution.data[0], 0.2, 1e-6);
        EXPECT_NEAR(solver->solution.data[1], 0.8, 1e-6);
        EXPECT_NEAR(solver->solution.data[2], 1.6, 1e-6);
    }
}

// The objective has no say here because the equations leave a single point, so each criterion has
// to return the same reactions even with no muscle to weight.
TEST(RecruitmentCriteriaTest, ARecordOfReactionsOnlyIsSolvedToEquilibrium) {
    // No muscles: a free reaction and a sign-restricted one on two equations that fix both.
    struct Case {
        int kind;
        double x1;
    };
    for (const Case c : {Case{DArid::kReactionNonNegative, 2.0}, Case{DArid::kReactionNonPositive, -2.0}}) {
        LoadedRecord loaded;
        // The equations are x₀ + x₁ = 1 + c.x1 and 2x₁ = 2 · c.x1. For c.x1 = -2 the right-hand
        // sides are -1 and -4, which gives x₁ = -2 and x₀ = 1.
        loaded.record = std::make_unique<HandRecord>(std::vector<int>{2, c.kind}, 2,
                                                     std::vector<double>{1.0, 1.0, 0.0, 2.0},
                                                     std::vector<double>{1.0 + c.x1, 2.0 * c.x1});
        loaded.v = RecruitmentVectors::For(*loaded.record, {});
        loaded.q = loaded.l = Vec(2, 1, 0.0);
        for (const Criterion& criterion : Criteria()) {
            for (bool sparse : {false, true}) {
                SCOPED_TRACE(std::to_string(c.kind) + " " + criterion.label +
                             (sparse ? " sparse" : " dense"));
                auto solver = criterion.make(loaded, sparse, false, kTightTolerance);
                const t_ErrVal outcome = solver->Solve();
                ASSERT_TRUE(outcome.IsEmpty()) << outcome.what();
                EXPECT_NEAR(solver->solution.data[0], 1.0, 1e-6);
                EXPECT_NEAR(solver->solution.data[1], c.x1, 1e-6);
            }
        }
    }
}

TEST(RecruitmentCriteriaTest, ThePolynomialOfPowerTwoIsTheQuadraticCriterion) {
    // Σ wᵢxᵢ² is twice Σ ½wᵢxᵢ²: both give the same activities, in either form.
    const std::vector<Criterion> criteria = Criteria();
    // Returns a copy of the criterion. The label must be in the list, since the iterator is
    // dereferenced without a check for the end.
    const auto find = [&](const std::string& label) {
        return *std::find_if(criteria.begin(), criteria.end(),
                             [&](const Criterion& c) { return c.label == label; });
    };
    const Criterion quadratic = find("quadratic"), polynomial = find("poly2");
    for (const ReferenceRecord& ref : readReferenceRecords("recruitment_reference.txt", "record")) {
        const LoadedRecord loaded = Load(ref);
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(ref.words[0] + (sparse ? " sparse" : " dense"));
            auto q = quadratic.make(loaded, sparse, false, kTightTolerance);
            auto p = polynomial.make(loaded, sparse, false, kTightTolerance);
            ASSERT_TRUE(q->Solve().IsEmpty());
            ASSERT_TRUE(p->Solve().IsEmpty());
            // The quadratic solution serves as the expected one; the reference values are not
            // used, so the test compares the two implementations directly.
            const std::vector<double> x(q->solution.data, q->solution.data + q->solution.n);
            for (int i = 0; i < q->solution.n; ++i)
                EXPECT_NEAR(p->solution.data[i], x[static_cast<std::size_t>(i)],
                            1e-5 * std::max(1.0, MaxAbs(x)));
        }
    }
}

TEST(RecruitmentCriteriaTest, AFailedPolynomialIsReportedOverloadedOnlyWhenAVariableExceedsItsOwnBound) {
    // Two muscles share a moment of 1 (0.5 each by unit fallback weights) and a reaction carries
    // the load of its own equation. The polynomial's own failure is kept unless the fallback's
    // solution breaks one of the upper bounds, each checked against its own variable.
    struct Case {
        const char* label;
        int reactionKind;
        double reactionLoad, muscleUpper;
        bool overloaded;
    };
    // Each case would give the wrong answer if bounds were matched with variables by position or
    // applied to all of them. In the first, the reaction's bound of 0 lies below the muscles' 0.5;
    // in the second, the muscles' bound of 0.8 lies below the reaction's 5; only in the third does
    // 0.5 exceed the muscles' own 0.3.
    for (const Case c : {Case{"non-positive reaction, muscles unbounded", -1, -3.0, 0.0, false},
                         Case{"non-negative reaction above the muscles' bound", 1, 5.0, 0.8, false},
                         Case{"muscles above their bound", -1, -3.0, 0.3, true}}) {
        SCOPED_TRACE(c.label);
        HandRecord record({3, 3, c.reactionKind}, 2, {1.0, 1.0, 0.0, 0.0, 0.0, 1.0}, {1.0, c.reactionLoad});
        const RecruitmentVectors v = RecruitmentVectors::For(record, {1.0, 1.0}, 0.0, c.muscleUpper);
        // With no upper bound at all there would be nothing to exceed, and the cases would not
        // test the comparison.
        ASSERT_GT(v.upperIndices.n, 0);
        DArid::CMuscleRecruitmentPolynomial criterion(record, v.weights, v.lowerValues, v.lowerIndices,
                                                      v.upperValues, v.upperIndices, 3.0,
                                                      kRecruitmentTolerance);
        const Vec unit = DArid::UnitMuscleWeights(criterion);
        // The failure is handed in and not provoked: the polynomial is never solved here, so the
        // test reaches the settling step without needing a problem on which the solver gives up.
        const t_ErrVal outcome = DArid::SettleOutcome(criterion, RUzod::Opt::ERR_MAX_ITERATIONS,
                                                      Vec(3, 1, 0.0), {unit, false, 1}, true);
        EXPECT_EQ(outcome == DArid::ERR_INFEASIBLE_UPPER_BOUNDS, c.overloaded);
        if (!c.overloaded) {
            EXPECT_TRUE(outcome == RUzod::Opt::ERR_MAX_ITERATIONS) << outcome.what();
        }
        // The fallback's solution stays in the criterion in all three cases, also when the error
        // returned is the polynomial's own.
        EXPECT_NEAR(criterion.solution.data[0], 0.5, 1e-5);
        EXPECT_NEAR(criterion.solution.data[1], 0.5, 1e-5);
        EXPECT_NEAR(criterion.solution.data[2], c.reactionLoad, 1e-5);
    }
}
