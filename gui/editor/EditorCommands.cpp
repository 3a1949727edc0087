/*
 * Builds the editor's actions once per view and leads menu choices, the paste key and dropped
 * files to them. The command object is a child of its view, so it lives no longer than the view,
 * and Of finds it again by its object name. The context menu asks UpdateActions for fresh states
 * as it is built, while keys and drops arrive through eventFilter and do not pass those states.
 */
#include "gui/editor/EditorCommands.h"

#include "gui/editor/CExpScriptView.h"
#include "gui/editor/EditingAids.h"
#include "gui/editor/EditorLinks.h"
#include "gui/editor/ScriptDocuments.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

EditorCommands::EditorCommands(CExpScriptView& view) : QObject(&view), m_view(view) {
    // Of looks the object up by this name. If the two strings differed, Attach would find nothing
    // and add a second set of commands and filters to the view.
    setObjectName(QStringLiteral("kivanoEditorCommands"));
    m_undo = Make("&Undo\tCtrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = Make("&Redo\tCtrl+Y", QKeySequence(Qt::CTRL | Qt::Key_Y));
    m_cut = Make("Cu&t\tCtrl+X", QKeySequence(Qt::CTRL | Qt::Key_X));
    m_copy = Make("&Copy\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C));
    m_paste = Make("&Paste\tCtrl+V", QKeySequence(Qt::CTRL | Qt::Key_V));
    m_format = Make("Format Indentation\tAlt+F8", QKeySequence(Qt::ALT | Qt::Key_F8));
    m_find = Make("&Find...\tCtrl+F", QKeySequence(Qt::CTRL | Qt::Key_F));
    m_replace = Make("R&eplace\tCtrl+H", QKeySequence(Qt::CTRL | Qt::Key_H));
    m_findNext = Make("Find Next...\tF3", QKeySequence(Qt::Key_F3));
    m_findInFiles = Make("F&ind in Files...\tCtrl+Shift+F", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    m_locate = Make("Locate in Model Tree", {});
    m_help = Make("Help\tF1", QKeySequence(Qt::Key_F1));
    connect(m_undo, &QAction::triggered, &view, &QsciScintilla::undo);
    connect(m_redo, &QAction::triggered, &view, &QsciScintilla::redo);
    connect(m_cut, &QAction::triggered, &view, &QsciScintilla::cut);
    connect(m_copy, &QAction::triggered, &view, &QsciScintilla::copy);
    connect(m_paste, &QAction::triggered, this, [this] { Paste(); });
    connect(m_format, &QAction::triggered, this, [this] {
        if (EditingAids* aids = EditingAids::Of(m_view))
            aids->FormatSelection();
    });
    connect(m_locate, &QAction::triggered, this, [this] { LocateInModelTree(m_view); });
    connect(m_help, &QAction::triggered, this, [this] { ShowHelpAtCaret(m_view); });
    // The find commands belong to the find dialogs, which the main window brings.
    for (QAction* action : {m_find, m_replace, m_findNext, m_findInFiles})
        action->setEnabled(false);
    // With this policy Qt emits customContextMenuRequested instead of calling the view's own
    // context menu handler.
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&view, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = CreateContextMenu();
        // popup returns at once, so the menu has to delete itself when it closes. The actions
        // belong to this object and outlive the menu.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view.mapToGlobal(point));
    });
    view.viewport()->setAcceptDrops(true);
    m_viewport = view.viewport();
    // Drag and drop events go to the viewport and key presses to the view, so both are filtered.
    m_viewport->installEventFilter(this);
    view.installEventFilter(this);
}

EditorCommands& EditorCommands::Attach(CExpScriptView& view) {
    if (EditorCommands* commands = Of(view))
        return *commands;
    return *new EditorCommands(view);
}

EditorCommands* EditorCommands::Of(CExpScriptView& view) {
    return view.findChild<EditorCommands*>(QStringLiteral("kivanoEditorCommands"),
                                           Qt::FindDirectChildrenOnly);
}

QAction* EditorCommands::Make(const char* text, const QKeySequence& keys) {
    // The keys are shown in the text; the view takes the keys itself.
    auto* action = new QAction(QString::fromUtf8(text), this);
    Q_UNUSED(keys);
    return action;
}

void EditorCommands::UpdateActions() {
    const bool writable = !m_view.isReadOnly();
    const bool selection = m_view.hasSelectedText();
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    m_undo->setEnabled(writable && m_view.isUndoAvailable());
    m_redo->setEnabled(writable && m_view.isRedoAvailable());
    m_cut->setEnabled(writable && selection);
    m_copy->setEnabled(selection);
    m_paste->setEnabled(writable && clipboard && clipboard->hasText());
    m_format->setEnabled(writable && selection);
    // The action hands in its present state and gets it back unchanged until the model tree is
    // constructed.
    m_locate->setEnabled(LocateInModelTreeEnabled(m_view, m_locate->isEnabled()));
}

QMenu* EditorCommands::CreateContextMenu() {
    UpdateActions();
    auto* menu = new QMenu(&m_view);
    menu->addAction(m_undo);
    menu->addAction(m_redo);
    menu->addSeparator();
    menu->addAction(m_cut);
    menu->addAction(m_copy);
    menu->addAction(m_paste);
    menu->addAction(m_format);
    menu->addSeparator();
    menu->addAction(m_find);
    menu->addAction(m_replace);
    menu->addAction(m_findNext);
    menu->addAction(m_findInFiles);
    menu->addSeparator();
    menu->addAction(m_locate);
    menu->addAction(m_help);
    return menu;
}

void EditorCommands::Paste() {
    // The paste key comes here straight from eventFilter, whatever the action's enabled state, so
    // the conditions of UpdateActions are tested again.
    if (m_view.isReadOnly())
        return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    // With nothing selected the text goes in at the caret.
    m_view.replaceSelectedText(data->text());
}

bool EditorCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_view && event->type() == QEvent::KeyPress) {
        // Ctrl+V pastes plain text only, as the Paste command does.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            Paste();
            // Returning true ends the event, so the view does not paste a second time. In a
            // read-only view the key is swallowed without effect.
            return true;
        }
        return false;
    }
    if (m_viewport.isNull() || watched != m_viewport.data())
        return false;
    // A file dropped on the editor opens in the editor; the text stays as it is.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Enter and move events both derive from QDropEvent, so one cast serves them. Both have to
        // be accepted for Qt to deliver the drop; a drag of anything else goes on to the
        // viewport's own handling.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() && !drag->mimeData()->urls().isEmpty() &&
            drag->mimeData()->urls().front().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        // The first URL decides: of three dropped files one is opened, and a list led by a web
        // address is left to the viewport.
        if (urls.isEmpty() || !urls.front().isLocalFile())
            return false;
        drop->acceptProposedAction();
        OpenScriptFile(urls.front().toLocalFile().toStdString());
        return true;
    }
    return false;
}
