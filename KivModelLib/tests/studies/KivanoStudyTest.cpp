// The muscle study: the recruitment problem it builds for the driven pendulum with two muscles on
// its hinge, solved by each criterion against the criterion's closed form, the hand-back of forces,
// activities and reactions, the muscle inverse dynamics run, and the cases that end the step or
// the run (no muscles, reactions carrying the load, faulty force constraints).

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/AMuscleSystemModel.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// These numbers restate the pendulum and the two muscles of muscle_study.kiv. The closed forms
// below are computed from them and compared with what the loaded model gives, so the fixture and
// these constants have to change together.
constexpr double kPendulumMass = 1.2;
constexpr double kPendulumLength = 0.8;
constexpr double kGravity = 9.81;
constexpr double kHingeAcc = 1.2;
constexpr double kWeak = 10.0;
constexpr double kStrong = 30.0;

// The drive's angle law, from which the tests also take the derivatives: the speed is 0.5 + 1.2 t,
// written out as w where the hinge force is checked, and the acceleration is the constant 1.2 of
// kHingeAcc. The angle runs from 0.3 at t = 0 to 1.4 at t = 1.
double HingeAngle(double t) {
    return 0.3 + 0.5 * t + 0.6 * t * t;
}

// The hinge moment of the motion: (m·l²/3)·θ̈ + m·g·(l/2)·sin θ.
double HingeMoment(double t) {
    // The first term is constant, 1.2·0.64/3·1.2 = 0.3072; the gravity term is 4.7088·sin θ. That
    // gives about 1.699 at t = 0, 3.341 at t = 0.5 and 4.947 at t = 1. The moment grows over the
    // whole run because θ stays below π/2, so the last step is the most loaded one.
    return kPendulumMass * kPendulumLength * kPendulumLength / 3.0 * kHingeAcc +
           kPendulumMass * kGravity * 0.5 * kPendulumLength * std::sin(HingeAngle(t));
}

using RealVec = DArid::CMuscleRecruitment::Vec;
using IntVec = DArid::CMuscleRecruitment::IntVec;

// The criterion data of the current-strength normalisation: weight 1 on every muscle activity,
// activities within [0, 1], reactions unweighted and bounded by their kinds.
struct CriterionData {
    RealVec weights, zeros, lowerValues, upperValues;
    IntVec lowerIndices, upperIndices;

    // The sizes and kinds are read from the model, so RecruitAt constructs this after
    // BuildProblem. A kReactionFree variable falls through the chain of cases: it gets weight 0
    // and enters neither bound list. For the plain pendulum, with its two muscles, the lower
    // bounds become values {0, 0} at indices {0, 1} and the upper bounds {1, 1} at {0, 1}.
    explicit CriterionData(const DArid::CMuscleSystemModel& model) {
        const int n = model.nVariables;
        weights.SetSize(n, 1, 0.0);
        zeros.SetSize(n, 1, 0.0);
        std::vector<std::pair<double, int>> lower, upper;
        for (int j = 0; j < n; ++j) {
            const int kind = model.variableKinds[static_cast<std::size_t>(j)];
            if (kind == DArid::kMuscle) {
                weights(j, 0) = 1.0;
                lower.emplace_back(0.0, j);
                upper.emplace_back(1.0, j);
            } else if (kind == DArid::kReactionNonNegative) {
                lower.emplace_back(0.0, j);
            } else if (kind == DArid::kReactionNonPositive) {
                upper.emplace_back(0.0, j);
            }
        }
        Fill(lower, lowerValues, lowerIndices);
        Fill(upper, upperValues, upperIndices);
    }
    // Splits the pairs into the two parallel vectors that the solvers take: entry i of the values
    // bounds the variable whose number is entry i of the indices. Without bounds both vectors get
    // zero rows.
    static void Fill(const std::vector<std::pair<double, int>>& bounds, RealVec& values, IntVec& indices) {
        values.SetSize(static_cast<int>(bounds.size()), 1);
        indices.SetSize(static_cast<int>(bounds.size()), 1);
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            values(static_cast<int>(i), 0) = bounds[i].first;
            indices(static_cast<int>(i), 0) = bounds[i].second;
        }
    }
};

using SolverFactory = std::function<std::unique_ptr<DArid::CMuscleRecruitment>(
    const DArid::CMuscleSystemModel&, const CriterionData&)>;

// Pairs one way of making a solver with the answer it has to reach. The factory receives a built
// model and the criterion data of that same model; the name labels the failures of the case.
struct CriterionCase {
    const char* name;
    SolverFactory make;
    // The activities (weak, strong) of the criterion's closed form for the hinge moment.
    std::function<std::pair<double, double>(double)> expected;
};

// Relative accuracy of every criterion's activities at the recruitment's solver tolerance.
constexpr double kActivityAccuracy = 1e-5;

// The order of the list is relied on. Each criterion has its dense solver at an even index and the
// sparse one right after it: one test takes Criteria()[1] as the sparse quadratic solver, and
// another computes its index as 0, 2, 4 or 6 plus one for sparse. Insert new cases at the end.
std::vector<CriterionCase> Criteria() {
    // Minimising the sum of squared activities under 10·a + 30·b = m makes each activity
    // proportional to its strength. For m = 4 this gives 4·10/1000 = 0.04 and 4·30/1000 = 0.12,
    // and the forces 0.4 + 3.6 add up to 4 again.
    const auto quadratic = [](double m) {
        const double sum = kWeak * kWeak + kStrong * kStrong;
        return std::make_pair(m * kWeak / sum, m * kStrong / sum);
    };
    // The largest activity is smallest when both muscles work at the same level, so the moment is
    // divided by the summed strengths: m = 4 gives 4/40 = 0.1 for each.
    const auto minMax = [](double m) { return std::make_pair(m / (kWeak + kStrong), m / (kWeak + kStrong)); };
    // With power 3 the optimum has the squared activity proportional to the strength, hence the
    // square roots; the exponent 1.5 in the sum is strength times its root. For m = 4 the
    // activities are about 0.0646 and 0.1118, whose forces 0.646 and 3.354 add up to 4.
    const auto polynomial = [](double m) {
        const double sum = std::pow(kWeak, 1.5) + std::pow(kStrong, 1.5);
        return std::make_pair(m * std::sqrt(kWeak) / sum, m * std::sqrt(kStrong) / sum);
    };
    // A sum of activities is cheapest when the muscle with the most force per unit of activity
    // does the work, so the weak one stays at its lower bound 0. This form holds while m is at
    // most 30, where the strong muscle would reach activity 1; the largest moment of the motion is
    // about 4.95.
    const auto linear = [](double m) { return std::make_pair(0.0, m / kStrong); };
    using P = std::unique_ptr<DArid::CMuscleRecruitment>;
    using M = const DArid::CMuscleSystemModel&;
    return {
        {"QuadraticDense",
         [](M m, const CriterionData& s) -> P {
             // The weights go into the first vector and zeros into the second, which makes the
             // objective purely quadratic. The linear cases at the end use the same class with the
             // two vectors exchanged.
             return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic>(
                 m, s.weights, s.zeros, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 1e-6);
         },
         quadratic},
        {"QuadraticSparse",
         [](M m, const CriterionData& s) -> P {
             return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic_sparse>(
                 m, s.weights, s.zeros, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 1e-6,
                 false, 1);
         },
         quadratic},
        {"MinMaxStrictDense",
         [](M m, const CriterionData& s) -> P {
             return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax>(
                 m, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 4, 1e-8, 1e-6);
         },
         minMax},
        {"MinMaxStrictSparse",
         [](M m, const CriterionData& s) -> P {
             return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax_sparse>(
                 m, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 4, 1e-8, 1e-6,
                 false, 1);
         },
         minMax},
        {"PolynomialDense",
         [](M m, const CriterionData& s) -> P {
             // The 3.0 is the power of the criterion. The closed form above holds for this power
             // only, so the two have to be changed together.
             return std::make_unique<DArid::CMuscleRecruitmentPolynomial>(
                 m, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 3.0, 1e-6);
         },
         polynomial},
        {"PolynomialSparse",
         [](M m, const CriterionData& s) -> P {
             return std::make_unique<DArid::CMuscleRecruitmentPolynomial_sparse>(
                 m, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 3.0, 1e-6, false,
                 1);
         },
         polynomial},
        {"LinearDense",
         [](M m, const CriterionData& s) -> P {
             // With the zeros first and the weights second, no quadratic term is left and the same
             // solver class minimises the weighted sum of the activities.
             return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic>(
                 m, s.zeros, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 1e-6);
         },
         linear},
        {"LinearSparse",
         [](M m, const CriterionData& s) -> P {
             return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic_sparse>(
                 m, s.zeros, s.weights, s.lowerValues, s.lowerIndices, s.upperValues, s.upperIndices, 1e-6,
                 false, 1);
         },
         linear},
    };
}

// The search resumes one character after each hit, so overlapping occurrences count separately:
// "aa" occurs twice in "aaa". An empty needle would match at each position and give the text's
// length plus one; the tests pass non-empty texts.
std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Reads the first element of the named scalar. The pointer is dereferenced without a check, so the
// name has to be one that the muscle has.
double Scalar(const KivMuscle& muscle, const char* name) {
    return muscle.GetScalar(name)->Data()[0];
}

// The tests drive the study in two ways: through RecruitAt or the single calls it is made of,
// which handle one time point, or through the inverse dynamics operation, which runs all the
// study's steps. Both start from LoadStudy, which leaves the study ready for direct calls.
class KivanoStudyTest : public mechtest::MechAppTest {
protected:
    // The fixture with each (from, to) replacement applied once; null when the load stopped.
    KivanoStudy* LoadStudy(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        // The edits run one after the other on the same text, so a later one sees what an earlier
        // one inserted, and each replaces the first occurrence only. A text that is not found
        // fails the test without ending it, and the load goes on with the remaining edits.
        std::string text = filetest::ReadFile(CopyFixture("muscle_study.kiv"));
        for (const auto& [from, to] : edits) {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                text.replace(at, from.size(), to);
        }
        filetest::WriteFile(folder / "model.kiv", text);
        const auto stopped = Load((folder / "model.kiv").string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        auto* study = dynamic_cast<KivanoStudy*>(Find("Study"));
        if (study != nullptr) {
            // The direct calls to the kinematics and to the equilibrium build come after these
            // two. A test that loads its model without this helper, as the comparison with the
            // dense Jacobians does for its chains, has to repeat them.
            study->ResetUpdateStamps();
            study->MarkObjects();
        }
        return study;
    }
    // The muscle is looked up by name at each call, so after another load this gives the muscle of
    // the model then present. The cast's result is dereferenced directly, so the name has to be
    // that of a muscle.
    KivMuscle& Muscle(const char* name) { return *dynamic_cast<KivMuscle*>(Find(name)); }
    // The study's kinematics at time t.
    static void MoveTo(KivanoStudy& study, double t) {
        study.KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false);
    }
    // Builds the problem at time t, solves it with the criterion and hands the solution back.
    static t_ErrVal RecruitAt(KivanoStudy& study, double t, const SolverFactory& make) {
        // The order matters: the build reads the positions and velocities that MoveTo sets, the
        // criterion data take their size from the built model, and the outputs are evaluated after
        // the solution has been handed to the study. The solution is stored even when Solve
        // reports an error; the caller judges the returned error.
        MoveTo(study, t);
        DArid::CMuscleSystemModelForKivanoStudy model(study, 1.0, false);
        model.BuildProblem();
        EXPECT_TRUE(model.BuildError().IsEmpty());
        const CriterionData setup(model);
        std::unique_ptr<DArid::CMuscleRecruitment> solver = make(model, setup);
        const t_ErrVal error = solver->Solve();
        model.StoreSolution(solver->solution.Data());
        study.EvaluateOutputMoments();
        return error;
    }
};

TEST_F(KivanoStudyTest, TheStudyListsItsMusclesAndBuildsOneEquationForThem) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->GetMuscles().size(), 2u);
    EXPECT_EQ(study->GetMuscles()[0], &Muscle("Weak"));
    EXPECT_EQ(study->GetMuscles()[1], &Muscle("Strong"));
    EXPECT_TRUE(study->GetLigaments().empty());
    MoveTo(*study, 0.5);
    DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, false);
    model.BuildProblem();
    EXPECT_TRUE(model.BuildError().IsEmpty());
    // Six equations of the rod, five eliminated by the hinge's reactions: the hinge moment is left.
    EXPECT_EQ(model.nMuscles, 2);
    EXPECT_EQ(model.nVariables, 2);
    EXPECT_EQ(model.nFullEquations, 6);
    EXPECT_EQ(model.nEliminated, 5);
    ASSERT_EQ(model.nEquations, 1);
    EXPECT_EQ(model.variableKinds, (std::vector<int>{DArid::kMuscle, DArid::kMuscle}));
    // The single row reads F_weak·a_weak + F_strong·a_strong = M up to a common factor.
    const auto& A = *model.equilibriumMatrix;
    // The build may scale or negate the row, so the comparison divides by the factor found in its
    // first entry. A row (20, 60 | 2M), for example, has scale 2 and reads 10, 30 and M after the
    // division. The check that follows rejects a factor near zero before it is used as a divisor.
    const double scale = A(0, 0) / kWeak;
    ASSERT_GT(std::fabs(scale), 1e-9);
    EXPECT_NEAR(A(0, 1) / scale, kStrong, 1e-9);
    EXPECT_NEAR((*model.equilibriumRhs)(0, 0) / scale, HingeMoment(0.5), 1e-9);
    EXPECT_EQ((*model.muscleStrengths)(0, 0), kWeak);
    EXPECT_EQ((*model.muscleNominalStrengths)(1, 0), kStrong);
}

// A chain of three rods with a muscle on each hinge, the second driver's reaction non-negative, the
// others off; `closed` also holds the tip at its place (more constraint rows than coordinates),
// `drivenTwice` drives the first hinge twice (a redundant driver whose reaction is on).
std::string MuscleChain(bool closed, bool drivenTwice) {
    // Reopens the driver's text by cutting it at its last "};" and closes it again after the added
    // Reaction folder. The text "{ A = 1; };" becomes "{ A = 1; Reaction = { Type = {Off}; }; };".
    // Searching from the end keeps the nested folders of the plain text intact.
    const auto driver = [](int joint, const std::string& plain) {
        const std::string type = joint == 2 ? "NonNegative" : "Off";
        return plain.substr(0, plain.rfind("};")) + "Reaction = { Type = {" + type + "}; }; };\n";
    };
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3, 1.0, driver);
    std::string text = chain.objects;
    // The objects and the study grow as two strings, because each added object needs its
    // definition beside the others and a reference inside the study. The study's brace stays open
    // here; the return statement closes it together with the enclosing folder.
    std::string study =
        "  KivanoStudy Study = { Gravity = {0.0, -9.81, 0.0}; nStep = 5;\n" + chain.studyReferences;
    // The strengths are 10, 20 and 30, so exchanged columns would show. The middle muscle has
    // force direction -1, which exercises the sign change in the muscle columns as well.
    for (int i = 1; i <= 3; ++i) {
        const std::string k = std::to_string(i);
        text += "  KivGeneralMuscle M" + k + " = { ForceDirection = " + (i == 2 ? "-1" : "1") +
                "; KivKinMeasure &Angle = Main.J" + k +
                "; KivMuscleModel Model = { F0 = " + std::to_string(10 * i) + "; }; };\n";
        study += "    KivGeneralMuscle &M" + k + " = Main.M" + k + ";\n";
    }
    if (closed) {
        text +=
            "  KivKinLinear TipLin = { KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = Main.S3.Bottom; "
            "};\n  KivKinEq Close = { KivKinMeasure &Lin = Main.TipLin; };\n";
        study += "    KivKinEq &Close = Main.Close;\n";
    }
    if (drivenTwice) {
        text +=
            "  KivKinEqSimpleDriver Again = { KivKinMeasure &J = Main.J1; DriverPos = {0.02}; DriverVel = "
            "{0.05}; DriverAcc = {0.08}; };\n";
        study += "    KivKinEqSimpleDriver &Again = Main.Again;\n";
    }
    return text + study + "  };\n};\n";
}

// The recruitment's columns come from the muscles' and reactions' segment blocks: they are the
// columns that the dense applied-force and reaction Jacobians give, which the study no longer keeps.
TEST_F(KivanoStudyTest, TheRecruitmentColumnsAreThoseOfTheDenseJacobians) {
    // The four models differ in what could upset the column order: a single joint, several joints
    // with reactions of two kinds, more constraint rows than coordinates, and a driver that
    // repeats another one.
    struct Case {
        const char* name;
        std::string model; // empty: the pendulum fixture
    };
    const Case cases[] = {{"pendulum", ""},
                          {"chain", MuscleChain(false, false)},
                          {"closed loop", MuscleChain(true, false)},
                          {"redundant driver", MuscleChain(false, true)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivanoStudy* study = nullptr;
        if (c.model.empty()) {
            study = LoadStudy();
        } else {
            const auto stopped = LoadText("chain.kiv", c.model);
            ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
            study = dynamic_cast<KivanoStudy*>(Find("Study"));
            ASSERT_NE(study, nullptr);
            study->ResetUpdateStamps();
            study->MarkObjects();
        }
        ASSERT_NE(study, nullptr);
        std::vector<double> strengths, nominal, gradients;
        // A muscle whose strength is not above the last argument is left out, as the test of
        // negative forces shows, so -1.0 keeps all of them: two in the pendulum and three in the
        // chains.
        study->BuildMuscleEquilibrium(strengths, nominal, gradients, -1.0);
        ASSERT_EQ(study->GetActiveMuscles().size(), c.model.empty() ? 2u : 3u);

        // The dense way, in the state the build left.
        const auto f = static_cast<std::size_t>(study->GetVelCoordinateCount());
        // The dense Jacobians hold one row of f numbers for each force component, so entry k of
        // component c is at c·f + k. The comparison of the muscle columns below relies on this
        // layout.
        std::vector<double> applied(static_cast<std::size_t>(study->GetAppliedForceComponentCount()) * f);
        std::vector<double> rhs(f), reactions(static_cast<std::size_t>(study->CountReactionComponents()) * f);
        study->GetAppliedForceJacobian(applied.data());
        // This call takes the Jacobian that the line before has filled, so the two cannot be
        // exchanged.
        study->GetAppliedLoads(rhs.data(), applied.data());
        study->GetReactionJacobian(reactions.data());
        // The load sums the same terms in the same order both ways: they agree to the last bit, and
        // 1e-12 of the largest load is the bound asked of the replacement.
        double largest = 0.0;
        for (const double value : rhs)
            largest = std::max(largest, std::abs(value));
        // The sizes are compared first because the loop indexes both vectors with k. The bound is
        // relative to the largest load; if all loads were zero it would ask for exact equality.
        ASSERT_EQ(study->GetLoadRhs().size(), f);
        for (std::size_t k = 0; k < f; ++k)
            EXPECT_LE(std::abs(study->GetLoadRhs()[k] - rhs[k]), 1e-12 * largest) << k;
        // The columns are copies of the same block entries: equal.
        int kinds = 0;
        // The loop walks the reaction kinds as consecutive integers from ReacOn to ReacForceDep.
        // For each kind the columns cut from the dense Jacobian have to equal the ones that the
        // study built from its blocks.
        for (int kind = KivMechStudyBase::ReacOn; kind <= KivMechStudyBase::ReacForceDep; ++kind) {
            std::vector<double> columns(f * static_cast<std::size_t>(study->GetReactionKindCount(kind)));
            study->ExtractReactionColumns(kind, columns.data(), reactions.data());
            EXPECT_EQ(study->GetReactionColumns(kind), columns) << "kind " << kind;
            kinds += columns.empty() ? 0 : 1;
        }
        // Two empty column sets are equal without proving anything, so the number of kinds that
        // hold columns is checked too: at least one in the pendulum and two in the chains, whose
        // second driver has a non-negative reaction beside the ordinary ones.
        EXPECT_GE(kinds, c.model.empty() ? 1 : 2);
        const std::size_t active = study->GetActiveMuscles().size();
        // One pass over the applied forces rebuilds the muscle columns. The index next names the
        // active muscle still awaited and offset counts the component rows already passed. This
        // expects the active muscles in the order of the applied forces; otherwise a column would
        // stay zero and the comparison would fail.
        std::vector<double> muscles(f * active, 0.0);
        std::size_t offset = 0, next = 0;
        for (KivAppliedForce* force : study->GetAppliedForces()) {
            if (next < active &&
                static_cast<KivObject*>(force) == static_cast<KivObject*>(study->GetActiveMuscles()[next])) {
                KivMuscle& muscle = *study->GetActiveMuscles()[next];
                // The column of a muscle is its Jacobian row times the force gradient, with the
                // sign turned for a negative force direction, as in the chain's second muscle.
                const double gradient =
                    muscle.GetDirection() < 0 ? -muscle.GetForceGradient() : muscle.GetForceGradient();
                // The layout is transposed here: the Jacobian has a row per component, the muscle
                // columns a row per coordinate. With two active muscles, coordinate 3 of the
                // second one goes to index 3·2 + 1 = 7.
                for (std::size_t k = 0; k < f; ++k)
                    muscles[k * active + next] = gradient * applied[offset * f + k];
                ++next;
            }
            // The offset moves on for each force, muscle or not, by its number of components.
            // Moving it only for the muscles would make a muscle that comes after another force
            // read that force's rows.
            offset += static_cast<std::size_t>(force->GetConfiguredDim());
        }
        EXPECT_EQ(study->GetMuscleColumns(), muscles);
        Close();
    }
}

// Runs eight solvers over all time steps of a freshly loaded study. The activities are compared
// with the closed form of the criterion, while the force sum and the hinge reaction have to come
// out the same for each of them.
TEST_F(KivanoStudyTest, EachCriterionMatchesItsClosedFormAndTheReactionsBalanceTheRod) {
    for (const CriterionCase& criterion : Criteria()) {
        SCOPED_TRACE(criterion.name);
        KivanoStudy* study = LoadStudy();
        ASSERT_NE(study, nullptr);
        KivMuscle& weak = Muscle("Weak");
        KivMuscle& strong = Muscle("Strong");
        KivReacForce* hinge = study->GetReactionForces()[0];
        for (int i = 0; i < study->GetTimeStepCount(); ++i) {
            const double t = study->GetTimePoint(i);
            SCOPED_TRACE(t);
            const t_ErrVal error = RecruitAt(*study, t, criterion.make);
            EXPECT_TRUE(error.IsEmpty()) << error.what();
            const auto [aWeak, aStrong] = criterion.expected(HingeMoment(t));
            // The tolerance is relative to the larger of the two activities, because the linear
            // criterion expects 0 for the weak muscle and a tolerance relative to that would be 0.
            // At t = 1 the linear case has 4.947/30 = 0.165 for the strong muscle, which allows
            // about 1.6e-6.
            const double tolerance = kActivityAccuracy * std::max(aStrong, aWeak);
            EXPECT_NEAR(Scalar(weak, "Activity"), aWeak, tolerance);
            EXPECT_NEAR(Scalar(strong, "Activity"), aStrong, tolerance);
            EXPECT_NEAR(Scalar(weak, "Fm"), kWeak * aWeak, kWeak * tolerance);
            EXPECT_NEAR(study->GetMaxMuscleActivity().Data()[0], std::max(aWeak, aStrong), tolerance);
            // Whatever the split, the muscles balance the hinge moment.
            EXPECT_NEAR(Scalar(weak, "Fm") + Scalar(strong, "Fm"), HingeMoment(t), 1e-5 * HingeMoment(t));
            // The muscles act about the hinge axis only: the hinge carries the rod's weight and the
            // force that accelerates its centre of mass, as the plain inverse dynamics finds.
            const double phi = HingeAngle(t), w = 0.5 + 1.2 * t, half = 0.5 * kPendulumLength;
            // The rod's centre is at (half·sin φ, -half·cos φ) from the pivot, and these are the
            // second derivatives of the two coordinates. At t = 0, with φ = 0.3 and w = 0.5, they
            // are about 0.429 and 0.237, so the hinge should carry 0.515 in x and 1.2·(0.237 +
            // 9.81) = 12.06 in y.
            const double ax = half * (kHingeAcc * std::cos(phi) - w * w * std::sin(phi));
            const double ay = half * (kHingeAcc * std::sin(phi) + w * w * std::cos(phi));
            const auto& h = hinge->GetFout().Data();
            EXPECT_NEAR(h[0], kPendulumMass * ax, 1e-8);
            EXPECT_NEAR(h[1], kPendulumMass * (ay + kGravity), 1e-8);
            // The motion stays in the plane, so the other three of the hinge's five components
            // have nothing to carry.
            for (int k = 2; k < 5; ++k)
                EXPECT_NEAR(h[k], 0.0, 1e-8) << k;
        }
    }
}

TEST_F(KivanoStudyTest, TheMuscleInverseDynamicsRecruitsEveryStep) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprInvMuscleDynAnl& inverse = study->GetInverseDynamics();
    inverse.Execute(nullptr);
    // The counter starts at 0, so after a complete run of the five steps it stands at 4. A run
    // that stops early leaves it lower, which is how the tests recognise a full run.
    EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
    // The operation's own criterion: polynomial of power 3 on the activities.
    const double m = HingeMoment(1.0);
    const double sum = std::pow(kWeak, 1.5) + std::pow(kStrong, 1.5);
    // The tolerance here is 1e-5 of m/10, the activity the weak muscle would need if it carried
    // the moment alone: about 5e-6 at t = 1, for both muscles and for the maximum.
    EXPECT_NEAR(Scalar(Muscle("Weak"), "Activity"), m * std::sqrt(kWeak) / sum, 1e-5 * m / kWeak);
    EXPECT_NEAR(Scalar(Muscle("Strong"), "Activity"), m * std::sqrt(kStrong) / sum, 1e-5 * m / kWeak);
    EXPECT_NEAR(study->GetMaxMuscleActivity().Data()[0], m * std::sqrt(kStrong) / sum, 1e-5 * m / kWeak);
    EXPECT_EQ(Count(log.Text(), "No muscles in the model."), 0u);
    EXPECT_EQ(study->GetPmet().Data()[0], Scalar(Muscle("Weak"), "Pmet") + Scalar(Muscle("Strong"), "Pmet"));
}

// The operation runs twice on the same study, because recording has to start afresh in a second
// run: each scalar has five rows after either run, not ten after the second.
TEST_F(KivanoStudyTest, TheMusclesScalarsAreRecordedAtEveryStepAndAgainInTheNextRun) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    // Every scalar a muscle computes, each recorded by the study.
    const char* const names[] = {
        "Lmt",   "Lm",    "Lt",     "LmtDot",   "LmDot", "Activity", "CorrectedActivity",
        "Fm",    "Ft",    "Fp",     "Strength", "Ft0",   "Ft0Grad",  "PennationAngle",
        "EPOTt", "EPOTp", "EPOTmt", "Pt",       "Pm",    "Pmt",      "Pmet"};
    // The rows of one scalar's output; empty when it has none.
    const auto recorded = [&](const char* muscle, const char* name) {
        // Copies the numbers out, since the next run records over them. When the scalar has no
        // output the check fails and an empty list is returned, which the size check of the caller
        // then stops on.
        std::vector<double> rows;
        auto* output = dynamic_cast<KivOutputFloat*>(
            study->GetOutputFolder().FindOutputOf(Muscle(muscle).GetScalar(name)));
        EXPECT_NE(output, nullptr) << muscle << "." << name;
        for (int i = 0; output != nullptr && i < output->GetRowCount(); ++i)
            rows.push_back(output->GetRowElements(i)[0]);
        return rows;
    };
    // A muscle keeps its scalars' numbers side by side, in this order, where its output update and
    // the recording of its row find them together.
    for (const char* muscle : {"Weak", "Strong"})
        for (std::size_t i = 1; i < std::size(names); ++i)
            EXPECT_EQ(Muscle(muscle).GetScalar(names[i])->Data().DoubleElements(),
                      Muscle(muscle).GetScalar(names[i - 1])->Data().DoubleElements() + 1)
                << muscle << "." << names[i];
    KivMechOprInvMuscleDynAnl& inverse = study->GetInverseDynamics();
    std::vector<std::vector<double>> first;
    for (int run = 0; run < 2; ++run) {
        inverse.Execute(nullptr);
        ASSERT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
        std::vector<std::vector<double>> rows;
        for (const char* muscle : {"Weak", "Strong"})
            for (const char* name : names) {
                rows.push_back(recorded(muscle, name));
                ASSERT_EQ(rows.back().size(), 5u) << muscle << "." << name;
                // The last row is what the muscle holds after the last step.
                EXPECT_EQ(rows.back().back(), Scalar(Muscle(muscle), name)) << muscle << "." << name;
            }
        // The polynomial criterion of power 3 shares the hinge moment as the square roots of the
        // strengths at every step (t = 0, 0.25, ..., 1); the activity is Fm over the strength.
        const double sum = std::pow(kWeak, 1.5) + std::pow(kStrong, 1.5);
        // These are positions in names: 5 is Activity, 7 is Fm and 10 is Strength. They have to
        // follow any change in the order of that list.
        const std::size_t activity = 5, fm = 7, strength = 10;
        for (std::size_t k = 0; k < 2; ++k) {
            const double f0 = k == 0 ? kWeak : kStrong;
            // The rows hold the 21 scalars of the weak muscle followed by those of the strong one,
            // so this points at entry 0 or 21. The strong muscle's Fm, for example, is row 21 + 7
            // = 28.
            const std::vector<double>* scalars = &rows[k * std::size(names)];
            for (int i = 0; i < 5; ++i) {
                const double m = HingeMoment(0.25 * i);
                EXPECT_NEAR(scalars[activity][i], m * std::sqrt(f0) / sum, 1e-5 * m / kWeak) << k << " " << i;
                // Exact equality is asked because the activity is stored as this very quotient.
                EXPECT_EQ(scalars[activity][i], scalars[fm][i] / scalars[strength][i]) << k << " " << i;
            }
        }
        // The same steps give the same rows, number for number.
        if (run == 0)
            first = rows;
        else
            EXPECT_EQ(rows, first);
    }
}

// Every recorded row of a muscle holds the output stage's relations to the bit: Ft from the
// recruited force and the tendon's force at no fibre force, the activity, Fout along the muscle,
// the powers and the tendon's power rate from the previous row, and Pmet by the study's
// metabolic model (none: Pm over the plain efficiencies; a simple model: its own efficiencies).
TEST_F(KivanoStudyTest, EachRecordedRowOfAMuscleHoldsTheOutputStagesRelations) {
    // The eccentric efficiency is given as -2.0 so that it differs from the -1.25 that applies
    // without a model. The definition enters the fixture by replacing the study's opening line
    // with itself preceded by the model, since the study refers to the model by its path.
    const std::string simple = "  KivMetabModelSimple Half = { EtaCon = 0.5; EtaEcc = -2.0; };\n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        double concentric, eccentric;
    } cases[] = {
        {"no metabolic model", {}, 0.25, -1.25},
        {"simple metabolic model",
         {{"  KivanoStudy Study = {", simple + "  KivanoStudy Study = {"},
          {"nStep = 5;", "nStep = 5; MetabolicModel = &Main.Half;"}},
         0.5,
         -2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivanoStudy* study = LoadStudy(c.edits);
        ASSERT_NE(study, nullptr) << log.Text();
        const KivOutputFolder& output = study->GetOutputFolder();
        const auto rows = [&output](KivValue* value) {
            std::vector<double> numbers;
            auto* recorded = dynamic_cast<KivOutputFloat*>(output.FindOutputOf(value));
            EXPECT_NE(recorded, nullptr);
            for (int i = 0; recorded != nullptr && i < recorded->GetRowCount(); ++i)
                numbers.push_back(recorded->GetRowElements(i)[0]);
            return numbers;
        };
        std::vector<std::vector<double>> first;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            study->GetInverseDynamics().Execute(nullptr);
            ASSERT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
            std::vector<std::vector<double>> all;
            for (const char* name : {"Weak", "Strong"}) {
                SCOPED_TRACE(name);
                KivMuscle& muscle = Muscle(name);
                const auto of = [&](const char* scalar) { return rows(muscle.GetScalar(scalar)); };
                // Each scalar's recorded rows are copied into a column, so that row i of all the
                // columns belongs to the same time step. The sizes are checked before any column
                // is indexed.
                const std::vector<double> fm = of("Fm"), ft = of("Ft"), strength = of("Strength"),
                                          ft0 = of("Ft0"), grad = of("Ft0Grad"), activity = of("Activity"),
                                          lmtDot = of("LmtDot"), lmDot = of("LmDot"), pm = of("Pm"),
                                          pmt = of("Pmt"), pt = of("Pt"), epotT = of("EPOTt"),
                                          pmet = of("Pmet"), fout = rows(&muscle.GetFout());
                ASSERT_EQ(fm.size(), 5u);
                for (const std::vector<double>* column : {&ft, &strength, &ft0, &grad, &activity, &lmtDot,
                                                          &lmDot, &pm, &pmt, &pt, &epotT, &pmet, &fout})
                    ASSERT_EQ(column->size(), 5u);
                for (std::size_t i = 0; i < 5; ++i) {
                    SCOPED_TRACE("row " + std::to_string(i));
                    // The strength is a divisor in the relations below. A force above zero makes
                    // sure that they are tested on a loaded muscle and not on a row of zeros.
                    ASSERT_GT(strength[i], 0.0);
                    ASSERT_GT(fm[i], 0.0);
                    // The comparisons are exact, so the operations must stay in this order:
                    // dividing before multiplying can round differently from the reverse. With a
                    // gradient of 12, a strength of 10, a fibre force of 5 and 0.5 at no fibre
                    // force, the tendon carries 12/10·5 + 0.5 = 6.5.
                    EXPECT_EQ(ft[i], grad[i] / strength[i] * fm[i] + ft0[i]);
                    EXPECT_EQ(activity[i], fm[i] / strength[i]);
                    EXPECT_EQ(fout[i], muscle.GetDirection() < 0 ? -ft[i] : ft[i]);
                    // The minus sign makes the power positive while the muscle shortens under
                    // tension: a length rate of -0.1 with a force of 20 gives 2.
                    EXPECT_EQ(pmt[i], -(lmtDot[i] * ft[i]));
                    EXPECT_EQ(pm[i], -(fm[i] * lmDot[i]));
                    // A power of exactly 0 takes the concentric branch. The eccentric efficiency
                    // is negative, so the metabolic power is positive in both branches: 5/0.25 =
                    // 20 when working and -5/-1.25 = 4 when braking.
                    EXPECT_EQ(pmet[i], pm[i] / (pm[i] >= 0.0 ? c.concentric : c.eccentric));
                    const double t = study->GetTimePoint(static_cast<int>(i));
                    const double before = i == 0 ? 0.0 : study->GetTimePoint(static_cast<int>(i) - 1);
                    const double epotBefore = i == 0 ? 0.0 : epotT[i - 1];
                    // The first row is at t = 0 and has no interval before it, so its rate is 0
                    // rather than a division by zero. From the second row on the divisor is the
                    // step of 0.25.
                    EXPECT_EQ(pt[i], t - before > 0.0 ? (epotT[i] - epotBefore) / (t - before) : 0.0);
                }
                // The columns are compared again after the second run. The tendon's rate is the
                // one most likely to differ there, since it uses the energy of the previous row
                // and a value left over from the first run would change it.
                for (const std::vector<double>* column : {&fm, &ft, &activity, &pm, &pmt, &pt, &pmet, &fout})
                    all.push_back(*column);
            }
            // The second run records the same rows, number for number.
            if (run == 0)
                first = all;
            else
                EXPECT_EQ(all, first);
        }
    }
}

TEST_F(KivanoStudyTest, ANegativeForceHandedToAMuscleIsStoredAsZero) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    MoveTo(*study, 0.0);
    std::vector<double> strengths, nominal, gradients;
    study->BuildMuscleEquilibrium(strengths, nominal, gradients, -1.0);
    EXPECT_EQ(strengths, (std::vector<double>{kWeak, kStrong}));
    EXPECT_EQ(gradients, (std::vector<double>{kWeak, kStrong}));
    // The forces are given in the order of the active muscles that the build has just listed, so
    // the build has to come first: -3.0 goes to the weak muscle and is stored as 0, 2.5 goes to
    // the strong one unchanged.
    const double forces[] = {-3.0, 2.5};
    study->SetMuscleForces(forces);
    EXPECT_EQ(Scalar(Muscle("Weak"), "Fm"), 0.0);
    EXPECT_EQ(Scalar(Muscle("Strong"), "Fm"), 2.5);
    // A threshold at the strength leaves the muscle out and its force at 0.
    study->BuildMuscleEquilibrium(strengths, nominal, gradients, kWeak);
    // The weak muscle's strength of 10 equals the threshold, which is enough to leave it out; the
    // strong one with 30 stays.
    ASSERT_EQ(study->GetActiveMuscles().size(), 1u);
    EXPECT_EQ(study->GetActiveMuscles()[0], &Muscle("Strong"));
}

// A bound on the driver's reaction, which shares the hinge-moment row with a known applied moment
// Fa: R + Fa <= U. The known term moves across the row, R <= U - Fa, so the muscles carry M - U.
TEST_F(KivanoStudyTest, AKnownForceInAConstraintRowIsMovedToItsRightHandSide) {
    // Removing the Off type turns the driver's reaction into an unknown. The constraint lists two
    // forces in one row, that reaction and the applied moment of 0.3, with 0.5 as the upper bound
    // of their sum.
    KivanoStudy* study = LoadStudy(
        {{"Reaction = { Type = {Off}; };", ""},
         {"  KivanoStudy Study = {",
          "  KivForce Push = { KivKinMeasure &Angle = Main.Hinge; F = {0.3}; };\n"
          "  KivForceConSimpleBound Cap = { KivReacForce &R = Main.Drive.Reaction;\n"
          "    ForceArr = {&Main.Drive.Reaction, &Main.Push}; ForceIndexArr = {0, 0};\n"
          "    UpperBoundOnOff = On; UpperBound = 0.5; };\n"
          "  KivanoStudy Study = { KivForce &Push = Main.Push; KivForceConSimpleBound &Cap = Main.Cap;"}});
    ASSERT_NE(study, nullptr);
    // The reaction has no weight in this criterion, so using it costs nothing and it rises to its
    // bound before the muscles take the rest.
    const SolverFactory quadratic = Criteria()[1].make;
    for (const double t : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        MoveTo(*study, t);
        DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, false);
        model.BuildProblem();
        // The reaction's variable follows those of the two muscles. Only this unknown keeps a
        // coefficient in the row; the known 0.3 is taken off the bound, leaving 0.2. This model
        // serves for inspection: RecruitAt builds its own for the solution.
        ASSERT_EQ(model.nVariables, 3);
        EXPECT_EQ(model.variableKinds[2], DArid::kReactionFree);
        ASSERT_EQ(model.inequalityRows.size(), 1u);
        EXPECT_NEAR(model.inequalityRows[0].rhs, 0.5 - 0.3, 1e-12);
        EXPECT_EQ(model.inequalityRows[0].indices.n, 1);
        const t_ErrVal error = RecruitAt(*study, t, quadratic);
        EXPECT_TRUE(error.IsEmpty()) << error.what();
        const double muscles = Scalar(Muscle("Weak"), "Fm") + Scalar(Muscle("Strong"), "Fm");
        // The reaction gives 0.2 and the applied moment 0.3, so the muscles are left with the
        // hinge moment less 0.5: about 1.199 at t = 0.
        EXPECT_NEAR(muscles, HingeMoment(t) - 0.5, 1e-5);
        EXPECT_NEAR(study->GetReactionForces()[1]->GetFout().Data()[0], 0.5 - 0.3, 1e-5);
    }
}

// One model that loads but whose problem cannot be built: the edits that produce it and the text
// that the build has to stop with.
struct StopCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    const char* text;
};

TEST_F(KivanoStudyTest, FaultyForceConstraintsStopTheRun) {
    // An edit replaces the study's opening line with the constraint's definition followed by that
    // line and a reference to the constraint. The study needs the reference; the definition alone
    // would not put the constraint into its problem.
    const std::string bound = "  KivanoStudy Study = {";
    const std::vector<StopCase> cases = {
        {"BoundOnAMuscle",
         {{bound,
           "  KivForceConSimpleBound Cap = { KivGeneralMuscle &M = Main.Weak; UpperBoundOnOff = On; };\n" +
               bound + " KivForceConSimpleBound &Cap = Main.Cap;"}},
         "A force constraint was applied to a muscle that does not handle muscle forces yet."},
        {"BoundOnAReactionSwitchedOff",
         {{bound, "  KivForceConSimpleBound Cap = { KivReacForce &R = Main.Drive.Reaction; UpperBoundOnOff = "
                  "On; };\n" +
                      bound + " KivForceConSimpleBound &Cap = Main.Cap;"}},
         "A force constraint was applied to a reaction component that is switched off or force-dependent."},
    };
    for (const StopCase& stop : cases) {
        SCOPED_TRACE(stop.name);
        KivanoStudy* study = LoadStudy(stop.edits);
        ASSERT_NE(study, nullptr);
        MoveTo(*study, 0.0);
        DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, false);
        std::string thrown;
        // The load itself succeeds and the stop comes from the build. If nothing is thrown the
        // text stays empty, so the search below fails and the case is reported.
        try {
            model.BuildProblem();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            thrown = message.ToString();
        }
        EXPECT_NE(thrown.find(stop.text), std::string::npos) << thrown;
    }
}

// When completes is false, the first entry of reported has to be the message that stops the run,
// because the test looks for it in the exception.
struct RunCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    // Texts and how often one run reports them.
    std::vector<std::pair<std::string, std::size_t>> reported;
    bool completes;
};

TEST_F(KivanoStudyTest, StudyCasesReportOncePerRun) {
    const std::string noMuscles =
        "    KivGeneralMuscle &Weak = Main.Weak;\n    KivGeneralMuscle &Strong = Main.Strong;\n";
    const std::string notLoaded =
        "The muscles in the model are not loaded due to kinetically over-constrained mechanical system.";
    const std::vector<RunCase> cases = {
        {"NoMusclesDriverOn",
         {{"Reaction = { Type = {Off}; };", ""}, {noMuscles, ""}},
         {{"No muscles in the model.", 1}, {notLoaded, 1}},
         true},
        {"DriverReactionOn",
         {{"Reaction = { Type = {Off}; };", ""}},
         {{"No muscles in the model.", 0}, {notLoaded, 1}},
         true},
        {"FewerUnknownsThanEquations",
         {{noMuscles, ""}},
         {{"There are fewer unknown forces (muscles and reactions) than dynamic equations.", 1}},
         false},
    };
    for (const RunCase& run : cases) {
        SCOPED_TRACE(run.name);
        KivanoStudy* study = LoadStudy(run.edits);
        ASSERT_NE(study, nullptr);
        // Only the text logged after this point is counted, so messages from the load do not
        // disturb the numbers.
        const std::size_t before = log.Text().size();
        bool stopped = false;
        try {
            study->GetInverseDynamics().Execute(nullptr);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            stopped = true;
            // A run that was expected to complete but stopped is caught here too: its message is
            // compared with the first reported text, and the comparison with completes below fails
            // as well.
            EXPECT_NE(message.ToString().find(run.reported[0].first), std::string::npos)
                << message.ToString();
        }
        const std::string text = log.Text().substr(before);
        // The stopping message travels in the exception and not in the part of the log counted
        // here, so it is added as one report. The other messages have to occur once in a run
        // although the run has five steps.
        for (const auto& [message, times] : run.reported)
            EXPECT_EQ(Count(text, message) + (stopped && message == run.reported[0].first ? 1 : 0), times)
                << message << "\n"
                << text;
        EXPECT_EQ(stopped, !run.completes);
        EXPECT_EQ(study->GetStepCounter().Data()[0] == study->GetTimeStepCount() - 1, run.completes);
        EXPECT_EQ(study->GetPmet().Data()[0], 0.0);
        for (KivMuscle* muscle : study->GetMuscles())
            EXPECT_EQ(Scalar(*muscle, "Fm"), 0.0);
        // Where the driver's reaction is on, it holds the drive moment alone and the muscles stay
        // at 0. At the last step it has to equal the full hinge moment, about 4.947.
        if (run.completes && study->GetReactionForces().size() > 1) {
            EXPECT_NEAR(study->GetReactionForces()[1]->GetFout().Data()[0], HingeMoment(1.0), 1e-7);
        }
    }
}

} // namespace

namespace {

// Even the smallest moment of the motion, about 1.70 at t = 0, is above the 1.5 that both muscles
// reach at activity 1. So each step is overloaded and the warning is expected once per time step.
TEST_F(KivanoStudyTest, AnOverloadedStepWarnsAndKeepsTheMinMaxSolution) {
    // Strengths 1 and 0.5 cannot carry a hinge moment above 1.5 within activity 1.
    KivanoStudy* study = LoadStudy({{"F0 = 10;", "F0 = 1;"}, {"F0 = 30;", "F0 = 0.5;"}});
    ASSERT_NE(study, nullptr);
    const std::size_t before = log.Text().size();
    study->GetInverseDynamics().Execute(nullptr);
    const std::string text = log.Text().substr(before);
    EXPECT_EQ(Count(text, "Overloaded muscle configuration."),
              static_cast<std::size_t>(study->GetTimeStepCount()))
        << text;
    EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1);
    // The operation's own criterion is the polynomial one, yet an overloaded step ends with equal
    // activities, which is the min-max answer: 4.947/1.5 = 3.30 for both muscles at the last step.
    // The check that follows confirms that this is indeed above 1.
    const double a = HingeMoment(1.0) / 1.5;
    ASSERT_GT(a, 1.0);
    EXPECT_NEAR(Scalar(Muscle("Weak"), "Activity"), a, 1e-5 * a);
    EXPECT_NEAR(Scalar(Muscle("Strong"), "Activity"), a, 1e-5 * a);
    EXPECT_NEAR(study->GetMaxMuscleActivity().Data()[0], a, 1e-5 * a);
}

TEST_F(KivanoStudyTest, MetabolicPowerUsesTheStudysModelForMusclesWithoutTheirOwn) {
    // Quarter and half efficiency: the study's default model, and two models over chosen muscles.
    const std::string models = "  KivMetabModelSimple Quarter = { EtaCon = 0.25; };\n"
                               "  KivMetabModelSimple Half = { EtaCon = 0.5; };\n";
    // The two lists are matched by position. The model Half covers the weak muscle only; the
    // second model has no entry in MetabolicMuscles2 and therefore covers both muscles.
    KivanoStudy* study = LoadStudy({{"  KivanoStudy Study = {", models + "  KivanoStudy Study = {"},
                                    {"nStep = 5;", "nStep = 5; MetabolicModel = &Main.Quarter;\n"
                                                   "    MetabolicModel2 = {&Main.Half, &Main.Quarter};\n"
                                                   "    MetabolicMuscles2 = {&Main.Weak};\n"
                                                   "    RecruitmentLpPenalty = 3.0;"}});
    ASSERT_NE(study, nullptr);
    // The deprecated member is reported at load and changes nothing.
    const std::string loaded = log.Text();
    const std::size_t note = loaded.find("This member is deprecated and has no effect in this version.");
    ASSERT_NE(note, std::string::npos) << loaded;
    // The search runs backwards from the note, because the report names the member before it
    // explains it.
    EXPECT_NE(loaded.rfind("RecruitmentLpPenalty", note), std::string::npos) << loaded;
    study->GetInverseDynamics().Execute(nullptr);
    KivMuscle& weak = Muscle("Weak");
    KivMuscle& strong = Muscle("Strong");
    const double pmWeak = Scalar(weak, "Pm"), pmStrong = Scalar(strong, "Pm");
    // The expected values divide by the concentric efficiency, which applies to positive power
    // only, so the sign is checked first.
    ASSERT_GT(pmWeak, 0.0);
    ASSERT_GT(pmStrong, 0.0);
    // The second list does not alter the muscle's own value, which still uses the study's default
    // model. A power of 0.5 gives 0.5/0.25 = 2 here and 0.5/0.5 = 1 in the first element of Pmet2.
    EXPECT_NEAR(Scalar(weak, "Pmet"), pmWeak / 0.25, 1e-12);
    EXPECT_NEAR(study->GetPmet().Data()[0], (pmWeak + pmStrong) / 0.25, 1e-12);
    const auto& pmet2 = study->GetPmet2().Data();
    ASSERT_EQ(pmet2.GetCount(), 2);
    EXPECT_NEAR(pmet2[0], pmWeak / 0.5, 1e-12);
    EXPECT_NEAR(pmet2[1], (pmWeak + pmStrong) / 0.25, 1e-12);
}

TEST_F(KivanoStudyTest, WithoutMetabolicModelsPmet2RepeatsPmet) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    study->GetInverseDynamics().Execute(nullptr);
    // Without models the list still holds one element, equal to the total. The total is checked to
    // be above 0 so that the equality does not merely compare two zeros.
    ASSERT_EQ(study->GetPmet2().Data().GetCount(), 1);
    EXPECT_GT(study->GetPmet().Data()[0], 0.0);
    EXPECT_EQ(study->GetPmet2().Data()[0], study->GetPmet().Data()[0]);
}

// Checks the named file after the load and again after the run, since either could open it for
// writing. An existing file keeps its content through both, while a new one appears, with no
// content, only when the operation runs.
TEST_F(KivanoStudyTest, TheEquilibriumExportNeverEmptiesAnExistingFile) {
    filetest::WriteFile(folder / "kept.txt", "the user's own lines\n");
    KivanoStudy* study = LoadStudy(
        {{"nStep = 5;", "nStep = 5; EquilEqExportFileName = \"" + (folder / "kept.txt").string() + "\";"}});
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(filetest::ReadFile(folder / "kept.txt"), "the user's own lines\n");
    study->GetInverseDynamics().Execute(nullptr);
    EXPECT_EQ(filetest::ReadFile(folder / "kept.txt"), "the user's own lines\n");

    KivanoStudy* fresh = LoadStudy(
        {{"nStep = 5;", "nStep = 5; EquilEqExportFileName = \"" + (folder / "new.txt").string() + "\";"}});
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));
    fresh->GetInverseDynamics().Execute(nullptr);
    ASSERT_TRUE(std::filesystem::exists(folder / "new.txt"));
    EXPECT_EQ(std::filesystem::file_size(folder / "new.txt"), 0u);
}

TEST_F(KivanoStudyTest, DependentPlainReactionsAreListedAsRedundantOnce) {
    // A second hinge on the same pivot doubles every reaction component of the first.
    KivanoStudy* study =
        LoadStudy({{"  KivKinEqSimpleDriver Drive = {",
                    "  KivRevoluteJoint Twin = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
                    "    KivRefFrame &Top = Main.Rod.Top; };\n"
                    "  KivKinEqSimpleDriver Drive = {"},
                   {"    KivKinEqSimpleDriver &Drive = Main.Drive;",
                    "    KivKinEqSimpleDriver &Drive = Main.Drive; KivRevoluteJoint &Twin = Main.Twin;"}});
    ASSERT_NE(study, nullptr);
    for (const double t : {0.0, 0.5}) {
        MoveTo(*study, t);
        DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, false);
        model.BuildProblem();
        // The two hinges offer ten components, but only five of them are independent, so five
        // equations are eliminated as with one hinge and the hinge moment remains.
        EXPECT_EQ(model.nEliminated, 5);
        EXPECT_EQ(model.nEquations, 1);
        // No solver is needed: equal activities of moment/40 satisfy the single equation, about
        // 0.0425 at t = 0. StoreSolution then recovers the eliminated reactions from this split.
        std::vector<double> solution(2, HingeMoment(t) / (kWeak + kStrong));
        model.StoreSolution(solution.data());
        // The rod's equilibrium still holds with the reactions the recovery found.
        double fx = 0.0, fy = 0.0;
        // How the load is divided between the two hinges is left open, so only their sum is
        // checked. The dimension 5 picks out the hinges and skips the driver's reaction.
        for (KivReacForce* reaction : study->GetReactionForces())
            if (reaction->GetDim() == 5) {
                fx += reaction->GetFout().Data()[0];
                fy += reaction->GetFout().Data()[1];
            }
        const double phi = HingeAngle(t), w = 0.5 + 1.2 * t, half = 0.5 * kPendulumLength;
        EXPECT_NEAR(fx, kPendulumMass * half * (kHingeAcc * std::cos(phi) - w * w * std::sin(phi)), 1e-8);
        EXPECT_NEAR(fy,
                    kPendulumMass * (half * (kHingeAcc * std::sin(phi) + w * w * std::cos(phi)) + kGravity),
                    1e-8);
    }
    // The problem was built at two time points, but the list may appear only once, and it names
    // the five components of the second hinge, numbered 0 to 4.
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "List of redundant reactions:"), 1u) << text;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Count(text, "   " + std::to_string(k) + ": Main.Twin."), 1u) << k << "\n" << text;
}

} // namespace

namespace {

// Here the solver is chosen through the operation's settings in the model text and not made by the
// test. The activities at the last step show which criterion was solved.
TEST_F(KivanoStudyTest, TheOperationsCriterionPicksTheSolver) {
    const std::vector<std::pair<const char*, int>> types = {
        {"MR_Quadratic", 0}, {"MR_MinMaxStrict", 2}, {"MR_Polynomial", 4}, {"MR_Linear", 6}};
    const std::vector<CriterionCase> criteria = Criteria();
    for (const auto& [type, index] : types)
        for (const bool sparse : {false, true}) {
            // The number beside each type is the position of its dense case in Criteria(), and the
            // sparse case follows it: MR_Polynomial with the sparse solvers is entry 4 + 1 = 5.
            const CriterionCase& criterion = criteria[static_cast<std::size_t>(index + (sparse ? 1 : 0))];
            SCOPED_TRACE(criterion.name);
            KivanoStudy* study = LoadStudy(
                {{"nStep = 5;", std::string("nStep = 5;\n    InverseDynamics.Criterion.Type = ") + type +
                                    ";\n    InverseDynamics.Criterion.NewRecruitmentSolversOnOff = " +
                                    (sparse ? "On" : "Off") + ";"}});
            ASSERT_NE(study, nullptr);
            study->GetInverseDynamics().Execute(nullptr);
            EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
            const auto [aWeak, aStrong] = criterion.expected(HingeMoment(1.0));
            const double tolerance = kActivityAccuracy * std::max(aWeak, aStrong);
            EXPECT_NEAR(Scalar(Muscle("Weak"), "Activity"), aWeak, tolerance);
            EXPECT_NEAR(Scalar(Muscle("Strong"), "Activity"), aStrong, tolerance);
            EXPECT_NEAR(study->GetMaxMuscleActivity().Data()[0], std::max(aWeak, aStrong), tolerance);
        }
}

} // namespace

namespace {

TEST_F(KivanoStudyTest, AnActivityBoundCapsOneMuscleAndShiftsTheLoad) {
    // Unbounded, the strong muscle's activity is at least 0.047; capped at 0.03 the weak one takes
    // the rest of the hinge moment.
    KivanoStudy* study = LoadStudy(
        {{"  KivanoStudy Study = {",
          "  KivMuscleActivityBound Cap = { KivGeneralMuscle &M = Main.Strong; UpperBoundOnOff = On;\n"
          "    UpperBound = 0.03; };\n"
          "  KivanoStudy Study = { KivMuscleActivityBound &Cap = Main.Cap;"}});
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->GetActivityConstraints().size(), 1u);
    study->GetInverseDynamics().Execute(nullptr);
    EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
    EXPECT_NEAR(Scalar(Muscle("Strong"), "Activity"), 0.03, 1e-6);
    // At the cap the strong muscle gives 30·0.03 = 0.9, so the weak one has to supply the
    // remaining 4.047 of the last step's moment, an activity of about 0.405.
    EXPECT_NEAR(Scalar(Muscle("Weak"), "Activity"), (HingeMoment(1.0) - kStrong * 0.03) / kWeak, 1e-5);
    // The row of the last step: the strong muscle's activity at most 0.03.
    DArid::CMuscleSystemModelForKivanoStudy model(*study, 1.0, false);
    // The study still stands at the last step after the run, so the problem is rebuilt there
    // without moving it again.
    model.BuildProblem();
    ASSERT_EQ(model.inequalityRows.size(), 1u);
    ASSERT_EQ(model.inequalityRows[0].indices.n, 1);
    const auto& active = study->GetActiveMuscles();
    // The variable number of a muscle is its position in the active list, so it is looked up and
    // not assumed. A muscle that is not listed would give the list's length, 2, which the next
    // check rejects.
    const int strong =
        static_cast<int>(std::find(active.begin(), active.end(), &Muscle("Strong")) - active.begin());
    ASSERT_LT(strong, 2);
    EXPECT_EQ(model.inequalityRows[0].indices(0, 0), strong);
    // The unknowns are activities and not forces, so the bound enters the row as it is, with
    // coefficient 1 and without the strength of 30.
    EXPECT_EQ(model.inequalityRows[0].coefficients(0, 0), 1.0);
    EXPECT_EQ(model.inequalityRows[0].rhs, 0.03);
}

} // namespace

namespace {

TEST_F(KivanoStudyTest, TheStudiesDeclareTheOldRecruitmentMembersAsDeprecated) {
    KivanoStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    const auto member = [](KivFolder& folder, const char* name) {
        return folder.FindMemberByName(ACollectedStr::Collect(name));
    };
    // These names are looked up as members of the study itself; NRSimplex and the others have to
    // remain declared so that models which still set them can be loaded.
    for (const char* name : {"RecruitmentSolver", "RecruitmentIterativeMethod", "RecruitmentLpPenalty",
                             "ReduceEquilEq", "ActivityLowerLimit", "NRSimplex", "ZIVorQP"}) {
        KivObject* old = member(*study, name);
        ASSERT_NE(old, nullptr) << name;
        EXPECT_EQ(old->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
    }
    // Inside a folder deprecated throughout, every member is deprecated too.
    auto* simplex = dynamic_cast<KivFolder*>(member(*study, "NRSimplex"));
    ASSERT_NE(simplex, nullptr);
    // The first member is read next, so the folder has to hold at least one.
    ASSERT_GT(simplex->GetMemberCount(), 0u);
    EXPECT_EQ(simplex->GetMember(0)->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    // The export file name is the counterpart in this study: it is still in use and has normal
    // access, while the older study below declares the same name as deprecated.
    EXPECT_EQ(member(*study, "EquilEqExportFileName")->GetMemberSpec().GetAccess(), AccessLevel::Normal);
    EXPECT_EQ(study->GetGravityMember().GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);

    // The old study is made by code only; its solver choice is obligatory and deprecated.
    MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    // The object is made through its runtime class with the loaded study as its owner, and the
    // cast confirms that the class created the expected type.
    auto* old = dynamic_cast<KivanoStudy1*>(
        KivanoStudy1::GetRuntimeClass()->CreateObject(study, ACollectedStr::Collect("Old"), spec));
    ASSERT_NE(old, nullptr);
    KivObject* choice = member(*old, "RecruitmentSolver");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
    for (const char* name :
         {"RecruitmentSolver", "MaxMuscleActivity", "EquilEqExportFileName", "ZIVorSimplex"})
        EXPECT_EQ(member(*old, name)->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
}

} // namespace
