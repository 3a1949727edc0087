// The browser's tree control on its own: tips after resting on an item, cut when long and asked
// for once; the double click handed to the owner without opening the item; the redraw lock that
// nests.

#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/RedrawLock.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the tree control alone, with mouse events sent to its viewport and a recording
// listener in the owner's place. The listener notes the clicked items, the items whose tips were
// asked for and the messages, and each test compares those records with the control's state. Hover
// tests call the timer's handler themselves instead of waiting. The control is built on the
// listener, so the fixture declares the listener first and releases the control before it.
class Listener : public TreeCtrlListenerI {
public:
    void OnItemClicked(unsigned, QPoint, QTreeWidgetItem* hit, QTreeWidgetItem*) override {
        clicked.push_back(hit);
        if (tree != nullptr) {
            // A press that rebuilds the tree: the control's lock is held around the listener.
            lockDuringClick = RedrawLock::GetLockCount(tree);
            // The count was read just before this lock, so it holds the control's own lock alone;
            // the next reading includes both.
            RedrawLock rebuild(tree);
            lockDuringRebuild = RedrawLock::GetLockCount(tree);
        }
    }
    std::string GetToolTipText(QTreeWidgetItem* item) override {
        // Recorded before the null test, so a question about no item would show up in the list
        // too.
        asked.push_back(item);
        if (item == nullptr)
            return {};
        return item->text(0) == "Long" ? std::string(1500, 'x') : "tip of " + item->text(0).toStdString();
    }
    void OnTreeMessage(unsigned message, QTreeWidgetItem* item) override {
        messages.push_back({message, item});
    }

    // Stays null unless a test wants a click to take a second lock.
    QWidget* tree = nullptr;
    std::vector<QTreeWidgetItem*> clicked;
    std::vector<QTreeWidgetItem*> asked;
    std::vector<std::pair<unsigned, QTreeWidgetItem*>> messages;
    // No lock count is negative, so -1 left here means that the click never reached the listener's
    // locking branch.
    int lockDuringClick = -1;
    int lockDuringRebuild = -1;
};

class TreeCtrlTest : public frametest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        tree = std::make_unique<KivTreeCtrl>(listener, nullptr);
        first = tree->InsertItem(nullptr, "First", 1, 0, 0, 0, 0, false);
        // Gives First something to expand; without a child, the double-click test could not show
        // that the item stays closed.
        tree->InsertItem(first, "Child", 2, 0, 0, 0, 0, false);
        longTip = tree->InsertItem(nullptr, "Long", 3, 0, 0, 0, 0, false);
        tree->resize(300, 400);
        tree->show();
        // The items need a finished layout before their rectangles can be used as mouse targets.
        QApplication::processEvents();
    }
    void TearDown() override {
        // Members are destroyed only after TearDown has ended, so the control is released by hand
        // to go before the base fixture's own clean-up.
        tree.reset();
        WidgetTest::TearDown();
    }

    // Item views receive mouse input on their viewport, so points are in viewport coordinates.
    // sendEvent returns after the event has been handled, which lets a test check the result at
    // once.
    void Send(QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::NoButton) {
        const QPointF local(point);
        const QPointF global(tree->viewport()->mapToGlobal(point));
        QMouseEvent event(type, local, global, button, button == Qt::NoButton ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    QPoint Inside(QTreeWidgetItem* item, int dx = 0) const {
        return tree->visualItemRect(item).center() + QPoint(dx, 0);
    }
    // Five pixels above the bottom edge; free only while the rows do not fill the viewport.
    QPoint Empty() const { return QPoint(10, tree->viewport()->height() - 5); }

    Listener listener;
    std::unique_ptr<KivTreeCtrl> tree;
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* longTip = nullptr;
};

TEST_F(TreeCtrlTest, ATipShowsOnceAfterTheHoverTimerAndMovingAwayHidesIt) {
    QTimer& timer = tree->GetHoverTimer();
    EXPECT_EQ(timer.interval(), 500);
    EXPECT_TRUE(timer.isSingleShot());
    // The later steps rely on this point lying below the last row.
    ASSERT_EQ(tree->itemAt(Empty()), nullptr);

    Send(QEvent::MouseMove, Inside(first));
    EXPECT_EQ(tree->GetHoveredItem(), first);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(tree->GetShownTip().isEmpty()) << "nothing before the timer ends";
    EXPECT_TRUE(listener.asked.empty());
    // Called while the 500 ms are still running, so the inactive timer checked next shows that the
    // handler stops it itself.
    tree->OnHoverTimer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(tree->GetShownTip().toStdString(), "tip of First");
    // Moving within the item starts nothing again: the tip was asked for once.
    Send(QEvent::MouseMove, Inside(first, 20));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(tree->GetShownTip().toStdString(), "tip of First");
    EXPECT_EQ(listener.asked, (std::vector<QTreeWidgetItem*>{first}));

    // Another item: the tip goes at once, the new one comes when the timer ends, cut when long.
    Send(QEvent::MouseMove, Inside(longTip));
    EXPECT_TRUE(tree->GetShownTip().isEmpty());
    EXPECT_TRUE(timer.isActive());
    tree->OnHoverTimer();
    const QString tip = tree->GetShownTip();
    // The 1500 characters of the long tip are cut to 1021 and three dots are added: 1021 + 3 =
    // 1024.
    EXPECT_EQ(tip.size(), 1024);
    EXPECT_EQ(tip, QString(1021, QChar('x')) + "...");

    // Empty space: no tip.
    Send(QEvent::MouseMove, Empty());
    EXPECT_EQ(tree->GetHoveredItem(), nullptr);
    // Leaving an item for empty space starts the timer as well, but its end shows nothing.
    EXPECT_TRUE(timer.isActive());
    tree->OnHoverTimer();
    EXPECT_TRUE(tree->GetShownTip().isEmpty());

    // Deleting the items forgets the hovered one.
    Send(QEvent::MouseMove, Inside(first));
    // Deleted while an item is hovered; a pointer kept to it would dangle, and a running timer
    // would ask for its tip.
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetHoveredItem(), nullptr);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(TreeCtrlTest, ADoubleClickGoesToTheOwnerAndOpensNothing) {
    // The control reports a double click in two ways, by the listener's callback and by this Qt
    // signal; both are checked for the same item.
    QSignalSpy spy(tree.get(), &KivTreeCtrl::TreeMessage);
    ASSERT_FALSE(first->isExpanded());
    Send(QEvent::MouseButtonDblClick, Inside(first), Qt::LeftButton);
    EXPECT_FALSE(first->isExpanded());
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], std::make_pair(TreeItemDoubleClickedMessage, first));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 6022u);
    EXPECT_EQ(spy.at(0).at(1).value<QTreeWidgetItem*>(), first);
    // Both counts must stay at the 1 left by the first double click.
    Send(QEvent::MouseButtonDblClick, Empty(), Qt::LeftButton);
    EXPECT_EQ(listener.messages.size(), 1u) << "empty space sends nothing";
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TreeCtrlTest, NestedRedrawLocksResumeDrawingOnceAtTheOutermost) {
    QWidget& widget = *tree;
    ASSERT_TRUE(widget.updatesEnabled());
    {
        RedrawLock outer(&widget);
        EXPECT_FALSE(widget.updatesEnabled());
        {
            // Locks are counted per widget and released at the end of their scope: 1 with the
            // outer, 2 here, then 1 and 0.
            RedrawLock inner(&widget);
            EXPECT_EQ(RedrawLock::GetLockCount(&widget), 2);
        }
        EXPECT_FALSE(widget.updatesEnabled()) << "the inner lock's end does not resume drawing";
        EXPECT_EQ(RedrawLock::GetLockCount(&widget), 1);
    }
    EXPECT_TRUE(widget.updatesEnabled());
    EXPECT_EQ(RedrawLock::GetLockCount(&widget), 0);

    // A press whose listener rebuilds the tree: drawing stays off through both, on after.
    listener.tree = &widget;
    Send(QEvent::MouseButtonPress, Inside(longTip), Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, Inside(longTip), Qt::LeftButton);
    // Press and release together reach the listener once, so the two counts below come from a
    // single call.
    ASSERT_EQ(listener.clicked, (std::vector<QTreeWidgetItem*>{longTip}));
    EXPECT_EQ(listener.lockDuringClick, 1);
    EXPECT_EQ(listener.lockDuringRebuild, 2);
    EXPECT_TRUE(widget.updatesEnabled());
    EXPECT_EQ(RedrawLock::GetLockCount(&widget), 0);
}

} // namespace
