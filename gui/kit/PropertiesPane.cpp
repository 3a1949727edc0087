/*
 * Follows the keyboard focus: when it moves into a candidate pane that offers a new object, that
 * object becomes the root of the tree and the candidate's title heads this pane. The idle watcher
 * and ShowPropertiesOf both go through UpdateFromFocus, which compares with the focus and the
 * object remembered from earlier calls.
 */
#include "gui/kit/PropertiesPane.h"

#include "gui/kit/GuiUtilities.h"

#include <QApplication>

PropertiesPane::PropertiesPane(const QString& caption, int id, QWidget* parent,
                               const PaneIdleRegistrar& registrar, const PaneTreeFactory& makeTree,
                               const PaneGridFactory& makeGrid)
    : ObjectTreeGridPane(
          caption, id, parent, makeTree, [this] { OnGridChange(); }, makeGrid, PaneGridKind::Properties) {
    ConnectTreeAndGrid();
    SetIdleFunction(registrar, [this] { return UpdateFromFocus(); });
}

void PropertiesPane::ShowPropertiesOf(QWidget* window) {
    if (window == nullptr)
        return;
    show();
    raise();
    window->setFocus();
    // The update reads the focus, so it must run after the window was given it and before this
    // pane takes it.
    UpdateFromFocus();
    setFocus();
}

bool PropertiesPane::UpdateFromFocus() {
    QWidget* focus = QApplication::focusWidget();
    const bool moved = focus != nullptr && focus != m_lastFocus;
    // A null focus is remembered too, so coming back to the same widget counts as a move.
    m_lastFocus = focus;
    bool showedNew = false;
    if (moved) {
        for (const Candidate& candidate : m_candidates) {
            if (!WindowHasFocus(candidate.pane))
                continue;
            KivObject* object = candidate.object ? candidate.object() : nullptr;
            if (object == nullptr)
                continue;
            if (object != m_shown) {
                m_shown = object;
                if (PaneObjectTree* tree = GetTree())
                    tree->SetRootObject(object);
                GetUpdateController().Notify(this, HintValuesChanged, nullptr);
                setWindowTitle(candidate.pane->windowTitle() + QStringLiteral(" Properties"));
                showedNew = true;
            }
            break;
        }
    }
    // This runs even when the focus stayed, since the tree's selection can change without it.
    ShowSelectionInGrid();
    return showedNew;
}

void PropertiesPane::OnGridChange() {
    if (m_refreshAllViews)
        m_refreshAllViews();
}
