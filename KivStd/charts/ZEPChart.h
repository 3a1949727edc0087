#pragma once
// ZEP::ZEPChart: a chart of the model (KivChart) drawn in a model view. It places the chart box
// in the chart's frame with one transform and owns the chart's parts: three axes, the legend and
// the title, which live as long as the chart, and per series a series, a surfaces object, one
// marker curve per curve and a cursor, which it makes anew at every update that brings a new
// state once the model is loaded. Before such an update it lays the chart out again
// (KivChart::RefreshFrame, then KivChart::UpdateLayout).
//
// Chart coordinates: the box spans [0, L0] × [0, L1] × [0, L2] of the laid-out axis lengths; the
// transform moves a chart point by the chart's origin offset, turns it by the chart's rotation
// and moves it to the chart's position. With "AutoSizes" and "AutoPosition" On a data triple lies
// at its own coordinates.
//
// ZEP::ZEPChartComposite: the base of every part of a chart; a linked composite that knows its
// chart and is a part of its parent.

#include "KivStd/scene/ZEPDrawObject.h"
#include "zep/scene/ZEPComposite.h"

#include <functional>
#include <vector>

class KivChart;

namespace ZEP {

class ZEPChartAxis;
class ZEPChartCursor;
class ZEPChartLegend;
class ZEPChartMarkerCurve;
class ZEPChartSeries;
class ZEPChartSeriesSurfaces;
class ZEPChartTitle;

class ZEPChartComposite : public ZEPComposite {
public:
    ZEPChartComposite(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                      bool constructionFlag, bool part);
    ~ZEPChartComposite() override;
    KivChart* GetChart() const { return m_chart; }

protected:
    // The parts' rebuild: the children go, `build` makes the new ones, they take the container's
    // current view and its update flags, and the node is built again.
    osg::Node* RebuildWith(const std::function<void()>& build);

private:
    KivChart* m_chart;
};

class ZEPChart : public ZEPDrawObject {
public:
    // Makes the three axes (registered as the scene objects of the chart's axes), the legend and
    // the title.
    ZEPChart(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart, bool part);
    ~ZEPChart() override;

    // As every composite; a change of the container's current view also remembers whether the
    // chart is visible there, so that the parts of a rebuild stay hidden with it.
    void SetVisible(bool visible, int view, int filter) override;
    // Places the chart; with stateChanged in a loaded model, lays the chart out and rebuilds the
    // series, surfaces, marker curves and cursors. A change met while the model is still loading
    // is kept: the first update once it is loaded lays the chart out and rebuilds it, whether
    // that update brings a change of its own or not.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // A factor on the line widths and text sizes of the axes, series, legend and cursors; a
    // snapshot raises it while it renders an enlarged picture. Read at the next rebuild.
    double GetDrawScale() const { return m_drawScale; }
    void SetDrawScale(double scale) { m_drawScale = scale; }
    bool IsVisibleInCurrentView() const { return m_visibleInCurrentView; }

    KivChart* GetChart() const { return m_chart; }
    const std::vector<ZEPChartAxis*>& GetAxes() const { return m_axes; }
    const std::vector<ZEPChartSeries*>& GetSeries() const { return m_series; }
    const std::vector<ZEPChartMarkerCurve*>& GetMarkerCurves() const { return m_markerCurves; }
    const std::vector<ZEPChartSeriesSurfaces*>& GetSurfaces() const { return m_surfaces; }
    const std::vector<ZEPChartCursor*>& GetCursors() const { return m_cursors; }
    ZEPChartLegend* GetLegend() const { return m_legend; }
    ZEPChartTitle* GetTitle() const { return m_title; }

private:
    // The chart's transform from its frame and origin offset.
    void PlaceChart();
    // Removes the data parts of the last rebuild and makes those of the series now in "Series".
    void RebuildDataParts(bool rebuildGeometry, bool stateChanged, bool fullRedraw);
    // Adds a part made for the chart: linked, a child, parented.
    void Adopt(ZEPCompositeObject* part, KivObject* linked);

    // All of them are children (owned through the child list); the lists only refer to them.
    std::vector<ZEPChartAxis*> m_axes;
    std::vector<ZEPChartSeries*> m_series;
    std::vector<ZEPChartMarkerCurve*> m_markerCurves;
    std::vector<ZEPChartSeriesSurfaces*> m_surfaces;
    std::vector<ZEPChartCursor*> m_cursors;
    KivChart* m_chart;
    ZEPChartLegend* m_legend = nullptr;
    ZEPChartTitle* m_title = nullptr;
    double m_drawScale = 1.0;
    bool m_visibleInCurrentView = true;
    // A change came while the model was not loaded: the chart is not laid out for it yet.
    bool m_rebuildOwed = false;
};

} // namespace ZEP
