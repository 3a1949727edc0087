#pragma once
// The small toolbar of the object trees: its buttons stand in a fixed order ("Alphabetical
// Sorting" 1608, "Navigate Backward" 1617, "Navigate Forward" 1618, "Filter" 1622), and a set of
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
