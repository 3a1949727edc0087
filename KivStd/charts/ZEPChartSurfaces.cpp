/*
 * Builds triangle sheets over the recorded part of a series' grid. For each curve BuildSurfaces
 * collects rows of points along dimension 0, steps the higher dimensions, and turns the rows
 * gathered so far into one sheet whenever dimension 1 wraps around. Each sheet is a
 * ZEPChartSurface that holds a single ZEPPrimitiveSurface, so the scene gains two levels below
 * this object. A state change triggers a full rebuild once the model is loaded.
 */
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPrimitiveSurface.h"

namespace ZEP {

ZEPChartSeriesSurfaces::ZEPChartSeriesSurfaces(ZEPContainer* container, ZEPCompositeObject* parent,
                                               KivChart* chart, KivChartSerie* series)
    : ZEPChartComposite(container, parent, chart, false, true), m_series(series) {}

ZEPChartSeriesSurfaces::~ZEPChartSeriesSurfaces() = default;

osg::Node* ZEPChartSeriesSurfaces::BuildNode() {
    return Rebuild();
}

void ZEPChartSeriesSurfaces::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (stateChanged && IsModelLoaded(*m_series)) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

osg::Node* ZEPChartSeriesSurfaces::Rebuild() {
    return RebuildWith([this] { BuildSurfaces(); });
}

void ZEPChartSeriesSurfaces::BuildSurfaces() {
    const ChartSeriesGrid grid = ReadSeriesGrid(*m_series);
    if (!grid.hasData || !m_series->GetSurfaces().GetVisible().IsOn())
        return;
    const KivChart& chart = *GetChart();
    const int dimensions = grid.Dimensions();
    if (dimensions == 0)
        return;
    const bool linesVisible = m_series->GetLines().GetVisible().IsOn();
    for (int k = 0; k < m_series->GetCurveCount(); ++k) {
        const double* rgb = m_series->GetCurveSurfaceRGB(k);
        // Needs three colour components; (1, 0.4, 0) is darkened to (0.75, 0.3, 0).
        const Vec3d colour(0.75 * rgb[0], 0.75 * rgb[1], 0.75 * rgb[2]);
        std::vector<int> index(static_cast<std::size_t>(dimensions), 0);
        std::vector<std::vector<Vec3d>> rows;
        for (bool more = true; more;) {
            // Rows are gathered only while the series' lines are visible as well. Otherwise rows
            // stays empty, the loop merely steps through the grid, and no sheet is made.
            if (linesVisible) {
                std::vector<Vec3d>& row = rows.emplace_back();
                for (int i = 0; i <= grid.last[0]; ++i) {
                    index[0] = i;
                    row.push_back(ChartPointAt(chart, *m_series, k, grid.Row(index)));
                }
                index[0] = 0;
            }
            // The higher dimensions step as an odometer, dimension 1 fastest; a sheet ends
            // whenever dimension 1 starts again.
            bool sheetEnds = false;
            more = false;
            // With last = {2, 1, 1} the pair (dimension 1, dimension 2) runs (0,0), (1,0), (0,1),
            // (1,1), and a sheet of two rows ends after the second and fourth. In a grid of one
            // dimension this loop does not run, so no sheet ever ends and nothing is drawn.
            for (int d = 1; d < dimensions; ++d) {
                if (index[static_cast<std::size_t>(d)] < grid.last[static_cast<std::size_t>(d)]) {
                    ++index[static_cast<std::size_t>(d)];
                    more = true;
                    break;
                }
                index[static_cast<std::size_t>(d)] = 0;
                if (d == 1)
                    sheetEnds = true;
            }
            // The continue still tests more, so it also ends the loop when the odometer has run
            // out.
            if (!sheetEnds)
                continue;
            if (!rows.empty() && !rows.front().empty()) {
                auto* sheet = new ZEPChartSurface(GetContainer(), this, GetChart(), m_series);
                sheet->SetObject(m_series);
                sheet->SetParent(this);
                auto* surface = new ZEPPrimitiveSurface(GetContainer(), sheet, true);
                // Comparing r + 1 with the size avoids an unsigned underflow and gives no
                // triangles for a single row. Two rows of three points give 2 cells and 4
                // triangles.
                for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
                    const std::vector<Vec3d>& a = rows[r];
                    const std::vector<Vec3d>& b = rows[r + 1];
                    for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); ++i) {
                        // Each cell is split along the diagonal from a[i + 1] to b[i]. Both
                        // triangles run around in the same direction, so their normals agree; keep
                        // the vertex order when changing this.
                        surface->AddTriangle(a[i], a[i + 1], b[i]);
                        surface->AddTriangle(a[i + 1], b[i + 1], b[i]);
                    }
                }
                surface->SetColor(colour, 0.5, CommonView);
                sheet->AddChild(surface);
                AddChild(sheet);
            }
            // The next sheet must start with no rows, or it would be joined to this one by a strip
            // of triangles.
            rows.clear();
        }
    }
}

ZEPChartSurface::ZEPChartSurface(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                                 KivChartSerie* series)
    : ZEPChartComposite(container, parent, chart, false, true), m_series(series) {}

ZEPChartSurface::~ZEPChartSurface() = default;

} // namespace ZEP
