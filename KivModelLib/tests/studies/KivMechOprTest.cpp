// The mechanical operations and the study variants that hold them: members and their defaults,
// the references the studies enter among their operations, the error values of the analysis,
// and the deprecated study.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SpringSliders.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/AMechSysModel_KivMechStudy.h"
#include "KivModelLib/studies/CNonLinEqFDK.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/studies/KivOprSetMechSolver.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinSolver_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethodConstStep.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonGSS.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonRelax.h"
#include "RUzod/optim/COptSolverComplexPenalty.h"
#include "core/ATex.h"
#include "core/AUsrMsg.h"
#include "core/LogTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

class KivMechOprTest : public mechtest::MechAppTest {
protected:
    // The driven pendulum in a KivMechStudy with the given further study members.
    KivMechStudy* LoadStudy(const std::string& members = "", const std::string& mainMembers = "") {
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
            "  KivSeg Rod = { Axes0 = RotMat(0.3, z); r0 = {0.4*sin(0.3), 1.5 - 0.4*cos(0.3), 0.0};\n"
            "    Mass = 1.2; Jii = {0.064, 0.001, 0.064}; KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
            "  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
            "    KivRefFrame &Top = Main.Rod.Top; };\n"
            "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.3};\n"
            "    DriverVel = {0.5}; DriverAcc = {1.2}; };\n"
            "  KivMechStudy Study = { KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge;\n"
            "    KivKinEqSimpleDriver &Drive = Main.Drive; Gravity = {0.0, -9.81, 0.0}; nStep = 5;\n" +
            members + "  };\n" + mainMembers + "};\n";
        filetest::WriteFile(folder / "model.kiv", text);
        const auto stopped = Load((folder / "model.kiv").string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return dynamic_cast<KivMechStudy*>(Find("Study"));
    }
    static KivObject* Member(KivFolder& folder, const char* name) {
        return folder.FindMemberByName(ACollectedStr::Collect(name));
    }
};

TEST_F(KivMechOprTest, TheKinematicAnalysisHasItsMembersAndDefaults) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    EXPECT_EQ(kin.GetKinematicTol().Data()[0], 1e-6);
    EXPECT_EQ(kin.GetMaxIteration().Data()[0], 3000);
    EXPECT_EQ(kin.GetMaxFallback().Data()[0], 5);
    EXPECT_EQ(kin.GetRelax().Data()[0], 1.0);
    EXPECT_FALSE(kin.GetSingleStepOnOff().IsOn());
    EXPECT_TRUE(kin.GetUseStartGuessOnOff().IsOn());
    EXPECT_FALSE(kin.GetPosAnalysisOnlyOnOff().IsOn());
    EXPECT_EQ(kin.GetApproxVelAccPerturb().Data()[0], 0.01);
    EXPECT_TRUE(kin.GetSmallStepAssumptionOnOff().IsOn());
    EXPECT_EQ(kin.GetSolverType().GetKind(), KinSolverKind::KinSolDeterminate);
    EXPECT_EQ(kin.GetSolver().GetObjectAt(0), &kin.GetSolverOptions().GetKinSolDet1());
    EXPECT_EQ(kin.GetSolver().GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(kin.GetKinematicError().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(kin.GetRunStepCount(), 5);
    // The single step of InitialConditions reports two steps and takes Kinematics' solver.
    KivMechOprKinAnl& initial = study->GetInitialConditions();
    EXPECT_TRUE(initial.GetSingleStepOnOff().IsOn());
    EXPECT_FALSE(initial.GetSmallStepAssumptionOnOff().IsOn());
    EXPECT_EQ(initial.GetRunStepCount(), 2);
    EXPECT_EQ(initial.GetSolver().GetObjectAt(0), &kin.GetSolverOptions().GetKinSolDet1());
    EXPECT_EQ(study->GetGravityMember().GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
    // The inverse dynamics counts its steps itself.
    EXPECT_EQ(study->GetInverseDynamics().GetRunStepCount(), -1);
    EXPECT_EQ(study->GetInverseDynamics().GetDisplayName(), "InverseDynamics");
}

TEST_F(KivMechOprTest, TheStudyEntersItsOperationsAsReferencesIntoOneAnother) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivObject* inKinematics = Member(study->GetKinematics().GetPreOperation(), "InitialConditions");
    ASSERT_NE(inKinematics, nullptr);
    EXPECT_EQ(inKinematics->GetLinkedTarget(), &study->GetInitialConditions());
    EXPECT_EQ(inKinematics->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NE(Member(inverse.GetPreOperation(), "InitialConditions"), nullptr);
    ASSERT_NE(Member(inverse, "Kinematics"), nullptr);
    EXPECT_EQ(Member(inverse, "Kinematics")->GetLinkedTarget(), &study->GetKinematics());
    EXPECT_EQ(study->GetKinematics().GetPreOperation().GetOperationCount(), 1);
    EXPECT_EQ(study->GetKinematics().GetPreOperation().GetOperation(0), &study->GetInitialConditions());
    // InitialConditions restores the load-time positions itself, so Kinematics leaves it to it.
    EXPECT_TRUE(study->GetKinematics().GetPreOperation().RestoresLoadTimePositionsFirst());
    EXPECT_TRUE(study->GetKinematics().GetPreOperation().UpdatesDesignVariablesFirst());
}

TEST_F(KivMechOprTest, UniqueMemberNamesGetTheFirstFreeNumber) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivFolder& folder = study->GetKinematics().GetPostOperation();
    KivMechOprKinAnl* target = &study->GetInitialConditions();
    EXPECT_TRUE(MakeUniqueMemberName(target, &folder, false, "Kinematics"));
    EXPECT_FALSE(MakeUniqueMemberName(target, &folder, false, "Kinematics")) << "held already";
    EXPECT_TRUE(MakeUniqueMemberName(&study->GetKinematics(), &folder, false, "Kinematics"));
    EXPECT_TRUE(MakeUniqueMemberName(&study->GetInverseDynamics(), &folder, false, "Kinematics"));
    ASSERT_NE(Member(folder, "Kinematics_0"), nullptr);
    EXPECT_EQ(Member(folder, "Kinematics_0")->GetLinkedTarget(), &study->GetKinematics());
    ASSERT_NE(Member(folder, "Kinematics_1"), nullptr);
    EXPECT_EQ(Member(folder, "Kinematics_1")->GetLinkedTarget(), &study->GetInverseDynamics());
    EXPECT_FALSE(MakeUniqueMemberName(nullptr, &folder, false, nullptr));
}

TEST_F(KivMechOprTest, UnknownSolverTypesAndIndefiniteCoordinatesAreErrors) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    study->ResetUpdateStamps();
    // A solver type without a state.
    kin.GetSolverType().Data()[0] = nullptr;
    kin.BuildSolver();
    EXPECT_EQ(kin.GetBuiltSolverKind(), -1);
    EXPECT_EQ(kin.DoKinematicAnalysis(0, false, false), KivMechOprKinAnl::UnknownSolverTypeError());
    EXPECT_TRUE(kin.DoKinematicAnalysis(0, false, false).IsError()) << "an unknown type never passes";

    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolOff();
    kin.BuildSolver();
    EXPECT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
    EXPECT_TRUE(kin.CheckCoordinates().IsEmpty());
    EXPECT_LT(kin.GetKinematicError().Data()[0], 1e-6);
    // A NaN velocity with finite positions.
    KivSeg* rod = study->GetSegments()[0];
    double v[6];
    rod->GetVelCoordinates(v);
    v[0] = std::numeric_limits<double>::quiet_NaN();
    study->SetVelCoordinates(v);
    EXPECT_EQ(kin.CheckCoordinates(), AMech::ERR_INDEFINITE_VELOCITIES);
    EXPECT_STREQ(kin.CheckCoordinates().what(), "Indefinite velocities");
    // The failure report tells the reasons apart by identity.
    try {
        kin.ReportKinematicFailure(3, AMech::ERR_INDEFINITE_VELOCITIES);
        ADD_FAILURE() << "the report returned";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Kinematic analysis failed in time step 3"), std::string::npos)
            << message.ToString();
        EXPECT_NE(message.ToString().find("Indefinite velocities"), std::string::npos) << message.ToString();
    }
    try {
        kin.ReportKinematicFailure(0, AMech::ERR_KIN_OVERCONSTRAINED);
        ADD_FAILURE() << "the report returned";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Model is kinematically over-constrained"), std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivMechOprTest, CoordinateCheckFindsEachNonFiniteNumberOfItsKind) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    study->ResetUpdateStamps();
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolOff();
    kin.BuildSolver();
    ASSERT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
    const auto nSeg = static_cast<std::size_t>(study->GetSegments().size());
    ASSERT_GT(nSeg, 0u);
    std::vector<double> q(7 * nSeg), v(6 * nSeg), a(6 * nSeg);
    study->GetPosCoordinates(q.data());
    study->GetVelCoordinates(v.data());
    study->GetAccCoordinates(a.data());
    enum class Kind { Pos, Vel, Acc };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Kind kind;
        std::size_t index; // from the end of the kind's coordinates
        double value;
        const t_ErrVal* expected; // null: no error
    };
    const Case cases[] = {
        {Kind::Pos, 7, kInf, &AMech::ERR_INDEFINITE_POSITIONS},
        {Kind::Pos, 6, -kInf, &AMech::ERR_INDEFINITE_POSITIONS},
        {Kind::Vel, 1, kNaN, &AMech::ERR_INDEFINITE_VELOCITIES},
        {Kind::Vel, 6, -kInf, &AMech::ERR_INDEFINITE_VELOCITIES},
        {Kind::Acc, 1, kInf, &AMech::ERR_INDEFINITE_ACCELERATIONS},
        {Kind::Acc, 6, kNaN, &AMech::ERR_INDEFINITE_ACCELERATIONS},
        // The largest and the smallest finite numbers, and a negative zero, are no error.
        {Kind::Pos, 7, std::numeric_limits<double>::max(), nullptr},
        {Kind::Vel, 1, -std::numeric_limits<double>::max(), nullptr},
        {Kind::Acc, 6, std::numeric_limits<double>::denorm_min(), nullptr},
        {Kind::Acc, 1, -0.0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<double> changed = c.kind == Kind::Pos ? q : c.kind == Kind::Vel ? v : a;
        changed[changed.size() - c.index] = c.value;
        const auto set = [&](const std::vector<double>& pos, const std::vector<double>& vel,
                             const std::vector<double>& acc) {
            study->SetPosCoordinates(pos.data());
            study->SetVelCoordinates(vel.data());
            study->SetAccCoordinates(acc.data());
        };
        set(c.kind == Kind::Pos ? changed : q, c.kind == Kind::Vel ? changed : v,
            c.kind == Kind::Acc ? changed : a);
        const t_ErrVal error = kin.CheckCoordinates();
        if (c.expected == nullptr)
            EXPECT_TRUE(error.IsEmpty()) << "kind " << static_cast<int>(c.kind) << ", value " << c.value;
        else
            EXPECT_EQ(error, *c.expected) << "kind " << static_cast<int>(c.kind) << ", value " << c.value;
        // Back to the analysed state: the check reads nothing of the case before.
        set(q, v, a);
        EXPECT_TRUE(kin.CheckCoordinates().IsEmpty()) << "kind " << static_cast<int>(c.kind);
    }
}

TEST_F(KivMechOprTest, CoordinateCheckFindsANonFiniteNumberInEveryPlaceAndNamesTheFirstKind) {
    // Every coordinate of every segment of each kind in turn, and two kinds at once: the check
    // answers the kind of the number, positions before velocities before accelerations.
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    filetest::WriteFile(folder / "chain.kiv", chain.objects +
                                                  "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0};\n"
                                                  "    nStep = 5;\n" +
                                                  chain.studyReferences + "  };\n};\n");
    ASSERT_FALSE(Load((folder / "chain.kiv").string()).has_value()) << log.Text();
    auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    // The run leaves the chain analysed at its last time point.
    ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
    ASSERT_TRUE(kin.CheckCoordinates().IsEmpty());
    const auto nSeg = static_cast<std::size_t>(study->GetSegments().size());
    ASSERT_GT(nSeg, 1u);
    std::vector<double> q(7 * nSeg), v(6 * nSeg), a(6 * nSeg);
    study->GetPosCoordinates(q.data());
    study->GetVelCoordinates(v.data());
    study->GetAccCoordinates(a.data());
    const auto set = [&](const std::vector<double>& pos, const std::vector<double>& vel,
                         const std::vector<double>& acc) {
        study->SetPosCoordinates(pos.data());
        study->SetVelCoordinates(vel.data());
        study->SetAccCoordinates(acc.data());
    };
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    const struct {
        const char* name;
        bool pos, vel, acc;
        const t_ErrVal* expected;
    } cases[] = {
        {"position", true, false, false, &AMech::ERR_INDEFINITE_POSITIONS},
        {"velocity", false, true, false, &AMech::ERR_INDEFINITE_VELOCITIES},
        {"acceleration", false, false, true, &AMech::ERR_INDEFINITE_ACCELERATIONS},
        {"position and velocity", true, true, false, &AMech::ERR_INDEFINITE_POSITIONS},
        {"velocity and acceleration", false, true, true, &AMech::ERR_INDEFINITE_VELOCITIES},
    };
    for (const auto& c : cases) {
        // Every place of the first kind the case makes non-finite, each segment's and each place
        // within it (of the positions, the origin's: a segment refuses Euler parameters that are
        // not finite), the other kind's at the same place among its own.
        const std::size_t places = c.pos ? 7 * nSeg : 6 * nSeg;
        for (std::size_t place = 0; place < places; ++place) {
            if (c.pos && place % 7 >= 3)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", place " + std::to_string(place));
            const double value = bad[place % 3];
            std::vector<double> pos = q, vel = v, acc = a;
            if (c.pos)
                pos[place] = value;
            if (c.vel)
                vel[place % (6 * nSeg)] = value;
            if (c.acc)
                acc[place % (6 * nSeg)] = value;
            set(pos, vel, acc);
            EXPECT_EQ(kin.CheckCoordinates(), *c.expected);
            set(q, v, a);
            EXPECT_TRUE(kin.CheckCoordinates().IsEmpty());
        }
    }
}

TEST_F(KivMechOprTest, TheSolversWriteTheirProgressToTheKinematicsDebugLog) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    study->ResetUpdateStamps();
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolOverDeterminate();
    kin.BuildSolver();
    ASSERT_NE(kin.GetStudyModel(), nullptr);
    EXPECT_EQ(&kin.GetStudyModel()->GetLogTargets(), &LogTargets::Kin);
    EXPECT_TRUE(kin.DoKinematicAnalysis(1, false, false).IsEmpty());
    // Every line the over-determinate solver writes is a DEBUG record of "KIN", none of "MATH".
    const std::string text = log.Text();
    const std::string progress = "CKinSolver_Optimization_NewtonRaphson::DoPositionAnalysis():";
    int lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(progress) == std::string::npos)
            continue;
        ++lines;
        EXPECT_NE(line.find(" KIN DEBUG "), std::string::npos) << line;
        EXPECT_EQ(line.find("MATH"), std::string::npos) << line;
    }
    EXPECT_GE(lines, 1) << text;

    // The determinate solver too.
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolDeterminate();
    kin.BuildSolver();
    EXPECT_EQ(&kin.GetStudyModel()->GetLogTargets(), &LogTargets::Kin);
    EXPECT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
}

TEST_F(KivMechOprTest, TheAnalysisSetsTheShortestPathModes) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolOff();
    kin.BuildSolver();
    // Re-establishing the load-time positions updates in mode 1 and leaves the normal mode.
    gSPLineUpdateMode = gSPSheetUpdateMode = 7;
    study->ResetUpdateStamps();
    EXPECT_EQ(gSPLineUpdateMode, 0);
    EXPECT_EQ(gSPSheetUpdateMode, 0);
    // Initialisation modes by (small-step assumption, small step): 2 only when neither holds.
    struct Case {
        bool assumption;
        bool smallStep;
        int mode;
    };
    // The analysis sets them for its own time only: whatever updates the wrapping objects after it
    // finds them 0.
    for (const Case c :
         {Case{false, false, 2}, Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.assumption << c.smallStep);
        gSPLineInitMode = gSPSheetInitMode = 7;
        kin.GetSmallStepAssumptionOnOff().SetOn(c.assumption);
        EXPECT_EQ(kin.WrapInitMode(c.smallStep), c.mode);
        EXPECT_TRUE(kin.DoKinematicAnalysis(1, false, c.smallStep).IsEmpty());
        EXPECT_EQ(gSPLineInitMode, 0);
        EXPECT_EQ(gSPSheetInitMode, 0);
    }
    // The single-step analysis sets its update mode and returns to the normal one.
    KivMechOprKinAnl& initial = study->GetInitialConditions();
    EXPECT_EQ(initial.WrapInitMode(false), 2) << "InitialConditions has no small-step assumption";
    gSPLineUpdateMode = gSPSheetUpdateMode = 7;
    initial.RunAnalysis(nullptr);
    EXPECT_EQ(gSPLineUpdateMode, 0);
    EXPECT_EQ(gSPSheetUpdateMode, 0);
    EXPECT_EQ(gSPLineInitMode, 0);
}

TEST_F(KivMechOprTest, AnInverseDynamicsWithoutKinematicAnalysisFails) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    // The old study's operations do nothing and fail nothing.
    MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    auto* old = dynamic_cast<KivMechStudy1*>(
        KivMechStudy1::GetRuntimeClass()->CreateObject(study, ACollectedStr::Collect("Old"), spec));
    ASSERT_NE(old, nullptr);
    auto* oldInverse = dynamic_cast<KivMechOprDeprecated*>(Member(*old, "InverseDynamicAnalysis"));
    ASSERT_NE(oldInverse, nullptr);
    EXPECT_NO_THROW(oldInverse->Execute(nullptr));
    // An inverse dynamics that holds no kinematic analysis stops at its first step with the reason.
    auto* inverse = dynamic_cast<KivMechOprInvDynAnl*>(
        KivMechOprInvDynAnl::GetRuntimeClass()->CreateObject(study, ACollectedStr::Collect("Bare"), spec));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->DoKinematicAnalysis(0, false, false),
              KivMechOprInvDynAnl::MissingKinematicAnalysisError());
    try {
        inverse->RunAnalysis(nullptr);
        ADD_FAILURE() << "the run succeeded";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find(
                      "Kinematic Analysis Operation is missing in the Inverse Dynamics Operation"),
                  std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivMechOprTest, TheStudyDescribesItsModel) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    std::ostringstream out;
    study->WriteModelInformation(out, ATex::Plain);
    const std::string text = out.str();
    const std::string rule = "-------------------------------\n";
    for (const std::string& piece :
         {rule + "Mechanical System Infomation\n" + rule +
              "0) Contents:\n1) List of segments\n"
              "2) List of joints and kinematic constraints\n3) List of reaction forces\n" +
              rule + "1) List of segments:\n",
          // The rod carries the hinge's five rows and the driver's one, all hard.
          std::string("0: 'Rod'  Constraints(6): 'Hinge'(5) 'Drive'(1)\n\n"),
          std::string("Number of constraints are given in parentheses as (Total) or by type as "
                      "(Total:Hard,Soft,ForceDep).\nTotal number of rigid-body d.o.f.: 6\n"),
          rule +
              "2) List of joints and kinematic constraints:\nJoints:\n"
              "0: 'Hinge' (5constr., 1coords.)  Segments(1): 'Rod'\n"
              "Total number of joint coordinates: 1\n\nDrivers:\n"
              "0: 'Drive' (1constr.)  Segments(1): 'Rod'\n\nOther:\n- none!\n\n"
              "Total number of constraints:\nJoints:  5\nDrivers: 1\nOther:   0\nTotal:   6\n" +
              rule + "3) List of reaction forces:\n",
          std::string("Total number of active reaction and driver forces: ")})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n---\n" << text;
    // Names are name blocks; only a prepared study lists its reactions.
    EXPECT_NE(text.find("0: 'Reaction' (5 active of 5 reactions)  Segments(1): 'Rod'\n"), std::string::npos)
        << text;
    // The model view shows it as the study's description.
    std::ostringstream description;
    study->WriteSystemDescription(description);
    EXPECT_NE(description.str().find("Total number of joint coordinates: 1"), std::string::npos);
}

TEST_F(KivMechOprTest, AStudyWithoutJointsSaysSoAndSplitsSoftRows) {
    const std::string text =
        "Main = {\n"
        "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
        "  KivSeg Rod = { r0 = {0.0, 1.1, 0.0}; Mass = 1.2; Jii = {0.064, 0.001, 0.064};\n"
        "    KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
        "  KivKinEq Fix = { KivKinLinear Lin = { KivRefFrame &Pivot = Main.Ground.Pivot;\n"
        "    KivRefFrame &Top = Main.Rod.Top; }; CType = {Hard, Soft, Hard}; };\n"
        "  KivMechStudy Study = { KivSeg &Rod = Main.Rod; KivKinEq &Fix = Main.Fix; nStep = 2;\n"
        "    Gravity = {0.0, -9.81, 0.0}; };\n};\n";
    filetest::WriteFile(folder / "free.kiv", text);
    const auto stopped = Load((folder / "free.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
    auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    std::ostringstream out;
    study->WriteModelInformation(out, ATex::Plain);
    for (const char* piece :
         {"0: 'Rod'  Constraints(3:2,1,0): 'Fix'(3:2,1,0)\n",
          "Joints:\n- none!\nTotal number of joint coordinates: 0\n", "Drivers:\n- none!\n",
          "Other:\n0: 'Fix' (3constr.)  Segments(1): 'Rod'\n", "Total:   3\n"})
        EXPECT_NE(out.str().find(piece), std::string::npos) << piece << "\n---\n" << out.str();
}

TEST_F(KivMechOprTest, TheOldStudyIsMadeByItsFactoryAndReportsItselfDeprecated) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    KivObject* made =
        KivMechStudy1::GetRuntimeClass()->CreateObject(study, ACollectedStr::Collect("Old"), spec);
    auto* old = dynamic_cast<KivMechStudy1*>(made);
    ASSERT_NE(old, nullptr);
    for (const char* name :
         {"ModelInformation", "SetInitialConditions", "KinematicAnalysis", "InverseDynamicAnalysis"}) {
        auto* operation = dynamic_cast<KivMechOprDeprecated*>(Member(*old, name));
        ASSERT_NE(operation, nullptr) << name;
        EXPECT_EQ(operation->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
        EXPECT_EQ(operation->GetMemberSpec().GetInitDemand(), InitDemand::Denied) << name;
    }
    for (const char* name : {"KinematicTol", "KinematicMaxIteration", "KinematicRelax"})
        EXPECT_EQ(Member(*old, name)->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
    old->ReportDeprecatedMembers();
    const std::string text = log.Text();
    EXPECT_NE(text.find("KivMechStudy1</kv:cls;>  :  Deprecated Class"), std::string::npos) << text;
    EXPECT_NE(text.find("KivMechStudy1 and KivanoStudy1 are deprecated/non-functional classes, replace with "
                        "KivMechStudy and KivanoStudy, respectively."),
              std::string::npos)
        << text;
}

// --- Solver settings folders -----------------------------------------------------------------------

TEST_F(KivMechOprTest, WithoutItsOwnSolverTypeTheAnalysisTakesTheSolverOfItsSettingsFolder) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    ASSERT_EQ(kin.GetKinematicSettings(), &kin.GetSolverOptions().GetKinSolDet1());
    // The reference: the determinate solver chosen by SolverType.
    study->ResetUpdateStamps();
    kin.BuildSolver();
    ASSERT_TRUE(kin.DoKinematicAnalysis(3, false, false).IsEmpty());
    std::vector<double> expected(static_cast<std::size_t>(study->GetPosCoordinateCount()));
    study->GetPosCoordinates(expected.data());
    EXPECT_FALSE(kin.IsBuiltFromSettings());
    EXPECT_EQ(kin.GetKinematicSolver()->GetMainNonLinEqSolver(), nullptr);

    // The preset KinSolDet1 (KIN_SYS_DET1 with Newton1): the determinate solver with Newton1's
    // iteration limit and search interval instead of MaxIteration and Relax.
    kin.GetMaxIteration().Data()[0] = 7;
    kin.GetRelax().Data()[0] = 0.25;
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolSettingNotUsed();
    study->ResetUpdateStamps();
    kin.BuildSolver();
    EXPECT_TRUE(kin.IsBuiltFromSettings());
    EXPECT_EQ(kin.GetBuiltSolverKind(), static_cast<int>(KinSolverKind::KinSolDeterminate));
    auto* determinate = dynamic_cast<AMech::CKinSolver_NewtonRaphson*>(kin.GetKinematicSolver());
    ASSERT_NE(determinate, nullptr);
    ASSERT_TRUE(kin.DoKinematicAnalysis(3, false, false).IsEmpty());
    EXPECT_EQ(determinate->GetMaxIterations(), 2000);
    EXPECT_EQ(determinate->GetRelaxation(), 1.0);
    std::vector<double> q(expected.size());
    study->GetPosCoordinates(q.data());
    for (std::size_t i = 0; i < q.size(); ++i)
        EXPECT_NEAR(q[i], expected[i], 1e-12) << i;
    // The solver holds Newton1 as its main nonlinear-equation solver, and no fallbacks.
    auto* main =
        dynamic_cast<RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax*>(determinate->GetMainNonLinEqSolver());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->maxIterations, 2000u);
    EXPECT_EQ(main->maxRelaxation, 1.0);
    EXPECT_EQ(main->tolerance, kin.GetKinematicTol().Data()[0]);
    EXPECT_EQ(main->minStep, 1e-7);
    EXPECT_EQ(main->residualNormType, 0);
    EXPECT_EQ(main->meritNormType, 1);
    EXPECT_EQ(determinate->GetNumFallbackNonLinEqSolvers(), 0u);
    // The kinematics' debug log names the choice: the operation's type, or the folder's.
    const std::string text = log.Text();
    EXPECT_NE(text.find("KIN DEBUG  KivMechOprKinAnl::DoKinematicAnalysis(t="), std::string::npos) << text;
    EXPECT_NE(text.find("KIN DEBUG  SolverType = KinSolDeterminate"), std::string::npos) << text;
    EXPECT_NE(text.find("KIN DEBUG  Solver.Type = KIN_SYS_DET1"), std::string::npos) << text;
}

// With KinSolOff the study's own analysis solves the step, and the kinematics' debug log says so
// once per analysis, after the solver type.
TEST_F(KivMechOprTest, TheStudysOwnAnalysisIsNamedInTheKinematicsDebugLog) {
    KivMechStudy* study = LoadStudy("    Kinematics.SolverType = KinSolOff;\n");
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    study->ResetUpdateStamps();
    kin.BuildSolver();
    const int before = log.Count("KIN DEBUG  KinSolOff - DoKinematicAnalysis(..):");
    ASSERT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
    ASSERT_TRUE(kin.DoKinematicAnalysis(3, false, false).IsEmpty());
    EXPECT_EQ(log.Count("KIN DEBUG  KinSolOff - DoKinematicAnalysis(..):") - before, 2) << log.Text();
    const std::string text = log.Text();
    const std::size_t type = text.rfind("KIN DEBUG  SolverType = KinSolOff");
    ASSERT_NE(type, std::string::npos) << text;
    EXPECT_NE(text.find("KIN DEBUG  KinSolOff - DoKinematicAnalysis(..):", type), std::string::npos) << text;
}

// The position history serves the approximate solver of the over-determinate analysis, which
// alone records it: the other solvers keep none (a long chain's would be time points × coordinates).
TEST_F(KivMechOprTest, OnlyTheApproximateSolverKeepsAPositionHistory) {
    struct Case {
        const char* solverType;
        bool keepsHistory;
    };
    for (const Case& c :
         {Case{"KinSolDeterminate", false}, Case{"KinSolOff", false}, Case{"KinSolOverDeterminate", true}}) {
        SCOPED_TRACE(c.solverType);
        KivMechStudy* study = LoadStudy(std::string("    Kinematics.SolverType = ") + c.solverType + ";\n");
        ASSERT_NE(study, nullptr);
        KivMechOprKinAnl& kin = study->GetKinematics();
        study->ResetUpdateStamps();
        kin.BuildSolver();
        const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
        const std::size_t rows = c.keepsHistory ? static_cast<std::size_t>(study->GetTimeStepCount()) + 1 : 0;
        EXPECT_EQ(kin.GetPositionHistoryRows().size(), rows * nq);
        EXPECT_LE(kin.GetPositionHistoryRows().capacity(), rows * nq);
        ASSERT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
        EXPECT_EQ(kin.GetHistoryCount(), c.keepsHistory ? 1 : 0);
        EXPECT_EQ(kin.GetPositionHistory(0).size(), c.keepsHistory ? nq : 0);
        Close();
    }
}

TEST_F(KivMechOprTest, TheInitialConditionsLetTheirSolverGoBeforeTheRunTheyPrepareAndRunAgainAlike) {
    for (const char* solverType : {"KinSolDeterminate", "KinSolOverDeterminate"}) {
        SCOPED_TRACE(solverType);
        KivMechStudy* study =
            LoadStudy(std::string("    InitialConditions.SolverType = ") + solverType + ";\n");
        ASSERT_NE(study, nullptr);
        KivMechOprKinAnl& initial = study->GetInitialConditions();
        const auto nq = static_cast<std::size_t>(study->GetPosCoordinateCount());
        const auto nv = static_cast<std::size_t>(study->GetVelCoordinateCount());
        // The coordinates where a run ends and the initial conditions' kinematic error.
        const auto ended = [&] {
            std::vector<double> values(nq + 2 * nv + 1);
            study->GetPosCoordinates(values.data());
            study->GetVelCoordinates(values.data() + nq);
            study->GetAccCoordinates(values.data() + nq + nv);
            values.back() = initial.GetKinematicError().Data()[0];
            return values;
        };
        ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        const std::vector<double> first = ended();
        EXPECT_EQ(initial.GetStudyModel(), nullptr);
        EXPECT_EQ(initial.GetKinematicSolver(), nullptr);
        EXPECT_EQ(initial.GetBuiltSolverKind(), -1);
        EXPECT_TRUE(initial.GetPositionHistoryRows().empty());
        // The analysis it prepared keeps its own.
        EXPECT_NE(study->GetKinematics().GetStudyModel(), nullptr);
        // Without a solver the analysis answers the error of a solver type without one, as before
        // the first build.
        EXPECT_EQ(initial.DoKinematicAnalysis(0, false, false), KivMechOprKinAnl::UnknownSolverTypeError());
        // A second run, which builds the initial conditions' solver again, ends bit for bit alike.
        ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        const std::vector<double> second = ended();
        ASSERT_EQ(second.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(second[i]), std::bit_cast<std::uint64_t>(first[i])) << i;
        // Run alone, the initial conditions keep their solver.
        ASSERT_NO_THROW(initial.Execute(nullptr)) << log.Text();
        EXPECT_NE(initial.GetStudyModel(), nullptr);
        EXPECT_NE(initial.GetKinematicSolver(), nullptr);
        Close();
    }
}

TEST_F(KivMechOprTest, ASettingsFolderGivesTheOverDeterminateSolverItsEquationSolversInOrder) {
    const std::string settings =
        "  KivOprSetNLEqSolverNewton Fast = { MaxIteration = 60; SearchIntervalLength = 0.5; };\n"
        "  KivOprSetNLEqSolverNewton Careful = { MaxIteration = 80; Type = NEWTON_GSS; };\n"
        "  KivOprSetNLEqSolverCont Arc = { InitStepSize = 0.1; NomAngle = 0.05; NomContraction = 1.5;\n"
        "    NomDistance = 0.3; MaxIteration = 40; };\n"
        "  KivOprSetKinematics Over = { Type = KIN_SYS_OVER_DET1; Solver = &Main.Fast;\n"
        "    FallBackSolver = {&Main.Careful, &Main.Arc}; };\n"
        "  KivOprSetKinematics Bare = { Type = KIN_SYS_DET1; };\n";
    KivMechStudy* study = LoadStudy(
        "    Kinematics.SolverType = KinSolSettingNotUsed; Kinematics.Solver = &Main.Over;\n", settings);
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    // PARDISO_OnOff chooses the sparse solver of the optimisation solver and of the equation solvers.
    struct Case {
        int pardiso;
        int linearSolver;
        int equationLinearSolver;
    };
    for (const Case c : {Case{1, AMech::CKinSolver_Optimization_NewtonRaphson::PARDISO, 0},
                         Case{0, AMech::CKinSolver_Optimization_NewtonRaphson::UMFPACK, 1}}) {
        SCOPED_TRACE(c.pardiso);
        mechtest::PardisoScope pardiso(c.pardiso);
        ASSERT_TRUE(pardiso.Found());
        EXPECT_EQ(KivMechOprKinAnl::GetPardisoOnOff(), c.pardiso);
        study->ResetUpdateStamps();
        kin.BuildSolver();
        EXPECT_EQ(kin.GetBuiltSolverKind(), static_cast<int>(KinSolverKind::KinSolOverDeterminate));
        auto* over = dynamic_cast<AMech::CKinSolver_Optimization_NewtonRaphson*>(kin.GetKinematicSolver());
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(over->GetLinearSolver(), c.linearSolver);
        auto* main =
            dynamic_cast<RUzod::Opt::CNonLinEqSolverNewtonRaphsonRelax*>(over->GetMainNonLinEqSolver());
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->maxIterations, 60u);
        EXPECT_EQ(main->maxRelaxation, 0.5);
        EXPECT_EQ(main->sparseLinearSolver, c.equationLinearSolver);
        ASSERT_EQ(over->GetNumFallbackNonLinEqSolvers(), 2u);
        // The analysis runs with the main settings' limit and search interval.
        const int restarts = over->GetRestartAttempts();
        ASSERT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
        EXPECT_EQ(over->GetMaxIterations(), 60);
        EXPECT_EQ(over->GetRelaxation(), 0.5);
        EXPECT_EQ(over->GetRestartAttempts(), restarts) << "MaxFallback is not the folder's";
        EXPECT_EQ(kin.GetHistoryCount(), 1);
        EXPECT_EQ(kin.GetPositionHistory(0).size(), static_cast<std::size_t>(study->GetPosCoordinateCount()));
    }
    // The fallbacks, in order, with their own settings.
    study->ResetUpdateStamps();
    kin.BuildSolver();
    auto* over = dynamic_cast<AMech::CKinSolver_Optimization_NewtonRaphson*>(kin.GetKinematicSolver());
    ASSERT_NE(over, nullptr);
    KivOprSetKinematics* folder = kin.GetKinematicSettings();
    ASSERT_NE(folder, nullptr);
    const std::vector<KivOprSetNLEqSolver*> fallbacks = folder->GetFallBackSolvers();
    ASSERT_EQ(fallbacks.size(), 2u);
    auto gss = kin.MakeNLEqSolver(*fallbacks[0], 1e-9);
    auto* careful = dynamic_cast<RUzod::Opt::CNonLinEqSolverNewtonRaphsonGSS*>(gss.get());
    ASSERT_NE(careful, nullptr);
    EXPECT_EQ(careful->maxIterations, 80u);
    EXPECT_EQ(careful->tolerance, 1e-9);
    auto continuation = kin.MakeNLEqSolver(*fallbacks[1], 1e-9);
    auto* path = dynamic_cast<RUzod::Opt::CNonLinEqSolverContinuationMethodConstStep*>(continuation.get());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->maxSteps, 40u);
    EXPECT_EQ(path->initialStep, 0.1);
    EXPECT_EQ(path->nomAngle, 0.05);
    EXPECT_EQ(path->nomContraction, 1.5);
    EXPECT_EQ(path->nomDistance, 0.3);
    EXPECT_EQ(path->minStep, 1e-7);

    // Without the settings it needs, the analysis answers why instead of analysing nothing.
    struct Missing {
        KivObject* solver;
        t_ErrVal error;
    };
    for (const Missing& m : {Missing{nullptr, KivMechOprKinAnl::MissingKinematicSettingsError()},
                             Missing{Find("Bare"), KivMechOprKinAnl::MissingNLEqSettingsError()}}) {
        kin.GetSolver().Data()[0] = TObjectPtrData{m.solver, nullptr};
        study->ResetUpdateStamps();
        kin.BuildSolver();
        const t_ErrVal error = kin.DoKinematicAnalysis(1, false, false);
        EXPECT_EQ(error, m.error);
        EXPECT_TRUE(error.IsError());
    }
}

// --- Force-dependent kinematics ----------------------------------------------------------------------

// Fixes the seed of the Complex optimiser's random population for its lifetime.
class FixedRandomSeed {
public:
    explicit FixedRandomSeed(const char* seed) { setenv("KIVANO_RANDOM_SEED", seed, 1); }
    ~FixedRandomSeed() { unsetenv("KIVANO_RANDOM_SEED"); }
    FixedRandomSeed(const FixedRandomSeed&) = delete;
    FixedRandomSeed& operator=(const FixedRandomSeed&) = delete;
};

class ForceDepKinTest : public mechtest::MechAppTest {
protected:
    KivMechStudy* LoadSliders(int n, const std::string& settings) {
        const std::filesystem::path file = folder / ("sliders" + std::to_string(++m_loads) + ".kiv");
        filetest::WriteFile(file, mechtest::SpringSlidersModel(n, 3, settings));
        const auto stopped = Load(file.string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return dynamic_cast<KivMechStudy*>(Find("Study"));
    }
    // The slider coordinates of the n sliders.
    std::vector<double> SliderPositions(int n) {
        std::vector<double> x;
        for (int i = 0; i < n; ++i) {
            auto* slider = dynamic_cast<KivKinMeasureBase*>(Find(("Slider" + std::to_string(i)).c_str()));
            EXPECT_NE(slider, nullptr);
            if (slider != nullptr)
                x.push_back(mechtest::Values(*slider, &KivKinMeasureBase::GetPos)[0]);
        }
        return x;
    }

private:
    int m_loads = 0;
};

TEST_F(ForceDepKinTest, EverySliderSettlesWhereItsSpringCarriesTheWeightWithEitherSolver) {
    struct Case {
        const char* solver;
        int n;
    };
    for (const Case c : {Case{"FDK_Solver_Newton", 1}, Case{"FDK_Solver_Complex", 1},
                         Case{"FDK_Solver_Newton", 3}, Case{"FDK_Solver_Complex", 3}}) {
        SCOPED_TRACE(std::string(c.solver) + " " + std::to_string(c.n));
        const FixedRandomSeed seed("12");
        KivMechStudy* study =
            LoadSliders(c.n, std::string("    InverseDynamics.ForceDepKin.SolverType = ") + c.solver + ";\n");
        ASSERT_NE(study, nullptr);
        KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
        const double ftol = inverse.GetForceDepKin().GetForceTol().Data()[0];
        ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
        const std::vector<double> x = SliderPositions(c.n);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(c.n));
        for (int i = 0; i < c.n; ++i) {
            const double k = mechtest::SpringSliderStiffness(i);
            EXPECT_NEAR(x[static_cast<std::size_t>(i)], -9.81 / k, ftol / k) << i;
        }
        EXPECT_LT(inverse.GetForceDepKinError().Data()[0], ftol);
        if (std::string(c.solver) == "FDK_Solver_Complex") {
            // Without ComplexPopulationSize the population is 2 n, and the member holds it.
            EXPECT_EQ(inverse.GetForceDepKin().GetComplexPopulationSize().Data()[0], 2 * c.n);
            ASSERT_NE(inverse.GetComplexOptimizer(), nullptr);
            EXPECT_EQ(inverse.GetComplexOptimizer()->populationSize, 2 * c.n);
        } else {
            EXPECT_EQ(inverse.GetComplexOptimizer(), nullptr) << "the Newton solver needs no optimiser";
        }
        Close();
    }
}

TEST_F(ForceDepKinTest, TheComplexSolverRepeatsItsRunForOneSeed) {
    std::vector<std::vector<double>> runs;
    for (const char* value : {"7", "7", "8"}) {
        const FixedRandomSeed seed(value);
        KivMechStudy* study =
            LoadSliders(3, "    InverseDynamics.ForceDepKin.SolverType = FDK_Solver_Complex;\n");
        ASSERT_NE(study, nullptr);
        ASSERT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        runs.push_back(SliderPositions(3));
        Close();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]) << "another seed draws another population";
}

// Complex runs that stop short of ForceTol: the step goes on, the remaining force is logged and
// kept in ForceDepKinError. The method can contract its population short of the solution (two
// members along one direction, the default for one slider, often do; seed 19 draws such a
// population), and with one iteration allowed the optimiser takes no step at all.
TEST_F(ForceDepKinTest, ComplexRunsThatStopShortLeaveTheForceErrorVisible) {
    struct Case {
        const char* seed;
        const char* settings;
        const char* record;
    };
    for (const Case c :
         {Case{"19", "", "The Complex solver converged to a solution, but with a force error of  "},
          Case{"5", "    InverseDynamics.ForceDepKin.MaxIteration = 1;\n",
               "Too many iterations used (final force error = "}}) {
        SCOPED_TRACE(c.seed);
        const FixedRandomSeed seed(c.seed);
        KivMechStudy* study =
            LoadSliders(1, std::string("    InverseDynamics.ForceDepKin.SolverType = FDK_Solver_Complex;\n") +
                               c.settings);
        ASSERT_NE(study, nullptr);
        KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
        ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
        const double ftol = inverse.GetForceDepKin().GetForceTol().Data()[0];
        const double error = inverse.GetForceDepKinError().Data()[0];
        EXPECT_GE(error, ftol);
        std::vector<double> reaction(1);
        study->GetForceDepReactions(reaction.data());
        EXPECT_EQ(error, std::fabs(reaction[0])) << "the force error is the reaction left";
        EXPECT_NE(log.Text().find(std::string("Failed to resolve force-dependent kinematics. ") + c.record),
                  std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find("...Inverse dynamic analysis completed"), std::string::npos) << log.Text();
        Close();
    }
}

// The equation the Complex solver works on: its residuals are the force-dependent reactions and
// its finite-difference Jacobian the stiffness of each slider's spring, the sliders uncoupled.
TEST_F(ForceDepKinTest, TheForceDependentEquationHasTheSpringsAsItsJacobian) {
    const FixedRandomSeed seed("12");
    KivMechStudy* study =
        LoadSliders(3, "    InverseDynamics.ForceDepKin.SolverType = FDK_Solver_Complex;\n");
    ASSERT_NE(study, nullptr);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
    CNonLinEqFDK* equation = inverse.GetFDKEquation();
    ASSERT_NE(equation, nullptr);
    EXPECT_EQ(equation->nUnknowns, 3u);
    EXPECT_EQ(equation->GetPositionCount(), study->GetPosCoordinateCount());
    EXPECT_EQ(equation->GetPerturbation(), 1e-5);
    // Unknowns given to the equation reach the study; the residual is the reactions there.
    const std::vector<double> at = {-0.009, -0.006, -0.004};
    equation->SetUnknowns(at.data());
    std::vector<double> offsets(3);
    study->GetForceDepOffsets(offsets.data());
    EXPECT_EQ(offsets, at);
    equation->SetTimeStep(2);
    ASSERT_TRUE(equation->EvalResidual());
    std::vector<double> reactions(3);
    study->GetForceDepReactions(reactions.data());
    for (std::size_t j = 0; j < 3; ++j) {
        const double k = mechtest::SpringSliderStiffness(static_cast<int>(j));
        EXPECT_EQ(equation->residual.data[j], reactions[j]);
        // The reaction carries what the spring leaves of the weight.
        EXPECT_NEAR(std::fabs(reactions[j]), std::fabs(9.81 + k * at[j]), 1e-6) << j;
    }
    ASSERT_TRUE(equation->EvalJacobian());
    ASSERT_NE(equation->jacDense, nullptr);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double expected = i == j ? mechtest::SpringSliderStiffness(i) : 0.0;
            EXPECT_NEAR(std::fabs((*equation->jacDense)(j, i)), expected, 1e-4) << j << ", " << i;
        }
    // The study stands at the unknowns again afterwards.
    study->GetForceDepOffsets(offsets.data());
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(offsets[j], at[j], 1e-15);
}

// A study without force-dependent directions: with either solver the step is the plain inverse
// dynamics, and the Complex solver needs no optimiser.
TEST_F(KivMechOprTest, ForceDependentKinematicsWithoutDirectionsIsThePlainInverseDynamics) {
    std::vector<double> plain;
    for (const char* solver : {"", "FDK_Solver_Newton", "FDK_Solver_Complex"}) {
        SCOPED_TRACE(solver);
        const std::string members = *solver == '\0'
                                        ? std::string()
                                        : std::string("    InverseDynamics.ForceDepKinOnOff = On;\n"
                                                      "    InverseDynamics.ForceDepKin.SolverType = ") +
                                              solver + ";\n";
        KivMechStudy* study = LoadStudy(members);
        ASSERT_NE(study, nullptr);
        KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
        ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
        EXPECT_EQ(inverse.GetForceDepKinError().Data()[0], 0.0);
        EXPECT_EQ(inverse.GetComplexOptimizer(), nullptr);
        auto* drive = dynamic_cast<KivKinEq*>(Find("Drive"));
        ASSERT_NE(drive, nullptr);
        const std::vector<double> torque = {drive->GetReaction().GetFout().Data()[0]};
        if (plain.empty())
            plain = torque;
        EXPECT_EQ(torque, plain);
        EXPECT_NE(torque[0], 0.0);
        Close();
    }
}

// Two studies share the first slider's constraint: whichever sets its force-dependent switch
// last decides it, and a study that finds a switch changed by someone else since it set them all
// visits its constraints again, however often it has set the same switch before.
TEST_F(ForceDepKinTest, EveryConstraintHoldsTheSwitchItWasLastGiven) {
    std::string text = mechtest::SpringSlidersModel(2, 3);
    text.insert(text.rfind("};"),
                "  KivMechStudy Other = {\n    Gravity = {0.0, -9.81, 0.0}; nStep = 3;\n"
                "    KivSeg &Box0 = Main.Box0; KivPrismaticJoint &Slider0 = Main.Slider0;\n"
                "    KivKinEqSimpleDriver &Free0 = Main.Free0; KivForce &Spring0 = Main.Spring0;\n"
                "  };\n");
    const std::filesystem::path file = folder / "sliders-two-studies.kiv";
    filetest::WriteFile(file, text);
    const std::uint64_t countBefore = KivKinEq::GetForceDepSwitchCount();
    const auto stopped = Load(file.string());
    ASSERT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
    // Every constraint made moves the count on: a study that set switches before knows them no more.
    EXPECT_GE(KivKinEq::GetForceDepSwitchCount(), countBefore + 2);
    auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
    auto* other = dynamic_cast<KivMechStudy*>(Find("Other"));
    auto* free0 = dynamic_cast<KivKinEq*>(Find("Free0"));
    auto* free1 = dynamic_cast<KivKinEq*>(Find("Free1"));
    ASSERT_NE(study, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(free0, nullptr);
    ASSERT_NE(free1, nullptr);
    enum class Who { Study, Other, Free1 };
    struct Case {
        const char* what;
        Who who;
        bool on;
        bool free0, free1;
    };
    const Case cases[] = {
        {"the study switches on", Who::Study, true, true, true},
        {"the study switches on again", Who::Study, true, true, true},
        {"the other study switches its constraints off", Who::Other, false, false, true},
        {"the study switches on after the other", Who::Study, true, true, true},
        {"one constraint is switched off by hand", Who::Free1, false, true, false},
        {"the study switches on after the hand", Who::Study, true, true, true},
        {"the study switches off", Who::Study, false, false, false},
        {"the other study switches off what is off", Who::Other, false, false, false},
        {"the study switches off again", Who::Study, false, false, false},
        {"the study switches on once more", Who::Study, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        switch (c.who) {
        case Who::Study:
            study->SetForceDepKinematics(c.on);
            break;
        case Who::Other:
            other->SetForceDepKinematics(c.on);
            break;
        case Who::Free1:
            free1->SetForceDepKinematics(c.on);
            break;
        }
        EXPECT_EQ(free0->GetForceDepKinematics(), c.free0);
        EXPECT_EQ(free1->GetForceDepKinematics(), c.free1);
    }
    // A run of the study after the other study switched the shared constraint off still lets its
    // slider settle where the spring carries the weight.
    other->SetForceDepKinematics(false);
    ASSERT_FALSE(free0->GetForceDepKinematics());
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
    EXPECT_TRUE(free0->GetForceDepKinematics());
    const double ftol = inverse.GetForceDepKin().GetForceTol().Data()[0];
    const std::vector<double> x = SliderPositions(2);
    ASSERT_EQ(x.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const double k = mechtest::SpringSliderStiffness(i);
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], -9.81 / k, ftol / k) << i;
    }
}

TEST_F(ForceDepKinTest, APopulationWithoutRoomForEveryDirectionStopsTheRun) {
    KivMechStudy* study = LoadSliders(3, "    InverseDynamics.ForceDepKin.SolverType = FDK_Solver_Complex;\n"
                                         "    InverseDynamics.ForceDepKin.ComplexPopulationSize = 3;\n");
    ASSERT_NE(study, nullptr);
    try {
        study->GetInverseDynamics().Execute(nullptr);
        ADD_FAILURE() << "the run went on";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("The Complex solver requires a least one more element in the "
                                          "population than the number of design variables"),
                  std::string::npos)
            << message.ToString();
    }
    EXPECT_EQ(study->GetInverseDynamics().GetForceDepKin().GetComplexPopulationSize().Data()[0], 3);
}

TEST_F(ForceDepKinTest, TheComplexSolverIsMadeWhenAStepFirstNeedsIt) {
    const FixedRandomSeed seed("3");
    KivMechStudy* study = LoadSliders(1, "");
    ASSERT_NE(study, nullptr);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
    ASSERT_EQ(inverse.GetComplexOptimizer(), nullptr);
    // The solver type changes after the run began: the step makes the Complex solver itself.
    inverse.GetForceDepKin().GetSolverType().Data()[0] = KivEnumConstants::FDK_Solver_Complex();
    const double k = mechtest::SpringSliderStiffness(0);
    std::vector<double> away = {0.004};
    study->SetForceDepOffsets(away.data());
    t_ErrVal error;
    ASSERT_TRUE(inverse.SolveForceDependentKinematics(1, error)) << error.what();
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_NE(inverse.GetComplexOptimizer(), nullptr);
    ASSERT_NE(inverse.GetFDKEquation(), nullptr);
    EXPECT_EQ(inverse.GetFDKEquation()->GetTimeStep(), 1);
    // The slider moved most of the way back, and the force left is the reaction it reports.
    EXPECT_LT(std::fabs(SliderPositions(1)[0] + 9.81 / k), 0.01 * (0.004 + 9.81 / k));
    std::vector<double> reaction(1);
    study->GetForceDepReactions(reaction.data());
    EXPECT_EQ(inverse.GetForceDepKinError().Data()[0], std::fabs(reaction[0]));
}

// The log is written in plain text while it lives, as the console writes it.
class PlainLogScope {
public:
    PlainLogScope() : m_previous(AUsrIO::GetRenderMode()) { AUsrIO::SetRenderMode(ATex::Plain); }
    ~PlainLogScope() { AUsrIO::SetRenderMode(m_previous); }
    PlainLogScope(const PlainLogScope&) = delete;
    PlainLogScope& operator=(const PlainLogScope&) = delete;

private:
    int m_previous;
};

// The line (from 1) of the first line of `text` that holds `piece`; 0 when none does.
int LineHolding(const std::string& text, const std::string& piece) {
    const std::size_t at = text.find(piece);
    return at == std::string::npos ? 0
                                   : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// A long chain that turns fast: at 0.1 s a step its last rod turns by up to half a radian. Each
// time step's position analysis starts from the last step carried forward by its velocities and
// accelerations, so that it takes one Newton step (from the last step's positions it takes
// several), and it ends at the exact positions within rounding, not merely within the tolerance.
TEST_F(KivMechOprTest, ALongFastChainTakesOneNewtonStepPerTimeStep) {
    constexpr int kLinks = 40;
    constexpr int kSteps = 11;
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(kLinks);
    filetest::WriteFile(folder / "chain.kiv", chain.objects +
                                                  "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0};\n"
                                                  "    tEnd = 1.0; nStep = " +
                                                  std::to_string(kSteps) + ";\n" + chain.studyReferences +
                                                  "  };\n};\n");
    ASSERT_FALSE(Load((folder / "chain.kiv").string()).has_value()) << log.Text();
    auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
    const auto* solver =
        dynamic_cast<const AMech::CKinSolver_NewtonRaphson*>(study->GetKinematics().GetKinematicSolver());
    ASSERT_NE(solver, nullptr);
    // The first time point starts where the initial conditions left the chain: none there.
    EXPECT_LE(solver->GetPositionStepCount(), kSteps - 1);
    // Within a millionth of the tolerance (1e-6) at the last time point: the joints' angles are
    // the drivers' to the rounding of the chain's coordinates (a few 1e-16 per rod).
    EXPECT_LT(study->GetKinematics().GetKinematicError().Data()[0], 1e-12);
    const double t = 1.0;
    for (const int link : {1, kLinks / 2, kLinks}) {
        SCOPED_TRACE(link);
        auto* joint = dynamic_cast<KivKinMeasure*>(Find(("J" + std::to_string(link)).c_str()));
        ASSERT_NE(joint, nullptr);
        EXPECT_NEAR(joint->GetPosMember().Data()[0], 0.02 + 0.05 * t + 0.04 * t * t, 1e-12);
    }
}

TEST_F(KivMechOprTest, MessagesOfARunStandAtTheirObjectsAndTellTheStudyStepAndTime) {
    const PlainLogScope plain;
    struct Case {
        const char* name;
        const char* members;     // further members of the study
        const char* mainMembers; // further members of the model
        const char* run;         // the operation of the study that runs; none: the load alone
        const char* headline;    // the message's kind and id
        const char* declared;    // the declaration on whose line the message stands
        const char* context;     // the line that ends the message; none when it tells none
    };
    const Case cases[] = {
        {"a kinematic failure of the initial conditions",
         "    KivKinEqSimpleDriver Extra = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.1};\n"
         "      DriverVel = {0.0}; };\n",
         "", "InitialConditions", "ERROR(OBJ.MCH.KIN2)", "KivMechStudy Study",
         "In study 'Main.Study' at step 0, t = 0"},
        // nStep = 5 over [0, 1]: t = 0.25 * iStep.
        {"a model's warning during a step", "    KivVar Late = warn(gteqfun(0.3, t), \"late\");\n", "",
         "Kinematics", "WARNING(0)", "KivVar Late", "In study 'Main.Study' at step 2, t = 0.5"},
        {"a model's assertion that ends a step", "    KivVar Early = assert(ltfun(t, 0.6));\n", "",
         "Kinematics", "ERROR(0)", "KivVar Early", "In study 'Main.Study' at step 3, t = 0.75"},
        {"a camera without a line of sight, at the load", "",
         "  KivCameraLookAt Camera = { EyePoint = {1, 2, 3}; LookAtPoint = {1, 2, 3}; };\n", nullptr,
         "ERROR(OBJ1)", "KivCameraLookAt Camera", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = log.Text().size();
        KivMechStudy* study = LoadStudy(c.members, c.mainMembers);
        ASSERT_NE(study, nullptr);
        std::string messages;
        if (c.run != nullptr) {
            auto* operation = dynamic_cast<KivOperation*>(Member(*study, c.run));
            ASSERT_NE(operation, nullptr);
            try {
                operation->Execute(nullptr);
            } catch (const AUsrIO::AStdUsrMsg& thrown) {
                messages = thrown.ToString();
            }
        }
        messages += log.Text().substr(logged);
        const std::string file = (folder / "model.kiv").string();
        const int line = LineHolding(filetest::ReadFile(folder / "model.kiv"), c.declared);
        ASSERT_GT(line, 0);
        const std::string placed =
            std::string(c.headline) + " :   " + file + "(" + std::to_string(line) + ")  :   ";
        const std::size_t at = messages.find(placed);
        ASSERT_NE(at, std::string::npos) << placed << "\n" << messages;
        if (c.context == nullptr) {
            EXPECT_EQ(messages.find("In study"), std::string::npos) << messages;
            continue;
        }
        // The context ends this message, on a line of its own: no other message stands between.
        const std::size_t told = messages.find(std::string("  ") + c.context + "\n", at);
        ASSERT_NE(told, std::string::npos) << messages;
        const std::string between = messages.substr(at + 1, told - at);
        EXPECT_EQ(between.find("ERROR("), std::string::npos) << between;
        EXPECT_EQ(between.find("WARNING("), std::string::npos) << between;
    }
}

} // namespace

namespace {

// Euler parameters with the scalar first, taken as the rotation they stand for: q and -q are one
// rotation.
double RotationDistance(const std::array<double, 4>& p, const std::array<double, 4>& q) {
    double same = 0.0, opposite = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        same = std::max(same, std::abs(p[i] - q[i]));
        opposite = std::max(opposite, std::abs(p[i] + q[i]));
    }
    return std::min(same, opposite);
}

} // namespace

TEST_F(KivMechOprTest, AReplayedStepTurnsTheSegmentsAndNodesAsTheComputedStepDid) {
    // Five steps over one second: the driver turns the rod to 0.3 + 0.5 t + 0.6 t^2.
    KivMechStudy* study = LoadStudy("    tEnd = 1.0; Kinematics.KinematicTol = 1e-12;\n");
    ASSERT_NE(study, nullptr);
    auto* rod = dynamic_cast<KivSeg*>(Find("Rod"));
    auto* top = dynamic_cast<KivRefFrame*>(Find("Rod.Top"));
    ASSERT_NE(rod, nullptr);
    ASSERT_NE(top, nullptr);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NO_THROW(inverse.Execute(nullptr)) << log.Text();
    ASSERT_TRUE(inverse.HasStepData());
    ASSERT_EQ(inverse.GetStepCount(), 5);
    // The solver meets the driver within its tolerance; an angle error e moves each Euler
    // parameter by at most e/2, and the conversion from the rotation matrix adds rounding only.
    const double tolerance = 1e-10;
    for (const int step : {0, 2, 4, 1}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(inverse.LoadStep(step));
        const double t = 0.25 * step;
        const double theta = 0.3 + 0.5 * t + 0.6 * t * t;
        const std::array<double, 4> turned{std::cos(theta / 2), 0.0, 0.0, std::sin(theta / 2)};
        EXPECT_LT(RotationDistance(rod->GetDrawRotation(), turned), tolerance);
        EXPECT_LT(RotationDistance(top->GetDrawRotation(), turned), tolerance);
        // The rod's axes and its position stand at the same step.
        EXPECT_NEAR(rod->GetAxes()[0], std::cos(theta), tolerance);
        EXPECT_NEAR(rod->GetPosition()[0], 0.4 * std::sin(theta), tolerance);
    }
}
