/*
 * Ties three string members of a chart series to an editable grid and passes every change on to
 * the other windows of the chart pane. Bus hints fill the rows from the series that ShownSerie
 * picks. An edit in a cell runs the column's callback, while AssignObject writes into the member
 * itself; both end in RefreshAfterSelection. The pane keeps a pointer to the grid, set in the
 * constructor and withdrawn in the destructor. Two key flags carry Shift and Control from press to
 * release.
 */
#include "gui/charts/CAxisSelGridView.h"

#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartSerieGridView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivString.h"

#include <QKeyEvent>

#include <string>

namespace {

bool IsSelectionName(std::string_view name) {
    return name == "Value" || name == "Abscissa" || name == "Abscissa2";
}

} // namespace

CAxisSelGridView::CAxisSelGridView(CChartPane* pane, QWidget* parent)
    : ZavuvEditGridView(parent), m_pane(pane) {
    setObjectName(QStringLiteral("CAxisSelGridView"));
    SetNoSelfRow(true);
    TPositionDescriptor axis;
    axis.kind = 2;
    AddColumn("Axis", axis);
    TPositionDescriptor selected;
    selected.weight = 1.0;
    AddColumn("Selected Objects", selected, [this] { RefreshAfterSelection(); });
    if (m_pane != nullptr)
        m_pane->SetAxisSelGridView(this);
}

CAxisSelGridView::~CAxisSelGridView() {
    // Withdraws the pointer only while it still names this grid, so that another grid registered
    // since then keeps its place.
    if (m_pane != nullptr && m_pane->GetAxisSelGridView() == this)
        m_pane->SetAxisSelGridView(nullptr);
}

void CAxisSelGridView::AddMemberRow(KivObject* member) {
    // Both tests must hold: a member with one of the three names that is no string variable gets
    // no row, and neither does any other string of the series.
    if (dynamic_cast<KivStringVar*>(member) == nullptr || !IsSelectionName(member->GetName().GetView()))
        return;
    ZavuvFolderGridRow& row = AddFolderRow(member, 0, -1);
    // The view is copied into a string first because a string view need not end with a null
    // character; the temporary lives until the call returns.
    row.AddTextCell(0, std::string(member->GetName().GetView()).c_str());
    row.AddObjectValueCell(1, member, GetApplication());
}

KivChartSerie* CAxisSelGridView::ShownSerie() const {
    if (m_pane == nullptr)
        return nullptr;
    COutputDocument2Gen& document = m_pane->GetDocument();
    if (KivChartSerie* selected = document.GetSelectedSerie())
        return selected;
    ZavuvChart* chart = document.GetChart();
    if (chart == nullptr)
        return nullptr;
    const std::vector<KivChartSerie*> series =
        KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries());
    return series.empty() ? nullptr : series.front();
}

void CAxisSelGridView::OnAxisSelGridUpdate(const void*, std::int64_t hint, void*) {
    if (hint != HintValuesChanged && hint != HintChartSeriesChosen && hint != HintModelLoadRequested &&
        hint != HintSettingsChanged && hint != HintApplicationStateRestored)
        return;
    KivChartSerie* serie = ShownSerie();
    if (serie == nullptr)
        return;
    FillRows(serie, serie, {});
    // Row 2 is "Value", the third row in member order. The other two accepted hints refill the
    // rows but choose none.
    if (hint == HintValuesChanged || hint == HintChartSeriesChosen || hint == HintModelLoadRequested)
        SetSelectedRowIndex(2);
    viewport()->update();
}

void CAxisSelGridView::RefreshSelectedValues() {
    // Unlike ShownSerie this does not fall back on the first series: without a selection the texts
    // stay as they are.
    KivChartSerie* serie = m_pane != nullptr ? m_pane->GetDocument().GetSelectedSerie() : nullptr;
    if (serie == nullptr || GetRows().size() < 3)
        return;
    // The order must match the order of the rows, since texts and rows are paired by index alone.
    const KivStringVar* selections[3] = {&serie->GetAbscissa(), &serie->GetAbscissa2(), &serie->GetValue()};
    for (std::size_t i = 0; i < 3; ++i)
        if (ZavuvGridCell* cell = GetRow(i)->GetCell(1))
            cell->text = std::string(selections[i]->GetStringAt(0).GetView());
    viewport()->update();
}

void CAxisSelGridView::RefreshAfterSelection() {
    if (m_pane == nullptr)
        return;
    if (CChartSerieGridView* series = m_pane->GetSerieGridView()) {
        series->ShowObject(nullptr);
        series->viewport()->update();
    }
    // The pane makes its grids before its chart view, so the view is asked for before it is used.
    if (m_pane->HasChartView())
        m_pane->GetChartView().RefreshChart(nullptr);
    if (CChartDataGridView* data = m_pane->GetDataGridView())
        data->Refresh();
}

void CAxisSelGridView::AssignObject(KivObject* object) {
    ZavuvGridRow* current = GetRow(GetCurrentRow());
    auto* member = current != nullptr ? dynamic_cast<KivStringVar*>(current->object) : nullptr;
    if (object == nullptr || member == nullptr)
        return;
    member->SetStringAt(ACollectedStr::Collect(KivObject::GetCompleteName(object)), 0);
    member->SetAssignmentState(3);
    RefreshAfterSelection();
    // The member was set behind the cells' back, so each row's text is read again from its object.
    for (const auto& row : GetRows())
        if (ZavuvGridCell* cell = row->GetCell(GetEditColumn()))
            cell->text = ZavuvGridRow::ObjectValueText(row->object, GetApplication());
    viewport()->update();
}

void CAxisSelGridView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Shift:
        m_shiftHeld = true;
        break;
    case Qt::Key_Control:
        m_ctrlHeld = true;
        break;
    case Qt::Key_C:
        if (m_ctrlHeld) {
            std::string text = GetCurrentCellText(GetEditColumn());
            // With Shift held, "Run.Tank.Mass" is copied as "Mass"; a text without a dot is copied
            // whole.
            const std::size_t dot = text.rfind('.');
            if (m_shiftHeld && dot != std::string::npos)
                text.erase(0, dot + 1);
            CopyTextToClipboard(text);
            // The clipboard keeps this text: the base's copy of the whole cell does not follow.
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    ZavuvEditGridView::keyPressEvent(event);
}

void CAxisSelGridView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift)
        m_shiftHeld = false;
    else if (event->key() == Qt::Key_Control)
        m_ctrlHeld = false;
    ZavuvEditGridView::keyReleaseEvent(event);
}

void CAxisSelGridView::focusOutEvent(QFocusEvent* event) {
    // Once the focus is gone the key releases go to another widget. Flags left set would make a
    // later plain C copy the cell.
    m_ctrlHeld = false;
    m_shiftHeld = false;
    ZavuvEditGridView::focusOutEvent(event);
}
