// The chart's data computations on hand-made columns: the data extents with flat curves and rows
// of a restarted run, the text table read back by numpy, and the plotting script run by
// matplotlib (2-D lines, 3-D lines and the wireframes of a two-parameter grid).

#include "KivStd/charts/ChartData.h"

#include "KivStd/tests/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using charttest::CheckScript;
using charttest::JsonList;
using charttest::Lines;
using charttest::ScratchFolder;
using charttest::Split;

// Columns of one series kept alive with it.
struct SerieColumns {
    // The series that Data returns points into these vectors, so they must be neither resized nor
    // destroyed while it is in use. Data needs at least one abscissa, and every other column must
    // be at least as long as the first abscissa, whose length becomes the row count.
    std::vector<std::vector<double>> abscissas, curves;
    // Builds the series in the order abscissas, then curves. An abscissa column carries its index
    // as the last field and a curve column carries -1. Nothing is copied but names and colours:
    // the columns hold raw pointers into this object, and so does the context of the recorded
    // check, so the object must stay alive at the same address.
    ChartSeriesData Data(const std::string& title, int recordedRows = -1) {
        ChartSeriesData serie;
        serie.title = title;
        serie.abscissaCount = static_cast<int>(abscissas.size());
        serie.rows = static_cast<int>(abscissas.front().size());
        for (std::size_t j = 0; j < abscissas.size(); ++j)
            serie.columns.push_back({"t" + std::to_string(j), abscissas[j].data(), 1, static_cast<int>(j)});
        for (std::size_t k = 0; k < curves.size(); ++k) {
            serie.columns.push_back({title + "[" + std::to_string(k) + "]", curves[k].data(), 1, -1});
            // The colour depends only on k, so the first curves of all series made here share (0,
            // 0.5, 1) and the second ones share (0.1, 0.5, 0.9). The script tests need these
            // clashes to see a repeated colour replaced.
            serie.colours.push_back({0.1 * static_cast<double>(k), 0.5, 1.0 - 0.1 * static_cast<double>(k)});
        }
        // A negative count leaves the recorded check unset. With a count of 5, the rows 0 to 4
        // report as recorded and row 5 onwards does not.
        if (recordedRows >= 0) {
            recorded = recordedRows;
            serie.isRecorded = [](const void* context, int row) {
                return row < *static_cast<const int*>(context);
            };
            serie.recordedContext = &recorded;
        }
        return serie;
    }
    // The recorded check reads this member through its context pointer at the time of the call. A
    // later Data call with another non-negative count therefore also changes what an earlier
    // returned series reports.
    int recorded = 0;
};

std::string SeriesScript(const std::vector<ChartSeriesData>& series, const ChartScriptAxes& axes) {
    std::ostringstream script;
    WriteChartPythonScript(script, series, axes);
    return script.str();
}

// Each time is the product i * dt and not a running sum, so rounding errors do not add up. The
// values are then the same doubles as numpy's arange(n) * dt, and 3 * 0.1 gives the
// 0.30000000000000004 that the script test expects as text.
std::vector<double> Times(int n, double dt) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i)
        t.push_back(i * dt);
    return t;
}

// The parameter is a plain function pointer, so only lambdas without captures can be passed.
std::vector<double> Apply(const std::vector<double>& t, double (*f)(double)) {
    std::vector<double> v;
    for (const double x : t)
        v.push_back(f(x));
    return v;
}

// A flat curve lying on the edge of the common range pushes that edge out until the curve sits a
// tenth of the new range inside it. With a ramp over 0 to 10 and a constant 10, the maximum
// becomes 10 / 0.9 = 11.11, and 10 is then at 90 % of the height. A flat curve inside the range,
// or one that is the only curve, changes nothing.
TEST(ChartData, ExtentsKeepFlatCurvesOffTheEdgesOfSeveralCurves) {
    const std::vector<double> t = Times(11, 0.1);
    const auto ramp = Apply(t, [](double x) { return 10.0 * x; });
    const auto top = Apply(t, [](double) { return 10.0; });
    const auto middle = Apply(t, [](double) { return 5.0; });
    // A curve that varies by less than 0.5 % of all values' span counts as flat.
    const auto almostTop = Apply(t, [](double x) { return 10.0 - 0.001 * x; });
    // For the constants 10 and 5 both edges move, the top one first: 5 + 5 / 0.9 = 10.556. The
    // lower edge is then computed from that widened top, 10.556 - 5.556 / 0.9 = 4.383, so the
    // order of the two steps shows in the expected numbers.
    const double widenedTop = 5.0 + 5.0 / 0.9;
    struct Case {
        const char* name;
        std::vector<const std::vector<double>*> curves;
        int recordedRows;
        double valueMin, valueMax, timeMax;
    };
    const Case cases[] = {
        {"constant on top", {&ramp, &top}, -1, 0, 10 / 0.9, 1},
        {"nearly constant on top", {&ramp, &almostTop}, -1, 0, (10 - 0.0) / 0.9, 1},
        {"constant inside", {&ramp, &middle}, -1, 0, 10, 1},
        {"single curve", {&top}, -1, 10, 10, 1},
        {"two constants", {&top, &middle}, -1, widenedTop - (widenedTop - 5.0) / 0.9, widenedTop, 1},
        // a restarted run has rewritten rows 0 to 4 only
        {"restarted", {&ramp}, 5, 0, 4, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized before the loop, because each series keeps pointers into its element; growing the
        // vector inside the loop would move the elements and leave the recorded contexts dangling.
        std::vector<SerieColumns> keep(c.curves.size());
        std::vector<ChartSeriesData> series;
        for (std::size_t s = 0; s < c.curves.size(); ++s) {
            keep[s].abscissas = {t};
            keep[s].curves = {*c.curves[s]};
            series.push_back(keep[s].Data("S", c.recordedRows));
        }
        // The zeros passed in must not take part in the result: the second dimension comes back as
        // the empty range max to lowest, which merging into the zeros could not give.
        std::array<double, 3> dataMin{}, dataMax{};
        ComputeChartDataExtents(series, dataMin, dataMax);
        EXPECT_NEAR(dataMin[0], 0.0, 1e-12);
        EXPECT_NEAR(dataMax[0], c.timeMax, 1e-12);
        EXPECT_NEAR(dataMin[2], c.valueMin, 1e-12);
        // the nearly constant curve's maximum is 10 at t = 0
        EXPECT_NEAR(dataMax[2], c.valueMax, 1e-12);
        // no series has a secondary abscissa
        EXPECT_EQ(dataMin[1], std::numeric_limits<double>::max());
        EXPECT_EQ(dataMax[1], std::numeric_limits<double>::lowest());
    }
}

TEST(ChartData, TheTableAlignsEveryCellAndReadsBackWithNumpy) {
    const std::vector<double> t = Times(11, 0.1);
    SerieColumns knee{{t}, {Apply(t, [](double x) { return std::sin(3.0 * x); })}};
    SerieColumns vector{{t},
                        {Apply(t, [](double x) { return -x; }), Apply(t, [](double x) { return 1e5 * x; })}};
    // Four rows against the eleven of the other series, so that the table has to fill the rest of
    // these two columns.
    SerieColumns shorter{{Times(4, 0.5)}, {Apply(Times(4, 0.5), [](double x) { return -2.0 * x; })}};
    const std::vector<ChartSeriesData> series = {knee.Data("Knee"), vector.Data("V"), shorter.Data("Short")};

    std::ostringstream out;
    WriteChartDataText(out, series, ",", false);
    const std::vector<std::string> lines = Lines(out.str());
    // Three heading lines (titles, kinds, column names) and one line per row of the longest
    // series.
    ASSERT_EQ(lines.size(), 3u + 11u) << out.str();
    // A title stands over the first column of its series and the series' other columns get empty
    // cells, so this line has seven cells like the rows below it.
    EXPECT_EQ(lines[0], "Knee,,V,,,Short,");
    EXPECT_EQ(lines[1], "AXIS0,OUTPUT,AXIS0,OUTPUT,OUTPUT,AXIS0,OUTPUT");
    EXPECT_EQ(lines[2], "t0,Knee[0],t0,V[0],V[1],t0,Short[0]");
    EXPECT_EQ(lines[3].substr(0, 23), " 0.000000000000000e+00,");
    // A cell is 22 characters wide: a sign or blank, one digit, the point, 15 decimals and an
    // exponent of four characters. A series that has run out of rows writes blanks of the same
    // width, which keeps the columns aligned.
    const std::string blank(22, ' ');
    for (std::size_t r = 3; r < lines.size(); ++r) {
        const std::vector<std::string> cells = Split(lines[r], ',');
        ASSERT_EQ(cells.size(), 7u) << lines[r];
        for (const std::string& cell : cells)
            EXPECT_EQ(cell.size(), 22u) << "'" << cell << "'";
        const bool shortRow = r - 3 < 4;
        EXPECT_EQ(cells[5] == blank, !shortRow) << lines[r];
        EXPECT_EQ(cells[6] == blank, !shortRow) << lines[r];
        // negative numbers take their minus sign in place of the blank
        if (r > 3) {
            EXPECT_EQ(cells[3][0], '-') << lines[r];
        }
    }

    // numpy reads the two first series' columns back (the last one is cut short).
    ScratchFolder folder;
    std::ostringstream firstTwo;
    WriteChartDataText(firstTwo, {knee.Data("Knee"), vector.Data("V")}, ",", false);
    filetest::WriteFile(folder.path / "table.csv", firstTwo.str());
    // The Python code uses single quotes only, since the shell argument is enclosed in double
    // quotes. The tolerance is relative to the largest value of the whole table, 1e5, and so
    // amounts to 1e-7 for every column. A failed assert prints its text to the error stream, which
    // 2>&1 brings into the output shown on failure.
    const auto result = registrytest::RunCommand(
        "/usr/bin/python3 -c \"import numpy as np; a = np.loadtxt('" + (folder.path / "table.csv").string() +
        "', delimiter=',', skiprows=3); t = np.arange(11) * 0.1; assert a.shape == (11, 5), a.shape; "
        "e = np.column_stack([t, np.sin(3 * t), t, -t, 1e5 * t]); d = abs(a - e).max(); "
        "assert d <= 1e-12 * max(1, abs(e).max()), d; print('ok')\" 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");

    // Without columns the table is the titles and two empty lines.
    std::ostringstream empty;
    WriteChartDataText(empty, {}, "\t", false);
    EXPECT_EQ(empty.str(), "\n\n\n");
}

// A locale with a decimal comma and a grouping of every three digits by ".".
class CommaNumbers : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The facet reads each character's code as a group size, so "\3" means groups of three digits,
    // whereas "3" would mean groups of 51.
    std::string do_grouping() const override { return "\3"; }
};

// Files keep the decimal point whatever the stream's locale; asked for, the numbers take the
// stream's decimal separator and nothing else of its locale, so that the cells stay as wide and
// read back as the same numbers.
TEST(ChartData, TheTableWritesTheStreamsDecimalSeparatorOnlyWhenAskedTo) {
    const std::vector<double> t = Times(3, 0.5);
    // A negative number, a zero and a number below one cover both uses of the leading character
    // and both signs of the exponent.
    SerieColumns knee{{t}, {{-1234.5, 0.0, 6.25e-2}}};
    const std::vector<ChartSeriesData> series = {knee.Data("Knee")};
    // The locale takes ownership of the facet and deletes it when the last locale using it goes,
    // so there is no delete here.
    const std::locale comma(std::locale::classic(), new CommaNumbers);

    std::ostringstream file;
    file.imbue(comma);
    WriteChartDataText(file, series, "\t", true);
    std::ostringstream clipboard;
    clipboard.imbue(comma);
    // Both streams carry the same locale, so this last argument alone accounts for the difference
    // between the two texts.
    WriteChartDataText(clipboard, series, "\t", true, ChartTextNumbers::StreamDecimalSeparator);

    const std::vector<std::string> fileLines = Lines(file.str());
    const std::vector<std::string> lines = Lines(clipboard.str());
    ASSERT_EQ(lines.size(), 6u) << clipboard.str();
    for (std::size_t r = 0; r < 3; ++r)
        EXPECT_EQ(lines[r], fileLines[r]);
    const char* const expected[][2] = {
        {" 0,000000000000000e+00", "-1,234500000000000e+03"},
        {" 5,000000000000000e-01", " 0,000000000000000e+00"},
        {" 1,000000000000000e+00", " 6,250000000000000e-02"},
    };
    for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<std::string> cells = Split(lines[3 + r], '\t');
        ASSERT_EQ(cells.size(), 2u) << lines[3 + r];
        EXPECT_EQ(cells[0], expected[r][0]);
        EXPECT_EQ(cells[1], expected[r][1]);
        // the file's line is the same with points
        std::string pointed = lines[3 + r];
        // Swapping every comma is only valid because the cells are separated by tabs; with "," as
        // separator the cell borders would change too.
        std::replace(pointed.begin(), pointed.end(), ',', '.');
        EXPECT_EQ(fileLines[3 + r], pointed);
    }
    // The stream keeps its own locale afterwards.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(clipboard.getloc()).decimal_point(), ',');
}

// Every number of the script reads back to the same double (random values need all 17 digits,
// -0.0 keeps its sign); each curve has a colour of its own and a legend entry of its series'
// title; the axes' titles label the axes.
TEST(ChartData, TheScriptDrawsTwoDimensionalCurvesInColoursOfTheirOwnWithLegendAndLabels) {
    std::mt19937 rng(52);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    const std::vector<double> t = Times(11, 0.1);
    SerieColumns first{{t}, {std::vector<double>(11)}};
    SerieColumns second{{t}, {std::vector<double>(11), std::vector<double>(11)}};
    for (auto* curves : {&first.curves, &second.curves})
        for (auto& curve : *curves)
            for (double& v : curve)
                v = value(rng);
    // The three values are extremes for number printing: negative zero, a very large number and
    // the smallest positive double, which is subnormal.
    first.curves[0][3] = -0.0;
    first.curves[0][4] = 1e300;
    first.curves[0][5] = 5e-324;
    // The first curves of both series have the colour (0, 0.5, 1): the second takes the first
    // spare colour that no curve has.
    const std::vector<ChartSeriesData> series = {first.Data("A"), second.Data("B $x$")};
    // The three arrays are lower limits, upper limits and tick spacings, each ordered as first
    // abscissa, second abscissa, value. A two-dimensional plot takes entry 0 for x and entry 2 for
    // y, so y runs from -60 to 60 with ticks every 20 and the middle entries do not appear.
    ChartScriptAxes axes{{-0.05, 0, -60}, {1.05, 1, 60}, {0.2, 0.2, 20}};
    axes.title = {"Main.Study.t", "unused", "Hinge's \\ angle \u00e9"};
    // Series B's first curve repeats A's colour and needs a spare one. The first spare is that
    // same colour, and the second is already the own colour of B's second curve, although that
    // curve is drawn later. So the third, (0.3, 0.2, 0.1), is taken. Choosing without looking
    // ahead would give two curves of B the same colour.
    axes.spareColours = {{0.0, 0.5, 1.0}, {0.1, 0.5, 0.9}, {0.3, 0.2, 0.1}};
    const std::array<double, 3> colours[3] = {{0.0, 0.5, 1.0}, {0.3, 0.2, 0.1}, {0.1, 0.5, 0.9}};
    // As JSON: matplotlib gets the dollar signs with a backslash, so that they show as written.
    const char* labels[3] = {"A", "B \\\\$x\\\\$[0]", "B \\\\$x\\\\$[1]"};

    std::ostringstream expected;
    // Seventeen significant digits identify a double uniquely, so the values in the JSON text are
    // the same doubles as the ones the script must reproduce.
    expected.precision(17);
    expected << "{\"lines\": [";
    int line = 0;
    for (const ChartSeriesData& serie : series) {
        // line runs on across the series, because the colours and labels above are listed in
        // drawing order. A's only curve is labelled with the bare title, while B's two curves get
        // an index.
        for (int k = 0; k < serie.CurveCount(); ++k, ++line) {
            expected << (line > 0 ? ", " : "") << "{\"x\": ";
            JsonList(expected, t);
            expected << ", \"y\": ";
            std::vector<double> y;
            for (int r = 0; r < serie.rows; ++r)
                y.push_back(serie.Curve(k).At(r));
            JsonList(expected, y);
            const auto& rgb = colours[line];
            expected << ", \"color\": [" << rgb[0] << ", " << rgb[1] << ", " << rgb[2] << "], \"label\": \""
                     << labels[line] << "\"}";
        }
    }
    expected << "], \"xlim\": [-0.05, 1.05], \"ylim\": [-60, 60], \"xlabel\": \"Main.Study.t\", "
                "\"ylabel\": \"Hinge's \\\\ angle \\u00e9\", \"legend\": [\"A\", \"B \\\\$x\\\\$[0]\", \"B "
                "\\\\$x\\\\$[1]\"]}";
    // The result starts with "0 " when the script ran and matched. The script's own text follows
    // after the first line, so the lines checked below are counted from there.
    const std::string result = CheckScript(SeriesScript(series, axes), expected.str());
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;
    const std::vector<std::string> lines = Lines(result.substr(result.find('\n') + 1));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "import numpy as np");
    EXPECT_EQ(lines[1], "import matplotlib.pyplot as plt");
    EXPECT_EQ(lines[2], "from mpl_toolkits.mplot3d import axes3d");
    EXPECT_EQ(lines[3], "from matplotlib.ticker import MultipleLocator, ScalarFormatter, FormatStrFormatter");
    // Numbers are written with the fewest digits that read back to the same double, and whole
    // numbers keep a ".0".
    EXPECT_EQ(lines[4], "t_0_0 = [0.0,0.1,0.2,0.30000000000000004,0.4,0.5,0.6000000000000001,"
                        "0.7000000000000001,0.8,0.9,1.0]");
    EXPECT_EQ(lines[9], "fig = plt.figure()");
    EXPECT_EQ(lines[10], "ax = fig.add_subplot(111)");
    EXPECT_EQ(lines[11], "ax.plot(t_0_0, s_0_0, color=(0.0,0.5,1.0), label='A', linewidth=1.0)");
    EXPECT_EQ(lines[12], "ax.set_xlim(left=-0.05, right=1.05)");
    EXPECT_EQ(lines[13], "ax.set_ylim(bottom=-60.0, top=60.0)");
    EXPECT_EQ(lines[14], "x_majorLocator = MultipleLocator(0.2)");
    EXPECT_EQ(lines[18], "y_majorLocator = MultipleLocator(20.0)");
    // The title is written as a Python literal in single quotes, so the apostrophe and the
    // backslash are escaped and the accented letter becomes \xe9, which keeps the line plain
    // ASCII.
    EXPECT_NE(result.find("\nax.set_ylabel('Hinge\\'s \\\\ angle \\xe9')\n"), std::string::npos) << result;
    EXPECT_EQ(lines.back(), "plt.show()");
}

// Past the spare colours a repeated colour takes one of a walk round the colour wheel, none equal
// to a colour taken before; text that is not well-formed UTF-8 still makes a script that runs.
TEST(ChartData, TheScriptGivesEveryCurveOfManySeriesAColourOfItsOwn) {
    const std::vector<double> t = Times(3, 0.5);
    // All 24 curves share just two colours. Two curves can keep theirs and one takes the single
    // spare colour, which leaves 21 that need a generated one.
    std::vector<SerieColumns> columns(12, SerieColumns{{t}, {t, t}});
    std::vector<ChartSeriesData> series;
    // The byte ff cannot occur in UTF-8, and c3 opens a two-byte sequence that the following blank
    // does not complete. Each of them is replaced by one U+FFFD, hence the two in the label
    // expected at the end.
    for (std::size_t i = 0; i < columns.size(); ++i)
        series.push_back(
            columns[i].Data(i == 0 ? std::string("bad \xff\xc3 title") : "S" + std::to_string(i)));
    ChartScriptAxes axes{{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}};
    axes.spareColours = {{1.0, 0.0, 0.0}};
    std::ostringstream script;
    WriteChartPythonScript(script, series, axes);
    // The empty expectation leaves only the demand that the script runs; the colours are compared
    // below from its text.
    const std::string result = CheckScript(script.str(), "{}");
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;
    std::vector<std::string> colours;
    for (const std::string& line : Lines(script.str()))
        if (line.rfind("ax.plot(", 0) == 0)
            colours.push_back(line.substr(line.find("color="), line.find(", label=") - line.find("color=")));
    ASSERT_EQ(colours.size(), 24u);
    // adjacent_find sees only equal neighbours, so the colours must be sorted for it to find every
    // repetition.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::adjacent_find(colours.begin(), colours.end()), colours.end()) << script.str();
    EXPECT_NE(script.str().find("label='bad \\ufffd\\ufffd title[0]'"), std::string::npos) << script.str();
}

// One series with two abscissas is enough to make the whole plot three-dimensional. The other
// series has no y coordinate, so it cannot be placed there.
TEST(ChartData, TheScriptDrawsThreeDimensionalLinesAndLeavesOutSeriesWithoutASecondAbscissa) {
    const std::vector<double> t = Times(11, 0.1);
    SerieColumns spatial{{t, Apply(t, [](double x) { return x * x; })},
                         {Apply(t, [](double x) { return std::cos(x); })}};
    SerieColumns flat{{t}, {Apply(t, [](double x) { return 2.0 * x; })}};
    const std::vector<ChartSeriesData> series = {spatial.Data("A"), flat.Data("B")};
    const ChartScriptAxes axes{{-0.05, -0.05, 0.5}, {1.05, 1.05, 1.1}, {0.2, 0.2, 0.1}};
    // The expectation lists a single line although there are two series, so drawing the second one
    // would not match.
    std::ostringstream expected;
    expected.precision(17);
    expected << "{\"lines\": [{\"x\": ";
    JsonList(expected, spatial.abscissas[0]);
    expected << ", \"y\": ";
    JsonList(expected, spatial.abscissas[1]);
    expected << ", \"z\": ";
    JsonList(expected, spatial.curves[0]);
    expected << "}], \"xlim\": [-0.05, 1.05], \"ylim\": [-0.05, 1.05], \"zlim\": [0.5, 1.1]}";
    const std::string result = CheckScript(SeriesScript(series, axes), expected.str());
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;
    EXPECT_NE(result.find("\nax = fig.add_subplot(111, projection='3d')\n"), std::string::npos) << result;
    EXPECT_NE(result.find("\nax.plot(t_0_0, t_0_1, s_0_0, color=(0.0,0.5,1.0), label='A', linewidth=1.0)\n"),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("\nax.grid(False)\n"), std::string::npos) << result;
    // The data of the series that is left out are still written as a list; only its plot call is
    // missing.
    EXPECT_NE(result.find("\ns_1_0 = ["), std::string::npos) << result;
    EXPECT_EQ(result.find("s_1_0, linewidth"), std::string::npos) << result;
}

TEST(ChartData, TheScriptDrawsAWireframePerCurveOverATwoParameterGrid) {
    // A grid of 3 values of a by 4 values of b, the last index fastest.
    constexpr int p = 3, q = 4;
    // Row g * q + h holds a = 1 + g and b = 0.5 * h, so the 12 rows run through b = 0, 0.5, 1, 1.5
    // before a moves on. The wireframe arrays are cut from the columns in this order.
    SerieColumns grid;
    grid.abscissas.assign(2, {});
    grid.curves.assign(2, {});
    for (int g = 0; g < p; ++g) {
        for (int h = 0; h < q; ++h) {
            const double a = 1.0 + g, b = 0.5 * h;
            grid.abscissas[0].push_back(a);
            grid.abscissas[1].push_back(b);
            grid.curves[0].push_back(a * b);
            grid.curves[1].push_back(a - b);
        }
    }
    ChartSeriesData serie = grid.Data("G");
    serie.studyAbscissaCount = 2;
    // The grid's 3 by 4 points match the 12 rows of the columns exactly, which drawing it
    // requires.
    serie.gridRows = p;
    serie.gridColumns = q;
    const ChartScriptAxes axes{{0.9, -0.1, -2}, {3.1, 1.6, 5}, {0.5, 0.5, 1}};

    std::ostringstream expected;
    expected.precision(17);
    expected << "{\"wireframe_colors\": [";
    for (std::size_t k = 0; k < serie.colours.size(); ++k)
        expected << (k > 0 ? ", " : "") << "[" << serie.colours[k][0] << ", " << serie.colours[k][1] << ", "
                 << serie.colours[k][2] << "]";
    expected << "], ";
    expected << "\"wireframes\": 2, \"xlim\": [0.9, 3.1], \"ylim\": [-0.1, 1.6], \"zlim\": [-2, 5], "
                "\"arrays\": {";
    const char* names[4] = {"t_np_0_0", "t_np_0_1", "s_np_0_0", "s_np_0_1"};
    const std::vector<double>* columns[4] = {&grid.abscissas[0], &grid.abscissas[1], &grid.curves[0],
                                             &grid.curves[1]};
    // Every column must come out as a nested array of p rows with q values each; row g takes the
    // elements from g * q up to (g + 1) * q.
    for (int n = 0; n < 4; ++n) {
        expected << (n > 0 ? ", " : "") << "\"" << names[n] << "\": [";
        for (int g = 0; g < p; ++g) {
            expected << (g > 0 ? ", " : "");
            JsonList(expected,
                     std::vector<double>(columns[n]->begin() + g * q, columns[n]->begin() + (g + 1) * q));
        }
        expected << "]";
    }
    expected << "}}";
    const std::string result = CheckScript(SeriesScript({serie}, axes), expected.str());
    EXPECT_EQ(result.substr(0, 2), "0 ") << result;
    EXPECT_NE(result.find("\nax.plot_wireframe(t_np_0_0, t_np_0_1, s_np_0_1, rstride=1, cstride=1, "
                          "color=(0.1,0.5,0.9), label='G[1]')\n"),
              std::string::npos)
        << result;

    // A grid larger than the rows written so far is not drawn.
    serie.gridRows = p + 1;
    std::ostringstream script;
    WriteChartPythonScript(script, {serie}, axes);
    EXPECT_EQ(script.str().find("plot_wireframe"), std::string::npos);
}

} // namespace
