/*
 * Draws a chart cursor's curve highlights and markers, and turns drags on them into new data
 * indices. A rebuild clears the point grid and refills it during the same walk over the series
 * that makes the lines and markers. The widget reads that grid through the cursor object, both for
 * its drag plane and to decide how far the index moves. It then writes the index to the language
 * cursor and flags a full redraw, upon which Update rebuilds. Until a rebuild has filled the grid,
 * the drag plane is null and a drag returns its start point.
 */
#include "KivStd/charts/ZEPChartCursor.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPPlane.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/View>
#include <osgManipulator/Projector>

#include <algorithm>
#include <stdexcept>

namespace ZEP {

namespace {

constexpr int kLineStyleNone = 0;
constexpr int kPointStyleBox = 1;
constexpr int kPointStyleSphere = 2;

// The lowest dimension other than j: the one the runs along j step through first.
int FastestOther(int j) {
    return j == 0 ? 1 : 0;
}

} // namespace

ZEPChartCursor::ZEPChartCursor(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                               KivChartCursor* cursor)
    : ZEPChartComposite(container, parent, chart, false, true), m_cursor(cursor) {}

// The language cursor is borrowed: nothing here deletes it.
ZEPChartCursor::~ZEPChartCursor() = default;

osg::Node* ZEPChartCursor::BuildNode() {
    return Rebuild();
}

void ZEPChartCursor::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // A full redraw counts as well as a new state because the drag widget asks for one after it
    // has moved the index.
    if ((stateChanged || fullRedraw) && m_cursor != nullptr && IsModelLoaded(*m_cursor)) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

osg::Node* ZEPChartCursor::Rebuild() {
    return RebuildWith([this] { BuildCursor(); });
}

// For each curve and each dimension j named by an AbsIndex slot, walks every run along j, that is,
// every combination of the other dimensions' indices. One pass makes both the visible parts and
// the grid.
void ZEPChartCursor::BuildCursor() {
    // Cleared before the early returns, so a hidden cursor or a series without data leaves an
    // empty grid and cannot be dragged.
    m_grid.clear();
    KivChartSerie* series = m_cursor != nullptr ? m_cursor->GetOwnerSerie() : nullptr;
    if (series == nullptr)
        return;
    const ChartSeriesGrid grid = ReadSeriesGrid(*series);
    if (!grid.hasData || !m_cursor->GetVisible().IsOn())
        return;
    const KivChart& chart = *GetChart();
    const double ds = ChartDrawScale(chart);
    const int dimensions = grid.Dimensions();
    const int absIndex[2] = {m_cursor->GetAbsIndex(0), m_cursor->GetAbsIndex(1)};
    // An index beyond the recorded states stands at the nearest one.
    int dataIndex[2] = {m_cursor->GetDataIndex(0), m_cursor->GetDataIndex(1)};
    // A slot whose AbsIndex names no dimension of the data keeps its value as it is, since
    // grid.last has no entry to clamp it by.
    for (int m = 0; m < 2; ++m)
        if (absIndex[m] >= 0 && absIndex[m] < dimensions)
            dataIndex[m] = std::clamp(dataIndex[m], 0, grid.last[static_cast<std::size_t>(absIndex[m])]);
    // Only the first marker of a rebuild sets m_cursorPosition; a rebuild that makes no marker
    // leaves the former position in place.
    bool positionStored = false;

    for (int k = 0; k < series->GetCurveCount(); ++k) {
        // A curve skipped here gets no highlight and no marker, and if it is curve 0, the grid
        // stays empty too.
        if (series->GetCurveLineStyle(k) == kLineStyleNone)
            continue;
        const double width = 2.0 * static_cast<float>(series->GetCurveThickness(k)) * ds;
        const Vec3d colour = CurveColour(*series, k);
        const int markerStyle = series->GetCurveMarkerStyle(k);
        const double markerSize = 1.3 * series->GetCurveMarkerSize(k);

        for (int j = 0; j < dimensions; ++j) {
            if (j != absIndex[0] && j != absIndex[1])
                continue;
            const int last = grid.last[static_cast<std::size_t>(j)];
            int g = 0, pre = 0, post = 0;
            // Takes the index and the highlight reach from the slot that names this dimension.
            for (int m = 0; m < 2; ++m) {
                if (absIndex[m] != j)
                    continue;
                g = dataIndex[m];
                pre = m_cursor->GetPreVisualize(m);
                post = m_cursor->GetPostVisualize(m);
            }

            std::vector<int> index(static_cast<std::size_t>(dimensions), 0);
            int run = 0;
            do {
                // A run is drawn only if it passes through the cursor's index in the other slot's
                // dimension. With AbsIndex (0, 1) and DataIndex (4, 2) in two dimensions, these
                // are the run along 0 at index[1] = 2 and the run along 1 at index[0] = 4, which
                // cross at the cursor point.
                bool drawn = true;
                if (dimensions > 1) {
                    if (j == absIndex[0] && absIndex[1] >= 0 && absIndex[1] < dimensions)
                        drawn = index[static_cast<std::size_t>(absIndex[1])] == dataIndex[1];
                    else if (j == absIndex[1] && absIndex[0] >= 0 && absIndex[0] < dimensions)
                        drawn = index[static_cast<std::size_t>(absIndex[0])] == dataIndex[0];
                }
                // The grid has two directions only, so dimensions beyond the fastest other one
                // must stand at 0. With three dimensions and j = 0, the rows step through
                // dimension 1 while dimension 2 stays at 0.
                bool firstSheet = true;
                for (int d = 0; d < dimensions; ++d)
                    if (d != j && d > FastestOther(j) && index[static_cast<std::size_t>(d)] != 0)
                        firstSheet = false;
                const bool collect = k == 0 && firstSheet && j == absIndex[0];

                ZEPPLine2D* open = nullptr;
                // Writes i into index[j] as a side effect, so index must be reset after the run.
                const auto pointAt = [&](int i) {
                    index[static_cast<std::size_t>(j)] = i;
                    return ChartPointAt(chart, *series, k, grid.Row(index));
                };
                // Steps over segments, not points: a dimension with a single state (last = 0)
                // gives no line, no marker and no grid row.
                for (int l = 0; l < last; ++l) {
                    const Vec3d p0 = pointAt(l);
                    const Vec3d p1 = pointAt(l + 1);
                    // Stands before the test of drawn because the grid needs all runs of the
                    // sheet, not just the highlighted one.
                    if (collect) {
                        if (m_grid.size() <= static_cast<std::size_t>(run))
                            m_grid.resize(static_cast<std::size_t>(run) + 1);
                        // The first segment gives both ends and later ones only their far end, so
                        // a row holds last + 1 points, none of them twice.
                        if (l == 0)
                            m_grid[static_cast<std::size_t>(run)].push_back(p0);
                        m_grid[static_cast<std::size_t>(run)].push_back(p1);
                    }
                    if (!drawn)
                        continue;
                    // Segment l joins points l and l + 1. With g = 5, pre = 2 and post = 3,
                    // segments 3 to 7 are highlighted, from point 3 to point 8.
                    if (g - pre <= l && l < g + post) {
                        std::array<double, 3> q0{}, q1{};
                        if (chart.ClipSegmentToBox(ToChartArray(p0), ToChartArray(p1), q0, q1)) {
                            if (open == nullptr) {
                                open = new ZEPPLine2D(GetContainer(), this, 0, true);
                                open->SetSmooth(false);
                                open->AppendPoint(FromChartArray(q0), width, colour);
                            }
                            open->AppendPoint(FromChartArray(q1), width, colour);
                        } else if (open != nullptr) {
                            // A segment entirely outside the chart box ends the line; the next one
                            // inside starts a new line, so no stroke bridges the gap.
                            AddChild(open);
                            open = nullptr;
                        }
                    }
                    const bool atIndex = l == g;
                    // No segment starts at the last point, so a cursor there is caught at the far
                    // end of the last segment: with last = 10 and g = 10, at l = 9.
                    const bool atLast = g == last && l == last - 1;
                    if (atIndex || atLast) {
                        const Vec3d point = atIndex ? p0 : p1;
                        auto* marker = new ZEPPrimitiveMarker(GetContainer(), this, markerStyle, true);
                        marker->SetLighting(markerStyle == kPointStyleBox ||
                                            markerStyle == kPointStyleSphere);
                        marker->SetPosition(point);
                        marker->SetSize(Vec3d(markerSize, markerSize, markerSize));
                        marker->SetColor(colour, 0.2, CommonView);
                        marker->SetOpacity(0.7, CommonView, FilterAll);
                        AddChild(marker);
                        if (!positionStored) {
                            m_cursorPosition = point;
                            positionStored = true;
                        }
                    }
                }
                // A line still open at the end of the run has not been added as a child yet.
                if (open != nullptr)
                    AddChild(open);
                index[static_cast<std::size_t>(j)] = 0;
                ++run;
            } while (AdvanceOthers(index, grid.last, j));
        }
    }
}

Vec3d ZEPChartCursor::GetGridPoint(int column, int row) const {
    if (!HasGridPoint(column, row))
        throw std::out_of_range("chart cursor grid point outside the grid");
    return m_grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool ZEPChartCursor::HasGridPoint(int column, int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < m_grid.size() && column >= 0 &&
           static_cast<std::size_t>(column) < m_grid[static_cast<std::size_t>(row)].size();
}

std::array<int, 2> ZEPChartCursor::GetGridSize() const {
    if (m_grid.empty())
        return {0, 0};
    return {static_cast<int>(m_grid.front().size()), static_cast<int>(m_grid.size())};
}

// Needs room for three values: at count = 117 the last point fills places 117 to 119, and at 120
// the call refuses.
bool ZEPChartCursor::AppendGridPoint(int& count, double* buffer, int column, int row) const {
    if (count >= kFitBufferSize - 2 || !HasGridPoint(column, row))
        return false;
    const Vec3d& point = m_grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    buffer[count] = point.x();
    buffer[count + 1] = point.y();
    buffer[count + 2] = point.z();
    count += 3;
    return true;
}

// Searches the whole grid. A distance that is not a number never compares as smaller, so (-1, -1)
// can also come from a grid without usable points.
std::array<int, 2> ZEPChartCursor::FindNearestGridPoint(const Vec3d& point) const {
    std::array<int, 2> best{-1, -1};
    double bestDistance = 1e100;
    for (std::size_t row = 0; row < m_grid.size(); ++row) {
        for (std::size_t column = 0; column < m_grid[row].size(); ++column) {
            const double distance = (m_grid[row][column] - point).length();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {static_cast<int>(column), static_cast<int>(row)};
            }
        }
    }
    return best;
}

// Any missing link in the chain counts as 0, which makes Drag walk along a row instead of
// snapping.
int ZEPChartCursor::CountAbscissaDimensions() const {
    KivChartSerie* series = m_cursor != nullptr ? m_cursor->GetOwnerSerie() : nullptr;
    KivOutputFloatLink* abscissa = series != nullptr ? series->GetPrimaryAbscissa() : nullptr;
    KivOutputFolder* folder = abscissa != nullptr ? abscissa->GetOutputFolder() : nullptr;
    if (folder == nullptr)
        return 0;
    return static_cast<int>(KivFolder::CountMembersOfClass<KivOutputFloat>(&folder->GetAbscissaFolder()));
}

std::array<int, 2> ZEPChartCursor::GetGridIndex() const {
    const std::array<int, 2> size = GetGridSize();
    if (m_cursor == nullptr || size[1] == 0)
        return {-1, -1};
    // The row comes first because the column's limit is the length of that row. The empty cases
    // return before each clamp, which needs an upper bound not below the lower one.
    const int row = std::clamp(m_cursor->GetDataIndex(1), 0, size[1] - 1);
    const int columns = static_cast<int>(m_grid[static_cast<std::size_t>(row)].size());
    if (columns == 0)
        return {-1, -1};
    const int column = std::clamp(m_cursor->GetDataIndex(0), 0, columns - 1);
    return {column, row};
}

} // namespace ZEP

namespace ZEP {

osg::ref_ptr<ZEPPlane> ZEPChartCursor::CreateDragPlane(osg::View* view) const {
    const std::array<int, 2> at = GetGridIndex();
    if (at[0] < 0)
        return nullptr;
    const int column = at[0];
    const int row = at[1];
    const Vec3d point = GetGridPoint(column, row);
    osg::ref_ptr<ZEPPlane> plane = new ZEPPlane;

    bool made = false;
    // Does not stop at the first unused axis, so the last one decides: with axes 1 and 2 both
    // unused, the normal lies along axis 2.
    for (int i = 0; i < 3; ++i) {
        if (GetChart()->IsAxisUsed(i))
            continue;
        Vec3d normal(0.0, 0.0, 0.0);
        normal[i] = 1.0;
        plane->SetPlane(normal, point);
        made = true;
    }
    if (made)
        return plane;

    double buffer[kFitBufferSize];
    int count = 0;
    AppendGridPoint(count, buffer, column, row);
    // Each ring takes two full rows of the square and then its two sides without the corners, so
    // no point enters twice. Ring 1 inside a grid adds 6 + 2 = 8 points to the cursor's own.
    // Places outside the grid are skipped, so a single row gives just two points per ring, or one
    // near its end.
    for (int s = 1;; ++s) {
        const int before = count;
        for (int c = column - s; c <= column + s; ++c) {
            AppendGridPoint(count, buffer, c, row - s);
            AppendGridPoint(count, buffer, c, row + s);
        }
        for (int r = row - s + 1; r <= row + s - 1; ++r) {
            AppendGridPoint(count, buffer, column - s, r);
            AppendGridPoint(count, buffer, column + s, r);
        }
        if (count / 3 >= 3) {
            double fitted[4];
            FitPlane(static_cast<std::size_t>(count / 3), buffer, 3 * sizeof(double), nullptr, 0, fitted);
            const osg::Plane fit(fitted[0], fitted[1], fitted[2], fitted[3]);
            if (fit.valid()) {
                // Only the direction of the fit is used; the plane is shifted to pass exactly
                // through the cursor point.
                plane->SetPlane(fit.getNormal(), point);
                return plane;
            }
        }
        // A ring that adds nothing lies wholly outside the grid or met a full buffer, so wider
        // ones would not help. This also ends the loop.
        if (count == before)
            break;
    }

    if (view == nullptr || view->getCamera() == nullptr)
        return nullptr;
    Vec3d eye, centre, up;
    view->getCamera()->getViewMatrixAsLookAt(eye, centre, up);
    Vec3d normal = eye - centre;
    if (normal.length() > 0.0)
        normal /= normal.length();
    plane->SetPlane(normal, point);
    return plane;
}

ZEPChartCursorWidget::ZEPChartCursorWidget(ZEPContainer* container, ZEPCompositeObject* owner,
                                           ZEPChartCursor* cursor)
    : ZEPWidget(container, owner), m_cursor(cursor) {}

ZEPChartCursorWidget::~ZEPChartCursorWidget() = default;

ZEPPlane* ZEPChartCursorWidget::GetDragPlane(osg::View* view, const Vec3d&, const Vec3d&) {
    if (m_cursor == nullptr || m_cursor->GetLanguageCursor() == nullptr)
        return nullptr;
    // The widget holds the plane; the one it held before goes unless a drag still holds it.
    SetDragPlane(m_cursor->CreateDragPlane(view).get());
    return GetCurrentDragPlane();
}

osgManipulator::Projector* ZEPChartCursorWidget::CreateProjector(osg::View* view, ZEPIllustrator*, bool&) {
    // The two points are ignored by GetDragPlane, so empty ones will do. The projector thus starts
    // from a plane computed for the present grid and index.
    ZEPPlane* plane = GetDragPlane(view, Vec3d(), Vec3d());
    if (plane == nullptr)
        return nullptr;
    SetProjector(new osgManipulator::PlaneProjector(plane->GetPlane()));
    return GetProjector();
}

// Works from the index held inside the grid, so a DataIndex beyond the recorded states moves from
// the point where the cursor is drawn.
Vec3d ZEPChartCursorWidget::Drag(const Vec3d& start, const Vec3d& current) {
    KivChartCursor* language = m_cursor != nullptr ? m_cursor->GetLanguageCursor() : nullptr;
    if (language == nullptr)
        return start;
    const std::array<int, 2> at = m_cursor->GetGridIndex();
    if (at[0] < 0)
        return start;
    const auto changed = [this] {
        if (ZEPContainer* container = GetContainer()) {
            container->SetSceneChanged(true);
            container->SetFullRedraw(true);
        }
    };

    if (m_cursor->CountAbscissaDimensions() >= 2) {
        const std::array<int, 2> nearest = m_cursor->FindNearestGridPoint(current);
        // Compares with the stored index, not the clamped one, so a DataIndex beyond the grid is
        // replaced even when the nearest point is where the cursor already stands.
        if (nearest[0] < 0 ||
            (nearest[0] == language->GetDataIndex(0) && nearest[1] == language->GetDataIndex(1)))
            return start;
        language->SetDataIndex(0, nearest[0]);
        language->SetDataIndex(1, nearest[1]);
        changed();
        return m_cursor->GetGridPoint(nearest[0], nearest[1]);
    }

    const Vec3d d = current - start;
    const double f = d.length();
    if (f == 0.0)
        return start;
    const Vec3d u = d / f;
    const int h = at[0];
    const int row = at[1];
    // The first row's length holds for every row, since BuildCursor gives each of them the same
    // number of points.
    const int lastColumn = m_cursor->GetGridSize()[0] - 1;
    const auto point = [&](int column) { return m_cursor->GetGridPoint(column, row); };
    Vec3d q = point(h);

    // Picks the walking direction t once for the whole drag. At either end of the row only the
    // inward step is possible, and only if the drag has a positive component along it (the product
    // of two vectors is their dot product). In between, the neighbour whose direction is closer to
    // the drag wins, and a tie goes to the previous one.
    int t = 0;
    if (h > 0 && h >= lastColumn) {
        t = u * (point(h - 1) - q) > 0.0 ? -1 : 0;
    } else if (h > 0) {
        // Coinciding points have no direction, so the fallback takes the next point as lying along
        // +x and the previous one along -x.
        const auto unit = [&](const Vec3d& v, const Vec3d& fallback) {
            const double length = v.length();
            return length > 0.0 ? v / length : fallback;
        };
        const Vec3d toNext = unit(point(h + 1) - q, Vec3d(1.0, 0.0, 0.0));
        const Vec3d toPrevious = unit(point(h - 1) - q, Vec3d(-1.0, 0.0, 0.0));
        t = (toNext - u).length() < (toPrevious - u).length() ? 1 : -1;
    } else {
        t = lastColumn >= 1 && u * (point(1) - q) > 0.0 ? 1 : 0;
    }
    if (t == 0)
        return start;

    // Spends the drag length f segment by segment, with used as the part already spent. A segment
    // costs distance / cos(angle to the drag): one of length 2 at 60 degrees has along = 1 and
    // costs 4. The last segment is taken if more than half its cost is left. With points 1 apart
    // along the drag, f = 2.6 moves three points and f = 2.4 moves two.
    int index = h;
    double used = 0.0;
    for (;;) {
        const int next = index + t;
        if (next < 0 || next > lastColumn)
            break;
        const Vec3d n = point(next);
        const double distance = (n - q).length();
        const double along = u * (n - q);
        const double need = along > 0.0 ? distance * distance / along : 0.0;
        if (f <= used + need) {
            if (f - used > need / 2.0) {
                index = next;
                used += need;
            }
            break;
        }
        // The row turns across or against the drag here, or the two points coincide, so the walk
        // ends at the point reached so far.
        if (along <= 0.0)
            break;
        index = next;
        used += need;
        q = n;
    }
    if (index == h)
        return start;
    language->SetDataIndex(0, index);
    changed();
    // Unlike the snapping case, this gives a point on the drag's own line, at the length the steps
    // have cost. It can lie beyond current: three steps of 1 for f = 2.6 end 3 from start.
    return start + d * (used / f);
}

} // namespace ZEP
