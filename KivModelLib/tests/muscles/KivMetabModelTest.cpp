// Metabolic models driven by test muscles over loaded muscle models: the simple efficiencies,
// the heat rates of the B and U models, the eccentric switch, and the counted messages per
// analysis.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/MuscleTestSupport.h"

#include "KivModelLib/muscles/KivMetabModel.h"
#include "KivModelLib/muscles/KivMuscleModel3E.h"
#include "Kivlang/ALibraryRegistry.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Loads one text with the metabolic models under test, muscle models that differ in the data they
// lack, and three folders that act as the muscles' objects. Rates puts a length rate and a force
// on a muscle model, wraps it in a TestMuscle with a chosen activity and power, and passes that to
// ComputeMetabolism. SetUp loads the text anew for each test. Within a test the muscle models keep
// the last state set, and the metabolic models remember which messages they have given.
const char* kMetabModels =
    "  KivMetabModelSimple S = {};\n"
    "  KivMetabModelB B = {};\n"
    "  KivMetabModelB BOff = { AddMusclePowerForEcc = Off; };\n"
    "  KivMetabModelU U = {};\n"
    "  KivMetabModelU UOn = { AddMusclePowerForEcc = On; AddMusclePowerForEccCoef = 0.5; };\n"
    "  KivMuscleModel MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.001; };\n"
    "  KivMuscleModel MZ = { F0 = 1000; Lf0 = 0.1; };\n"
    "  KivMuscleModel M0 = { F0 = 1000; Vol0 = 0.001; };\n"
    "  KivMuscleModel3E M3 = { F0 = 1000; Lf0 = 0.1; Lt0 = 0.2; Fcfast = 0.3; Epsilon0 = 0.05; Vol0 = 0.002; "
    "};\n"
    "  KivFolder Muscle1 = {};\n  KivFolder Muscle2 = {};\n  KivFolder Muscle3 = {};\n";

// Muscle mass in the expected values is Vol0 times this density: 0.001 gives 1.0597 for MM.
constexpr double kDensity = 1059.7;

class KivMetabModelTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        const std::filesystem::path file = folder / "metab.kiv";
        filetest::WriteFile(file, std::string("Main = {\n") + kMetabModels + "};\n");
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can rely on a
        // loaded model.
        const auto failure = Load(file.string());
        ASSERT_FALSE(failure) << failure->ToString();
    }
    KivMetabModelBase& Metab(const char* path) {
        auto* model = KivMetabModelBase::DynamicCast(Find(path));
        EXPECT_NE(model, nullptr) << path;
        return *model;
    }
    KivMuscleModel& Muscle(const char* path) { return *KivMuscleModel::DynamicCast(Find(path)); }
    // The rates of a test muscle over `model` at the length rate, force, activity and Pm given.
    KivMetabolicRates Rates(const char* metab, KivMuscleModel& model, double lmtDot, double force,
                            double activity, double pm, const char* muscle = "Muscle1") {
        // The state must be on the model before ComputeMetabolism reads it. The length stays at
        // 0.3, so only the rate varies between calls.
        model.SetLengthAndVelocity(0.3, lmtDot, true);
        model.SetForce(force);
        // The folder gives the muscle its identity, and its name is what appears in the messages.
        muscletest::TestMuscle m(*Find(muscle), model);
        m.activity = activity;
        m.nominalStrength = model.GetF0();
        // The power is handed in as it is, not worked out from force and rate, so a case may
        // combine a force of 100 and a rate of 0.2 with a power of -7.
        m.musclePower = pm;
        KivMetabolicRates rates;
        Metab(metab).ComputeMetabolism(m, rates);
        return rates;
    }
};

TEST_F(KivMetabModelTest, MetabolicClassesAreRegistered) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name : {"KivMetabModelSimple", "KivMetabModelB", "KivMetabModelU"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;
    EXPECT_EQ(registry.FindCreatable("KivMetabModelBase"), nullptr) << "abstract";
}

TEST_F(KivMetabModelTest, RatesOfTheModels) {
    KivMuscleModel& mm = Muscle("MM");
    const double m = 0.001 * kDensity;
    const double basal = m * 0.0225;
    struct Case {
        const char* title;
        const char* metab;
        double lmtDot;
        double activity;
        double pm;
        double pmet;
        double heat;
        double basal;
    };
    // In the simple rows the length rate is 0, so the sign of the power picks the case. Heat is
    // metabolic power minus muscle power: 40 - 10 = 30 and 10 + 12 = 22. For UOn the coefficient
    // halves the power of -7, giving 1.0597 - 3.5 = -2.4403, so a negative total is not raised to
    // zero.
    const Case cases[] = {
        {"simple, concentric", "S", 0.0, 0.3, 10.0, 40.0, 30.0, 0.0},
        {"simple, eccentric", "S", 0.0, 0.3, -12.0, 10.0, 22.0, 0.0},
        {"B at rest: basal only", "B", 0.0, 0.0, 3.0, basal + 3.0, basal, basal},
        {"U at rest: the lower bound per mass", "U", 0.0, 0.0, 3.0, m * 1.0 + 3.0, m * 1.0, 0.0},
        // Lengthening with the switch Off: the muscle power is not added.
        {"U lengthening, Off", "U", 0.2, 0.0, -7.0, m * 1.0, m * 1.0, 0.0},
        {"U lengthening, On with 0.5", "UOn", 0.2, 0.0, -7.0, m * 1.0 - 3.5, m * 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const KivMetabolicRates r = Rates(c.metab, mm, c.lmtDot, 100.0, c.activity, c.pm);
        EXPECT_NEAR(r.metabolicPower, c.pmet, 1e-12);
        EXPECT_NEAR(r.heatRate, c.heat, 1e-12);
        EXPECT_NEAR(r.basalHeatRate, c.basal, 1e-12);
    }
    const KivMetabolicRates simple = Rates("S", mm, 0.0, 100.0, 0.3, 10.0);
    // The simple model does not split its heat into parts and marks them as NaN, which cannot be
    // mistaken for a computed zero.
    EXPECT_TRUE(std::isnan(simple.activationHeatRate));
    EXPECT_TRUE(std::isnan(simple.maintenanceHeatRate));
    EXPECT_TRUE(std::isnan(simple.shorteningLengtheningHeatRate));
    EXPECT_EQ(log.Count("Metabolic model"), 0) << "no message for a muscle with volume";
}

TEST_F(KivMetabModelTest, BModelLengtheningFollowsItsSwitch) {
    KivMuscleModel& mm = Muscle("MM");
    const KivMetabolicRates on = Rates("B", mm, 0.2, 100.0, 0.5, -7.0);
    // Same input as above, so any difference comes from the switch. It decides only whether the
    // power of -7 enters the total; the heat rate stays the same.
    const KivMetabolicRates off = Rates("BOff", mm, 0.2, 100.0, 0.5, -7.0);
    EXPECT_DOUBLE_EQ(off.heatRate, on.heatRate);
    EXPECT_DOUBLE_EQ(off.metabolicPower, off.heatRate);
    EXPECT_DOUBLE_EQ(on.metabolicPower, on.heatRate - 7.0);
    // Lengthening: S = Ff · CoefSLPowerEcc · vf.
    EXPECT_DOUBLE_EQ(on.shorteningLengtheningHeatRate, 100.0 * 0.157 * 0.2);
}

TEST_F(KivMetabModelTest, BModelMaintenanceFollowsTheFibreLength) {
    struct Case {
        double normalised;
        double factor;
    };
    // The factor is 0.5 for short fibres, equals the normalised length at 0.8 and 1.0, is back to
    // 0.5 at 1.25 and stays 0 from 1.5 on.
    for (const Case& c : {Case{0.3, 0.5}, Case{0.5, 0.5}, Case{0.8, 0.8}, Case{1.0, 1.0}, Case{1.25, 0.5},
                          Case{1.5, 0.0}, Case{2.0, 0.0}})
        EXPECT_DOUBLE_EQ(KivMetabModelB::MaintenanceLengthFactor(c.normalised), c.factor) << c.normalised;

    // Through a three-element model at zero tendon force: Lf = Lmt − Lt0.
    auto& m3 = dynamic_cast<KivMuscleModel3E&>(Muscle("M3"));
    const double mass = 0.002 * kDensity;
    const double cf = 0.3;
    for (const Case& c : {Case{1.25, 0.5}, Case{2.0, 0.0}, Case{0.8, 0.8}}) {
        SCOPED_TRACE(c.normalised);
        // For 1.25 the total length is 0.2 + 0.125 = 0.325; taking off the tendon's 0.2 leaves a
        // fibre of 0.125, which is 1.25 times Lf0.
        m3.SetLengthAndVelocity(0.2 + c.normalised * 0.1, 0.0, true);
        m3.SetForce(0.0);
        // Confirms the fibre length first, so that a wrong length is not taken for a wrong heat
        // rate.
        ASSERT_NEAR(m3.GetMetabolicState().lf, c.normalised * 0.1, 1e-12);
        muscletest::TestMuscle muscle(*Find("Muscle1"), m3);
        muscle.activity = 1.0;
        KivMetabolicRates rates;
        Metab("B").ComputeMetabolism(muscle, rates);
        // With a fast fraction of 0.3 the rate per mass is 0.7 * 74 + 0.3 * 111 = 85.1. At a
        // factor of 0.5 and a mass of 2.1194 that gives about 90.18.
        EXPECT_NEAR(rates.maintenanceHeatRate, ((1 - cf) * 74.0 + cf * 111.0) * c.factor * mass, 1e-9);
        // Activation carries no length factor, so the same value, about 8.63, is expected for all
        // three lengths.
        EXPECT_NEAR(rates.activationHeatRate, ((1 - cf) * 40.0 + cf * 133.0) * mass * 0.06, 1e-9);
    }
}

TEST_F(KivMetabModelTest, ZeroVolumeIsReportedOnceThenSummarisedPerAnalysis) {
    KivMuscleModel& mz = Muscle("MZ");
    const std::string first = "Metabolic model for muscle :  ";
    const std::string summary =
        "Several muscles have similar issue in this metabolic model, see previous messages. ";
    // The first muscle gets the detailed message, the second triggers the summary, and the third
    // adds nothing to the log.
    for (const char* muscle : {"Muscle1", "Muscle2", "Muscle3"}) {
        const KivMetabolicRates rates = Rates("B", mz, 0.0, 50.0, 0.2, 4.0, muscle);
        // No mass: no basal, activation and maintenance terms.
        EXPECT_EQ(rates.basalHeatRate, 0.0);
        EXPECT_EQ(rates.activationHeatRate, 0.0);
        EXPECT_EQ(rates.maintenanceHeatRate, 0.0);
    }
    EXPECT_EQ(
        log.Count("Zero muscle volume :  KivMetabModelB neglects activation, maintenance and basal metabolic "
                  "power contributions."),
        1)
        << log.Text();
    EXPECT_EQ(log.Count(first), 1);
    EXPECT_NE(log.Text().find("Muscle1"), std::string::npos);
    // Muscle3 must be absent at this point, because the last check of the test looks for its name
    // after the count has been cleared.
    EXPECT_EQ(log.Text().find("Muscle3"), std::string::npos);
    EXPECT_EQ(log.Count("Metabolic model :  Zero muscle volume :  " + summary), 1) << log.Text();

    // Another model counts on its own; a new analysis counts again.
    Rates("U", mz, 0.0, 50.0, 0.2, 4.0, "Muscle2");
    EXPECT_EQ(log.Count("Zero muscle volume :  KivMetabModelU neglects all heat rate contributions. Only the "
                        "external muscle mechanical power is included."),
              1);
    // Clearing the stamps stands for the start of a new analysis, so the next muscle is reported
    // in detail again.
    Metab("B").ClearUpdateStamps();
    Rates("B", mz, 0.0, 50.0, 0.2, 4.0, "Muscle3");
    // Three detailed messages in all: B for Muscle1, U for Muscle2, and B again for Muscle3 after
    // the clearing.
    EXPECT_EQ(log.Count(first), 3);
    EXPECT_NE(log.Text().find("Muscle3"), std::string::npos);
}

TEST_F(KivMetabModelTest, UModelWithoutFibreLengthReportsItsVelocities) {
    // A model without Lf0 has zero maximal contraction velocities.
    KivMuscleModel& m0 = Muscle("M0");
    // The case depends on this zero, so it is checked first. M0 does have a volume, which keeps
    // the zero-volume message out of play.
    ASSERT_EQ(m0.GetSlowMaxVelocity(), 0.0);
    const KivMetabolicRates rates = Rates("U", m0, -0.1, 100.0, 0.5, 4.0);
    EXPECT_EQ(
        log.Count("Fiber length issue :  Normalization problem because max. contraction velocities are zero"),
        1)
        << log.Text();
    // The velocities cannot be used for normalising, yet neither NaN nor infinity may reach the
    // metabolic power.
    EXPECT_TRUE(std::isfinite(rates.metabolicPower));
}

} // namespace
