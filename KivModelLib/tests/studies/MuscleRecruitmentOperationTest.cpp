// The criterion folder of the muscle inverse dynamics at work: the driven pendulum with two
// muscles on its hinge (moment arm 1, strengths 10 and 30) with per-muscle weights found by search
// name, dense and sparse, and a member found too late for the recruitment.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr double kWeakMuscle = 10.0;
constexpr double kStrongMuscle = 30.0;

// The hinge moment at the last step (t = 1) of the fixture's motion θ = 0.3 + 0.5·t + 0.6·t²:
// (m·l²/3)·θ̈ + m·g·(l/2)·sin θ.
double LastHingeMoment() {
    const double mass = 1.2, length = 0.8;
    return mass * length * length / 3.0 * 1.2 + mass * 9.81 * 0.5 * length * std::sin(0.3 + 0.5 + 0.6);
}

class MuscleRecruitmentOperationTest : public mechtest::MechAppTest {
protected:
    // Loads the fixture with `criterion` added to the study's body and `weakExtra` to the weak
    // muscle's, and runs the muscle inverse dynamics: the message that stopped the load or the
    // run, if any.
    std::optional<AUsrIO::AStdUsrMsg> Run(const std::string& criterion, const std::string& weakExtra = "") {
        std::ifstream in(CopyFixture("muscle_study.kiv"));
        std::stringstream text;
        text << in.rdbuf();
        std::string model = text.str();
        Replace(model, "nStep = 5;", "nStep = 5;\n    " + criterion);
        Replace(model, "F0 = 10; };", "F0 = 10; };\n    " + weakExtra);
        filetest::WriteFile(folder / "run.kiv", model);
        if (auto stopped = Load((folder / "run.kiv").string()))
            return stopped;
        study = dynamic_cast<KivanoStudy*>(Find("Study"));
        if (study == nullptr)
            return std::nullopt;
        try {
            study->GetInverseDynamics().Execute(nullptr);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    static void Replace(std::string& text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        text.replace(at, what.size(), with);
    }
    double Activity(const char* muscle) {
        auto* value = dynamic_cast<KivFloat*>(Find(muscle)->FindMember("Activity"));
        return value->Data()[0];
    }

    KivanoStudy* study = nullptr;
};

} // namespace

TEST_F(MuscleRecruitmentOperationTest, MuscleWeightsBySearchNameShiftTheLoad) {
    // Σ wᵢ·aᵢ³ with Σ Fᵢ·aᵢ = M: aᵢ ∝ sqrt(Fᵢ / wᵢ). The weak muscle's own weight 1/4 doubles its
    // share; the strong muscle has no member of that name and keeps weight 1.
    const double m = LastHingeMoment();
    const double weak = std::sqrt(kWeakMuscle / 0.25), strong = std::sqrt(kStrongMuscle);
    const double norm = kWeakMuscle * weak + kStrongMuscle * strong;
    double dense = 0.0;
    for (const char* solvers : {"Off", "On"}) {
        SCOPED_TRACE(solvers);
        const auto stopped =
            Run(std::string("InverseDynamics.Criterion.PrimaryTerm.Weight_SearchName = \"W\";\n"
                            "    InverseDynamics.Criterion.NewRecruitmentSolversOnOff = ") +
                    solvers + ";",
                "KivVar W = 0.25;");
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        EXPECT_NEAR(Activity("Weak"), m * weak / norm, 1e-5 * m * weak / norm);
        EXPECT_NEAR(Activity("Strong"), m * strong / norm, 1e-5 * m * weak / norm);
        if (std::string(solvers) == "Off")
            dense = Activity("Weak");
        else
            EXPECT_NEAR(Activity("Weak"), dense, 1e-5 * dense);
        Close();
    }
}

TEST_F(MuscleRecruitmentOperationTest, AMemberEvaluatedAfterTheForcesStopsTheRun) {
    const auto stopped = Run("InverseDynamics.Criterion.AuxLinearTerm.Nfactor_SearchName = \"Activity\";");
    ASSERT_TRUE(stopped.has_value()) << log.Text();
    EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
    const std::string text = stopped->ToString();
    EXPECT_NE(
        text.find("This variable has been selected for use in Muscle Recruitment, but it is evaluated too "
                  "late for this type of usage."),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Activity"), std::string::npos) << text;
}
