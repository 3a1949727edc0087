/*
 * Offers a command to panes until one handles it. Panes that contain the focus come first, from
 * the innermost outwards, then the remaining visible ones in list order. A true from OnCmdMsg ends
 * the search.
 */
#include "gui/frame/CommandRouting.h"

#include <QDockWidget>
#include <QWidget>

#include <algorithm>

const std::vector<unsigned int>& PaneCommands() {
    static const std::vector<unsigned int> commands = {RecreateSceneCommand};
    return commands;
}

bool OfferCommandToPane(QWidget* pane, unsigned int id, bool force) {
    if (pane == nullptr)
        return false;
    if (!force && !pane->isVisible())
        return false;
    // A pane that declines, or is no CommandTarget, still passes the command on to the widget
    // docked in it.
    if (auto* target = dynamic_cast<CommandTarget*>(pane); target != nullptr && target->OnCmdMsg(id))
        return true;
    auto* dock = qobject_cast<QDockWidget*>(pane);
    auto* hosted = dock != nullptr ? dynamic_cast<CommandTarget*>(dock->widget()) : nullptr;
    return hosted != nullptr && hosted->OnCmdMsg(id);
}

bool RouteCommandToPanes(const std::vector<QWidget*>& panes, unsigned int id, QWidget* focus) {
    std::vector<QWidget*> offered;
    for (QWidget* window = focus; window != nullptr; window = window->parentWidget()) {
        if (std::find(panes.begin(), panes.end(), window) == panes.end())
            continue;
        // Forced: a pane on the focus path is asked without the visibility test.
        if (OfferCommandToPane(window, id, true))
            return true;
        // Remembered so that the second pass does not ask this pane again.
        offered.push_back(window);
    }
    for (QWidget* pane : panes)
        if (std::find(offered.begin(), offered.end(), pane) == offered.end() &&
            OfferCommandToPane(pane, id, false))
            return true;
    return false;
}
