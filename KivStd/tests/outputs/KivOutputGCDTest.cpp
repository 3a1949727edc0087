/*
 * Runs a short time study with a gait-cycle output inside it and compares the file it writes with
 * a stored reference, then checks the messages for a foot-off time outside its cycle and for a
 * missing or timeless study. The fixture builds the tree and sets the cycle times before the model
 * is loaded; the steps are sized after that and before the run. The refusal tests take the stages
 * apart, so that only the stage expected to throw stands inside the try block.
 */
#include "KivStd/outputs/KivOutputGCD.h"

#include "KivStd/operations/KivStudy.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace studytest;

namespace {

// A time study over two overlapping gait cycles (left 0.25 to 1.25, right 0.75 to 1.75, t = 0 to 2
// in steps of 0.1) with a gait-cycle file: the knee angle 10·t in its folder "Left", the hip angle
// t² in its folder "Right", the pelvis tilt 2·t of the model listed in "Values" (both sides) and a
// constant 2×2 matrix "Scale" inside the file.
class KivOutputGCDTest : public StudyTest {
protected:
    void SetUp() override {
        StudyTest::SetUp();
        files.CaptureLog();
        folder = files.Folder();
        study = new TestTimeStudy(main, "Study");
        // The lambdas below copy this pointer and read the time whenever they are evaluated, so
        // the study must outlive the values. The trailing {t} names the time as their dependency.
        KivFloatVar* t = &study->GetTime();
        KivFolder* model = MakeFolder(main, "Model");
        KivValue* pelvis =
            MakeScalar(model, "PelvisTilt", EvalMoment::TimeVar, [t] { return 2.0 * t->Data()[0]; }, {t});
        MakeReference(study, "Model", model);
        // Creating the output also gives it the members looked up by path below, such as "Left",
        // "Right", "Points" and the cycle times.
        gcd = CreateMember<KivOutputGCD>(study, "Gait", InitDemand::Optional, EvalMoment::Const);
        gcd->GetValues().Data().SetVectorSize(1);
        gcd->GetValues().Data()[0].object = pelvis;
        gcd->GetFileName().SetFileNameText((folder / "gait.gcd").c_str());
        MakeScalar(static_cast<KivFolder*>(gcd->FindMemberPath("Left")), "KneeAngle", EvalMoment::TimeVar,
                   [t] { return 10.0 * t->Data()[0]; }, {t});
        MakeScalar(static_cast<KivFolder*>(gcd->FindMemberPath("Right")), "HipAngle", EvalMoment::TimeVar,
                   [t] { return t->Data()[0] * t->Data()[0]; }, {t});
        auto* scale = CreateMember<KivFloat>(gcd, "Scale", InitDemand::Optional, EvalMoment::Const);
        scale->Data().SetDimensions(std::vector<std::int32_t>{2, 2});
        // Stores 0.5, 1, 1.5 and 2; four different numbers make a swap of rows and columns visible
        // in the file.
        for (int i = 0; i < 4; ++i)
            scale->Data()[i] = 0.5 * (i + 1);
        // None of the cycle times falls on a step of 0.1, so the cycles begin and end between
        // recorded values.
        Set("LeftHeelStrike1", 0.25);
        Set("LeftHeelStrike2", 1.25);
        Set("LeftFootOff", 0.875);
        Set("RightHeelStrike1", 0.75);
        Set("RightHeelStrike2", 1.75);
        // Equal to the second right heel strike: the end of the interval still counts as inside.
        Set("RightFootOff", 1.75);
        static_cast<KivIntVar*>(gcd->FindMemberPath("Points"))->Data()[0] = 5;
    }
    // Gives a time of the cycles as the model would.
    void Set(const char* name, double time) {
        auto* value = static_cast<KivFloat*>(gcd->FindMemberPath(name));
        // Overwrites the element in place, so a test can replace a time from the set-up, as long
        // as it does so before the run.
        value->Data()[0] = time;
        value->SetAssignmentState(3);
    }
    void Run() {
        Load();
        // Steps 0 to 20 at 0.1 end at t = 2, past the last heel strike at 1.75. The number of
        // sized steps matches the number run.
        study->SizeSteps(21);
        study->Run(21, 0.1);
    }

    TestFiles files{"kivano-gcd"};
    std::filesystem::path folder;
    TestTimeStudy* study = nullptr;
    KivOutputGCD* gcd = nullptr;
};

} // namespace

TEST_F(KivOutputGCDTest, ATwoCycleRunGivesTheGaitCycleFile) {
    Run();
    // Compares the whole text, so a change in number format, order or line ends fails as much as a
    // wrong value.
    EXPECT_EQ(files.Read("gait.gcd"), ReadTextFile(KIVANO_TEST_DATA_DIR "/two_cycles.gcd"));
}

TEST_F(KivOutputGCDTest, FootOffOutsideItsCycleAndStudiesWithoutTimeAreRefused) {
    // Just past the right cycle, which ends at 1.75; the left side stays valid.
    Set("RightFootOff", 1.8);
    Load();
    study->SizeSteps(21);
    // Stepped by hand instead of through Run, so that the exception has to come from FinishRun;
    // one from an earlier stage would fail the test.
    study->BeginRun(nullptr);
    for (int i = 0; i < 21; ++i)
        study->Step(i, 0.1, true);
    try {
        study->FinishRun();
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("The value for toe off must be inside the interval of HeelStrike1 and "
                                    "HeelStrike2"),
            std::string::npos);
    }
    const std::string written = files.Read("gait.gcd");
    // The left foot-off is written as a percentage of its cycle: (0.875 - 0.25) / (1.25 - 0.25) =
    // 0.625, so 62.5. It remains in the file although the right side fails afterwards.
    EXPECT_NE(written.find("!LeftFootOff\n62.500000000000000\n"), std::string::npos)
        << "what came before stays";

    // No study at all is accepted here; the refusal comes from WriteFooter. The footer goes to a
    // string stream, apart from the file read above.
    gcd->SetUpColumns(nullptr, nullptr);
    std::ostringstream out;
    try {
        gcd->WriteFooter(out);
        ADD_FAILURE() << "accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("GCD files can only be saved from studies with time-dependences, i.e. "
                                    "KivTimeStudy and derived"),
            std::string::npos);
    }
}

TEST_F(KivOutputGCDTest, AStudyWithoutTimeIsRefused) {
    // A plain study records values but has no time: the gait cycles cannot be resampled.
    auto* plain = CreateMember<KivStudy>(main, "Plain", InitDemand::Optional, EvalMoment::Const);
    // These two checks stop the test if the studies do not differ in time dependence, since the
    // refusal below would then prove nothing.
    ASSERT_FALSE(plain->HasTimeDependence());
    ASSERT_TRUE(study->HasTimeDependence());
    // The output still sits inside the time study, but the study handed over here decides, and it
    // gets the same message as a null one.
    gcd->SetUpColumns(plain, nullptr);
    std::ostringstream out;
    try {
        gcd->WriteFooter(out);
        ADD_FAILURE() << "accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("GCD files can only be saved from studies with time-dependences, i.e. "
                                    "KivTimeStudy and derived"),
            std::string::npos);
    }
}
