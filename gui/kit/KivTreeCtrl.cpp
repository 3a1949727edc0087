/*
 * Runs a tree whose selection is kept as state bits in each item's data and painted through item
 * brushes, while Qt's current item serves as the caret. Qt's signals and mouse and key events are
 * turned into listener calls. Two members steer those calls: m_silent holds back reports while
 * code changes the tree, and m_userAction, set around the base class's event handlers, tells how
 * the caret moved. Pointers to the hovered and the drop-highlighted item are kept between events,
 * so deletions go through DeleteItem or DeleteAllItems, which drop them.
 */
#include "gui/kit/KivTreeCtrl.h"

#include "gui/kit/RedrawLock.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

namespace {

// The roles under which an item carries its own values in column 0; they start above Qt::UserRole,
// clear of the roles Qt draws from.
constexpr int DataRole = Qt::UserRole + 1;
constexpr int StateRole = Qt::UserRole + 2;
constexpr int ImageRole = Qt::UserRole + 3;
constexpr int SelectedImageRole = Qt::UserRole + 4;
constexpr int ToolTipLimit = 1024;

// Silences the control's reports while code changes it.
class Silence {
public:
    // A counter rather than a flag, because scopes nest: InsertItem raises it to 1, SetItemState
    // inside it to 2, and reports resume when the outermost scope brings it back to 0.
    explicit Silence(int& counter) : m_counter(counter) { ++m_counter; }
    ~Silence() { --m_counter; }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int& m_counter;
};

} // namespace

KivTreeCtrl::KivTreeCtrl(TreeCtrlListenerI& listener, QWidget* parent)
    : QTreeWidget(parent), m_listener(listener), m_hoverTimer(new QTimer(this)) {
    m_hoverTimer->setSingleShot(true);
    m_hoverTimer->setInterval(HoverDelayMs);
    connect(m_hoverTimer, &QTimer::timeout, this, &KivTreeCtrl::OnHoverTimer);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    // Qt then paints no selection of its own over the brushes set in DrawState; the current item
    // still moves with clicks and keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setExpandsOnDoubleClick(false);
    // Without tracking, move events come only while a button is held, and viewportEvent could not
    // start the hover timer.
    setMouseTracking(true);
    connect(this, &QTreeWidget::currentItemChanged, this, &KivTreeCtrl::OnCurrentChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &KivTreeCtrl::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &KivTreeCtrl::OnCollapsed);
}

KivTreeCtrl::~KivTreeCtrl() {
    // Not lowered again, so that changes during teardown are not reported to the listener.
    ++m_silent;
    QToolTip::hideText();
}

QTreeWidgetItem* KivTreeCtrl::InsertItem(QTreeWidgetItem* parent, const QString& text,
                                         unsigned long long data, unsigned state, unsigned stateMask,
                                         int image, int selectedImage, bool announceChildren) {
    Silence silence(m_silent);
    auto* item = new QTreeWidgetItem();
    item->setText(0, text);
    item->setData(0, DataRole, QVariant::fromValue<qulonglong>(data));
    item->setData(0, StateRole, 0u);
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
    // ShowIndicator on a childless item is the mark of announced children; ItemHasChildren and
    // HasUnloadedChildren read it back.
    item->setChildIndicatorPolicy(announceChildren ? QTreeWidgetItem::ShowIndicator
                                                   : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (parent == nullptr)
        addTopLevelItem(item);
    else
        parent->addChild(item);
    // Has to follow the insertion, since Qt ignores setExpanded on an item that is in no tree.
    SetItemState(item, state, stateMask);
    RefreshIcon(item);
    return item;
}

void KivTreeCtrl::DeleteAllItems() {
    Silence silence(m_silent);
    m_dropHighlight = nullptr;
    m_hovered = nullptr; // no stale item is asked for its tip
    m_hoverTimer->stop();
    clear();
}

void KivTreeCtrl::DeleteItem(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    Silence silence(m_silent);
    // Deleting an item takes its subtree along, so the highlight is lost also when it sits on a
    // descendant; the walk up the parents finds that. The hovered item is checked in the same way.
    for (QTreeWidgetItem* walk = m_dropHighlight; walk != nullptr; walk = walk->parent())
        if (walk == item)
            m_dropHighlight = nullptr;
    for (QTreeWidgetItem* walk = m_hovered; walk != nullptr; walk = walk->parent())
        if (walk == item) {
            m_hovered = nullptr;
            m_hoverTimer->stop();
        }
    delete item;
}

unsigned long long KivTreeCtrl::GetItemData(const QTreeWidgetItem* item) {
    return item == nullptr ? 0 : item->data(0, DataRole).toULongLong();
}

unsigned KivTreeCtrl::GetItemState(const QTreeWidgetItem* item, unsigned mask) const {
    if (item == nullptr)
        return 0;
    // The stored expanded bit goes stale when the user opens or closes a branch, so Qt's live
    // state replaces it.
    unsigned state = item->data(0, StateRole).toUInt() & ~TreeStateExpanded;
    if (item->isExpanded())
        state |= TreeStateExpanded;
    return state & mask;
}

void KivTreeCtrl::SetItemState(QTreeWidgetItem* item, unsigned state, unsigned mask) {
    if (item == nullptr)
        return;
    const unsigned old = item->data(0, StateRole).toUInt();
    // Bits outside the mask survive: an old state of 0x12 with state 0x08 and mask 0x0A gives 0x10
    // | 0x08 = 0x18, still bold, now highlighted and no longer selected.
    item->setData(0, StateRole, (old & ~mask) | (state & mask));
    if ((mask & TreeStateExpanded) != 0) {
        Silence silence(m_silent);
        item->setExpanded((state & TreeStateExpanded) != 0);
    }
    DrawState(item);
}

int KivTreeCtrl::GetItemImage(const QTreeWidgetItem* item) const {
    return item == nullptr ? -1 : item->data(0, ImageRole).toInt();
}

int KivTreeCtrl::GetItemSelectedImage(const QTreeWidgetItem* item) const {
    return item == nullptr ? -1 : item->data(0, SelectedImageRole).toInt();
}

void KivTreeCtrl::SetItemImage(QTreeWidgetItem* item, int image, int selectedImage) {
    if (item == nullptr)
        return;
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
    RefreshIcon(item);
}

bool KivTreeCtrl::ItemHasChildren(const QTreeWidgetItem* item) const {
    return item != nullptr &&
           (item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
}

bool KivTreeCtrl::HasUnloadedChildren(const QTreeWidgetItem* item) const {
    return item != nullptr && item->childCount() == 0 &&
           item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// An item already in the wanted state causes no notices. The signal of setExpanded is silenced
// because OnExpanded or OnCollapsed would otherwise report the same change a second time.
void KivTreeCtrl::TreeExpand(QTreeWidgetItem* item, bool expand) {
    if (item == nullptr || item->isExpanded() == expand)
        return;
    if (expand)
        m_listener.OnItemExpanding(item);
    {
        Silence silence(m_silent);
        item->setExpanded(expand);
    }
    m_listener.OnItemExpanded(item, expand);
}

bool KivTreeCtrl::ContainsItem(const QTreeWidgetItem* item) const {
    // Reads the item itself, so the pointer must be to a live item, in this tree or not.
    return item != nullptr && item->treeWidget() == this;
}

void KivTreeCtrl::SetCaretItem(QTreeWidgetItem* item) {
    // Saved and put back because a listener may move the caret in the middle of a mouse press or
    // key press; the nested move is reported as Unknown and the outer action then goes on.
    const TreeSelectAction saved = m_userAction;
    m_userAction = TreeSelectAction::Unknown;
    setCurrentItem(item);
    m_userAction = saved;
}

void KivTreeCtrl::SetImageList(std::function<QIcon(int)> images) {
    m_images = std::move(images);
    QTreeWidgetItemIterator it(this);
    for (; *it != nullptr; ++it)
        RefreshIcon(*it);
}

int KivTreeCtrl::GetScrollPos(Qt::Orientation orientation) const {
    return orientation == Qt::Horizontal ? horizontalScrollBar()->value() : verticalScrollBar()->value();
}

// A scroll bar clamps its value to its range, so a position set right after filling the tree would
// be cut to the old range without the layout pass.
void KivTreeCtrl::SetScrollPos(Qt::Orientation orientation, int position) {
    doItemsLayout(); // the scroll ranges of the items there are now
    (orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar())->setValue(position);
}

void KivTreeCtrl::SetScrollPositions(int horizontal, int vertical) {
    doItemsLayout(); // the scroll ranges of the items there are now
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
}

int KivTreeCtrl::GetItemTop(const QTreeWidgetItem* item) const {
    return visualItemRect(item).top();
}

QString KivTreeCtrl::ToolTipFor(QTreeWidgetItem* item) const {
    // A length of 1024 passes whole; 1025 is cut to 1021 and three dots, 1024 in all.
    std::string text = m_listener.GetToolTipText(item);
    if (text.size() > ToolTipLimit)
        text = text.substr(0, ToolTipLimit - 3) + "...";
    return QString::fromStdString(text);
}

void KivTreeCtrl::mousePressEvent(QMouseEvent* event) {
    // The base class does not see the right press, so the caret stays where it is. The highlight
    // lasts for the listener's call, which finds the item through GetDropHighlightItem.
    if (event->button() == Qt::RightButton) {
        m_dropHighlight = itemAt(event->position().toPoint());
        const QPoint global = event->globalPosition().toPoint();
        m_listener.OnRightClick(global);
        m_dropHighlight = nullptr;
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    RedrawLock lock(this);
    // Read before the base class handles the press, which may move the caret. That move is
    // reported from inside the base call, so the listener gets OnSelectionChanged before
    // OnItemClicked.
    QTreeWidgetItem* caretBefore = currentItem();
    const QPoint point = event->position().toPoint();
    m_userAction = TreeSelectAction::ByMouse;
    QTreeWidget::mousePressEvent(event);
    m_userAction = TreeSelectAction::Unknown;
    m_listener.OnItemClicked(static_cast<unsigned>(event->modifiers().toInt()), point, itemAt(point),
                             caretBefore);
}

void KivTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The control itself never opens or closes an item on a double click; the item goes to the
    // owner, and nothing when the click hit no item.
    event->accept();
    QTreeWidgetItem* hit = itemAt(event->position().toPoint());
    if (hit == nullptr)
        return;
    m_listener.OnTreeMessage(TreeItemDoubleClickedMessage, hit);
    emit TreeMessage(TreeItemDoubleClickedMessage, hit);
}

void KivTreeCtrl::keyPressEvent(QKeyEvent* event) {
    m_userAction = TreeSelectAction::ByKeyboard;
    QTreeWidget::keyPressEvent(event);
    m_userAction = TreeSelectAction::Unknown;
}

void KivTreeCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        event->accept(); // the right press has reported it
        return;
    }
    // Reached for a menu asked for by other means than the mouse, such as the menu key; no drop
    // highlight is set on this path.
    m_listener.OnRightClick(event->globalPos());
}

bool KivTreeCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        return true; // tips come from the hover timer only
    if (event->type() == QEvent::MouseMove) {
        QTreeWidgetItem* item = itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Moves within one item neither restart the timer nor hide its tip. Leaving the items
        // counts as a change too and stores null.
        if (item != m_hovered) {
            m_shownTip.clear();
            QToolTip::hideText();
            m_hoverTimer->stop();
            m_hovered = item;
            m_hoverTimer->start();
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void KivTreeCtrl::OnHoverTimer() {
    m_hoverTimer->stop();
    // The hovered item may be null here, and the listener is asked all the same, so GetToolTipText
    // has to cope with null.
    const QString text = ToolTipFor(m_hovered);
    if (text.isEmpty())
        return;
    m_shownTip = text;
    const QRect place = m_hovered == nullptr ? QRect() : visualItemRect(m_hovered);
    QToolTip::showText(viewport()->mapToGlobal(place.bottomLeft()), text, viewport());
}

// Deleting the caret item makes Qt pick another one under silence, so an owner that needs the new
// caret reads GetCaretItem afterwards. SetCaretItem does not raise the counter and is therefore
// reported.
void KivTreeCtrl::OnCurrentChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous) {
    if (m_silent > 0)
        return;
    m_listener.OnSelectionChanged(item, previous, m_userAction);
}

void KivTreeCtrl::OnExpanded(QTreeWidgetItem* item) {
    if (m_silent > 0)
        return;
    // The user opened the branch: fill it now, before the event loop draws it.
    m_listener.OnItemExpanding(item);
    m_listener.OnItemExpanded(item, true);
}

void KivTreeCtrl::OnCollapsed(QTreeWidgetItem* item) {
    if (m_silent > 0)
        return;
    m_listener.OnItemExpanded(item, false);
}

void KivTreeCtrl::DrawState(QTreeWidgetItem* item) const {
    const unsigned state = item->data(0, StateRole).toUInt();
    const QPalette colours = palette();
    // Selection wins over the drop highlight when both bits are set. The empty brushes in the last
    // branch hand the colours back to the view.
    if ((state & TreeStateSelected) != 0) {
        item->setBackground(0, colours.brush(QPalette::Highlight));
        item->setForeground(0, colours.brush(QPalette::HighlightedText));
    } else if ((state & TreeStateDropHighlighted) != 0) {
        item->setBackground(0, colours.brush(QPalette::Midlight));
        item->setForeground(0, colours.brush(QPalette::Text));
    } else {
        item->setBackground(0, QBrush());
        item->setForeground(0, QBrush());
    }
    QFont font = item->font(0);
    // Written only on a change, so that items that were never bold keep following the view's font.
    if (font.bold() != ((state & TreeStateBold) != 0)) {
        font.setBold((state & TreeStateBold) != 0);
        item->setFont(0, font);
    }
    RefreshIcon(item);
}

void KivTreeCtrl::RefreshIcon(QTreeWidgetItem* item) const {
    if (!m_images)
        return;
    // The selected bit picks the image, so a state change has to come through here again;
    // DrawState sees to that.
    const bool selected = (item->data(0, StateRole).toUInt() & TreeStateSelected) != 0;
    item->setIcon(0, m_images(item->data(0, selected ? SelectedImageRole : ImageRole).toInt()));
}
