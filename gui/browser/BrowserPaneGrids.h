#pragma once
// The grids that the settings, properties and data view panes host: the data view's read-only
// grid, and the editable settings grid for the settings and properties panes.

#include "gui/kit/PaneObjectGrid.h"

// The pane grid factory of the program (see PaneGridFactory).
PaneObjectGrid* MakeBrowserPaneGrid(PaneGridKind kind, QWidget* parent, std::function<void()> onEdit);
