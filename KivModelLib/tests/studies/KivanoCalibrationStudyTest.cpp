// The calibration study over the console's slider fixture: what the load gives its members, how a
// calibrated value reaches a model member (and the refusal that stops the calibration), and
// muscles whose ratios leave nothing to read.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivanoCalibrationStudy.h"
#include "KivModelLib/muscles/KivLigament.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/KivMuscleModel.h"
#include "KivStd/tests/TestClassSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/AUsrMsg.h"

#include <filesystem>
#include <string>

// A ligament model that the calibration does not know: a slack length of its own and a count of
// the hooks run after calibrations.
class TestLigamentModel : public KivLigamentModel {
    KIV_RUNTIME_CLASS(TestLigamentModel)
    TestLigamentModel(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivLigamentModel(owner, name, std::move(spec)),
          m_l0(CreateMember<KivVar>(this, "L0", InitDemand::Optional, EvalMoment::DesignVar)) {}
    void LigamentHook() override { ++hooks; }

    KivVar& GetL0() const { return *m_l0; }
    int hooks = 0;

private:
    KivVar* m_l0;
};

KIV_DEFINE_TEST_CLASS(TestLigamentModel, "TestLigamentModel", KivLigamentModel)

namespace {

class KivanoCalibrationStudyTest : public mechtest::MechAppTest {
protected:
    void LoadModel() {
        // The fixture the console tests run, so that both see the same model.
        const std::filesystem::path fixture = std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." /
                                              ".." / "console" / "tests" / "data" / "t" / "calibration.kiv";
        const std::filesystem::path copy = folder / "calibration.kiv";
        filetest::WriteFile(copy, filetest::ReadFile(fixture));
        const auto stopped = Load(copy.string());
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        study = KivanoCalibrationStudy::DynamicCast(Find("Cal"));
        ASSERT_NE(study, nullptr);
    }
    KivVar& Member(const char* path) {
        auto* value = dynamic_cast<KivVar*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return *value;
    }

    KivanoCalibrationStudy* study = nullptr;
};

TEST_F(KivanoCalibrationStudyTest, TheLoadFillsTheListsRatiosAndPreOperations) {
    LoadModel();
    const KivObjectPtrArray& muscles = study->GetMuscleArr();
    ASSERT_EQ(muscles.Data().GetCount(), 2);
    EXPECT_EQ(muscles.GetObjectAt(0), Find("M"));
    EXPECT_EQ(muscles.GetObjectAt(1), Find("Other"));
    ASSERT_EQ(study->GetLigamentArr().Data().GetCount(), 1);
    EXPECT_EQ(study->GetLigamentArr().GetObjectAt(0), Find("Lig"));
    for (KivVector* ratios : {&study->GetRminMuscleFiber(), &study->GetRmaxMuscleFiber()}) {
        const double expected = ratios == &study->GetRminMuscleFiber() ? 0.5 : 1.2;
        ASSERT_EQ(ratios->Data().GetCount(), 2);
        EXPECT_EQ(ratios->Data()[0], expected);
        EXPECT_EQ(ratios->Data()[1], expected);
    }
    EXPECT_EQ(study->GetLmt().Data().GetCount(), 2);
    EXPECT_EQ(study->GetLlig().Data().GetCount(), 1);
    EXPECT_EQ(study->GetGravityMember().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_TRUE(study->GetFiberAndTendonLengthAdjustment().GetCalibrateTendonAtMaxForceOnOff().IsOn());
    for (KivMechOpr* operation : {static_cast<KivMechOpr*>(&study->GetFiberAndTendonLengthAdjustment()),
                                  static_cast<KivMechOpr*>(&study->GetTendonLengthAdjustment()),
                                  static_cast<KivMechOpr*>(&study->GetLigamentLengthAdjustment())}) {
        SCOPED_TRACE(operation->GetName().GetView());
        ASSERT_EQ(operation->GetPreOperation().GetOperationCount(), 1);
        EXPECT_EQ(operation->GetPreOperation().GetOperation(0), &study->GetKinematics());
    }
    const auto* deprecated = Find("Cal.KinematicTol");
    ASSERT_NE(deprecated, nullptr);
    EXPECT_EQ(deprecated->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(deprecated->GetMemberSpec().GetNote(), KivanoCalibrationStudy::GetDeprecationNote());
    EXPECT_EQ(Find("Cal.KinematicAnalysis")->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
}

// A member that accepts Set Value takes the calibrated scalar and counts as set; one that refuses
// it stops the calibration with the fatal "Calibration value error." and keeps its data.
TEST_F(KivanoCalibrationStudyTest, ACalibratedValueIsSetOrItsRefusalStopsTheCalibration) {
    LoadModel();
    KivVar& fiber = Member("M.Model.Lf0");
    study->WriteCalibratedValue(fiber, 0.123);
    EXPECT_EQ(fiber.Data()[0], 0.123);
    EXPECT_TRUE(fiber.WasSet());

    KivVar& refused = study->GetKinematicError();
    refused.Data()[0] = 0.25;
    try {
        study->WriteCalibratedValue(refused, 7.0);
        ADD_FAILURE() << "the refusal did not stop the calibration";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Calibration value error."), std::string::npos)
            << message.ToString();
    }
    EXPECT_EQ(study->GetKinematicError().Data()[0], 0.25);
    EXPECT_FALSE(refused.WasSet());
}

// Ratio vectors without any element give no ratio to read: every muscle keeps its lengths and is
// told that its calibration failed.
TEST_F(KivanoCalibrationStudyTest, EmptyRatiosLeaveEveryMuscleAsItWas) {
    for (const bool emptyRmin : {true, false}) {
        SCOPED_TRACE(emptyRmin ? "RminMuscleFiber" : "RmaxMuscleFiber");
        LoadModel();
        ASSERT_NO_THROW(study->GetKinematics().Execute(nullptr)) << log.Text();
        KivVector& ratios = emptyRmin ? study->GetRminMuscleFiber() : study->GetRmaxMuscleFiber();
        ratios.Data().SetDimensions(std::vector<std::int32_t>{0});
        const int failuresBefore = log.Count("Calibration failed.");
        study->CalibrateFiberAndTendonLengths(study->GetFiberAndTendonLengthAdjustment());
        EXPECT_EQ(Member("M.Model.Lf0").Data()[0], 0.2);
        EXPECT_EQ(Member("M.Model.Lt0").Data()[0], 0.1);
        EXPECT_EQ(Member("Other.Model.Lf0").Data()[0], 0.2);
        EXPECT_EQ(log.Count("Calibration failed.") - failuresBefore, 2) << log.Text();
    }
}

} // namespace

namespace {

class LigamentCalibrationTest : public mechtest::MechAppTest {
protected:
    LigamentCalibrationTest() { extraModules = {testclass::Module<TestLigamentModel>("CalibrationTest")}; }
};

// The polynomial model takes the mean recorded length as its slack length; a model the
// calibration does not know keeps its values and is logged and told so; both get the hook.
TEST_F(LigamentCalibrationTest, OnlyThePolynomialModelIsCalibrated) {
    const auto stopped = Load(CopyFixture("calibration_ligaments.kiv"));
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    auto* study = KivanoCalibrationStudy::DynamicCast(Find("Cal"));
    ASSERT_NE(study, nullptr);
    ASSERT_NO_THROW(study->GetLigamentLengthAdjustment().Execute(nullptr)) << log.Text();
    auto* polynomial = dynamic_cast<KivLigamentModelPol*>(Find("Pol.Model"));
    auto* plain = dynamic_cast<TestLigamentModel*>(Find("Plain.Model"));
    ASSERT_NE(polynomial, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NEAR(polynomial->GetL0Member().Data()[0], 0.335, 1e-12);
    EXPECT_NEAR(polynomial->GetL1(), 0.335 * 1.05, 1e-12) << "the model's constants follow the new length";
    EXPECT_EQ(plain->GetL0().Data()[0], 0.5);
    EXPECT_EQ(plain->hooks, 1);
    EXPECT_EQ(log.Count("The length of ligament was calibrated and the ligament model properties have been "
                        "updated."),
              1)
        << log.Text();
    EXPECT_EQ(log.Count("KIVLANG WARNING  Ligament 'Main.Plain' was not calibrated. This type of ligament is "
                        "not supported by this calibration operation."),
              1)
        << log.Text();
    EXPECT_EQ(log.Count("Ligament calibration :  Ligament was not calibrated. This type of ligament is not "
                        "supported by this calibration operation."),
              1)
        << log.Text();
}

} // namespace
