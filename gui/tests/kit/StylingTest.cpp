// The shared look and behaviour of panes, toolbars, the scrolling grid base and the icon button,
// on real widgets offscreen.

#include "Kivlang/tests/RegistryTestSupport.h"
#include "gui/kit/CIconButton.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/CScrollWnd.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/SliderCtrl.h"
#include "gui/kit/ToolBar.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A main window that counts the pane menus it is asked for and shows none.
class CountingFrame : public QMainWindow {
public:
    // Goes up by one for each request; a new frame, and with it a count of 0, comes with every
    // SetUp.
    int paneMenus = 0;
    // Qt asks for this menu when a context menu event reaches the main window. It accepts null and
    // then shows nothing, so no popup is left open over the next case.
    QMenu* createPopupMenu() override {
        ++paneMenus;
        return nullptr;
    }
};

// A shown frame of 800 x 500 with one pane docked at the bottom. The members are public because
// the case functions get the fixture by reference and are not members of it.
class StylingTest : public frametest::WidgetTest {
public:
    // The base's set-up runs before any widget is made, and TearDown mirrors this by deleting the
    // frame before the base's tear-down.
    void SetUp() override {
        WidgetTest::SetUp();
        frame = std::make_unique<CountingFrame>();
        frame->resize(800, 500);
        frame->setCentralWidget(new QLabel("client"));
        pane = new DockablePaneWnd("Output", 154, frame.get());
        hosted = new QLabel("hosted", pane);
        pane->SetHostedWindow(hosted);
        frame->addDockWidget(Qt::BottomDockWidgetArea, pane);
        frame->show();
        // Waits until the window is exposed, since the cases send mouse events to points worked
        // out from the laid-out geometry of the pane.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 60000));
    }
    // Deleting the frame deletes the pane and the hosted label too, through Qt's parent ownership.
    // The raw pointers mean nothing from here until the next SetUp assigns them.
    void TearDown() override {
        frame.reset();
        WidgetTest::TearDown();
    }

    std::unique_ptr<CountingFrame> frame;
    // Owned by the frame, as is the label the pane hosts; neither may be deleted here.
    DockablePaneWnd* pane = nullptr;
    QLabel* hosted = nullptr;
};

// One case of the table: the name goes into the failure trace, and the function works on a freshly
// set-up fixture.
struct StylingCase {
    const char* name;
    std::function<void(StylingTest&)> run;
};

// The point in the middle of the pane's caption, in the pane's coordinates.
QPoint CaptionPoint(const QDockWidget& dock) {
    // The caption takes up the space above the hosted widget, so half of that widget's top is the
    // caption's middle: a top of 22 gives y = 11. The dock must have a widget and be laid out
    // already.
    return QPoint(dock.width() / 2, dock.widget()->geometry().top() / 2);
}

// The cases change the pane's floating state, its geometry and the menu count, so each one gets a
// frame of its own from the loop at the end.
TEST_F(StylingTest, PanesAndToolBars) {
    const std::vector<StylingCase> cases = {
        {"a floating pane's caption has maximise, window position and close",
         [](StylingTest& t) {
             // The caption object exists only while the pane floats, so it is fetched after
             // setFloating(true) and is null again once the pane is docked.
             EXPECT_EQ(t.pane->GetFloatingCaption(), nullptr);
             t.pane->setFloating(true);
             CustomMultiPaneFrameWnd* caption = t.pane->GetFloatingCaption();
             ASSERT_NE(caption, nullptr);
             // The comparison covers the order of the buttons as well as their names.
             EXPECT_EQ(caption->GetCaptionButtonNames(),
                       (std::vector<QString>{"maximise", "position", "close"}));
             EXPECT_EQ(caption->GetMaximiseButton()->toolTip(), "Maximize");
             // A floating pane can be moved; docked again it cannot.
             EXPECT_TRUE(t.pane->features().testFlag(QDockWidget::DockWidgetMovable));
             t.pane->setFloating(false);
             EXPECT_FALSE(t.pane->features().testFlag(QDockWidget::DockWidgetMovable));
             EXPECT_EQ(t.pane->GetFloatingCaption(), nullptr);
         }},
        {"maximise fills the screen's available area; Restore Down gives the old rectangle back",
         [](StylingTest& t) {
             t.pane->setFloating(true);
             t.pane->setGeometry(60, 70, 300, 200);
             // A window system may apply a new geometry late. Without this wait the pane could be
             // maximised from another rectangle, and that one would be given back.
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return t.pane->geometry() == QRect(60, 70, 300, 200); }, 60000));
             CustomMultiPaneFrameWnd* caption = t.pane->GetFloatingCaption();
             caption->GetMaximiseButton()->click();
             // Asked of the screen the pane is on, so the test does not depend on the size of the
             // display.
             const QRect available = t.pane->screen()->availableGeometry();
             EXPECT_EQ(t.pane->geometry(), available);
             EXPECT_EQ(caption->GetWindowState(), CustomMultiPaneFrameWnd::StateMaximised);
             EXPECT_EQ(caption->GetMaximiseButton()->toolTip(), "Restore Down");
             // The same button works both ways: in the maximised state a click restores the
             // rectangle saved before.
             caption->GetMaximiseButton()->click();
             EXPECT_EQ(t.pane->geometry(), QRect(60, 70, 300, 200));
             EXPECT_EQ(caption->GetWindowState(), CustomMultiPaneFrameWnd::StateNormal);
             EXPECT_EQ(caption->GetMaximiseButton()->toolTip(), "Maximize");
         }},
        {"a drag of the caption that ends outside every dock area leaves the pane docked",
         [](StylingTest& t) {
             const QPoint start = CaptionPoint(*t.pane);
             QTest::mousePress(t.pane, Qt::LeftButton, {}, start);
             // Ten moves of 60 pixels end 600 above the start. The frame is only 500 high, so the
             // release falls above it, outside every dock area.
             for (int step = 1; step <= 10; ++step)
                 QTest::mouseMove(t.pane, start + QPoint(0, -60 * step));
             QTest::mouseRelease(t.pane, Qt::LeftButton, {}, start + QPoint(0, -600));
             EXPECT_FALSE(t.pane->isFloating());
             EXPECT_EQ(t.frame->dockWidgetArea(t.pane), Qt::BottomDockWidgetArea);
         }},
        {"a double click on the caption floats the pane",
         [](StylingTest& t) {
             QTest::mouseDClick(t.pane, Qt::LeftButton, {}, CaptionPoint(*t.pane));
             EXPECT_TRUE(t.pane->isFloating());
         }},
        {"a right-click in the client area opens no pane menu; on the caption it does",
         [](StylingTest& t) {
             // The event is sent straight to the frame, so the label's centre has to be mapped
             // into the frame's coordinates, and from there to the global ones.
             const QPoint client = t.hosted->mapTo(t.frame.get(), t.hosted->rect().center());
             QContextMenuEvent inside(QContextMenuEvent::Mouse, client, t.frame->mapToGlobal(client));
             QApplication::sendEvent(t.frame.get(), &inside);
             EXPECT_EQ(t.frame->paneMenus, 0);
             const QPoint caption = t.pane->mapTo(t.frame.get(), CaptionPoint(*t.pane));
             QContextMenuEvent onCaption(QContextMenuEvent::Mouse, caption, t.frame->mapToGlobal(caption));
             QApplication::sendEvent(t.frame.get(), &onCaption);
             // The count is 1 in total, so this menu came from the caption and the earlier click
             // added none.
             EXPECT_EQ(t.frame->paneMenus, 1);
         }},
        {"a locked toolbar at 144 dots per inch: images by 1.5, margin 9 x 9; unlocked: 6 more",
         [](StylingTest& t) {
             ToolBar locked("Locked", 1, t.frame.get());
             // 16 x 144 / 96 = 24 for the image. The locked margin of 6 grows by the same 1.5 to
             // 9, which makes the button 24 + 9 = 33.
             locked.SetImageSize({16, 16}, true, {144, 144}, 24);
             EXPECT_EQ(locked.GetImageSize(), (DpiSize{24, 24}));
             EXPECT_EQ(locked.GetButtonSize(), (DpiSize{33, 33}));
             EXPECT_EQ(locked.iconSize(), QSize(24, 24));
             ToolBar unlocked("Unlocked", 2, t.frame.get());
             // An unlocked bar's margin stays at 6 whatever the resolution: 24 + 6 = 30.
             unlocked.SetImageSize({16, 16}, false, {144, 144}, 24);
             EXPECT_EQ(unlocked.GetImageSize(), (DpiSize{24, 24}));
             EXPECT_EQ(unlocked.GetButtonSize(), (DpiSize{30, 30}));
             // A strip 20 high for images of 16 × 13 gives images as wide as the proportion asks.
             ToolBar tree("Tree", 3, t.frame.get());
             // The width follows the height of 16 in the proportion 16 to 13: 16 x 16 / 13 = 19.7,
             // rounded to 20. The margin is 6 x 1.25 = 7.5, rounded to 8.
             tree.SetImageSize({16, 13}, true, {120, 120}, 16);
             EXPECT_EQ(tree.GetImageSize(), (DpiSize{20, 16}));
             EXPECT_EQ(tree.GetButtonSize(), (DpiSize{20 + 8, 16 + 8}));
         }},
    };
    for (const StylingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp for this test and will call TearDown after it.
        // Taking down first and setting up again keeps the calls in pairs for every case.
        TearDown();
        SetUp();
        c.run(*this);
    }
}

TEST_F(StylingTest, IdleDisablesButtonsThatNothingHandlesUnlessTheBarKeepsThem) {
    // Both settings run over the same four actions; only the unhandled one is expected to differ
    // between them.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ToolBar bar("Bar", 4, frame.get());
        bar.SetKeepEnabledStates(keep);
        auto* handled = new QAction("Handled", &bar);
        auto* unhandled = new QAction("Unhandled", &bar);
        int runs = 0;
        SetCommandHandler(*handled, [&runs] { ++runs; });
        // This button has no command handler. Its click callback alone has to count as handling,
        // or the pass would grey it.
        auto* withCallback = new ToolBarButton(CommandId::OperationBarExecute, QIcon(), "Execute ", &bar);
        withCallback->SetClickCallback([&runs] { ++runs; });
        // A label has neither handler nor callback and still must stay enabled, whether or not the
        // bar keeps its states.
        auto* label = new ToolBarLabelButton(CommandId::ToolBarLabel, "Replay: ", &bar);
        bar.addActions({handled, unhandled, withCallback, label});
        bar.UpdateButtonStates();
        EXPECT_TRUE(handled->isEnabled());
        EXPECT_EQ(unhandled->isEnabled(), keep);
        EXPECT_TRUE(withCallback->isEnabled());
        EXPECT_TRUE(label->isEnabled());
        withCallback->trigger();
        handled->trigger();
        // One run from each trigger. A disabled QAction ignores trigger(), so this also shows that
        // both were really enabled.
        EXPECT_EQ(runs, 2);
    }
}

TEST_F(StylingTest, IdleLeavesACommandWithItsOwnUpdateInTheStateTheUpdateGave) {
    // A command the table updates (greyed here, as Break is while nothing runs) and handles: the
    // bar's pass after the table's keeps it greyed, and passes over an unchanged state change
    // nothing at all.
    CommandTable table(QByteArray(R"({"commands": [{"id": 32912, "text": "&Break"}]})"), frame.get());
    ASSERT_TRUE(table.IsValid()) << table.GetError().toStdString();
    QAction* command = table.GetAction(32912);
    ASSERT_NE(command, nullptr);
    // With a handler the bar's own rule would enable the command. Without one the bar would grey
    // it anyway, and the test could not tell whose decision held.
    SetCommandHandler(*command, [] {});
    table.SetUpdateCallback(32912, [](QAction& action) { action.setEnabled(false); });
    ToolBar bar("Bar", 4, frame.get());
    bar.addAction(command);
    int changes = 0;
    // Connected after the set-up, so only changes made by the passes are counted. QAction sends
    // this signal only when something really changes.
    QObject::connect(command, &QAction::changed, [&changes] { ++changes; });
    for (int pass = 0; pass < 3; ++pass) {
        // The order is that of an idle pass: the table's updates come first, then the bar, which
        // must not undo them.
        table.RunUpdates();
        bar.UpdateButtonStates();
        EXPECT_FALSE(command->isEnabled()) << pass;
    }
    // The state check alone would miss a command that is enabled and greyed again within one pass;
    // that would show here as extra changes.
    EXPECT_EQ(changes, 1) << "only the first pass greys the command";
}

TEST_F(StylingTest, IconWithoutAlphaAddedTwiceIsOneOpaqueImage) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-icons");
    QImage icon(16, 16, QImage::Format_ARGB32);
    // Every pixel has a colour but alpha 0. Such an image counts as having no alpha channel and is
    // made opaque rather than left invisible.
    icon.fill(qRgba(200, 30, 40, 0));
    const std::string path = (folder / "tool.png").string();
    ASSERT_TRUE(icon.save(QString::fromStdString(path), "PNG"));
    QImage withAlpha(16, 16, QImage::Format_ARGB32);
    withAlpha.fill(qRgba(0, 0, 255, 0));
    // A single pixel with an alpha other than 0 is enough for the image to count as having an
    // alpha channel, so its other pixels stay transparent.
    withAlpha.setPixel(3, 3, qRgba(0, 0, 255, 128));
    const std::string alphaPath = (folder / "alpha.png").string();
    ASSERT_TRUE(withAlpha.save(QString::fromStdString(alphaPath), "PNG"));

    // The image list is shared beyond this test, so the count is compared with the one found here
    // and not with a fixed number.
    const int before = GetToolBarImageCount();
    const int index = AddIconImage(path);
    // Adding the same path again gives the index of the first image back and leaves the list as
    // long as it was.
    EXPECT_EQ(AddIconImage(path), index);
    EXPECT_EQ(GetToolBarImageCount(), before + 1);
    const QImage added = GetToolBarImage(index);
    ASSERT_FALSE(added.isNull());
    EXPECT_EQ(added.pixel(8, 8), qRgba(200, 30, 40, 255));
    EXPECT_EQ(qAlpha(added.pixel(0, 0)), 255);
    // An icon with an alpha channel keeps it.
    const QImage kept = GetToolBarImage(AddIconImage(alphaPath));
    EXPECT_EQ(qAlpha(kept.pixel(0, 0)), 0);
    // A file that cannot be loaded gives -1 and no index.
    EXPECT_EQ(AddIconImage((folder / "missing.png").string()), -1);
    std::filesystem::remove_all(folder);
}

class ScrollWndTest : public frametest::WidgetTest {};

// Sends one wheel event to the middle of the widget and returns when it has been handled. A delta
// of 120 is one notch; negative values scroll down.
void Wheel(QWidget* target, int delta) {
    const QPoint at = target->rect().center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

TEST_F(ScrollWndTest, BarsWheelAndProportion) {
    CScrollWnd window;
    // Set explicitly so that the distances below do not depend on the system's wheel setting.
    window.SetWheelScrollLines(3);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    const QSize client = window.viewport()->size();

    // A canvas that fits: disabled bars at position 0; the wheel does nothing.
    window.SetCanvasSize(client.width() - 10, client.height() - 10);
    // A canvas that fits disables the bars but does not hide them, so the viewport keeps its size
    // when the canvas grows. The page size is then 0 x 0.
    EXPECT_FALSE(window.verticalScrollBar()->isEnabled());
    EXPECT_FALSE(window.horizontalScrollBar()->isEnabled());
    EXPECT_TRUE(window.verticalScrollBar()->isVisible());
    EXPECT_EQ(window.GetScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(window.GetPageSize(), QSize(0, 0));
    Wheel(window.viewport(), -120);
    EXPECT_EQ(window.GetScrollPosition(), QPoint(0, 0));

    // A tall canvas: one notch down of 3 lines scrolls one line of 60 pixels.
    window.SetCanvasSize(client.width() - 10, 2000);
    EXPECT_TRUE(window.verticalScrollBar()->isEnabled());
    EXPECT_EQ(window.GetPageSize().height(), client.height());
    Wheel(window.viewport(), -120);
    EXPECT_EQ(window.GetScrollPosition(), QPoint(0, 60));
    // Down to 120 and back up to 60: a notch covers the same distance in both directions.
    Wheel(window.viewport(), -120);
    Wheel(window.viewport(), 120);
    EXPECT_EQ(window.GetScrollPosition(), QPoint(0, 60));

    // Growing the window keeps the position in proportion to the page.
    window.verticalScrollBar()->setValue(150);
    EXPECT_EQ(window.GetScrollPosition().y(), 150);
    const int oldPage = window.GetPageSize().height();
    window.resize(300, 400);
    // The page changes only when the resize has reached the viewport, so the new position cannot
    // be read straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetPageSize().height() != oldPage; }, 60000));
    const int newPage = window.viewport()->height();
    // Multiplied before dividing, in whole numbers: with pages of 180 and 380 the position 150
    // becomes 57000 / 180 = 316.
    EXPECT_EQ(window.GetScrollPosition().y(), 150 * newPage / oldPage);
}

class IconButtonTest : public frametest::WidgetTest {
protected:
    static QIcon RedIcon() {
        QPixmap pixmap(32, 32);
        pixmap.fill(QColor(255, 0, 0));
        return QIcon(pixmap);
    }
    // The pixels of the image within the rectangle that have the colour.
    static int Count(const QImage& image, const QRect& rect, QRgb colour) {
        int count = 0;
        // QRect's bottom and right are the last row and column inside the rectangle, hence <=.
        // Points outside the image are skipped, and the mask leaves alpha out of the comparison.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    ++count;
        return count;
    }
};

TEST_F(IconButtonTest, WithoutAndWithText) {
    CIconButton button;
    button.resize(120, 60);
    button.SetIcon(RedIcon());
    // Blue text against a red icon lets the two be counted apart in one picture.
    button.SetTextColor(QColor(0, 0, 255));
    // Without text: the icon alone, centred.
    QImage image = button.grab().toImage();
    EXPECT_EQ(button.GetIconRect(), QRect((120 - 32) / 2, (60 - 32) / 2, 32, 32));
    EXPECT_EQ(Count(image, button.GetIconRect(), qRgb(255, 0, 0)), 32 * 32);
    // The same 1024 red pixels in the whole button as in the icon's rectangle: nothing of the icon
    // is painted outside it.
    EXPECT_EQ(Count(image, QRect(0, 0, 120, 60), qRgb(255, 0, 0)), 32 * 32);

    // With text and a mnemonic: the icon on the left 6 pixels in, the text without its "&" in the
    // text colour, and a line under the marked letter.
    button.setText("&Run");
    image = button.grab().toImage();
    // The 1 added rounds an odd spare height up: a height of 60 gives 29 / 2 = 14, one of 61 gives
    // 15.
    EXPECT_EQ(button.GetIconRect(), QRect(6, (60 - 32 + 1) / 2, 32, 32));
    EXPECT_EQ(Count(image, button.GetIconRect(), qRgb(255, 0, 0)), 32 * 32);
    const QFontMetrics metrics(button.font());
    const QRect text = button.GetTextRect();
    EXPECT_EQ(text.width(), metrics.horizontalAdvance("Run"));
    // The text is centred in the 88 pixels right of the first 32, around x = 76; a text 24 wide
    // would begin at 64.
    EXPECT_EQ(text.left(), 32 + (120 - 32) / 2 - metrics.horizontalAdvance("Run") / 2);
    EXPECT_GT(Count(image, text, qRgb(0, 0, 255)), 0);
    EXPECT_EQ(Count(image, QRect(0, 0, text.left() - 1, 60), qRgb(0, 0, 255)), 0);
    // The row just below the baseline. The count that follows asks for an unbroken line exactly as
    // wide as the letter.
    const int underline = text.top() + metrics.ascent() + 1;
    const int letterWidth = metrics.horizontalAdvance('R');
    EXPECT_EQ(Count(image, QRect(text.left(), underline, letterWidth, 1), qRgb(0, 0, 255)), letterWidth);

    // Without an icon the text is centred.
    CIconButton plain;
    plain.resize(120, 60);
    plain.setText("Stop");
    (void)plain.grab();
    EXPECT_EQ(plain.GetTextRect().left(), 60 - metrics.horizontalAdvance("Stop") / 2);
    EXPECT_EQ(plain.GetIconRect(), QRect());
}

TEST_F(StylingTest, VisualManagerColours) {
    CMFCVisualManagerZRT::Apply(*application);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(255, 232, 166));
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    // 0.97 × 200 + 0.03 × 255 = 201.65; 0.97 × 100 + 0.03 × 252 = 104.56; 0.97 × 0 + 0.03 × 242 = 7.26.
    EXPECT_EQ(CMFCVisualManagerZRT::MixColors(QColor(200, 100, 0), CMFCVisualManagerZRT::SecondColor()),
              QColor(202, 105, 7));
    // The replay slider paints its background in the toolbar colour.
    SliderCtrl slider;
    slider.resize(120, 30);
    const QImage pixels = slider.grab().toImage();
    EXPECT_EQ(QColor(pixels.pixel(1, 1)), CMFCVisualManagerZRT::ToolBarColor());
    // The style sheet belongs to the application, not to this test's widgets, and would otherwise
    // stay in force for the tests that follow.
    application->setStyleSheet(QString());
}

// A tool bar button's drop-down menu goes with the button at once, without a pass of the event
// loop (none may follow, as at the program's end).
TEST_F(StylingTest, AMenuButtonsPopupMenuGoesWithTheButton) {
    auto* button = new MenuButton(100, QIcon(), QStringLiteral("More"), nullptr);
    button->AddItem(new QAction(QStringLiteral("One"), button));
    // A QPointer turns null when its object is destroyed, so it can be asked about the menu after
    // the button is gone.
    const QPointer<QMenu> menu = button->CreatePopupMenu();
    ASSERT_FALSE(menu.isNull());
    EXPECT_EQ(menu->actions().size(), 1);
    delete button;
    // No events are processed since the delete, so a menu handed to deleteLater would still be
    // alive here.
    EXPECT_TRUE(menu.isNull());
}

} // namespace
