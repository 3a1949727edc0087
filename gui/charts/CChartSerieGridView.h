#pragma once
// CChartSerieGridView: the series grid of a chart pane. It lists the series of the pane's chart,
// one row each ("N" the number in the series' name, "Title" its title, edited in place), and lets
// the user add, delete and retitle series and pick the selected series: selecting a row stores
// the selection in the pane's chart document and tells the pane's other windows (hint 106).
// After every change it refreshes the axis-selection grid, the data grid and the chart view of
// its pane. User-interface thread only.

#include "gui/browser/ZavuvGridView.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandRouting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CChartPane;
class COutputDocument2Gen;
class KivChartSerie;
class QMenu;

class CChartSerieGridView : public ZavuvEditGridView, public CommandTarget {
    Q_OBJECT
public:
    enum Command : unsigned int {
        AddCommand = CommandId::SeriesAdd,
        DeleteCommand = CommandId::SeriesDelete,
        DeleteAllCommand = CommandId::SeriesDeleteAll,
        NewSeriesCommand = CommandId::ChartNewSeries,
    };

    // Registers itself as the pane's series grid (and as the target of its "New").
    explicit CChartSerieGridView(CChartPane* pane, QWidget* parent = nullptr);
    ~CChartSerieGridView() override;

    CChartPane* GetPane() const { return m_pane; }
    COutputDocument2Gen& GetDocument() const;

    // Rows from the chart's "Series" folder, then a redraw.
    void ShowObject(KivObject* object) override;
    // A row for a series only: its name less "Series", and its title.
    void AddMemberRow(KivObject* member) override;
    // Opens the title editor, only on a row that holds a series.
    void BeginEdit(KivValue* value) override;
    // Activating a row (Enter, double click) edits its title; the grid never opens a series.
    void ActivateSelectedRow() override;
    // Stores the row as the selected series and broadcasts hint 106 (this grid the sender), then
    // selects it.
    void SelectRow(std::uint64_t index) override;
    // A typed title: nothing for an empty text or a refused one; else "Title" takes it, the cell
    // shows it and the axis-selection grid, the data grid and the chart view refresh.
    void SetCellText(const std::string& text) override;
    // The update bus: 202 and 209 rebuild the rows first, 204 only saves the view state; a worker
    // notification of a load's begin or end counts as 201. The rest as the base.
    virtual void OnSerieGridUpdate(const void* sender, std::int64_t hint, void* object);

    // A series from the document, the rows again, and the new series selected.
    KivChartSerie* AddSerie(bool autoColour, std::optional<std::string_view> title = std::nullopt);
    // The rows again, a redraw, then the axis-selection grid's values, the data grid and the chart
    // view.
    void Refresh();
    void SelectLastRow();

    // "Add" (272, and "New" 32942), "Delete" (274) and "Delete All" (276), each inside the
    // user-callback guard; false for another id.
    bool OnCmdMsg(unsigned int id) override;
    // "Delete" only with two or more rows; the others always.
    bool IsCommandEnabled(unsigned int id) const;
    void OnAddSerie();
    void OnDeleteSerie();
    void OnDeleteAllSeries();
    // The context menu: "Add", "Delete" and "Delete All" with their states; a choice runs its
    // command.
    std::unique_ptr<QMenu> BuildContextMenu();

protected:
    void ShowContextMenu(const QPoint& globalPoint) override;

private:
    // What the title's edit callback runs: the axis-selection grid's values, the data grid, the
    // chart view.
    void RefreshPartners();

    CChartPane* m_pane;
};
