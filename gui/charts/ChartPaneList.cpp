/*
 * Holds one provider for the whole process, empty until installed, and asks it afresh at each
 * GetShownChartPanes call, so the list follows the panes as they come and go.
 */
#include "gui/charts/ChartPaneList.h"

#include <utility>

namespace {

ChartPaneProvider& Provider() {
    static ChartPaneProvider provider;
    return provider;
}

} // namespace

ChartPaneProvider SetChartPaneProvider(ChartPaneProvider provider) {
    return std::exchange(Provider(), std::move(provider));
}

std::vector<ChartPaneEntry> GetShownChartPanes() {
    std::vector<ChartPaneEntry> panes;
    if (!Provider())
        return panes;
    for (ChartPaneEntry& entry : Provider()())
        if (entry.pane != nullptr)
            panes.push_back(std::move(entry));
    return panes;
}
