/*
 * Lays editors over grid cells and builds the context menu of edit fields. Opening an editor goes
 * through Begin, which commits an edit still open, then creates a child of the grid's viewport and
 * passes it to Show, which ties its events to Commit and Cancel. Commit reads the text, closes the
 * window and then writes to the grid; Cancel closes without writing. A null m_window means that
 * nothing is open, so repeated events end there. The text field and the enumeration list share
 * this course and differ in how they open and how WindowText reads them.
 */
#include "gui/browser/ZavuvGridEditors.h"

#include "gui/browser/ZavuvGridView.h"
#include "gui/kit/ToolBar.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

namespace {

// The edit field laid over a cell: Enter, Escape and the loss of the focus go to its editor.
class CellEditWindow : public CMenuEdit {
public:
    std::function<void()> onEnter, onEscape, onFocusLost;
    using CMenuEdit::CMenuEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A handled key stops here and does not reach the base class; without a callback it is
        // treated as in a plain edit field.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            return;
        }
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        CMenuEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        CMenuEdit::focusOutEvent(event);
        if (onFocusLost)
            onFocusLost();
    }
};

// The list laid over a cell to choose an enumeration state, with the same key and focus routing as
// the edit field.
class EnumListWindow : public QListWidget {
public:
    std::function<void()> onEnter, onEscape, onFocusLost, onDoubleClick;
    using QListWidget::QListWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            return;
        }
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QListWidget::focusOutEvent(event);
        if (onFocusLost)
            onFocusLost();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base class goes first, so the list has handled the click before the callback
        // commits.
        QListWidget::mouseDoubleClickEvent(event);
        if (onDoubleClick)
            onDoubleClick();
    }
};

} // namespace

CMenuEdit::CMenuEdit(QWidget* parent) : QLineEdit(parent) {}

// Takes the action numbers of the context menu. False means that the number is unknown or that
// there is nothing to undo.
bool CMenuEdit::RunEditCommand(int id) {
    switch (id) {
    case 199:
        if (!isUndoAvailable())
            return false;
        undo();
        return true;
    case 768:
        cut();
        return true;
    case 769:
        copy();
        return true;
    case 770:
        paste();
        return true;
    case 771:
        del();
        return true;
    default:
        return false;
    }
}

void CMenuEdit::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::PopupFocusReason);
    ShowEditContextMenu(event->globalPos(), 2, isReadOnly(), isUndoAvailable(), hasSelectedText(),
                        [this](int id) { RunEditCommand(id); });
    event->accept();
}

std::unique_ptr<QMenu> BuildEditContextMenu(int kind, bool readOnly, bool undoPossible,
                                            bool somethingSelected, std::function<void(int)> command) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool pastePossible = clipboard != nullptr && !clipboard->text().isEmpty() && !readOnly;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("EditContextMenu"));
    struct Item {
        const char* text;
        int kinds; // bit k: in the menu of kind k
        int commandId;
        int action;
        int enabled; // 0 undo, 1 selection, 2 paste
    };
    // With the kinds as bits, 7 puts Copy in kinds 0, 1 and 2, 6 puts Cut and Paste in kinds 1 and
    // 2, and 4 leaves the rest to kind 2. Undo carries the id 177 on its button but reports 199,
    // the number RunEditCommand expects.
    static const Item items[] = {
        {"Undo", 4, 177, 199, 0}, {nullptr, 4, 0, 0, 0},      {"Cut", 6, 768, 768, 1},
        {"Copy", 7, 769, 769, 1}, {"Delete", 4, 771, 771, 1}, {"Paste", 6, 770, 770, 2},
    };
    for (const Item& item : items) {
        if ((item.kinds & (1 << kind)) == 0)
            continue;
        if (item.text == nullptr) {
            menu->addSeparator();
            continue;
        }
        auto* button = new MenuButton(item.commandId, QIcon(), QString::fromUtf8(item.text), menu.get());
        button->setEnabled(item.enabled == 0   ? undoPossible
                           : item.enabled == 1 ? somethingSelected
                                               : pastePossible);
        const int action = item.action;
        QObject::connect(button, &QAction::triggered, menu.get(), [command, action] {
            if (command)
                command(action);
        });
        menu->addAction(button);
    }
    return menu;
}

void ShowEditContextMenu(const QPoint& globalPoint, int kind, bool readOnly, bool undoPossible,
                         bool somethingSelected, std::function<void(int)> command) {
    QMenu* menu =
        BuildEditContextMenu(kind, readOnly, undoPossible, somethingSelected, std::move(command)).release();
    // popup() returns at once, so the menu cannot belong to this function; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPoint);
}

// ---------------------------------------------------------------------------------------------

template <class Editor, class Window> void InPlaceGridEditor<Editor, Window>::Begin(ZavuvEditGridView& grid) {
    // Commits the previous edit while m_grid still names the grid it belongs to.
    Commit();
    m_grid = &grid;
    // Every opening writes on focus loss again, also after an Escape of the previous edit.
    m_writeOnFocusLoss = true;
}

template <class Editor, class Window>
template <class Shown>
void InPlaceGridEditor<Editor, Window>::Show(Shown* window) {
    window->setProperty("controlId", Editor::ControlId);
    window->onEnter = [this] { Commit(); };
    window->onEscape = [this] { Cancel(); };
    // The comparison ignores a window that is already closed or replaced, whose focus loss must
    // not commit the editor's current window.
    window->onFocusLost = [this, window] {
        if (m_window == window && m_writeOnFocusLoss)
            Commit();
    };
    m_window = window;
    window->show();
    window->setFocus(Qt::OtherFocusReason);
}

template <class Editor, class Window> void InPlaceGridEditor<Editor, Window>::Close() {
    // The members are cleared before hide(), because hiding can take the focus away and call
    // onFocusLost, which must then find no open window. deleteLater() is needed since Close often
    // runs inside a callback stored in that same window.
    Window* window = m_window;
    m_window = nullptr;
    m_grid = nullptr;
    if (window != nullptr) {
        window->hide();
        window->deleteLater();
    }
}

template <class Editor, class Window> void InPlaceGridEditor<Editor, Window>::Commit() {
    if (m_window == nullptr)
        return;
    // Text and grid are taken first, because Close clears both pointers.
    const std::string text = Editor::WindowText(*m_window);
    ZavuvEditGridView* grid = m_grid;
    Close();
    if (grid != nullptr) {
        grid->SetCellText(text);
        grid->setFocus(Qt::OtherFocusReason);
    }
}

template <class Editor, class Window> void InPlaceGridEditor<Editor, Window>::Cancel() {
    m_writeOnFocusLoss = false;
    ZavuvEditGridView* grid = m_grid;
    const bool open = m_window != nullptr;
    Close();
    if (open && grid != nullptr)
        grid->setFocus(Qt::OtherFocusReason);
}

// The members are defined in this file only, so they are instantiated here for code that sees just
// the header. Show is a template of its own and is instantiated by the Open methods.
template class InPlaceGridEditor<CCellEdit, CMenuEdit>;
template class InPlaceGridEditor<CEnumListEdit, QListWidget>;

// ---------------------------------------------------------------------------------------------

void CCellEdit::Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row, int column) {
    Begin(grid);
    auto* window = new CellEditWindow(grid.viewport());
    window->setObjectName(QStringLiteral("CCellEdit"));
    window->setFont(grid.GetGridFont());
    window->setFrame(false);
    window->setGeometry(rectangle);
    std::string text;
    if (ZavuvGridCell* cell = row.GetCell(column))
        text = cell->text;
    // Strips one pair of enclosing quotes, so "abc" in quotes is edited as abc. The length check
    // keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    window->setText(QString::fromStdString(text));
    Show(window);
}

std::string CCellEdit::WindowText(const CMenuEdit& window) {
    return window.text().toStdString();
}

// ---------------------------------------------------------------------------------------------

void CEnumListEdit::Open(const QRect& rectangle, ZavuvEditGridView& grid, ZavuvGridRow& row,
                         KivValue& value) {
    std::vector<std::string> names;
    if (auto* enumeration = dynamic_cast<KivEnum*>(&value))
        enumeration->GetStateNames(names);
    std::string current;
    if (const AData* data = value.GetData())
        data->ElementToText(current, row.GetFlatIndex(), nullptr, false);
    const auto found = std::find(names.begin(), names.end(), current);
    // A text that matches no state selects the first row.
    const int c = found != names.end() ? static_cast<int>(found - names.begin()) : 0;
    std::size_t longest = 0;
    for (const std::string& name : names)
        longest = std::max(longest, name.size());
    const QFont& font = grid.GetGridFont();
    // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels. The
    // font's size serves as the width of one character.
    const int characterWidth =
        std::abs(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
    const int h = grid.GetRowHeight();
    QRect box = rectangle;
    // Moves the list up so that the current state lies over the cell: with c = 2, rows of 18 and a
    // cell top of 100, the list starts at 64.
    box.moveTop(rectangle.top() - c * h);
    // QRect's right and bottom edges are inclusive, hence the -1. A longest name of 8 at 12 pixels
    // gives a width of 20 + 96 = 116; 4 states at 18 give a height of 10 + 72 = 82.
    box.setRight(box.left() + 20 + static_cast<int>(longest) * characterWidth - 1);
    box.setBottom(box.top() + 10 + static_cast<int>(names.size()) * h - 1);

    Begin(grid);
    auto* window = new EnumListWindow(grid.viewport());
    window->setObjectName(QStringLiteral("CEnumListEdit"));
    window->setFont(font);
    window->setGeometry(box);
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), window);
        // Items as high as grid rows keep the shift by c rows above correct.
        item->setSizeHint(QSize(box.width(), h));
    }
    window->setCurrentRow(c);
    window->onDoubleClick = [this] { Commit(); };
    Show(window);
}

// Without a selected current item the result is empty, and Commit passes that empty text on to the
// grid.
std::string CEnumListEdit::WindowText(const QListWidget& window) {
    const QListWidgetItem* item = window.currentItem();
    return item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
}
