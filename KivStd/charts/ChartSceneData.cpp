/*
 * Turns a series' recorded study states into what scene parts draw. ReadSeriesGrid takes the sizes
 * and last indices from the output folder of the primary abscissa and sets hasData only once every
 * check has passed. Row and Stride then map state indices to storage rows, AdvanceOthers walks the
 * indices, and ChartPointAt scales a row's values with the chart's current axis minima and scales,
 * so the layout has to be computed first.
 */
#include "KivStd/charts/ChartSceneData.h"

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

namespace ZEP {

int ChartSeriesGrid::Row(const std::vector<int>& index) const {
    long long row = 0;
    // With sizes {3, 4} and index {1, 2} the row goes 0, 1, then 1 * 4 + 2 = 6. Without dimensions
    // it stays 0.
    for (std::size_t d = 0; d < sizes.size(); ++d)
        row = row * sizes[d] + index[d];
    return static_cast<int>(row);
}

int ChartSeriesGrid::Stride(int d) const {
    long long stride = 1;
    // Sizes {3, 4} give stride 4 for dimension 0 and 1 for dimension 1, the row distance between
    // neighbouring states.
    for (std::size_t e = static_cast<std::size_t>(d) + 1; e < sizes.size(); ++e)
        stride *= sizes[e];
    return static_cast<int>(stride);
}

ChartSeriesGrid ReadSeriesGrid(const KivChartSerie& series) {
    ChartSeriesGrid grid;
    KivOutputFloatLink* abscissa = series.GetPrimaryAbscissa();
    KivOutputFolder* folder = abscissa != nullptr ? abscissa->GetOutputFolder() : nullptr;
    if (!series.IsValid() || folder == nullptr)
        return grid;
    const KivAbscissaFolder& abscissas = folder->GetAbscissaFolder();
    const std::vector<std::int32_t>& index = abscissas.GetIndexComponents();
    const std::vector<std::int32_t>& sizes = abscissas.GetDimensionSizes();
    if (!index.empty() && index.front() < 0)
        return grid;
    // The product is kept in 64 bits and compared with the row count before Row narrows to int. A
    // folder without components counts as one state at row 0.
    long long rows = 1;
    for (std::size_t d = 0; d < index.size(); ++d) {
        // A return from inside this loop leaves sizes and last partly filled, so callers must test
        // hasData before using them.
        const int size = d < sizes.size() ? sizes[d] : 0;
        // A state index outside its dimension would read past the recorded rows.
        if (index[d] < 0 || index[d] >= size)
            return grid;
        grid.sizes.push_back(size);
        grid.last.push_back(index[d]);
        rows *= size;
    }
    // The state at the index components is written in this run: before a study's first step the
    // components already stand at 0.
    if (rows > series.GetRowCount() || !folder->IsStateDataComplete(grid.Row(grid.last)))
        return grid;
    grid.hasData = true;
    return grid;
}

// Neither curve nor row is checked here. A value of 15 with axis minimum 10 and scale 0.2 lands at
// 1.0.
Vec3d ChartPointAt(const KivChart& chart, const KivChartSerie& series, int curve, int row) {
    const double a = series.GetAbscissaColumn(0).At(row);
    const double a2 = series.GetAbscissaCount() > 1 ? series.GetAbscissaColumn(1).At(row) : 0.0;
    const double v = series.GetCurve(curve).column.At(row);
    return {(a - chart.GetAxisMin(0)) * chart.GetAxisScale(0),
            (a2 - chart.GetAxisMin(1)) * chart.GetAxisScale(1),
            (v - chart.GetAxisMin(2)) * chart.GetAxisScale(2)};
}

Vec3d CurveColour(const KivChartSerie& series, int curve) {
    const double* rgb = series.GetCurveLineRGB(curve);
    return {rgb[0], rgb[1], rgb[2]};
}

std::array<double, 3> ToChartArray(const Vec3d& point) {
    return {point.x(), point.y(), point.z()};
}

Vec3d FromChartArray(const std::array<double, 3>& point) {
    return {point[0], point[1], point[2]};
}

bool AdvanceOthers(std::vector<int>& index, const std::vector<int>& last, int skip) {
    for (std::size_t d = 0; d < index.size(); ++d) {
        if (static_cast<int>(d) == skip)
            continue;
        if (index[d] < last[d]) {
            ++index[d];
            return true;
        }
        // A dimension at its last index wraps to 0 and carries into the next: with last {1, 1} and
        // no skip, {1, 0} becomes {0, 1}. After the final false, all indices but the skipped one
        // are back at 0.
        index[d] = 0;
    }
    return false;
}

ZEPChart* FindSceneChart(const KivChart& chart) {
    return dynamic_cast<ZEPChart*>(chart.GetSceneComposite());
}

double ChartDrawScale(const KivChart& chart) {
    const ZEPChart* sceneChart = FindSceneChart(chart);
    return sceneChart != nullptr ? sceneChart->GetDrawScale() : 1.0;
}

bool IsModelLoaded(const KivObject& object) {
    const KivObject* root = &object;
    while (root->GetOwner() != nullptr)
        root = root->GetOwner();
    // A chart outside the model (a chart pane's document) reads the model's outputs: it is
    // drawn while the model is loaded completely, or while there is no model at all.
    const auto* main = dynamic_cast<const KivMainFolder*>(root);
    if (main == nullptr)
        main = dynamic_cast<const KivMainFolder*>(KivTreeRoots::GetModelRoot());
    // Reached when neither root is a KivMainFolder; a model root of another type counts as not
    // loaded.
    if (main == nullptr)
        return KivTreeRoots::GetModelRoot() == nullptr;
    return main->GetLoadState() == KivMainFolder::Loaded;
}

} // namespace ZEP
