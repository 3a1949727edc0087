/*
 * Draws the recorded states of a series as clipped polylines and as point markers, and describes a
 * picked point of a line. Each rebuild reads a fresh ChartSeriesGrid, whose last indices bound the
 * walk and whose rows locate the values in the columns. Data becomes chart coordinates by
 * subtracting the axis minimum and multiplying by the axis scale; ChartToData reverses this for
 * picking. BuildLines also fills m_curveOfLine, which GetLinkedName later uses to get from a
 * picked line back to its curve.
 */
#include "KivStd/charts/ZEPChartSeries.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/scene/ZEPContainer.h"

#include <array>
#include <cstdio>

namespace ZEP {

namespace {

// Styles without a constant here are drawn as plain solid lines; BuildLines treats just these two
// specially.
constexpr int kLineStyleNone = 0;
constexpr int kLineStyleHidden = 2;
constexpr int kPointStyleNone = 0;
constexpr int kPointStyleBox = 1;
constexpr int kPointStyleSphere = 2;

} // namespace

// --- Series lines ---------------------------------------------------------------------------------

ZEPChartSeries::ZEPChartSeries(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                               KivChartSerie* series)
    : ZEPChartComposite(container, parent, chart, false, true), m_series(series) {}

ZEPChartSeries::~ZEPChartSeries() = default;

osg::Node* ZEPChartSeries::BuildNode() {
    return Rebuild();
}

void ZEPChartSeries::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // A state change that arrives before the model is loaded is not dropped: it goes to the base
    // class with its flag unchanged.
    if (stateChanged && IsModelLoaded(*m_series)) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

osg::Node* ZEPChartSeries::Rebuild() {
    return RebuildWith([this] { BuildLines(); });
}

void ZEPChartSeries::BuildLines() {
    // The map's keys are the line objects of the previous build. They are cleared before the early
    // returns, so that a series without data or with hidden lines keeps no entries for old lines.
    m_curveOfLine.clear();
    const ChartSeriesGrid grid = ReadSeriesGrid(*m_series);
    if (!grid.hasData || !m_series->GetLines().GetVisible().IsOn())
        return;
    const KivChart& chart = *GetChart();
    const double ds = ChartDrawScale(chart);
    const int dimensions = grid.Dimensions();
    for (int k = 0; k < m_series->GetCurveCount(); ++k) {
        const int style = m_series->GetCurveLineStyle(k);
        if (style == kLineStyleNone)
            continue;
        const double width = static_cast<float>(m_series->GetCurveThickness(k)) * ds;
        const Vec3d colour = CurveColour(*m_series, k);

        // With a single recorded state there is no second point to draw to, and the loops below
        // would produce nothing because they run over segments. This case applies to series with
        // fewer than two abscissas.
        if ((dimensions == 0 || grid.last[0] == 0) && m_series->GetAbscissaCount() < 2) {
            // One state: a horizontal line across the abscissa range at the first value.
            const double y0 = (0.0 - chart.GetAxisMin(1)) * chart.GetAxisScale(1);
            // Row 0 supplies the height, and the line spans the whole axis: for an abscissa axis
            // from 10 to 30 with scale 0.05 it runs from x = 0 to x = 1. Data value 0 of axis 1
            // fixes its y.
            const double z = ChartPointAt(chart, *m_series, k, 0).z();
            const double x1 = (chart.GetAxisMax(0) - chart.GetAxisMin(0)) * chart.GetAxisScale(0);
            std::array<double, 3> q0{}, q1{};
            if (chart.ClipSegmentToBox({0.0, y0, z}, {x1, y0, z}, q0, q1)) {
                auto* line = new ZEPPLine2D(GetContainer(), this, 0, true);
                line->AppendPoint(FromChartArray(q0), width, colour);
                line->AppendPoint(FromChartArray(q1), width, colour);
                AddChild(line);
            }
            continue;
        }

        // Lines are drawn along each grid dimension in turn, which gives a net for two dimensions.
        // If last is {3, 2}, a line along dimension 0 has up to 3 segments and one along dimension
        // 1 up to 2; last holds the highest usable index, not a count.
        for (int j = 0; j < dimensions; ++j) {
            std::vector<int> index(static_cast<std::size_t>(dimensions), 0);
            do {
                // The polyline being extended, or null between pieces. It becomes a child only
                // when it is finished, so each place that gives up this pointer has to call
                // AddChild first, or the line is lost.
                ZEPPLine2D* open = nullptr;
                for (int i = 0; i < grid.last[static_cast<std::size_t>(j)]; ++i) {
                    index[static_cast<std::size_t>(j)] = i;
                    const std::array<double, 3> p0 =
                        ToChartArray(ChartPointAt(chart, *m_series, k, grid.Row(index)));
                    index[static_cast<std::size_t>(j)] = i + 1;
                    const std::array<double, 3> p1 =
                        ToChartArray(ChartPointAt(chart, *m_series, k, grid.Row(index)));
                    std::array<double, 3> q0{}, q1{};
                    // A segment entirely outside the box ends the current piece; the next visible
                    // segment starts a new one.
                    if (!chart.ClipSegmentToBox(p0, p1, q0, q1)) {
                        if (open != nullptr)
                            AddChild(open);
                        open = nullptr;
                        continue;
                    }
                    if (open == nullptr) {
                        open = new ZEPPLine2D(GetContainer(), this, 0, true);
                        open->SetSmooth(false);
                        if (style == kLineStyleHidden)
                            open->SetStipple(true);
                        // Remembered for picking: GetCurveIndex looks the line up by its address.
                        m_curveOfLine[open] = k;
                        // The start point is needed just once per piece. While a piece stays open,
                        // the previous segment ended unclipped, so its end is already this
                        // segment's start.
                        open->AppendPoint(FromChartArray(q0), width, colour);
                    }
                    open->AppendPoint(FromChartArray(q1), width, colour);
                    // A moved end point means that the segment left the box, so the piece stops at
                    // the wall. With the top at z = 1 and points at z = 0.5, 1.5 and 0.5, the
                    // first piece ends at z = 1 and the second begins there; without the break
                    // they would be joined along the wall. The exact comparison relies on the
                    // clipping returning an uncut end unchanged.
                    if (q1 != p1) {
                        AddChild(open);
                        open = nullptr;
                    }
                }
                if (open != nullptr)
                    AddChild(open);
                index[static_cast<std::size_t>(j)] = 0;
            } while (AdvanceOthers(index, grid.last, j));
        }
    }
}

int ZEPChartSeries::GetCurveIndex(const ZEPObject* primitive) const {
    const auto found = m_curveOfLine.find(primitive);
    return found != m_curveOfLine.end() ? found->second : -1;
}

Vec3d ZEPChartSeries::ChartToData(const Vec3d& point) const {
    // Inverse of the scaling used for drawing, so the scales must not be zero. With minimum 10 and
    // scale 0.05, chart position 1.0 gives 1.0 / 0.05 + 10 = 30.
    const KivChart& chart = *GetChart();
    return {point.x() / chart.GetAxisScale(0) + chart.GetAxisMin(0),
            point.y() / chart.GetAxisScale(1) + chart.GetAxisMin(1),
            point.z() / chart.GetAxisScale(2) + chart.GetAxisMin(2)};
}

std::string ZEPChartSeries::GetLinkedName(ZEPObject* picked, double, double, const Vec3d& hitPoint, int) {
    // The index is checked against the present curve count because the map dates from the last
    // build, and the number of curves may have changed since.
    const int k = GetCurveIndex(picked);
    if (dynamic_cast<KivChartSerie*>(GetObject()) == nullptr || k < 0 || k >= m_series->GetCurveCount())
        return {};
    const Vec3d data = ChartToData(hitPoint);
    const bool two = m_series->GetAbscissaCount() > 1;
    const auto number = [](double value) {
        // The longest result, such as -1.797e+308, has 11 characters and fits easily. 1500 is
        // shown as 1.500e+03.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3e", value);
        return std::string(buffer);
    };
    std::string text = "Valueaxis: " + m_series->GetCurve(k).column.name + "\n";
    text += "Abscissaaxis: " + m_series->GetAbscissaColumn(0).name + "\n";
    if (two)
        text += "Abscissa2axis: " + m_series->GetAbscissaColumn(1).name + "\n";
    text += "Value: " + number(data.z()) + "\n";
    text += "Abscissa: " + number(data.x());
    if (two)
        text += "\nAbscissa2: " + number(data.y());
    return text;
}

// --- Point markers ----------------------------------------------------------------------------------

ZEPChartMarkerCurve::ZEPChartMarkerCurve(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                                         KivChartSerie* series, int curve)
    : ZEPChartComposite(container, parent, chart, false, true), m_series(series), m_curve(curve) {}

ZEPChartMarkerCurve::~ZEPChartMarkerCurve() = default;

osg::Node* ZEPChartMarkerCurve::BuildNode() {
    return Rebuild();
}

void ZEPChartMarkerCurve::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (stateChanged && IsModelLoaded(*m_series)) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

osg::Node* ZEPChartMarkerCurve::Rebuild() {
    return RebuildWith([this] {
        const ChartSeriesGrid grid = ReadSeriesGrid(*m_series);
        // The curve number is fixed at construction, so it is checked again at each rebuild; if
        // the series now has fewer curves, this object stays empty.
        if (!grid.hasData || !m_series->GetPointMarkers().GetVisible().IsOn() ||
            m_curve >= m_series->GetCurveCount() || m_series->GetCurveMarkerStyle(m_curve) == kPointStyleNone)
            return;
        int row = 0;
        PlaceMarkers(grid, 0, row);
    });
}

// Recursive walk with one level per dimension, the deepest one varying fastest in storage. Each
// call must advance row by size * stride, whether or not it places markers, because the caller
// counts on row standing at the next block. With sizes {4, 5} and last {1, 2}, each inner call
// advances 3 + 2 rows and the outer one adds 2 * 5 at the end, 20 in all.
void ZEPChartMarkerCurve::PlaceMarkers(const ChartSeriesGrid& grid, int depth, int& row) {
    const int dimensions = grid.Dimensions();
    // Without dimensions the grid arrays have no entry to read, so these defaults make the walk
    // visit row 0 once.
    const int last = dimensions == 0 ? 0 : grid.last[static_cast<std::size_t>(depth)];
    const int size = dimensions == 0 ? 1 : grid.sizes[static_cast<std::size_t>(depth)];
    const int stride = dimensions == 0 ? 1 : grid.Stride(depth);
    const int n = last + 1;
    const int skip = m_series->GetCurveMarkerSkip(m_curve);
    // The counter holds the unmarked points since the last mark. With skip = 2 and last = 7, the
    // marks fall on 0, 3, 6 and 7; with skip = 0 each point is marked.
    int counter = skip;
    const bool deepest = depth >= dimensions - 1;
    for (int i = 0; i < n; ++i) {
        const bool marked = i == 0 || i == last || counter == skip;
        counter = marked ? 0 : counter + 1;
        if (!deepest) {
            if (marked)
                PlaceMarkers(grid, depth + 1, row);
            else
                row += stride;
            continue;
        }
        if (marked)
            PlaceMarker(row);
        ++row;
    }
    // Rows that are stored but not yet recorded are passed over here, which keeps the following
    // block aligned.
    if (n < size)
        row += (size - n) * stride;
}

void ZEPChartMarkerCurve::PlaceMarker(int row) {
    const KivChart& chart = *GetChart();
    const double x = (m_series->GetAbscissaColumn(0).At(row) - chart.GetAxisMin(0)) * chart.GetAxisScale(0);
    const double y =
        m_series->GetAbscissaCount() > 1
            ? (m_series->GetAbscissaColumn(1).At(row) - chart.GetAxisMin(1)) * chart.GetAxisScale(1)
            : 0.0;
    const double z =
        (m_series->GetCurve(m_curve).column.At(row) - chart.GetAxisMin(2)) * chart.GetAxisScale(2);
    // Written as a negated test so that NaN coordinates are rejected too; x < 0.0 || y < 0.0 would
    // let them through. With minimum 10 and scale 0.05, an abscissa of 5 gives -0.25 and no
    // marker.
    if (!(x >= 0.0 && y >= 0.0 && z >= 0.0))
        return;
    const int style = m_series->GetCurveMarkerStyle(m_curve);
    const double size = m_series->GetCurveMarkerSize(m_curve);
    auto* marker = new ZEPPrimitiveMarker(GetContainer(), this, style, true);
    marker->SetLighting(style == kPointStyleBox || style == kPointStyleSphere);
    marker->SetPosition(Vec3d(x, y, z));
    marker->SetSize(Vec3d(size, size, size));
    marker->SetColor(CurveColour(*m_series, m_curve), 0.2, CommonView);
    AddChild(marker);
}

} // namespace ZEP
