// The criterion of one recruitment step on hand-built records: weights, auxiliary coefficients
// and bounds from the settings and per-muscle members, the solver each criterion type picks
// (dense and sparse) against the closed-form activities of one equilibrium row, overload, the
// degenerate steps, and the lookup of per-muscle members.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/MuscleRecruitmentCriterion.h"
#include "KivModelLib/studies/KivMuscleRecruitmentEnums.h"
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/tests/RecruitmentRecords.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using K = MuscleRecruitmentKind;
using N = MuscleNormalizationKind;

std::vector<double> AsVector(const RUzod::LinAlg::MatrixFC<double>& v) {
    return std::vector<double>(v.data, v.data + v.nRow);
}
std::vector<int> AsVector(const RUzod::LinAlg::MatrixFC<int>& v) {
    return std::vector<int>(v.data, v.data + v.nRow);
}

// Two muscles (activities a1, a2) and one equation c1·a1 + c2·a2 = m, with c = r·F: the moment of a
// muscle at full activity about a hinge.
std::unique_ptr<kiv_test::HandRecord> TwoMuscles(double c1, double c2, double m) {
    return std::make_unique<kiv_test::HandRecord>(std::vector<int>{DArid::kMuscle, DArid::kMuscle}, 1,
                                                  std::vector<double>{c1, c2}, std::vector<double>{m});
}

void ExpectSolutionNear(const std::vector<double>& actual, const std::vector<double>& expected,
                        double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
            << "entry " << i;
}

} // namespace

TEST(MuscleRecruitmentCriterionTest, WeightsCoefficientsAndBoundsFollowTheSettings) {
    // Variables: muscle, reaction >= 0, muscle, reaction <= 0, free reaction.
    kiv_test::HandRecord record({DArid::kMuscle, DArid::kReactionNonNegative, DArid::kMuscle,
                                 DArid::kReactionNonPositive, DArid::kReactionFree},
                                1, {1, 1, 1, 1, 1}, {1});
    record.muscleStrengths->data[0] = 200.0;
    record.muscleStrengths->data[1] = 0.0;
    record.muscleNominalStrengths->data[0] = 400.0;
    record.muscleNominalStrengths->data[1] = 400.0;

    // Defaults: activities with weight 1, bounds 0 and 1.
    RecruitmentSettings defaults;
    RecruitmentCriterionData data = BuildRecruitmentCriterion(record, defaults, {});
    EXPECT_EQ(AsVector(data.weights), (std::vector<double>{1, 0, 1, 0, 0}));
    EXPECT_EQ(AsVector(data.linear), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(AsVector(data.lowerBoundIndices), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(AsVector(data.lowerBoundValues), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(AsVector(data.upperBoundIndices), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(AsVector(data.upperBoundValues), (std::vector<double>{1, 1, 0}));

    // Forces as the quadratic criterion's variables, a strength-0 muscle normalised by 1e-6;
    // auxiliary terms relative to the primary weight; bounds scaled by their terms.
    RecruitmentSettings s;
    s.kind = K::MR_QuadraticAux;
    s.primary = {N::MR_Constant, 2.0};
    s.auxLinear = {N::MR_NominalStrength, 1.0};
    s.auxQuadratic = {N::MR_Constant, 4.0};
    s.lowerBoundOn = true;
    s.lowerBound = 0.1;
    s.lowerBoundVar = {N::MR_CurrentStrength, 0.5};
    s.upperBound = 0.9;
    s.upperBoundVar = {N::MR_Constant, 2.0};
    const double own = 3.0;
    std::vector<MuscleTermMembers> members(2);
    members[1].primaryWeight = &own;
    members[1].upperBoundWeight = &own;
    data = BuildRecruitmentCriterion(record, s, members);
    const std::vector<double> weights = AsVector(data.weights);
    EXPECT_DOUBLE_EQ(weights[0], 200.0 * 200.0);
    EXPECT_DOUBLE_EQ(weights[2], 1e-6 * 1e-6 * own);
    EXPECT_EQ(weights[1] + weights[3] + weights[4], 0.0);
    const std::vector<double> linear = AsVector(data.linear);
    EXPECT_DOUBLE_EQ(linear[0], 0.5 * 200.0 / 400.0);
    EXPECT_DOUBLE_EQ(linear[2], 0.0); // strength 0 over nominal 400
    const std::vector<double> quadratic = AsVector(data.quadratic);
    EXPECT_DOUBLE_EQ(quadratic[0], 2.0 * 200.0 * 200.0);
    EXPECT_DOUBLE_EQ(quadratic[2], 2.0 * 1e-12);
    EXPECT_EQ(AsVector(data.lowerBoundValues), (std::vector<double>{0.1 / 0.5, 0.0, 0.1 / 0.5}));
    const std::vector<double> upper = AsVector(data.upperBoundValues);
    ASSERT_EQ(upper.size(), 3u);
    EXPECT_DOUBLE_EQ(upper[0], 0.9 / (200.0 * 2.0));
    EXPECT_DOUBLE_EQ(upper[1], 0.9 / (1e-6 * 2.0 * own));
    EXPECT_EQ(upper[2], 0.0);

    // Without the upper bound only the non-positive reaction is bounded above.
    s.upperBoundOn = false;
    data = BuildRecruitmentCriterion(record, s, members);
    EXPECT_EQ(AsVector(data.upperBoundIndices), (std::vector<int>{3}));
    EXPECT_EQ(AsVector(data.upperBoundValues), (std::vector<double>{0.0}));

    // Bound terms of weight 0: no 0/0 lower bound and no infinite upper bound.
    RecruitmentSettings zeroBounds;
    zeroBounds.lowerBoundVar.weight = 0.0;
    zeroBounds.upperBoundVar.weight = 0.0;
    data = BuildRecruitmentCriterion(record, zeroBounds, {});
    EXPECT_EQ(AsVector(data.lowerBoundIndices), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(AsVector(data.lowerBoundValues), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(AsVector(data.upperBoundIndices), (std::vector<int>{3}));
    zeroBounds.lowerBoundOn = true;
    zeroBounds.lowerBound = 0.2;
    data = BuildRecruitmentCriterion(record, zeroBounds, {});
    EXPECT_EQ(AsVector(data.lowerBoundValues), (std::vector<double>{0, 0, 0}));

    // The exponent of the polynomial weights is the power.
    RecruitmentSettings poly;
    poly.primary = {N::MR_Constant, 1.0};
    poly.power = 2.5;
    data = BuildRecruitmentCriterion(record, poly, {});
    EXPECT_DOUBLE_EQ(AsVector(data.weights)[0], std::pow(200.0, 2.5));
}

TEST(MuscleRecruitmentCriterionTest, EachCriterionMeetsItsClosedFormDenseAndSparse) {
    const double c1 = 30.0, c2 = 50.0, m = 20.0;
    const double sum = c1 + c2, squares = c1 * c1 + c2 * c2;
    const double cubes = std::pow(c1, 1.5) + std::pow(c2, 1.5);
    struct Case {
        K kind;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {K::MR_Quadratic, {m * c1 / squares, m * c2 / squares}},
        {K::MR_MinMaxStrict, {m / sum, m / sum}},
        {K::MR_Polynomial, {m * std::sqrt(c1) / cubes, m * std::sqrt(c2) / cubes}},
        {K::MR_Linear, {0.0, m / c2}},
    };
    for (const Case& test : cases)
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(test.kind)) + (sparse ? " sparse" : " dense"));
            RecruitmentSettings s;
            s.kind = test.kind;
            s.newSolvers = sparse;
            const RecruitmentOutcome outcome = SolveMuscleRecruitment(*TwoMuscles(c1, c2, m), s, {});
            EXPECT_EQ(outcome.status, RecruitmentStatus::Solved);
            EXPECT_FALSE(outcome.error.IsError()) << outcome.error.what();
            EXPECT_FALSE(outcome.IsOverloaded());
            ExpectSolutionNear(outcome.solution, test.expected, 1e-5);
        }
}

TEST(MuscleRecruitmentCriterionTest, UnequalMuscleWeightsGiveTheSameActivitiesDenseAndSparse) {
    // Σ w_i a_i^3 with c·a = m: a_i ∝ sqrt(c_i / w_i).
    const std::vector<double> c = {30.0, 50.0, 20.0};
    const std::vector<double> w = {1.0, 4.0, 0.25};
    const double m = 15.0;
    double norm = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i)
        norm += c[i] * std::sqrt(c[i] / w[i]);
    std::vector<double> expected;
    for (std::size_t i = 0; i < c.size(); ++i)
        expected.push_back(m * std::sqrt(c[i] / w[i]) / norm);

    kiv_test::HandRecord record({DArid::kMuscle, DArid::kMuscle, DArid::kMuscle}, 1, c, {m});
    std::vector<MuscleTermMembers> members(3);
    for (std::size_t i = 0; i < w.size(); ++i)
        members[i].primaryWeight = &w[i];
    std::vector<std::vector<double>> solutions;
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        RecruitmentSettings s;
        s.newSolvers = sparse;
        const RecruitmentOutcome outcome = SolveMuscleRecruitment(record, s, members);
        EXPECT_FALSE(outcome.error.IsError()) << outcome.error.what();
        ExpectSolutionNear(outcome.solution, expected, 1e-5);
        solutions.push_back(outcome.solution);
    }
    ExpectSolutionNear(solutions[0], solutions[1], 1e-5);
}

TEST(MuscleRecruitmentCriterionTest, OverloadKeepsTheMinMaxSolutionWithoutUpperBounds) {
    // Strengths so small that even equal activities exceed the upper bound 1.
    const double c1 = 3.0, c2 = 5.0, m = 40.0;
    for (K kind : {K::MR_Polynomial, K::MR_MinMaxStrict})
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (sparse ? " sparse" : " dense"));
            RecruitmentSettings s;
            s.kind = kind;
            s.newSolvers = sparse;
            const RecruitmentOutcome outcome = SolveMuscleRecruitment(*TwoMuscles(c1, c2, m), s, {});
            EXPECT_TRUE(outcome.IsOverloaded()) << outcome.error.what();
            ExpectSolutionNear(outcome.solution, {m / (c1 + c2), m / (c1 + c2)}, 1e-5);
        }
}

namespace {

// One min-max strict step of the recruitment operation's settings (solver tolerance 1e-6) and
// its expected activities.
struct MinMaxStep {
    std::string name;
    int equations;
    std::vector<double> rowMajorA, b, expected;
};

// The largest difference between the activities and the expected ones, relative to the largest
// expected activity.
double RelativeDeviation(const std::vector<double>& activities, const std::vector<double>& expected) {
    double largest = 0.0, deviation = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        largest = std::max(largest, std::abs(expected[i]));
        deviation = std::max(deviation, std::abs(activities[i] - expected[i]));
    }
    return deviation / largest;
}

// One hinge moved by n muscles, the even ones agonists (moment arm times strength c > 0 about the
// hinge) and the odd ones antagonists (c < 0): at the smallest largest activity every agonist
// carries M / Σ c⁺ and every antagonist rests at 0.
MinMaxStep OneHinge(int n, double level) {
    MinMaxStep step{
        "one hinge, " + std::to_string(n) + " muscles, level " + std::to_string(level), 1, {}, {}, {}};
    double agonists = 0.0;
    for (int i = 0; i < n; ++i) {
        const double c = i % 2 == 0 ? 20.0 + 5.0 * (i % 7) : -(10.0 + 3.0 * (i % 5));
        step.rowMajorA.push_back(c);
        agonists += c > 0.0 ? c : 0.0;
        step.expected.push_back(c > 0.0 ? level : 0.0);
    }
    step.b = {level * agonists};
    return step;
}

// The steps of tools/make_minmax_scale_reference.py: three joint equations, 10 and 100 muscles,
// the largest activity 0.002 and 0.9, solved by linear programs and polished exactly.
std::vector<MinMaxStep> ReferenceSteps() {
    std::vector<MinMaxStep> steps;
    for (const ReferenceRecord& r : readReferenceRecords("minmax_scale_reference.txt", "scale"))
        steps.push_back({r.header, r.integer(3), r.at("A"), r.at("b"), r.at("x")});
    return steps;
}

} // namespace

// The min-max activities are accurate relative to the largest activity whatever the load: the
// stopping tests follow the problem's scale, not an absolute one that a light load meets long
// before its activities are settled (equal agonists apart, antagonists off 0).
TEST(MuscleRecruitmentCriterionTest, MinMaxActivitiesMatchTheReferenceRelativeToTheLargestActivity) {
    std::vector<MinMaxStep> steps = ReferenceSteps();
    ASSERT_EQ(steps.size(), 4u);
    for (const int n : {10, 100})
        for (const double level : {0.002, 0.9})
            steps.push_back(OneHinge(n, level));
    for (const MinMaxStep& step : steps)
        for (const bool sparse : {false, true}) {
            SCOPED_TRACE(step.name + (sparse ? " sparse" : " dense"));
            const int n = static_cast<int>(step.expected.size());
            kiv_test::HandRecord record(std::vector<int>(static_cast<std::size_t>(n), DArid::kMuscle),
                                        step.equations, step.rowMajorA, step.b);
            RecruitmentSettings s;
            s.kind = K::MR_MinMaxStrict;
            s.newSolvers = sparse;
            const RecruitmentOutcome outcome = SolveMuscleRecruitment(record, s, {});
            ASSERT_EQ(outcome.status, RecruitmentStatus::Solved);
            ASSERT_FALSE(outcome.error.IsError()) << outcome.error.what();
            EXPECT_LE(RelativeDeviation(outcome.solution, step.expected), 1e-7);
        }
}

TEST(MuscleRecruitmentCriterionTest, StepsWithoutEquationsOrWithTooFewUnknowns) {
    const RecruitmentSettings s;
    kiv_test::HandRecord empty({DArid::kMuscle}, 0, {}, {});
    const RecruitmentOutcome none = SolveMuscleRecruitment(empty, s, {});
    EXPECT_EQ(none.status, RecruitmentStatus::NoEquations);
    EXPECT_TRUE(none.solution.empty());
    EXPECT_NO_THROW(ReportRecruitmentOutcome(nullptr, none));

    kiv_test::HandRecord few({DArid::kMuscle}, 2, {1.0, 2.0}, {1.0, 1.0});
    const RecruitmentOutcome tooFew = SolveMuscleRecruitment(few, s, {});
    EXPECT_EQ(tooFew.status, RecruitmentStatus::TooFewUnknowns);
    EXPECT_TRUE(tooFew.solution.empty());
    try {
        ReportRecruitmentOutcome(nullptr, tooFew);
        ADD_FAILURE() << "too few unknowns passed as a valid step";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("There are fewer unknown forces (muscles and reactions) than dynamic "
                                    "equations."),
            std::string::npos)
            << message.ToString();
    }
}

namespace {

class MuscleRecruitmentValueTest : public mechtest::MechAppTest {};

} // namespace

TEST_F(MuscleRecruitmentValueTest, SearchNamesFindFloatMembersAndRefuseLateOnes) {
    filetest::WriteFile(folder / "one.kiv",
                        "Main = {\n  KivFolder M1 = { KivVar W = 2.5; KivVar N = 4; "
                        "KivFolder Sub = {}; };\n  KivFolder M2 = { KivVar W = 0.5; };\n};\n");
    ASSERT_FALSE(Load((folder / "one.kiv").string()).has_value()) << log.Text();
    KivObject* m1 = Find("M1");
    KivObject* m2 = Find("M2");
    ASSERT_NE(m1, nullptr);
    ASSERT_NE(m2, nullptr);
    const double* w = FindRecruitmentValue(*m1, "W");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(*w, 2.5);
    EXPECT_EQ(FindRecruitmentValue(*m1, "Sub"), nullptr);     // not a float value
    EXPECT_EQ(FindRecruitmentValue(*m1, "Missing"), nullptr); // no such member
    EXPECT_EQ(FindRecruitmentValue(*m1, ""), nullptr);

    auto* criterion = CreateMember<KivOprSetMuscleRecruitment>(&app->GetMainFolder(), "Criterion",
                                                               InitDemand::Optional, EvalMoment::Const);
    criterion->GetPrimaryTerm().GetWeightSearchNameMember().Data()[0] = ACollectedStr::Collect("W");
    criterion->GetAuxLinearTerm().GetNfactorSearchNameMember().Data()[0] = ACollectedStr::Collect("N");
    const std::vector<MuscleTermMembers> members = FindMuscleTermMembers(*criterion, {m1, m2});
    ASSERT_EQ(members.size(), 2u);
    ASSERT_NE(members[0].primaryWeight, nullptr);
    ASSERT_NE(members[1].primaryWeight, nullptr);
    EXPECT_EQ(*members[0].primaryWeight, 2.5);
    EXPECT_EQ(*members[1].primaryWeight, 0.5);
    ASSERT_NE(members[0].auxLinearFactor, nullptr);
    EXPECT_EQ(*members[0].auxLinearFactor, 4.0);
    EXPECT_EQ(members[1].auxLinearFactor, nullptr);
    EXPECT_EQ(members[0].primaryFactor, nullptr);

    // A member evaluated after the forces stops the run.
    CreateMember<KivVar>(dynamic_cast<KivFolder*>(m2), "Late", InitDemand::Optional, EvalMoment::OutputVar);
    try {
        FindRecruitmentValue(*m2, "Late");
        ADD_FAILURE() << "a member evaluated at OutputVar was accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find(
                      "This variable has been selected for use in Muscle Recruitment, but it is "
                      "evaluated too late for this type of usage."),
                  std::string::npos)
            << message.ToString();
        EXPECT_NE(message.ToString().find("'M2.Late'"), std::string::npos) << message.ToString();
    }
}
