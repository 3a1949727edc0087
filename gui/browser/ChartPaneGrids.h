#pragma once
// ChartPaneGrids: the three grids of a chart pane made for the pane and joined to it: the series
// grid, the axis-selection grid and the data grid as children of the given parents, the pane's
// "New" and grid refresh routed to them, and their update handlers in one update-bus group (so
// that the series grid's hint 106 reaches the other two). The window that hosts the pane owns one
// and places the grids. User-interface thread only.

#include <memory>

class CAxisSelGridView;
class CChartDataGridView;
class CChartPane;
class CChartSerieGridView;
class QWidget;
class UpdateController;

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
    // The group of the three grids' update handlers.
    UpdateController& GetUpdateController() const { return *m_controller; }

private:
    CChartPane& m_pane;
    std::unique_ptr<CChartSerieGridView> m_serieGrid;
    std::unique_ptr<CAxisSelGridView> m_axisSelGrid;
    std::unique_ptr<CChartDataGridView> m_dataGrid;
    std::unique_ptr<UpdateController> m_controller;
};
