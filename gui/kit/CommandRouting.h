#pragma once
// How the main window's commands that the frame leaves to its panes find their window: first the
// panes on the way from the window with the keyboard focus up to the frame, whether they show or
// not; then every other pane that shows, in the frame's order. A pane takes a command through its
// own command target, else through the window it hosts. Windows that take commands (the model
// views, later the trees) are CommandTargets. The frame's actions of these commands show the
// enabled state and check mark of the window that would take them.
//
//   RouteCommandToPanes(frame.panes, RecreateSceneCommand, QApplication::focusWidget());

#include "gui/kit/CommandIds.h"

#include <optional>
#include <vector>

class QWidget;

// Recreate the model view's scene (Ctrl+F12).
inline constexpr unsigned int RecreateSceneCommand = CommandId::RecreateModelViewScene;

// The enabled state and check mark of a command as the window that takes it sees them.
struct PaneCommandState {
    bool enabled = true;
    bool checked = false;
};

// A window that handles commands of the main window.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when the window handled the command.
    virtual bool OnCmdMsg(unsigned int id) = 0;
    // The state of a command the window takes; nothing for the others.
    virtual std::optional<PaneCommandState> QueryCommandState(unsigned int) { return std::nullopt; }
};

// The commands the frame routes to its panes: the model views' commands of their toolbar, the
// clearing of the selection and the recreation of the scene.
const std::vector<unsigned int>& PaneCommands();

// Routes the command to the panes as above, starting from the focus window (null: none); true
// when a pane took it.
bool RouteCommandToPanes(const std::vector<QWidget*>& panes, unsigned int id, QWidget* focus);

// The state of the command at the pane that would take it, asked in the order above; nothing
// when no pane takes it.
std::optional<PaneCommandState> QueryPaneCommandState(const std::vector<QWidget*>& panes, unsigned int id,
                                                      QWidget* focus);
