#pragma once
// CChartPane: what a chart pane owns and its windows reach one another through: the chart
// document, the chart toolbar and the chart view, made in that order inside the pane's
// right-hand area, and the places of the windows that come with the pane's grids and output
// tree (the series grid takes "New", the grids refresh after a series reset). The pane's
// docking window, layout and saved state are the main window's affair.
//
// For the desktop's sources only: it names Qt widgets.

#include "gui/views/COutputDocument2Gen.h"

#include <functional>
#include <memory>

class CAxisSelGridView;
class CChartDataGridView;
class CChartSerieGridView;
class CChartToolBarView;
class CExplorerChartView2Gen;
class CommandTarget;
class KivObject;
class QWidget;

class CChartPane {
public:
    // The document first, then the toolbar and the chart view as children of `area`.
    explicit CChartPane(QWidget* area);
    ~CChartPane();
    CChartPane(const CChartPane&) = delete;
    CChartPane& operator=(const CChartPane&) = delete;

    QWidget* GetArea() const { return m_area; }
    COutputDocument2Gen& GetDocument() { return m_document; }
    CChartToolBarView& GetToolBar() const { return *m_toolBar; }
    CExplorerChartView2Gen& GetChartView() const { return *m_view; }
    // False while the pane makes its windows (the toolbar comes before the chart view).
    bool HasChartView() const { return m_view != nullptr; }

    // The series grid's window, which adds a series on "New"; none until the grids come.
    CommandTarget* GetSerieGrid() const { return m_serieGrid; }
    void SetSerieGrid(CommandTarget* grid) { m_serieGrid = grid; }
    // The pane's grids: each registers itself here when it is made for the pane and leaves when
    // it ends (null while there is none).
    CChartSerieGridView* GetSerieGridView() const { return m_serieGridView; }
    CAxisSelGridView* GetAxisSelGridView() const { return m_axisSelGridView; }
    CChartDataGridView* GetDataGridView() const { return m_dataGridView; }
    void SetSerieGridView(CChartSerieGridView* grid) { m_serieGridView = grid; }
    void SetAxisSelGridView(CAxisSelGridView* grid) { m_axisSelGridView = grid; }
    void SetDataGridView(CChartDataGridView* grid) { m_dataGridView = grid; }
    // Refreshes the axis-selection grid's values, the data grid and the series grid.
    std::function<void()> refreshGrids;
    // Shows the properties pane for this pane and selects the object in its tree (null: the
    // chart's view settings, as the pane's own properties).
    std::function<void(KivObject*)> showProperties;
    // Shows or hides the data grid as "DataViewOn" says and lays the area out again.
    std::function<void(bool)> showDataView;
    // Lays the chart view and the data grid out again after the data grid's rows changed.
    std::function<void()> layOutRightSide;

    // Lays the toolbar out above the chart view over the whole area.
    void LayOut();
    // Repaints the chart.
    void Redraw();

private:
    QWidget* m_area;
    COutputDocument2Gen m_document;
    std::unique_ptr<CChartToolBarView> m_toolBar;
    std::unique_ptr<CExplorerChartView2Gen> m_view;
    CommandTarget* m_serieGrid = nullptr;
    CChartSerieGridView* m_serieGridView = nullptr;
    CAxisSelGridView* m_axisSelGridView = nullptr;
    CChartDataGridView* m_dataGridView = nullptr;
};
