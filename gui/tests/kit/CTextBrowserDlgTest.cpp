// The message window: its title, the end or the start shown, the Close button's place on
// resizing, its place on the main window, and a message link's explanation shown in it.

#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/tests/GuiTestSupport.h"

#include "core/AStdUsrMsg.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the message window and the markup browser inside it as live Qt widgets. The fixture holds
// one QApplication for each test, and the tests keep their windows as locals, so these are gone
// before TearDown drops the application. The first tests read the title, scroll position and
// geometry directly. The link tests render markup, work out where a link was drawn, queue a zero
// timer and click; the timer's handler reads the modal window that the click opened and closes it.
class MessageWindowTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Widgets can exist only while there is an application object, so it is made before the
        // test body runs and dropped after it.
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application.reset();
        GuiTest::TearDown();
    }

    // Three hundred lines are taller than the window, which gives the scroll bar a range to move
    // in.
    static std::string LongText() {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "line " + std::to_string(i) + "<br/>";
        return text;
    }

    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static instead of locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

} // namespace

TEST_F(MessageWindowTest, WithoutATitleItIsTheMessageWindow) {
    struct Case {
        const char* title;
        const char* shown;
    };
    // A null title and an empty one both fall back to the default title; any other text is taken
    // as it is.
    for (const Case& c : {Case{nullptr, "Kivano Message Window"}, Case{"", "Kivano Message Window"},
                          Case{"Model Summary", "Model Summary"}}) {
        CTextBrowserDlg dialog("x", 0, 1, c.title);
        dialog.EnsureCreated();
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.shown) << (c.title ? c.title : "null");
        EXPECT_EQ(dialog.GetBrowser().GetRichEdit()->toPlainText().toStdString(), "x");
    }
}

TEST_F(MessageWindowTest, FollowEndShowsTheEndOfALongTextOtherwiseTheStart) {
    for (const int follow : {1, 0}) {
        CTextBrowserDlg dialog(LongText(), follow, 1, nullptr);
        dialog.show();
        const QScrollBar* bar = dialog.GetBrowser().GetRichEdit()->verticalScrollBar();
        // With no scroll range the start and the end would both be 0, and the check below could
        // not tell them apart.
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), follow ? bar->maximum() : 0) << "follow " << follow;
    }
}

TEST_F(MessageWindowTest, TheCloseButtonKeepsToTheBottomRightCorner) {
    CTextBrowserDlg dialog("text", 0, 1, nullptr);
    dialog.show();
    // The sizes shrink and then grow, so a place worked out just once, or moved in one direction
    // only, would fail.
    for (const QSize size : {QSize(700, 500), QSize(420, 260), QSize(1000, 800)}) {
        dialog.resize(size);
        // At 700 x 500 the button is at (590, 462) and ends at (690, 490), 10 pixels from both
        // edges. The text area is 452 high, which leaves 10 pixels above the button.
        EXPECT_EQ(dialog.GetCloseButton()->geometry(),
                  QRect(size.width() - 110, size.height() - 38, 100, 28));
        EXPECT_EQ(dialog.GetBrowser().GetRichEdit()->geometry(),
                  QRect(0, 0, size.width(), size.height() - 48));
    }
    EXPECT_EQ(dialog.GetCloseButton()->text(), "Close");
    // The Close button ends the dialog as accepted, not as rejected.
    QTest::mouseClick(dialog.GetCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(MessageWindowTest, ItTakesHalfOfTheMainWindowInItsMiddle) {
    QMainWindow main;
    main.setGeometry(100, 80, 800, 600);
    main.show();
    // The frame rectangle includes the title bar and borders a window manager may add, so the
    // expected place is taken from it and not from the numbers set above.
    const QRect frame = main.frameGeometry();
    CTextBrowserDlg dialog("text", 0, 1, nullptr);
    dialog.EnsureCreated();
    // A quarter in from the left and top with half the size is centred. For a frame of 800 x 600
    // at (100, 80) this gives (300, 230) and 400 x 300. The dialog is not handed the main window;
    // it has to find it.
    EXPECT_EQ(dialog.geometry(), QRect(frame.left() + frame.width() / 4, frame.top() + frame.height() / 4,
                                       frame.width() / 2, frame.height() / 2));
}

TEST_F(MessageWindowTest, AMessageLinkShowsTheExplanationInTheWindow) {
    MessageType* type = nullptr;
    std::string explanation;
    // The expected explanation comes from the catalogue itself, so a change of its wording does
    // not break the test.
    ASSERT_TRUE(AUsrIO::GetMessageExplanationText("ERROR(PRS9)", type, explanation));

    CTextBrowserCtrl browser;
    ARichEditCtrl* control = browser.Create(nullptr);
    // The control gets a size and is shown before rendering, because the click point is computed
    // from the laid-out text.
    control->resize(500, 300);
    control->show();
    browser.RenderMarkup("See <kv:msg>ERROR(PRS9)</kv:msg> and <kv:msg>NOTHING(XYZ)</kv:msg>", false, false);

    std::vector<std::string> shown;
    const auto clickOn = [&](const char* text) {
        // One past the start of the link is the gap before its second character. The point halfway
        // between this cursor and the next lies inside that character, clear of the link's edge.
        const int position = control->toPlainText().indexOf(QString::fromLatin1(text)) + 1;
        QTextCursor at(control->document());
        at.setPosition(position);
        QTextCursor next(control->document());
        next.setPosition(position + 1);
        const QPoint point((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                           control->cursorRect(at).center().y());
        // The window is modal: it is read and closed once its loop runs.
        QTimer::singleShot(0, [&] {
            // With no modal window open the cast gives null and nothing is recorded; this is the
            // expected outcome for the unknown message.
            if (auto* window = qobject_cast<CTextBrowserDlg*>(QApplication::activeModalWidget())) {
                shown.push_back(window->windowTitle().toStdString() + "|" +
                                window->GetBrowser().GetRichEdit()->toPlainText().toStdString() + "|" +
                                (window->GetBrowser().GetWordWrap() ? "wrap" : "nowrap"));
                // Closing the window ends its modal loop; until then the mouse click below does
                // not return.
                window->close();
            }
        });
        // Cursor rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the control.
        QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point);
        // If the click opened no window, the timer is still waiting. It is run here so that it
        // cannot fire during the next click.
        QApplication::processEvents();
    };
    clickOn("ERROR(PRS9)");
    clickOn("NOTHING(XYZ)");
    // Two clicks but one window: the id without a catalogue entry opens nothing.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Kivano Message Window|" + explanation + "|wrap");
}

// A message link at the head of a message in the Output pane: its explanation shows the message
// as it was written (the misspelled class name, its place) where the catalogue's pattern shows
// only the kinds of its parts.
TEST_F(MessageWindowTest, TheExplanationOfAShownMessageShowsItsOwnText) {
    MessageType* type = nullptr;
    std::string catalogue;
    ASSERT_TRUE(AUsrIO::GetMessageExplanationText("ERROR(PRS6)", type, catalogue));
    // This makes sure the catalogue's pattern differs from the message rendered below; otherwise
    // the final comparison could not tell which of the two was shown.
    ASSERT_NE(catalogue.find("'TokenString'"), std::string::npos) << catalogue;
    // Only the tail from the blank lines before the explanation is kept, as this part is the same
    // for the pattern and for the message as written.
    const std::string explanation = catalogue.substr(catalogue.find("\n\n\nExplanation:\n"));

    CTextBrowserCtrl browser;
    ARichEditCtrl* control = browser.Create(nullptr);
    control->resize(900, 300);
    control->show();
    // Other lines stand before and after the message, so the window has to pick out just the line
    // that holds the link.
    browser.RenderMarkup("Loading  Main  :  \"/m/broken.kiv\"\n<kv:msg>ERROR(PRS6)</kv:msg> :   <kv:edt "
                         "file=\"/m/broken.kiv\" line=\"2\">broken.kiv(2)</kv:edt>  :   'KivSegg'  :  Class "
                         "name expected\nModel loading skipped\n",
                         false, false);
    std::string shown;
    // The click point is found as in the test above, inside the link's second character.
    const int position = control->toPlainText().indexOf(QStringLiteral("ERROR(PRS6)")) + 1;
    QTextCursor at(control->document());
    at.setPosition(position);
    QTextCursor next(control->document());
    next.setPosition(position + 1);
    const QPoint point((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                       control->cursorRect(at).center().y());
    // The window is modal: it is read and closed once its loop runs.
    QTimer::singleShot(0, [&] {
        if (auto* window = qobject_cast<CTextBrowserDlg*>(QApplication::activeModalWidget())) {
            shown = window->GetBrowser().GetRichEdit()->toPlainText().toStdString();
            window->close();
        }
    });
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point);
    QApplication::processEvents();
    // The message line keeps its spacing but loses its tags. If no window opened, the text is
    // still empty and the comparison fails.
    EXPECT_EQ(shown, "ERROR(PRS6) :   broken.kiv(2)  :   'KivSegg'  :  Class name expected" + explanation);
}
