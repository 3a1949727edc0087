#pragma once
// CChartPane: a "Chart" pane of the main window. On the left the tree of output variables; on
// the right, from the top, the series grid beside the axis-selection grid, the chart toolbar, the
// chart view and the data grid, which shows while the document's "DataViewOn" is on. The pane
// owns the chart document that these windows show and edit, keeps it with the window layout, and
// is the place where its windows reach one another (the series grid takes "New", the grids
// refresh after a series reset, the toolbar switches the data view).
//
// The tree and the grids are made by a ChartPaneWindowFactory: the pane's own
// (MakeChartPaneWindows of ChartPaneGrids.h) unless another is given.
//
// For the desktop's sources only: it names Qt widgets.

#include "gui/charts/COutputDocument2Gen.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/UpdateManager.h"

#include <QWidget>

#include <functional>
#include <memory>

class CAxisSelGridView;
class CChartDataGridView;
class CChartPane;
class CChartSerieGridView;
class CChartToolBarView;
class CExplorerChartView2Gen;
class KivChart;
class KivObject;
class KivlangApp;
class QSplitter;

// The right-hand side of a chart pane, which lays out the grids, the toolbar, the chart view and
// the data grid as its size changes.
class RightSideChartWnd : public QWidget {
    Q_OBJECT
public:
    RightSideChartWnd(CChartPane* pane, QWidget* parent);
    // Places the windows over a side of cx by cy: the grids' splitter at the top as high as the
    // axis-selection grid needs plus 4, the toolbar below it, the data grid at the bottom with the
    // height it needs, at most half of cy (0 while the data view is off), the chart view between.
    void OnSize(int cx, int cy);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CChartPane* m_pane;
};

// The windows of a chart pane that the model browser makes, with what the pane asks of them.
struct ChartPaneWindows {
    // The output-variable tree (a child of the outer splitter), the series and axis-selection
    // grids (children of the inner splitter) and the data grid (a child of the right side); a
    // null window cannot be made.
    QWidget* outputTree = nullptr;
    QWidget* serieGrid = nullptr;
    QWidget* axisSelGrid = nullptr;
    QWidget* dataGrid = nullptr;
    // Where commands go that the pane leaves (the tree), and the series grid's "New".
    CommandTarget* treeCommands = nullptr;
    CommandTarget* serieGridCommands = nullptr;
    // The heights the axis-selection grid and the data grid need.
    std::function<int()> axisSelGridNeededHeight;
    std::function<int()> dataGridNeededHeight;
    // The refreshes: the axis-selection grid's texts of its selected row, the data grid's refill
    // and redraw, the series grid's refill.
    std::function<void()> refreshAxisSelTexts;
    std::function<void()> refillDataGrid;
    std::function<void()> refillSerieGrid;
    // The update handlers of the tree and the three grids.
    UpdateCallback treeUpdate;
    UpdateCallback axisSelGridUpdate;
    UpdateCallback serieGridUpdate;
    UpdateCallback dataGridUpdate;
};
// Makes the browser's windows for a new pane: the tree as a child of `outer`, the two grids of
// `inner`, the data grid of `rightSide`.
using ChartPaneWindowFactory =
    std::function<ChartPaneWindows(CChartPane& pane, QSplitter& outer, QSplitter& inner, QWidget& rightSide)>;

class CChartPane : public DockablePaneWnd, public CommandTarget {
    Q_OBJECT
public:
    static constexpr const char* ClassName = "CChartPane";
    // The output tree's and the series grid's widths.
    static constexpr int OutputTreeWidth = 180;
    static constexpr int SerieGridWidth = 60;

    // The document first, then the windows in their places, each filled from the document. A
    // window the factory could not make throws ExceptionDecl<1> ("Failed to create window in
    // splitter: ...").
    // The chart shows values of the application's model, with its desktop settings.
    CChartPane(const QString& caption, int id, QWidget* parent, const ChartPaneWindowFactory& factory = {},
               KivlangApp* application = nullptr);
    ~CChartPane() override;
    CChartPane(const CChartPane&) = delete;
    CChartPane& operator=(const CChartPane&) = delete;

    // The language application whose model the chart shows; null without one.
    KivlangApp* GetApplication() const { return m_application; }
    // The right side, which takes the focus after "New".
    QWidget* GetArea() const { return m_rightSide; }
    RightSideChartWnd& GetRightSide() const { return *m_rightSide; }
    QSplitter& GetOuterSplitter() const { return *m_outerSplitter; }
    QSplitter& GetInnerSplitter() const { return *m_innerSplitter; }
    COutputDocument2Gen& GetDocument() { return m_document; }
    CChartToolBarView& GetToolBar() const { return *m_toolBar; }
    CExplorerChartView2Gen& GetChartView() const { return *m_view; }
    // False while the pane makes its windows (the toolbar comes before the chart view).
    bool HasChartView() const { return m_view != nullptr; }
    const ChartPaneWindows& GetWindows() const { return m_windows; }
    UpdateController& GetUpdateController() { return m_updateController; }

    // The series grid's window, which adds a series on "New"; null without one.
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
    // Shows or hides the data grid as "DataViewOn" says and lays the right side out again.
    std::function<void(bool)> showDataView;
    // Lays the chart view and the data grid out again after the data grid's rows changed.
    std::function<void()> layOutRightSide;

    // Shows a model's chart in the pane: the document takes its definition
    // (COutputDocument2Gen::LoadChartDefinition) and the chart view draws it. Null does nothing.
    void LoadChartDefinition(KivChart* chart);
    // The document written as the pane's record, then the layout's own state.
    bool SaveState(const std::u16string& profile, int index, unsigned int id) override;
    // The pane's record read into the document, its series replaced by the record's; then the
    // chart view hears hint 209 and the data grid refills (also without a record).
    bool LoadState(const std::u16string& profile, int index, unsigned int id) override;
    // The windows from the document: the axis-selection grid's selected row, the data grid, the
    // series grid, then the chart view.
    void Refresh() override;
    // Lays the right side out again for its present size.
    void Relayout();
    // Shows the data grid while "DataViewOn" is on, hides it otherwise, and lays out again.
    void UpdateDataView();
    // Commands the pane and its splitter leave go to the output tree.
    bool OnCmdMsg(unsigned int id) override;

    // Lays the toolbar out above the chart view (the right side's layout).
    void LayOut() { Relayout(); }
    // Repaints the chart.
    void Redraw();

    // The heights the layout reads: the axis-selection grid's, the toolbar's and the data grid's
    // (0 while the data view is off).
    int GetAxisSelGridNeededHeight() const;
    int GetToolBarHeight() const;
    int GetDataGridNeededHeight();
    QWidget* GetOutputTreeWindow() const { return m_windows.outputTree; }
    QWidget* GetSerieGridWindow() const { return m_windows.serieGrid; }
    QWidget* GetAxisSelGridWindow() const { return m_windows.axisSelGrid; }
    QWidget* GetDataGridWindow() const { return m_windows.dataGrid; }

private:
    KivlangApp* m_application;
    UpdateController m_updateController;
    COutputDocument2Gen m_document;
    QSplitter* m_outerSplitter = nullptr;
    RightSideChartWnd* m_rightSide = nullptr;
    QSplitter* m_innerSplitter = nullptr;
    ChartPaneWindows m_windows;
    std::unique_ptr<CChartToolBarView> m_toolBar;
    std::unique_ptr<CExplorerChartView2Gen> m_view;
    CommandTarget* m_serieGrid = nullptr;
    CChartSerieGridView* m_serieGridView = nullptr;
    CAxisSelGridView* m_axisSelGridView = nullptr;
    CChartDataGridView* m_dataGridView = nullptr;
};
