// The three-element muscle model: its force-length, force-velocity, tendon and passive laws,
// the spring energy, the internal equilibrium of its strength update, its state at a given
// tendon force, the one-shot messages per analysis and the one-muscle rule.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/MuscleTestSupport.h"

#include "KivModelLib/muscles/KivMuscleModel3E.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivTreeRoots.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

namespace {

using Laws = KivMuscleModel3E::Laws;

const char* kModel =
    "  KivMuscleModel3E MM = { F0 = 1000; Lf0 = 0.1; Lt0 = 0.25; Fcfast = 0.4; Epsilon0 = 0.05; };\n"
    "  KivMuscleModel3E MP = { F0 = 800; Lf0 = 0.12; Lt0 = 0.2; Gamma0 = 0.3; Fcfast = 0.5; "
    "Epsilon0 = 0.06; };\n"
    "  KivFolder Muscle1 = {};\n  KivFolder Muscle2 = {};\n";

class KivMuscleModel3ETest : public mechtest::MechAppTest {
protected:
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& body) {
        const std::filesystem::path file = folder / "muscles.kiv";
        filetest::WriteFile(file, "Main = {\n" + body + "};\n");
        return Load(file.string());
    }
    KivMuscleModel3E& Model(const char* path) {
        auto* model = dynamic_cast<KivMuscleModel3E*>(Find(path));
        EXPECT_NE(model, nullptr) << path;
        return *model;
    }
    static double V0(const Laws& laws) { return (laws.fcFast * laws.k2 + laws.k1) * laws.lf0; }
};

// The two published coefficients of the power form of the force-length law,
// u = ((Lf/Lf0)^((1 − 1/c)·a) − 1) / ((1 − c)·b).
constexpr double kPowerA = 0.96343, kPowerB = 0.35327;

// The power form's u at architecture index c.
double PowerFormU(double ratio, double c) {
    return (std::pow(ratio, (1 - 1 / c) * kPowerA) - 1) / ((1 - c) * kPowerB);
}

// The logarithmic form is the power form's limit at c = 1: with ε = 1 − 1/c, x^(εa) − 1 = εa·ln x +
// O(ε²) and (1 − c) = −ε + O(ε²), so u → −(a/b)·ln x (the sign does not matter in exp(−u²)).
double LogFormFactor(double ratio) {
    const double u = kPowerA / kPowerB * std::log(ratio);
    return std::exp(-u * u);
}

TEST_F(KivMuscleModel3ETest, MembersGiveTheCachedLaws) {
    ASSERT_FALSE(LoadText(kModel));
    const Laws& laws = Model("MM").GetLaws();
    EXPECT_FALSE(laws.legacy);
    EXPECT_DOUBLE_EQ(laws.f0, 1000.0);
    EXPECT_DOUBLE_EQ(laws.lf0, 0.1);
    EXPECT_DOUBLE_EQ(laws.lt0, 0.25);
    EXPECT_DOUBLE_EQ(laws.eps0, 0.05);
    EXPECT_DOUBLE_EQ(laws.jt, 3.0);
    EXPECT_DOUBLE_EQ(laws.jpe, 3.0);
    EXPECT_DOUBLE_EQ(laws.k1, 2.0);
    EXPECT_DOUBLE_EQ(laws.k2, 8.0);
    EXPECT_DOUBLE_EQ(laws.peFactor, 5.0);
    EXPECT_DOUBLE_EQ(laws.fcFast, 0.4);
    EXPECT_DOUBLE_EQ(Model("MM").GetFastFraction(), 0.4);
    EXPECT_DOUBLE_EQ(Model("MM").GetSlowMaxVelocity(), 0.2);
    EXPECT_DOUBLE_EQ(Model("MM").GetFastMaxVelocity(), 1.0);
    EXPECT_DOUBLE_EQ(Model("MP").GetLaws().gamma0, 0.3);
}

TEST_F(KivMuscleModel3ETest, LawsHaveTheirIdentities) {
    ASSERT_FALSE(LoadText(kModel));
    for (const char* name : {"MM", "MP"}) {
        SCOPED_TRACE(name);
        const Laws& laws = Model(name).GetLaws();
        // Force-length: 1 at Lf0, the logarithmic bell elsewhere, 0 for no fibre.
        EXPECT_DOUBLE_EQ(KivMuscleModel3E::ForceLengthFactor(laws, laws.lf0, laws.lf0, laws.gamma0), 1.0);
        for (double ratio : {0.6, 0.9, 1.3}) {
            SCOPED_TRACE(ratio);
            const double logForm =
                KivMuscleModel3E::ForceLengthFactor(laws, ratio * laws.lf0, laws.lf0, laws.gamma0);
            EXPECT_NEAR(logForm, LogFormFactor(ratio), 1e-14);
            // Just off c = 1 the power form is used and meets the logarithmic one: to first order
            // u(c) = u(1)·(1 + δ·(a·ln x/2 − 1)) for c = 1 + δ, and |d exp(−u²)| = 2u²·exp(−u²)·|du/u|
            // ≤ 2/e·δ·(1 + a·|ln x|/2) < δ here; the cancellation in x^(εa) − 1 adds about
            // 1e-16/δ.
            for (const double delta : {1e-4, -1e-4}) {
                Laws power = laws;
                power.ia = 1 + delta;
                const double near1 =
                    KivMuscleModel3E::ForceLengthFactor(power, ratio * laws.lf0, laws.lf0, 0.0);
                EXPECT_NEAR(near1, std::exp(-std::pow(PowerFormU(ratio, 1 + delta), 2)), 1e-14) << delta;
                EXPECT_NEAR(near1, logForm, std::abs(delta)) << delta;
            }
        }
        EXPECT_EQ(KivMuscleModel3E::ForceLengthFactor(laws, 0.0, laws.lf0, laws.gamma0), 0.0);
        EXPECT_EQ(KivMuscleModel3E::ForceLengthFactor(laws, -0.1, laws.lf0, laws.gamma0), 0.0);

        // Force-velocity: 1 at rest, 0 at −V0, constant from 0.3 · V0 on.
        const double v0 = V0(laws);
        EXPECT_DOUBLE_EQ(KivMuscleModel3E::ForceVelocityFactor(laws, 0.0), 1.0);
        EXPECT_NEAR(KivMuscleModel3E::ForceVelocityFactor(laws, -v0), 0.0, 1e-15);
        const double capped = KivMuscleModel3E::ForceVelocityFactor(laws, 0.3 * v0);
        EXPECT_DOUBLE_EQ(KivMuscleModel3E::ForceVelocityFactor(laws, 2.0 * v0), capped);
        EXPECT_GT(capped, 1.0);
        EXPECT_LT(KivMuscleModel3E::ForceVelocityFactor(laws, -0.5 * v0), 1.0);

        // Tendon: continuous at Lt0 (0) and at Lt1 (F0) with a continuous slope at Lt1.
        const double lt0 = laws.lt0;
        const double lt1 = (1 + laws.eps0) * lt0;
        const double d = 1e-9 * lt0;
        auto ft = [&](double lt) { return KivMuscleModel3E::TendonForceLaw(laws, lt); };
        EXPECT_DOUBLE_EQ(ft(lt0), 0.0);
        EXPECT_NEAR(ft(lt0 - d), 0.0, 1e-3);
        EXPECT_NEAR(ft(lt1), laws.f0, 1e-9 * laws.f0);
        EXPECT_NEAR(ft(lt1 + d), laws.f0, 1e-3);
        const double h = 1e-7 * lt0;
        const double slopeBelow = (ft(lt1) - ft(lt1 - h)) / h;
        const double slopeAbove = (ft(lt1 + h) - ft(lt1)) / h;
        EXPECT_NEAR(slopeAbove / slopeBelow, 1.0, 1e-4);
        // The inverse law returns the length of a force.
        for (double force : {-5.0, 0.0, 0.3 * laws.f0, laws.f0, 1.7 * laws.f0}) {
            const double lt = KivMuscleModel3E::TendonLengthAtForce(laws, force);
            EXPECT_NEAR(force > 0 ? ft(lt) : 0.0, std::max(force, 0.0), 1e-9 * laws.f0) << force;
        }

        // Spring energy: 0 at x0, its derivative the exponential law.
        const double x1 = laws.lf0 * laws.peFactor;
        EXPECT_DOUBLE_EQ(KivMuscleModel3E::SpringEnergy(laws.lf0, laws.lf0, x1, laws.f0, laws.jpe), 0.0);
        for (double x : {0.9 * laws.lf0, 1.5 * laws.lf0, x1, 1.2 * x1}) {
            const double step = 1e-7;
            const double derivative =
                (KivMuscleModel3E::SpringEnergy(x + step, laws.lf0, x1, laws.f0, laws.jpe) -
                 KivMuscleModel3E::SpringEnergy(x - step, laws.lf0, x1, laws.f0, laws.jpe)) /
                (2 * step);
            const double law = laws.f0 * (std::exp(laws.jpe * (x - laws.lf0) / (x1 - laws.lf0)) - 1) /
                               (std::exp(laws.jpe) - 1);
            EXPECT_NEAR(derivative, law, 1e-5 * laws.f0) << x;
            if (x >= laws.lf0) {
                EXPECT_NEAR(KivMuscleModel3E::PassiveFiberForce(laws, x), law, 1e-9 * laws.f0);
            }
        }
        EXPECT_EQ(KivMuscleModel3E::PassiveFiberForce(laws, 0.5 * laws.lf0), 0.0);
    }
}

TEST_F(KivMuscleModel3ETest, StrengthSolvesTheInternalEquilibrium) {
    ASSERT_FALSE(LoadText(kModel));
    for (const char* name : {"MM", "MP"}) {
        KivMuscleModel3E& model = Model(name);
        const Laws laws = model.GetLaws();
        struct Case {
            double lengthFactor; // Lmt / (Lf0 + Lt0)
            double velocity;
        };
        for (const Case& c : {Case{1.0, 0.0}, Case{1.05, -0.1}, Case{0.95, 0.05}, Case{1.15, 0.0}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.lengthFactor) + " " +
                         std::to_string(c.velocity));
            const double lmt = c.lengthFactor * (laws.lf0 + laws.lt0);
            model.SetLengthAndVelocity(lmt, c.velocity, true);
            EXPECT_GT(model.GetStrength(), 0.0);
            EXPECT_GE(model.GetFt0(), 0.0);
            EXPECT_DOUBLE_EQ(model.GetFt0Grad() + model.GetFt0(), model.GetTendonForce());
            // At activity 1 the tendon length left by the update balances the fibres.
            const double lt1 = model.GetLt();
            const double residual = model.EquilibriumResidual(1.0, lt1);
            EXPECT_LT(std::abs(residual), laws.f0 * 1e-8);
            EXPECT_NEAR(model.GetTendonForce(), KivMuscleModel3E::TendonForceLaw(laws, lt1), 1e-9 * laws.f0);
        }
        EXPECT_EQ(log.Count("Convergence failed"), 0);
    }
}

TEST_F(KivMuscleModel3ETest, StateAtATendonForce) {
    ASSERT_FALSE(LoadText(kModel));
    KivMuscleModel3E& model = Model("MM");
    const Laws laws = model.GetLaws();
    // Fibres longer than Lf0 with no tendon force: no passive force is reported.
    model.SetLengthAndVelocity(laws.lt0 + 1.6 * laws.lf0, 0.0, true);
    model.SetForce(0.0);
    EXPECT_DOUBLE_EQ(model.GetLt(), laws.lt0);
    EXPECT_DOUBLE_EQ(model.GetPassiveForce(), 0.0);
    EXPECT_DOUBLE_EQ(model.GetCorrectedActivity(), 0.0);

    // A tendon force at the optimal fibre length: the activity is the force over F0 · fV.
    model.SetLengthAndVelocity(laws.lf0 + KivMuscleModel3E::TendonLengthAtForce(laws, 400.0), 0.0, true);
    model.SetForce(400.0);
    EXPECT_NEAR(model.GetLm(), laws.lf0, 1e-12);
    EXPECT_NEAR(model.GetCorrectedActivity(), 0.4, 1e-9);
    EXPECT_NEAR(model.GetMetabolicState().fIso, laws.f0, 1e-6);
    EXPECT_NEAR(model.GetMetabolicState().ff, 400.0, 1e-9);
    EXPECT_NEAR(model.GetEPOTt(),
                KivMuscleModel3E::SpringEnergy(model.GetLt(), laws.lt0, 1.05 * laws.lt0, laws.f0, laws.jt),
                1e-12);
    EXPECT_GT(model.GetEPOTt(), 0.0);
    EXPECT_DOUBLE_EQ(model.GetEPOTmt(), model.GetEPOTt() + model.GetEPOTp());
}

TEST_F(KivMuscleModel3ETest, ZeroLengthHasNoStrengthSilently) {
    ASSERT_FALSE(LoadText(kModel));
    KivMuscleModel3E& model = Model("MP");
    model.SetLengthAndVelocity(0.0, 0.0, true);
    EXPECT_EQ(model.GetStrength(), 0.0);
    EXPECT_EQ(model.GetFt0(), 0.0);
    EXPECT_EQ(model.GetFt0Grad(), 0.0);
    EXPECT_DOUBLE_EQ(model.GetLt(), model.GetLaws().lt0);
    EXPECT_DOUBLE_EQ(model.GetPennationAngle(), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(model.GetFiberLength(), std::sin(0.3) * 0.12);
    EXPECT_EQ(log.Count("Muscle without strength"), 0);
}

TEST_F(KivMuscleModel3ETest, OverstretchedMuscleWarnsOncePerAnalysis) {
    ASSERT_FALSE(LoadText(kModel));
    KivMuscleModel3E& model = Model("MM");
    const double limit = 2 * 0.1 + 1.2 * 0.25;
    const char* text = "The muscle has been stretched too much";
    model.SetLengthAndVelocity(limit * 1.01, 0.0, true);
    EXPECT_EQ(model.GetStrength(), 0.0);
    model.SetLengthAndVelocity(limit * 1.02, 0.0, true);
    EXPECT_EQ(log.Count(text), 1);
    EXPECT_EQ(log.Count("Muscle without strength  :  "), 1);
    // Within the limit again: strength, no message.
    model.SetLengthAndVelocity(0.35, 0.0, true);
    EXPECT_GT(model.GetStrength(), 0.0);
    // A new analysis re-arms the warning.
    model.ClearUpdateStamps();
    model.SetLengthAndVelocity(limit * 1.01, 0.0, true);
    EXPECT_EQ(log.Count(text), 2);
}

TEST_F(KivMuscleModel3ETest, HopelessBracketIsAFatalConvergenceFailureOncePerAnalysis) {
    ASSERT_FALSE(LoadText(kModel));
    KivMuscleModel3E& model = Model("MM");
    // A length whose equilibrium lies outside the tendon bracket: the fibres cannot reach.
    model.SetLengthAndVelocity(0.26, 0.0, false);
    const double upper = 0.25 + 10 * 0.05 * 0.25;
    // Both ends of [upper, upper + 0.01] leave a negative residual.
    try {
        model.SolveTendonLength(1.0, upper, upper + 0.01, 1e-5);
        ADD_FAILURE() << "no failure";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(
            message.ToString().find("Convergence failed :  Muscle model failure, check the muscle length "
                                    "parameters"),
            std::string::npos)
            << message.ToString();
    }
    // The second time in the same analysis: no message, the search goes on within the bracket.
    EXPECT_NO_THROW(model.SolveTendonLength(1.0, upper, upper + 0.01, 1e-5));
    model.ClearUpdateStamps();
    EXPECT_THROW(model.SolveTendonLength(1.0, upper, upper + 0.01, 1e-5), AUsrIO::AStdUsrMsg);
}

TEST_F(KivMuscleModel3ETest, ModelServesOneMuscle) {
    ASSERT_FALSE(LoadText(kModel));
    KivMuscleModel3E& model = Model("MM");
    muscletest::TestMuscle first(*Find("Muscle1"), model);
    muscletest::TestMuscle second(*Find("Muscle2"), model);
    model.AttachMuscle(first);
    EXPECT_NO_THROW(model.AttachMuscle(first)) << "the same muscle again";
    EXPECT_EQ(model.GetMuscle(), &first);
    try {
        model.AttachMuscle(second);
        ADD_FAILURE() << "a second muscle was accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Two muscles use the same muscle model. This is not allowed for "
                                          "KivMuscleModel3E, yet!"),
                  std::string::npos);
        EXPECT_NE(message.ToString().find("Muscle2"), std::string::npos);
    }
    // The plain models serve any number of muscles.
    KivMuscleModel* plain = KivMuscleModel::DynamicCast(Find("MP"));
    ASSERT_NE(plain, nullptr);
}

TEST_F(KivMuscleModel3ETest, CompatibilityValueSelectsTheLegacyPennationMode) {
    auto* mode = dynamic_cast<KivIntVar*>(
        KivTreeRoots::GetGlobalRoot()->FindByPath("System.Compatibility.CompatibilityMode_Kivano5_3"));
    ASSERT_NE(mode, nullptr);
    mode->Data()[0] = 1;
    const auto failure = LoadText(kModel);
    mode->Data()[0] = 0;
    ASSERT_FALSE(failure);
    const Laws& laws = Model("MP").GetLaws();
    ASSERT_TRUE(laws.legacy);
    // The power form with c = 1 / cos(γ0).
    const double u = PowerFormU(1.2, 1 / std::cos(0.3));
    EXPECT_NEAR(KivMuscleModel3E::ForceLengthFactor(laws, 1.2 * 0.12, 0.12, 0.3), std::exp(-u * u), 1e-14);
    EXPECT_DOUBLE_EQ(KivMuscleModel3E::ForceLengthFactor(laws, 0.12, 0.12, 0.3), 1.0);
    // γ = 0 stands for a quarter degree: close to, but not exactly, the logarithmic form.
    const double normal = LogFormFactor(1.2);
    const double legacy = KivMuscleModel3E::ForceLengthFactor(laws, 1.2, 1.0, 0.0);
    EXPECT_NE(legacy, normal);
    EXPECT_NEAR(legacy, normal, 1e-4);
    // The strength subtracts the passive force divided by cos(γ).
    KivMuscleModel3E& model = Model("MP");
    model.SetLengthAndVelocity(1.1 * (0.12 + 0.2), 0.0, true);
    EXPECT_NEAR(model.GetStrength(),
                model.GetTendonForce() - model.GetPassiveFiberForce() / std::cos(model.GetPennationAngle()),
                1e-9);
    EXPECT_GT(model.GetPassiveFiberForce(), 0.0);
}

TEST_F(KivMuscleModel3ETest, DeprecatedMembersGiveOneWarningPerLoad) {
    ASSERT_FALSE(
        LoadText("  KivMuscleModel3E A = { F0 = 1; Lfbar = 0.1; Gammabar = 0.2; Lt0 = 0.2; Fcfast = 0.5; "
                 "Epsilon0 = 0.05; };\n"
                 "  KivMuscleModel3E B = { F0 = 1; Lf0 = 0.1; Gamma0 = 0.1; Gammabar = 0.2; Lt0 = 0.2; "
                 "Fcfast = 0.5; Epsilon0 = 0.05; };\n"));
    EXPECT_EQ(
        log.Count("Lfbar, Gammabar, and Espilonbar are deprecated objects. It is recommended to use Lf0, "
                  "Gamma0, and Epsilon0, respectively."),
        1)
        << log.Text();
    EXPECT_EQ(log.Count("Gammabar is ignored, Gamma0 is used."), 0);
    EXPECT_DOUBLE_EQ(Model("A").GetLaws().lf0, 0.1);
    EXPECT_DOUBLE_EQ(Model("A").GetLaws().gamma0, 0.2);
    EXPECT_DOUBLE_EQ(Model("B").GetLaws().gamma0, 0.1);
}

} // namespace
