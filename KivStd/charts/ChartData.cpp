#include "KivStd/charts/ChartData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// A number of the script in the stream's format, or as a Python expression when it is not finite
// (Python has no literal for those).
void WriteScriptNumber(std::ostream& out, double value) {
    if (std::isnan(value))
        out << "float('nan')";
    else if (std::isinf(value))
        out << (value > 0 ? "float('inf')" : "-float('inf')");
    else
        out << value;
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
                    << ", rstride=1, cstride=1)";
                EndLine(out);
            }
            Write3DTail(out, axes);
        } else if (anyAbscissa2) {
            // A 3-D line needs the series' own secondary abscissa.
            if (serie.abscissaCount < 2)
                continue;
            for (int k = 0; k < serie.CurveCount(); ++k) {
                out << "ax.plot(t_" << i << "_0, t_" << i << "_1, s_" << i << "_" << k << ", linewidth=1.0)";
                EndLine(out);
            }
            Write3DTail(out, axes);
        } else {
            for (int k = 0; k < serie.CurveCount(); ++k) {
                const std::array<double, 3>& rgb = serie.colours[static_cast<std::size_t>(k)];
                out << "ax.plot(t_" << i << "_0, s_" << i << "_" << k << ", color=(";
                WriteScriptNumber(out, rgb[0]);
                out << ",";
                WriteScriptNumber(out, rgb[1]);
                out << ",";
                WriteScriptNumber(out, rgb[2]);
                out << "), linewidth=1.0)";
                EndLine(out);
            }
            WriteLimits(out, "ax.set_xlim", "left=", "right=", axes.min[0], axes.max[0]);
            WriteLimits(out, "ax.set_ylim", "bottom=", "top=", axes.min[2], axes.max[2]);
            WriteLocator(out, 'x', axes.unit[0]);
            WriteLocator(out, 'y', axes.unit[2]);
        }
    }
    out << "plt.show()";
    EndLine(out);
    out.imbue(previous);
}
