#pragma once
// What the chart's scene parts read of a series and its chart: the grid of the states its study
// has recorded so far, the rows of those states, and the chart points of their data. The chart
// point of a state is ((a - Min[0]) · S[0], (a2 - Min[1]) · S[1], (v - Min[2]) · S[2]) for its
// abscissa a, second abscissa a2 (0 without one) and value v, with the chart's laid-out axis
// minima and scales.

#include "zep/scene/ZEPTypes.h"

#include <array>
#include <vector>

class KivChart;
class KivChartSerie;
class KivObject;

namespace ZEP {

class ZEPChart;

// The recorded state grid of one series.
struct ChartSeriesGrid {
    // The series is valid, its abscissa belongs to an output folder, and the state at that
    // folder's index components has been recorded in the study's current run.
    bool hasData = false;
    // Per dimension of the study's abscissa folder: its size and the index of its last recorded
    // state (last[d] below size[d]; every index is 0 for a folder without components).
    std::vector<int> sizes;
    std::vector<int> last;
    int Dimensions() const { return static_cast<int>(last.size()); }
    // The storage row of a state: its mixed-radix number over the sizes, the last dimension
    // fastest.
    int Row(const std::vector<int>& index) const;
    // The product of the sizes after dimension d.
    int Stride(int d) const;
};

// The grid of the series' study as recorded now. A last index beyond its dimension's size, or a
// grid larger than the series' storage, leaves the series without data rather than reading past
// its rows.
ChartSeriesGrid ReadSeriesGrid(const KivChartSerie& series);

// The chart point of curve k at a storage row.
Vec3d ChartPointAt(const KivChart& chart, const KivChartSerie& series, int curve, int row);
// The line colour of curve k.
Vec3d CurveColour(const KivChartSerie& series, int curve);

// A chart point as the chart's clipping takes it, and back.
std::array<double, 3> ToChartArray(const Vec3d& point);
Vec3d FromChartArray(const std::array<double, 3>& point);

// Steps the indices of every dimension but `skip` as an odometer, the lowest fastest, each up to
// its last recorded index; false after the last combination.
bool AdvanceOthers(std::vector<int>& index, const std::vector<int>& last, int skip);

// The chart's scene object when it is a ZEPChart; null otherwise.
ZEPChart* FindSceneChart(const KivChart& chart);
// The factor on the widths and text sizes of the chart's parts: its scene object's draw scale,
// 1 when it has none.
double ChartDrawScale(const KivChart& chart);
// Whether the model that holds the object has been loaded completely. An object outside the model
// (the chart of a chart pane's document) asks the model root instead; without a model root it is
// always drawn.
bool IsModelLoaded(const KivObject& object);

} // namespace ZEP
