/*
 * Builds three grids over one pane, registers their update handlers with a single controller and
 * gives the pane a callback that refreshes them; the destructor takes all of this down in reverse.
 */
#include "gui/browser/ChartPaneGrids.h"

#include "gui/browser/CAxisSelGridView.h"
#include "gui/browser/CChartDataGridView.h"
#include "gui/browser/CChartSerieGridView.h"
#include "gui/frame/UpdateManager.h"
#include "gui/views/CChartPane.h"

ChartPaneGrids::ChartPaneGrids(CChartPane& pane, QWidget* seriesParent, QWidget* axesParent,
                               QWidget* dataParent)
    : m_pane(pane) {
    m_serieGrid = std::make_unique<CChartSerieGridView>(&pane, seriesParent);
    m_axisSelGrid = std::make_unique<CAxisSelGridView>(&pane, axesParent);
    m_dataGrid = std::make_unique<CChartDataGridView>(&pane, dataParent);
    m_controller = std::make_unique<UpdateController>();
    m_controller->AddListener(m_serieGrid.get(), &CChartSerieGridView::OnSerieGridUpdate);
    m_controller->AddListener(m_axisSelGrid.get(), &CAxisSelGridView::OnAxisSelGridUpdate);
    m_controller->AddListener(m_dataGrid.get(), &CChartDataGridView::OnDataGridUpdate);
    pane.refreshGrids = [this] {
        m_axisSelGrid->RefreshSelectedValues();
        m_dataGrid->Refresh();
        m_serieGrid->ShowObject(nullptr);
    };
    m_serieGrid->ShowObject(nullptr);
    m_axisSelGrid->OnAxisSelGridUpdate(nullptr, 0, nullptr);
}

ChartPaneGrids::~ChartPaneGrids() {
    // The callback captures this object, so it is cleared before any grid goes. The pane is held
    // by reference and must outlive this object.
    m_pane.refreshGrids = nullptr;
    // The controller was given raw pointers to the grids, so it is destroyed before them.
    m_controller.reset();
    m_dataGrid.reset();
    m_axisSelGrid.reset();
    m_serieGrid.reset();
}
