#pragma once
// What the settings, properties and data view panes need of the grid they host: its window, the
// object it shows, a way to show another, and its handler of the update bus's hints. The grids
// themselves live in a higher room; the program hands the panes a factory that makes them, and
// without one the panes make the frame's plain member grid. User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

class KivObject;
class QWidget;

class PaneObjectGrid {
public:
    virtual ~PaneObjectGrid() = default;
    // The grid's window; Qt's parent owns it (and this object with it).
    virtual QWidget* GetGridWindow() = 0;
    // Shows the members of the object (a value: its elements); null empties the grid.
    virtual void ShowObject(KivObject* object) = 0;
    virtual KivObject* GetShownObject() const = 0;
    // How many times the pane had the grid show an object.
    virtual int GetFillCount() const = 0;
    // The rows and the texts of their cells: column 0 the member's name, column 1 its value.
    virtual int GetRowCount() const = 0;
    virtual std::string GetCellText(int row, int column) const = 0;
    // The update bus's handler.
    virtual void OnUpdate(const void* sender, std::int64_t hint, void* object) = 0;
};

// The grids the panes hold.
enum class PaneGridKind { DataView, Settings, Properties };
// Makes a pane's grid as a child of `parent`; `onEdit` runs after each accepted edit.
using PaneGridFactory =
    std::function<PaneObjectGrid*(PaneGridKind kind, QWidget* parent, std::function<void()> onEdit)>;
// The factory's grid, or the frame's plain member grid when the factory is unset.
PaneObjectGrid* MakePaneGrid(const PaneGridFactory& factory, PaneGridKind kind, QWidget* parent,
                             std::function<void()> onEdit);
