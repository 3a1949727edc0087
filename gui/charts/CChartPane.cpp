/*
 * Assembles the chart pane and keeps its windows in step with the one chart document it owns. A
 * factory supplies the output tree and the grids together with optional callbacks, while the pane
 * itself makes the tool bar and the chart view. Changes travel through an update controller
 * registered under the document, or through the refresh functions when one window has to reach the
 * others directly. The right side is laid out by hand in OnSize from the heights its parts ask
 * for. The pane's state is the document written as text, which needs preparing before it can be
 * read back.
 */
#include "gui/charts/CChartPane.h"

#include "Kivlang/KivSwitchVar.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/kit/FrameWindow.h"
#include "gui/kit/SplitterWindows.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/views/PaneStateText.h"

#include <QResizeEvent>
#include <QSplitter>

#include <algorithm>
#include <regex>
#include <string>

namespace {

// A chart document's record made ready for the window-state parser, which constructs no objects:
// the series it declares (Series0 to Series<n-1>, by position) are counted, to be made anew, and
// their declarations become plain assignments.
struct ChartRecord {
    std::string text;
    // One more than the highest index found, not the number of declarations: a record with only
    // Series0 and Series2 gives 3, so that every position it assigns to exists.
    int series = 0;
};

ChartRecord PrepareChartRecord(const std::string& record) {
    // Group 1 is the character before the type, group 2 the series name and group 3 its number.
    // The type must not follow a letter, digit, underscore or dot, so the tail of a dotted name is
    // not taken for one. At most six digits are accepted, which keeps std::stoi within range.
    static const std::regex serieDeclaration(
        R"((^|[^A-Za-z0-9_.])[A-Za-z_][A-Za-z0-9_]*[ \t]+(Series([0-9]{1,6}))[ \t\r\n]*=)");
    ChartRecord prepared;
    for (auto it = std::sregex_iterator(record.begin(), record.end(), serieDeclaration);
         it != std::sregex_iterator(); ++it)
        prepared.series = std::max(prepared.series, std::stoi((*it)[3].str()) + 1);
    // Leaves out the type only: "KivChartSerie Series2 = 1" becomes "Series2 = 1". Group 1 is put
    // back because the match has consumed that character.
    prepared.text = std::regex_replace(record, serieDeclaration, "$1$2 =");
    return prepared;
}

// The document's series replaced by `count` new ones.
void MakeSeries(COutputDocument2Gen& document, int count) {
    // The old series go first, so that the new ones are the only ones and their positions agree
    // with the record's numbers.
    document.RemoveAllSeries();
    for (int n = 0; n < count; ++n)
        document.AddSerie(false);
}

} // namespace

// --- RightSideChartWnd -----------------------------------------------------------------------------

RightSideChartWnd::RightSideChartWnd(CChartPane* pane, QWidget* parent) : QWidget(parent), m_pane(pane) {
    setObjectName(QStringLiteral("RightSideChartWnd"));
}

void RightSideChartWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void RightSideChartWnd::OnSize(int cx, int cy) {
    // Sizes can arrive while the pane is still being constructed and has no chart view yet.
    // Nothing is placed then; the constructor calls Relayout once all windows exist.
    if (m_pane == nullptr || !m_pane->HasChartView())
        return;
    QWidget* dataGrid = m_pane->GetDataGridWindow();
    if (dataGrid == nullptr)
        return;
    const int a = m_pane->GetAxisSelGridNeededHeight();
    const int b = m_pane->GetToolBarHeight();
    const int c = m_pane->GetDataGridNeededHeight();
    // The data grid gets the height it needs but at most half of the window, and the chart view
    // takes what is left. With cy 600 and needs of 80 for the grids, 30 for the tool bar and 400
    // for the data grid, d is 300: the tool bar starts at 84, the chart view at 114 with height
    // 186, and the data grid at 300.
    const int d = std::min(cy / 2, c);
    m_pane->GetInnerSplitter().setGeometry(0, 0, cx, a + 4);
    m_pane->GetToolBar().setGeometry(0, a + 4, cx, b);
    m_pane->GetChartView().setGeometry(0, a + 4 + b, cx, std::max(0, cy - d - b - (a + 4)));
    dataGrid->setGeometry(0, cy - d, cx, d);
}

// --- CChartPane ------------------------------------------------------------------------------------

CChartPane::CChartPane(const QString& caption, int id, QWidget* parent, const ChartPaneWindowFactory& factory,
                       KivlangApp* application)
    : DockablePaneWnd(caption, id, parent), m_application(application), m_document(application) {
    m_outerSplitter = new QSplitter(Qt::Horizontal, this);
    m_outerSplitter->setObjectName(QStringLiteral("ChartPaneSplitter"));
    m_rightSide = new RightSideChartWnd(this, m_outerSplitter);
    m_innerSplitter = new QSplitter(Qt::Horizontal, m_rightSide);
    m_innerSplitter->setObjectName(QStringLiteral("ChartGridsSplitter"));
    m_windows =
        (factory ? factory : MakeChartPaneWindows)(*this, *m_outerSplitter, *m_innerSplitter, *m_rightSide);
    createWndInSplitter(m_windows.outputTree, "class CExpTreeOutVarView", 0, 0, *m_outerSplitter,
                        QSize(OutputTreeWidth, 0));
    createWndInSplitter(m_rightSide, "class RightSideChartWnd", 0, 1, *m_outerSplitter, QSize(0, 0));
    createWndInSplitter(m_windows.serieGrid, "class CChartSerieGridView", 0, 0, *m_innerSplitter,
                        QSize(SerieGridWidth, 0));
    createWndInSplitter(m_windows.axisSelGrid, "class CAxisSelGridView", 0, 1, *m_innerSplitter, QSize(0, 0));
    if (m_windows.serieGridCommands != nullptr)
        m_serieGrid = m_windows.serieGridCommands;
    // Refreshes the three grids but not the chart view, which Refresh adds. Each callback is
    // optional, so a factory may leave it empty.
    refreshGrids = [this] {
        if (m_windows.refreshAxisSelTexts)
            m_windows.refreshAxisSelTexts();
        if (m_windows.refillDataGrid)
            m_windows.refillDataGrid();
        if (m_windows.refillSerieGrid)
            m_windows.refillSerieGrid();
    };
    // The flag passed in is ignored; UpdateDataView reads the document's switch, which must be set
    // before this is called.
    showDataView = [this](bool) { UpdateDataView(); };

    m_toolBar = std::make_unique<CChartToolBarView>(this, m_rightSide);
    m_view = std::make_unique<CExplorerChartView2Gen>(this, m_rightSide);
    m_toolBar->UpdateCommandStates();
    // The layout and the data view switch work on this window, so unlike the callbacks it is
    // mandatory.
    if (m_windows.dataGrid == nullptr)
        throw ExceptionDecl<1>("Failed to create window: class CChartDataGridView");
    m_windows.dataGrid->setParent(m_rightSide);
    m_windows.dataGrid->setVisible(m_document.GetDataViewOn().IsOn());
    Relayout();

    // The windows hear one another and the document through the pane's group.
    m_updateController.RegisterUnder(&m_document);
    if (m_windows.treeUpdate)
        m_updateController.AddListener(m_windows.outputTree, m_windows.treeUpdate);
    m_updateController.AddListener(m_view.get(), &CExplorerChartView2Gen::OnUpdate);
    if (m_windows.axisSelGridUpdate)
        m_updateController.AddListener(m_windows.axisSelGrid, m_windows.axisSelGridUpdate);
    if (m_windows.serieGridUpdate)
        m_updateController.AddListener(m_windows.serieGrid, m_windows.serieGridUpdate);
    if (m_windows.dataGridUpdate)
        m_updateController.AddListener(m_windows.dataGrid, m_windows.dataGridUpdate);
    SetHostedWindow(m_outerSplitter);
    // Every window fills itself from the document.
    m_updateController.Notify(nullptr, HintValuesChanged, nullptr);
}

CChartPane::~CChartPane() {
    // The windows go before the document they show; the browser's first, which their makers own.
    m_windows = ChartPaneWindows();
    // Both windows have m_rightSide as their parent but are owned by this class. They are deleted
    // before the splitter, which deletes its remaining children and would otherwise destroy them
    // first and leave these pointers to delete them again.
    m_view.reset();
    m_toolBar.reset();
    delete m_outerSplitter;
}

int CChartPane::GetAxisSelGridNeededHeight() const {
    return m_windows.axisSelGridNeededHeight ? m_windows.axisSelGridNeededHeight() : 0;
}

int CChartPane::GetToolBarHeight() const {
    return m_toolBar != nullptr ? m_toolBar->GetToolBarSize().height() : 0;
}

int CChartPane::GetDataGridNeededHeight() {
    // A height of 0 gives the whole space to the chart view while the data view is off.
    if (!m_document.GetDataViewOn().IsOn())
        return 0;
    return m_windows.dataGridNeededHeight ? m_windows.dataGridNeededHeight() : 0;
}

void CChartPane::Relayout() {
    // Runs the layout at the present size, for changes that bring no resize event, such as the
    // data view being switched.
    m_rightSide->OnSize(m_rightSide->width(), m_rightSide->height());
}

void CChartPane::UpdateDataView() {
    // Visibility is set before the layout, and both read the same switch of the document, so a
    // hidden grid also takes no height.
    if (m_windows.dataGrid != nullptr)
        m_windows.dataGrid->setVisible(m_document.GetDataViewOn().IsOn());
    Relayout();
}

void CChartPane::Refresh() {
    if (m_windows.refreshAxisSelTexts)
        m_windows.refreshAxisSelTexts();
    if (m_windows.refillDataGrid)
        m_windows.refillDataGrid();
    if (m_windows.refillSerieGrid)
        m_windows.refillSerieGrid();
    m_view->RefreshChart(nullptr);
}

bool CChartPane::OnCmdMsg(unsigned int id) {
    // Only the output tree is offered commands here; without one the answer is false.
    return m_windows.treeCommands != nullptr && m_windows.treeCommands->OnCmdMsg(id);
}

bool CChartPane::SaveState(const std::u16string& profile, int index, unsigned int id) {
    SaveStateText(*this, m_document);
    return DockablePaneWnd::SaveState(profile, index, id);
}

bool CChartPane::LoadState(const std::u16string& profile, int index, unsigned int id) {
    // The series come from the record alone. The window-state parser constructs no objects: the
    // series the record declares (Series0 to Series<n-1>, by position) are made anew and the
    // record's declarations read as plain assignments to them.
    if (ZRTSettingsStorageI* storage = SettingsStorage()) {
        const std::string record = storage->ReadStream(
            *PropertiesStoragePath, PaneStateKey(ClassName, GetId()), u"COutputDocument2Gen");
        const std::string place = PaneStateKey8(ClassName, GetId()) + "/COutputDocument2Gen";
        const ChartRecord prepared = PrepareChartRecord(record);
        // The first callback makes the series that the prepared text assigns to. The second
        // receives an earlier state as text, which declares its series in the same way and so has
        // to be prepared and given its own number of series before it is read.
        RestoreWorkspaceStateChecked(
            m_document, prepared.text, place.c_str(),
            [this, count = prepared.series] { MakeSeries(m_document, count); },
            [this, &place](const std::string& before) {
                const ChartRecord earlier = PrepareChartRecord(before);
                MakeSeries(m_document, earlier.series);
                RestoreWorkspaceState(m_document, earlier.text, place.c_str());
            });
    }
    // Runs even without a settings storage, so the chart view and the data grid show the document
    // as it now stands in either case.
    m_view->OnUpdate(nullptr, HintApplicationStateRestored, nullptr);
    if (m_windows.refillDataGrid)
        m_windows.refillDataGrid();
    return DockablePaneWnd::LoadState(profile, index, id);
}

void CChartPane::Redraw() {
    m_view->Redraw(true);
}

void CChartPane::LoadChartDefinition(KivChart* chart) {
    if (chart == nullptr)
        return;
    m_document.LoadChartDefinition(chart);
    // The definition brings the model chart's proportions: the chart keeps those of this window.
    m_view->FitChartSizesToWindow(m_view->width(), m_view->height());
    // The chart is refreshed after its sizes are fitted, and the grids follow last, once the new
    // definition is in place.
    m_view->RefreshChart(nullptr);
    if (refreshGrids)
        refreshGrids();
}
