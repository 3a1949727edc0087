#pragma once
// The object menu of the model trees: a right click shows the tree's object commands, the
// "Model View" menu that resets, selects, makes transparent, shows or hides the scene objects of
// the object or of its segments, muscles, joints, forces, measures or frames (groups 0 to 7,
// commands 4298 + 20 * group + action), centres or zooms the views on it (4308, 4309), the
// object's class operations (4097 and on), and, at position 7 after a separator, the Multi Plot
// button of the selection. Desktop sources only (Qt).

#include "gui/browser/ComponentViewActions.h"
#include "gui/kit/CommandIds.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CModelTreeViewAbstract;
class KivFolder;
class KivObject;
class QAction;
class QMenu;

inline constexpr int CenterViewportCommand = CommandId::ModelViewMenuCenterViewport;
inline constexpr int ZoomViewportCommand = CommandId::ModelViewMenuZoomViewport;
inline constexpr int ModelViewGroupCount = 8;

// The view actions go to the model views the tree names (ModelTreeWnd::viewTargets, given by the
// main window's pane factory), else to those of the tree's own window. The Multi Plot button
// plots into the chart panes of ChartPaneList.h.

// The group matching and collection are the model tree's (ModelTreeWnd.h: ObjectMatchesGroup,
// CollectObjectsOfGroup, the command range FirstModelViewCommand to LastModelViewCommand).
// The request of a command for one folder; none without a folder or outside the commands.
std::optional<ComponentViewRequest> MakeModelViewRequest(int command, KivFolder* folder);
// Offers the command's request for the folder to the targets; false when none took it.
bool ApplyModelViewAction(ComponentViewTargets& targets, int command, KivFolder* folder);
// A model-view command for every element that holds a folder (references followed), in order:
// each offered to the targets, then the view state recorded in the history once and the views
// redrawn.
void RunModelViewCommand(ComponentViewTargets& targets, const std::vector<TreeElement>& elements,
                         int command);

// The right click of a model tree: the selection follows the item under the click (unless Ctrl
// is down or it is selected already), then the object menu of the anchor pops up at the screen
// point; the menu, or null without an anchor. `control`: Ctrl held.
QMenu* ShowObjectContextMenu(CModelTreeViewAbstract& tree, QPoint screenPoint, bool control);
// Runs a command of the menu for the tree's selection: class operations, model-view actions, or
// the tree's own commands.
void RunObjectMenuCommand(CModelTreeViewAbstract& tree, int command);
