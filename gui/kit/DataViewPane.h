#pragma once
// The "Data View" pane: the grid of the object selected in the main window's model tree, filled
// while the grid is on show. Hidden, it follows nothing; shown again, it shows the selection of
// that moment. Whenever the model stands at another state (an operation's step, a replayed step)
// the values on show are read afresh. User-interface thread only.

#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/PaneObjectGrid.h"
#include "gui/kit/PaneObjectTree.h"

#include <cstdint>
#include <functional>
#include <memory>

class UpdateController;

class DataViewPane : public DockablePaneWnd {
    Q_OBJECT
public:
    static constexpr int PaneId = 169;

    DataViewPane(const QString& caption, int id, QWidget* parent, const PaneIdleRegistrar& registrar,
                 const PaneGridFactory& makeGrid = {});
    ~DataViewPane() override;

    // Where the selection comes from: the object selected in the model tree (null: none). Until a
    // source is given the grid shows nothing.
    void FollowSelection(std::function<KivObject*()> selectedObject) {
        m_selected = std::move(selectedObject);
    }
    // The data watcher: while the grid is shown, shows the selection when it changed (a null
    // selection too); while it is hidden, forgets what it showed. Asks for no further idle pass.
    bool OnIdle();
    // The model stands at another state: while the grid is shown, it is filled again with the
    // object it shows, so that its values are those of now. Nothing while hidden or empty.
    void RefreshValues();
    PaneObjectGrid* GetGrid() const { return m_grid; }

private:
    // The update bus: every worker notification but a load's begins a refresh of the values.
    void OnUpdate(std::int64_t hint, void* object);

    PaneObjectGrid* m_grid = nullptr;
    std::unique_ptr<OnIdleFunction> m_idleFunction;
    std::unique_ptr<UpdateController> m_updates;
    std::function<KivObject*()> m_selected;
    // The object shown last; unset at first and while hidden, so that the next showing fills.
    bool m_showing = false;
    KivObject* m_shown = nullptr;
};
