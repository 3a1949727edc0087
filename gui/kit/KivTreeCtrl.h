#pragma once
// The tree control of the object trees: a QTreeWidget that draws a multiple selection of its own
// (items carry state bits, and selected and drop-highlighted items get their own background)
// instead of Qt's selection, tells the changes the user makes with the mouse or the keyboard
// from those made in code, fills branches lazily (an item may announce children before it has
// any: it shows a child indicator and is filled when it is first expanded), and reports clicks,
// double clicks, right clicks, expansions and the caret's moves to its listener.

#include <QPoint>
#include <QTreeWidget>

#include <functional>
#include <string>

class QIcon;
class QTimer;
class TreeCtrlListenerI;

// The private message a double click sends to the control's owner, with the item.
inline constexpr unsigned TreeItemDoubleClickedMessage = 6022;

// How the caret moved (the action of a selection-changed notice).
enum class TreeSelectAction { Unknown = 0, ByMouse = 1, ByKeyboard = 2 };

// State bits of an item.
enum TreeItemState : unsigned {
    TreeStateSelected = 0x02,
    TreeStateDropHighlighted = 0x08,
    TreeStateBold = 0x10,
    TreeStateExpanded = 0x20,
};

// What the tree control reports to the window that owns it.
class TreeCtrlListenerI {
public:
    virtual ~TreeCtrlListenerI() = default;
    // A left click: the key flags (Qt's modifiers), the point in the control, the item hit (null:
    // none) and the caret item before the click.
    virtual void OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                               QTreeWidgetItem* caretBefore) = 0;
    // The tool tip of an item; empty: none.
    virtual std::string GetToolTipText(QTreeWidgetItem* item) { return {}; }
    // The caret moved from `previous` to `item`; `action` tells the user's moves from code's.
    virtual void OnSelectionChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous,
                                    TreeSelectAction action) {}
    // An item is about to be expanded by the user or by TreeExpand (its children may be filled now).
    virtual void OnItemExpanding(QTreeWidgetItem* item) {}
    // An item was expanded or collapsed.
    virtual void OnItemExpanded(QTreeWidgetItem* item, bool expanded) {}
    // A right click; the item under it is the drop-highlighted item during the call.
    virtual void OnRightClick(QPoint screenPoint) {}
    // A private message of the control (TreeItemDoubleClickedMessage with the item hit).
    virtual void OnTreeMessage(unsigned message, QTreeWidgetItem* item) {}
};

class KivTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    KivTreeCtrl(TreeCtrlListenerI& listener, QWidget* parent);
    ~KivTreeCtrl() override;

    // --- Items --------------------------------------------------------------------------------

    // Appends an item under `parent` (null: at the top) with its text, item data, state bits
    // (within `stateMask`), image and selected image, announcing children when `announceChildren`
    // is set; made in code, so nothing is reported.
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const QString& text, unsigned long long data,
                                unsigned state, unsigned stateMask, int image, int selectedImage,
                                bool announceChildren);
    // Removes every item silently.
    void DeleteAllItems();
    // Deletes an item and its subtree silently.
    void DeleteItem(QTreeWidgetItem* item);
    static unsigned long long GetItemData(const QTreeWidgetItem* item);
    // The state bits of the item within the mask.
    unsigned GetItemState(const QTreeWidgetItem* item, unsigned mask) const;
    // Sets the bits of `mask` to those of `state`; the expanded bit expands or collapses silently.
    void SetItemState(QTreeWidgetItem* item, unsigned state, unsigned mask);
    int GetItemImage(const QTreeWidgetItem* item) const;
    int GetItemSelectedImage(const QTreeWidgetItem* item) const;
    void SetItemImage(QTreeWidgetItem* item, int image, int selectedImage);
    // True when the item has child items or announces some.
    bool ItemHasChildren(const QTreeWidgetItem* item) const;
    // True when the item announces children but has none yet.
    bool HasUnloadedChildren(const QTreeWidgetItem* item) const;
    // Expands or collapses an item as the user does: the expanding notice comes first (it may fill
    // the item), then the expanded notice.
    void TreeExpand(QTreeWidgetItem* item, bool expand);
    // True when the item still belongs to the control.
    bool ContainsItem(const QTreeWidgetItem* item) const;

    // --- Caret and drop highlight -----------------------------------------------------------

    // The caret item (Qt's current item).
    QTreeWidgetItem* GetCaretItem() const { return currentItem(); }
    // Moves the caret in code: reported with the action Unknown.
    void SetCaretItem(QTreeWidgetItem* item);
    QTreeWidgetItem* GetDropHighlightItem() const { return m_dropHighlight; }
    void SetDropHighlightItem(QTreeWidgetItem* item) { m_dropHighlight = item; }

    // --- Images and scrolling ----------------------------------------------------------------

    // The icons of the image indexes; an index without one draws no icon.
    void SetImageList(std::function<QIcon(int)> images);
    int GetScrollPos(Qt::Orientation orientation) const;
    void SetScrollPos(Qt::Orientation orientation, int position);
    // Both bars at once, the items laid out once for the two.
    void SetScrollPositions(int horizontal, int vertical);
    // The top edge of the item's rectangle in the viewport.
    int GetItemTop(const QTreeWidgetItem* item) const;
    // The tool tip shown for an item: the listener's text, cut to 1021 characters and "..." when
    // longer than 1024.
    QString ToolTipFor(QTreeWidgetItem* item) const;

    // --- Hover tips -----------------------------------------------------------------------------
    // The pointer's move onto another item (or off the items) hides the tip and starts the hover
    // timer; when it ends, the tip of the item rested on shows, once.

    static constexpr int HoverDelayMs = 500;
    QTimer& GetHoverTimer() { return *m_hoverTimer; }
    QTreeWidgetItem* GetHoveredItem() const { return m_hovered; }
    // The text of the tip shown now; empty while none shows.
    const QString& GetShownTip() const { return m_shownTip; }
    // The hover timer's end (public so that a test need not wait for it).
    void OnHoverTimer();

signals:
    // A double click on an item (the control's message TreeItemDoubleClickedMessage).
    void TreeMessage(unsigned message, QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void OnCurrentChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous);
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void DrawState(QTreeWidgetItem* item) const;
    void RefreshIcon(QTreeWidgetItem* item) const;

    TreeCtrlListenerI& m_listener;
    TreeSelectAction m_userAction = TreeSelectAction::Unknown;
    int m_silent = 0;
    QTreeWidgetItem* m_dropHighlight = nullptr;
    std::function<QIcon(int)> m_images;
    QTimer* m_hoverTimer;
    QTreeWidgetItem* m_hovered = nullptr;
    QString m_shownTip;
};
