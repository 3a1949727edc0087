// The markup view: rendered runs and their formats, links clicked with the mouse, the link
// cursor and tip, the trim of a long text, files loaded and watched, and Escape in a dialog.

#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/MarkupLinkActions.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the addresses that Qt hands to the desktop.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // In the order the addresses arrive, which the link test relies on when it compares by index.
    std::vector<QUrl> urls;
public slots:
    // Qt finds this slot by the name "Open" passed to setUrlHandler, so renaming it means changing
    // that string too. It is also why the class needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { urls.push_back(url); }
};

// Leaves the root element open; each file written with it has to add its own closing tag.
const std::string Header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n";

// Holds one markup view, shown at a fixed size, together with its text control. The browser object
// is built with the fixture, before SetUp makes the QApplication, so the widget itself has to wait
// for Create.
class TextBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<QApplication>(argc, argv);
        // From here on these two schemes reach the recorder instead of starting a desktop program.
        // Other schemes are not caught.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, &opened, "Open");
        control = browser.Create(nullptr);
        // A real size and a shown window give the text a layout, without which the points computed
        // for the mouse would mean nothing.
        control->resize(640, 480);
        control->show();
    }
    void TearDown() override {
        // The registration is process-wide while the recorder dies with this fixture, so leaving
        // it in place would hand later tests a receiver that is gone.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        // With an error code the removal reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string Text() const { return control->toPlainText().toStdString(); }

    // A point in the viewport on the middle of the character at the position.
    QPoint PointAt(int position) const {
        QTextCursor at(control->document());
        at.setPosition(position);
        // The x value is halfway between the caret before the character and the caret after it:
        // carets at 10 and 18 give 14. Both must lie on the same line, and the position must have
        // a character behind it.
        QTextCursor next(control->document());
        next.setPosition(position + 1);
        const QRect left = control->cursorRect(at);
        const QRect right = control->cursorRect(next);
        return QPoint((left.left() + right.left()) / 2, left.center().y());
    }
    // The middle of the first character of the text, which must be in the view.
    QPoint PointOn(const std::string& text) const {
        // The first occurrence counts, so the link texts in the tests are chosen not to appear
        // earlier in the view.
        const int position = control->toPlainText().indexOf(QString::fromStdString(text));
        // An ASSERT cannot be used in a function that returns a value, so a missing text is
        // reported here and the test runs on.
        EXPECT_GE(position, 0) << text;
        return PointAt(position + 1);
    }
    // The viewport, not the control, receives mouse events in a Qt scroll area, and the caret
    // rectangles behind the points are in its coordinates as well.
    void Click(const QPoint& point) { QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point); }
    void Move(const QPoint& point) { QTest::mouseMove(control->viewport(), point); }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    OpenedUrls opened;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-browser");
    CTextBrowserCtrl browser; // destroyed before the application
    ARichEditCtrl* control = nullptr;
};

} // namespace

TEST_F(TextBrowserTest, CharacterReferencesShowTheirCharactersAndFormNoElement) {
    // The references are decoded after the tags have been recognised, so "&#60;b>" becomes the
    // three characters "<b>" and opens no element. The same decoding applies inside the file
    // attribute.
    browser.AppendMarkup("&#60;b>x&#60;/b> <kv:edt file=\"a&#60;b &#233;.kiv\" line=\"2\">&#60;i></kv:edt>");
    EXPECT_EQ(Text(), "<b>x</b> <i>");
    ASSERT_EQ(control->GetLinks().size(), 1u);
    EXPECT_EQ(control->GetLinks()[0].target, "a<b \xC3\xA9.kiv");
    EXPECT_EQ(control->GetLinks()[0].line, 2);
    // The positions count shown characters, not markup: "<b>x</b> " fills 0 to 8, so "<i>" lies at
    // 9 to 11, with the last one included.
    EXPECT_EQ(control->GetLinks()[0].first, 9);
    EXPECT_EQ(control->GetLinks()[0].last, 11);
}

TEST_F(TextBrowserTest, StyleCodesGiveTheirFormats) {
    // One character for each style, so a position names a format: T is 0, the line feed 1, p 2,
    // and so on up to the link's L at 8.
    browser.RenderMarkup("<h1>T</h1>p<b>b</b><em>e</em><code>c</code><kv:codecomment>m</kv:codecomment>"
                         "<kv:systemtext>s</kv:systemtext><kv:obj name=\"Main.A\">L</kv:obj>",
                         false, false);
    ASSERT_EQ(Text(), "T\npbecmsL");
    const QFont base = control->document()->defaultFont();
    // A cursor without a selection reports the format of the character before it, hence the step
    // of one past the wanted position.
    const auto formatAt = [&](int position) {
        QTextCursor cursor(control->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    const QTextCharFormat heading = formatAt(0);
    EXPECT_EQ(heading.fontWeight(), QFont::Bold);
    // Relative to the document's font and not a fixed size: a base of 10 points gives a heading of
    // 15.
    EXPECT_DOUBLE_EQ(heading.fontPointSize(), base.pointSizeF() * 1.5);
    EXPECT_NE(formatAt(2).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(3).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(4).fontItalic());
    EXPECT_EQ(formatAt(5).fontFamilies().toStringList(), QStringList{"Courier"});
    EXPECT_EQ(formatAt(6).foreground().color(), QColor(0, 127, 0));
    EXPECT_EQ(formatAt(7).foreground().color(), QColor(0, 0, 255));
    // System text and links share the same blue, so the underline is what tells them apart.
    EXPECT_FALSE(formatAt(7).fontUnderline());
    const QTextCharFormat link = formatAt(8);
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatAt(2).foreground().color(), QColor(0, 0, 0));
}

TEST_F(TextBrowserTest, ClickedLinksRunTheirActions) {
    std::vector<std::pair<std::string, bool>> openedScripts;
    std::vector<std::string> commands, objects;
    // Captured by reference below, so changing it between clicks changes what the next command
    // returns.
    int commandResult = 0;
    MarkupLinkActions actions;
    actions.openScriptFile = [&](std::string_view text, bool offer) {
        openedScripts.emplace_back(text, offer);
    };
    actions.runGuiCommand = [&](std::string_view command) {
        commands.emplace_back(command);
        return commandResult;
    };
    actions.showObjectByName = [&](std::string_view name) { objects.emplace_back(name); };
    // Installed for the rest of the test. The lambdas refer to the locals above, which are
    // declared first and so outlive this object.
    ScopedMarkupLinkActions scope(actions);
    MessageBoxRecorder boxes;

    const std::string existingFolder = folder.string();
    browser.RenderMarkup("<h2>Links</h2>"
                         "<kv:edt file=\"/m/arm.kiv\" line=\"7\">EDT7</kv:edt>\n"
                         "<kv:edt file=\"/m/arm.kiv\">/m/leg.kiv</kv:edt>\n"
                         "<kv:loadmain file=\"/m/x.main.kiv\">MAIN</kv:loadmain>\n"
                         "<kv:zavuv>old.ws</kv:zavuv>\n"
                         "<a href=\"https://kivano.org/news\">WEB</a>\n"
                         "<a href=\"/no/such/folder/x.html\">BADWEB</a>\n"
                         "<kv:os_explorer file=\"" +
                             existingFolder +
                             "\">FOLDER</kv:os_explorer>\n"
                             "<kv:cmd cmd=\"DoIt\">CMD</kv:cmd>\n"
                             "<kv:obj name=\"Main.Arm\">OBJ</kv:obj>\n"
                             "plain <b>BOLD</b>",
                         false, false);

    // Text that is not a link comes first, while the records are still empty, so a stray action
    // from a heading or a bold run would show at once.
    Click(PointOn("Links"));
    Click(PointOn("BOLD"));
    Click(PointOn("plain"));
    EXPECT_TRUE(openedScripts.empty());
    EXPECT_TRUE(boxes.Boxes().empty());

    Click(PointOn("EDT7"));
    Click(PointOn("/m/leg.kiv"));
    Click(PointOn("MAIN"));
    // With a line number the file attribute is opened and the number added, as in "/m/arm.kiv(7)".
    // Without one the shown text is used, so the second link opens leg.kiv although its attribute
    // names arm.kiv. The flag is true just for the main file link.
    const std::vector<std::pair<std::string, bool>> expectedScripts = {
        {"/m/arm.kiv(7)", false}, {"/m/leg.kiv", false}, {"/m/x.main.kiv", true}};
    EXPECT_EQ(openedScripts, expectedScripts);

    Click(PointOn("old.ws"));
    Click(PointOn("WEB"));
    Click(PointOn("BADWEB"));
    Click(PointOn("FOLDER"));
    // Four clicks but two addresses: the old workspace file and the path that does not exist each
    // end in a message box. The size is asserted because the next lines index into the list.
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("https://kivano.org/news"));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(QString::fromStdString(existingFolder)));

    // The same command three times with a different result each time: 0 brings the failure box, 2
    // brings neither box nor watch, and 1 starts the file watch. The expected boxes below
    // therefore hold one failure.
    Click(PointOn("CMD"));
    EXPECT_FALSE(browser.IsFileWatchRunning());
    commandResult = 2;
    Click(PointOn("CMD"));
    EXPECT_FALSE(browser.IsFileWatchRunning());
    commandResult = 1;
    Click(PointOn("CMD"));
    EXPECT_TRUE(browser.IsFileWatchRunning());
    EXPECT_EQ(commands, (std::vector<std::string>{"DoIt", "DoIt", "DoIt"}));

    Click(PointOn("OBJ"));
    EXPECT_EQ(objects, std::vector<std::string>{"Main.Arm"});

    const std::vector<std::string> expectedBoxes = {
        "Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6",
        "Cannot open URL. Path was not found.\n\nURL: /no/such/folder/x.html",
        "Execution of command failed\n\nCommand:\nDoIt"};
    EXPECT_EQ(boxes.Texts(), expectedBoxes);
}

TEST_F(TextBrowserTest, ALinkWhoseActionIsMissingSaysSo) {
    // No application commands, projects, model tree or reference pages installed, and no editor
    // (no main window's document area) to open a file in.
    ScopedMarkupLinkActions scope({});
    // The opener is process-wide, so it is kept here and put back right after the clicks, before
    // the results are compared.
    const ScriptFileOpener editor = GetScriptFileOpener();
    SetScriptFileOpener(nullptr);
    MessageBoxRecorder boxes;
    browser.RenderMarkup("<kv:edt file=\"/m/arm.kiv\" line=\"3\">EDIT</kv:edt>\n"
                         "<kv:kivproj>demo.kivproj</kv:kivproj>\n"
                         "<kv:cmd cmd=\"DoIt\">CMD</kv:cmd>\n"
                         "<kv:cls; name=\"KivFolder\">CLASS</kv:cls;>\n"
                         "<kv:obj name=\"Main.Arm\">OBJ</kv:obj>\n",
                         false, false);
    // Clicked in the order of the markup, which is also the order of the expected messages.
    for (const char* text : {"EDIT", "demo.kivproj", "CMD", "CLASS", "OBJ"})
        Click(PointOn(text));
    SetScriptFileOpener(editor);
    const std::vector<std::string> expected = {
        "The file '/m/arm.kiv(3)' cannot be opened: the editor is not available.",
        "The project file 'demo.kivproj' cannot be opened: projects are not available.",
        "Execution of command failed\n\nCommand:\nDoIt",
        "Reference Manual is not available.\n\nClass: KivFolder",
        "Unable to find the object 'Main.Arm' in the model.\nMaybe it is because the model is not loaded "
        "properly.",
    };
    EXPECT_EQ(boxes.Texts(), expected);
    EXPECT_FALSE(browser.IsFileWatchRunning());
}

TEST_F(TextBrowserTest, OnlyLinksChangeTheCursorAndShowATipAfterTheirDelay) {
    browser.RenderMarkup("<h1>Heading</h1><kv:edt file=\"target\" line=\"7\">LINE</kv:edt> and "
                         "<kv:zavuv>NOLINE</kv:zavuv>",
                         false, false);
    // The pointer starts on plain text, so the hand cursor and the running timer seen next must
    // come from the move onto the link.
    Move(PointOn("Heading"));
    EXPECT_NE(control->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(control->GetTipTimer().isActive());

    Move(PointOn("LINE"));
    EXPECT_EQ(control->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(control->GetTipTimer().isActive());
    EXPECT_EQ(control->GetTipTimer().interval(), 500);
    EXPECT_TRUE(control->GetTipTimer().isSingleShot());
    EXPECT_EQ(control->GetPendingTip(), "target (7)");
    EXPECT_TRUE(control->GetShownTip().empty());
    // Called directly instead of waiting out the 500 ms; up to this point the tip is pending and
    // not shown.
    control->ShowPendingTip();
    EXPECT_EQ(control->GetShownTip(), "target (7)");

    // Leaving the link must undo both stages: the timer stops and the tip already on show goes
    // away.
    Move(PointOn(" and"));
    EXPECT_NE(control->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(control->GetTipTimer().isActive());
    EXPECT_TRUE(control->GetShownTip().empty());

    Move(PointOn("NOLINE"));
    // Without a line number the tip is the bare target, with no parentheses after it.
    EXPECT_EQ(control->GetPendingTip(), "NOLINE");
}

TEST_F(TextBrowserTest, ALongTextLosesItsOldestLinesWithTheirLinks) {
    // Lines of 64 characters, each with a link to its number: 2,100 lines are 136,500
    // characters, above the 131,072 that start a trim.
    for (int i = 0; i < 2100; ++i) {
        // Five digits and the terminating zero take six of the eight bytes.
        char number[8];
        std::snprintf(number, sizeof number, "%05d", i);
        browser.AppendMarkup(std::string("line ") + number + " <kv:obj name=\"N" + number + "\">" + number +
                             "</kv:obj>" + std::string(47, '.') + "\n");
    }
    const QString text = control->toPlainText();
    // The trim came after line 2,048 and kept the text from the line that held character
    // 8,192: line 128, whose 64 characters start there.
    EXPECT_TRUE(text.startsWith("line 00128 ")) << text.left(20).toStdString();
    // 1,972 lines of 64 characters are 126,208, still below the limit, so the 52 lines added after
    // the trim do not start a second one.
    EXPECT_EQ(text.size(), (2100 - 128) * 64);
    ASSERT_FALSE(control->GetLinks().empty());
    // The trim must shift the link positions along with the text. In the first kept line the
    // number sits at 11 to 15, and the slice of 15 - 11 + 1 characters has to read "00128",
    // matching the target "N00128".
    for (const auto& link : control->GetLinks()) {
        const QString shown =
            text.mid(static_cast<int>(link.first), static_cast<int>(link.last - link.first + 1));
        ASSERT_EQ("N" + shown.toStdString(), link.target);
    }
    EXPECT_EQ(control->GetLinks().back().target, "N02099");
}

TEST_F(TextBrowserTest, LoadedFilesAreWatchedAndReloadedOnceWhenOneChanges) {
    const std::filesystem::path first = folder / "first.kivml";
    const std::filesystem::path second = folder / "second.kivml";
    std::ofstream(first, std::ios::binary) << Header << "<b>one</b></kv:kivml>";
    std::ofstream(second, std::ios::binary) << Header << "two</kv:kivml>";
    browser.LoadFile(first.string(), 0, true);
    // The second file's text joins the first's instead of taking its place, as the combined text
    // below shows.
    browser.LoadFile(second.string(), 1, true);
    EXPECT_EQ(Text(), "onetwo");
    browser.StartFileWatch();
    EXPECT_TRUE(browser.IsFileWatchRunning());

    MessageBoxRecorder boxes;
    // The timer's handler is called by hand, so the test needs no waiting. Two calls with
    // unchanged files must leave the text alone and bring no message.
    browser.OnFileWatchTimer();
    browser.OnFileWatchTimer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Text(), "onetwo");

    // The new text is as long as the old, so the file's size gives no hint of the change.
    std::ofstream(second, std::ios::binary | std::ios::trunc) << Header << "TWO</kv:kivml>";
    // The rewrite can fall within the same clock step as the first write, so the time is moved on
    // by 5 seconds to make the change certain to show.
    std::filesystem::last_write_time(second,
                                     std::filesystem::last_write_time(second) + std::chrono::seconds(5));
    browser.OnFileWatchTimer();
    // Only the second file changed, yet the first one's text is still there, once and in its
    // place.
    EXPECT_EQ(Text(), "oneTWO");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Contents of the view was updated!"});
    // The new time was noted during the reload, so another call finds nothing new and the count of
    // messages stays at one.
    browser.OnFileWatchTimer();
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(Text(), "oneTWO");
}

TEST_F(TextBrowserTest, AMissingFileAndStrippedLineBreaks) {
    const std::string missing = (folder / "gone.kivml").string();
    browser.LoadFile(missing);
    EXPECT_EQ(Text(), "\n\n  File \"" + missing + "\" was not found.\n\n");
    // The name itself looks like markup, with an ampersand and a link element. It has to appear
    // letter for letter in the message and make no link.
    const std::string tagged = (folder / "<b>bold</b> & <kv:zavuv>w</kv:zavuv>.kivml").string();
    browser.LoadFile(tagged);
    EXPECT_EQ(Text(), "\n\n  File \"" + tagged + "\" was not found.\n\n");
    EXPECT_TRUE(control->GetLinks().empty());

    const std::filesystem::path file = folder / "page.kivml";
    std::ofstream(file, std::ios::binary) << Header << "<b>a</b>\r\n    b\n  c<br/>d\tx\n</kv:kivml>";
    // Files are read with their line ends made LF, so a CR LF file flows as an LF one does.
    browser.Configure(0, 1, 1);
    browser.LoadFile(file.string());
    // Each line break goes together with the blanks that follow it, so a, b and c join up. The
    // break before d comes from the br element, and the tab inside the line stays.
    EXPECT_EQ(Text(), "abc\nd\tx");
    browser.Configure(0, 1, 0);
    browser.LoadFile(file.string());
    // Now the breaks and the indentation stay, with CR LF shown as a single line feed. The break
    // directly after the opening root tag does not appear.
    EXPECT_EQ(Text(), "a\n    b\n  c\nd\tx\n");
}

TEST_F(TextBrowserTest, ClearEmptiesTheViewAndItsParser) {
    // Leaves a b element open on purpose, so that the end tag sent after Clear shows whether the
    // parser forgot it. Had it been remembered, the tag would close it quietly instead of being
    // printed with an error.
    browser.AppendMarkup("x<b>pending");
    browser.Clear();
    EXPECT_EQ(Text(), "");
    browser.AppendMarkup("y</b>");
    EXPECT_EQ(Text(), "y</b> ERROR : END TAG UNEXPECTED.");
    EXPECT_TRUE(control->GetLinks().empty());
}

TEST_F(TextBrowserTest, EscapeClosesTheDialogThatHoldsTheView) {
    CTextBrowserDlg dialog("text <b>bold</b>", 0, 1, nullptr);
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    // The key goes to the text control and not to the dialog, so the control has to pass it on for
    // the dialog to be rejected.
    QTest::keyClick(dialog.GetBrowser().GetRichEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Outside a dialog Escape is the control's own.
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_TRUE(control->isVisible());
}

#include "CTextBrowserCtrlTest.moc"
