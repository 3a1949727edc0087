/*
 * Gives the tree its settings root, connects tree and grid, and then leaves it to the idle
 * function to carry a new tree selection into the grid; an edit in the grid goes out as a
 * broadcast hint.
 */
#include "gui/kit/SettingsPane.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivlangApp.h"

SettingsPane::SettingsPane(const QString& caption, int id, QWidget* parent,
                           const PaneIdleRegistrar& registrar, const PaneTreeFactory& makeTree,
                           const PaneGridFactory& makeGrid, KivlangApp* application)
    : ObjectTreeGridPane(caption, id, parent, makeTree, &SettingsPane::OnSettingsChanged, makeGrid,
                         PaneGridKind::Settings) {
    // Without a tree the rest of the set-up still runs; without an application the tree gets a
    // null root.
    if (PaneObjectTree* tree = GetTree())
        tree->SetRootObject(application != nullptr ? application->GetSettingsRoot(true) : nullptr);
    // The tree and the grid fill themselves.
    ConnectTreeAndGrid();
    GetUpdateController().Notify(this, HintValuesChanged, nullptr);
    SetIdleFunction(registrar, [this] { return OnIdle(); });
}

bool SettingsPane::OnIdle() {
    ShowSelectionInGrid();
    return false;
}

void SettingsPane::OnSettingsChanged() {
    GetUpdateManager().NotifyAll(HintSettingsChanged, nullptr);
}
