// The contact force between two STL surfaces in a loaded model: a ball (an icosphere of radius
// R) on a vertical slider driven down into a fixed box whose top face is the plane z = 0. The
// force follows the elastic foundation k·π·δ²·(R − δ/3) of the depth δ, single- or two-sided,
// with a pressure function of the depth, in kinematic, inverse-dynamic and force-dependent
// analyses; the drawing settings and accessors, and the load errors.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivForceSurfaceContact.h"
#include "KivModelLib/forces/KivDrawForceSurface.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/surfaces/KivSurfSTL.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/geometry/ASurfSurfKinVertexDist.h"
#include "RUzod/tests/StlFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Checks the contact force by loading one shared fixture under different preprocessor definitions
// and comparing what the contact reports with closed-form integrals. LoadOrFail writes and loads
// the model and looks up the contact and the study; it has to run before StepTo, which uses the
// study. StepTo then places the ball at a chosen time and evaluates the force, where the depth is
// kDepth·t, so a negative time lifts the ball off. Two tests run whole study operations instead of
// StepTo, and the last one expects the load itself to stop or warn.
constexpr double kR = 0.05;
constexpr double kDepth = 0.01; // δ at t = 1: 0.2 R
// Has to equal the module the fixture sets, since the expected forces are computed from this
// constant and not from the model.
constexpr double kModule = 1e9;

// The pressure k·depth integrated over the ball's surface is k times the volume of the immersed
// cap. For k = 1e9 and δ = 0.01 that is 1e9·π·1e-4·(0.05 − 0.00333) ≈ 14661.
double SphereForce(double k, double delta) {
    return k * std::numbers::pi * delta * delta * (kR - delta / 3);
}

// The same contact seen from the plane: a point at distance ρ from the axis lies R − √(ρ² + a²)
// inside the ball, with a the height of the centre above the plane. Integrating k times that over
// the disc gives this formula. For k = 1e9 and δ = 0.01, a = 0.04 and the force is about 13614,
// less than SphereForce because the depth is measured radially.
double PlaneForce(double k, double delta) {
    const double a = kR - delta;
    return std::numbers::pi * k * (kR * (kR * kR - a * a) - 2.0 / 3.0 * (kR * kR * kR - a * a * a));
}

// Each test gets its variant of the model through macros defined ahead of the fixture's text, so
// one fixture serves single- and two-sided contact, other surfaces, pressure functions and faulty
// input.
class KivForceSurfaceContactTest : public mechtest::MechAppTest {
protected:
    // The fixture with the given definitions in front of it, beside the contact meshes.
    std::optional<AUsrIO::AStdUsrMsg> LoadContact(const std::string& defines = "",
                                                  const std::string& fixture = "surface_contact.kiv") {
        // The meshes go into the folder of the model that uses them. Overwriting is needed because
        // a test may load several times into the same folder.
        for (const char* mesh : {"grid_box.stl", "contact_sphere.stl", "coarse_box.stl"})
            std::filesystem::copy_file(stlfixtures::ContactFolder().File(mesh), folder / mesh,
                                       std::filesystem::copy_options::overwrite_existing);
        CopyFixture(fixture);
        // The definitions must stand before the #include, as the fixture's text is read with the
        // macros known at that point.
        filetest::WriteFile(folder / "model.kiv", defines + "#include \"" + fixture + "\"\n");
        return Load((folder / "model.kiv").string());
    }
    // Returns void because the ASSERT_ macros leave the function they stand in with a plain
    // return. The load's message is empty on success, so a value means the load stopped.
    void LoadOrFail(const std::string& defines = "") {
        const auto stopped = LoadContact(defines);
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        contact = dynamic_cast<KivForceSurfaceContact*>(Find("Contact"));
        study = dynamic_cast<KivMechStudyBase*>(Find("Study"));
        ASSERT_NE(contact, nullptr);
        ASSERT_NE(study, nullptr);
        // The tests mostly drive the study step by step through StepTo and not through an
        // operation's Execute, so the study is prepared for that here, once per load.
        study->ResetUpdateStamps();
        study->MarkObjects();
    }
    // The kinematics at time t, the step's values and the force stage.
    void StepTo(double t) {
        // The order matters: the depth follows from the positions, so the force stage comes last.
        study->KinematicAnalysis(t, 1e-12, 50, 1.0, false, false, false);
        study->EvaluateStepMoments();
        study->UpdateForceAll();
    }
    // Copies the elements, so a result taken at one step can still be compared after the model has
    // moved on.
    static std::vector<double> Vec(const KivFloat& value) {
        return std::vector<double>(value.Data().DoubleElements(),
                                   value.Data().DoubleElements() + value.Data().GetCount());
    }

    // Both point into the loaded model and are not owned here; a further LoadOrFail in the same
    // test replaces them.
    KivForceSurfaceContact* contact = nullptr;
    KivMechStudyBase* study = nullptr;
};

TEST_F(KivForceSurfaceContactTest, MembersDefaultsAndDrawingSettings) {
    // Turning SIDES off makes the contact two-sided, which the slave accessors below need in order
    // to have any data.
    LoadOrFail("#define SIDES Off\n");
    EXPECT_EQ(contact->GetPressureModule().Data()[0], kModule);
    auto scalar = [this](const char* name) {
        return dynamic_cast<KivFloat*>(contact->FindMemberByName(ACollectedStr::Collect(name)))->Data()[0];
    };
    EXPECT_EQ(scalar("MinDepth"), 0.0);
    EXPECT_EQ(scalar("MaxDepth"), 100000.0);
    EXPECT_EQ(scalar("ProjectionThresholdMaster"), 0.0);
    EXPECT_EQ(scalar("ProjectionThresholdSlave"), 0.0);
    for (const char* name : {"MeshRefinementMaster", "MeshRefinementSlave"})
        EXPECT_EQ(
            dynamic_cast<KivIntVar*>(contact->FindMemberByName(ACollectedStr::Collect(name)))->Data()[0], 0);
    EXPECT_FALSE(contact->SingleSidedSwitch().IsOn());
    EXPECT_TRUE(
        dynamic_cast<KivSwitchVar*>(contact->FindMemberByName(ACollectedStr::Collect("ForceViewOnOff")))
            ->IsOn());
    // Three force and three moment components on each of two frames: 2·(3 + 3) = 12.
    EXPECT_EQ(contact->GetDim(), 12);
    EXPECT_EQ(contact->MasterSurface(), Find("Ball.Surf"));
    EXPECT_EQ(contact->SlaveSurface(), Find("Ground.Box"));

    // The drawing: its members and defaults; it knows its contact.
    KivDrawForceSurface& view = contact->GetViewForceSurface();
    EXPECT_FALSE(view.GetVisible().IsOn());
    EXPECT_EQ(view.GetContact(), contact);
    const struct {
        KivRGB& colour;
        std::vector<double> rgb;
    } colours[] = {{view.GetDrawSurf1RGB(), {0, 0, 0}},
                   {view.GetDrawSurf2RGB(), {1, 1, 1}},
                   {view.GetMasterSlaveConnectorLineRGB(), {0, 1, 0}},
                   {view.GetSlaveMasterConnectorLineRGB(), {1, 0, 1}}};
    for (const auto& c : colours) {
        EXPECT_EQ(Vec(c.colour), c.rgb);
        EXPECT_EQ(c.colour.GetMemberSpec().GetEvalMoment(), EvalMoment::ModelSceneVar);
    }
    EXPECT_FALSE(view.GetMasterSlaveConnectorLine().IsOn());
    EXPECT_FALSE(view.GetSlaveMasterConnectorLine().IsOn());
    EXPECT_EQ(view.GetMasterSlaveConnectorLine().GetMemberSpec().GetEvalMoment(), EvalMoment::Const);

    // The sixteen accessors: the arrays of both passes.
    using Accessor = const std::vector<double>* (KivForceSurfaceContact::*)() const;
    // The two tables and the sizes below share one order, points, normals, pressures, directions,
    // distances, since the loop uses a single index for all of them.
    const Accessor master[] = {
        &KivForceSurfaceContact::MasterContactPoints, &KivForceSurfaceContact::MasterContactNormals,
        &KivForceSurfaceContact::MasterContactPressures, &KivForceSurfaceContact::MasterContactDirections,
        &KivForceSurfaceContact::MasterContactDistances};
    const Accessor slave[] = {
        &KivForceSurfaceContact::SlaveContactPoints, &KivForceSurfaceContact::SlaveContactNormals,
        &KivForceSurfaceContact::SlaveContactPressures, &KivForceSurfaceContact::SlaveContactDirections,
        &KivForceSurfaceContact::SlaveContactDistances};
    // Half way down the depth is 0.005, so both passes find contact points and the arrays cannot
    // be empty.
    StepTo(0.5);
    // Numbers per contact point: three for a vector, one for a scalar. With n points the positions
    // hold 3n numbers and the pressures n.
    const std::size_t sizes[] = {3, 3, 1, 3, 1};
    for (int i = 0; i < 5; ++i) {
        const auto* m = (contact->*master[i])();
        const auto* s = (contact->*slave[i])();
        ASSERT_NE(m, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(m->size(),
                  sizes[i] * static_cast<std::size_t>(contact->GetForwardContact()->GetContactPointCount()));
        EXPECT_EQ(s->size(),
                  sizes[i] * static_cast<std::size_t>(contact->GetReverseContact()->GetContactPointCount()));
        EXPECT_GT(m->size(), 0u);
        EXPECT_GT(s->size(), 0u);
    }
    // The ball's points lie below the plane, the box's inside the ball; pressures are depths.
    const auto& points = *contact->MasterContactPoints();
    const auto& pressures = *contact->MasterContactPressures();
    for (std::size_t i = 0; i < pressures.size(); ++i) {
        // Element 3i + 2 is the z of point i. With the box's top at z = 0, a point at z = −0.003
        // has to report 0.003; the pressure module is not multiplied in.
        EXPECT_NEAR(pressures[i], -points[3 * i + 2], 1e-9);
        EXPECT_NEAR((*contact->MasterContactDistances())[i], pressures[i], 1e-9);
    }
    // The box's bounding radius (its corners) is the larger.
    const double boxRadius = std::sqrt(0.05 * 0.05 * 2 + 0.02 * 0.02);
    // The radius is √0.0054 ≈ 0.0735, so the scale is about 7.35e7. The ball's radius would give
    // 5e7, far outside the tolerance of 1e3.
    EXPECT_NEAR(contact->PressureScale(), boxRadius * kModule, 1e-6 * kModule);
}

TEST_F(KivForceSurfaceContactTest, SingleSidedStepsFollowTheElasticFoundation) {
    LoadOrFail();
    for (int i = 0; i <= 10; ++i) {
        const double t = 0.1 * i;
        const double delta = kDepth * t;
        StepTo(t);
        const auto fMaster = Vec(contact->GetFmaster());
        const auto fSlave = Vec(contact->GetFslave());
        const double exact = SphereForce(kModule, delta);
        // The mesh is stored in single precision: its lowest vertex lies 7e-10 below R.
        EXPECT_NEAR(fMaster[2], exact, 0.005 * exact + 1e-5) << t;
        // The absolute part of the tolerance covers t = 0, where the expected force and with it
        // the relative part are zero.
        EXPECT_NEAR(fMaster[0], 0, 1e-3 * exact + 1e-5);
        // Compared exactly, not within a tolerance: the slave's force has to be the negated
        // master's force, not a sum of its own. At zero force, 0.0 and −0.0 count as equal.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(fSlave[k], -fMaster[k]);
        EXPECT_NEAR(contact->GetMaxPenetration().Data()[0], delta, 1e-6 * kR) << t;
        // At t = 0 the surfaces merely touch, so a centre of pressure and a relative error of the
        // area mean nothing.
        if (delta > 0) {
            const auto cop = Vec(contact->GetCOP());
            EXPECT_NEAR(cop[0], 0, 1e-3 * kR);
            EXPECT_NEAR(cop[1], 0, 1e-3 * kR);
            EXPECT_LE(cop[2], 1e-12);
            EXPECT_GE(cop[2], -delta);
            // Within 2 % from δ = 0.1 R on; shallower contacts span few facets.
            const double area = 2 * std::numbers::pi * kR * delta;
            EXPECT_NEAR(contact->GetContactArea().Data()[0], area, (t >= 0.5 ? 0.02 : 0.05) * area) << t;
        }
        // Fin holds the forces and moments on the two frames.
        const auto fin = Vec(contact->GetFin());
        ASSERT_EQ(fin.size(), 12u);
        const std::vector<const KivVec3*> parts = {&contact->GetFmaster(), &contact->GetMmaster(),
                                                   &contact->GetFslave(), &contact->GetMslave()};
        // Part p starts at element 3p: master force at 0, master moment at 3, slave force at 6,
        // slave moment at 9.
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(fin[3 * p + k], parts[p]->Data()[k]);
    }
    // No reverse pass: the slave's accessors have nothing.
    EXPECT_EQ(contact->GetReverseContact(), nullptr);
    EXPECT_EQ(contact->SlaveContactPoints(), nullptr);
    EXPECT_EQ(contact->SlaveContactPressures(), nullptr);
    EXPECT_NE(contact->MasterContactPoints(), nullptr);
    // Outputs start afresh every step: lifted off, nothing remains of the deep step.
    StepTo(-0.5);
    EXPECT_EQ(Vec(contact->GetFmaster()), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(contact->GetMaxPenetration().Data()[0], 0.0);
}

TEST_F(KivForceSurfaceContactTest, FlatOnFlat) {
    // The plate's face of area A pressed d deep: PressureModule·d·A along the face normal at the
    // face centre, without a twist.
    LoadOrFail("#define MASTER KivSurface &Master = Main.Ball.Foot.Plate;\n");
    // The plate's side is 0.05, so A = 0.0025 and the force at full depth is 1e9·0.01·0.0025 =
    // 25000, a quarter of it at t = 0.25.
    const double A = 0.05 * 0.05;
    for (const double t : {0.25, 1.0}) {
        const double d = kDepth * t;
        StepTo(t);
        const auto f = Vec(contact->GetFmaster());
        const double expected = kModule * d * A;
        EXPECT_NEAR(f[2], expected, 1e-5 * expected) << t;
        EXPECT_NEAR(f[0], 0, 1e-5 * expected);
        EXPECT_NEAR(f[1], 0, 1e-5 * expected);
        const auto slave = Vec(contact->GetFslave());
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(slave[k], -f[k]);
        const auto cop = Vec(contact->GetCOP());
        EXPECT_NEAR(cop[0], 0, 1e-6);
        EXPECT_NEAR(cop[1], 0, 1e-6);
        // Every point of the pressed face lies at z = −d with the same pressure, so the centre of
        // pressure lies in that face too.
        EXPECT_NEAR(cop[2], -d, 1e-6);
        for (double m : Vec(contact->GetMcop()))
            EXPECT_NEAR(m, 0, 1e-9 * expected);
    }
}

TEST_F(KivForceSurfaceContactTest, PressureModuleRescalesWhileADesignChangeRebuilds) {
    LoadOrFail();
    StepTo(1.0);
    const double before = contact->GetFmaster().Data()[2];
    const AMech::ASurfSurfKinVertexDist* forward = contact->GetForwardContact();
    ASSERT_NE(forward, nullptr);
    contact->GetPressureModule().Data()[0] = 2 * kModule;
    // Moving away and back makes the force be computed anew at the same depth, so the two values
    // differ by the module alone.
    StepTo(0.5);
    StepTo(1.0);
    EXPECT_EQ(contact->GetForwardContact(), forward);
    EXPECT_NEAR(contact->GetFmaster().Data()[2], 2 * before, 1e-9 * before);
    contact->EvaluateMembersAtMoment(EvalMoment::DesignVar);
    // Null between the steps is what proves the rebuild: a new object might get the old address,
    // so comparing pointers afterwards would show nothing.
    EXPECT_EQ(contact->GetForwardContact(), nullptr);
    StepTo(1.0);
    EXPECT_NE(contact->GetForwardContact(), nullptr);
    // The doubled module was set on the member itself and has to survive the design change.
    EXPECT_NEAR(contact->GetFmaster().Data()[2], 2 * before, 1e-9 * before);
}

TEST_F(KivForceSurfaceContactTest, TwoSidedAveragesBothPasses) {
    LoadOrFail("#define SIDES Off\n");
    for (const double t : {0.5, 1.0}) {
        const double delta = kDepth * t;
        StepTo(t);
        // At full depth the passes give about 14661 and 13614, mean 14137. Either pass alone is
        // 3.7 % off, and still 1.8 % at half depth, so the 1 % tolerance tells an average from a
        // single pass.
        const double expected = 0.5 * (SphereForce(kModule, delta) + PlaneForce(kModule, delta));
        EXPECT_NEAR(contact->GetFmaster().Data()[2], expected, 0.01 * expected) << t;
        EXPECT_NEAR(contact->GetMaxPenetration().Data()[0], delta, 1e-6 * kR);
        EXPECT_NE(contact->GetReverseContact(), nullptr);
    }
}

TEST_F(KivForceSurfaceContactTest, PressureFunctionsOfTheDepth) {
    // c·s² as a polynomial, and c·s^1.5 as a B-spline over [0, MaxDepth] that refuses to
    // extrapolate: asked only inside the band, it works.
    const double c = 1e12;
    char arguments[128];
    // 17 significant digits carry a double through text unchanged, so the script computes with the
    // same numbers as the test. The reference force is read back from its output.
    std::snprintf(arguments, sizeof arguments, "contact-quad %.17g %.17g %.17g", kR, kDepth, c);
    const double exact = std::stod(stlfixtures::RunScript(arguments));
    // The coefficients run from the constant term upwards, so this is 1e12·s²; the last one has to
    // stay equal to c above.
    LoadOrFail("#define PRESSURE KivFunPolynomial P = { PolyCoef = {{0.0, 0.0, 1e12}}; };\n");
    StepTo(1.0);
    EXPECT_NEAR(contact->GetFmaster().Data()[2], exact, 0.01 * exact);
    // The largest penetration depth, not the largest pressure.
    EXPECT_NEAR(contact->GetMaxPenetration().Data()[0], kDepth, 1e-6 * kR);

    std::string points = "T = {";
    std::string values = "Data = {{";
    // 21 samples, 0.001 apart. std::to_string writes six decimals, enough to keep these depths
    // distinct; at s = 0.01 the value is 1e9·0.001 = 1e6.
    for (int i = 0; i <= 20; ++i) {
        const double s = 0.02 * i / 20;
        points += (i ? ", " : "") + std::to_string(s);
        values += (i ? ", " : "") + std::to_string(1e9 * std::pow(s, 1.5));
    }
    // MaxDepth is set to the last sample, 0.02, so the contact's band ends where the spline does.
    // The step below goes only half that deep.
    const std::string spline = "#define PRESSURE KivFunInterpol P = { Type = Bspline; BsplineOrder = 4; " +
                               points + "}; " + values + "}}; }; MaxDepth = 0.02;\n";
    LoadOrFail(spline);
    StepTo(1.0);
    EXPECT_GT(contact->GetFmaster().Data()[2], 0.0);
    EXPECT_NEAR(contact->GetMaxPenetration().Data()[0], kDepth, 1e-6 * kR);
}

TEST_F(KivForceSurfaceContactTest, KinematicAndInverseDynamicAnalysesReportTheContact) {
    LoadOrFail();
    auto* mech = dynamic_cast<KivMechStudy*>(study);
    ASSERT_NE(mech, nullptr);
    // The kinematic analysis ends at the deepest step.
    mech->GetKinematics().Execute(nullptr);
    EXPECT_NEAR(contact->GetFmaster().Data()[2], SphereForce(kModule, kDepth),
                0.005 * SphereForce(kModule, kDepth))
        << log.Text();
    EXPECT_NEAR(contact->GetMaxPenetration().Data()[0], kDepth, 1e-6 * kR);
    mech->GetInverseDynamics().Execute(nullptr);
    const double f = contact->GetFmaster().Data()[2];
    EXPECT_NEAR(f, SphereForce(kModule, kDepth), 0.005 * SphereForce(kModule, kDepth)) << log.Text();
    const auto fout = Vec(contact->GetFout());
    EXPECT_EQ(fout, Vec(contact->GetFin()));
    // The driver carries what the contact does not: the weight minus the contact force.
    auto* drive = dynamic_cast<KivKinEq*>(Find("Drive"));
    ASSERT_NE(drive, nullptr);
    const double reaction = drive->GetReaction().GetFout().Data()[0];
    // The ball sinks at a constant rate, so no inertia enters: |98.1 − 14661| ≈ 14563. Magnitudes
    // are compared because the sign of the reaction depends on the direction of the driver's
    // measure.
    EXPECT_NEAR(std::fabs(reaction), std::fabs(10.0 * 9.81 - f), 1e-6 * f);
}

TEST_F(KivForceSurfaceContactTest, ForceDependentKinematicsSettlesOnTheContact) {
    // The slider's coordinate is force-dependent: the ball sinks until the contact carries its
    // weight, k·π·δ²·(R − δ/3) = m·g.
    const double k = 1e7;
    // STIFFNESS has to match k above. A module a hundred times softer than in the other tests lets
    // the weight alone press a depth of about 0.0081.
    LoadOrFail("#define FDK\n#define STIFFNESS 1e7\n");
    auto* mech = dynamic_cast<KivMechStudy*>(study);
    ASSERT_NE(mech, nullptr);
    mech->GetInverseDynamics().Execute(nullptr);
    const double weight = 10.0 * 9.81;
    // Newton's method on force minus weight. The start must not be zero, where the slope df
    // vanishes: from 0.005 the first step is 60.1 / 14923 ≈ 0.0040, and the depth settles near
    // 0.00813.
    double delta = 0.1 * kR;
    for (int i = 0; i < 50; ++i) {
        const double f = SphereForce(k, delta) - weight;
        const double df = k * std::numbers::pi * (2 * delta * kR - delta * delta);
        delta -= f / df;
    }
    auto* ball = dynamic_cast<KivMechObject*>(Find("Ball"));
    ASSERT_NE(ball, nullptr);
    // The ball's position is its centre, which lies R − δ above the plane z = 0.
    const double settled = kR - ball->GetPosition()[2];
    EXPECT_NEAR(settled, delta, 5e-3 * delta) << log.Text();
    EXPECT_NEAR(contact->GetFmaster().Data()[2], weight, 1e-2) << log.Text();
}

// Each case breaks the model by one definition. An empty SLAVE removes the second surface, the
// dome is a surface of another class than KivSurfSTL, and equal depth limits are refused as well
// as reversed ones.
TEST_F(KivForceSurfaceContactTest, LoadErrors) {
    const struct {
        const char* defines;
        const char* text;
    } cases[] = {
        {"#define SLAVE\n", "At least two Surfaces must be specified for contact definition."},
        {"#define MASTER KivSurface &Master = Main.Ground.Dome;\n",
         "KivSurfSTL expected as master surface for contact calculation"},
        {"#define SLAVE KivSurface &Slave = Main.Ground.Dome;\n",
         "KivSurfSTL surface expected as slave surface for contact calculation"},
        {"#define EXTRA KivKinMeasure &M = Main.Slider;\n",
         "Wrong kinematic measures; measures should not be added to this type of object"},
        {"#define EXTRA MinDepth = 1.0; MaxDepth = 1.0;\n", "MinDepth has to be less than MaxDepth."},
    };
    for (const auto& c : cases) {
        const auto stopped = LoadContact(c.defines);
        ASSERT_TRUE(stopped.has_value()) << c.defines << log.Text();
        // Only a part of the message is compared, as the whole text may carry more than the error
        // itself.
        EXPECT_NE(stopped->ToString().find(c.text), std::string::npos) << c.defines << stopped->ToString();
    }
    // A third surface is left out with a warning.
    LoadOrFail("#define EXTRA KivSurface &Third = Main.Ground.Dome;\n");
    EXPECT_NE(
        log.Text().find("WARNING: KivForceSurfaceContact 'Main.Contact' will only apply force to the first "
                        "two of the 3 defined points"),
        std::string::npos)
        << log.Text();
    EXPECT_EQ(contact->SlaveSurface(), Find("Ground.Box"));
}

} // namespace
