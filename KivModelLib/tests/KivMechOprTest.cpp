// The mechanical operations and the study variants that hold them: members and their defaults,
// the references the studies enter among their operations, the error values of the analysis,
// and the deprecated study.

#include "MechTestSupport.h"

#include "KivModelLib/AMechSysModel_KivMechStudy.h"
#include "KivModelLib/KivKinStudy.h"
#include "KivModelLib/KivMechOpr.h"
#include "KivModelLib/KivMechSolverEnums.h"
#include "KivModelLib/KivMechStudyBase.h"
#include "KivModelLib/KivOprSetMechSolver.h"
#include "KivModelLib/KivSeg.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/ErrorValues.h"
#include "core/ATex.h"
#include "core/AUsrMsg.h"
#include "core/LogTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

// Loads a small driven pendulum from model text and checks the operations that its study holds.
// Most tests start with LoadStudy, which writes the text to a file, loads it and hands back the
// study, and they assert that the pointer is not null before going on. From there they read member
// defaults, follow the references between operations, or run single analysis steps and look at the
// returned error value. A test that changes the solver type calls BuildSolver before the next
// analysis. The log and the global shortest-path modes are shared state, which the tests read
// after an operation has run.
class KivMechOprTest : public mechtest::MechAppTest {
protected:
    // The driven pendulum in a KivMechStudy with the given further study members.
    KivMechStudy* LoadStudy(const std::string& members = "") {
        // The numbers close the mechanism at load. Top lies 0.4 along the rod's y axis, which the
        // turn of 0.3 about z maps to (-0.4*sin(0.3), 0.4*cos(0.3), 0); added to r0 this gives (0,
        // 1.5, 0), exactly Pivot. The driver asks for the same angle, 0.3. A change to one of
        // these values must be carried through to the others, or the tests that run without a
        // solver no longer start from a consistent position. The text in `members` lands inside
        // the study's braces, so each entry needs its own semicolon.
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
            members + "  };\n};\n";
        filetest::WriteFile(folder / "model.kiv", text);
        // A failed load is recorded with EXPECT, since the ASSERT macros need a function that
        // returns void and this one returns a pointer. The function therefore carries on after a
        // failure, and the caller's own ASSERT_NE is what stops the test.
        const auto stopped = Load((folder / "model.kiv").string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        // The cast gives null both when nothing is found and when the object found is of another
        // class, so one null check in the caller covers both.
        return dynamic_cast<KivMechStudy*>(Find("Study"));
    }
    static KivObject* Member(KivFolder& folder, const char* name) {
        return folder.FindMemberByName(ACollectedStr::Collect(name));
    }
};

// The pendulum is loaded without further study members, so apart from the step count, which comes
// from nStep = 5, the values read here are the ones the operations have when the model text says
// nothing about them.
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
    // Comparing addresses shows that the solver member refers to the options' own KinSolDet1
    // object and not to a copy, so a setting changed there is the one the solver member leads to.
    EXPECT_EQ(kin.GetSolver().GetObjectAt(0), &kin.GetSolverOptions().GetKinSolDet1());
    EXPECT_EQ(kin.GetSolver().GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(kin.GetKinematicError().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(kin.GetRunStepCount(), 5);
    // The single step of InitialConditions reports two steps and takes Kinematics' solver.
    KivMechOprKinAnl& initial = study->GetInitialConditions();
    EXPECT_TRUE(initial.GetSingleStepOnOff().IsOn());
    EXPECT_FALSE(initial.GetSmallStepAssumptionOnOff().IsOn());
    // The count is 2 although the study says nStep = 5, so the study's step number does not reach
    // an operation in single-step mode.
    EXPECT_EQ(initial.GetRunStepCount(), 2);
    // The expected address belongs to the options of Kinematics, not to options of
    // InitialConditions, so both operations share one solver object.
    EXPECT_EQ(initial.GetSolver().GetObjectAt(0), &kin.GetSolverOptions().GetKinSolDet1());
    EXPECT_EQ(study->GetGravityMember().GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
    // The inverse dynamics counts its steps itself.
    EXPECT_EQ(study->GetInverseDynamics().GetRunStepCount(), -1);
    EXPECT_EQ(study->GetInverseDynamics().GetDisplayName(), "InverseDynamics");
}

// Each operation exists once, as a member of the study, and the other operations reach it through
// reference members. The test compares addresses of link targets, because a second operation of
// the same name would pass a check by name alone.
TEST_F(KivMechOprTest, TheStudyEntersItsOperationsAsReferencesIntoOneAnother) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivObject* inKinematics = Member(study->GetKinematics().GetPreOperation(), "InitialConditions");
    ASSERT_NE(inKinematics, nullptr);
    EXPECT_EQ(inKinematics->GetLinkedTarget(), &study->GetInitialConditions());
    EXPECT_EQ(inKinematics->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    ASSERT_NE(Member(inverse.GetPreOperation(), "InitialConditions"), nullptr);
    // Kinematics is looked up directly in the inverse dynamics, while InitialConditions is looked
    // up in its PreOperation folder; the two references sit at different levels.
    ASSERT_NE(Member(inverse, "Kinematics"), nullptr);
    EXPECT_EQ(Member(inverse, "Kinematics")->GetLinkedTarget(), &study->GetKinematics());
    EXPECT_EQ(study->GetKinematics().GetPreOperation().GetOperationCount(), 1);
    // GetOperation answers the operation behind the reference, here the study's InitialConditions,
    // whereas FindMemberByName answers the reference object itself, whose target has to be asked
    // for with GetLinkedTarget.
    EXPECT_EQ(study->GetKinematics().GetPreOperation().GetOperation(0), &study->GetInitialConditions());
    // InitialConditions restores the load-time positions itself, so Kinematics leaves it to it.
    EXPECT_TRUE(study->GetKinematics().GetPreOperation().RestoresLoadTimePositionsFirst());
    EXPECT_TRUE(study->GetKinematics().GetPreOperation().UpdatesDesignVariablesFirst());
}

// All calls ask for the same name in the same folder, so the order of the calls decides who gets
// which name. InitialConditions comes first and takes the plain "Kinematics", the real Kinematics
// becomes "Kinematics_0" and the inverse dynamics "Kinematics_1". Numbering starts at 0 and only
// once the plain name is taken.
TEST_F(KivMechOprTest, UniqueMemberNamesGetTheFirstFreeNumber) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivFolder& folder = study->GetKinematics().GetPostOperation();
    KivMechOprKinAnl* target = &study->GetInitialConditions();
    EXPECT_TRUE(MakeUniqueMemberName(target, &folder, false, "Kinematics"));
    // The refusal depends on the target, not on the name: two later calls with the same name
    // succeed because their targets are new to the folder. The refused call also uses up no
    // number, as the next target still gets "_0".
    EXPECT_FALSE(MakeUniqueMemberName(target, &folder, false, "Kinematics")) << "held already";
    EXPECT_TRUE(MakeUniqueMemberName(&study->GetKinematics(), &folder, false, "Kinematics"));
    EXPECT_TRUE(MakeUniqueMemberName(&study->GetInverseDynamics(), &folder, false, "Kinematics"));
    ASSERT_NE(Member(folder, "Kinematics_0"), nullptr);
    EXPECT_EQ(Member(folder, "Kinematics_0")->GetLinkedTarget(), &study->GetKinematics());
    ASSERT_NE(Member(folder, "Kinematics_1"), nullptr);
    EXPECT_EQ(Member(folder, "Kinematics_1")->GetLinkedTarget(), &study->GetInverseDynamics());
    // Without a target there is nothing to refer to, and the call answers false instead of
    // failing.
    EXPECT_FALSE(MakeUniqueMemberName(nullptr, &folder, false, nullptr));
}

TEST_F(KivMechOprTest, UnknownSolverTypesAndIndefiniteCoordinatesAreErrors) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    // Puts the model back to its load-time positions before single steps are run outside a full
    // study run.
    study->ResetUpdateStamps();
    // The type is written straight into the member's data, so nothing else learns of the change
    // until BuildSolver is called on the next line.
    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolSettingNotUsed();
    kin.BuildSolver();
    EXPECT_EQ(kin.DoKinematicAnalysis(0, false, false), KivMechOprKinAnl::UnknownSolverTypeError());
    EXPECT_TRUE(kin.DoKinematicAnalysis(0, false, false).IsError()) << "an unknown type never passes";

    kin.GetSolverType().Data()[0] = KivEnumConstants::KinSolOff();
    kin.BuildSolver();
    // With the solver off the step succeeds and the positions stay as loaded. Those already meet
    // the hinge and the constant driver angle of 0.3, which is why the kinematic error checked
    // below stays under 1e-6.
    EXPECT_TRUE(kin.DoKinematicAnalysis(2, false, false).IsEmpty());
    EXPECT_TRUE(kin.CheckCoordinates().IsEmpty());
    EXPECT_LT(kin.GetKinematicError().Data()[0], 1e-6);
    // A NaN velocity with finite positions.
    KivSeg* rod = study->GetSegments()[0];
    // Six velocity coordinates belong to one segment. The rod is the only segment of the study, so
    // the array filled by the rod also has the right length for the study's SetVelCoordinates; a
    // second segment in the model would need a longer one.
    double v[6];
    rod->GetVelCoordinates(v);
    v[0] = std::numeric_limits<double>::quiet_NaN();
    study->SetVelCoordinates(v);
    EXPECT_EQ(kin.CheckCoordinates(), AMech::ERR_INDEFINITE_VELOCITIES);
    EXPECT_STREQ(kin.CheckCoordinates().what(), "Indefinite velocities");
    // The failure report tells the reasons apart by identity.
    try {
        // The report must leave by throwing. Control reaches ADD_FAILURE only if it returned,
        // which would otherwise let the test pass without checking a message.
        kin.ReportKinematicFailure(3, AMech::ERR_INDEFINITE_VELOCITIES);
        ADD_FAILURE() << "the report returned";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Kinematic analysis failed in time step 3"), std::string::npos)
            << message.ToString();
        EXPECT_NE(message.ToString().find("Indefinite velocities"), std::string::npos) << message.ToString();
    }
    try {
        // This reason selects a different message with its own wording, not the "failed in time
        // step" text with a reason attached.
        kin.ReportKinematicFailure(0, AMech::ERR_KIN_OVERCONSTRAINED);
        ADD_FAILURE() << "the report returned";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Model is kinematically over-constrained"), std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivMechOprTest, TheSolversWriteTheirProgressToTheKinematicsDebugLog) {
    KivMechStudy* study = LoadStudy();
    ASSERT_NE(study, nullptr);
    KivMechOprKinAnl& kin = study->GetKinematics();
    study->ResetUpdateStamps();
    // The over-determinate solver is chosen because its progress lines carry a recognisable
    // prefix, which the loop below uses to pick them out of the log.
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
        // The blanks around the words make the match fall on the target and level columns of the
        // record, and not on a part of some longer word.
        EXPECT_NE(line.find(" KIN DEBUG "), std::string::npos) << line;
        EXPECT_EQ(line.find("MATH"), std::string::npos) << line;
    }
    // If the prefix were never logged, the loop would skip every line and check nothing; this
    // count makes that case fail.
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
    // With the solver off the steps leave the positions alone, so the test looks at the mode
    // variables without depending on a solution.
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
    for (const Case c :
         {Case{false, false, 2}, Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 0}}) {
        // The value 7 is none of the expected modes, so a step that did not set the globals would
        // be noticed. Without it, the three cases that expect 0 could pass on a value left by the
        // case before.
        gSPLineInitMode = gSPSheetInitMode = 7;
        kin.GetSmallStepAssumptionOnOff().SetOn(c.assumption);
        EXPECT_TRUE(kin.DoKinematicAnalysis(1, false, c.smallStep).IsEmpty());
        EXPECT_EQ(gSPLineInitMode, c.mode) << c.assumption << c.smallStep;
        EXPECT_EQ(gSPSheetInitMode, c.mode) << c.assumption << c.smallStep;
    }
    // The single-step analysis sets its update mode and returns to the normal one.
    KivMechOprKinAnl& initial = study->GetInitialConditions();
    gSPLineUpdateMode = gSPSheetUpdateMode = 7;
    initial.RunAnalysis(nullptr);
    EXPECT_EQ(gSPLineUpdateMode, 0);
    EXPECT_EQ(gSPSheetUpdateMode, 0);
    // The last case of the loop left the init modes at 0 and the assumption of Kinematics switched
    // on. Finding 2 here therefore shows that the run set the mode itself and used the switch of
    // InitialConditions, not that of Kinematics.
    EXPECT_EQ(gSPLineInitMode, 2) << "InitialConditions has no small-step assumption";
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
    // "Bare" is made directly through the class factory, so it lacks the Kinematics reference that
    // the study enters into its own inverse dynamics. A single step hands the problem back as an
    // error value, while RunAnalysis below turns the same problem into a thrown message.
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
    // Each piece is searched for on its own, so the test fixes the wording inside a piece but not
    // the order of the pieces. The totals follow from the model: one segment has 6 degrees of
    // freedom, and 5 hinge rows plus 1 driver row make 6 constraints. The last piece stops before
    // its number and leaves that value open.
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
    // The fixing holds Top on Pivot in three directions, and r0 fits it at load: 1.1 + 0.4 = 1.5.
    // CType makes the second of the three rows soft.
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
    // Hard, Soft, Hard counts as 2 hard, 1 soft and 0 force-dependent rows, printed as (3:2,1,0).
    // The pendulum's rod, with hard rows only, shows just its total, (6). The list under "Other"
    // gives the plain total in either case, and empty lists are written as "- none!".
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
        // The four names are looked up in the old study but share one class, KivMechOprDeprecated,
        // so the cast also proves that none of them is a working operation of the new study.
        auto* operation = dynamic_cast<KivMechOprDeprecated*>(Member(*old, name));
        ASSERT_NE(operation, nullptr) << name;
        EXPECT_EQ(operation->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
        EXPECT_EQ(operation->GetMemberSpec().GetInitDemand(), InitDemand::Denied) << name;
    }
    for (const char* name : {"KinematicTol", "KinematicMaxIteration", "KinematicRelax"})
        EXPECT_EQ(Member(*old, name)->GetMemberSpec().GetAccess(), AccessLevel::Deprecated) << name;
    old->ReportDeprecatedMembers();
    // The text is taken after the report, since a copy made earlier would not contain it. The
    // expected string includes the markup around the class name because the log keeps it as
    // written.
    const std::string text = log.Text();
    EXPECT_NE(text.find("KivMechStudy1</kv:cls;>  :  Deprecated Class"), std::string::npos) << text;
    EXPECT_NE(text.find("KivMechStudy1 and KivanoStudy1 are deprecated/non-functional classes, replace with "
                        "KivMechStudy and KivanoStudy, respectively."),
              std::string::npos)
        << text;
}

} // namespace
