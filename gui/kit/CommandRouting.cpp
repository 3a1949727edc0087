/*
 * Finds the pane for a command by offering it to one candidate after another until a callback
 * answers true. Running a command and querying its state share the walk in AskPanes, so both ask
 * the panes in the same order and differ only in the callback. Nothing is remembered between
 * calls.
 */
#include "gui/kit/CommandRouting.h"

#include <QDockWidget>
#include <QWidget>

#include <algorithm>
#include <functional>

const std::vector<unsigned int>& PaneCommands() {
    // Active, Property Window, Move, Zoom, Rotate, Zoom all, the three planes, Rotate 90 and 180,
    // Reset, Undo, Redo, Set Standard View, clear the selection, recreate the scene.
    static const std::vector<unsigned int> commands = {CommandId::ModelViewActive,
                                                       CommandId::ModelViewPropertyWindow,
                                                       CommandId::ModelViewMove,
                                                       CommandId::ModelViewZoom,
                                                       CommandId::ModelViewRotate,
                                                       CommandId::ModelViewZoomAll,
                                                       CommandId::ModelViewXYPlane,
                                                       CommandId::ModelViewXZPlane,
                                                       CommandId::ModelViewYZPlane,
                                                       CommandId::ModelViewRotate90,
                                                       CommandId::ModelViewRotate180,
                                                       CommandId::ModelViewReset,
                                                       CommandId::ModelViewUndo,
                                                       CommandId::ModelViewRedo,
                                                       CommandId::ModelViewStandardView,
                                                       CommandId::ClearModelViewSelection,
                                                       RecreateSceneCommand};
    return commands;
}

namespace {

// The pane's own command target, then its hosted window's, until `ask` answers true.
bool AskPane(QWidget* pane, bool force, const std::function<bool(CommandTarget&)>& ask) {
    if (pane == nullptr)
        return false;
    if (!force && !pane->isVisible())
        return false;
    // CommandTarget is no QWidget, so this is a cast across to another base of the same object and
    // gives null for a pane that takes no commands. A pane that declines still leaves the turn to
    // its hosted window.
    if (auto* target = dynamic_cast<CommandTarget*>(pane); target != nullptr && ask(*target))
        return true;
    auto* dock = qobject_cast<QDockWidget*>(pane);
    auto* hosted = dock != nullptr ? dynamic_cast<CommandTarget*>(dock->widget()) : nullptr;
    return hosted != nullptr && ask(*hosted);
}

// The panes from the focus window up (forced), then the other panes that show, until one answers.
bool AskPanes(const std::vector<QWidget*>& panes, QWidget* focus,
              const std::function<bool(CommandTarget&)>& ask) {
    // Panes on the focus path that declined, kept so that the second pass does not ask them again.
    std::vector<QWidget*> offered;
    for (QWidget* window = focus; window != nullptr; window = window->parentWidget()) {
        // Child windows between the focus and its pane are not in the list and are passed over;
        // the climb goes on through their parents.
        if (std::find(panes.begin(), panes.end(), window) == panes.end())
            continue;
        if (AskPane(window, true, ask))
            return true;
        offered.push_back(window);
    }
    // With panes A, B and C and the focus inside B, B is asked first even when hidden, then A and
    // C in list order, each only when visible.
    for (QWidget* pane : panes)
        if (std::find(offered.begin(), offered.end(), pane) == offered.end() && AskPane(pane, false, ask))
            return true;
    return false;
}

} // namespace

bool RouteCommandToPanes(const std::vector<QWidget*>& panes, unsigned int id, QWidget* focus) {
    return AskPanes(panes, focus, [id](CommandTarget& target) { return target.OnCmdMsg(id); });
}

std::optional<PaneCommandState> QueryPaneCommandState(const std::vector<QWidget*>& panes, unsigned int id,
                                                      QWidget* focus) {
    std::optional<PaneCommandState> state;
    // An empty state means the target does not take the command, so the search goes on. Each
    // answer overwrites the last, so when no pane takes the command the state returned is empty.
    AskPanes(panes, focus, [&state, id](CommandTarget& target) {
        state = target.QueryCommandState(id);
        return state.has_value();
    });
    return state;
}
