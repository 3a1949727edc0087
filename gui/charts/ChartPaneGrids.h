#pragma once
// ChartPaneGrids: the three grids of a chart pane made for the pane and joined to it: the series
// grid, the axis-selection grid and the data grid as children of the given parents, the pane's
// "New" and grid refresh routed to them. Their update handlers belong to the pane's own update
// group, beside the output tree and the chart view: a hint sent by one of the pane's windows or
// by its document (the series grid's 106, the document's 209) reaches that pane's windows and no
// other pane's. The window that hosts the pane owns one and places the grids. User-interface
// thread only.
//
// MakeChartPaneWindows is the chart pane's own window factory: the output tree and
// these grids, with the heights the pane lays out by.

#include "gui/charts/CChartPane.h"
#include "gui/kit/UpdateManager.h"

#include <memory>

class CAxisSelGridView;
class CChartDataGridView;
class CChartSerieGridView;
class QSplitter;
class QWidget;
class ZavuvGridView;

class ChartPaneGrids {
public:
    // The series grid first, then the axis-selection grid, then the data grid (which fills itself).
    ChartPaneGrids(CChartPane& pane, QWidget* seriesParent, QWidget* axesParent, QWidget* dataParent);
    ~ChartPaneGrids();
    ChartPaneGrids(const ChartPaneGrids&) = delete;
    ChartPaneGrids& operator=(const ChartPaneGrids&) = delete;

    CChartSerieGridView& GetSerieGrid() const { return *m_serieGrid; }
    CAxisSelGridView& GetAxisSelGrid() const { return *m_axisSelGrid; }
    CChartDataGridView& GetDataGrid() const { return *m_dataGrid; }

    // The grids' update handlers for the pane's group; each does nothing once its grid has ended
    // (a group keeps its members until it ends itself).
    UpdateCallback SerieGridUpdate() const;
    UpdateCallback AxisSelGridUpdate() const;
    UpdateCallback DataGridUpdate() const;
    // Joins the three grids to the pane's group, for grids made after the pane (in the pane's
    // order: the axis-selection grid, the series grid, the data grid). The pane's window factory
    // hands the handlers to the pane instead.
    void JoinPaneGroup();

private:
    CChartPane& m_pane;
    std::unique_ptr<CChartSerieGridView> m_serieGrid;
    std::unique_ptr<CAxisSelGridView> m_axisSelGrid;
    std::unique_ptr<CChartDataGridView> m_dataGrid;
};

// The height a grid needs to show all its rows: its rows and header, and the horizontal scroll bar
// when one shows.
int GridNeededHeight(const ZavuvGridView& grid);

// The chart pane's output tree and grids: the grids joined to the pane (a ChartPaneGrids, kept as
// long as the pane's windows), the tree handing a pressed output to the axis-selection grid.
ChartPaneWindows MakeChartPaneWindows(CChartPane& pane, QSplitter& outer, QSplitter& inner,
                                      QWidget& rightSide);
