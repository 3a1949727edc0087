#pragma once
// The editor's commands on a view, as actions with their menu texts and keys, and the context
// menu that lists them in order: undo and redo; cut, copy, paste and "Format Indentation"; the
// find commands; "Locate in Model Tree" and "Help". Paste takes plain text only and is disabled
// for a read-only file; a file dropped on the editor opens in the editor. Desktop sources only
// (Qt, QScintilla).

#include <QObject>
#include <QPointer>
#include <QWidget>

class CExpScriptView;
class QAction;
class QMenu;

class EditorCommands : public QObject {
    Q_OBJECT
public:
    // Gives the view its commands (owned by the view).
    static EditorCommands& Attach(CExpScriptView& view);
    static EditorCommands* Of(CExpScriptView& view);

    QAction* GetPasteAction() const { return m_paste; }
    // Brings every action's enabled state up to date (the selection, the clipboard, read-only).
    void UpdateActions();
    // A new context menu with the actions in order, their states up to date; the caller owns it.
    QMenu* CreateContextMenu();
    // Pastes the clipboard's text; nothing for a read-only file or without text.
    void Paste();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditorCommands(CExpScriptView& view);
    QAction* Make(const char* text, const QKeySequence& keys);

    CExpScriptView& m_view;
    // The view's viewport, named once: while the view is being destroyed its events still come
    // here, when the view itself can no longer be asked.
    QPointer<QWidget> m_viewport;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_cut = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_format = nullptr;
    QAction* m_find = nullptr;
    QAction* m_replace = nullptr;
    QAction* m_findNext = nullptr;
    QAction* m_findInFiles = nullptr;
    QAction* m_locate = nullptr;
    QAction* m_help = nullptr;
};
