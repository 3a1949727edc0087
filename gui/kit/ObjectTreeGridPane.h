#pragma once
// The common shape of the settings and properties panes: an object tree on the left (200 pixels
// wide at first, kept when the pane is resized) and, in the rest, the grid of the object selected in it, in
// one splitter; the tree and the grid hear each other through the pane's update controller, and an idle
// watcher shows the tree's selection in the grid when it changed. User-interface thread only.

#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/PaneObjectGrid.h"
#include "gui/kit/PaneObjectTree.h"
#include "gui/kit/UpdateManager.h"

#include "Kivlang/KivObjectTreeElement.h"

#include <functional>
#include <memory>

class QSplitter;

class ObjectTreeGridPane : public DockablePaneWnd {
    Q_OBJECT
public:
    // The width the tree starts with.
    static constexpr int TreeWidth = 200;

    // The tree comes from the factory (none when it is empty or makes none); the grid runs
    // `onGridChange` after the user changed a value in it; the grid comes from `makeGrid`.
    ObjectTreeGridPane(const QString& caption, int id, QWidget* parent, const PaneTreeFactory& makeTree,
                       std::function<void()> onGridChange, const PaneGridFactory& makeGrid = {},
                       PaneGridKind gridKind = PaneGridKind::Settings);
    ~ObjectTreeGridPane() override;

    PaneObjectTree* GetTree() const { return m_tree; }
    PaneObjectGrid* GetGrid() const { return m_grid; }
    QSplitter* GetSplitter() const { return m_splitter; }
    UpdateController& GetUpdateController() { return m_updateController; }

protected:
    // Gives the tree its starting width when the splitter first has room for it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Connects the tree and then the grid to the pane's update controller.
    void ConnectTreeAndGrid();
    // Registers the watcher as the pane's idle function, replacing (and ending) the previous one.
    void SetIdleFunction(const PaneIdleRegistrar& registrar, std::function<bool()> watcher);
    // Lets the grid show the tree's selected object when there is one and it is another object
    // than the one the grid showed last (told apart by the objects' identifiers).
    void ShowSelectionInGrid();

private:
    std::unique_ptr<OnIdleFunction> m_idleFunction;
    UpdateController m_updateController;
    QSplitter* m_splitter = nullptr;
    PaneObjectTree* m_tree = nullptr;
    PaneObjectGrid* m_grid = nullptr;
    bool m_treeWidthSet = false;
    // The identifier of the object the grid showed last; all zero at first.
    KivObjectTreeElement::Uuid m_gridObjectId{};
};
