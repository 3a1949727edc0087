#pragma once
// The chart panes the main window shows, for the menus that plot into them (Plot Value, Multi
// Plot): each with its window title, in the main window's order. The main window installs the
// provider; without one there are no chart panes to plot into.
//
// For the desktop's sources only.

#include <functional>
#include <string>
#include <vector>

class CChartPane;

struct ChartPaneEntry {
    std::string title;
    CChartPane* pane = nullptr;
};

using ChartPaneProvider = std::function<std::vector<ChartPaneEntry>()>;

// Replaces the provider (an empty one: no panes) and answers the one it replaced.
ChartPaneProvider SetChartPaneProvider(ChartPaneProvider provider);
// The shown chart panes in order; entries without a pane are left out.
std::vector<ChartPaneEntry> GetShownChartPanes();

// Installs a provider for as long as the object lives; the one before comes back at its end.
class ScopedChartPaneProvider {
public:
    explicit ScopedChartPaneProvider(ChartPaneProvider provider)
        : m_previous(SetChartPaneProvider(std::move(provider))) {}
    ~ScopedChartPaneProvider() { SetChartPaneProvider(std::move(m_previous)); }
    ScopedChartPaneProvider(const ScopedChartPaneProvider&) = delete;
    ScopedChartPaneProvider& operator=(const ScopedChartPaneProvider&) = delete;

private:
    ChartPaneProvider m_previous;
};
