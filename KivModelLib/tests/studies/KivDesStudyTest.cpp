// The design studies over the inverse dynamics of the driven pendulum: the grid and table
// parameter studies, the design evaluation study, their load checks, what a failed analysis
// records, and which values become outputs of a design study.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivDesStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "core/AUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The pendulum of the fixture: torque of the drive at t = 1 for acceleration a and mass m.
double ClosedFormTorque(double a, double m) {
    const double l = 1.0, g = 9.81, theta0 = 0.5, omega0 = 1.0;
    const double theta = theta0 + omega0 + 0.5 * a;
    return m * l * l / 3.0 * a + m * g * 0.5 * l * std::sin(theta);
}

class KivDesStudyTest : public mechtest::MechAppTest {
protected:
    // Loads the fixture with the definitions written before it ("#define EVAL 0.1"): the message
    // that stopped the load, or none.
    std::optional<AUsrIO::AStdUsrMsg> LoadVariant(const std::vector<std::string>& definitions) {
        std::string text;
        for (const std::string& definition : definitions)
            text += "#define " + definition + "\n";
        text += filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "desstudy.kiv");
        filetest::WriteFile(folder / "desstudy.kiv", text);
        return Load((folder / "desstudy.kiv").string());
    }
    template <typename T> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        EXPECT_NE(object, nullptr) << path;
        return *object;
    }
    double ValueOf(const char* path) { return Get<KivVar>(path).Data()[0]; }
};

TEST_F(KivDesStudyTest, TheGridRunsEveryPointInOrderAndPutsTheDesignBack) {
    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    auto& grid = Get<KivParamStudy>("Grid");
    ASSERT_EQ(grid.GetConfiguredDesVarCount(), 2);
    grid.GetParameterStudy().Execute(nullptr);
    EXPECT_EQ(log.Text().find("Incomplete analysis"), std::string::npos) << log.Text();

    // The six analyses in the order of the grid, the last design variable fastest.
    const double expected[6][2] = {{0, 10}, {0, 20}, {0.5, 10}, {0.5, 20}, {1, 10}, {1, 20}};
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "grid_points.txt");
    ASSERT_EQ(rows.size(), 6u) << filetest::ReadFile(folder / "grid_points.txt");
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rows[k].size(), 3u);
        EXPECT_DOUBLE_EQ(rows[k][0], expected[k][0]);
        EXPECT_DOUBLE_EQ(rows[k][1], expected[k][1]);
        EXPECT_NEAR(rows[k][2], ClosedFormTorque(expected[k][0], expected[k][1]), 1e-6);
    }
    // The recorded outputs hold the same grid: abscissa outputs per design variable and the
    // measure at every point.
    KivAbscissaFolder& abscissa = grid.GetOutputFolder().GetAbscissaFolder();
    ASSERT_EQ(abscissa.GetAbscissaCount(), 2);
    EXPECT_EQ(abscissa.GetDimensionSizes(), (std::vector<std::int32_t>{3, 2}));
    const AData* torque = Get<KivValue>("Grid.Output.Torque.Val").GetData();
    ASSERT_EQ(torque->GetCount(), 6);
    for (int k = 0; k < 6; ++k) {
        double a = 0.0, m = 0.0, t = 0.0;
        abscissa.GetOutputAt(0)->GetData()->GetDouble(&a, k);
        abscissa.GetOutputAt(1)->GetData()->GetDouble(&m, k);
        torque->GetDouble(&t, k);
        EXPECT_DOUBLE_EQ(a, expected[k][0]);
        EXPECT_DOUBLE_EQ(m, expected[k][1]);
        EXPECT_NEAR(t, ClosedFormTorque(a, m), 1e-6);
    }
    // Both design variables and their model values are back.
    EXPECT_DOUBLE_EQ(ValueOf("a"), -0.6);
    EXPECT_DOUBLE_EQ(ValueOf("m"), 2.0);
    EXPECT_DOUBLE_EQ(grid.GetDesVar(0)->GetDesignValue(), -0.6);
    EXPECT_DOUBLE_EQ(grid.GetDesVar(1)->GetDesignValue(), 2.0);
}

TEST_F(KivDesStudyTest, OneStepHoldsAVariableAtItsLowerBound) {
    ASSERT_FALSE(LoadVariant({"NSTEP {1, 2}"}).has_value()) << log.Text();
    Get<KivParamStudy>("Grid").GetParameterStudy().Execute(nullptr);
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "grid_points.txt");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0][0], 0.0);
    EXPECT_DOUBLE_EQ(rows[1][0], 0.0);
    EXPECT_DOUBLE_EQ(rows[0][1], 10.0);
    EXPECT_DOUBLE_EQ(rows[1][1], 20.0);
}

TEST_F(KivDesStudyTest, AStepCountThatDoesNotFitStopsTheLoad) {
    const struct {
        const char* nStep;
        const char* text;
    } cases[] = {
        {"NSTEP {3, 0}", "The number of parameter variation steps must be a positve integer larger than 0."},
        {"NSTEP {3}", "Number of elements in nStep must be the same as number of design variables."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStep);
        const auto stopped = LoadVariant({c.nStep});
        ASSERT_TRUE(stopped.has_value());
        EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
        EXPECT_NE(stopped->ToString().find(c.text), std::string::npos) << stopped->ToString();
        Close();
    }
}

TEST_F(KivDesStudyTest, MissingBoundsStopTheGridBeforeAnyAnalysis) {
    ASSERT_FALSE(LoadVariant({"NOBOUNDS"}).has_value()) << log.Text();
    auto& grid = Get<KivParamStudy>("Grid");
    try {
        grid.GetParameterStudy().Execute(nullptr);
        ADD_FAILURE() << "the run went on";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("This optimization operation requires the design domain to be "
                                          "limitted by the design variable bounds."),
                  std::string::npos)
            << message.ToString();
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Lower bound (Min) missing."), std::string::npos) << text;
    EXPECT_EQ(text.find("Upper bound (Max)"), std::string::npos) << "Mass has both bounds: " << text;
    EXPECT_DOUBLE_EQ(ValueOf("a"), -0.6);
    EXPECT_DOUBLE_EQ(ValueOf("m"), 2.0);
}

TEST_F(KivDesStudyTest, TheTableStudyMovesValuesIntoTheBoundsOnlyWhenAsked) {
    for (const bool enforce : {true, false}) {
        SCOPED_TRACE(enforce);
        std::vector<std::string> definitions = {"TABLE"};
        if (enforce)
            definitions.push_back("ENFORCE");
        const auto stopped = LoadVariant(definitions);
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        auto& table = Get<KivParamStudy1D>("Table");
        EXPECT_EQ(table.GetRowCount(), 2);
        EXPECT_TRUE(table.GetDesignVariablesAsOutputs());
        table.GetParameterStudy().Execute(nullptr);
        // The second row asks for 1.5, above Max = 1.
        const double second = enforce ? 1.0 : 1.5;
        const AData* a = Get<KivValue>("Table.Output.A.Val").GetData();
        const AData* torque = Get<KivValue>("Table.Output.Torque.Val").GetData();
        ASSERT_EQ(a->GetCount(), 2);
        double values[2] = {}, torques[2] = {};
        for (int i = 0; i < 2; ++i) {
            a->GetDouble(&values[i], i);
            torque->GetDouble(&torques[i], i);
        }
        EXPECT_DOUBLE_EQ(values[0], 0.5);
        EXPECT_DOUBLE_EQ(values[1], second);
        EXPECT_NEAR(torques[0], ClosedFormTorque(0.5, 2.0), 1e-6);
        EXPECT_NEAR(torques[1], ClosedFormTorque(second, 2.0), 1e-6);
        EXPECT_DOUBLE_EQ(ValueOf("a"), -0.6) << "the design is put back";
        Close();
    }
}

TEST_F(KivDesStudyTest, TheEvaluationStudyMovesEachVariableToItsMeasureWithinTheBounds) {
    const struct {
        const char* measure;
        double expected;
    } cases[] = {{"EVAL 0.1", 0.25}, {"EVAL 0.7", 0.7}, {"EVAL 3.0", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measure);
        ASSERT_FALSE(LoadVariant({c.measure}).has_value()) << log.Text();
        auto& eval = Get<KivDesEvalStudy>("Eval");
        eval.GetUpdateDesign().Execute(nullptr);
        EXPECT_TRUE(eval.IsAnalysisOk());
        EXPECT_DOUBLE_EQ(ValueOf("a"), c.expected);
        EXPECT_DOUBLE_EQ(eval.GetDesVar(0)->GetDesignValue(), c.expected);
        Close();
    }
}

TEST_F(KivDesStudyTest, UnequalCountsStopTheEvaluationStudyAtLoad) {
    filetest::WriteFile(folder / "eval.kiv", "Main = { KivVar u = 1.0; KivDesEvalStudy Eval = {\n"
                                             "  KivDesVar A = { Val = Main.u; };\n"
                                             "  KivDesVar B = { Val = 2.0; };\n"
                                             "  KivDesMeasure M = { Val = 1.0; }; }; };\n");
    const auto stopped = Load((folder / "eval.kiv").string());
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(stopped->ToString().find("There must be the same number of design variable (KivDesVar) and "
                                       "design measures (KivDesMeasure) in this type study."),
              std::string::npos)
        << stopped->ToString();
}

// A point whose analysis fails is recorded with NaN measures and the run goes on; the evaluation
// study keeps its design then.
TEST_F(KivDesStudyTest, AFailedAnalysisIsLoggedAndItsPointRecordedAsNaN) {
    ASSERT_FALSE(LoadVariant({"EVAL 0.7"}).has_value()) << log.Text();
    auto& eval = Get<KivDesEvalStudy>("Eval");
    // A kinematic analysis of one iteration cannot follow the drive.
    Get<KivIntVar>("Study.Kinematics.MaxIteration").Data()[0] = 0;
    eval.GetUpdateDesign().Execute(nullptr);
    EXPECT_FALSE(eval.IsAnalysisOk());
    EXPECT_TRUE(std::isnan(eval.GetDesMeasure(0)->GetValue()));
    EXPECT_DOUBLE_EQ(ValueOf("a"), -0.6);
    EXPECT_NE(log.Text().find("Incomplete analysis has been terminated."), std::string::npos) << log.Text();
}

TEST_F(KivDesStudyTest, ADesignStudyRecordsItsMeasuresAndNoValueOutsideTheDesign) {
    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    auto& grid = Get<KivParamStudy>("Grid");
    EXPECT_TRUE(grid.WantsOutputFor(&grid.GetDesMeasure(0)->GetVal()));
    EXPECT_FALSE(grid.GetDesignVariablesAsOutputs());
    EXPECT_FALSE(grid.IsStudyVariable(&grid.GetDesVar(0)->GetVal()));
    // The output folder mirrors the measure, not the design variables' bounds.
    EXPECT_NE(Find("Grid.Output.Torque.Val"), nullptr);
    EXPECT_EQ(Find("Grid.Output.A.Min"), nullptr);
    EXPECT_TRUE(grid.IsExcludedFromOutput(&Get<KivVar>("theta0")));
    EXPECT_FALSE(grid.IsExcludedFromOutput(&grid.GetDesMeasure(0)->GetVal()));
}

} // namespace

namespace {

// Right before a run of its own, the parameter study puts back the design it saved at the start of
// its last run (a run broken off leaves the model at a grid point); before the first run there is
// nothing to put back.
TEST_F(KivDesStudyTest, TheParameterStudyPutsTheSavedDesignBackBeforeItsNextRun) {
    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    auto& grid = Get<KivParamStudy>("Grid");
    EXPECT_FALSE(grid.HasSavedDesign());
    grid.GetDesVar(0)->SetDesignValue(0.75);
    grid.GetParameterStudy().PrepareRun();
    EXPECT_DOUBLE_EQ(ValueOf("a"), 0.75) << "no saved design yet";
    grid.KeepCurrentDesign();
    grid.GetDesVar(0)->SetDesignValue(0.25);
    grid.GetDesVar(1)->SetDesignValue(15.0);
    grid.GetParameterStudy().PrepareRun();
    EXPECT_DOUBLE_EQ(ValueOf("a"), 0.75);
    EXPECT_DOUBLE_EQ(ValueOf("m"), 2.0);
}

} // namespace

namespace {

// The text form read from a stream: names of any length, later entries over earlier ones, values
// outside the bounds refused, and reading ends at the first entry whose number does not read.
TEST_F(KivDesStudyTest, DesignValuesAreReadUpToTheFirstUnreadableNumber) {
    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    auto& grid = Get<KivParamStudy>("Grid");
    std::istringstream in(std::string(300, 'x') + " 5.0\nA 0.5\nMass 30\nA 0.25\nMass abc\nA 0.9\n");
    grid.ReadDesignValues(in);
    EXPECT_DOUBLE_EQ(ValueOf("a"), 0.25);
    EXPECT_DOUBLE_EQ(grid.GetDesVar(0)->GetDesignValue(), 0.25);
    EXPECT_DOUBLE_EQ(ValueOf("m"), 2.0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Number of values read :  2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Number of design variables not found :  1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Design variable's value was updated"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Design variable was not initialized because the value was outside the allowed bounds"),
        std::string::npos)
        << text;
}

} // namespace

namespace {

// The log file is opened, emptied, at every load; a study without one has no log stream, and a log
// file that cannot be opened is reported and leaves the study without one.
TEST_F(KivDesStudyTest, TheLogFileIsEmptiedAtEveryLoad) {
    filetest::WriteFile(folder / "design.log", "an earlier run\n");
    ASSERT_FALSE(LoadVariant({"LOGFILE \"design.log\""}).has_value()) << log.Text();
    EXPECT_NE(Get<KivParamStudy>("Grid").GetLogStream(), nullptr);
    EXPECT_EQ(filetest::ReadFile(folder / "design.log"), "");
    Close();

    ASSERT_FALSE(LoadVariant({}).has_value()) << log.Text();
    EXPECT_EQ(Get<KivParamStudy>("Grid").GetLogStream(), nullptr);
    Close();

    ASSERT_FALSE(LoadVariant({"LOGFILE \"no/such/folder/design.log\""}).has_value()) << log.Text();
    EXPECT_EQ(Get<KivParamStudy>("Grid").GetLogStream(), nullptr);
    EXPECT_NE(log.Text().find("The log file could not be opened for writing"), std::string::npos)
        << log.Text();
}

} // namespace
