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

class CCellEdit {
public:
    static constexpr int ControlId = 4948;
    CCellEdit() = default;
    ~CCellEdit();

    // Opens the field over the rectangle for the row's cell in the column, committing an edit
    // still open; a text enclosed in double quotes starts without them.
    void Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row, int column);
    // Sends the field's text to the grid, closes the field and forgets row and grid.
    void Commit();
    // Closes without writing (Escape).
    void Cancel();
    CMenuEdit* GetWindow() const { return m_window; }
    bool IsOpen() const { return !m_window.isNull(); }
    bool WritesOnFocusLoss() const { return m_writeOnFocusLoss; }

private:
    void Close();

    QPointer<CMenuEdit> m_window;
    ZavuvGridRow* m_row = nullptr;
    ZavuvEditGridView* m_grid = nullptr;
    bool m_writeOnFocusLoss = true;
    bool m_closing = false;
};

class CEnumListEdit {
public:
    static constexpr int ControlId = 311;
    CEnumListEdit() = default;
    ~CEnumListEdit();

    // Opens the list of the enumeration's state names with the current one over the cell.
    void Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row, KivValue& value);
    // Sends the selected name (empty when none) to the grid and closes.
    void Commit();
    void Cancel();
    QListWidget* GetWindow() const { return m_window; }
    bool IsOpen() const { return !m_window.isNull(); }

private:
    void Close();

    QPointer<QListWidget> m_window;
    ZavuvGridRow* m_row = nullptr;
    ZavuvEditGridView* m_grid = nullptr;
    bool m_writeOnFocusLoss = true;
    bool m_closing = false;
};
