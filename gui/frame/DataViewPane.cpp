/*
 * Hosts a grid and keeps it on the selected object by polling: the constructor registers OnIdle,
 * which hands the selection to the grid only when it differs from the last one or the grid has
 * just come into view.
 */
#include "gui/frame/DataViewPane.h"

#include "gui/frame/GuiUtilities.h"
#include "gui/frame/UpdateManager.h"

DataViewPane::DataViewPane(const QString& caption, int id, QWidget* parent,
                           const PaneIdleRegistrar& registrar, const PaneGridFactory& makeGrid)
    : DockablePaneWnd(caption, id, parent) {
    m_grid = MakePaneGrid(makeGrid, PaneGridKind::DataView, this, {});
    m_grid->GetGridWindow()->setProperty("controlId", id);
    SetHostedWindow(m_grid->GetGridWindow());
    if (registrar)
        m_idleFunction = registrar([this] { return OnIdle(); });
}

DataViewPane::~DataViewPane() = default;

bool DataViewPane::OnIdle() {
    // Hiding forgets the shown object, so the grid is filled afresh when it reappears. The flag is
    // needed beside the pointer: a null selection would otherwise equal the reset m_shown and not
    // reach the grid.
    if (!IsWindowShown(m_grid->GetGridWindow())) {
        m_showing = false;
        m_shown = nullptr;
        return false;
    }
    KivObject* selected = m_selected ? m_selected() : nullptr;
    if (m_showing && selected == m_shown)
        return false;
    m_showing = true;
    m_shown = selected;
    m_grid->ShowObject(selected);
    return false;
}
