/*
 * Builds a text-only toolbar from a constant table and addresses its buttons by command id. The
 * constructor turns each table row into an action that carries its id as data, and the other
 * methods find an action by comparing CommandIdOf with the id they are given. The visible set is
 * kept apart from the actions: SetVisibleCommands only stores it, and ApplyVisibleCommands must
 * follow before the bar changes.
 */
#include "gui/frame/COperationToolBar.h"

#include <QToolButton>

namespace {

struct ButtonSpec {
    int id;
    const char* text;
    bool checkable;
};

// Row order is button order, whatever the ids: 1622 stands before 1604.
constexpr ButtonSpec Buttons[] = {
    {COperationToolBar::CmdAlphabeticalSorting, "Alphabetical Sorting", true},
    {COperationToolBar::CmdNavigateBackward, "Navigate Backward", false},
    {COperationToolBar::CmdNavigateForward, "Navigate Forward", false},
    {COperationToolBar::CmdFilter, "Filter", true},
    {COperationToolBar::CmdRunOperation, "Run Operation (including select)", false},
    {COperationToolBar::CmdPlotValue, "Plot value", false},
    {COperationToolBar::CmdOpenDocumentation, "Open documentation", false},
    {COperationToolBar::CmdOpenPlugin, "Plug-in", false},
};

} // namespace

COperationToolBar::COperationToolBar(int id, QWidget* parent) : ToolBar(QString(), id, parent) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ButtonSpec& spec : Buttons) {
        auto* action = new QAction(QString::fromUtf8(spec.text), this);
        action->setData(spec.id);
        action->setCheckable(spec.checkable);
        addAction(action);
    }
    SetKeepEnabledStates(true);
}

void COperationToolBar::ApplyVisibleCommands() {
    // With the set {1608, 1622} only "Alphabetical Sorting" and "Filter" stay visible, in table
    // order; with an empty set all buttons and the bar itself are hidden.
    for (QAction* action : actions())
        action->setVisible(m_visible.count(CommandIdOf(action)) != 0);
    setVisible(!m_visible.empty());
    UpdateButtonStates();
}

QAction* COperationToolBar::GetAction(int commandId) const {
    for (QAction* action : actions())
        if (CommandIdOf(action) == commandId)
            return action;
    return nullptr;
}

bool COperationToolBar::IsButtonChecked(int commandId) const {
    const QAction* action = GetAction(commandId);
    return action != nullptr && action->isChecked();
}

void COperationToolBar::SetButtonChecked(int commandId, bool checked) {
    // Qt emits toggled for a changed check, but not triggered, so a handler tied to triggered does
    // not run from here.
    if (QAction* action = GetAction(commandId))
        action->setChecked(checked);
}

int COperationToolBar::GetFixedHeight() const {
    return sizeHint().height();
}

void COperationToolBar::SetButtonText(int commandId, const QString& text) {
    // Unlike GetAction, this does not stop at the first match: each action with the id gets the
    // text.
    for (QAction* action : actions())
        if (CommandIdOf(action) == commandId)
            action->setText(text);
}

void COperationToolBar::SetButtonEnabled(int commandId, bool enabled) {
    for (QAction* action : actions())
        if (CommandIdOf(action) == commandId)
            action->setEnabled(enabled);
}
