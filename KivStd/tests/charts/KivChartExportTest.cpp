// The chart's exports over the rows of a time study: the aligned text table read back by numpy,
// and the plotting script run by matplotlib.

#include "KivStd/tests/ChartTestSupport.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KivChartExportTest = charttest::ChartStudyTest;
using charttest::CheckScript;
using charttest::JsonList;
using charttest::Lines;
using charttest::ScratchFolder;
using charttest::Split;
using studytest::Name;

// These tests export a charted time study in two forms, a delimited text table and a Python
// plotting script, and check both through what other programs read from them as well as by their
// text. A test adds series to the fixture's chart, loads the model, runs the study and lays the
// chart out, because the exports take their rows, axis limits and titles from that state. Expected
// curves are rebuilt from the recorded outputs and handed as JSON to the script check. The last
// part replaces the drawing target of a legend sample by one that writes each call as text.
std::string ScriptOf(const KivChart& chart) {
    std::ostringstream script;
    chart.ExportPythonScript(script);
    return script.str();
}

TEST_F(KivChartExportTest, TheTableAlignsEveryCellAndReadsBackWithNumpy) {
    KivChartSerie* knee = AddSerie("S", "Main.Study.Output.Model.ramp");
    // Only this serie gets a title of its own. The first header row must then show Knee for it and
    // the serie's name, V, for the other.
    knee->GetTitle().SetStringAt(Name("Knee"), 0);
    AddSerie("V", "Main.Study.Output.Model.Seg.r");
    RunAndLayOut();

    std::ostringstream out;
    // The classic locale makes numbers formatted through this stream use a decimal point. A
    // decimal comma would be taken for the cell delimiter.
    out.imbue(std::locale::classic());
    chart->ExportDataText(out, ",", false);
    const std::vector<std::string> lines = Lines(out.str());
    // Three header rows (titles, roles, full selection paths) come before one row for each of the
    // 11 recorded steps.
    ASSERT_EQ(lines.size(), 3u + 11u) << out.str();
    // A title stands over the first column of its serie only. S fills two columns, abscissa and
    // value, and V fills four, abscissa and three elements, so the six cells are Knee, one blank,
    // V and three blanks.
    EXPECT_EQ(lines[0], "Knee,,V,,,");
    EXPECT_EQ(lines[1], "AXIS0,OUTPUT,AXIS0,OUTPUT,OUTPUT,OUTPUT");
    EXPECT_EQ(lines[2], "Main.Study.Output.Abscissa.t,Main.Study.Output.Model.ramp,"
                        "Main.Study.Output.Abscissa.t,Main.Study.Output.Model.Seg.r[0],"
                        "Main.Study.Output.Model.Seg.r[1],Main.Study.Output.Model.Seg.r[2]");
    // A cell is 22 characters: a sign place, one digit, the point, 15 decimals and a
    // four-character exponent. The 23rd character taken here is the delimiter.
    EXPECT_EQ(lines[3].substr(0, 23), " 0.000000000000000e+00,");
    for (std::size_t r = 3; r < lines.size(); ++r) {
        const std::vector<std::string> cells = Split(lines[r], ',');
        ASSERT_EQ(cells.size(), 6u) << lines[r];
        for (const std::string& cell : cells)
            EXPECT_EQ(cell.size(), 22u) << "'" << cell << "'";
        // the negative column takes its minus sign in place of the blank
        if (r > 3) {
            // The last column is -t. Row 3 holds t = 0, where a minus sign is not expected, so the
            // check begins with the row after it.
            EXPECT_EQ(cells[5][0], '-') << lines[r];
        }
    }

    ScratchFolder folder;
    const std::filesystem::path table = folder.path / "table.csv";
    filetest::WriteFile(table, out.str());
    // The expected columns are t, 10t for the ramp, t again, then t, 2t and -t for the vector. At
    // step 5 that is 0.5, 5, 0.5, 0.5, 1, -0.5. With rtol=0 the tolerance is purely absolute, and
    // 2>&1 puts a failed assertion's text into the output shown below.
    const auto result = registrytest::RunCommand(
        "/usr/bin/python3 -c \"import numpy as np; a = np.loadtxt('" + table.string() +
        "', delimiter=',', skiprows=3); t = np.arange(11) * 0.1; "
        "assert a.shape == (11, 6), a.shape; "
        "e = np.column_stack([t, 10 * t, t, t, 2 * t, -t]); "
        "assert np.allclose(a, e, rtol=0, atol=1e-12), abs(a - e).max(); print('ok')\" 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
}

TEST_F(KivChartExportTest, AShorterSerieIsPaddedWithBlankCells) {
    // A second study of 4 steps beside the study of 11.
    auto* other = new charttest::TestTimeStudy(main, "Short");
    // The lambda below keeps this pointer and reads the time through it at each evaluation, so the
    // study must outlive the output y.
    KivFloatVar* t = &other->GetTime();
    // y is -3t, and t is also passed in the list of variables the output goes with. Over four
    // steps of 0.5 it gives 0, -1.5, -3 and -4.5.
    charttest::MakeScalar(other, "y", EvalMoment::TimeVar, [t] { return -3.0 * t->Data()[0]; }, {t});
    AddSerie("S", "Main.Study.Output.Model.ramp");
    AddSerie("T", "Main.Short.Output.y");
    Load();
    study->SizeSteps(11);
    study->Run(11, 0.1);
    // The two studies are sized and run separately, with different step counts and step widths.
    // Their time columns therefore differ, and a row number stands for a different time in each
    // serie.
    other->SizeSteps(4);
    other->Run(4, 0.5);
    // The new rows are taken in by the refresh before the layout works on them; the export comes
    // last.
    chart->RefreshFrame();
    chart->UpdateLayout();

    std::ostringstream out;
    chart->ExportDataText(out, "\t", false);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u + 11u) << out.str();
    EXPECT_EQ(lines[0], "S\t\tT\t");
    EXPECT_EQ(lines[1], "AXIS0\tOUTPUT\tAXIS0\tOUTPUT");
    // Padding has the full cell width, so columns stay aligned below the end of the short serie.
    const std::string blank(22, ' ');
    for (std::size_t r = 3; r < lines.size(); ++r) {
        const std::vector<std::string> cells = Split(lines[r], '\t');
        ASSERT_EQ(cells.size(), 4u) << lines[r];
        // r starts at 3, so the unsigned subtraction cannot wrap. Rows 3 to 6 belong to both
        // series, rows 7 to 13 to the longer one alone.
        const bool shortRow = r - 3 < 4;
        // The abscissa is blanked together with the value, so no time appears without a point to
        // go with it.
        EXPECT_EQ(cells[2] == blank, !shortRow) << lines[r];
        EXPECT_EQ(cells[3] == blank, !shortRow) << lines[r];
        if (shortRow) {
            // For r = 6 this is -3 * 0.5 * 3 = -4.5, the last value of the short study.
            EXPECT_DOUBLE_EQ(std::stod(cells[3]), -3.0 * 0.5 * static_cast<double>(r - 3));
        }
    }
}

// The recorded values of an output: `count` rows of element `element` of `stride`.
std::vector<double> Recorded(KivFolder* main, const char* path, int element, int stride) {
    // The path is looked up from main, so it starts with Study, whereas the series' selections
    // start with Main. A path that leads to no KivFloat gives an empty list, not a failure.
    auto* output = dynamic_cast<KivFloat*>(main->FindMemberPath(path));
    std::vector<double> values;
    if (output == nullptr)
        return values;
    const auto& data = output->Data().ElementVector();
    // Rows lie one after another in a flat vector, so element 1 of stride 3 is found at 1, 4, 7
    // and so on. The stride must be positive or the loop would not end.
    for (std::size_t i = static_cast<std::size_t>(element); i < data.size();
         i += static_cast<std::size_t>(stride))
        values.push_back(data[i]);
    return values;
}

// Gives a JSON member without braces, a key with the pair of axis ends, for the caller to join
// with others. Seventeen significant digits are enough for a double to read back unchanged.
std::string Limits(const KivChart& chart, const char* key, int axis) {
    std::ostringstream out;
    out.precision(17);
    out << "\"" << key << "\": [" << chart.GetAxis(axis).GetMin().Data()[0] << ", "
        << chart.GetAxis(axis).GetMax().Data()[0] << "]";
    return out.str();
}

// A JSON string of plain ASCII text.
std::string Json(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Only the quote and the backslash get an escape, so a"b becomes "a\"b". Control
        // characters would pass through as they are and must not occur in the text.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Each curve in its own line colour, but the first of the vector series, whose colour the ramp
// has already: it takes the first default colour that no curve has. The recorded numbers read
// back bit for bit; the series' titles make the legend and the axes' titles the labels.
TEST_F(KivChartExportTest, TheScriptDrawsTheRecordedCurvesInColoursOfTheirOwnWithLegendAndLabels) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    AddSerie("V", "Main.Study.Output.Model.Seg.r");
    RunAndLayOut();
    const AFloatData& palette = chart->GetSeries().GetRGBdef().Data();
    // Pins the first default colour, so that a changed palette shows up here and not as a puzzling
    // difference between curves.
    ASSERT_DOUBLE_EQ(palette[0], 31 / 255.0);
    ASSERT_DOUBLE_EQ(palette[1], 119 / 255.0);
    ASSERT_DOUBLE_EQ(palette[2], 180 / 255.0);
    // A missing serie reads as an empty title, which the assertions below turn into a failure.
    const auto title = [this](const char* name) {
        auto* serie = dynamic_cast<KivChartSerie*>(chart->GetSeries().FindMember(name));
        return serie != nullptr ? std::string(serie->GetTitle().GetStringAt(0).GetView()) : std::string();
    };
    ASSERT_FALSE(title("S").empty());
    ASSERT_FALSE(title("V").empty());
    ASSERT_FALSE(Title(0).empty());
    ASSERT_FALSE(Title(2).empty());

    const std::vector<double> t = Recorded(main, "Study.Output.Abscissa.t", 0, 1);
    ASSERT_EQ(t.size(), 11u);
    struct Curve {
        const char* path;
        int element, stride, colourRow;
        std::string label;
    };
    // The ramp holds colour row 0, and elements 1 and 2 of the vector hold rows 1 and 2. Row 3 is
    // thus the first one free for element 0. The vector has three numbers per step, hence the
    // stride of 3.
    const Curve curves[] = {{"Study.Output.Model.ramp", 0, 1, 0, title("S")},
                            {"Study.Output.Model.Seg.r", 0, 3, 3, title("V") + "[0]"},
                            {"Study.Output.Model.Seg.r", 1, 3, 1, title("V") + "[1]"},
                            {"Study.Output.Model.Seg.r", 2, 3, 2, title("V") + "[2]"}};
    std::ostringstream expected;
    expected.precision(17);
    expected << "{\"lines\": [";
    std::string legend;
    for (const Curve& c : curves) {
        // The address comparison finds the first curve and leaves out its comma. It works only
        // while c is a reference into the array; a copy would have another address.
        expected << (&c == curves ? "" : ", ") << "{\"x\": ";
        JsonList(expected, t);
        expected << ", \"y\": ";
        JsonList(expected, Recorded(main, c.path, c.element, c.stride));
        // The palette is flat with three numbers per colour, so colour row 3 starts at index 9.
        expected << ", \"color\": [" << palette[3 * c.colourRow] << ", " << palette[3 * c.colourRow + 1]
                 << ", " << palette[3 * c.colourRow + 2] << "], \"label\": " << Json(c.label) << "}";
        legend += (legend.empty() ? "" : ", ") + Json(c.label);
    }
    // In two dimensions the plot's y axis is the chart's axis 2, the value axis. Axis 1, the
    // secondary abscissa, does not appear.
    expected << "], " << Limits(*chart, "xlim", 0) << ", " << Limits(*chart, "ylim", 2)
             << ", \"xlabel\": " << Json(Title(0)) << ", \"ylabel\": " << Json(Title(2)) << ", \"legend\": ["
             << legend << "]}";
    // The returned text begins with the exit status, so "0 " means that the script ran and the
    // comparison held. The rest is shown on failure.
    const std::string result = CheckScript(ScriptOf(*chart), expected.str());
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;

    std::ostringstream script;
    chart->ExportPythonScript(script);
    const std::vector<std::string> lines = Lines(script.str());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "import numpy as np");
    EXPECT_EQ(lines[3], "from matplotlib.ticker import MultipleLocator, ScalarFormatter, FormatStrFormatter");
    EXPECT_EQ(lines[4].substr(0, 15), "t_0_0 = [0.0,0.");
    EXPECT_NE(script.str().find("\nax = fig.add_subplot(111)\n"), std::string::npos);
    // List names carry the serie's index and then the curve's. The vector's third element, s_1_2,
    // is drawn against t_1_0, the list of its serie's abscissa.
    EXPECT_NE(script.str().find("\nax.plot(t_1_0, s_1_2, color=("), std::string::npos);
    EXPECT_EQ(script.str().find("projection"), std::string::npos);
    EXPECT_EQ(lines.back(), "plt.show()");
}

TEST_F(KivChartExportTest, TheScriptDrawsThreeDimensionalLinesOfSeriesWithASecondAbscissa) {
    KivChartSerie* spatial = AddSerie("A", "Main.Study.Output.Model.Seg.r[1]");
    // The second abscissa must be selected before the run and layout below, which decide from it
    // whether axis 1 takes part.
    spatial->GetAbscissa2().SetStringAt(Name("Main.Study.Output.Model.ramp"), 0);
    AddSerie("Flat", "Main.Study.Output.Model.middle");
    RunAndLayOut();
    ASSERT_TRUE(chart->IsAxisUsed(1));

    std::ostringstream expected;
    expected.precision(17);
    // One line only is expected: time on x, the second abscissa on y and the value on z. Axis 1
    // now gives ylim and axis 2 gives zlim, unlike in the flat plot.
    expected << "{\"lines\": [{\"x\": ";
    JsonList(expected, Recorded(main, "Study.Output.Abscissa.t", 0, 1));
    expected << ", \"y\": ";
    JsonList(expected, Recorded(main, "Study.Output.Model.ramp", 0, 1));
    expected << ", \"z\": ";
    JsonList(expected, Recorded(main, "Study.Output.Model.Seg.r", 1, 3));
    expected << "}], " << Limits(*chart, "xlim", 0) << ", " << Limits(*chart, "ylim", 1) << ", "
             << Limits(*chart, "zlim", 2) << "}";
    const std::string result = CheckScript(ScriptOf(*chart), expected.str());
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;
    EXPECT_NE(result.find("\nax.grid(False)\n"), std::string::npos) << result;
    EXPECT_NE(result.find("ax = fig.add_subplot(111, projection='3d')\n"), std::string::npos) << result;
    // the series without a secondary abscissa has its lists but no line
    EXPECT_NE(result.find("\ns_1_0 = ["), std::string::npos) << result;
    EXPECT_EQ(result.find("s_1_0, linewidth"), std::string::npos) << result;
}

// The class operation a macro runs: the chart laid out over what its series recorded since the
// last layout, then the script written to the file named; a file that cannot be made fails the
// operation with the system's message and leaves no script behind.
TEST_F(KivChartExportTest, TheClassOperationLaysTheChartOutAndWritesItsScript) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    Load();
    // The study runs without a refresh or layout afterwards. The operation has to do both itself,
    // or the chart would have no data below.
    study->SizeSteps(11);
    study->Run(11, 0.1);
    const ACollectedStr name = ACollectedStr::Collect("Export Python script");
    const ClassOperationEntry* operation = chart->FindClassOperation(name);
    ASSERT_NE(operation, nullptr);
    ScratchFolder folder;
    const std::filesystem::path path = folder.path / "chart.py";
    // The operation's own argument description drives the parsing. The quotes make the path a
    // string value, and the temporary string lives until the call has returned.
    const IADataList arguments = KivObject::ParseOperationArguments(
        operation->GetArguments(), ("--file=\"" + path.string() + "\"").c_str(), nullptr);
    EXPECT_EQ(chart->RunClassOperation(name, &arguments, nullptr), 1);
    ASSERT_TRUE(chart->HasData());
    // ScriptOf is called after the operation, so both texts come from the same layout and must
    // match exactly.
    EXPECT_EQ(filetest::ReadFile(path), ScriptOf(*chart));
    EXPECT_NE(filetest::ReadFile(path).find("\ns_0_0 = [0.0,"), std::string::npos)
        << filetest::ReadFile(path);

    // The parent folder is never made, so opening the file fails whatever rights the user has.
    const std::filesystem::path unwritable = folder.path / "no-folder" / "chart.py";
    const IADataList bad = KivObject::ParseOperationArguments(
        operation->GetArguments(), ("--file=\"" + unwritable.string() + "\"").c_str(), nullptr);
    EXPECT_THROW(chart->RunClassOperation(name, &bad, nullptr), AUsrIO::AStdUsrMsg);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

} // namespace

namespace {

// Records what a legend sample draws.
class RecordingDrawer : public KivChartLegendSampleDrawer {
public:
    // The stream's default format writes 0.0 as 0 and keeps six significant digits. Expected texts
    // must be formatted the same way to compare equal.
    void DrawLine(double x0, double x1, double y, double depth, const double* rgb, double thickness,
                  int lineStyle) override {
        out << "line " << x0 << " " << x1 << " " << y << " " << depth << " rgb " << rgb[0] << " " << rgb[1]
            << " " << rgb[2] << " width " << thickness << " style " << lineStyle << "\n";
    }
    void DrawMarker(double x, double y, double depth, const double* rgb, int markerStyle) override {
        out << "marker " << x << " " << y << " " << depth << " rgb " << rgb[0] << " " << rgb[1] << " "
            << rgb[2] << " style " << markerStyle << "\n";
    }
    std::ostringstream out;
};

// The legend sample of a value row: its line in the row's colour, width and style, its marker in
// the middle when markers show, nothing for a row the evaluation did not give or without lines.
TEST_F(KivChartExportTest, TheLegendSampleDrawsTheRowsLineAndMarker) {
    KivChartSerie* serie = AddSerie("V", "Main.Study.Output.Model.Seg.r");
    RunAndLayOut();
    ASSERT_EQ(serie->GetCurveCount(), 3);
    const double* rgb = serie->GetCurveLineRGB(1);
    // The colour goes through a stream with the same default format as the drawer's, so rounding
    // to six digits agrees on both sides.
    std::ostringstream colour;
    colour << rgb[0] << " " << rgb[1] << " " << rgb[2];

    serie->GetPointMarkers().GetVisible().SetOn(false);
    RecordingDrawer plain;
    // The sample starts at x = -0.8 and is 1.6 wide, so its line ends at 0.8.
    serie->DrawLegendSample(plain, 1, -0.8, 0.25, 0.0, 1.6);
    // The thickness is cast to int because std::to_string of a double would write six decimals,
    // where the drawer's stream writes a whole number without any.
    EXPECT_EQ(plain.out.str(), "line -0.8 0.8 0.25 0 rgb " + colour.str() + " width " +
                                   std::to_string(static_cast<int>(serie->GetCurveThickness(1))) + " style " +
                                   std::to_string(serie->GetCurveLineStyle(1)) + "\n");

    serie->GetPointMarkers().GetVisible().SetOn(true);
    RecordingDrawer marked;
    serie->DrawLegendSample(marked, 1, -0.8, 0.25, 0.0, 1.6);
    // The marker sits at -0.8 + 1.6 / 2 = 0. A search is used instead of equality, since the line
    // is drawn into the same text.
    EXPECT_NE(marked.out.str().find("marker 0 0.25 0 rgb " + colour.str() + " style " +
                                    std::to_string(serie->GetCurveMarkerStyle(1))),
              std::string::npos)
        << marked.out.str();

    serie->GetLines().GetVisible().SetOn(false);
    serie->GetPointMarkers().GetVisible().SetOn(false);
    // Rows -1 and 3 lie just outside the three curves 0 to 2. Row 1 exists, but with lines and
    // markers both hidden it leaves nothing to draw.
    for (const int row : {-1, 1, 3}) {
        RecordingDrawer none;
        serie->DrawLegendSample(none, row, -0.8, 0.25, 0.0, 1.6);
        EXPECT_EQ(none.out.str(), "") << row;
    }
}

} // namespace
