// The values of objects that no constraint and no force reads follow every step of a study: a
// revolute joint's coordinate and its rate, a free linear measure, a via-point line and a
// shortest-path line over a cylinder, each read by nothing but an output. A rod hangs from a
// pivot and is turned about z along theta(t) = 0.5 + t - 0.3 t^2; every recorded row (the output
// file's and the study's recorded outputs) is compared with the closed forms at its time, in
// kinematic analyses with each solver, in an inverse dynamics and in an over-determinate
// least-squares analysis whose two soft angle drivers pull towards angles whose mean is theta.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// The wrapping line: from a ground point at kD1 from the pivot (polar angle kBeta about it) to a
// rod point at kD2 from the pivot, over a cylinder of radius kCylinderRadius about the hinge axis, meshed
// with kMesh points.
constexpr double kCylinderRadius = 0.2;
constexpr double kD1 = 0.3;
constexpr double kD2 = 0.6;
constexpr double kBeta = 3.01;
constexpr int kMesh = 40;
constexpr int kSteps = 11;
// The via point of the polyline from the line's origin to the rod's bottom.
constexpr double kVia[2] = {0.4, 1.6};

// The rod turned about the pivot at (0, 1.5, 0); `drivers` drive the rod, `studyMembers` go into
// the study and `more` into the model. The study refers to the hinge, the free measure (unless
// `referTip` is off: then only its output records it) and both lines, and files their values;
// nothing else reads them unless `more` does.
std::string Model(const std::string& drivers, const std::string& studyMembers, const std::string& more = "",
                  bool referTip = true) {
    return "Main = {\n"
           "  KivFixedRefFrame Ground = {\n"
           "    KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; };\n"
           "    KivRefNode Start = { sRel = {0.3*cos(3.01), 1.5 + 0.3*sin(3.01), 0.0}; };\n"
           "    KivRefNode Via = { sRel = {0.4, 1.6, 0.0}; };\n"
           "    KivRefNode Axis = { sRel = {0.0, 1.5, -0.5};\n"
           "      KivSurfCylinder Cyl = { Radius = 0.2; Length = 1.0; }; };\n"
           "  };\n"
           "  KivSeg Rod = { Axes0 = RotMat(0.5, z); Mass = 2; r0 = {0.5*sin(0.5), 1.5 - 0.5*cos(0.5), "
           "0.0};\n"
           "    Jii = {2/12, 0.001, 2/12};\n"
           "    KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; }; KivRefNode Bot = { sRel = {0.0, -0.5, 0.0}; "
           "};\n"
           "    KivRefNode Insertion = { sRel = {0.0, -0.1, 0.0}; };\n"
           "  };\n"
           "  KivRevoluteJoint Hinge = { Axis = z; Ref = 0; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
           "    KivRefFrame &Top = Main.Rod.Top; };\n"
           "  KivKinRotational Angle = { Type = PlanarAngles; Axis1 = z; KivRefFrame &A = "
           "Main.Ground.Pivot;\n"
           "    KivRefFrame &B = Main.Rod.Top; };\n" +
           drivers +
           "  KivKinLinear Tip = { KivRefFrame &A = Main.Rod.Bot; };\n"
           "  KivKinPLine Line = { KivRefFrame &O = Main.Ground.Start; KivRefFrame &V = Main.Ground.Via;\n"
           "    KivRefFrame &I = Main.Rod.Bot; };\n"
           "  KivKinSPLine Wrap = { KivRefFrame &O = Main.Ground.Start; KivRefFrame &I = "
           "Main.Rod.Insertion;\n"
           "    KivSurface &S = Main.Ground.Axis.Cyl; StringMesh = " +
           std::to_string(kMesh) + "; };\n" + more +
           "  KivMechStudy Study = { KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge;\n" +
           (referTip ? "    KivKinLinear &Tip = Main.Tip;\n" : "") +
           "    KivKinPLine &Line = Main.Line; KivKinSPLine &Wrap = Main.Wrap;\n"
           "    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
           std::to_string(kSteps) + ";\n" + studyMembers +
           "    KivOutputFile Out = { FileName = \"steps.txt\";\n"
           "      Values = {&Main.Hinge.Pos, &Main.Hinge.Vel, &Main.Tip.Pos, &Main.Tip.Vel, &Main.Line.Pos,\n"
           "                &Main.Line.Vel, &Main.Wrap.Pos, &Main.Wrap.Vel}; };\n"
           "  };\n"
           "};\n";
}

// A hard driver of the planar angle along theta, and the study's reference to it.
const char* const kHardDriver =
    "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Angle; MeasureOrganizer = {0};\n"
    "    DriverPos = {0.5}; DriverVel = {1.0}; DriverAcc = {-0.6}; };\n";
const std::string kHardDriverRef = "    KivKinEqSimpleDriver &Drive = Main.Drive;\n";
// Two soft drivers of the planar angle, along theta - 0.1 + 0.2 t and theta + 0.1 - 0.2 t: the
// least-squares angle of equal weights is their mean, theta. The study solves them with the
// over-determinate solver.
const char* const kSoftDrivers =
    "  KivKinEqSimpleDriver Low = { KivKinMeasure &Angle = Main.Angle; MeasureOrganizer = {0};\n"
    "    DriverPos = {0.4}; DriverVel = {1.2}; DriverAcc = {-0.6}; CType = {Soft};\n"
    "    Reaction = { Type = {Off}; }; };\n"
    "  KivKinEqSimpleDriver High = { KivKinMeasure &Angle = Main.Angle; MeasureOrganizer = {0};\n"
    "    DriverPos = {0.6}; DriverVel = {0.8}; DriverAcc = {-0.6}; CType = {Soft};\n"
    "    Reaction = { Type = {Off}; }; };\n";
const std::string kSoftDriverRefs =
    "    KivKinEqSimpleDriver &Low = Main.Low; KivKinEqSimpleDriver &High = Main.High;\n"
    "    InitialConditions.SolverType = KinSolOverDeterminate;\n"
    "    Kinematics.SolverType = KinSolOverDeterminate;\n";

// The closed forms at time t, in the order of the output file's columns after the time.
std::vector<double> ClosedForms(double t) {
    const double theta = 0.5 + t - 0.3 * t * t;
    const double rate = 1.0 - 0.6 * t;
    const double bot[2] = {std::sin(theta), 1.5 - std::cos(theta)};
    const double botVel[2] = {rate * std::cos(theta), rate * std::sin(theta)};
    const double start[2] = {kD1 * std::cos(kBeta), 1.5 + kD1 * std::sin(kBeta)};
    const double toBot[2] = {bot[0] - kVia[0], bot[1] - kVia[1]};
    const double second = std::hypot(toBot[0], toBot[1]);
    const double line = std::hypot(kVia[0] - start[0], kVia[1] - start[1]) + second;
    const double lineRate = (toBot[0] * botVel[0] + toBot[1] * botVel[1]) / second;
    // Tangent, arc, tangent in the plane z = 0: the arc spans the angle between the two points
    // about the axis less the two angles acos(R / d) that the tangents take.
    const double span = (theta - std::numbers::pi / 2) - (kBeta - 2 * std::numbers::pi);
    const double arc = span - std::acos(kCylinderRadius / kD1) - std::acos(kCylinderRadius / kD2);
    const double wrap = std::sqrt(kD1 * kD1 - kCylinderRadius * kCylinderRadius) +
                        std::sqrt(kD2 * kD2 - kCylinderRadius * kCylinderRadius) + kCylinderRadius * arc;
    return {theta,     rate, bot[0], bot[1],   0.0,  botVel[0],
            botVel[1], 0.0,  line,   lineRate, wrap, kCylinderRadius * rate};
}

// The tolerance of each closed form at time t. The analyses solve the angle to the kinematic
// tolerance 1e-6; the joint, the linear measure and the polyline carry that error (the rod's
// points lie at most 1 from the pivot) and so do the rates, solved linearly at those positions.
// The shortest-path line is a polyline of kMesh points: on the arc it is a chain of chords, each
// spanning delta = h / R of the cylinder with h the mesh spacing (length / (kMesh + 1)), which
// shortens the arc R * arc by R * arc * delta^2 / 24; twice that bounds its length. Its rate
// moves as mesh points cross the tangent points: four times the same relative error bounds it.
std::vector<double> Tolerances(const std::vector<double>& expected) {
    constexpr double kinematic = 1e-6;
    std::vector<double> tolerances(expected.size(), kinematic);
    const double span = (expected[0] - std::numbers::pi / 2) - (kBeta - 2 * std::numbers::pi);
    const double arc = span - std::acos(kCylinderRadius / kD1) - std::acos(kCylinderRadius / kD2);
    const double delta = expected[10] / (kMesh + 1) / kCylinderRadius;
    tolerances[10] = 2 * kCylinderRadius * arc * delta * delta / 24 + kinematic;
    tolerances[11] = 4 * std::fabs(expected[11]) * delta * delta / 24 + kinematic;
    return tolerances;
}

const char* const kNames[] = {"Hinge.Pos",  "Hinge.Vel",  "Tip.Pos[0]", "Tip.Pos[1]",
                              "Tip.Pos[2]", "Tip.Vel[0]", "Tip.Vel[1]", "Tip.Vel[2]",
                              "Line.Pos",   "Line.Vel",   "Wrap.Pos",   "Wrap.Vel"};

class StudyStepValuesTest : public mechtest::MechAppTest {
protected:
    KivMechStudy* LoadStudy(const std::string& drivers, const std::string& studyMembers,
                            const std::string& more = "", bool referTip = true) {
        filetest::WriteFile(folder / "model.kiv", Model(drivers, studyMembers, more, referTip));
        const auto stopped = Load((folder / "model.kiv").string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return dynamic_cast<KivMechStudy*>(Find("Study"));
    }
    // The recorded history of the value at `path` in the study's outputs, one row per step.
    std::vector<std::vector<double>> Recorded(KivMechStudy& study, const char* path) {
        std::vector<std::vector<double>> rows;
        auto* value = dynamic_cast<KivValue*>(Find(path));
        auto* output = dynamic_cast<KivOutputFloat*>(study.GetOutputFolder().FindOutputOf(value));
        EXPECT_NE(output, nullptr) << path;
        if (output == nullptr)
            return rows;
        const int width = output->GetVariableElementCount();
        for (int i = 0; i < output->GetRowCount(); ++i) {
            const double* row = output->GetRowElements(i);
            rows.emplace_back(row, row + width);
        }
        return rows;
    }
    // Every row of the output file and of the study's recorded outputs at the closed forms of its
    // time. The study records the values of its own tree; with `tipInTree` off the free measure is
    // outside it and only the output file holds its values.
    void ExpectEveryStepAtItsClosedForms(KivMechStudy& study, bool tipInTree = true) {
        // The rows of the output file: the time, then the values in the order of ClosedForms.
        const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "steps.txt");
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps)) << filetest::ReadFile(folder / "steps.txt");
        // The study's recorded outputs of the same values, with the index of each one's first
        // element among the closed forms.
        std::vector<std::pair<std::size_t, std::vector<std::vector<double>>>> recorded;
        const std::pair<const char*, std::size_t> paths[] = {
            {"Main.Hinge.Pos", 0}, {"Main.Hinge.Vel", 1}, {"Main.Tip.Pos", 2},   {"Main.Tip.Vel", 5},
            {"Main.Line.Pos", 8},  {"Main.Line.Vel", 9},  {"Main.Wrap.Pos", 10}, {"Main.Wrap.Vel", 11}};
        for (const auto& [path, first] : paths)
            if (tipInTree || std::string(path).rfind("Main.Tip.", 0) != 0)
                recorded.emplace_back(first, Recorded(study, path));
        for (const auto& history : recorded)
            ASSERT_EQ(history.second.size(), static_cast<std::size_t>(kSteps));

        for (int i = 0; i < kSteps; ++i) {
            const double t = i / static_cast<double>(kSteps - 1);
            const std::vector<double> expected = ClosedForms(t);
            const std::vector<double> tolerances = Tolerances(expected);
            ASSERT_EQ(rows[i].size(), expected.size() + 1);
            EXPECT_NEAR(rows[i][0], t, 1e-12);
            for (std::size_t k = 0; k < expected.size(); ++k)
                EXPECT_NEAR(rows[i][k + 1], expected[k], tolerances[k]) << kNames[k] << " filed at t = " << t;
            for (const auto& [first, history] : recorded) {
                ASSERT_LE(first + history[i].size(), expected.size());
                for (std::size_t e = 0; e < history[i].size(); ++e)
                    EXPECT_NEAR(history[i][e], expected[first + e], tolerances[first + e])
                        << kNames[first + e] << " recorded at t = " << t;
            }
        }
    }
};

TEST_F(StudyStepValuesTest, ValuesNoConstraintReadsFollowEveryStepOfEachAnalysis) {
    struct Case {
        const char* name;
        const char* drivers;
        std::string studyMembers;
        bool inverseDynamics;
    };
    const std::vector<Case> cases = {
        {"kinematics, determinate solver", kHardDriver, kHardDriverRef, false},
        {"kinematics, the study's own Newton-Raphson", kHardDriver,
         kHardDriverRef + "    Kinematics.SolverType = KinSolOff;\n", false},
        {"kinematics, second determinate solver", kHardDriver,
         kHardDriverRef + "    Kinematics.SolverType = KinSolDeterminate2;\n", false},
        {"inverse dynamics", kHardDriver, kHardDriverRef, true},
        {"over-determinate least squares", kSoftDrivers, kSoftDriverRefs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivMechStudy* study = LoadStudy(c.drivers, c.studyMembers);
        ASSERT_NE(study, nullptr);
        if (c.inverseDynamics)
            ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        else
            ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();

        ExpectEveryStepAtItsClosedForms(*study);
    }
}

// The free measure is left out of the study's references: only the output file names its values.
// The study brings it to every step all the same, as its rod is in the study, in a kinematic
// analysis and in an inverse dynamics, and says nothing about it.
TEST_F(StudyStepValuesTest, AMeasureOnlyAnOutputRecordsFollowsEveryStep) {
    for (const bool inverseDynamics : {false, true}) {
        SCOPED_TRACE(inverseDynamics ? "inverse dynamics" : "kinematics");
        KivMechStudy* study = LoadStudy(kHardDriver, kHardDriverRef, "", false);
        ASSERT_NE(study, nullptr);
        if (inverseDynamics)
            ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        else
            ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();
        ExpectEveryStepAtItsClosedForms(*study, false);
        EXPECT_EQ(log.Text().find("not moved by the study"), std::string::npos) << log.Text();
    }
}

// A measure on a segment the study does not hold, recorded by a second output of the study: the
// study cannot move it, and says so once at configuration, naming the output, the value and the
// measure; the measure's value stays as loaded.
TEST_F(StudyStepValuesTest, ARecordedMeasureOnASegmentOutsideTheStudyIsWarnedAbout) {
    KivMechStudy* study = LoadStudy(
        kHardDriver,
        kHardDriverRef + "    KivOutputFile Far = { FileName = \"far.txt\"; Values = {&Main.Far.Pos}; };\n",
        "  KivSeg Loose = { r0 = {2.0, 0.0, 0.0}; Mass = 1; Jii = {0.1, 0.1, 0.1};\n"
        "    KivRefNode Point = { sRel = {0.0, 0.5, 0.0}; }; };\n"
        "  KivKinLinear Far = { KivRefFrame &A = Main.Loose.Point; };\n");
    ASSERT_NE(study, nullptr);
    const std::string loaded = log.Text();
    // The log marks up every object it names.
    const auto obj = [](const std::string& name) {
        return "<kv:obj name=\"" + name + "\">" + name + "</kv:obj>";
    };
    const std::string expected =
        "The value " + obj("Main.Far.Pos") + " recorded by " + obj("Main.Study.Far") + " belongs to " +
        obj("Main.Far") + ", which depends on the segment " + obj("Main.Loose") +
        "; that segment is not moved by the study " + obj("Main.Study") + "; its value stays as loaded";
    const std::size_t first = loaded.find(expected);
    ASSERT_NE(first, std::string::npos) << loaded;
    EXPECT_NE(loaded.rfind("WARNING(OBJ.MCH.KIN10)", first), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find(expected, first + 1), std::string::npos) << "warned once: " << loaded;

    ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();
    ExpectEveryStepAtItsClosedForms(*study);
    EXPECT_EQ(log.Text().find(expected, first + 1), std::string::npos)
        << "not again at the run: " << log.Text();
    // The measure stays at the point's load-time position in every row of its file.
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "far.txt");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps)) << filetest::ReadFile(folder / "far.txt");
    for (const std::vector<double>& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_NEAR(row[1], 2.0, 1e-12);
        EXPECT_NEAR(row[2], 0.5, 1e-12);
        EXPECT_NEAR(row[3], 0.0, 1e-12);
    }
}

// A slack ligament along the wrapping line: the step's position values solve the line once, and
// the force pass takes the ligament's length from that solution instead of solving it again.
TEST_F(StudyStepValuesTest, AForcesWrappingLineIsSolvedOnceInAStep) {
    KivMechStudy* study =
        LoadStudy(kHardDriver, kHardDriverRef + "    KivLigament &Lig = Main.Lig;\n",
                  "  KivLigament Lig = { KivKinMeasure &M = Main.Wrap;\n"
                  "    KivLigamentModelPol Model = { L0 = 100.0; eps1 = 0.1; F1 = 1.0; }; };\n");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();
    ExpectEveryStepAtItsClosedForms(*study);
    auto* wrap = dynamic_cast<KivMechObject*>(Find("Main.Wrap"));
    auto* ligament = dynamic_cast<KivMechObject*>(Find("Main.Lig"));
    ASSERT_NE(wrap, nullptr);
    ASSERT_NE(ligament, nullptr);
    // The last pass was the last step's force pass; the line was solved before it.
    EXPECT_EQ(ligament->GetForceStamp(), gMechUpdateStamp);
    EXPECT_LT(wrap->GetPosStamp(), gMechUpdateStamp);
    EXPECT_LT(wrap->GetVelStamp(), gMechUpdateStamp);
    EXPECT_EQ(Numbers("Main.Lig.Pos"), Numbers("Main.Wrap.Pos"));
}

} // namespace

// Values that their objects keep together in storage of their own (a node's position, axes and
// rates, a segment's angular rates and energies, a driver's values and weights beside them) are
// recorded at every step as the closed forms give them, in a kinematic analysis and in an inverse
// dynamics; after the run each member reads the numbers of the last row recorded, to the bit.
TEST_F(StudyStepValuesTest, ValuesKeptInTheirObjectsAreRecordedAtEveryStep) {
    // What each value is at time t (angle theta, its rate w and acceleration a) and how far the
    // analysis may leave it: the angle and its rates carry the kinematic error 1e-6, times the
    // sum of the changes of the value with each of them (bounded for |w| <= 1, |a| <= 0.6: the
    // rotated point's acceleration 1.6 + 2 + 1, the potential energy 2 * 9.81 * 0.5).
    constexpr double kinematic = 1e-6;
    using Forms = std::vector<double> (*)(double theta, double w, double a);
    struct Value {
        const char* path;
        Forms forms;
        double slope; // 0: exact
    };
    const Value values[] = {
        {"Main.Rod.Bot.r",
         [](double q, double, double) {
             return std::vector<double>{std::sin(q), 1.5 - std::cos(q), 0.0};
         },
         1.0},
        {"Main.Rod.Bot.rDot",
         [](double q, double w, double) {
             return std::vector<double>{w * std::cos(q), w * std::sin(q), 0.0};
         },
         2.0},
        {"Main.Rod.Bot.rDDot",
         [](double q, double w, double a) {
             return std::vector<double>{a * std::cos(q) - w * w * std::sin(q),
                                        a * std::sin(q) + w * w * std::cos(q), 0.0};
         },
         4.6},
        {"Main.Rod.Bot.Axes",
         [](double q, double, double) {
             const double c = std::cos(q), s = std::sin(q);
             return std::vector<double>{c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
         },
         1.0},
        {"Main.Rod.omega",
         [](double, double w, double) {
             return std::vector<double>{0.0, 0.0, w};
         },
         1.0},
        {"Main.Rod.omegaDot",
         [](double, double, double a) {
             return std::vector<double>{0.0, 0.0, a};
         },
         1.0},
        {"Main.Rod.Ekin", [](double, double w, double) { return std::vector<double>{w * w / 3.0}; }, 1.0},
        {"Main.Rod.Epot",
         [](double q, double, double) { return std::vector<double>{2.0 * 9.81 * (1.5 - 0.5 * std::cos(q))}; },
         9.81},
        {"Main.Drive.Pos", [](double, double, double) { return std::vector<double>{0.0}; }, 1.0},
        {"Main.Drive.Vel", [](double, double, double) { return std::vector<double>{0.0}; }, 1.0},
        {"Main.Drive.WeightPos", [](double, double, double) { return std::vector<double>{1.0}; }, 0.0},
        {"Main.Drive.WeightVel", [](double, double, double) { return std::vector<double>{0.0}; }, 0.0},
        {"Main.Drive.WeightAcc", [](double, double, double) { return std::vector<double>{0.0}; }, 0.0},
    };
    for (const bool inverseDynamics : {false, true}) {
        SCOPED_TRACE(inverseDynamics ? "inverse dynamics" : "kinematics");
        KivMechStudy* study = LoadStudy(kHardDriver, kHardDriverRef);
        ASSERT_NE(study, nullptr);
        if (inverseDynamics)
            ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        else
            ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();
        for (const Value& v : values) {
            SCOPED_TRACE(v.path);
            const std::vector<std::vector<double>> rows = Recorded(*study, v.path);
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps));
            for (int i = 0; i < kSteps; ++i) {
                const double t = i / static_cast<double>(kSteps - 1);
                const std::vector<double> expected = v.forms(0.5 + t - 0.3 * t * t, 1.0 - 0.6 * t, -0.6);
                ASSERT_EQ(rows[i].size(), expected.size());
                for (std::size_t e = 0; e < expected.size(); ++e) {
                    if (v.slope == 0.0)
                        EXPECT_EQ(rows[i][e], expected[e]) << e << " at t = " << t;
                    else
                        EXPECT_NEAR(rows[i][e], expected[e], v.slope * kinematic) << e << " at t = " << t;
                }
            }
            auto* value = dynamic_cast<KivFloat*>(Find(v.path));
            ASSERT_NE(value, nullptr);
            const AFloatData& data = value->Data();
            ASSERT_EQ(static_cast<std::size_t>(data.GetCount()), rows.back().size());
            for (int e = 0; e < data.GetCount(); ++e)
                EXPECT_EQ(data[e], rows.back()[static_cast<std::size_t>(e)]) << e;
        }
    }
}
