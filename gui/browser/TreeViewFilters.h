#pragma once
// The "View" submenu of the object trees' class filter menu: the entries that show or hide members
// by access level, initialisation demand, edit state and evaluation moment, and the reopening of
// the menu at the same place after each change, so that several filters can be changed in a row.

#include <QPoint>

#include <map>
#include <string>

class CModelTreeViewAbstract;
class MenuButton;

// The entries' command id, and the names of edit states and evaluation moments by number (a number
// without a name throws std::out_of_range "invalid map<K, T> key").
inline constexpr int ViewFilterEntryCommand = 1000;
const std::string& EditStateName(int state);
const std::string& ViewFilterMomentName(int moment);

// Appends "View" (with "Input", "Output", "Concise View (experimental)" and "Advanced Attributes")
// to the menu; its entries act on the tree and reopen the menu. True.
bool FillViewFilterMenu(CModelTreeViewAbstract& tree, MenuButton& menu);
// Builds the tree's class filter menu again at the point and opens its "View" submenu.
void ReopenFilterMenu(CModelTreeViewAbstract& tree, QPoint point);
// "Restore all view filters to defaults": the tree's start access levels with a flag that matches,
// nothing hidden, no flag set; the tree is rebuilt; the menu is not reopened.
void RestoreDefaultViewFilters(CModelTreeViewAbstract& tree);
