// The criterion settings of the muscle recruitment: their defaults, the checks that refuse a wrong
// setting when the moment Const is evaluated, and the normalisation of one muscle's term.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivMuscleRecruitmentEnums.h"
#include "KivModelLib/studies/KivOprSetMuscleRecruitment.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks a recruitment criterion folder in a model that is otherwise empty, then the pure function
// that gives one muscle's normalisation factor. The fixture loads the model and adds a folder to
// it, so that the tests read and change settings through the folder's own accessors. A setting is
// judged only when the moment Const is evaluated, so a test changes the folder first and then
// passes it to CheckConst, which turns a thrown message into a value to compare. The table of
// wrong settings gives each case a new folder, while the factor test needs no model at all.
class MuscleRecruitmentSettingsTest : public mechtest::MechAppTest {
protected:
    // The base set-up comes first, since the lines below use the folder, the application and the
    // log of the fixture. A failed load ends SetUp through ASSERT_FALSE, and GoogleTest then skips
    // the test body, so no test runs with criterion still null.
    void SetUp() override {
        MechAppTest::SetUp();
        filetest::WriteFile(folder / "one.kiv", "Main = {\n};\n");
        ASSERT_FALSE(Load((folder / "one.kiv").string()).has_value()) << log.Text();
        criterion = CreateMember<KivOprSetMuscleRecruitment>(&app->GetMainFolder(), "Criterion",
                                                             InitDemand::Optional, EvalMoment::Const);
    }

    // The message that the evaluation of the folder and its term folders at the moment Const
    // throws, if any.
    static std::optional<AUsrIO::AStdUsrMsg> CheckConst(KivOprSetMuscleRecruitment& folder) {
        // The folder goes first and its five terms follow. The first throw leaves the loop, so one
        // call reports at most one message, and a term is reached only when everything before it
        // has passed. Exceptions of other types are not caught and fail the test.
        try {
            folder.EvaluateMembersAtMoment(EvalMoment::Const);
            for (KivOprSetMuscleRecruitmentNormalization* term :
                 {&folder.GetPrimaryTerm(), &folder.GetAuxLinearTerm(), &folder.GetAuxQuadraticTerm(),
                  &folder.GetUpperBoundVar(), &folder.GetLowerBoundVar()})
                term->EvaluateMembersAtMoment(EvalMoment::Const);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }

    KivOprSetMuscleRecruitment* criterion = nullptr;
};

// An empty piece is found in every text, so a case that expects no message has to be sorted out
// before this is asked.
bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

} // namespace

TEST_F(MuscleRecruitmentSettingsTest, DefaultsChooseThePolynomialCriterionInActivities) {
    EXPECT_EQ(criterion->GetKind(), MuscleRecruitmentKind::MR_Polynomial);
    EXPECT_DOUBLE_EQ(criterion->GetPower(), 3.0);
    EXPECT_TRUE(criterion->IsUpperBoundOn());
    EXPECT_DOUBLE_EQ(criterion->GetUpperBound(), 1.0);
    EXPECT_FALSE(criterion->IsLowerBoundOn());
    EXPECT_DOUBLE_EQ(criterion->GetLowerBound(), 0.0);
    EXPECT_EQ(criterion->GetIterativeRefinementSteps(), 1);
    EXPECT_TRUE(criterion->IsNewRecruitmentSolversOn());
    EXPECT_FALSE(criterion->IsMultifrontalCholeskyOn());
    // Holds a reference, so the loop reads the criterion's own term folders.
    struct Term {
        KivOprSetMuscleRecruitmentNormalization& folder;
        double weight;
    };
    // The primary term and both bounds start at weight 1, the two auxiliary terms at 0. The
    // MR_MinMaxAux case of the next test relies on these zeros: it is refused until one auxiliary
    // weight is raised.
    const Term terms[] = {{criterion->GetPrimaryTerm(), 1.0},
                          {criterion->GetAuxLinearTerm(), 0.0},
                          {criterion->GetAuxQuadraticTerm(), 0.0},
                          {criterion->GetUpperBoundVar(), 1.0},
                          {criterion->GetLowerBoundVar(), 1.0}};
    for (const Term& term : terms) {
        SCOPED_TRACE(std::string(term.folder.GetName().GetView()));
        EXPECT_EQ(term.folder.GetKind(), MuscleNormalizationKind::MR_CurrentStrength);
        EXPECT_DOUBLE_EQ(term.folder.GetWeight(), term.weight);
        EXPECT_DOUBLE_EQ(term.folder.GetLowerLimit(), 1.0);
        EXPECT_EQ(term.folder.GetNfactorSearchName(), "");
        EXPECT_EQ(term.folder.GetWeightSearchName(), "");
    }
    // The members in declaration order, as models and the class browser see them.
    std::vector<std::string> names;
    // The whole list is compared, so adding, removing, renaming or moving a member fails the test
    // until the expected names are brought in line.
    for (const KivObject* member : criterion->GetMembers())
        names.emplace_back(member->GetName().GetView());
    const std::vector<std::string> expected = {"Type",
                                               "Power",
                                               "UpperBoundOnOff",
                                               "UpperBound",
                                               "LowerBoundOnOff",
                                               "LowerBound",
                                               "PrimaryTerm",
                                               "AuxLinearTerm",
                                               "AuxQuadraticTerm",
                                               "UpperBoundVar",
                                               "LowerBoundVar",
                                               "IterativeRefinementSteps",
                                               "NewRecruitmentSolversOnOff",
                                               "MultifrontalCholeskyOnOff"};
    EXPECT_EQ(names, expected);
    // The defaults must pass their own checks, or an untouched criterion would stop a load. The
    // message is read only when the expectation fails, which is when the optional holds one.
    const auto refused = CheckConst(*criterion);
    EXPECT_FALSE(refused.has_value()) << refused->ToString();
}

TEST_F(MuscleRecruitmentSettingsTest, WrongSettingsStopTheLoadWithTheirMessages) {
    struct Case {
        const char* title;
        std::function<void(KivOprSetMuscleRecruitment&)> change;
        std::string text;  // empty: accepted
        std::string owner; // the member the message names; empty: the folder
        bool indeterminate;
    };
    auto setType = [](KivOprSetMuscleRecruitment& c, KivEnumState* state) { c.GetType().Data()[0] = state; };
    // Each change starts from the defaults. The lower bounds 1.0 (against the default upper bound
    // 1.0) and -0.1 are therefore refused although LowerBoundOnOff is still off. The lambdas that
    // capture setType by reference run inside this test, while it still exists.
    const Case cases[] = {
        {"primary weight 0", [](auto& c) { c.GetPrimaryTerm().SetWeight(0.0); },
         "PrimaryTerm.Weight must be positive", "", true},
        {"upper bound 0", [](auto& c) { c.GetUpperBoundMember().Data()[0] = 0.0; },
         "Upper bound must be positive", "", true},
        {"min-max aux without aux weights", [&](auto& c) { setType(c, KivEnumConstants::MR_MinMaxAux()); },
         "For MR_MinMaxAux recruitment either AuxLinearTerm.Weight or AuxQuadraticTerm.Weight should be "
         "positive.",
         "", true},
        {"min-max aux with a quadratic weight",
         [&](auto& c) {
             // One positive auxiliary weight is enough: the linear one stays 0 here.
             setType(c, KivEnumConstants::MR_MinMaxAux());
             c.GetAuxQuadraticTerm().SetWeight(0.5);
         },
         "", "", false},
        {"polynomial power 1.5", [](auto& c) { c.GetPowerMember().Data()[0] = 1.5; },
         "The Polynomial criterion allows only Power values of 2.0..5.0", "Power", false},
        {"polynomial power 5.5", [](auto& c) { c.GetPowerMember().Data()[0] = 5.5; },
         "The Polynomial criterion allows only Power values of 2.0..5.0", "Power", false},
        {"power 7 with min-max strict",
         [&](auto& c) {
             // 7 lies outside 2.0..5.0 but is accepted, because that range binds only the
             // polynomial criterion.
             setType(c, KivEnumConstants::MR_MinMaxStrict());
             c.GetPowerMember().Data()[0] = 7.0;
         },
         "", "", false},
        {"negative refinement steps", [](auto& c) { c.GetIterativeRefinementStepsMember().Data()[0] = -1; },
         "The number of iterative refinement steps must be non-negative", "IterativeRefinementSteps", false},
        {"lower bound at the upper bound", [](auto& c) { c.GetLowerBoundMember().Data()[0] = 1.0; },
         "Lower bound must be less than upper bound", "", true},
        {"negative lower bound", [](auto& c) { c.GetLowerBoundMember().Data()[0] = -0.1; },
         "Lower bound must be positive", "", true},
        {"negative term weight", [](auto& c) { c.GetUpperBoundVar().SetWeight(-1.0); },
         "Weight factor for a muscle recruitment criterion term must be nonnegative.", "Weight", false},
        // The checks run in order: the first failing one is reported.
        {"primary weight before upper bound",
         [](auto& c) {
             // Both values are wrong, and only the message about the primary weight may appear.
             c.GetPrimaryTerm().SetWeight(-1.0);
             c.GetUpperBoundMember().Data()[0] = -1.0;
         },
         "PrimaryTerm.Weight must be positive", "", true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // The number keeps the names apart from each other and from the fixture's "Criterion", and
        // the name is also what the message is searched for.
        const std::string name = "Criterion" + std::to_string(index++);
        auto* folder = CreateMember<KivOprSetMuscleRecruitment>(&app->GetMainFolder(), name.c_str(),
                                                                InitDemand::Optional, EvalMoment::Const);
        test.change(*folder);
        const auto refused = CheckConst(*folder);
        if (test.text.empty()) {
            EXPECT_FALSE(refused.has_value()) << refused->ToString();
            continue;
        }
        // Stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE(refused.has_value());
        const std::string text = refused->ToString();
        EXPECT_TRUE(Contains(text, test.text)) << text;
        // The quotes are part of the search, so 'Criterion1' is not found in a message that names
        // 'Criterion10'.
        EXPECT_TRUE(Contains(text, "'" + (test.owner.empty() ? name : test.owner) + "'")) << text;
        EXPECT_EQ(refused->GetKind(), AUsrIO::FatalError);
        // The indeterminate-problem message of the muscle system, else the general object error.
        EXPECT_EQ(refused->GetId(), test.indeterminate ? "OBJ.MCH.MUS5" : "OBJ1") << text;
    }
}

TEST(MuscleNormalizationFactorTest, TypesStrengthsAndOwnFactors) {
    using K = MuscleNormalizationKind;
    // The floor handed to the function; the cases show it applied to the strength, the nominal
    // strength and the muscle's own factor.
    constexpr double eps = 1e-6;
    // The own factor is passed by address, with null for a muscle that has none, so the values
    // need variables.
    const double two = 2.0;
    const double tiny = 1e-9;
    struct Case {
        K kind;
        double strength, nominal;
        const double* factor;
        double expected;
    };
    // MR_NominalStrength divides strength by nominal strength: 300 / 400 = 0.75. A nominal 1e-7 is
    // raised to 1e-6, and when both are 1e-7 both are raised, giving 1. An own factor divides the
    // result: 300 / 2 = 150, and 1e-9 counts as 1e-6, so 1 / 1e-6 = 1e6.
    const Case cases[] = {
        {K::MR_CurrentStrength, 300.0, 400.0, nullptr, 1.0},
        {K::MR_Constant, 300.0, 400.0, nullptr, 300.0},
        {K::MR_Constant, 0.0, 400.0, nullptr, 1e-6},
        {K::MR_NominalStrength, 300.0, 400.0, nullptr, 0.75},
        {K::MR_NominalStrength, 200.0, 1e-7, nullptr, 200.0 / 1e-6},
        {K::MR_NominalStrength, 1e-7, 1e-7, nullptr, 1.0},
        {K::MR_Constant, 300.0, 400.0, &two, 150.0},
        {K::MR_CurrentStrength, 300.0, 400.0, &tiny, 1e6},
    };
    for (const Case& test : cases) {
        // Kinds repeat in the table, so the trace alone does not single out a case; the expected
        // value printed with a failure does.
        SCOPED_TRACE(static_cast<int>(test.kind));
        EXPECT_DOUBLE_EQ(KivEnumMuscleRecruitmentNormalizationType::NormalizationFactor(
                             test.kind, test.strength, test.nominal, test.factor, eps),
                         test.expected);
    }
}
