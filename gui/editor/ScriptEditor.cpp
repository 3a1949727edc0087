#include "gui/editor/ScriptEditor.h"

#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/EditingAids.h"
#include "gui/editor/EditorCommands.h"
#include "gui/editor/EditorLinks.h"
#include "gui/editor/KivlangLexer.h"
#include "gui/editor/SelectionDialogs.h"
#include "gui/editor/SelectionPopups.h"

#include <QApplication>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {

// The keys of the links: F12 locates the object at the caret in the model tree, F1 opens its
// help; a double click selects the token and follows a directive's file.
class LinkKeys : public QObject {
public:
    explicit LinkKeys(CExpScriptView& view) : QObject(&view), m_view(view), m_viewport(view.viewport()) {
        view.installEventFilter(this);
        m_viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport is named once: while the view is being destroyed its events still come
        // here, when the view itself can no longer be asked.
        if (event->type() == QEvent::MouseButtonDblClick && !m_viewport.isNull() &&
            watched == m_viewport.data()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QPoint point = mouse->position().toPoint();
            const auto position =
                m_view.SendScintilla(QsciScintilla::SCI_POSITIONFROMPOINT,
                                     static_cast<unsigned long>(point.x()), static_cast<long>(point.y()));
            SelectTokenAt(m_view, static_cast<int>(position));
            return true;
        }
        if (watched != &m_view || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_F12) {
            LocateInModelTree(m_view);
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            ShowHelpAtCaret(m_view);
            return true;
        }
        return false;
    }

private:
    CExpScriptView& m_view;
    QPointer<QWidget> m_viewport;
};

void SetUpView(CExpScriptView& view) {
    view.setLexer(new KivlangLexer(&view));
    EditingAids::Attach(view);
    new LinkKeys(view);
    EditorCommands::Attach(view);
}

} // namespace

void InstallScriptEditor() {
    CExpScriptView::SetViewSetup(&SetUpView);
    // The list dialogs that the views and trees offer their choices in.
    SelectionPopupHooks& popups = GetSelectionPopupHooks();
    popups.chooseObject = [](const std::vector<KivObject*>& objects) {
        CObjectSelectionDlg dialog(objects, QApplication::activeWindow());
        dialog.DoModal();
    };
    popups.chooseText = [](const std::vector<std::string>& texts) {
        CFileSelectionDlg dialog(texts, QApplication::activeWindow());
        return dialog.DoModal() == KivDialog::IdOk ? dialog.GetSelectedIndex() : -1;
    };
}

void UninstallScriptEditor() {
    CExpScriptView::SetViewSetup({});
    GetSelectionPopupHooks().chooseObject = nullptr;
    GetSelectionPopupHooks().chooseText = nullptr;
}
