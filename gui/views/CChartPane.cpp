/*
 * Builds a chart pane's toolbar and view, stacks them in the area, and passes a loaded chart to
 * the document before refreshing the view and then the grids.
 */
#include "gui/views/CChartPane.h"

#include "gui/views/CChartToolBarView.h"
#include "gui/views/CExplorerChartView2Gen.h"

#include <QWidget>

CChartPane::CChartPane(QWidget* area) : m_area(area) {
    m_toolBar = std::make_unique<CChartToolBarView>(this, area);
    m_view = std::make_unique<CExplorerChartView2Gen>(this, area);
    m_toolBar->UpdateCommandStates();
    LayOut();
}

CChartPane::~CChartPane() {
    // The view ends before the toolbar, both while the document still exists.
    m_view.reset();
    m_toolBar.reset();
}

void CChartPane::LayOut() {
    if (m_area == nullptr)
        return;
    const int barHeight = m_toolBar->GetToolBarSize().height();
    m_toolBar->setGeometry(0, 0, m_area->width(), barHeight);
    // An area lower than the toolbar gives the view height 0, not a negative one.
    m_view->setGeometry(0, barHeight, m_area->width(), std::max(0, m_area->height() - barHeight));
}

void CChartPane::Redraw() {
    m_view->Redraw(true);
}

void CChartPane::LoadChartDefinition(KivChart* chart) {
    if (chart == nullptr)
        return;
    m_document.LoadChartDefinition(chart);
    m_view->RefreshChart(nullptr);
    if (refreshGrids)
        refreshGrids();
}
