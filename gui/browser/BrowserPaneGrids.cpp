#include "gui/browser/BrowserPaneGrids.h"

#include "gui/browser/CDataViewGridView.h"
#include "gui/kit/FrameWindow.h"

#include <QObject>

namespace {

// The language application of the main window the grid's pane stands in; null outside one.
KivlangApp* FrameApplication(QWidget* parent) {
    for (QWidget* at = parent; at != nullptr; at = at->parentWidget())
        if (auto* frame = qobject_cast<FrameWindow*>(at))
            return frame->GetApplication();
    return nullptr;
}

// The pane's view of a grid: it lives as the grid's child and counts what the pane had it show.
class BrowserPaneGrid : public QObject, public PaneObjectGrid {
public:
    BrowserPaneGrid(ZavuvGridView* grid, CGUISettingsGridView* settings)
        : QObject(grid), m_grid(grid), m_settings(settings) {}
    QWidget* GetGridWindow() override { return m_grid; }
    void ShowObject(KivObject* object) override {
        ++m_fills;
        m_grid->ShowObject(object);
    }
    KivObject* GetShownObject() const override { return m_grid->GetShownObject(); }
    int GetFillCount() const override { return m_fills; }
    int GetRowCount() const override { return static_cast<int>(m_grid->GetRows().size()); }
    // The name is the grid's column 1, the value its column 2.
    std::string GetCellText(int row, int column) const override {
        ZavuvGridRow* line = row >= 0 ? m_grid->GetRow(static_cast<std::uint64_t>(row)) : nullptr;
        ZavuvGridCell* cell = line != nullptr ? line->GetCell(column + 1) : nullptr;
        return cell != nullptr ? cell->text : std::string();
    }
    void OnUpdate(const void* sender, std::int64_t hint, void* object) override {
        if (m_settings != nullptr)
            m_settings->OnSettingsUpdate(sender, hint, object);
        else
            m_grid->OnUpdate(sender, hint, object);
    }

private:
    ZavuvGridView* m_grid;
    CGUISettingsGridView* m_settings;
    int m_fills = 0;
};

} // namespace

PaneObjectGrid* MakeBrowserPaneGrid(PaneGridKind kind, QWidget* parent, std::function<void()> onEdit) {
    if (kind == PaneGridKind::DataView) {
        auto* grid = new CDataViewGridView(parent);
        grid->SetApplication(FrameApplication(parent));
        return new BrowserPaneGrid(grid, nullptr);
    }
    auto* grid = new CGUISettingsGridView(std::move(onEdit), parent);
    grid->SetApplication(FrameApplication(parent));
    return new BrowserPaneGrid(grid, grid);
}
