// The kinematic optimisation study on a hinged rod whose marker node follows a point turning at
// 0.5 from the pivot: the marker distance is recovered from the whole motion, each iteration is
// an output row, and the load and run checks stop with their texts.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivOptKinStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/kinsolve/CKinScaleOptProb.h"
#include "RUzod/kinsolve/CKinScaleSolver_NewtonRaphson.h"
#include "core/AUsrMsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KivOptKinStudyTest : public mechtest::MechAppTest {
protected:
    // Loads the fixture with the definitions written before it ("#define START 0.5"): the
    // message that stopped the load, or none.
    std::optional<AUsrIO::AStdUsrMsg> LoadVariant(const std::vector<std::string>& definitions) {
        std::string text;
        for (const std::string& definition : definitions)
            text += "#define " + definition + "\n";
        text += filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "kinopt.kiv");
        filetest::WriteFile(folder / "kinopt.kiv", text);
        return Load((folder / "kinopt.kiv").string());
    }
    KivOptKinStudy& Study() {
        auto* study = dynamic_cast<KivOptKinStudy*>(Find("Scale"));
        EXPECT_NE(study, nullptr);
        return *study;
    }
    double L() { return dynamic_cast<KivVar*>(Find("L"))->Data()[0]; }
    // Runs the identification: the message that stopped it, or none.
    std::optional<AUsrIO::AStdUsrMsg> Run() {
        try {
            Study().GetParameterOptimization().Execute(nullptr);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    // Rows of the output file: the iteration number, MaxKKTError, AbsSumKKTError,
    // CurrentStepLength and ObjectiveFunctionValue.
    std::vector<std::vector<double>> Rows() { return mechtest::NumberRows(folder / "kinopt_rows.txt"); }
};

TEST_F(KivOptKinStudyTest, TheMarkerDistanceIsRecoveredFromTheWholeMotion) {
    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    KivOptKinStudy& study = Study();
    ASSERT_NE(study.GetKinematicAnalysis(), nullptr);
    EXPECT_EQ(study.GetObjective(), &study.GetKinObjective());
    ASSERT_FALSE(Run().has_value()) << log.Text();
    EXPECT_NEAR(L(), 0.5, 1e-6);
    EXPECT_NEAR(study.GetDesVar(0)->GetDesignValue(), 0.5, 1e-6);
    EXPECT_NE(log.Text().find("Optimization converged"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Maximum number of iterations exceeded"), std::string::npos) << log.Text();

    // One row per iteration until convergence; the first holds the start, 11 frames off by 0.1
    // in x: objective 11·½·0.1², the last meets the tolerance.
    const std::vector<std::vector<double>> rows = Rows();
    ASSERT_GE(rows.size(), 2u) << filetest::ReadFile(folder / "kinopt_rows.txt");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 5u) << filetest::ReadFile(folder / "kinopt_rows.txt");
        EXPECT_EQ(rows[i][0], static_cast<double>(i));
    }
    EXPECT_NEAR(rows[0][4], 11 * 0.5 * 0.01, 1e-9);
    EXPECT_LT(rows.back()[1], 1e-6);
    EXPECT_NEAR(rows.back()[4], 0.0, 1e-12);
    EXPECT_NEAR(study.GetKinObjective().GetValue(), rows.back()[4], 1e-15);
    // The run's numerics are released after a normal end.
    EXPECT_EQ(study.GetParameterOptimization().GetSolver(), nullptr);
}

// Started at the answer the first iteration converges, and row 0 is still recorded; out of
// iterations the run warns.
// Each frame the identification reports holds its own hinge angle: the marker's target turns at
// 2 rad/s on the rod's line, so the fitted angle is 2 t whatever the marker distance. The frames
// are fitted to the optimisation's tolerance (1e-6 on its KKT error, a few 1e-6 in the angle at
// L >= 0.4); 1e-4 leaves room for that and is far below the load-time angle's error of up to 2.
TEST_F(KivOptKinStudyTest, TheReportedFramesRecordTheirJointAngles) {
    ASSERT_FALSE(LoadVariant({"ANGLES"}).has_value()) << log.Text();
    ASSERT_FALSE(Run().has_value()) << log.Text();
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "kinopt_angles.txt");
    ASSERT_GE(rows.size(), 11u) << filetest::ReadFile(folder / "kinopt_angles.txt");
    EXPECT_EQ(rows.size() % 11, 0u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 2u);
        EXPECT_NEAR(rows[i][0], static_cast<double>(i % 11) / 10, 1e-12) << i;
        EXPECT_NEAR(rows[i][1], 2 * rows[i][0], 1e-4) << "frame " << i % 11 << " of row " << i;
    }
    auto* study = dynamic_cast<KivMechStudyBase*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    auto* recorded = dynamic_cast<KivOutputFloat*>(
        study->GetOutputFolder().FindOutputOf(dynamic_cast<KivValue*>(Find("Main.Hinge.Pos"))));
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->GetRowCount(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(recorded->GetRowElements(i)[0], 0.2 * i, 1e-4) << "frame " << i;
}

TEST_F(KivOptKinStudyTest, StartingAtTheAnswerAndRunningOutOfIterations) {
    ASSERT_FALSE(LoadVariant({"START 0.5"}).has_value()) << log.Text();
    ASSERT_FALSE(Run().has_value()) << log.Text();
    EXPECT_NE(log.Text().find("Optimization converged"), std::string::npos) << log.Text();
    std::vector<std::vector<double>> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LT(rows[0][1], 1e-6);

    Close();
    ASSERT_FALSE(LoadVariant({"MAXIT 1"}).has_value()) << log.Text();
    ASSERT_FALSE(Run().has_value()) << log.Text();
    EXPECT_EQ(log.Count("Optimization converged"), 1) << log.Text();
    EXPECT_NE(
        log.Text().find("Maximum number of iterations exceeded, optimization did not converge properly"),
        std::string::npos)
        << log.Text();
    EXPECT_EQ(Rows().size(), 1u);
}

// A step against the descent direction (a negative initial step length) makes the residual grow
// in the second iteration with no step length left to halve: the run stops with the solver's
// reason and keeps the first row; the run's numerics stay with the operation.
TEST_F(KivOptKinStudyTest, AFailingIterationStopsTheRunAndKeepsItsRows) {
    ASSERT_FALSE(LoadVariant({"RELAX -1.0"}).has_value()) << log.Text();
    const std::optional<AUsrIO::AStdUsrMsg> stop = Run();
    ASSERT_TRUE(stop.has_value()) << log.Text();
    EXPECT_EQ(stop->GetKind(), AUsrIO::FatalError);
    EXPECT_NE(stop->ToString().find("Optimization failed :  Failed to solve position analysis"),
              std::string::npos)
        << stop->ToString();
    EXPECT_EQ(Rows().size(), 1u) << filetest::ReadFile(folder / "kinopt_rows.txt");
    EXPECT_NE(Study().GetParameterOptimization().GetSolver(), nullptr);
}

// PARDISO_OnOff chooses the sparse solver of the frame systems; either finds the same length.
TEST_F(KivOptKinStudyTest, PardisoOnOffChoosesTheFrameSolver) {
    for (const int pardiso : {0, 1}) {
        SCOPED_TRACE(pardiso);
        mechtest::PardisoScope scope(pardiso);
        ASSERT_TRUE(scope.Found());
        ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
        ASSERT_FALSE(Run().has_value()) << log.Text();
        EXPECT_NEAR(L(), 0.5, 1e-6);
        Close();
        // A failed run keeps its problem, which shows the choice.
        ASSERT_FALSE(LoadVariant({"RELAX -1.0"}).has_value()) << log.Text();
        ASSERT_TRUE(Run().has_value());
        ASSERT_NE(Study().GetParameterOptimization().GetProblem(), nullptr);
        EXPECT_EQ(Study().GetParameterOptimization().GetProblem()->GetLinearSolver(), pardiso);
        Close();
    }
}

TEST_F(KivOptKinStudyTest, LoadAndRunChecks) {
    const struct {
        const char* definition;
        const char* message;
        bool atLoad;
    } cases[] = {
        {"TWOOPS",
         "In this optimization study, the Analysis operation-sequence is only allowed to include exactly one "
         "kinematic analysis",
         true},
        {"NOTKIN", "The Analysis operation does not include a reference to a kinematic analysis operation",
         true},
        {"TWOOBJ", "Multiple objectives have been specified, only one is allowed.", true},
        {"NODESVAR", "No design variables to optimize. Add KivDesVar to the optimization study.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const std::optional<AUsrIO::AStdUsrMsg> loadStop = LoadVariant({c.definition});
        ASSERT_EQ(loadStop.has_value(), c.atLoad) << log.Text();
        const std::optional<AUsrIO::AStdUsrMsg> stop = c.atLoad ? loadStop : Run();
        ASSERT_TRUE(stop.has_value()) << log.Text();
        EXPECT_NE(stop->ToString().find(c.message), std::string::npos) << stop->ToString();
        EXPECT_EQ(stop->GetKind(), AUsrIO::FatalError);
        Close();
    }
}

} // namespace
