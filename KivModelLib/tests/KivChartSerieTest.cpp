// Chart series over a run of the console's driven pendulum: the curves the selections give, their
// names, colours and recorded values against the closed form, the refused selections with their
// reasons, the completion of the curves' styles and the linked cursors.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/charts/KivChartSerie.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The default colour rows of the series folder, out of 255.
constexpr int kPalette[10][3] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},   {214, 39, 40},
                                 {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {127, 127, 127},
                                 {188, 189, 34},  {23, 190, 207}};

// The hinge angle that the driver prescribes, and the rod's centre 0.4 below the pivot at
// (0, 1.5, 0) turned by it.
double Angle(double t) {
    // The tests take this as the exact solution, so the coefficients must stay equal to those of
    // the driver in the loaded pendulum model. At t = 0.5 it gives 0.3 + 0.25 + 0.15 = 0.7 rad.
    return 0.3 + 0.5 * t + 0.6 * t * t;
}
// The result is indexed by component, so a curve's component number picks the expected value
// directly: 0 is x, 1 is y and 2 is the z that stays zero. At t = 0.5 the angle of 0.7 rad gives
// about (0.2577, 1.1941, 0).
std::vector<double> RodCentre(double t) {
    return {0.4 * std::sin(Angle(t)), 1.5 - 0.4 * std::cos(Angle(t)), 0.0};
}

// The order of calls matters: LoadPendulum sets chart, RunKinematics records the outputs that the
// value checks read, and only then does evaluating the series give curves whose rows can be
// compared.
class KivChartSerieTest : public mechtest::MechAppTest {
protected:
    // Loads the console's pendulum chart model, with `extra` put into its series folder and
    // `extraModel` into the model before the chart.
    void LoadPendulum(const std::string& extra = "", const std::string& extraModel = "") {
        // The model is the console's own test file, read from the source tree, so a change to that
        // file also changes what these tests load.
        const std::filesystem::path source =
            std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../console/tests/data/t/pendulum_chart.kiv";
        std::string text = filetest::ReadFile(source);
        // The match is exact to the character, spaces and line end included. Text goes in straight
        // after it, so added series follow Angle in the folder and are evaluated after it.
        const std::string anchor = "KivChartSerie Angle = { Value = \"Main.Study.Output.Hinge.Pos\"; };\n";
        const std::size_t at = text.find(anchor);
        // If the anchor were missing, npos plus its length would wrap round to a small offset and
        // the text would land near the start of the model. A fatal assertion leaves only this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(at, std::string::npos);
        text.insert(at + anchor.size(), extra);
        // The search comes after the first insertion because that insertion can move the text
        // behind it; an offset taken earlier could be stale.
        const std::size_t chartAt = text.find("  KivChart Chart");
        ASSERT_NE(chartAt, std::string::npos);
        text.insert(chartAt, extraModel);
        ASSERT_FALSE(LoadText("pendulum_chart.kiv", text).has_value()) << log.Text();
        // The cast gives null both when nothing is found under the name and when the object there
        // is of another class.
        chart = dynamic_cast<KivChart*>(Find("Chart"));
        ASSERT_NE(chart, nullptr);
    }
    // Runs the study's kinematic analysis as the selected operation.
    void RunKinematics() {
        auto* study = dynamic_cast<KivMechStudy*>(Find("Study"));
        ASSERT_NE(study, nullptr);
        // The selection is set just for the run and cleared after it, so that what follows starts
        // with no operation selected.
        KivOperation::SetSelectedOperation(&study->GetKinematics());
        study->GetKinematics().Run();
        KivOperation::SetSelectedOperation(nullptr);
    }
    // The name is relative to the series folder of the model's own chart; a chart under another
    // name needs its full path. Since a reference is returned, a missing series ends the test by
    // exception instead of giving null.
    KivChartSerie& Serie(const std::string& name) {
        auto* serie = dynamic_cast<KivChartSerie*>(Find(("Chart.Series." + name).c_str()));
        if (serie == nullptr)
            throw std::runtime_error("no series " + name);
        return *serie;
    }
    // Changes a selection in the loaded model without a reload, so one load and one run can serve
    // a whole table of cases. The curves show the new text after the next evaluation.
    static void SetText(KivStringVar& member, const std::string& text) {
        member.SetStringAt(ACollectedStr::Collect(text), 0);
    }

    // Null until LoadPendulum has found the chart, and set again by each further load.
    KivChart* chart = nullptr;
};

// Checks each of the model's three series twice over: where its columns point inside the recorded
// outputs, and whether the numbers there are the pendulum's exact motion.
TEST_F(KivChartSerieTest, CurvesOfTheRunFollowTheClosedFormInTheirNamesAndColours) {
    ASSERT_NO_FATAL_FAILURE(LoadPendulum());
    ASSERT_NO_FATAL_FAILURE(RunKinematics());
    ASSERT_NO_THROW(chart->GetSeries().EvaluateSeries(false)) << log.Text();
    // Rod plots three components, RodY and Angle one each: 3 + 1 + 1 = 5.
    EXPECT_EQ(chart->GetSeries().GetTotalCurveCount(), 5);

    struct Case {
        const char* serie;
        // One entry per curve; the length of this list is also the expected curve count.
        std::vector<std::string> names;
        std::vector<int> components;
    };
    const std::string r = "Main.Study.Output.Rod.r";
    // A whole vector gives one curve per element, named with the element's index in brackets. A
    // selection that already has an index gives one curve, whose component is that index and not
    // its place in the series.
    const Case cases[] = {
        {"Rod", {r + "[0]", r + "[1]", r + "[2]"}, {0, 1, 2}},
        {"RodY", {r + "[1]"}, {1}},
        {"Angle", {"Main.Study.Output.Hinge.Pos[0]"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serie);
        const KivChartSerie& serie = Serie(c.serie);
        ASSERT_TRUE(serie.IsValid());
        ASSERT_EQ(serie.GetCurveCount(), static_cast<int>(c.names.size()));
        // The empty abscissa became the study's time.
        EXPECT_EQ(serie.GetAbscissa().GetStringAt(0).GetView(), "Main.Study.Output.Abscissa.t");
        EXPECT_EQ(serie.GetAbscissaCount(), 1);
        EXPECT_EQ(serie.GetAbscissaColumn(0).name, "Main.Study.Output.Abscissa.t");
        // Eleven rows 0.1 apart cover the time from 0 to 1, both ends included.
        ASSERT_EQ(serie.GetRowCount(), 11);
        for (int k = 0; k < serie.GetCurveCount(); ++k) {
            SCOPED_TRACE(k);
            const KivChartCurve& curve = serie.GetCurve(k);
            EXPECT_EQ(curve.column.name, c.names[static_cast<std::size_t>(k)]);
            EXPECT_EQ(curve.component, c.components[static_cast<std::size_t>(k)]);
            // The column is a view into the recorded output, not a copy: it starts at the
            // component and steps over one whole variable per row. For the three elements of
            // Rod.r, row 2 of component 1 is element 1 + 2 * 3 = 7.
            EXPECT_EQ(curve.column.stride, curve.output->GetVariableElementCount());
            EXPECT_EQ(curve.column.data, curve.output->GetData()->DoubleElements() + curve.component);
            // Colours count from the first palette row within each series, so the one curve of
            // RodY takes row 0 although it plots component 1.
            for (int c3 = 0; c3 < 3; ++c3)
                EXPECT_DOUBLE_EQ(serie.GetCurveLineRGB(k)[c3], kPalette[k][c3] / 255.0);
            EXPECT_EQ(serie.GetCurveThickness(k), 2.0);
            for (int row = 0; row < serie.GetRowCount(); ++row) {
                const double t = serie.GetAbscissaColumn(0).At(row);
                EXPECT_NEAR(t, row * 0.1, 1e-12);
                // The angle is a scalar with its own formula; the other series are components of
                // the rod's centre.
                const double expected = std::string(c.serie) == "Angle"
                                            ? Angle(t)
                                            : RodCentre(t)[static_cast<std::size_t>(curve.component)];
                // The tolerance is wider than the one for the time because these values come out
                // of the kinematic solution.
                EXPECT_NEAR(curve.column.At(row), expected, 1e-9) << "row " << row;
            }
        }
    }
    // The RodY series plots the element its text names, under that text.
    EXPECT_EQ(Serie("RodY").GetCurve(0).column.name, "Main.Study.Output.Rod.r[1]");
}

// What the message that a series evaluation stopped with says; empty when none.
std::string EvaluationMessage(KivChart& chart, bool linkCursors = false) {
    // Only user messages are turned into text. Another kind of exception passes through and fails
    // the test, so an empty result does mean that the evaluation ran to its end.
    try {
        chart.GetSeries().EvaluateSeries(linkCursors);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message.ToString();
    }
    return {};
}

TEST_F(KivChartSerieTest, InvalidSelectionsAreRefusedWithTheirReasonOnTheirMember) {
    // The probe stands last in the folder, so the model's own series have been evaluated by the
    // time its selection is refused.
    ASSERT_NO_FATAL_FAILURE(LoadPendulum("      KivChartSerie Probe = { Value = \"\"; };\n"));
    ASSERT_NO_FATAL_FAILURE(RunKinematics());
    const std::string r = "Main.Study.Output.Rod.r";
    struct Case {
        const char* value;
        const char* abscissa;
        const char* member; // that the message names; null when the selection is valid
        const char* reason; // after the message's text; null when valid
        int component;      // of the one curve of a valid selection; -1: no curve
    };
    const char* notNumeric = "Abscissa or value selection contains non-numeric or negative indices.";
    const char* notBracketed = "Abscissa or value selection use indices that are not properly bracketed.";
    // Index text is strict in some ways and lenient in others: "[00]" and "[ 0]" are refused,
    // while "[1a]" is read as 1. The "Main.St*" pattern reaches its message because it matches
    // more than one study. As an abscissa the whole vector r is refused, but its single element
    // r[1] is accepted.
    const Case cases[] = {
        {"", "", nullptr, nullptr, -1},
        {"Main.Nothing", "", "Value", "Value selection gave no values.", -1},
        {"Main.Drive.DriverPos", "", "Value",
         "Value selection found a non-KivOutputFloatLink object. Only KivOutputFloatLink can be selected.",
         -1},
        {"Main.St*.Output.Hinge.Pos", "", "Value",
         "Value selection found values from different output folder (i.e. different studies); this is "
         "illegal.",
         -1},
        {"Main.Study.Output.Rod.r[3]", "", "Value",
         "An index in value selection outside the valid range for a value found with the search criteria.",
         -1},
        {"Main.Study.Output.Rod.r[0][0]", "", "Value",
         "Value selection's indices does not match the dimensionality of a value found with the search "
         "criteria.",
         -1},
        {"Main.Study.Output.Rod.r[-1]", "", "Value", notNumeric, -1},
        {"Main.Study.Output.Rod.r[a]", "", "Value", notNumeric, -1},
        {"Main.Study.Output.Rod.r[00]", "", "Value", notNumeric, -1},
        {"Main.Study.Output.Rod.r[ 0]", "", "Value", notNumeric, -1},
        {"Main.Study.Output.Rod.r[1", "", "Value", notBracketed, -1},
        {"Main.Study.Output.Rod.r]1[", "", "Value", notBracketed, -1},
        {"Main.Study.Output.Rod.r[1a]", "", nullptr, nullptr, 1},
        {"Main.Study.Output.Rod.r[2]", "Main.Study.Output.Abscissa.*", "Abscissa",
         "Abscissa selection gave too many values. Only one single KivFloat can be selected.", -1},
        {"Main.Study.Output.Rod.r[2]", "Main.Study.tEnd", "Abscissa",
         "Abscissa selection found one non-KivFloat object. Only an KivFloat can be selected.", -1},
        {"Main.Study.Output.Rod.r[2]", "Main.Study.Output.Rod.Axes", "Abscissa",
         "Abscissa selection found multi-dimensional KivFloat, only a scalar is allowed.", -1},
        {"Main.Study.Output.Rod.r[2]", "Main.Study.Output.Rod.r", "Abscissa",
         "Indices in selection does not match dimensions of the output.", -1},
        {"Main.Study.Output.Rod.r[2]", "Main.Study.Output.Rod.r[1]", nullptr, nullptr, 2},
        // An abscissa of another study gives way to the values' own time.
        {"Main.Study.Output.Rod.r[0]", "Main.Study2.Output.Abscissa.t", nullptr, nullptr, 0},
    };
    KivChartSerie& probe = Serie("Probe");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.abscissa);
        SetText(probe.GetValue(), c.value);
        SetText(probe.GetAbscissa(), c.abscissa);
        const std::string message = EvaluationMessage(*chart);
        // A null reason covers two outcomes without a message: an accepted selection with one
        // curve, and the empty selection, which is no error but leaves the series invalid. A
        // component of -1 tells them apart.
        if (c.reason == nullptr) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(probe.IsValid(), c.component >= 0);
            if (c.component >= 0) {
                ASSERT_EQ(probe.GetCurveCount(), 1);
                EXPECT_EQ(probe.GetCurve(0).component, c.component);
                EXPECT_EQ(probe.GetCurve(0).column.name, c.value) << "the text as written";
                // Row 5 is t = 0.5. The three components differ clearly there, at about 0.2577,
                // 1.1941 and 0, so one row is enough to show that the right one is plotted.
                EXPECT_NEAR(probe.GetCurve(0).column.At(5), RodCentre(0.5)[c.component], 1e-9);
            }
            continue;
        }
        EXPECT_FALSE(probe.IsValid());
        // Both checks look for parts of the message, so text around them may change, but the two
        // spaces on either side of the colon are part of what is matched.
        EXPECT_NE(message.find(std::string("Invalid series selection  :  ") + c.reason), std::string::npos)
            << message;
        EXPECT_NE(message.find(std::string("'Probe.") + c.member + "'  :  Invalid"), std::string::npos)
            << message;
        // The series before the probe were evaluated in the same pass.
        EXPECT_TRUE(Serie("Angle").IsValid());
    }
    // The abscissa of the other study was replaced by the values' own.
    EXPECT_EQ(probe.GetAbscissa().GetStringAt(0).GetView(), "Main.Study.Output.Abscissa.t");
    // This check and the one before it depend on the last row of the table being the one with the
    // abscissa of Study2; a case added behind it would change what they see. The pointers are
    // compared, so both series must share one abscissa object.
    EXPECT_EQ(probe.GetPrimaryAbscissa(), Serie("Rod").GetPrimaryAbscissa());
}

// The added variables are multiples of time, which gives series with 5, 4 and 12 curves: enough to
// go past the styles that the model defines and past the ten palette rows.
TEST_F(KivChartSerieTest, EveryCurveGetsAColourThicknessAndStyleFromWhatTheModelDefines) {
    ASSERT_NO_FATAL_FAILURE(LoadPendulum(
        "      KivChartSerie Five = { Value = \"Main.Study.Output.Five\"; Lines.RGB = {{1, 0, 0}, {0, 1, "
        "0}}; };\n"
        "      KivChartSerie Four = { Value = \"Main.Study.Output.Four\"; Lines.Thickness = {1.5}; };\n"
        "      KivChartSerie Twelve = { Value = \"Main.Study.Output.Twelve\"; };\n",
        "  Main.Study = {\n"
        "    KivVector Five = Main.Study.t * {1, 2, 3, 4, 5};\n"
        "    KivVector Four = Main.Study.t * {1, 2, 3, 4};\n"
        "    KivVector Twelve = Main.Study.t * {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};\n"
        "  };\n"));
    ASSERT_NO_FATAL_FAILURE(RunKinematics());
    const auto palette = [](int row) {
        return std::vector<double>{kPalette[row][0] / 255.0, kPalette[row][1] / 255.0,
                                   kPalette[row][2] / 255.0};
    };
    // Copies the three numbers behind the pointer, so that EXPECT_EQ compares colours and not
    // addresses.
    const auto colour = [](const double* rgb) { return std::vector<double>(rgb, rgb + 3); };
    struct Case {
        const char* serie;
        std::vector<std::vector<double>> lines; // the line colour of each curve
        std::vector<double> thickness;
    };
    // Five defines two colours, and its third curve goes on with palette row 2, not row 0. Four
    // defines one thickness, which holds for all its curves. Twelve runs past the palette, so
    // curve 10 starts again at row 0 and curve 11 takes row 1.
    const Case cases[] = {
        {"Five", {{1, 0, 0}, {0, 1, 0}, palette(2), palette(3), palette(4)}, {2, 2, 2, 2, 2}},
        {"Four", {palette(0), palette(1), palette(2), palette(3)}, {1.5, 1.5, 1.5, 1.5}},
        {"Twelve",
         {palette(0), palette(1), palette(2), palette(3), palette(4), palette(5), palette(6), palette(7),
          palette(8), palette(9), palette(0), palette(1)},
         std::vector<double>(12, 2.0)},
    };
    // A second evaluation completes the styles afresh from what the model defines.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(EvaluationMessage(*chart), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.serie);
            const KivChartSerie& serie = Serie(c.serie);
            ASSERT_TRUE(serie.IsValid());
            ASSERT_EQ(serie.GetCurveCount(), static_cast<int>(c.lines.size()));
            for (int k = 0; k < serie.GetCurveCount(); ++k) {
                SCOPED_TRACE(k);
                EXPECT_EQ(colour(serie.GetCurveLineRGB(k)), c.lines[static_cast<std::size_t>(k)]);
                // No series here defines a surface colour, and the surface then takes the colour
                // of the line.
                EXPECT_EQ(colour(serie.GetCurveSurfaceRGB(k)), c.lines[static_cast<std::size_t>(k)]);
                EXPECT_EQ(serie.GetCurveThickness(k), c.thickness[static_cast<std::size_t>(k)]);
                EXPECT_EQ(serie.GetCurveLineStyle(k), KivEnumConstants::LineStyleFull()->GetValue());
                EXPECT_EQ(serie.GetCurveMarkerStyle(k), KivEnumConstants::PointStyleBox()->GetValue());
                EXPECT_EQ(serie.GetCurveMarkerSize(k), 0.03);
                EXPECT_EQ(serie.GetCurveMarkerSkip(k), 0);
                // Row 4 is t = 0.4 and component k is (k + 1) * t, so curve 2 reads 1.2.
                EXPECT_NEAR(serie.GetCurve(k).column.At(4), 0.4 * (k + 1), 1e-12);
            }
        }
    }

    // A title equal to a sibling's gets "_" until it is unique.
    KivChartSerieTitle& title = Serie("Four").GetTitle();
    // No title is set for the series Five, yet its name already counts as taken.
    title.AssignFromText("Five", 0, 3);
    EXPECT_EQ(title.GetStringAt(0).GetView(), "Five_");
    // Now both "Five" and "Five_" are taken, so two underscores are needed.
    Serie("Twelve").GetTitle().AssignFromText("Five", 0, 3);
    EXPECT_EQ(Serie("Twelve").GetTitle().GetStringAt(0).GetView(), "Five__");
    // A free title is stored as given, and the underscores of the earlier one are dropped.
    Serie("Twelve").GetTitle().AssignFromText("Six", 0, 3);
    EXPECT_EQ(Serie("Twelve").GetTitle().GetStringAt(0).GetView(), "Six");
}

// A parameter study over two design variables gives its measure two abscissae, which makes the
// series three-dimensional. No study is run first: the linking has to work without recorded rows.
TEST_F(KivChartSerieTest, LinkedCursorsOfThreeDimensionalSeriesMoveTogether) {
    ASSERT_NO_FATAL_FAILURE(
        LoadPendulum("      KivChartSerie G1 = { Value = \"Main.Grid.Output.M.Val\"; };\n"
                     "      KivChartSerie G2 = { Value = \"Main.Grid.Output.M.Val\"; };\n"
                     "      KivChartSerie G3 = { Value = \"Main.Grid.Output.M.Val\"; };\n",
                     "  KivVar P = 1.0;\n"
                     "  KivVar Q = 2.0;\n"
                     "  KivParamStudy Grid = {\n"
                     "    Analysis = { KivOperation &K = Main.Study.Kinematics; };\n"
                     "    KivDesVar A = { Val = Main.P; Min = 1; Max = 2; };\n"
                     "    KivDesVar B = { Val = Main.Q; Min = 2; Max = 3; };\n"
                     "    KivDesMeasure M = { Val = Main.P + Main.Q; };\n"
                     "    nStep = {2, 3};\n"
                     "  };\n"));
    EXPECT_FALSE(chart->Uses3D()) << "no series evaluated yet";
    ASSERT_EQ(EvaluationMessage(*chart, true), "");
    KivChartCursor& g1 = Serie("G1").GetCursor();
    KivChartCursor& g2 = Serie("G2").GetCursor();
    KivChartCursor& g3 = Serie("G3").GetCursor();
    for (const char* name : {"G1", "G2", "G3"}) {
        SCOPED_TRACE(name);
        // One abscissa for each design variable. The model text leaves the second abscissa empty,
        // so the evaluation must have filled it in.
        EXPECT_EQ(Serie(name).GetAbscissaCount(), 2);
        EXPECT_FALSE(Serie(name).GetAbscissa2().GetStringAt(0).GetView().empty());
    }
    // The links form a star and not a chain: the earlier cursors point straight at the last
    // three-dimensional series, whose own link stays null.
    EXPECT_EQ(g1.GetLink(), &g3);
    EXPECT_EQ(g2.GetLink(), &g3);
    EXPECT_EQ(g3.GetLink(), nullptr);
    EXPECT_EQ(Serie("Rod").GetCursor().GetLink(), nullptr) << "a 2-D series links to none";
    EXPECT_TRUE(chart->Uses3D());

    KivChartCursor* cursors[] = {&g1, &g2, &g3};
    // The value grows with each move, from 1 to 6, so a cursor that was not moved along still
    // holds an older number and cannot pass by chance.
    int value = 1;
    for (KivChartCursor* moved : cursors)
        for (int i = 0; i < 2; ++i, ++value) {
            SCOPED_TRACE(value);
            EXPECT_TRUE(moved->SetDataIndex(i, value));
            for (KivChartCursor* cursor : cursors)
                EXPECT_EQ(cursor->GetDataIndex(i), value);
        }
    // Two abscissae leave just the indices 0 and 1 to set; a third is refused by the return value.
    EXPECT_FALSE(g1.SetDataIndex(2, 7));

    // Without linking every cursor is on its own again.
    ASSERT_EQ(EvaluationMessage(*chart, false), "");
    EXPECT_EQ(g1.GetLink(), nullptr);
    // The moves above went up to 6, so a 9 in g1 could only have come through a link.
    g3.SetDataIndex(0, 9);
    EXPECT_NE(g1.GetDataIndex(0), 9);
    // A 2-D chart is never drawn in 3-D.
    chart->GetStyle().GetStyle().SetValue(KivChartStyle::CartesianChart2D);
    // The grid series still have two abscissae here, so the chart's style alone decides.
    EXPECT_FALSE(chart->Uses3D());
}

TEST_F(KivChartSerieTest, TheDumpWritesEverySeriesAsADeclarationAndTheChartLoadsBack) {
    // This series sets its own abscissa, colour and thickness, so the round trip also covers
    // values that differ from the defaults.
    const std::string styled = "      KivChartSerie Styled = { Value = \"Main.Study.Output.Rod.r[0]\";\n"
                               "        Abscissa = \"Main.Study.Output.Rod.r[2]\";\n"
                               "        Lines.RGB = {{0.5, 0.25, 1}}; Lines.Thickness = {3}; };\n";
    ASSERT_NO_FATAL_FAILURE(LoadPendulum(styled));
    ASSERT_NO_FATAL_FAILURE(RunKinematics());
    ASSERT_EQ(EvaluationMessage(*chart), "");
    const std::vector<std::string> names = {"Rod", "RodY", "Angle", "Styled"};

    // "Dump" (print) writes each series as its declaration.
    const std::size_t before = log.Text().size();
    ASSERT_EQ(chart->RunClassOperation(ACollectedStr::Collect("Dump"), nullptr, nullptr), 1);
    // The load and the run may have written to the log too; only what was added by the operation
    // is searched.
    const std::string dump = log.Text().substr(before);
    for (const std::string& name : names)
        EXPECT_NE(dump.find("KivChartSerie " + name + " = {...};"), std::string::npos) << name << "\n"
                                                                                       << dump;

    // The chart written as model text declares the same series again.
    ModelTextOptions options;
    options.expandFolders = 1;
    options.value = 1;
    options.skipDenied = 1;
    std::ostringstream written;
    chart->WriteModelText(written, 1, options);
    std::string declaration = written.str();
    const std::size_t name = declaration.find("Chart = ");
    ASSERT_NE(name, std::string::npos) << declaration;
    // The text goes back into a model that has its own Chart, so the copy needs another name. The
    // 8 is the length of "Chart = ", and the replacement puts in the class as well.
    declaration.replace(name, 8, "KivChart Copy = ");
    for (const std::string& serie : names)
        EXPECT_NE(declaration.find("KivChartSerie " + serie + " =\n"), std::string::npos) << declaration;
    // The first model is closed before the second load, which sets chart again; objects looked up
    // earlier must not be used from here on.
    Close();
    ASSERT_NO_FATAL_FAILURE(LoadPendulum(styled, declaration));
    RunKinematics();
    auto* copy = dynamic_cast<KivChart*>(Find("Copy"));
    ASSERT_NE(copy, nullptr);
    // Each chart evaluates just its own series, so copy and original need a call each before they
    // can be compared.
    ASSERT_EQ(EvaluationMessage(*copy), "");
    ASSERT_EQ(EvaluationMessage(*chart), "");
    for (const std::string& serie : names) {
        SCOPED_TRACE(serie);
        const KivChartSerie& original = Serie(serie);
        auto* loaded = dynamic_cast<KivChartSerie*>(Find(("Copy.Series." + serie).c_str()));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetValue().GetStringAt(0).GetView(), original.GetValue().GetStringAt(0).GetView());
        EXPECT_EQ(loaded->GetAbscissa().GetStringAt(0).GetView(),
                  original.GetAbscissa().GetStringAt(0).GetView());
        ASSERT_TRUE(loaded->IsValid());
        ASSERT_EQ(loaded->GetCurveCount(), original.GetCurveCount());
        for (int k = 0; k < loaded->GetCurveCount(); ++k) {
            // The colours come as bare pointers, so each is copied into a vector to compare the
            // three numbers.
            EXPECT_EQ(std::vector<double>(loaded->GetCurveLineRGB(k), loaded->GetCurveLineRGB(k) + 3),
                      std::vector<double>(original.GetCurveLineRGB(k), original.GetCurveLineRGB(k) + 3));
            EXPECT_EQ(loaded->GetCurveThickness(k), original.GetCurveThickness(k));
            EXPECT_EQ(loaded->GetCurve(k).column.name, original.GetCurve(k).column.name);
        }
    }
    // Copy and original would also agree if both had lost their settings, so the values are
    // checked against the model text too.
    EXPECT_EQ(Serie("Styled").GetCurveThickness(0), 3.0);
    EXPECT_EQ(Serie("Styled").GetCurveLineRGB(0)[1], 0.25);
}

} // namespace
