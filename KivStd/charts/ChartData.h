#pragma once
// What a chart reads from its evaluated series to lay itself out and to export its data: per
// series its columns (abscissas first, then curves) as views of the recorded rows, and the
// computations on them: the data extents of the axes, the text table and the plotting script.

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// One column of a series: the value of row r is at data + r * stride.
struct ChartColumn {
    std::string name;
    const double* data = nullptr;
    std::ptrdiff_t stride = 1;
    // 0 or 1 for the primary or secondary abscissa, -1 for a curve.
    int abscissaIndex = -1;
    double At(int row) const { return data[row * stride]; }
};

// A valid series as the layout and the exports read it.
struct ChartSeriesData {
    std::string title;
    int rows = 0;
    int abscissaCount = 0;
    // The abscissa columns, then the curve columns.
    std::vector<ChartColumn> columns;
    // The line colour of each curve.
    std::vector<std::array<double, 3>> colours;
    // Whether the study wrote a row in its current run; null: every row counts.
    bool (*isRecorded)(const void* context, int row) = nullptr;
    const void* recordedContext = nullptr;
    // The number of abscissa outputs of the series' study, and for a study of two the grid of
    // its states (gridRows by gridColumns rows); 0 when unknown.
    int studyAbscissaCount = 0;
    int gridRows = 0;
    int gridColumns = 0;

    const ChartColumn& Abscissa(int j) const { return columns[static_cast<std::size_t>(j)]; }
    const ChartColumn& Curve(int k) const { return columns[static_cast<std::size_t>(abscissaCount + k)]; }
    int CurveCount() const { return static_cast<int>(columns.size()) - abscissaCount; }
    bool IsRecorded(int row) const { return isRecorded == nullptr || isRecorded(recordedContext, row); }
};

// The data minimum and maximum of each axis (0 and 1 the abscissas, 2 the values) over the
// recorded rows of the series. When there are several curves, a flat curve (constant, or
// varying by less than 0.5 % of all values' span) on the top or bottom of the value range is
// kept off that edge: the range grows until the curve lies at 90 % or 10 % of it. An axis
// without data keeps the largest double as its minimum and the lowest as its maximum.
void ComputeChartDataExtents(const std::vector<ChartSeriesData>& series, std::array<double, 3>& dataMin,
                             std::array<double, 3>& dataMax);

// The plotted range, unit and title of each axis, as the plotting script sets them, and the
// colours the script gives a curve whose own colour an earlier curve already has.
struct ChartScriptAxes {
    std::array<double, 3> min{}, max{}, unit{};
    // Empty: the axis is left without a label.
    std::array<std::string, 3> title{};
    std::vector<std::array<double, 3>> spareColours{};
};

// How the numbers of a text table are written: with a decimal point whatever the stream's locale
// (the files and every exchange with programs), or with the decimal separator of the stream's own
// locale (the clipboard, which the user pastes into programs of the user's locale).
enum class ChartTextNumbers : int { DecimalPoint = 0, StreamDecimalSeparator = 1 };

// The text table of the series (see KivChart::ExportDataText).
void WriteChartDataText(std::ostream& out, const std::vector<ChartSeriesData>& series,
                        std::string_view separator, bool useUserLocale,
                        ChartTextNumbers numbers = ChartTextNumbers::DecimalPoint);
// The plotting script of the series (see KivChart::ExportPythonScript).
void WriteChartPythonScript(std::ostream& out, const std::vector<ChartSeriesData>& series,
                            const ChartScriptAxes& axes);
