/*
 * Places an optional tree and a grid side by side in a splitter, which the dockable pane hosts.
 * Selection reaches the grid through ShowSelectionInGrid, which fills it only when the selected
 * object's id differs from the last one. Value changes take another way: ConnectTreeAndGrid
 * subscribes tree and grid to the pane's update controller. Without a tree the grid stands alone
 * and ShowSelectionInGrid does nothing.
 */
#include "gui/kit/ObjectTreeGridPane.h"

#include "Kivlang/KivObject.h"

#include <QEvent>
#include <QSplitter>

ObjectTreeGridPane::ObjectTreeGridPane(const QString& caption, int id, QWidget* parent,
                                       const PaneTreeFactory& makeTree, std::function<void()> onGridChange,
                                       const PaneGridFactory& makeGrid, PaneGridKind gridKind)
    : DockablePaneWnd(caption, id, parent) {
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_tree = makeTree ? makeTree(m_splitter) : nullptr;
    if (m_tree != nullptr)
        m_splitter->addWidget(m_tree->GetTreeWindow());
    m_grid = MakePaneGrid(makeGrid, gridKind, m_splitter, std::move(onGridChange));
    m_splitter->addWidget(m_grid->GetGridWindow());
    // The grid's column takes what the tree leaves, now and when the pane is resized.
    m_splitter->setStretchFactor(m_splitter->indexOf(m_grid->GetGridWindow()), 1);
    if (m_tree != nullptr) {
        m_splitter->setStretchFactor(m_splitter->indexOf(m_tree->GetTreeWindow()), 0);
        m_splitter->installEventFilter(this);
    }
    SetHostedWindow(m_splitter);
}

// Gives the tree its starting width once, at the first resize that leaves the splitter wider than
// TreeWidth; narrower ones are passed over, as nothing would remain for the grid. If TreeWidth
// were 200, a splitter of 500 would be split 200 and 300. The flag then keeps later resizes from
// undoing a width the user dragged.
bool ObjectTreeGridPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_splitter && event->type() == QEvent::Resize && !m_treeWidthSet &&
        m_splitter->width() > TreeWidth) {
        m_treeWidthSet = true;
        m_splitter->setSizes({TreeWidth, m_splitter->width() - TreeWidth});
    }
    return DockablePaneWnd::eventFilter(watched, event);
}

ObjectTreeGridPane::~ObjectTreeGridPane() = default;

void ObjectTreeGridPane::ConnectTreeAndGrid() {
    if (m_tree != nullptr) {
        // A local copy, so the listener captures the tree and not the pane; the tree must live as
        // long as the listener can be called.
        PaneObjectTree* tree = m_tree;
        m_updateController.AddListener(static_cast<const void*>(tree->GetTreeWindow()),
                                       [tree](const void* sender, std::int64_t hint, void* object) {
                                           tree->OnUpdate(sender, hint, object);
                                       });
    }
    PaneObjectGrid* grid = m_grid;
    m_updateController.AddListener(static_cast<const void*>(grid->GetGridWindow()),
                                   [grid](const void* sender, std::int64_t hint, void* object) {
                                       grid->OnUpdate(sender, hint, object);
                                   });
}

void ObjectTreeGridPane::SetIdleFunction(const PaneIdleRegistrar& registrar, std::function<bool()> watcher) {
    // Drops the old registration before the registrar runs, so the two never overlap; an empty
    // registrar just leaves none.
    m_idleFunction.reset();
    if (registrar)
        m_idleFunction = registrar(std::move(watcher));
}

void ObjectTreeGridPane::ShowSelectionInGrid() {
    KivObject* selected = m_tree != nullptr ? m_tree->GetSelectedObject() : nullptr;
    // With nothing selected the grid keeps its last object.
    if (selected == nullptr)
        return;
    const KivObjectTreeElement::Uuid id = selected->GetUuid();
    if (id == m_gridObjectId)
        return;
    m_gridObjectId = id;
    m_grid->ShowObject(selected);
}
