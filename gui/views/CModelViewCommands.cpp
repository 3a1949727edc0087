// The model view's commands: their texts, the routing of each to the view or to its parts, their
// enabled state and check marks, and the commands as the view's actions.

#include "gui/views/CModelView.h"

#include "gui/kit/FrameWindow.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/shell/UserCallbackGuard.h"
#include "zep/scene/ZEPContainer.h"

#include <QAction>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// Runs the view's commands and reports their state, with a table that pairs each command id with
// its texts. GetCommandAction turns an id into a QAction once and keeps it in m_actions; a click
// on it goes to OnCmdMsg, which hands the work to the view, m_navigator or m_snapshots. After the
// command, UpdateCommandActions asks GetCommandState again for the actions made so far, so that
// menus and toolbars follow the view. The table also decides which ids QueryCommandState and
// GetCommandAction know, so a new command needs an entry there as well as a case in OnCmdMsg.
struct CommandText {
    unsigned int id;
    const char* text;
};

// The prompts and tooltips of the view's commands.
constexpr CommandText kCommandTexts[] = {
    {ModelViewCommand::Active, "The view is updated when enabled. Disabling freezes the view and frees up "
                               "resources.\nActive"},
    {ModelViewCommand::PropertyWindow, "Open the Property Window.\nProperty Window"},
    {ModelViewCommand::Move, "Move the view.\nMove (Hold Ctrl)"},
    {ModelViewCommand::Zoom, "Zoom the view in/out.\nZoom (Hold Shift)"},
    {ModelViewCommand::Rotate, "Rotate the view.\nRotate (Hold Ctrl+Shift)"},
    {ModelViewCommand::ZoomAll, "Zoom the view to fit model extents.\nZoom all"},
    {ModelViewCommand::XYPlane, "Switch the view into the XY plane.\nXY plane"},
    {ModelViewCommand::XZPlane, "Switch the view into the XZ plane.\nXZ plane"},
    {ModelViewCommand::YZPlane, "Switch the view into the YZ plane.\nYZ plane"},
    {ModelViewCommand::Rotate90, "Rotate the view 90 degrees counterclockwise.\nRotate 90 degrees"},
    {ModelViewCommand::Rotate180, "Rotate the view 180 degrees.\nRotate 180 degrees"},
    {ModelViewCommand::Reset, "Reset the Modelview to loadtime state.\nReset"},
    {ModelViewCommand::Undo, "Undo the last Modelview action.\nUndo"},
    {ModelViewCommand::Redo, "Redo the last undone action.\nRedo"},
    {ModelViewCommand::StandardView, "Switch between standard views.\nSet Standard View"},
    {ModelViewCommand::Copy, "Copy the selection and put it on the Clipboard.\nCopy"},
    {ModelViewCommand::MenuCopy, ""},
    {ModelViewCommand::ClearSelection, ""},
    {ModelViewCommand::RecreateScene, ""},
    {ModelViewCommand::RecordingIndicator, ""},
    {ModelViewCommand::Record, "Record a series of images, one per drawn frame.\nRecord..."},
    {ModelViewCommand::StopRecording, "Stop recording the series of images.\nStop Recording"},
    {ModelViewCommand::ExportImage, "Export the view as an image file.\nExport as..."},
};

} // namespace

// Null comes back when no frame is found, when the frame has no pane under this id, or when that
// pane is of another type, so callers must test the result.
PropertiesPane* FindPropertiesPane(QWidget* from) {
    FrameWindow* frame = FrameWindow::Find(from);
    return frame != nullptr ? dynamic_cast<PropertiesPane*>(frame->GetPane(PropertiesPane::PaneId)) : nullptr;
}

// A linear search through the table. An id that is not listed still gets a valid C string rather
// than null, so the result can be used without a test.
const char* ModelViewCommandText(unsigned int id) {
    for (const CommandText& entry : kCommandTexts)
        if (entry.id == id)
            return entry.text;
    return "";
}

// --- Commands -------------------------------------------------------------------------------

bool CModelView::OnCmdMsg(unsigned int id) {
    // The whole dispatch runs as a lambda inside the guard, so a return in the switch leaves the
    // lambda and gives the guard its result. True means that the command was taken, even when it
    // had nothing to do.
    return UserCallbackGuard(false, [&]() -> bool {
        switch (id) {
        case ModelViewCommand::Active:
            ToggleActive();
            return true;
        case ModelViewCommand::PropertyWindow:
            // Without a properties pane the command does nothing but still counts as handled. The
            // pane is given the parent widget where there is one, and the view itself only when it
            // stands alone.
            if (PropertiesPane* pane = FindPropertiesPane(this))
                pane->ShowPropertiesOf(parentWidget() != nullptr ? parentWidget() : this);
            return true;
        case ModelViewCommand::Move:
            m_navigator.OnMove();
            return true;
        case ModelViewCommand::Zoom:
            m_navigator.OnZoom();
            return true;
        case ModelViewCommand::Rotate:
            m_navigator.OnRotate();
            return true;
        case ModelViewCommand::ZoomAll:
            m_navigator.OnZoomAll();
            return true;
        case ModelViewCommand::XYPlane:
            m_navigator.SetXYPlane();
            return true;
        case ModelViewCommand::XZPlane:
            m_navigator.SetXZPlane();
            return true;
        case ModelViewCommand::YZPlane:
            m_navigator.SetYZPlane();
            return true;
        case ModelViewCommand::Rotate90:
            m_navigator.Rotate90();
            return true;
        case ModelViewCommand::Rotate180:
            m_navigator.Rotate180();
            return true;
        case ModelViewCommand::Reset:
            m_navigator.OnReset();
            return true;
        case ModelViewCommand::Undo:
            m_navigator.OnUndo();
            return true;
        case ModelViewCommand::Redo:
            m_navigator.OnRedo();
            return true;
        case ModelViewCommand::StandardView:
            // Standard views are chosen through the main frame's menu; the view names none.
            return true;
        case ModelViewCommand::ClearSelection:
            m_navigator.OnClearSelection();
            return true;
        case ModelViewCommand::RecreateScene:
            OnRecreateScene();
            return true;
        // The indicator only displays a state. Taking the id here keeps it from going on to the
        // pick handler.
        case ModelViewCommand::RecordingIndicator:
            return true;
        // Both copy ids take the same path, with 1.0 as the argument.
        case ModelViewCommand::Copy:
        case ModelViewCommand::MenuCopy:
            m_snapshots.CopyToClipboard(1.0);
            return true;
        case ModelViewCommand::Record:
            m_snapshots.OnRecord();
            return true;
        case ModelViewCommand::StopRecording:
            // A stop that arrives when no series is running is taken without effect.
            if (m_snapshots.IsRecording())
                m_snapshots.StopImageSeries();
            return true;
        case ModelViewCommand::ExportImage:
            m_snapshots.ExportImage();
            return true;
        default:
            // Ids without a case leave the switch here and are offered to the navigator next.
            break;
        }
        // The context menus' commands go on to the pick handler.
        if (m_navigator.OnMenuCommand(id))
            return true;
        // Neither the view nor the navigator wanted the id, so the caller may offer it elsewhere.
        return false;
    });
}

// Works out the state anew on each call from the view, the navigator, the recorder and the
// container. Commands without a case keep the defaults of ModelViewCommandState. The container may
// be null, and then the history commands are disabled.
ModelViewCommandState CModelView::GetCommandState(unsigned int id) {
    ModelViewCommandState state;
    ZEP::ZEPContainer* container = ViewContainer();
    switch (id) {
    case ModelViewCommand::Active:
        state.checked = m_active;
        break;
    case ModelViewCommand::Move:
    case ModelViewCommand::Zoom:
    case ModelViewCommand::Rotate:
        // Asking for the state of a mode command has a side effect: the keys are read first, so
        // that the check mark shows the mode that a held key selects.
        m_navigator.PollModifierKeys();
        // The offset from Move is compared with the mode, so the ids Move, Zoom and Rotate must
        // stay consecutive and in step with the NavigationMode values. Move gives offset 0 and
        // Rotate offset 2 in that numbering.
        state.checked = m_navigator.GetNavigationMode() == static_cast<int>(id - ModelViewCommand::Move);
        break;
    // Reset shares the condition of Undo: without a recorded action there is nothing to go back
    // from.
    case ModelViewCommand::Reset:
    case ModelViewCommand::Undo:
        state.enabled = container != nullptr && container->CanUndoViewAction();
        break;
    case ModelViewCommand::Redo:
        state.enabled = container != nullptr && container->CanRedoViewAction();
        break;
    // The indicator is enabled and checked together, whereas Record and StopRecording are enabled
    // in opposite states.
    case ModelViewCommand::RecordingIndicator:
        state.checked = m_snapshots.IsRecording();
        state.enabled = m_snapshots.IsRecording();
        break;
    case ModelViewCommand::Record:
        state.enabled = !m_snapshots.IsRecording();
        break;
    case ModelViewCommand::StopRecording:
        state.enabled = m_snapshots.IsRecording();
        break;
    default:
        break;
    }
    return state;
}

// Tells an unknown command apart from a disabled one: an id outside the table gives no value, a
// listed one gives its state. This holds also for ids that OnCmdMsg would pass on to the
// navigator.
std::optional<PaneCommandState> CModelView::QueryCommandState(unsigned int id) {
    const auto* entry = std::find_if(std::begin(kCommandTexts), std::end(kCommandTexts),
                                     [id](const CommandText& text) { return text.id == id; });
    if (entry == std::end(kCommandTexts))
        return std::nullopt;
    return GetCommandState(id);
}

// Returns the one action of this id, creating it on the first request. Later calls give the same
// pointer, so a menu and a toolbar share its state. An id outside the table gives null and creates
// nothing.
QAction* CModelView::GetCommandAction(unsigned int id) {
    for (const auto& [known, action] : m_actions)
        if (known == id)
            return action;
    const auto* entry = std::find_if(std::begin(kCommandTexts), std::end(kCommandTexts),
                                     [id](const CommandText& text) { return text.id == id; });
    if (entry == std::end(kCommandTexts))
        return nullptr;
    const std::string text = entry->text;
    // The part before the newline is the status bar prompt, the part after it the label. ZoomAll
    // gives the prompt "Zoom the view to fit model extents." and the label "Zoom all". Without a
    // newline the whole text becomes the prompt and the label stays empty.
    const std::size_t split = text.find('\n');
    // The view is the parent, so Qt deletes the action with the view; m_actions holds plain
    // pointers and callers must not delete them.
    auto* action = new QAction(this);
    action->setStatusTip(QString::fromStdString(text.substr(0, split)));
    action->setText(
        QString::fromStdString(split == std::string::npos ? std::string() : text.substr(split + 1)));
    action->setToolTip(action->text());
    // This list must cover the commands for which GetCommandState sets a check mark, since
    // UpdateCommandActions skips the mark on others.
    const bool checkable = id == ModelViewCommand::Active || id == ModelViewCommand::Move ||
                           id == ModelViewCommand::Zoom || id == ModelViewCommand::Rotate ||
                           id == ModelViewCommand::RecordingIndicator;
    action->setCheckable(checkable);
    if (id == ModelViewCommand::RecreateScene)
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
    // Qt flips a checkable action before it emits triggered. The update after the command puts the
    // mark back to the real state, for example when Move is clicked while it is already the mode.
    connect(action, &QAction::triggered, this, [this, id] {
        OnCmdMsg(id);
        UpdateCommandActions();
    });
    m_actions.emplace_back(id, action);
    // The first state is set by hand, because the action may be shown before a command runs.
    // setChecked does not emit triggered, so this starts no command.
    const ModelViewCommandState state = GetCommandState(id);
    action->setEnabled(state.enabled);
    action->setChecked(state.checked);
    return action;
}

// Covers only the actions that GetCommandAction has created. With a mode action among them it also
// polls the modifier keys, through GetCommandState.
void CModelView::UpdateCommandActions() {
    for (const auto& [id, action] : m_actions) {
        const ModelViewCommandState state = GetCommandState(id);
        action->setEnabled(state.enabled);
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
}
