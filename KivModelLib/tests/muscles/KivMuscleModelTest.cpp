// Muscle models loaded through the application and driven directly through the protocol a
// muscle uses: the constant-strength, expression and two-element models, their strength and
// state updates, the update skipping and the deprecation warnings per load.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/MuscleTestSupport.h"

#include "KivModelLib/muscles/KivMuscleModel.h"
#include "KivModelLib/studies/KivDesStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace {

// Checks the simpler muscle models through the sequence a muscle would use: load a model from
// text, give it a length and velocity, read the strength, then give it a tendon force and read the
// resulting state. Each test writes a small model file through the fixture, loads it and fetches
// the model by its path. The order matters because the state at a force builds on the last length
// and velocity set. Warnings are checked by counting texts in a log that keeps its entries across
// loads within a test, so later counts include earlier ones.
class KivMuscleModelTest : public mechtest::MechAppTest {
protected:
    // Wraps the body in a Main block, so test texts hold only the members of Main. An empty result
    // means the load succeeded, which is why callers use ASSERT_FALSE on it; otherwise it carries
    // the message that stopped the load. The same file is rewritten each time.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& body) {
        const std::filesystem::path file = folder / "muscles.kiv";
        filetest::WriteFile(file, "Main = {\n" + body + "};\n");
        return Load(file.string());
    }
    // Returns the base type, so one helper serves all model classes here; tests that need members
    // of the two-element model cast the result further. EXPECT_NE is used because the ASSERT
    // macros only work in functions returning void.
    KivMuscleModel& Model(const char* path) {
        auto* model = KivMuscleModel::DynamicCast(Find(path));
        EXPECT_NE(model, nullptr) << path;
        return *model;
    }
};

TEST_F(KivMuscleModelTest, ModelClassesAreRegistered) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // The model texts name these classes as strings, so each must be found by exactly this name to
    // be created during a load.
    for (const char* name :
         {"KivMuscleModel", "KivMuscleModelUsr1", "KivMuscleModel2ELin", "KivMuscleModel3E"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;
}

TEST_F(KivMuscleModelTest, ConstantStrengthModelGivesF0AndActivityOfTheForce) {
    ASSERT_FALSE(LoadText("  KivMuscleModel MM = { F0 = 1000; Lf0 = 0.1; };\n"));
    KivMuscleModel& model = Model("MM");
    model.SetLengthAndVelocity(0.3, 0.05, true);
    EXPECT_DOUBLE_EQ(model.GetStrength(), 1000.0);
    EXPECT_DOUBLE_EQ(model.GetFt0Grad(), 1000.0);
    EXPECT_DOUBLE_EQ(model.GetFt0(), 0.0);
    // The text sets none of these members, so the velocities, the fast fraction and the
    // efficiencies checked here are the defaults.
    EXPECT_DOUBLE_EQ(model.GetSlowMaxVelocity(), 0.2);
    EXPECT_DOUBLE_EQ(model.GetFastMaxVelocity(), 1.0);
    EXPECT_DOUBLE_EQ(model.GetFastFraction(), 0.5);
    EXPECT_DOUBLE_EQ(model.GetConcentricEfficiency(), 0.25);
    EXPECT_DOUBLE_EQ(model.GetEccentricEfficiency(), -1.25);

    struct Case {
        double force;
        double activity;
    };
    // Activity is force over strength, so 250 / 1000 gives 0.25. A negative force gives activity 0
    // rather than -0.04, while the fibre force in the metabolic state still keeps the -40.
    for (const Case& c : {Case{250.0, 0.25}, Case{1000.0, 1.0}, Case{0.0, 0.0}, Case{-40.0, 0.0}}) {
        SCOPED_TRACE(c.force);
        model.SetForce(c.force);
        EXPECT_DOUBLE_EQ(model.GetCorrectedActivity(), c.activity);
        const KivMuscleMetabolicState& m = model.GetMetabolicState();
        EXPECT_DOUBLE_EQ(m.f0, 1000.0);
        EXPECT_DOUBLE_EQ(m.fIso, 1000.0);
        EXPECT_DOUBLE_EQ(m.fIsoVel, 1000.0);
        EXPECT_DOUBLE_EQ(m.lf, 0.1);
        EXPECT_DOUBLE_EQ(m.vf, 0.05);
        EXPECT_DOUBLE_EQ(m.ff, c.force);
        // This model has no tendon part: the tendon length is 0, the fibres take the whole length
        // of 0.3 and its full velocity, and no elastic energy is stored.
        EXPECT_DOUBLE_EQ(model.GetLm(), 0.3);
        EXPECT_DOUBLE_EQ(model.GetLmDot(), 0.05);
        EXPECT_DOUBLE_EQ(model.GetLt(), 0.0);
        EXPECT_DOUBLE_EQ(model.GetEPOTmt(), 0.0);
    }
    EXPECT_EQ(log.Count("Bad muscle activity calculation"), 0);
}

TEST_F(KivMuscleModelTest, StrengthIsUpdatedOnlyWhenLengthOrVelocityChangesOrWhenForced) {
    ASSERT_FALSE(LoadText("  KivMuscleModel MM = { F0 = 10; };\n"));
    KivMuscleModel& model = Model("MM");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Call {
        double lmt;
        double lmtDot;
        bool forced;
        int updates; // expected updates so far
    };
    // The rows depend on each other, since each call is compared with the length and velocity left
    // by the one before. NaN is unequal even to itself, so a NaN length can never be skipped as
    // unchanged.
    const Call calls[] = {
        {0.2, 0.0, false, 1}, // the length changed from 0
        {0.2, 0.0, false, 1}, // equal: skipped
        {0.2, 0.0, true, 2},  // forced
        {0.2, 0.1, false, 3}, // the velocity changed
        {nan, 0.1, false, 4}, // NaN counts as changed
        {nan, 0.1, false, 5}, // ... every time
        {0.3, 0.1, false, 6},
    };
    // Only the difference from this count is tested, so updates made before this point do not
    // affect the expected numbers.
    const std::int64_t start = model.GetStrengthUpdateCount();
    for (const Call& c : calls) {
        model.SetLengthAndVelocity(c.lmt, c.lmtDot, c.forced);
        EXPECT_EQ(model.GetStrengthUpdateCount() - start, c.updates) << c.lmt << " " << c.lmtDot;
    }
}

TEST_F(KivMuscleModelTest, NaNActivityOfARealForceIsAnErrorAndZero) {
    ASSERT_FALSE(LoadText("  KivMuscleModel MM = { F0 = 10; };\n"));
    KivMuscleModel& model = Model("MM");
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity over infinity is NaN. The force is far above the 1e-6 limit, so the error is
    // logged, and the activity returned is 0 so that NaN does not spread to the caller.
    EXPECT_DOUBLE_EQ(model.ComputeActivity(inf, inf), 0.0);
    EXPECT_EQ(log.Count("Bad muscle activity calculation: Muscle force and strength leads to NaN."), 1);
    // The NaN quotient of a force below 1e-6 is silent.
    EXPECT_DOUBLE_EQ(model.ComputeActivity(1e-7, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(log.Count("Bad muscle activity calculation"), 1);
    EXPECT_DOUBLE_EQ(model.ComputeActivity(5.0, 10.0), 0.5);
}

TEST_F(KivMuscleModelTest, ExpressionModelTakesItsStrengthFromS) {
    ASSERT_FALSE(LoadText("  KivMuscleModelUsr1 MM = { F0 = 100; S = 0.5*F0 + 7; };\n"));
    KivMuscleModel& model = Model("MM");
    auto* s = dynamic_cast<KivVar*>(Find("MM.S"));
    ASSERT_NE(s, nullptr);
    // 0.5 * 100 + 7 = 57. The value is already there after loading, before any length is set, and
    // the strength update below then takes it over as it is.
    EXPECT_DOUBLE_EQ(s->Data()[0], 57.0) << "S is evaluated with the velocities";
    model.SetLengthAndVelocity(0.2, 0.0, true);
    EXPECT_DOUBLE_EQ(model.GetStrength(), 57.0);
    EXPECT_DOUBLE_EQ(model.GetFt0Grad(), 57.0);
    EXPECT_DOUBLE_EQ(model.GetFt0(), 0.0);
    model.SetForce(28.5);
    EXPECT_DOUBLE_EQ(model.GetCorrectedActivity(), 0.5);
}

TEST_F(KivMuscleModelTest, TwoElementModelStrengthAndState) {
    ASSERT_FALSE(LoadText(
        "  KivMuscleModel2ELin MM = { F0 = 500; Lf0 = 0.1; Lt0 = 0.2; Epsilon0 = 0.04; V0 = 1.5; };\n"));
    // The cast to a reference throws std::bad_cast if the model has another class, so no null
    // check is needed.
    auto& model = dynamic_cast<KivMuscleModel2ELin&>(Model("MM"));
    EXPECT_DOUBLE_EQ(model.GetTendonStiffness(), 500.0 / (0.2 * 0.04));
    // The two limits are V0 / 3 and 5 * V0 / 3, which average to V0 = 1.5.
    EXPECT_DOUBLE_EQ(model.GetSlowMaxVelocity(), 0.5);
    EXPECT_DOUBLE_EQ(model.GetFastMaxVelocity(), 2.5);

    struct Case {
        double lmt;
        double v;
    };
    for (const Case& c : {Case{0.3, 0.0}, Case{0.31, -0.2}, Case{0.29, 0.4}}) {
        SCOPED_TRACE(c.lmt);
        model.SetLengthAndVelocity(c.lmt, c.v, true);
        // Closed form of the strength with the members' values written in. For length 0.3 at rest
        // it is 500 * 0.1 * -1.5 / (-0.036 - 0.15), about 403.2. Both numerator and denominator
        // are negative while the velocity stays below V0, so the strength is positive in all three
        // cases.
        const double expected =
            500.0 * (2 * c.lmt - 2 * 0.2 - 0.1) * (c.v - 1.5) / (3 * 0.2 * (c.v - 1.5) / 25 - 1.5 * 0.1);
        EXPECT_NEAR(model.GetStrength(), expected, 1e-9);
        EXPECT_DOUBLE_EQ(model.GetFt0Grad(), model.GetStrength());

        // Without force the tendon sits at its slack length Lt0 and stores no energy, so the
        // fibres get the remaining length.
        model.SetForce(0.0);
        EXPECT_DOUBLE_EQ(model.GetLt(), 0.2);
        EXPECT_DOUBLE_EQ(model.GetEPOTt(), 0.0);
        EXPECT_DOUBLE_EQ(model.GetLm(), c.lmt - 0.2);

        model.SetForce(100.0);
        // The stiffness is 62500, so a force of 100 stretches the tendon by 0.0016. At length 0.3
        // this leaves 0.0984 for the fibres and stores 0.5 * 100 * 0.0016 = 0.08.
        const double stretch = 100.0 / model.GetTendonStiffness();
        EXPECT_DOUBLE_EQ(model.GetLt(), 0.2 + stretch);
        EXPECT_DOUBLE_EQ(model.GetLm(), c.lmt - 0.2 - stretch);
        EXPECT_NEAR(model.GetEPOTt(), 0.5 * 100.0 * stretch, 1e-12);
        EXPECT_DOUBLE_EQ(model.GetEPOTmt(), model.GetEPOTt());
        EXPECT_DOUBLE_EQ(model.GetCorrectedActivity(), 100.0 / model.GetStrength());
        // The isometric force is linear in fibre length: F0 at Lf0 and 0 at half of it. A fibre
        // length of 0.0984 gives 500 * 0.968 = 484, and the velocity factor 1 - v / V0 then scales
        // it, leaving it unchanged at rest.
        const double fiso = 500.0 * (2 * model.GetLm() / 0.1 - 1);
        EXPECT_NEAR(model.GetMetabolicState().fIso, fiso, 1e-9);
        EXPECT_NEAR(model.GetMetabolicState().fIsoVel, (1 - c.v / 1.5) * fiso, 1e-9);
    }
}

TEST_F(KivMuscleModelTest, DeprecatedFiberLengthIsReportedOncePerLoad) {
    const std::string body =
        "  KivMuscleModel2ELin A = { F0 = 1; Lf0 = 0.1; Lfbar = 0.3; Lt0 = 0.2; V0 = 1; "
        "Epsilon0 = 0.05; };\n"
        "  KivMuscleModel2ELin B = { F0 = 1; Lf0 = 0.1; Lfbar = 0.3; Lt0 = 0.2; V0 = 1; "
        "Epsilon0 = 0.05; };\n"
        "  KivMuscleModel2ELin C = { F0 = 1; Lfbar = 0.3; Lt0 = 0.2; V0 = 1; Epsilon0 = 0.05; };\n";
    ASSERT_FALSE(LoadText(body));
    // A and B both define the two members, yet only one message appears for the load.
    EXPECT_EQ(log.Count("Lfbar is ignored, Lf0 is used."), 1) << log.Text();
    // C uses the deprecated member alone, which would give the general text by itself, but the
    // load's single warning has already been spent on the ignored member.
    EXPECT_EQ(log.Count("deprecated objects"), 0);
    // Lf0 wins where both are defined; the deprecated member alone is used.
    EXPECT_DOUBLE_EQ(dynamic_cast<KivMuscleModel2ELin&>(Model("A")).GetLf(), 0.1);
    EXPECT_DOUBLE_EQ(dynamic_cast<KivMuscleModel2ELin&>(Model("C")).GetLf(), 0.3);
    EXPECT_DOUBLE_EQ(Model("C").GetLf0(), 0.3);
    // The log is not cleared by closing, so the second load raises the count from 1 to 2. That
    // shows the once-only rule starts afresh with each load.
    Close();
    ASSERT_FALSE(LoadText(body));
    EXPECT_EQ(log.Count("Lfbar is ignored, Lf0 is used."), 2) << "once more for the second load";
}

TEST_F(KivMuscleModelTest, DeprecatedMemberAloneGivesTheGeneralText) {
    ASSERT_FALSE(LoadText(
        "  KivMuscleModel2ELin C = { F0 = 1; Lfbar = 0.3; Lt0 = 0.2; V0 = 1; Epsilon0 = 0.05; };\n"));
    // With no ignored member in the load, the general text is the one given. It names two members,
    // while the three-element model's text also lists Gammabar.
    EXPECT_EQ(
        log.Count("Lfbar and Espilonbar are deprecated objects. It is recommended to use Lf0 and Epsilon0, "
                  "respectively."),
        1);
}

TEST_F(KivMuscleModelTest, StrainLeftAtItsDefaultsIsAnUnsatisfiedDefinition) {
    // The default 0.05 does not count as a definition: one of Epsilon0 and Epsilonbar is needed.
    for (const char* model : {"KivMuscleModel2ELin MM = { F0 = 1; Lf0 = 0.1; Lt0 = 0.2; V0 = 1; };",
                              "KivMuscleModel3E MM = { F0 = 1; Lf0 = 0.1; Lt0 = 0.2; Fcfast = 0.5; };"}) {
        SCOPED_TRACE(model);
        const auto failure = LoadText(std::string("  ") + model + "\n");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
        EXPECT_NE(failure->ToString().find("'MM.Epsilon0'  :  Obligatory initialization of member"),
                  std::string::npos)
            << failure->ToString();
        // Each refused load is closed before the next text is loaded.
        Close();
    }
    EXPECT_EQ(log.Count("Epsilonbar is ignored"), 0);
    // Epsilonbar alone serves, with the deprecation warning.
    ASSERT_FALSE(LoadText(
        "  KivMuscleModel2ELin MM = { F0 = 1; Lf0 = 0.1; Lt0 = 0.2; V0 = 1; Epsilonbar = 0.1; };\n"));
    EXPECT_DOUBLE_EQ(dynamic_cast<KivMuscleModel2ELin&>(Model("MM")).GetEpsilon0(), 0.1);
    EXPECT_EQ(log.Count("Lfbar and Espilonbar are deprecated objects."), 1);
}

} // namespace

// A design study writes a new value into a model member; the analysis that follows evaluates its
// mechanical study's design values, and the model's constants (here the tendon stiffness and
// the strength of the two-element model) follow the new member values.
TEST_F(KivMuscleModelTest, AStudysDesignUpdateRecomputesTheModelsConstants) {
    // Study refers to the same model object that the design variables F and T point into. The
    // sweep in Grid is not run; the test performs its steps by hand.
    ASSERT_FALSE(LoadText(
        "  KivMuscleModel2ELin MM = { F0 = 500; Lf0 = 0.1; Lt0 = 0.2; Epsilon0 = 0.04; V0 = 1.5; "
        "};\n"
        "  KivMechStudy Study = { KivMuscleModel2ELin &MM = Main.MM; Gravity = {0.0, -9.81, 0.0}; };\n"
        "  KivParamStudy Grid = {\n"
        "    Analysis = { KivOperation &Run = Main.Study.Kinematics; };\n"
        "    KivDesVar F = { Val = Main.MM.F0; Min = 500; Max = 1000; };\n"
        "    KivDesVar T = { Val = Main.MM.Lt0; Min = 0.1; Max = 0.2; };\n"
        "    KivDesMeasure S = { Val = 0.0; };\n"
        "    nStep = {2, 2};\n"
        "  };\n"))
        << log.Text();
    auto& model = dynamic_cast<KivMuscleModel2ELin&>(Model("MM"));
    auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
    auto* grid = dynamic_cast<KivParamStudy*>(Find("Grid"));
    ASSERT_NE(study, nullptr);
    ASSERT_NE(grid, nullptr);
    struct Case {
        double f0, lt0;
    };
    for (const Case c : {Case{1000.0, 0.2}, Case{1000.0, 0.1}, Case{500.0, 0.15}}) {
        SCOPED_TRACE(std::to_string(c.f0) + " " + std::to_string(c.lt0));
        // The indices follow the order of declaration in Grid: 0 is F, writing F0, and 1 is T,
        // writing Lt0.
        grid->GetDesVar(0)->SetDesignValue(c.f0);
        grid->GetDesVar(1)->SetDesignValue(c.lt0);
        // Evaluating the study's design values lets the model recompute its constants from the
        // members just written. For F0 = 1000 and Lt0 = 0.1 the stiffness becomes 1000 / 0.004 =
        // 250000.
        study->EvaluateDesignValues();
        EXPECT_DOUBLE_EQ(model.GetTendonStiffness(), c.f0 / (c.lt0 * 0.04));
        // The update must be forced: length and velocity are the same in every pass, so an
        // unforced call would be skipped and leave the strength of the previous case.
        model.SetLengthAndVelocity(0.3, 0.0, true);
        const double expected =
            c.f0 * (2 * 0.3 - 2 * c.lt0 - 0.1) * -1.5 / (3 * c.lt0 * -1.5 / 25 - 1.5 * 0.1);
        // The tolerance grows with F0 because the strength is proportional to it.
        EXPECT_NEAR(model.GetStrength(), expected, 1e-9 * c.f0);
    }
}
