#include "KivStd/charts/ChartData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

// Which rows of a series were recorded in the current run: asked once per study (the series of
// one study share the answer), kept as a mask unless every row counts.
class RecordedRows {
public:
    const std::vector<char>* For(const ChartSeriesData& serie) {
        if (serie.isRecorded == nullptr)
            return nullptr;
        for (const Entry& entry : m_entries)
            if (entry.isRecorded == serie.isRecorded && entry.context == serie.recordedContext &&
                entry.rows == serie.rows)
                return entry.all ? nullptr : &entry.mask;
        Entry entry{serie.isRecorded, serie.recordedContext, serie.rows, true, {}};
        entry.mask.resize(static_cast<std::size_t>(serie.rows));
        for (int r = 0; r < serie.rows; ++r) {
            const bool recorded = serie.IsRecorded(r);
            entry.mask[static_cast<std::size_t>(r)] = recorded ? 1 : 0;
            entry.all = entry.all && recorded;
        }
        m_entries.push_back(std::move(entry));
        return m_entries.back().all ? nullptr : &m_entries.back().mask;
    }

private:
    struct Entry {
        bool (*isRecorded)(const void*, int);
        const void* context;
        int rows;
        bool all;
        std::vector<char> mask;
    };
    std::vector<Entry> m_entries;
};

// Widens [low, high] to take in the rows of the column that the mask admits (all without one).
void Extend(const ChartColumn& column, int rows, const std::vector<char>* mask, double& low, double& high) {
    if (mask == nullptr) {
        // Four running extents, so that the comparisons of neighbouring rows need not wait on
        // each other.
        double lows[4] = {low, low, low, low};
        double highs[4] = {high, high, high, high};
        const double* data = column.data;
        const std::ptrdiff_t stride = column.stride;
        int r = 0;
        for (; r + 4 <= rows; r += 4) {
            for (int i = 0; i < 4; ++i) {
                const double v = data[(r + i) * stride];
                lows[i] = std::min(lows[i], v);
                highs[i] = std::max(highs[i], v);
            }
        }
        for (; r < rows; ++r) {
            const double v = data[r * stride];
            lows[0] = std::min(lows[0], v);
            highs[0] = std::max(highs[0], v);
        }
        low = std::min({lows[0], lows[1], lows[2], lows[3]});
        high = std::max({highs[0], highs[1], highs[2], highs[3]});
        return;
    }
    for (int r = 0; r < rows; ++r) {
        if ((*mask)[static_cast<std::size_t>(r)] == 0)
            continue;
        const double v = column.At(r);
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

// The width of a blank cell: that of 1000 in scientific notation with 15 decimals, in the
// classic or the user's locale, and one more for the blank before a number that is not negative.
std::size_t BlankCellWidth(bool useUserLocale) {
    std::ostringstream scratch;
    scratch.imbue(std::locale::classic());
    if (useUserLocale) {
        try {
            scratch.imbue(std::locale(""));
        } catch (const std::runtime_error&) {
            // A user locale the system does not know measures as the classic one.
        }
    }
    scratch << std::scientific << std::setprecision(15) << 1000.0;
    return scratch.str().size() + 1;
}

// Every export line ends with an end of line and a flush.
void EndLine(std::ostream& out) {
    out << std::endl;
}

// A number of the script as Python's repr writes it: the shortest text that reads back to the
// same double, always a float literal (so that -0.0 keeps its sign); a Python expression when it
// is not finite (Python has no literal for those).
void WriteScriptNumber(std::ostream& out, double value) {
    if (std::isnan(value)) {
        out << "float('nan')";
        return;
    }
    if (std::isinf(value)) {
        out << (value > 0 ? "float('inf')" : "-float('inf')");
        return;
    }
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    const std::string_view digits(text, static_cast<std::size_t>(written.ptr - text));
    out << digits;
    if (digits.find_first_of(".e") == std::string_view::npos)
        out << ".0";
}

// The next code point of UTF-8 text from `at` on, which moves past it; a byte that does not begin
// a well-formed sequence reads as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    int length = first < 0x80           ? 1
                 : (first >> 5) == 0x6  ? 2
                 : (first >> 4) == 0xE  ? 3
                 : (first >> 3) == 0x1E ? 4
                                        : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t code = length == 1 ? first : first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return U'\uFFFD';
    }
    at += static_cast<std::size_t>(length);
    return code;
}

// A text of the model as a Python string literal in ASCII, whatever bytes it holds.
void WriteScriptString(std::ostream& out, std::string_view text) {
    out << '\'';
    char escape[16];
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = NextCodePoint(text, at);
        if (code == U'\\' || code == U'\'')
            out << '\\' << static_cast<char>(code);
        else if (code == U'\n')
            out << "\\n";
        else if (code >= 0x20 && code < 0x7F)
            out << static_cast<char>(code);
        else {
            std::snprintf(escape, sizeof escape,
                          code < 0x100     ? "\\x%02x"
                          : code < 0x10000 ? "\\u%04x"
                                           : "\\U%08x",
                          static_cast<unsigned>(code));
            out << escape;
        }
    }
    out << '\'';
}

// A label for matplotlib, which reads a pair of dollar signs as mathematics and leaves out of the
// legend a label that begins with an underscore.
std::string PlainLabel(std::string_view text) {
    std::string label;
    if (!text.empty() && text.front() == '_')
        label += ' ';
    for (const char c : text) {
        if (c == '$')
            label += '\\';
        label += c;
    }
    return label;
}

void WriteList(std::ostream& out, const ChartColumn& column, int first, int count) {
    for (int r = first; r < first + count; ++r) {
        if (r > first)
            out << ",";
        WriteScriptNumber(out, column.At(r));
    }
}

void WriteLocator(std::ostream& out, char axis, double unit) {
    out << axis << "_majorLocator = MultipleLocator(";
    WriteScriptNumber(out, unit);
    out << ")";
    EndLine(out);
    out << axis << "_majorFormatter = ScalarFormatter()";
    EndLine(out);
    out << "ax." << axis << "axis.set_major_locator(" << axis << "_majorLocator)";
    EndLine(out);
    out << "ax." << axis << "axis.set_major_formatter(" << axis << "_majorFormatter)";
    EndLine(out);
}

void WriteLimits(std::ostream& out, const char* call, const char* lowKey, const char* highKey, double low,
                 double high) {
    out << call << "(" << lowKey;
    WriteScriptNumber(out, low);
    out << ", " << highKey;
    WriteScriptNumber(out, high);
    out << ")";
    EndLine(out);
}

void Write3DTail(std::ostream& out, const ChartScriptAxes& axes) {
    WriteLimits(out, "ax.set_xlim", "", "", axes.min[0], axes.max[0]);
    WriteLimits(out, "ax.set_ylim", "", "", axes.min[1], axes.max[1]);
    WriteLimits(out, "ax.set_zlim", "", "", axes.min[2], axes.max[2]);
    WriteLocator(out, 'x', axes.unit[0]);
    WriteLocator(out, 'y', axes.unit[1]);
    WriteLocator(out, 'z', axes.unit[2]);
    // "ax.grid(False)" is the call every matplotlib version accepts.
    for (const char* line :
         {"ax.set_frame_on(False)", "ax.grid(False)", "ax.xaxis.set_pane_color((1.0,1.0,1.0,1.0))",
          "ax.yaxis.set_pane_color((1.0,1.0,1.0,1.0))", "ax.zaxis.set_pane_color((1.0,1.0,1.0,1.0))"}) {
        out << line;
        EndLine(out);
    }
}

void WriteGrid(std::ostream& out, const std::string& name, const ChartColumn& column, int p, int q) {
    out << name << " = np.array([";
    for (int g = 0; g < p; ++g) {
        if (g > 0)
            out << ",";
        out << "[";
        WriteList(out, column, g * q, q);
        out << "]";
    }
    out << "])";
    EndLine(out);
}

} // namespace

void ComputeChartDataExtents(const std::vector<ChartSeriesData>& series, std::array<double, 3>& dataMin,
                             std::array<double, 3>& dataMax) {
    dataMin.fill(std::numeric_limits<double>::max());
    dataMax.fill(std::numeric_limits<double>::lowest());

    // Each curve's extents, and those of all values, against which a curve counts as flat.
    std::vector<std::array<double, 2>> curveExtents;
    double globalMin = std::numeric_limits<double>::max();
    double globalMax = std::numeric_limits<double>::lowest();
    RecordedRows recordedRows;
    for (const ChartSeriesData& serie : series) {
        const std::vector<char>* mask = recordedRows.For(serie);
        for (int j = 0; j < serie.abscissaCount && j < 2; ++j)
            Extend(serie.Abscissa(j), serie.rows, mask, dataMin[static_cast<std::size_t>(j)],
                   dataMax[static_cast<std::size_t>(j)]);
        for (int k = 0; k < serie.CurveCount(); ++k) {
            double low = std::numeric_limits<double>::max();
            double high = std::numeric_limits<double>::lowest();
            Extend(serie.Curve(k), serie.rows, mask, low, high);
            curveExtents.push_back({low, high});
            globalMin = std::min(globalMin, low);
            globalMax = std::max(globalMax, high);
        }
    }
    const double span = globalMax - globalMin;
    const std::size_t curveCount = curveExtents.size();
    std::vector<double> flatValues;
    for (const auto& [low, high] : curveExtents) {
        dataMin[2] = std::min(dataMin[2], low);
        dataMax[2] = std::max(dataMax[2], high);
        if (high == low || span * 0.005 > std::fabs(high - low))
            flatValues.push_back(high);
    }
    if (curveCount <= 1)
        return;
    for (const double x : flatValues) {
        double vmin = dataMin[2];
        double vmax = dataMax[2];
        const double h = std::fabs(vmax - vmin);
        if (h > 0.0) {
            const double d = 0.1 * h;
            if (x >= vmax - d)
                vmax = (x - vmin) / 0.9 + vmin;
            if (vmin + d >= x)
                vmin = vmax - (vmax - x) / 0.9;
        }
        dataMin[2] = vmin;
        dataMax[2] = vmax;
    }
}

void WriteChartDataText(std::ostream& out, const std::vector<ChartSeriesData>& series,
                        std::string_view separator, bool useUserLocale, ChartTextNumbers numbers) {
    const std::size_t blankWidth = BlankCellWidth(useUserLocale);
    std::size_t columnCount = 0;
    int rowCount = 0;
    for (const ChartSeriesData& serie : series) {
        columnCount += serie.columns.size();
        rowCount = std::max(rowCount, serie.rows);
    }
    // Numbers are written in the "C" locale whatever the stream's locale; asked for, the decimal
    // point becomes the separator of the stream's locale, and nothing else of that locale (no
    // digit grouping) takes part.
    const std::locale previous = out.imbue(std::locale::classic());
    const char decimalSeparator = numbers == ChartTextNumbers::StreamDecimalSeparator
                                      ? std::use_facet<std::numpunct<char>>(previous).decimal_point()
                                      : '.';

    // The separator follows every column but the last of the line.
    std::size_t column = 0;
    const auto afterColumn = [&]() {
        if (++column < columnCount)
            out << separator;
    };

    for (const ChartSeriesData& serie : series) {
        out << serie.title;
        for (std::size_t c = 0; c < serie.columns.size(); ++c)
            afterColumn();
    }
    EndLine(out);

    column = 0;
    for (const ChartSeriesData& serie : series) {
        for (const ChartColumn& c : serie.columns) {
            if (c.abscissaIndex >= 0)
                out << "AXIS" << c.abscissaIndex;
            else
                out << "OUTPUT";
            afterColumn();
        }
    }
    EndLine(out);

    column = 0;
    for (const ChartSeriesData& serie : series) {
        for (const ChartColumn& c : serie.columns) {
            out << c.name;
            afterColumn();
        }
    }
    EndLine(out);

    out << std::scientific << std::setprecision(15);
    const std::string blanks(blankWidth, ' ');
    for (int r = 0; r < rowCount; ++r) {
        column = 0;
        for (const ChartSeriesData& serie : series) {
            for (const ChartColumn& c : serie.columns) {
                if (r < serie.rows) {
                    const double value = c.At(r);
                    // A blank takes the place of the minus sign, so that every cell is as wide.
                    if (!std::signbit(value) && !std::isnan(value))
                        out << ' ';
                    if (decimalSeparator == '.') {
                        out << value;
                    } else {
                        char text[64];
                        const std::to_chars_result written =
                            std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 15);
                        std::replace(text, written.ptr, '.', decimalSeparator);
                        out.write(text, written.ptr - text);
                    }
                } else {
                    out << blanks;
                }
                afterColumn();
            }
        }
        EndLine(out);
    }
    out.imbue(previous);
}

namespace {

// The colours of the script's curves in script order: each curve keeps its own colour unless an
// earlier curve has it; then it takes the first spare colour that no curve has as its own nor
// took before, and past the spare colours one of an even walk round the colour wheel.
class ScriptColours {
public:
    ScriptColours(const std::vector<std::array<double, 3>>& spare, std::vector<std::array<double, 3>> own)
        : m_spare(spare), m_used(std::move(own)) {}
    std::array<double, 3> Take(const std::array<double, 3>& own) {
        if (std::find(m_taken.begin(), m_taken.end(), own) == m_taken.end()) {
            m_taken.push_back(own);
            return own;
        }
        std::array<double, 3> colour = own;
        for (std::size_t next = 0; Used(colour); ++next)
            colour = next < m_spare.size() ? m_spare[next] : Wheel(next - m_spare.size());
        m_taken.push_back(colour);
        m_used.push_back(colour);
        return colour;
    }

private:
    bool Used(const std::array<double, 3>& colour) const {
        return std::find(m_used.begin(), m_used.end(), colour) != m_used.end();
    }
    // Hue steps of the golden angle at a fixed saturation and value; no two are equal.
    static std::array<double, 3> Wheel(std::size_t n) {
        const double hue = std::fmod(static_cast<double>(n) * 0.6180339887498949, 1.0) * 6.0;
        const int sector = static_cast<int>(hue) % 6;
        const double f = hue - std::floor(hue);
        constexpr double v = 0.85, s = 0.65;
        const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
        }
    }

    const std::vector<std::array<double, 3>>& m_spare;
    // The curves' own colours and those handed out; the colours handed out so far.
    std::vector<std::array<double, 3>> m_used;
    std::vector<std::array<double, 3>> m_taken;
};

// The legend text of curve k of the series: its title, with the curve's index when it has
// several curves, as the chart's own legend reads; the curve's name for a series without title.
std::string CurveLabel(const ChartSeriesData& serie, int k) {
    std::string label = serie.title.empty() ? serie.Curve(k).name : serie.title;
    if (!serie.title.empty() && serie.CurveCount() > 1)
        label += "[" + std::to_string(k) + "]";
    return PlainLabel(label);
}

// ", color=(r,g,b), label='...'" of a curve.
void WriteCurveStyle(std::ostream& out, const std::array<double, 3>& rgb, const std::string& label) {
    out << ", color=(";
    WriteScriptNumber(out, rgb[0]);
    out << ",";
    WriteScriptNumber(out, rgb[1]);
    out << ",";
    WriteScriptNumber(out, rgb[2]);
    out << "), label=";
    WriteScriptString(out, label);
}

std::array<double, 3> OwnColour(const ChartSeriesData& serie, int k) {
    const auto at = static_cast<std::size_t>(k);
    return at < serie.colours.size() ? serie.colours[at] : std::array<double, 3>{0.0, 0.0, 0.0};
}

// The axes' titles as labels: x and y in two dimensions (the value axis as y), x, y and z in three.
void WriteAxisLabels(std::ostream& out, const ChartScriptAxes& axes, bool threeDimensional) {
    struct Label {
        const char* call;
        int axis;
    };
    const std::vector<Label> labels =
        threeDimensional
            ? std::vector<Label>{{"ax.set_xlabel(", 0}, {"ax.set_ylabel(", 1}, {"ax.set_zlabel(", 2}}
            : std::vector<Label>{{"ax.set_xlabel(", 0}, {"ax.set_ylabel(", 2}};
    for (const Label& label : labels) {
        const std::string& title = axes.title[static_cast<std::size_t>(label.axis)];
        if (title.empty())
            continue;
        out << label.call;
        WriteScriptString(out, PlainLabel(title));
        out << ")";
        EndLine(out);
    }
}

} // namespace

void WriteChartPythonScript(std::ostream& out, const std::vector<ChartSeriesData>& series,
                            const ChartScriptAxes& axes) {
    const std::locale previous = out.imbue(std::locale::classic());
    for (const char* line :
         {"import numpy as np", "import matplotlib.pyplot as plt", "from mpl_toolkits.mplot3d import axes3d",
          "from matplotlib.ticker import MultipleLocator, ScalarFormatter, FormatStrFormatter"}) {
        out << line;
        EndLine(out);
    }
    bool anyAbscissa2 = false;
    bool projection3D = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeriesData& serie = series[i];
        anyAbscissa2 = anyAbscissa2 || serie.abscissaCount > 1;
        projection3D = projection3D || serie.abscissaCount > 1 || serie.studyAbscissaCount >= 2;
        for (int j = 0; j < serie.abscissaCount; ++j) {
            out << "t_" << i << "_" << j << " = [";
            WriteList(out, serie.Abscissa(j), 0, serie.rows);
            out << "]";
            EndLine(out);
        }
        for (int k = 0; k < serie.CurveCount(); ++k) {
            out << "s_" << i << "_" << k << " = [";
            WriteList(out, serie.Curve(k), 0, serie.rows);
            out << "]";
            EndLine(out);
        }
    }
    out << "fig = plt.figure()";
    EndLine(out);
    out << "ax = fig.add_subplot(111" << (projection3D ? ", projection='3d'" : "") << ")";
    EndLine(out);

    std::vector<std::array<double, 3>> ownColours;
    for (const ChartSeriesData& serie : series)
        for (int k = 0; k < serie.CurveCount(); ++k)
            ownColours.push_back(OwnColour(serie, k));
    ScriptColours colours(axes.spareColours, std::move(ownColours));
    int drawn = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeriesData& serie = series[i];
        if (serie.studyAbscissaCount == 2) {
            // A wireframe per curve over the grid of the study's two parameters; a series that
            // lacks either abscissa or the grid's rows draws none.
            const int p = serie.gridRows;
            const int q = serie.gridColumns;
            if (serie.abscissaCount < 2 || p < 1 || q < 1 || static_cast<long long>(p) * q > serie.rows)
                continue;
            for (int a = 0; a < 2; ++a)
                WriteGrid(out, "t_np_" + std::to_string(i) + "_" + std::to_string(a), serie.Abscissa(a), p,
                          q);
            for (int k = 0; k < serie.CurveCount(); ++k)
                WriteGrid(out, "s_np_" + std::to_string(i) + "_" + std::to_string(k), serie.Curve(k), p, q);
            for (int k = 0; k < serie.CurveCount(); ++k) {
                out << "ax.plot_wireframe(t_np_" << i << "_0, t_np_" << i << "_1, s_np_" << i << "_" << k
                    << ", rstride=1, cstride=1";
                WriteCurveStyle(out, colours.Take(OwnColour(serie, k)), CurveLabel(serie, k));
                out << ")";
                EndLine(out);
                ++drawn;
            }
            Write3DTail(out, axes);
        } else if (anyAbscissa2) {
            // A 3-D line needs the series' own secondary abscissa.
            if (serie.abscissaCount < 2)
                continue;
            for (int k = 0; k < serie.CurveCount(); ++k) {
                out << "ax.plot(t_" << i << "_0, t_" << i << "_1, s_" << i << "_" << k;
                WriteCurveStyle(out, colours.Take(OwnColour(serie, k)), CurveLabel(serie, k));
                out << ", linewidth=1.0)";
                EndLine(out);
                ++drawn;
            }
            Write3DTail(out, axes);
        } else {
            for (int k = 0; k < serie.CurveCount(); ++k) {
                out << "ax.plot(t_" << i << "_0, s_" << i << "_" << k;
                WriteCurveStyle(out, colours.Take(OwnColour(serie, k)), CurveLabel(serie, k));
                out << ", linewidth=1.0)";
                EndLine(out);
                ++drawn;
            }
            WriteLimits(out, "ax.set_xlim", "left=", "right=", axes.min[0], axes.max[0]);
            WriteLimits(out, "ax.set_ylim", "bottom=", "top=", axes.min[2], axes.max[2]);
            WriteLocator(out, 'x', axes.unit[0]);
            WriteLocator(out, 'y', axes.unit[2]);
        }
    }
    WriteAxisLabels(out, axes, projection3D);
    if (drawn > 0) {
        out << "ax.legend()";
        EndLine(out);
    }
    out << "plt.show()";
    EndLine(out);
    out.imbue(previous);
}
