#include "gui/kit/DataViewPane.h"

#include "gui/kit/GuiUtilities.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include "Kivlang/AWorker.h"

DataViewPane::DataViewPane(const QString& caption, int id, QWidget* parent,
                           const PaneIdleRegistrar& registrar, const PaneGridFactory& makeGrid)
    : DockablePaneWnd(caption, id, parent) {
    m_grid = MakePaneGrid(makeGrid, PaneGridKind::DataView, this, {});
    m_grid->GetGridWindow()->setProperty("controlId", id);
    SetHostedWindow(m_grid->GetGridWindow());
    if (registrar)
        m_idleFunction = registrar([this] { return OnIdle(); });
    m_updates = std::make_unique<UpdateController>();
    m_updates->AddListener(static_cast<const void*>(this),
                           [this](const void*, std::int64_t hint, void* object) { OnUpdate(hint, object); });
}

DataViewPane::~DataViewPane() = default;

bool DataViewPane::OnIdle() {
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

void DataViewPane::RefreshValues() {
    if (!m_showing || !IsWindowShown(m_grid->GetGridWindow()))
        return;
    // The object the grid shows: the selection, or a member the user opened in the grid.
    if (KivObject* shown = m_grid->GetShownObject())
        m_grid->ShowObject(shown);
}

void DataViewPane::OnUpdate(std::int64_t hint, void* object) {
    namespace WN = WorkerNotification;
    // An operation or a class operation began, stepped or ended. A load's notifications are left
    // alone: the objects shown go with the model, and the tree's selection after the load is
    // shown at the next idle pass.
    constexpr std::uint32_t operationPhases = WN::OperationBegin | WN::OperationMiddle | WN::OperationEnd |
                                              WN::ClassOperationBegin | WN::ClassOperationMiddle |
                                              WN::ClassOperationEnd;
    constexpr std::uint32_t loadPhases = WN::LoadBegin | WN::LoadMiddle | WN::LoadEnd;
    const std::uint32_t type = GetWorkerNotifyType(hint, object);
    if ((type & operationPhases) != 0 && (type & loadPhases) == 0)
        RefreshValues();
}
