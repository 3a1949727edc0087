#pragma once
// The "Settings" pane: the tree of the desktop's GUI settings beside the grid of the settings
// folder or value selected in it. A change made in the grid tells every window of the update bus
// that the user's settings changed (hint 202). User-interface thread only.

#include "gui/kit/ObjectTreeGridPane.h"

class KivlangApp;

class SettingsPane : public ObjectTreeGridPane {
    Q_OBJECT
public:
    static constexpr int PaneId = 162;

    // The tree shows the GUI settings root of the language application (made when missing); none
    // without an application. The watcher is registered through `registrar`.
    SettingsPane(const QString& caption, int id, QWidget* parent, const PaneIdleRegistrar& registrar,
                 const PaneTreeFactory& makeTree, const PaneGridFactory& makeGrid = {},
                 KivlangApp* application = nullptr);

    // The settings watcher: shows the tree's selection in the grid when it changed; asks for no
    // further idle pass.
    bool OnIdle();
    // What the grid runs after the user changed a value: hint 202 to every group of the bus.
    static void OnSettingsChanged();
};
