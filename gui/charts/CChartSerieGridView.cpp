/*
 * Shows the series of a pane's chart as editable rows and keeps the chart document in step with
 * what the user does there. Rows are built from the chart's series folder, so a change to the
 * series goes to the document first and the rows are built again afterwards. Selecting a row
 * writes its index to the document and then notifies the other windows, which can read the new
 * choice from there. Menu commands arrive through OnCmdMsg, and the handlers for adding and
 * deleting end in Refresh, which also brings the neighbouring windows up to date.
 */
#include "gui/charts/CChartSerieGridView.h"

#include "gui/browser/ZavuvGridEditors.h"
#include "gui/charts/CAxisSelGridView.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/UserCallbackGuard.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <QAction>
#include <QMenu>

const ANumberFormat* GridChartNumberStyle(KivlangApp* application);

namespace {

// The cast is valid only after IsChartSerie has accepted the object; null and objects of other
// kinds give null, which callers take as "no series here".
KivChartSerie* AsSerie(KivObject* object) {
    return object != nullptr && COutputDocument2Gen::IsChartSerie(object)
               ? static_cast<KivChartSerie*>(object)
               : nullptr;
}

} // namespace

CChartSerieGridView::CChartSerieGridView(CChartPane* pane, QWidget* parent)
    : ZavuvEditGridView(parent), m_pane(pane) {
    setObjectName(QStringLiteral("CChartSerieGridView"));
    SetNoSelfRow(true);
    TPositionDescriptor number;
    number.kind = 2;
    AddColumn("N", number);
    TPositionDescriptor title;
    title.weight = 1.0;
    // The callback runs after a title edit, so the windows that show series titles follow it.
    AddColumn("Title", title, [this] { RefreshPartners(); });
    if (m_pane != nullptr) {
        m_pane->SetSerieGridView(this);
        m_pane->SetSerieGrid(this);
    }
}

// Leaves the pane only while this grid is still the registered one, so that a grid registered
// later keeps its place.
CChartSerieGridView::~CChartSerieGridView() {
    if (m_pane != nullptr && m_pane->GetSerieGridView() == this) {
        m_pane->SetSerieGridView(nullptr);
        m_pane->SetSerieGrid(nullptr);
    }
}

// Needs a pane: the pointer is used without a test, so ShowObject and SelectRow check m_pane
// before they call this.
COutputDocument2Gen& CChartSerieGridView::GetDocument() const {
    return m_pane->GetDocument();
}

// The argument is ignored: the rows come from the grid's root object, or from the chart's series
// folder while no root is set.
void CChartSerieGridView::ShowObject(KivObject*) {
    ZavuvChart* chart = m_pane != nullptr ? GetDocument().GetChart() : nullptr;
    KivObject* series = chart != nullptr ? &chart->GetSeries() : nullptr;
    KivObject* root = GetRootObject();
    FillRows(root != nullptr ? root : series, series, {});
    viewport()->update();
}

void CChartSerieGridView::AddMemberRow(KivObject* member) {
    KivChartSerie* serie = AsSerie(member);
    if (serie == nullptr)
        return;
    ZavuvFolderGridRow& row = AddFolderRow(serie, 0, -1);
    // The first five characters of the name are cut, so "Serie3" shows "3". The length test
    // matters because substr throws when its start lies past the end; a name of five characters or
    // fewer gives an empty cell.
    const std::string_view name = serie->GetName().GetView();
    row.AddTextCell(0, std::string(name.size() > 5 ? name.substr(5) : std::string_view()).c_str());
    row.AddTextCell(1, std::string(serie->GetTitle().GetStringAt(0).GetView()).c_str());
}

// The argument is not used; the edit opens on the current row and the current edit column.
void CChartSerieGridView::BeginEdit(KivValue*) {
    ZavuvGridRow* row = GetRow(GetCurrentRow());
    if (AsSerie(GetSelectedRowObject()) == nullptr || row == nullptr)
        return;
    GetCellEdit().Open(GetEditCellRect(), *this, *row, GetEditColumn());
}

void CChartSerieGridView::ActivateSelectedRow() {
    BeginEdit(nullptr);
}

void CChartSerieGridView::SelectRow(std::uint64_t index) {
    // While selection is disabled, or for an index past the rows, the document keeps its choice
    // and only the base class hears of the call. The document is set before the notification, so
    // that listeners read the new number.
    if (m_selectionDisabled == 0 && index < GetRows().size() && m_pane != nullptr) {
        GetDocument().SetSelectedSerieNum(index);
        GetUpdateManager().Notify(this, HintChartSeriesChosen, nullptr);
    }
    ZavuvEditGridView::SelectRow(index);
}

void CChartSerieGridView::SetCellText(const std::string& text) {
    if (text.empty())
        return;
    KivChartSerie* serie = AsSerie(GetSelectedRowObject());
    if (serie == nullptr)
        return;
    KivValue& title = serie->GetTitle();
    if (title.AssignFromText(text, 0, 3) == 0)
        return;
    // The cell gets the text read back from the stored title, not the typed one, so it shows what
    // the value really holds.
    std::string shown;
    if (const AData* data = title.GetData())
        data->ElementToText(shown, 0, GridChartNumberStyle(GetApplication()), false);
    if (ZavuvGridRow* row = GetRow(GetCurrentRow()))
        if (ZavuvGridCell* cell = row->GetCell(GetEditColumn()))
            cell->text = shown;
    RefreshPartners();
    viewport()->update();
}

void CChartSerieGridView::RefreshPartners() {
    if (m_pane == nullptr)
        return;
    if (CAxisSelGridView* axes = m_pane->GetAxisSelGridView())
        axes->RefreshSelectedValues();
    if (CChartDataGridView* data = m_pane->GetDataGridView())
        data->Refresh();
    // The chart view may not exist yet, since the grid is made while the pane is still building
    // its windows.
    if (m_pane->HasChartView())
        m_pane->GetChartView().RefreshChart(nullptr);
}

void CChartSerieGridView::OnSerieGridUpdate(const void* sender, std::int64_t hint, void* object) {
    // Only a load's begin or end is turned into another hint; other worker notifications pass on
    // unchanged.
    if (hint == HintWorkerNotify && (GetWorkerNotifyType(hint, object) &
                                     (WorkerNotification::LoadBegin | WorkerNotification::LoadEnd)) != 0)
        hint = HintModelLoadRequested;
    switch (hint) {
    case HintSettingsChanged:
    case HintApplicationStateRestored:
        ShowObject(nullptr);
        break;
    case HintModelLoadAboutToBeRequested:
        // The view state is saved while the old rows still stand, and the base class does not get
        // this hint.
        SaveViewState();
        return;
    default:
        break;
    }
    OnUpdate(sender, hint, object);
}

KivChartSerie* CChartSerieGridView::AddSerie(bool autoColour, std::optional<std::string_view> title) {
    KivChartSerie* serie = GetDocument().AddSerie(autoColour, title);
    // The new series has a row only after the rebuild, so the selection must come second.
    Refresh();
    SelectLastRow();
    return serie;
}

void CChartSerieGridView::Refresh() {
    ShowObject(nullptr);
    viewport()->update();
    RefreshPartners();
}

void CChartSerieGridView::SelectLastRow() {
    // Without this test an empty grid would compute 0 - 1, which wraps to a huge unsigned index.
    if (!GetRows().empty())
        SelectRow(GetRows().size() - 1);
}

bool CChartSerieGridView::OnCmdMsg(unsigned int id) {
    switch (id) {
    case AddCommand:
    case NewSeriesCommand:
        UserCallbackGuard([this] { OnAddSerie(); });
        return true;
    case DeleteCommand:
        // A disabled "Delete" still returns true, so the command counts as handled and is not
        // passed on.
        if (IsCommandEnabled(id))
            UserCallbackGuard([this] { OnDeleteSerie(); });
        return true;
    case DeleteAllCommand:
        UserCallbackGuard([this] { OnDeleteAllSeries(); });
        return true;
    default:
        return false;
    }
}

bool CChartSerieGridView::IsCommandEnabled(unsigned int id) const {
    // Two rows are the minimum so that deleting one leaves a series in the chart.
    if (id == DeleteCommand)
        return GetRows().size() >= 2;
    return id == AddCommand || id == NewSeriesCommand || id == DeleteAllCommand;
}

void CChartSerieGridView::OnAddSerie() {
    GetDocument().AddSerie(false);
    Refresh();
    SelectLastRow();
}

void CChartSerieGridView::OnDeleteSerie() {
    if (KivChartSerie* serie = AsSerie(GetSelectedRowObject()))
        GetDocument().RemoveSerie(serie);
    const std::uint64_t current = GetCurrentRow();
    const std::uint64_t count = GetRows().size();
    // The row above takes the selection: deleting row 2 of 4 selects row 1, and deleting row 0
    // stays at 0. The clamp catches a current row that lies beyond the rows.
    std::uint64_t next = current == 0 ? 0 : current - 1;
    if (count > 0 && next >= count)
        next = count - 1;
    if (next != current)
        SetSelectedRowIndex(next);
    // The rows of the removed series go before the selection takes its new row.
    ShowObject(nullptr);
    SelectRow(next);
    Refresh();
}

// Ends by adding a series, so the chart is left with a fresh, selected one instead of an empty
// list.
void CChartSerieGridView::OnDeleteAllSeries() {
    GetDocument().RemoveAllSeries();
    GetDocument().SetSelectedSerieNum(0);
    OnAddSerie();
}

std::unique_ptr<QMenu> CChartSerieGridView::BuildContextMenu() {
    auto menu = std::make_unique<QMenu>();
    const struct {
        unsigned int id;
        const char* text;
    } items[] = {{AddCommand, "Add"}, {DeleteCommand, "Delete"}, {DeleteAllCommand, "Delete All"}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        action->setEnabled(IsCommandEnabled(item.id));
        // The id is copied because the lambda outlives the loop and the local table.
        const unsigned int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    }
    return menu;
}

void CChartSerieGridView::ShowContextMenu(const QPoint& globalPoint) {
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // popup returns at once, so the menu must outlive this function; ownership passes to Qt, which
    // deletes the menu when it closes.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPoint);
}
