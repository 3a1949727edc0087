#pragma once
// The in-place editors of an editable grid and the edit context menu. A text editor (a one-line
// edit field) or, for an enumeration, a choice list is laid over the cell; both send the chosen
// text to the grid's SetCellText and close. Enter commits, Escape closes without writing, and
// losing the focus commits unless Escape was pressed since the editor opened. User-interface
// thread only.

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class KivValue;
class QMenu;
class ZavuvEditGridView;
class ZavuvGridRow;

// The edit field with the edit context menu (Undo, Cut, Copy, Delete, Paste) and the clipboard
// keys.
class CMenuEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CMenuEdit(QWidget* parent = nullptr);
    // Runs a command of the edit menu on the field: 199 undo, 768 cut, 769 copy, 770 paste, 771
    // delete; false for another id.
    bool RunEditCommand(int id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The menu kinds: 0 Copy alone (read-only grids), 1 Cut, Copy, Paste (editable grids), 2 the edit
// field's full menu.
// Builds the edit context menu; choosing an item passes its action id to `command`. Paste is
// enabled when the clipboard holds text and the target is not read-only; Cut, Copy and Delete
// when something is selected.
std::unique_ptr<QMenu> BuildEditContextMenu(int kind, bool readOnly, bool undoPossible,
                                            bool somethingSelected, std::function<void(int)> command);
// Builds the menu and opens it at the global point; it deletes itself when closed.
void ShowEditContextMenu(const QPoint& globalPoint, int kind, bool readOnly, bool undoPossible,
                         bool somethingSelected, std::function<void(int)> command);

// What both in-place editors share: the editor window over the cell, opened for one grid at a
// time. Commit sends the window's text (Editor::WindowText) to the grid's SetCellText and closes;
// Cancel closes without writing. The window calls Commit on Enter and on a focus loss unless
// Escape was pressed since it opened, and Cancel on Escape.
template <class Editor, class Window>
class InPlaceGridEditor {
public:
    void Commit();
    void Cancel();
    Window* GetWindow() const { return m_window; }
    bool IsOpen() const { return !m_window.isNull(); }
    bool WritesOnFocusLoss() const { return m_writeOnFocusLoss; }

protected:
    InPlaceGridEditor() = default;
    ~InPlaceGridEditor() { Close(); }
    // Commits an edit still open, then takes the grid for the next window.
    void Begin(ZavuvEditGridView& grid);
    // Shows the window over the cell with the focus, its keys and focus loss wired.
    template <class Shown>
    void Show(Shown* window);

private:
    void Close();

    QPointer<Window> m_window;
    ZavuvEditGridView* m_grid = nullptr;
    bool m_writeOnFocusLoss = true;
};


class CCellEdit : public InPlaceGridEditor<CCellEdit, CMenuEdit> {
public:
    static constexpr int ControlId = 4948;

    // Opens the field over the rectangle for the row's cell in the column, committing an edit
    // still open; a text enclosed in double quotes starts without them.
    void Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row, int column);
    // The field's text.
    static std::string WindowText(const CMenuEdit& window);
};

class CEnumListEdit : public InPlaceGridEditor<CEnumListEdit, QListWidget> {
public:
    static constexpr int ControlId = 311;

    // Opens the list of the enumeration's state names with the current one over the cell; Commit
    // sends the selected name (empty when none).
    void Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row, KivValue& value);
    static std::string WindowText(const QListWidget& window);
};
