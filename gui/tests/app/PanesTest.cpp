// The output pane reading the output log in chunks into the view and the full log, its
// commands and context menu; the information pane following the focus between its sources.

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/MarkupParser.h"
#include "gui/kit/OutputPane.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/tests/AppFoldersSupport.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Fixture that feeds one log file to one output pane. Log appends bytes to the file, the pane
// reads them back through its own stdio handle when a test calls ReadNewOutput, and the two
// results are checked apart: Shown gives the text in the view, full holds the raw bytes passed on
// to the full log. Tests that build a main window call OpenApplicationLogs first when the window's
// own pane should read what Log writes.
class PanesTest : public ::testing::Test {
protected:
    // The application object comes first because Qt allows no widget without one, and the log file
    // has to exist before it can be opened for reading.
    void SetUp() override {
        application = std::make_unique<CKivanoApp>(argc, argv);
        log = folder / "Kivano.output.log";
        // The temporary stream creates the file empty and closes it at the end of the statement;
        // fopen with "rb" would return null for a missing file.
        std::ofstream(log, std::ios::binary);
        reader = std::fopen(log.c_str(), "rb");
        ASSERT_NE(reader, nullptr);
        pane = std::make_unique<OutputPane>();
        pane->resize(500, 300);
        pane->show();
        // The pane gets the reader and the address of full but the fixture keeps both, so they
        // must stay valid until the pane is detached or destroyed.
        pane->AttachLogs(reader, &full);
    }
    // Runs in the reverse order of SetUp: the pane goes before the handle it reads from and before
    // the application its widgets depend on. The null check covers a SetUp that stopped at its
    // assertion.
    void TearDown() override {
        pane.reset();
        if (reader)
            std::fclose(reader);
        application.reset();
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The application's folders and logs in the test's folder; the test's log is the
    // application's output log from then on.
    void OpenApplicationLogs() {
        // The fixture's pane stops reading here, so the main window's pane is the one that takes
        // what Log writes from now on. The reader stays open until TearDown closes it.
        pane->DetachLogs();
        folders = std::make_unique<apptest::ScopedAppFolders>(folder);
        application->GetFolders().SetUpFolders();
        ASSERT_TRUE(application->OpenLogs());
        // Log and the tests go through this member, so changing it redirects later writes to the
        // application's file.
        log = application->GetLogs().GetOutputLogPath();
    }
    // Appends to the output log as the logger does.
    void Log(const std::string& bytes) {
        // The stream lives for one call, so its destructor has flushed the bytes to the file
        // before a test asks the pane to read. Append mode keeps what is there, and the pane's
        // handle has a read position of its own.
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Reads in binary mode so that the result can be compared byte for byte with what was logged.
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Shown() const { return pane->GetBrowser().GetRichEdit()->toPlainText().toStdString(); }

    // Qt keeps references to argc and argv for the life of the application object, so they are
    // static rather than locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<CKivanoApp> application;
    fs::path folder = registrytest::FreshFolder("kivano-panes");
    // Set by OpenApplicationLogs alone. TearDown does not reset it, so it lasts until the fixture
    // is destroyed, after the application has gone.
    std::unique_ptr<apptest::ScopedAppFolders> folders;
    fs::path log;
    std::FILE* reader = nullptr;
    std::ostringstream full;
    std::unique_ptr<OutputPane> pane;
};

} // namespace

TEST_F(PanesTest, ALargeBacklogDrainsInChunksIntoTheViewAndTheFullLog) {
    // 200,000 bytes of lines with links, whose tags the chunk ends cut anywhere.
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i)
        bytes += "Line " + std::to_string(i) + " in <kv:edt file=\"m.kiv\" line=\"" + std::to_string(i) +
                 "\">m.kiv</kv:edt>\n";
    // The cut falls in plain text: 3315 whole lines make 199,995 bytes, and the next one is
    // shortened to "Line" before the newline is added. No tag is left open at the end, which the
    // loop that builds the expected text relies on.
    bytes.resize(200000 - 1);
    bytes += "\n";
    Log(bytes);
    std::vector<std::size_t> sizes;
    // Each call takes one chunk and returns true, and the first call that finds nothing ends the
    // loop. The size of the full log after each call thus gives the chunk limits.
    while (pane->ReadNewOutput())
        sizes.push_back(full.str().size());
    // Three full chunks of 65535 bytes make 196,605, and the last call takes the remaining 3,395.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65535, 131070, 196605, 200000}));
    EXPECT_EQ(full.str(), bytes);
    EXPECT_FALSE(pane->ReadNewOutput());

    // The view shows the whole text with its links.
    std::string plain;
    // Builds the expected text by keeping what stands between the links and the content of each
    // link while dropping the tags, so "in <kv:edt ...>m.kiv</kv:edt>" becomes "in m.kiv".
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t open = bytes.find("<kv:edt", at);
        if (open == std::string::npos) {
            plain += bytes.substr(at);
            break;
        }
        plain += bytes.substr(at, open - at);
        const std::size_t text = bytes.find('>', open) + 1;
        const std::size_t close = bytes.find("</kv:edt>", text);
        plain += bytes.substr(text, close - text);
        // 9 is the length of "</kv:edt>", so the search goes on right behind the closing tag.
        at = close + 9;
    }
    // EXPECT_TRUE on the comparison keeps a failure to one short message; EXPECT_EQ would print
    // both long texts.
    EXPECT_TRUE(Shown() == plain) << "the view differs from the log's text";
    std::size_t links = 0;
    for (std::size_t at = 0; (at = bytes.find("</kv:edt>", at)) != std::string::npos; ++at)
        ++links;
    // A link whose tag was split between two chunks must count once, neither lost nor doubled, so
    // the number equals that of the closing tags.
    EXPECT_EQ(pane->GetBrowser().GetRichEdit()->GetLinks().size(), links);

    // Output that arrives later is read by a later call.
    Log("later\n");
    // The calls before this one had already met the end of the log, and that must not keep the
    // pane from seeing bytes appended afterwards.
    EXPECT_TRUE(pane->ReadNewOutput());
    EXPECT_EQ(full.str(), bytes + "later\n");
}

TEST_F(PanesTest, AZeroByteLosesNothing) {
    // The length is given because a string built from the literal alone would end at the zero
    // byte: 6 bytes, the zero, then 18 more make 25.
    const std::string bytes("before\0after <b>bold</b>\n", 25);
    Log(bytes);
    EXPECT_TRUE(pane->ReadNewOutput());
    // The view shows the zero byte as a blank and goes on with the text and markup behind it,
    // while the full log below keeps the byte itself.
    EXPECT_EQ(Shown(), "before after bold\n");
    EXPECT_EQ(full.str(), bytes);
}

TEST_F(PanesTest, ClearAllThenNewOutputShowsOnlyTheNewText) {
    Log("old text\n");
    pane->ReadNewOutput();
    pane->OnClearAll();
    EXPECT_EQ(Shown(), "");
    // Clearing empties the view but does not move the read position back, so the old text is not
    // read a second time.
    EXPECT_FALSE(pane->ReadNewOutput());
    Log("new text");
    EXPECT_TRUE(pane->ReadNewOutput());
    EXPECT_EQ(Shown(), "new text");
    // The full log is unaffected by the clearing and holds both texts.
    EXPECT_EQ(full.str(), "old text\nnew text");
}

TEST_F(PanesTest, CopyFollowsTheSelectionAndCopyAllKeepsIt) {
    Log("first line\nsecond line");
    pane->ReadNewOutput();
    ARichEditCtrl* control = pane->GetBrowser().GetRichEdit();
    EXPECT_FALSE(pane->IsCopyEnabled());
    {
        // The caller owns the menu. Its first entry is Copy, whose state is settled when the menu
        // is made, so a new menu is needed to see a change.
        std::unique_ptr<QMenu> menu(pane->CreateContextMenu());
        EXPECT_FALSE(menu->actions()[0]->isEnabled());
    }
    QTextCursor cursor = control->textCursor();
    // Positions 6 to 10 of "first line" cover the word "line"; KeepAnchor leaves the start in
    // place while the end moves.
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    control->setTextCursor(cursor);
    EXPECT_TRUE(pane->IsCopyEnabled());
    pane->OnCopy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line");
    pane->OnCopyAll();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "first line\nsecond line");
    // Copying everything must not leave the whole text selected, so the earlier selection is
    // checked at both ends.
    EXPECT_EQ(control->textCursor().selectionStart(), 6);
    EXPECT_EQ(control->textCursor().selectionEnd(), 10);
}

TEST_F(PanesTest, TheKeyboardMenuOpensFivePixelsInAndBreakDumpFollowsTheEngine) {
    bool mayReset = false;
    int resets = 0;
    pane->SetEngineReset([&] { return mayReset; }, [&] { ++resets; });
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(40, 40),
                               pane->mapToGlobal(QPoint(40, 40)));
    // A menu asked for by key opens at a fixed place in the pane and ignores the event's own
    // position, here (40, 40). One asked for by mouse opens where the click was.
    EXPECT_EQ(pane->ContextMenuPosition(keyboard), pane->mapToGlobal(QPoint(5, 5)));
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(40, 30), pane->mapToGlobal(QPoint(40, 30)));
    EXPECT_EQ(pane->ContextMenuPosition(mouse), pane->mapToGlobal(QPoint(40, 30)));

    // The menu asked for on the text view is the pane's.
    QContextMenuEvent onView(QContextMenuEvent::Keyboard, QPoint(10, 10),
                             pane->GetBrowser().GetRichEdit()->viewport()->mapToGlobal(QPoint(10, 10)));
    // The event goes to the viewport, the widget that would get it in use. The fixed position of
    // the pane rather than (10, 10) shows that the pane handled it.
    QApplication::sendEvent(pane->GetBrowser().GetRichEdit()->viewport(), &onView);
    EXPECT_EQ(pane->GetLastMenuPosition(), pane->mapToGlobal(QPoint(5, 5)));

    // The menu is made anew in each pass because the engine is asked at that moment whether it may
    // be reset.
    for (const bool allowed : {false, true}) {
        mayReset = allowed;
        std::unique_ptr<QMenu> menu(pane->CreateContextMenu());
        QList<QAction*> entries;
        // Separators are skipped so that the indexes below count commands only.
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.push_back(action);
        ASSERT_EQ(entries.size(), 4);
        EXPECT_EQ(entries[3]->text(), "Break dump");
        EXPECT_EQ(entries[3]->isEnabled(), allowed);
        EXPECT_TRUE(entries[1]->isEnabled());
        EXPECT_TRUE(entries[2]->isEnabled());
    }
    pane->OnBreakDump();
    EXPECT_EQ(resets, 1);
}

TEST_F(PanesTest, TheInformationPaneFollowsTheFocusBetweenItsSources) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* modelTree = new QLineEdit(&window);
    auto* operationTree = new QLineEdit(&window);
    auto* editor = new QTextEdit(&window);
    auto* info = new InfoPane(&window);
    for (QWidget* widget : {static_cast<QWidget*>(modelTree), static_cast<QWidget*>(operationTree),
                            static_cast<QWidget*>(editor), static_cast<QWidget*>(info)})
        layout->addWidget(widget);
    auto modelView = std::make_shared<QWidget>();
    auto operationView = std::make_shared<QWidget>();
    auto newerModelView = std::make_shared<QWidget>();
    std::shared_ptr<QWidget> currentModelView = modelView;
    // The source gives its view through a callback instead of a fixed pointer, which lets the test
    // swap currentModelView later without registering again.
    info->AddSource(InfoSource::Model, modelTree, [&] { return currentModelView; });
    info->AddSource(InfoSource::Operations, operationTree, [&] { return operationView; });
    window.show();
    // Qt reports a focus widget only for the active window, so without this the focus assertion in
    // the loop would fail.
    QApplication::setActiveWindow(&window);

    // One move of the focus: the widget that gets it, whether TrackFocus should report a change of
    // view, and the view that should be on show afterwards.
    struct Step {
        QWidget* focus;
        bool switched;
        QWidget* shown;
    };
    // The rows depend on their order. Focusing the same tree twice reports no switch the second
    // time, and the editor, which is no source, leaves the model's view in place, so going back to
    // the model tree is no switch either.
    const Step steps[] = {
        {modelTree, true, modelView.get()},         {modelTree, false, modelView.get()},
        {operationTree, true, operationView.get()}, {modelTree, true, modelView.get()},
        {editor, false, modelView.get()},           {modelTree, false, modelView.get()},
    };
    int index = 0;
    for (const Step& s : steps) {
        s.focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), s.focus) << index;
        EXPECT_EQ(info->TrackFocus(), s.switched) << index;
        EXPECT_EQ(info->GetShownView(), s.shown) << index;
        EXPECT_TRUE(info->IsShowing(s.shown)) << index;
        ++index;
    }
    EXPECT_FALSE(operationView->isVisible());
    EXPECT_TRUE(modelView->isVisible());
    // The view on show fills the pane from its top left corner, and the one it replaced is hidden.
    EXPECT_EQ(modelView->geometry(), QRect(QPoint(0, 0), info->size()));

    // The source's view changed: Refresh shows the new one.
    currentModelView = newerModelView;
    EXPECT_TRUE(info->Refresh());
    EXPECT_TRUE(info->IsShowing(newerModelView.get()));
    EXPECT_FALSE(modelView->isVisible());

    // An explicit choice.
    info->ShowFor(operationTree);
    // ShowFor works without the focus, which is still on the model tree.
    EXPECT_TRUE(info->IsShowing(operationView.get()));
}

TEST_F(PanesTest, TheMainWindowsOutputPaneReadsOnIdleAndItsFileLinksOpenTheEditor) {
    const fs::path model = folder / "arm.kiv";
    {
        std::ofstream out(model, std::ios::binary);
        for (int i = 1; i <= 40; ++i)
            out << "// line " << i << "\n";
    }
    OpenApplicationLogs();
    const fs::path recent = application->GetFolders().GetRecentFilesListPath();
    CMainFrame frame(application.get());
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    OutputPane* output = frame.GetOutputPane();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(frame.GetInfoPane(), nullptr);
    EXPECT_EQ(GetScriptDocumentArea(), frame.GetDocumentArea());

    const std::string record =
        "ERROR(OBJ1) : <kv:edt file=\"" + model.string() + "\" line=\"23\">arm.kiv(23)</kv:edt>\n";
    Log(record);
    // The first idle call has new output to read and returns true; the second finds none and
    // returns false.
    EXPECT_TRUE(frame.OnIdle());
    EXPECT_FALSE(frame.OnIdle());
    // The full log is written through a buffered stream, so it is flushed before the file is read
    // back.
    application->GetLogs().GetFullLogStream()->flush();
    EXPECT_EQ(ReadFile(application->GetLogs().GetFullLogPath()), record);
    ARichEditCtrl* control = output->GetBrowser().GetRichEdit();
    ASSERT_EQ(control->GetLinks().size(), 1u);

    // indexOf gives the place before the "a", so one more is the place between "a" and "r".
    // Halfway between that cursor and the next lies the middle of the "r", well inside the link.
    const int position = control->toPlainText().indexOf("arm.kiv") + 1;
    QTextCursor at(control->document());
    at.setPosition(position);
    QTextCursor next(control->document());
    next.setPosition(position + 1);
    const QPoint point((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                       control->cursorRect(at).center().y());
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point);
    CScriptDocument* document = GetActiveScriptDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFilePath(), model.string());
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 23);
    EXPECT_EQ(GetActiveScriptView(), document->GetFirstScriptView());
    EXPECT_EQ(frame.GetDocumentArea()->subWindowList().size(), 1);
    const auto entries = MarkupParser::ReadList(ReadFile(recent));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, model.string());
    // The documents are closed while the main window that shows them still exists. The path of the
    // recent files list is cleared next because TearDown removes the folder it points into.
    CloseAllScriptDocuments();
    SetRecentModelFilesPath({});
}

TEST_F(PanesTest, TheMainWindowsCopyReachesTheOutputPaneWhileItHoldsTheFocus) {
    // A route registered before the main window: the pane's own route is newer and comes first.
    Messages older;
    int olderCalls = 0;
    // The handler counts the call and returns 1 to say that it took the command. It does not touch
    // the clipboard, so text that changes there came from another route.
    Messages::Add(older, WmCommand, IdEditCopy, [&olderCalls](unsigned int) { return ++olderCalls, 1; });
    OpenApplicationLogs();
    CMainFrame frame(application.get());
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    QApplication::setActiveWindow(&frame);
    OutputPane* output = frame.GetOutputPane();
    ASSERT_NE(output, nullptr);
    Log("first line\nsecond line");
    frame.OnIdle();
    ARichEditCtrl* control = output->GetBrowser().GetRichEdit();
    ASSERT_EQ(control->toPlainText().toStdString(), "first line\nsecond line");
    QTextCursor cursor = control->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    control->setTextCursor(cursor);

    // Ctrl+C with the focus in the pane: the main window's Copy, routed to the pane.
    control->setFocus();
    ASSERT_TRUE(WindowHasFocus(output));
    // A known text on the clipboard keeps a copy that did nothing from passing because of what an
    // earlier step left there.
    QApplication::clipboard()->setText("before");
    int copies = 0;
    // Counts how often the action fires, so a key press that is handled both by the control and by
    // the main window's command would show up as a wrong number.
    QObject::connect(frame.GetCommands()->GetAction(static_cast<int>(IdEditCopy)), &QAction::triggered,
                     [&copies] { ++copies; });
    QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line");
    EXPECT_EQ(olderCalls, 0);

    // With the focus elsewhere the pane leaves the command to the other routes.
    QApplication::clipboard()->setText("before");
    frame.GetStatusPane(0)->setFocusPolicy(Qt::StrongFocus);
    frame.GetStatusPane(0)->setFocus();
    ASSERT_FALSE(WindowHasFocus(output));
    // The pane still has its selection but not the focus, so it passes the command on. The older
    // route takes it, and the clipboard stays as it was.
    frame.GetCommands()->GetAction(static_cast<int>(IdEditCopy))->trigger();
    EXPECT_EQ(olderCalls, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
}

TEST_F(PanesTest, ATypedCharacterBeepsAndChangesNothing) {
    Log("kept text");
    pane->ReadNewOutput();
    ARichEditCtrl* control = pane->GetBrowser().GetRichEdit();
    control->setFocus();
    // One way of typing and the number of beeps it should cause: one for each character, none for
    // keys that only move or give a command.
    struct Case {
        const char* name;
        std::function<void()> type;
        int beeps;
    };
    const Case cases[] = {
        {"three letters", [&] { QTest::keyClicks(control, "abc"); }, 3},
        {"a blank", [&] { QTest::keyClick(control, Qt::Key_Space); }, 1},
        {"typed into the pane itself", [&] { QTest::keyClicks(pane.get(), "x"); }, 1},
        {"a movement key", [&] { QTest::keyClick(control, Qt::Key_End); }, 0},
        {"a command key", [&] { QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier); }, 0},
    };
    for (const Case& c : cases) {
        // The counter runs on from case to case, so the difference is compared and not the total.
        const int before = GetMessageBeepCount();
        c.type();
        EXPECT_EQ(GetMessageBeepCount() - before, c.beeps) << c.name;
        EXPECT_EQ(Shown(), "kept text") << c.name;
    }
}

TEST_F(PanesTest, ACommandThatFailsIsLoggedAndLeavesThePaneAsItWas) {
    // Hides the fixture's log path inside this test only. Log still writes to the file, since as a
    // member function it uses the fixture's own field.
    registrytest::LogCapture log;
    Log("kept text");
    pane->ReadNewOutput();
    // The first callback throws while the menu is being made, the second when the command runs, so
    // the two calls into the engine are tested apart.
    pane->SetEngineReset([]() -> bool { throw std::runtime_error("the engine is gone"); },
                         [] { throw std::range_error("no operation to reset"); });
    std::unique_ptr<QMenu> menu;
    ASSERT_NO_THROW(menu.reset(pane->CreateContextMenu()));
    QAction* breakDump = menu->actions().back();
    ASSERT_EQ(breakDump->text(), "Break dump");
    // A question that fails counts as a no. The entry is then enabled by hand, because a disabled
    // action ignores trigger and the second callback would not be reached.
    EXPECT_FALSE(breakDump->isEnabled());
    breakDump->setEnabled(true);
    ASSERT_NO_THROW(breakDump->trigger());
    EXPECT_EQ(Shown(), "kept text");
    // Both errors are named as run-time errors, the derived one too; the record starts on a line
    // of its own.
    EXPECT_EQ(UserCallbackErrorText("x"), "\nError in user callback (std::runtime_error) : x");
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the engine is gone"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : no operation to reset"),
              1)
        << log.Text();
    // Exactly two records in all: each failure is logged once and nothing else is reported beside
    // them.
    EXPECT_EQ(log.Count(" UI "), 2) << log.Text();
}

// A frame whose model tree is a small test source: a line edit that registers itself in the
// information pane's table under its pane's caption, as the trees do; the operations pane
// registers itself as well.
class InfoSourceFrame : public CMainFrame {
public:
    std::shared_ptr<QWidget> modelView = std::make_shared<QWidget>();
    std::shared_ptr<QWidget> operationView = std::make_shared<QWidget>();
    QLineEdit* modelTree = nullptr;
    // Stays true only while each registration succeeds. AddSource stands on the left of the && so
    // that it is still called after an earlier one has failed.
    bool registered = true;

protected:
    DockablePaneBasicWnd* MakePane(const PaneSpec& spec) override {
        DockablePaneBasicWnd* pane = CMainFrame::MakePane(spec);
        // The operations pane is its own source, with no window inside it registered. The
        // information pane is used without a null check, so it has to be made before this one.
        if (spec.id == OperationsPaneId)
            registered = GetInfoPane()->AddSource(pane, [this] { return operationView; }) && registered;
        return pane;
    }
    QWidget* MakeHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane) override {
        // The string_view makes this a comparison of the characters, not of two pointers.
        if (std::string_view(spec.caption) != "Model")
            return CMainFrame::MakeHostedWindow(spec, pane);
        // The pane is the parent and deletes the line edit; the field only points to it.
        modelTree = new QLineEdit(pane);
        registered = GetInfoPane()->AddSource(modelTree, [this] { return modelView; }) && registered;
        return modelTree;
    }
};

TEST_F(PanesTest, TheSourceTableHasTenRowsThatTheTreesFillAndItsOrderDecides) {
    const std::vector<std::string> captions = {"Projects", "Model",  "Components", "Muscles",    "Kinematics",
                                               "Segments", "Forces", "Data Files", "Operations", "Files"};
    // Stops the test on a wrong count, since the loop uses the same index for the captions and the
    // enum.
    ASSERT_EQ(static_cast<int>(captions.size()), InfoSourceCount);
    for (int i = 0; i < InfoSourceCount; ++i) {
        EXPECT_EQ(InfoSourceCaption(static_cast<InfoSource>(i)), captions[i]);
        EXPECT_EQ(InfoSourceOfCaption(captions[i]), static_cast<InfoSource>(i));
    }
    // A pane may have a caption and still be no source, in which case the lookup gives an empty
    // result.
    EXPECT_FALSE(InfoSourceOfCaption("Output").has_value());

    // In the main window: the trees register while the panes are made, and the operation tree's
    // view is the first on show.
    InfoSourceFrame frame;
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    QApplication::setActiveWindow(&frame);
    InfoPane* info = frame.GetInfoPane();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(frame.registered);
    EXPECT_EQ(info->GetSource(InfoSource::Model), frame.modelTree);
    EXPECT_EQ(info->GetSource(InfoSource::Operations), frame.GetPane(OperationsPaneId));
    EXPECT_EQ(info->GetSource(InfoSource::Files), nullptr);
    EXPECT_TRUE(info->IsShowing(frame.operationView.get()));
    frame.GetPane(159)->raise();
    frame.modelTree->setFocus();
    ASSERT_TRUE(frame.modelTree->hasFocus());
    // In the main window it is the idle call that follows the focus; moving the focus does not
    // change the view by itself.
    frame.OnIdle();
    EXPECT_TRUE(info->IsShowing(frame.modelView.get()));
    // A window outside every pane of the table: refused, nothing registered.
    QLineEdit stray;
    EXPECT_FALSE(info->AddSource(&stray, [] { return std::make_shared<QWidget>(); }));

    // The table's order decides, not the order of registration: a source inside another row's
    // source belongs to the earlier row.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outer = new QWidget(&window);
    auto* inner = new QLineEdit(outer);
    auto* plain = new QLineEdit(&window);
    layout->addWidget(outer);
    layout->addWidget(plain);
    InfoPane table;
    auto projectView = std::make_shared<QWidget>();
    auto fileView = std::make_shared<QWidget>();
    // With the focus in inner both rows match, as inner lies in outer. Files is registered first
    // but stands last in the table, Projects stands first, so the project view is expected.
    table.AddSource(InfoSource::Files, inner, [&] { return fileView; });
    table.AddSource(InfoSource::Projects, outer, [&] { return projectView; });
    window.show();
    QApplication::setActiveWindow(&window);
    inner->setFocus();
    ASSERT_TRUE(inner->hasFocus());
    EXPECT_TRUE(table.TrackFocus());
    EXPECT_TRUE(table.IsShowing(projectView.get()));
    // A second registration of a row replaces the first.
    table.AddSource(InfoSource::Projects, plain, [&] { return projectView; });
    EXPECT_EQ(table.GetSource(InfoSource::Projects), plain);
    EXPECT_TRUE(table.Refresh());
    EXPECT_TRUE(table.IsShowing(fileView.get()));
}

TEST_F(PanesTest, CopyInTheMainWindowCopiesFromTheWindowWithTheFocusWhenNoRouteTakesIt) {
    pane->DetachLogs();
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    QApplication::setActiveWindow(&frame);
    frame.OnIdle();
    const fs::path model = folder / "locked.kiv";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the permissions change and the document is opened.
    std::ofstream(model, std::ios::binary) << "KivVar kept = 1;\n";
    fs::permissions(model, fs::perms::owner_read);
    CScriptDocument* document = OpenScriptFile(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();
    ASSERT_TRUE(view->isReadOnly());

    // A widget to copy from, how to select in it, and the text expected on the clipboard.
    struct Case {
        const char* name;
        QWidget* focus;
        std::function<void()> select;
        const char* copied;
    };
    auto* line = new QLineEdit(QStringLiteral("line text"), frame.GetStatusPane(1));
    line->show();
    const Case cases[] = {
        {"a read-only model file", view, [&] { view->setSelection(0, 7, 0, 11); }, "kept"},
        {"a line edit", line, [&] { line->setSelection(5, 4); }, "text"},
    };
    for (const Case& c : cases) {
        c.focus->setFocus();
        ASSERT_TRUE(c.focus->hasFocus()) << c.name;
        c.select();
        QApplication::clipboard()->setText("before");
        QTest::keyClick(c.focus, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied) << c.name;
    }

    // The message window over the main window copies its own selection.
    CTextBrowserDlg dialog("Some <b>message</b> text", 0, 1, nullptr, &frame);
    // Being modal and opened with show, the dialog blocks input to the main window but returns at
    // once, so the test can go on working with it.
    dialog.setModal(true);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ARichEditCtrl* control = dialog.GetBrowser().GetRichEdit();
    control->setFocus();
    QTextCursor cursor = control->textCursor();
    // Positions count in the shown text "Some message text", where the bold tags take no room, so
    // 5 to 12 is "message".
    cursor.setPosition(5);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    control->setTextCursor(cursor);
    QApplication::clipboard()->setText("before");
    QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "message");
    dialog.close();
    CloseAllScriptDocuments();
    // Some systems refuse to delete a read-only file, and TearDown ignores such a failure, so the
    // folder could be left behind without this.
    fs::permissions(model, fs::perms::owner_all);
}
