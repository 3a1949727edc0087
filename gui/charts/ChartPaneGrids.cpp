/*
 * Builds the three grids of a chart pane and ties their lifetime to the functions handed to that
 * pane. MakeChartPaneWindows makes the grids, then the output tree that feeds the axis-selection
 * grid, and returns plain pointers together with callbacks. Some callbacks share ownership of the
 * grids and so keep them alive; the update handlers only watch their window and fall silent when
 * it is gone.
 */
#include "gui/charts/ChartPaneGrids.h"

#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartSerieGridView.h"

#include <QPointer>
#include <QScrollBar>
#include <QSplitter>

namespace {

// The grid's update handler while the grid lives.
template <class Grid>
UpdateCallback WhileAlive(Grid* grid, void (Grid::*handler)(const void*, std::int64_t, void*)) {
    // QPointer turns null when the grid is destroyed, so a handler still registered afterwards
    // does nothing.
    return [watched = QPointer<Grid>(grid), handler](const void* sender, std::int64_t hint, void* object) {
        if (Grid* alive = watched.data())
            (alive->*handler)(sender, hint, object);
    };
}

} // namespace

ChartPaneGrids::ChartPaneGrids(CChartPane& pane, QWidget* seriesParent, QWidget* axesParent,
                               QWidget* dataParent)
    : m_pane(pane) {
    m_serieGrid = std::make_unique<CChartSerieGridView>(&pane, seriesParent);
    m_axisSelGrid = std::make_unique<CAxisSelGridView>(&pane, axesParent);
    m_dataGrid = std::make_unique<CChartDataGridView>(&pane, dataParent);
    for (ZavuvGridView* grid :
         {static_cast<ZavuvGridView*>(m_serieGrid.get()), static_cast<ZavuvGridView*>(m_axisSelGrid.get()),
          static_cast<ZavuvGridView*>(m_dataGrid.get())})
        grid->SetApplication(pane.GetApplication());
    // This function holds a bare pointer to the object, which is why the destructor has to take it
    // back from the pane.
    pane.refreshGrids = [this] {
        m_axisSelGrid->RefreshSelectedValues();
        m_dataGrid->Refresh();
        m_serieGrid->ShowObject(nullptr);
    };
    // The first fill of the two grids that are not left to fill themselves.
    m_serieGrid->ShowObject(nullptr);
    m_axisSelGrid->OnAxisSelGridUpdate(nullptr, 0, nullptr);
}

// The pane must still exist here. Its refresh function is cleared before any grid goes, as a
// refresh in between would reach a grid already deleted.
ChartPaneGrids::~ChartPaneGrids() {
    m_pane.refreshGrids = nullptr;
    m_dataGrid.reset();
    m_axisSelGrid.reset();
    m_serieGrid.reset();
}

UpdateCallback ChartPaneGrids::SerieGridUpdate() const {
    return WhileAlive(m_serieGrid.get(), &CChartSerieGridView::OnSerieGridUpdate);
}

UpdateCallback ChartPaneGrids::AxisSelGridUpdate() const {
    return WhileAlive(m_axisSelGrid.get(), &CAxisSelGridView::OnAxisSelGridUpdate);
}

UpdateCallback ChartPaneGrids::DataGridUpdate() const {
    return WhileAlive(m_dataGrid.get(), &CChartDataGridView::OnDataGridUpdate);
}

void ChartPaneGrids::JoinPaneGroup() {
    UpdateController& group = m_pane.GetUpdateController();
    group.AddListener(m_axisSelGrid.get(), AxisSelGridUpdate());
    group.AddListener(m_serieGrid.get(), SerieGridUpdate());
    group.AddListener(m_dataGrid.get(), DataGridUpdate());
}

// The extra row is the header, so an empty grid still needs one row. Five rows of 20 with a
// visible bar of 15 give 20 * 6 + 15 = 135. Qt counts the bar as visible only while the windows
// around it are shown too.
int GridNeededHeight(const ZavuvGridView& grid) {
    const QScrollBar* bar = grid.horizontalScrollBar();
    return grid.GetRowHeight() * (static_cast<int>(grid.GetRows().size()) + 1) +
           (bar != nullptr && bar->isVisible() ? bar->height() : 0);
}

// The returned grid pointers are valid only while a copy of at least one height, refresh or refill
// function exists. When the last copy goes, the ChartPaneGrids ends and detaches itself from the
// pane.
ChartPaneWindows MakeChartPaneWindows(CChartPane& pane, QSplitter& outer, QSplitter& inner,
                                      QWidget& rightSide) {
    auto grids = std::make_shared<ChartPaneGrids>(pane, &inner, &inner, &rightSide);
    CAxisSelGridView* axes = &grids->GetAxisSelGrid();
    CChartDataGridView* data = &grids->GetDataGrid();
    CChartSerieGridView* series = &grids->GetSerieGrid();
    TreeViewServices services;
    if (KivlangApp* application = pane.GetApplication())
        services.application = [application] { return application; };
    // The tree is not owned by the shared grids. It takes the axis-selection grid as a plain
    // pointer, so the grids have to be made first.
    auto* tree = new CExpTreeOutVarView(axes, &outer, std::move(services));
    tree->setObjectName(QStringLiteral("OutputTree"));
    tree->Create();
    ChartPaneWindows windows;
    windows.outputTree = tree;
    windows.serieGrid = series;
    windows.axisSelGrid = axes;
    windows.dataGrid = data;
    // The result is null if the window's class is no CommandTarget.
    windows.treeCommands = dynamic_cast<CommandTarget*>(tree);
    windows.serieGridCommands = dynamic_cast<CommandTarget*>(series);
    // The functions that keep the grids: the pane lets them go with its windows.
    windows.axisSelGridNeededHeight = [grids, axes] { return GridNeededHeight(*axes); };
    windows.dataGridNeededHeight = [grids, data] { return GridNeededHeight(*data); };
    windows.refreshAxisSelTexts = [grids, axes] { axes->RefreshSelectedValues(); };
    windows.refillDataGrid = [grids, data] { data->Refresh(); };
    windows.refillSerieGrid = [grids, series] { series->ShowObject(nullptr); };
    // Guarded like the grid handlers, because the tree can end before the group that calls it.
    windows.treeUpdate = [watched = QPointer<CExpTreeOutVarView>(tree)](const void* sender, std::int64_t hint,
                                                                        void* object) {
        if (CExpTreeOutVarView* alive = watched.data())
            alive->OnUpdate(sender, hint, object);
    };
    // The grids join the pane's group, which outlives them: their handlers hold no grid.
    windows.axisSelGridUpdate = grids->AxisSelGridUpdate();
    windows.serieGridUpdate = grids->SerieGridUpdate();
    windows.dataGridUpdate = grids->DataGridUpdate();
    return windows;
}
