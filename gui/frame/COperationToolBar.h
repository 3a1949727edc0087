#pragma once
// The small toolbar of the object trees: its buttons stand in a fixed order ("Alphabetical
// Sorting" 1608, "Navigate Backward" 1617, "Navigate Forward" 1618, "Filter" 1622, then the buttons
// that follow a model tree's selection: run 1604, plot value 1619, documentation 1620, plug-in
// 1621), and a set of
// visible command ids says which of them show; the bar itself shows only while that set is not
// empty.

#include "gui/frame/ToolBar.h"

#include <set>

class COperationToolBar : public ToolBar {
    Q_OBJECT
public:
    static constexpr int CmdAlphabeticalSorting = 1608;
    static constexpr int CmdNavigateBackward = 1617;
    static constexpr int CmdNavigateForward = 1618;
    static constexpr int CmdFilter = 1622;
    static constexpr int CmdRunOperation = 1604;
    static constexpr int CmdPlotValue = 1619;
    static constexpr int CmdOpenDocumentation = 1620;
    static constexpr int CmdOpenPlugin = 1621;
    // Sets the text of the command's button; nothing when the bar has none.
    void SetButtonText(int commandId, const QString& text);
    void SetButtonEnabled(int commandId, bool enabled);

    COperationToolBar(int id, QWidget* parent);

    void SetVisibleCommands(std::set<int> commands) { m_visible = std::move(commands); }
    const std::set<int>& GetVisibleCommands() const { return m_visible; }
    // Shows exactly the buttons of the visible set (the bar when the set is not empty), then
    // refreshes the buttons' states.
    void ApplyVisibleCommands();
    // The action of a command, null when the bar has none.
    QAction* GetAction(int commandId) const;
    bool IsButtonChecked(int commandId) const;
    void SetButtonChecked(int commandId, bool checked);
    // The height of the bar laid out along the top edge.
    int GetFixedHeight() const;

private:
    std::set<int> m_visible;
};
