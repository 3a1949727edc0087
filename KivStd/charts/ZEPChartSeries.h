#pragma once
// The data of one chart series in chart coordinates, drawn only over the states its study has
// recorded so far, so that a chart grows while a study runs:
//
// ZEP::ZEPChartSeries        the curves as polylines cut at the chart box (KivChart's clipping),
//                            stippled for LineStyleHidden, nothing for LineStyleNone; one state
//                            recorded: a horizontal line across the box at the first value. It
//                            answers the pick text of a curve point.
// ZEP::ZEPChartMarkerCurve   the point markers of one curve, skipping "SkipPoints" between marks
//                            (the first and last states always marked); no marker below an axis
//                            minimum.
// ZEP::ZEPChartSeriesSurfaces over a grid of two or more abscissa dimensions, one sheet of
//                            triangles per sheet of rows (a ZEPChartSurface each), in 0.75 times
//                            the curve's surface colour.
//
// The chart makes them anew at every rebuild; each rebuilds its geometry at an update that brings
// a new state once the model is loaded.

#include "KivStd/charts/ZEPChart.h"

#include <map>
#include <string>

class KivChartSerie;

namespace ZEP {

struct ChartSeriesGrid;
class ZEPPLine2D;

class ZEPChartSeries : public ZEPChartComposite {
public:
    ZEPChartSeries(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                   KivChartSerie* series);
    ~ZEPChartSeries() override;

    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // For a line of this series: "Valueaxis: " curve name, "Abscissaaxis: " abscissa name (and
    // "Abscissa2axis: " with two), then "Value: ", "Abscissa: " (and "Abscissa2: ") of the picked
    // point, in scientific notation with three decimals, one per line. Empty for anything else.
    std::string GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                              int elementIndex) override;

    osg::Node* Rebuild();
    // (abscissa, second abscissa, value) of a chart point.
    Vec3d ChartToData(const Vec3d& point) const;
    // The curve of a line of this series; -1 for any other primitive.
    int GetCurveIndex(const ZEPObject* primitive) const;
    KivChartSerie* GetLanguageSeries() const { return m_series; }

private:
    void BuildLines();

    KivChartSerie* m_series;
    std::map<const ZEPObject*, int> m_curveOfLine;
};

class ZEPChartMarkerCurve : public ZEPChartComposite {
public:
    ZEPChartMarkerCurve(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                        KivChartSerie* series, int curve);
    ~ZEPChartMarkerCurve() override;

    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* Rebuild();
    int GetCurve() const { return m_curve; }

private:
    // Walks dimension `depth` of the grid from the storage row `row`, which it advances.
    void PlaceMarkers(const ChartSeriesGrid& grid, int depth, int& row);
    void PlaceMarker(int row);

    KivChartSerie* m_series;
    int m_curve;
};

class ZEPChartSeriesSurfaces : public ZEPChartComposite {
public:
    ZEPChartSeriesSurfaces(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                           KivChartSerie* series);
    ~ZEPChartSeriesSurfaces() override;

    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* Rebuild();

private:
    void BuildSurfaces();

    KivChartSerie* m_series;
};

// One sheet of a series' surfaces: its only child is the triangle surface.
class ZEPChartSurface : public ZEPChartComposite {
public:
    ZEPChartSurface(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                    KivChartSerie* series);
    ~ZEPChartSurface() override;

private:
    KivChartSerie* m_series;
};

} // namespace ZEP
