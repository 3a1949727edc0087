#pragma once
// ZEP::ZEPChartCursor: the data cursor of a chart series (its "Cursor", a KivChartCursor). It
// highlights the curves over "PreVisualize" segments before and "PostVisualize" segments after
// the cursor's "DataIndex", puts a larger translucent marker on the cursor point of every curve,
// and keeps the grid of chart points of the series' first curve along "AbsIndex"[0] (one row per
// run), along which its drag widget moves the data index. A "DataIndex" outside the recorded
// states is read as the nearest recorded one.

#include "KivStd/charts/ZEPChart.h"
#include "zep/interaction/ZEPWidget.h"

#include <osg/ref_ptr>

#include <array>
#include <vector>

class KivChartCursor;

namespace ZEP {

struct ChartSeriesGrid;

class ZEPChartCursor : public ZEPChartComposite {
public:
    // The points that a plane fit around the cursor point may use.
    static constexpr int kFitBufferSize = 120;

    ZEPChartCursor(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                   KivChartCursor* cursor);
    ~ZEPChartCursor() override;

    osg::Node* BuildNode() override;
    // With stateChanged or fullRedraw in a loaded model: Rebuild; otherwise the composite's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* Rebuild();
    // The highlights, cursor markers and grid of the present data.
    void BuildCursor();

    KivChartCursor* GetLanguageCursor() const { return m_cursor; }
    // The first cursor marker's point in chart coordinates; (0, 0, 0) until one was made.
    Vec3d GetCursorPosition() const { return m_cursorPosition; }
    // grid[row][column]; std::out_of_range outside the grid.
    Vec3d GetGridPoint(int column, int row) const;
    // (points in the first row, rows); (0, 0) for an empty grid.
    std::array<int, 2> GetGridSize() const;
    bool HasGridPoint(int column, int row) const;
    // Writes the grid point's coordinates at buffer[count] and adds 3 to count; false, writing
    // nothing, when the buffer is full (count ≥ kFitBufferSize - 2) or the point is outside.
    bool AppendGridPoint(int& count, double* buffer, int column, int row) const;
    // (column, row) of the grid point nearest to the point (the first of equal distances);
    // (-1, -1) for an empty grid.
    std::array<int, 2> FindNearestGridPoint(const Vec3d& point) const;
    // The number of abscissa outputs of the series' study.
    int CountAbscissaDimensions() const;
    // ("DataIndex"[0], "DataIndex"[1]) held inside the grid: the row clamped to the grid's rows,
    // the column to that row's points; (-1, -1) for an empty grid.
    std::array<int, 2> GetGridIndex() const;
    // The plane a drag of the cursor follows, through the cursor's grid point: across a chart axis
    // the chart does not use; else the least-squares plane through the grid points around it
    // (growing square rings, at most 40 points); else facing the view's camera. Null without a
    // grid point. The caller holds the plane.
    osg::ref_ptr<ZEPPlane> CreateDragPlane(osg::View* view) const;

private:
    KivChartCursor* m_cursor;
    Vec3d m_cursorPosition{0.0, 0.0, 0.0};
    std::vector<std::vector<Vec3d>> m_grid;
};

// The drag widget of a chart cursor: a drag walks the cursor's data index from point to point
// along its grid (with one abscissa dimension) or snaps it to the nearest grid point (with more),
// and asks the scene to draw the cursor again.
class ZEPChartCursorWidget : public ZEPWidget {
public:
    ZEPChartCursorWidget(ZEPContainer* container, ZEPCompositeObject* owner, ZEPChartCursor* cursor);
    ~ZEPChartCursorWidget() override;

    // A new plane of the cursor at every call (ZEPChartCursor::CreateDragPlane), which the widget
    // holds until the next one; null without a language cursor or a grid point.
    ZEPPlane* GetDragPlane(osg::View* view, const Vec3d& a, const Vec3d& b) override;
    // A plane projector on the drag plane, held by the widget; null without a plane. The flag
    // stays as it is.
    osgManipulator::Projector* CreateProjector(osg::View* view, ZEPIllustrator* picked,
                                               bool& usesWidgetFrame) override;
    // The point the dragged cursor takes (see the class comment); the start point when the index
    // stays.
    Vec3d Drag(const Vec3d& start, const Vec3d& current) override;

private:
    ZEPChartCursor* m_cursor;
};

} // namespace ZEP
