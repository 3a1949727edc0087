// Ligaments on the length between a fixed frame and a moving rod node: the polynomial law's
// force at and around its nominal length, the straight line of the default stiffnesses, a model
// by reference, two models (the first used, one warning per load), and the refusals of a missing
// model, a measure of three components and a nominal strain of 0.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/muscles/KivLigament.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"

#include <cmath>
#include <string>

namespace {

class KivLigamentTest : public mechtest::MechAppTest {
protected:
    void LoadModel() {
        ASSERT_FALSE(Load(CopyFixture("ligaments.kiv")).has_value()) << log.Text();
        rod = dynamic_cast<KivSeg*>(Find("Rod"));
        ASSERT_NE(rod, nullptr);
    }
    KivLigament* Ligament(const char* name) { return dynamic_cast<KivLigament*>(Find(name)); }
    // The rod node at distance `length` from the fixed frame, then the ligament's position and
    // force stages; answers Fin[0].
    double FinAt(KivLigament& ligament, double length) { return FinAt(ligament, length, length); }
    // The rod node at (0, y, 0); the ligament's "Pos" is to be `length`.
    double FinAt(KivLigament& ligament, double y, double length) {
        const double q[7] = {0.0, y, 0.0, 1.0, 0.0, 0.0, 0.0};
        rod->SetPosCoordinates(q);
        ++gMechUpdateStamp;
        ligament.UpdatePos();
        ++gMechUpdateStamp;
        ligament.UpdateForce();
        EXPECT_NEAR(ligament.GetPosMember().Data()[0], length, 1e-14);
        return ligament.GetFin().Data()[0];
    }
    int Count(const std::string& text) const {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    KivSeg* rod = nullptr;
};

constexpr double kL0 = 0.1, kF1 = 500.0, kL1 = 0.105, kD = kL1 - kL0;

TEST_F(KivLigamentTest, ThePolynomialLawAtAndAroundItsNominalLength) {
    LoadModel();
    struct Case {
        const char* name;
        double a0, a1;
    };
    for (const Case& c : {Case{"Cubic", 0.5, 2.0}, Case{"ByRef", 0.5, 2.0}}) {
        SCOPED_TRACE(c.name);
        KivLigament* ligament = Ligament(c.name);
        ASSERT_NE(ligament, nullptr);
        ASSERT_NE(ligament->GetLigamentModel(), nullptr);
        // F1 at L1, 0 below L0 and at L0.
        EXPECT_NEAR(FinAt(*ligament, kL1), -kF1, 1e-9);
        EXPECT_EQ(FinAt(*ligament, 0.09), 0.0);
        EXPECT_EQ(FinAt(*ligament, kL0), 0.0);
        // The slope at L1: F1/d + (k1 - k0)/2, by central differences of the cubic (Cubic has no
        // linear region) or from the left (ByRef continues on the line beyond L1).
        const double k0 = c.a0 * kF1 / kD, k1 = c.a1 * kF1 / kD;
        const double slope = kF1 / kD + (k1 - k0) / 2;
        const double h = 1e-7;
        const double left = -(FinAt(*ligament, kL1) - FinAt(*ligament, kL1 - h)) / h;
        EXPECT_NEAR(left, slope, 1e-3 * slope);
        if (std::string(c.name) == "Cubic") {
            const double central = -(FinAt(*ligament, kL1 + h) - FinAt(*ligament, kL1 - h)) / (2 * h);
            EXPECT_NEAR(central, slope, 1e-4 * slope);
            // The slope at L0 is k0.
            EXPECT_NEAR(-FinAt(*ligament, kL0 + h) / h, k0, 1e-3 * k0);
        } else {
            // The linear region: F1 + k1·(L - L1).
            EXPECT_NEAR(FinAt(*ligament, 0.12), -(kF1 + k1 * (0.12 - kL1)), 1e-9);
        }
    }
}

TEST_F(KivLigamentTest, DefaultStiffnessesGiveAStraightLine) {
    LoadModel();
    KivLigament* ligament = Ligament("Default");
    ASSERT_NE(ligament, nullptr);
    for (const double length : {0.1005, 0.103, kL1, 0.11, 0.2}) {
        SCOPED_TRACE(length);
        EXPECT_NEAR(FinAt(*ligament, length), -kF1 * (length - kL0) / kD, 1e-9);
    }
    auto* model = dynamic_cast<KivLigamentModelPol*>(ligament->GetLigamentModel());
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(model->GetL1(), kL1, 1e-15);
    EXPECT_NEAR(model->GetK0(), kF1 / kD, 1e-9);
    EXPECT_NEAR(model->GetK1(), kF1 / kD, 1e-9);
}

TEST_F(KivLigamentTest, TwoModelsUseTheFirstWithOneWarning) {
    LoadModel();
    KivLigament* ligament = Ligament("Two");
    ASSERT_NE(ligament, nullptr);
    EXPECT_EQ(ligament->GetLigamentModel(), Find("Two.First"));
    EXPECT_NEAR(FinAt(*ligament, kL1), -kF1, 1e-9);
    EXPECT_EQ(Count("WARNING - More than one ligament model inside a ligament -  the one declared first will "
                    "be used by default"),
              1);
    EXPECT_EQ(Ligament("Default")->GetLigamentModel(), Find("Default.Model"));
    EXPECT_EQ(Ligament("ByRef")->GetLigamentModel(), Find("Shared"));
}

TEST_F(KivLigamentTest, LoadsThatStop) {
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"ligament_no_model.kiv",
         "A ligament model (KivLigamentModel) or a reference to one must be declared in this object"},
        {"ligament_3d.kiv",
         "Only a single 1-dimensional kinematic measure is allowed inside a ligament (YET !!!!)"},
        {"ligament_eps1.kiv", "Numerical value of 'eps1' is out of range :  ]0.0000e+00..Inf["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto message = Load(CopyFixture(c.file));
        ASSERT_TRUE(message.has_value()) << log.Text();
        EXPECT_NE(message->ToString().find(c.text), std::string::npos) << message->ToString();
    }
}

TEST_F(KivLigamentTest, ViaPointLigamentsUseTheLengthOfTheirLine) {
    const auto failure = Load(CopyFixture("ligament_viapoint.kiv"));
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    rod = dynamic_cast<KivSeg*>(Find("Rod"));
    ASSERT_NE(rod, nullptr);
    struct Case {
        const char* name;
        int points;
        // The path length for the rod node at (0, y, 0).
        double (*length)(double y);
    };
    const Case cases[] = {
        {"Direct", 2, [](double y) { return y; }},
        {"Over", 3, [](double y) { return std::sqrt(0.005) + std::sqrt(0.0025 + (y - 0.05) * (y - 0.05)); }},
        {"Back", 3, [](double y) { return 2 * y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* ligament = dynamic_cast<KivLigamentViaPoint*>(Find(c.name));
        ASSERT_NE(ligament, nullptr);
        EXPECT_EQ(ligament->GetDim(), 1);
        EXPECT_EQ(ligament->GetLine().GetPointCount(), c.points);
        for (const double y : {0.03, 0.0525, 0.2}) {
            SCOPED_TRACE(y);
            const double length = c.length(y);
            const double fin = FinAt(*ligament, y, length);
            EXPECT_NEAR(ligament->GetLine().GetPosValues()[0], length, 1e-14);
            EXPECT_NEAR(fin, length <= kL0 ? 0.0 : -kF1 * (length - kL0) / kD, 1e-9);
        }
    }
    EXPECT_TRUE(Find("Direct")->IsDerivedFrom(KivLigamentViaPoint::GetRuntimeClass()));

    const auto one = Load(CopyFixture("ligament_viapoint_one.kiv"));
    ASSERT_TRUE(one.has_value());
    EXPECT_NE(one->ToString().find("KivRefFrame"), std::string::npos) << one->ToString();
}

TEST_F(KivLigamentTest, ClassesAreRegisteredByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivLigament"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivLigamentModelPol"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivLigamentViaPoint"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivViaPointLigament"), nullptr);
    EXPECT_EQ(registry.FindCreatable("KivLigamentModel"), nullptr);
    ASSERT_NE(registry.FindAbstract("KivLigamentModel"), nullptr);
    EXPECT_EQ(registry.FindAbstract("KivLigamentModel")->GetDescription(), "Ligament Model");
}

} // namespace
