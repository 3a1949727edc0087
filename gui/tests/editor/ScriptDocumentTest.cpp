// The editor's documents: titles, OpenScriptFile over names with lines, references, UTF-8,
// "." and ".." and symbolic links, tab order, the main-file question, load states and tab
// colours with a model loaded through the engine, outside changes, and saving that never
// loses the file on disk.

#include "Kivlang/KivFile.h"
#include "Kivlang/KivObject.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/CWindowsDlg.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/MarkupParser.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/kit/DocumentAreaTestSupport.h"

#include <QApplication>
#include <QMdiArea>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Helpers for the tests below, on top of a fixture that gives a temporary folder and a document
// area. They stand in for another program working on the files and read back what the editor
// saved.
class ScriptDocumentTest : public guitest::DocumentAreaTest {
protected:
    // Writes new text and moves the file's time on, as an outside editor would.
    static void Change(const fs::path& path, const std::string& text, int seconds = 2) {
        // The old time is read first and the new one counted from it, so the change shows even
        // when both writes fall in the same tick of the file system's clock. The steps add up: 2,
        // then 4, then 6 seconds leave the file 12 seconds past its first time.
        const auto before = fs::last_write_time(path);
        // The temporary stream closes at the end of this statement. It must do so before the time
        // is set, or the late write would set the time again.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(path, before + std::chrono::seconds(seconds));
    }
    // Reads the bytes as they are, without changing line ends. A file that cannot be opened gives
    // an empty text.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Lines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += "// line " + std::to_string(i) + "\n";
        return text;
    }
    // Gives the file names in the order of the open documents, which the tests take as the order
    // of the tabs. A document that was never saved has no path and gives an empty name.
    std::vector<std::string> TabTitles() const {
        std::vector<std::string> titles;
        for (CScriptDocument* document : GetOpenScriptDocuments())
            titles.push_back(fs::path(document->GetFilePath()).filename().string());
        return titles;
    }
};

} // namespace

TEST_F(ScriptDocumentTest, TitlesNameTheFileAndMarkChanges) {
    // The recorder takes the place of the message boxes for as long as it lives, so a test runs
    // without a person to answer. With no answers given, the tests check at the end that no box
    // came up.
    MessageBoxRecorder boxes;
    CScriptDocument* first = NewScriptDocument();
    CScriptDocument* second = NewScriptDocument();
    ASSERT_TRUE(first && second);
    // Titles end in three blanks, and the star that marks a change goes between the name and the
    // blanks.
    EXPECT_EQ(first->GetTitle(), "NewModel1   ");
    EXPECT_EQ(second->GetTitle(), "NewModel2   ");
    EXPECT_EQ(TabText(second), "NewModel2   ");
    second->GetFirstScriptView()->insert("Main = {};\n");
    EXPECT_TRUE(second->IsModified());
    EXPECT_EQ(TabText(second), "NewModel2*   ");

    const fs::path saved = folder / "saved.kiv";
    const fs::path recent = folder / "recent.kivml";
    // Set before the save, so that the entry the save adds goes to a file in the test's folder.
    SetRecentModelFilesPath(recent.string());
    // Saving under a path names the document: the title changes from NewModel2 to the file's name
    // and the star goes.
    ASSERT_TRUE(second->DoSave(saved.string()));
    EXPECT_EQ(Read(saved), "Main = {};\n");
    EXPECT_FALSE(second->IsModified());
    EXPECT_EQ(TabText(second), "saved.kiv   ");
    second->GetFirstScriptView()->append("// more\n");
    EXPECT_EQ(TabText(second), "saved.kiv*   ");
    const auto entries = MarkupParser::ReadList(Read(recent));
    // Only the saved document gets an entry, written as an editor link whose text is the path.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "kv:edt");
    EXPECT_EQ(entries[0].text, saved.string());
    // The list has a line feed before and after the path. The first document has no path and does
    // not appear.
    EXPECT_EQ(GetOpenScriptDocumentPaths(), "\n" + saved.string() + "\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, OpenScriptFileFindsFilesByEveryName) {
    const fs::path a = Write("a.kiv", Lines(40));
    const fs::path accented = Write("caf\xC3\xA9.kiv", Lines(5));
    const fs::path b = Write("sub/b.kiv", Lines(20));
    fs::create_symlink(a, folder / "link.kiv");
    MessageBoxRecorder boxes;
    const std::string dir = folder.string();
    struct Case {
        std::string fileAndLine;
        std::string path; // empty: null
        int caretLine;
        // The number of open documents after the case. It stays the same when a case reaches an
        // open file by another name, such as the link that leads to a.kiv.
        std::size_t documents;
    };
    // The names come with blanks around the line, a character reference, backslashes, dot parts
    // and a symbolic link. Each must end at one plain path, or a file would open twice.
    const Case cases[] = {
        {dir + "/a.kiv ( 12 )", a.string(), 12, 1},
        {dir + "/caf&#233;.kiv", accented.string(), 1, 2},
        {dir + "/caf\xC3\xA9.kiv(4)", accented.string(), 4, 2},
        {dir + "/./sub/b.kiv(7)", b.string(), 7, 3},
        {dir + "/sub/../a.kiv (30)", a.string(), 30, 3},
        {dir + "/link.kiv(2)", a.string(), 2, 3},
        {dir + "\\sub\\b.kiv(9)", b.string(), 9, 3},
        {"", "", 0, 3},
        {dir + "/missing.kiv(3)", "", 0, 3},
    };
    for (const Case& c : cases) {
        CScriptDocument* document = OpenScriptFile(c.fileAndLine);
        if (c.path.empty()) {
            EXPECT_EQ(document, nullptr) << c.fileAndLine;
        } else {
            ASSERT_NE(document, nullptr) << c.fileAndLine;
            EXPECT_EQ(document->GetFilePath(), c.path) << c.fileAndLine;
            EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), c.caretLine) << c.fileAndLine;
            EXPECT_EQ(GetActiveScriptDocument(), document) << c.fileAndLine;
            EXPECT_EQ(FindScriptDocument(c.path), document);
        }
        EXPECT_EQ(GetOpenScriptDocuments().size(), c.documents) << c.fileAndLine;
    }
    // One box for the whole table: the missing file is reported without its line number, and the
    // empty name gives null without a message.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File '" + dir + "/missing.kiv' was not found!"});
    // A name of a mebibyte is quoted cut to its start and its length.
    const std::string huge = dir + "/" + std::string(1 << 20, 'm') + ".kiv";
    // The message must not grow with the name. It shows the first 300 bytes, then the full length
    // in bytes, which here is more than a million.
    EXPECT_EQ(OpenScriptFile(huge), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 2U);
    EXPECT_EQ(boxes.Texts()[1], "File '" + huge.substr(0, 300) + "... (" + std::to_string(huge.size()) +
                                    " bytes in all)' was not found!");
}

TEST_F(ScriptDocumentTest, AnOpenFileMovesItsTabAfterTheActiveOneAndClosingShowsTheLeftNeighbour) {
    const fs::path a = Write("a.kiv", Lines(3));
    const fs::path b = Write("b.kiv", Lines(3));
    const fs::path c = Write("c.kiv", Lines(3));
    // The link lets the test ask for c by a second name while c is already open.
    fs::create_symlink(c, folder / "c-link.kiv");
    MessageBoxRecorder boxes;
    CScriptDocument* docA = OpenScriptFile(a.string());
    OpenScriptFile(b.string());
    OpenScriptFile(c.string());
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"a.kiv", "b.kiv", "c.kiv"}));
    // A new tab goes after the active one, not at the end, so a is made active to get d between a
    // and b.
    docA->Activate();
    // A file opened now goes right after the active tab.
    const fs::path d = Write("d.kiv", Lines(3));
    OpenScriptFile(d.string());
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"a.kiv", "d.kiv", "b.kiv", "c.kiv"}));
    docA->Activate();
    // c is open already, so no second document appears. Its tab moves from the end to the place
    // after a, turning a, d, b, c into a, c, d, b, and the same document becomes active.
    CScriptDocument* docC = OpenScriptFile((folder / "c-link.kiv").string() + "(2)");
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"a.kiv", "c.kiv", "d.kiv", "b.kiv"}));
    EXPECT_EQ(GetActiveScriptDocument(), docC);

    // Closing d (third) shows c; closing a (first) shows the tab after it.
    FindScriptDocument(d.string())->Activate();
    FindScriptDocument(d.string())->GetFrame()->close();
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"a.kiv", "c.kiv", "b.kiv"}));
    EXPECT_EQ(GetActiveScriptDocument(), docC);
    // The first tab has no left neighbour, so closing it shows the one that takes its place.
    docA->Activate();
    docA->GetFrame()->close();
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"c.kiv", "b.kiv"}));
    EXPECT_EQ(GetActiveScriptDocument(), docC);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, AMainFileOpenedBeforeAnyLoadIsOfferedForLoading) {
    std::vector<std::string> loaded;
    int loads = 0;
    // The hooks replace the engine: the count comes from a variable the test sets, and a load only
    // notes its path. They must be in place before the first file is opened, as opening is what
    // asks.
    GetScriptModelHooks().loadCount = [&] { return loads; };
    GetScriptModelHooks().loadModel = [&](const std::string& path) { loaded.push_back(path); };
    const fs::path main = Write("x.main.kiv", "Main = {};\n");
    const fs::path upper = Write("Y.MAIN.KIV", "Main = {};\n");
    const fs::path plain = Write("part.kiv", "// part\n");
    const fs::path other = Write("other.kiv", "// other\n");
    {
        // One answer for each main file in the order they are opened. The count of loads stays 0
        // after the Yes, because the hook only records, so the second file brings up the same
        // question.
        MessageBoxRecorder boxes({MessageBoxAnswer::Yes, MessageBoxAnswer::No});
        OpenScriptFile(main.string());
        OpenScriptFile(upper.string());
        // A file without the ending of a main file brings no box, which is why only two are
        // recorded. The ending counts in capitals as well.
        OpenScriptFile(plain.string());
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "No Main File is currently loaded.\n\nShould x.main.kiv be loaded ?");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Main File Opened");
        EXPECT_EQ(boxes.Boxes()[0].buttons, MessageBoxButtons::YesNo);
        EXPECT_EQ(boxes.Boxes()[1].text,
                  "No Main File is currently loaded.\n\nShould Y.MAIN.KIV be loaded ?");
        EXPECT_EQ(loaded, std::vector<std::string>{main.string()});
    }
    {
        // Offered before any load: loaded without a question; the open file asks nothing.
        MessageBoxRecorder boxes;
        // The flag offers the file as the main file whatever its name is. With nothing loaded yet
        // it is loaded without a question.
        OpenScriptFile(other.string(), true);
        // This file is still open from the block above, so offering it again neither asks nor
        // loads.
        OpenScriptFile(main.string(), true);
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(loaded, (std::vector<std::string>{main.string(), other.string()}));
    }
    {
        loads = 1;
        // Closing all documents makes the next calls real openings; a file already open would not
        // be asked about.
        CloseAllScriptDocuments();
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        // Once a model has been loaded, a main file opened without the flag asks nothing. The
        // single recorded box belongs to the other file, which is offered with the flag.
        OpenScriptFile(main.string());
        OpenScriptFile(other.string(), true);
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Another Main File is currently loaded.\n\nDo you want "
                                           "to replace with this one?\nother.kiv"});
        // No leaves the loaded model alone, so the list still holds the two paths from before.
        EXPECT_EQ(loaded.size(), 2u);
    }
}

TEST_F(ScriptDocumentTest, LoadStatesAndTabColoursFollowTheLoadedModel) {
    MessageBoxRecorder boxes;
    const fs::path part = Write("part.kiv", "KivVar a = 1;\n");
    const fs::path loose = Write("loose.kiv", "// not in the model\n");
    const fs::path locked = Write("locked.kiv", "// read only\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    const fs::path gone = Write("gone.kiv", "// deleted later\n");

    CScriptDocument* fresh = NewScriptDocument();
    CScriptDocument* looseDoc = OpenScriptFile(loose.string());
    CScriptDocument* lockedDoc = OpenScriptFile(locked.string());
    CScriptDocument* goneDoc = OpenScriptFile(gone.string());
    // Removed after opening, since a document exists only for a file that was there when it was
    // opened.
    fs::remove(gone);
    struct Case {
        CScriptDocument* document;
        // The states seen here are 0 not loaded, 1 loaded, 2 the main file and 3 deleted. Read
        // only is no state of its own but is added to the text and changes the colour.
        int state;
        const char* text;
        QColor colour;
    };
    const Case beforeLoad[] = {
        {fresh, 0, "Not Loaded", QColor(224, 224, 224)},
        {looseDoc, 0, "Not Loaded", QColor(224, 224, 224)},
        {lockedDoc, 0, "Not Loaded : Read Only", QColor(192, 192, 192)},
        {goneDoc, 3, "Deleted", QColor(128, 0, 0)},
    };
    for (const Case& c : beforeLoad) {
        EXPECT_EQ(c.document->GetLoadState(), c.state) << c.text;
        EXPECT_EQ(c.document->GetLoadStateText(), c.text);
        EXPECT_EQ(c.document->GetTabColor(), c.colour) << c.text;
    }
    EXPECT_TRUE(lockedDoc->GetFirstScriptView()->isReadOnly());

    // The call returns a value only when the load fails, so an empty result means the model is in.
    ASSERT_FALSE(LoadModelText("Main = {\n  #include \"part.kiv\"\n};\n").has_value());
    const fs::path model = folder / "model.kiv";
    // Opened after the load, so these two documents must find their state from the model already
    // there: one as its main file, the other because the main file includes it.
    CScriptDocument* modelDoc = OpenScriptFile(model.string());
    CScriptDocument* partDoc = OpenScriptFile(part.string());
    const Case afterLoad[] = {
        {modelDoc, 2, "Loaded - Main file", QColor(177, 190, 217)},
        {partDoc, 1, "Loaded", QColor(216, 233, 255)},
        {looseDoc, 0, "Not Loaded", QColor(245, 114, 24)},
        {lockedDoc, 0, "Not Loaded : Read Only", QColor(192, 192, 192)},
        {goneDoc, 3, "Deleted", QColor(128, 0, 0)},
    };
    // The file outside the model keeps state 0 and its text, but its colour goes from grey to
    // orange now that there is a model it does not belong to. The read-only and deleted ones keep
    // their colours.
    for (const Case& c : afterLoad) {
        EXPECT_EQ(c.document->GetLoadState(), c.state) << c.text;
        EXPECT_EQ(c.document->GetLoadStateText(), c.text);
        EXPECT_EQ(c.document->GetTabColor(), c.colour) << c.text;
    }
    // A number outside the known states gives this fixed text.
    EXPECT_EQ(CScriptDocument::LoadStateText(4), "UNHANDLED LOADSTATE");
    EXPECT_EQ(modelDoc->GetFrame()->GetTabColor(), QColor(177, 190, 217));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, OutsideChangesAskOnceAndReloadKeepsTheFirstVisibleLine) {
    const fs::path file = Write("watched.kiv", Lines(200));
    CScriptDocument* document = OpenScriptFile(file.string());
    CExpScriptView* view = document->GetFirstScriptView();
    // Scrolled away from the top so that a reload that jumps back to the first line would be
    // noticed.
    view->SetFirstVisibleLine(50);
    ASSERT_EQ(view->GetFirstVisibleLine(), 50);
    const std::string question =
        file.string() +
        "\nThis file has been modified outside of the Kivano editor. Do you want to reload it?";
    {
        MessageBoxRecorder boxes;
        // The file is unchanged at this point, so this first check must stay silent.
        document->CheckExternalChange();
        std::string crlf = Lines(200);
        // The carriage return goes in where the line feed was and pushes it on by one, so a step
        // of 2 lands after both. A step of 1 would find the same line feed again without end.
        for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
            crlf.insert(at, "\r");
        Change(file, crlf);
        // Only the line ends differ now. The file's time has moved, but the text counts as the
        // same: no question and no mark.
        document->CheckExternalChange();
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_FALSE(document->IsModified());
    }
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        Change(file, Lines(199), 4);
        document->CheckExternalChange();
        // The second check meets the same change that was just answered with No and must not ask
        // again.
        document->CheckExternalChange();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        // After No the editor keeps its 200 lines while the disk has 199, so the document counts
        // as modified.
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(view->GetAllText(), Lines(200));
    }
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::Yes});
        Change(file, "// changed\n" + Lines(210), 6);
        document->CheckExternalChange();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(view->GetAllText(), "// changed\n" + Lines(210));
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(view->GetFirstVisibleLine(), 50);
    }
    {
        // Quiet: an unmodified document reloads without asking.
        MessageBoxRecorder boxes;
        Change(file, Lines(3), 8);
        // The flag leaves out the question only because the document has no changes of its own
        // after the reload above.
        document->CheckExternalChange(true);
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(view->GetAllText(), Lines(3));
    }
}

TEST_F(ScriptDocumentTest, AFailedSaveLeavesTheFileOnDiskAsItWas) {
    const std::string original = "Main = {\n  KivVar kept = 1;\n};\n";
    struct Case {
        const char* name;
        // Brings about the cause of the failure just before the save; its counterpart takes it
        // away right after. The message is checked by the part that follows the file's name.
        std::function<void(const fs::path& file)> prepare;
        std::function<void()> undo;
        std::string messageStart;
    };
    // Kept so that the limit can be put back; it applies to the whole test process and not just to
    // this document.
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    void (*oldHandler)(int) = SIG_DFL;
    std::vector<Case> cases = {
        {"read-only file", [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); }, [] {},
         "is read-only and was not saved."},
        {"full disk",
         [&](const fs::path&) {
             // The file-size limit makes every write beyond 16 bytes fail, as a full disk does.
             oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             // Going over the limit raises a signal that ends the process by default, so it is
             // ignored first and the write fails with an error instead. The copy keeps the hard
             // limit and lowers only the soft one, which a process may raise again without special
             // rights.
             rlimit small = oldLimit;
             small.rlim_cur = 16;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             // Both settings are global to the process. They must be back before anything else
             // writes a file, a test report included.
             setrlimit(RLIMIT_FSIZE, &oldLimit);
             std::signal(SIGXFSZ, oldHandler);
         },
         "could not be saved: File too large"},
    };
    // Root may write to a folder whatever its permission bits say, so this case could not fail for
    // it and is left out.
    if (geteuid() != 0)
        cases.push_back({"read-only folder",
                         [](const fs::path& file) {
                             // The folder can be listed and entered, but no file can be made in
                             // it. The model file itself stays writable, so the failure comes from
                             // the folder alone.
                             fs::permissions(file.parent_path(),
                                             fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         [&] { fs::permissions(folder / "case3", fs::perms::owner_all); },
                         "could not be saved: Permission denied"});
    int index = 0;
    for (const Case& c : cases) {
        // The counter names the folders case1, case2 and case3. The step that undoes the last case
        // has case3 written in it, so a new case placed before it would need that name changed.
        const fs::path file = Write("case" + std::to_string(++index) + "/model.kiv", original);
        CScriptDocument* document = OpenScriptFile(file.string());
        ASSERT_NE(document, nullptr);
        // The new text makes the file 232 bytes long, well over the 16 bytes the small limit lets
        // through.
        document->GetFirstScriptView()->append(QString::fromStdString(std::string(200, '/') + "\n"));
        MessageBoxRecorder boxes;
        c.prepare(file);
        // Only the save runs under the fault. The result is checked after the undo, so a failed
        // check can neither write under the limit nor return with it still in force.
        const bool saved = document->DoSave();
        c.undo();
        EXPECT_FALSE(saved) << c.name;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
        // Searching backwards from position 0 can match only there, so the result 0 means the
        // message starts with this text.
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("The file '" + file.string() + "' ", 0), 0u)
            << boxes.Boxes()[0].text;
        EXPECT_NE(boxes.Boxes()[0].text.find(c.messageStart), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_EQ(Read(file), original) << c.name;
        EXPECT_TRUE(document->IsModified()) << c.name;
        // The folder must hold the model and nothing else: a failed save may leave no part-written
        // file next to it.
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1)
            << c.name << ": no file is left beside it";
        // The read-only case has nothing in its undo step, so the file is made writable here
        // before the second try.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        // Once the cause is gone the same document saves.
        EXPECT_TRUE(document->SaveIfModified()) << c.name;
        EXPECT_EQ(Read(file), original + std::string(200, '/') + "\n") << c.name;
        EXPECT_FALSE(document->IsModified()) << c.name;
    }
}

TEST_F(ScriptDocumentTest, AFileLinkOpensTheEditorAtItsLine) {
    const fs::path file = Write("linked.kiv", Lines(30));
    CTextBrowserCtrl browser;
    ARichEditCtrl* control = browser.Create(nullptr);
    // Given a size and shown before the positions are read, as the place of the letters depends on
    // the layout.
    control->resize(400, 200);
    control->show();
    browser.AppendMarkup("Error in <kv:edt file=\"" + file.string() +
                         "\" line=\"17\">linked.kiv(17)</kv:edt>");
    // One character into the link's text, so that the click lands inside the link and not at its
    // edge.
    const int position = control->toPlainText().indexOf("linked") + 1;
    QTextCursor at(control->document());
    at.setPosition(position);
    QTextCursor next(control->document());
    next.setPosition(position + 1);
    // Halfway between the caret places before and after the second letter, which is the middle of
    // that letter whatever the font's width.
    const QPoint point((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                       control->cursorRect(at).center().y());
    // The click goes to the viewport, because the caret rectangles are given in its coordinates.
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point);
    CScriptDocument* document = GetActiveScriptDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFilePath(), file.string());
    // The line comes from the link and the caret goes there, not only the file to the front.
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 17);
}

TEST_F(ScriptDocumentTest, TheSwitcherListsTheLastActivatedFirstAndTabWraps) {
    MessageBoxRecorder boxes;
    CScriptDocument* a = OpenScriptFile(Write("a.kiv", "// a\n").string());
    CScriptDocument* unsaved = NewScriptDocument();
    CScriptDocument* b = OpenScriptFile(Write("sub/b.kiv", "// b\n").string());
    // These two activations set the order the dialog must show: b last, a before it, and the new
    // document, not touched since, at the end. The order of opening would give another list.
    a->Activate();
    b->Activate();
    ASSERT_EQ(GetActiveScriptDocument(), b);
    const auto rowText = [](CWindowsDlg& dialog, int row) {
        const QTreeWidgetItem* item = dialog.GetList()->topLevelItem(row);
        return item->text(0).toStdString() + "|" + item->text(1).toStdString();
    };
    {
        // The two numbers belong to the caller and tell whether the keys are down. The dialog gets
        // their addresses and sets them to 0 when it sees the keys released.
        int shift = 0, control = 1;
        CWindowsDlg dialog(1, &shift, &control);
        EXPECT_EQ(dialog.windowTitle(), "Windows");
        ASSERT_EQ(dialog.GetList()->topLevelItemCount(), 3);
        EXPECT_EQ(rowText(dialog, 0), "b.kiv|" + (folder / "sub").string());
        EXPECT_EQ(rowText(dialog, 1), "a.kiv|" + folder.string());
        // A document without a file shows its default title and an empty folder.
        EXPECT_EQ(rowText(dialog, 2), unsaved->GetDefaultTitle() + "|");
        // The selection starts on the second row, the document used before the present one, so
        // pressing and letting go at once switches between the two.
        EXPECT_EQ(dialog.GetSelectedRow(), 1);
        struct Step {
            Qt::Key key;
            bool press;
            int row;
        };
        // Three rows from row 1: Tab goes to 2 and wraps to 0. With Shift down Tab goes back,
        // wrapping from 0 to 2 and then to 1. After Shift is released it goes forward to 2 again.
        // Shift alone moves nothing.
        const Step steps[] = {{Qt::Key_Tab, true, 2}, {Qt::Key_Tab, true, 0}, {Qt::Key_Shift, true, 0},
                              {Qt::Key_Tab, true, 2}, {Qt::Key_Tab, true, 1}, {Qt::Key_Shift, false, 1},
                              {Qt::Key_Tab, true, 2}};
        for (const Step& s : steps) {
            if (s.press)
                QTest::keyPress(dialog.GetList(), s.key);
            else
                QTest::keyRelease(dialog.GetList(), s.key);
            EXPECT_EQ(dialog.GetSelectedRow(), s.row) << s.key;
        }
        EXPECT_EQ(shift, 0);
        // Letting go of Control is the choice: the dialog closes as accepted and the selected
        // row's document becomes active.
        QTest::keyRelease(dialog.GetList(), Qt::Key_Control);
        EXPECT_EQ(control, 0);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(GetActiveScriptDocument(), unsaved);
    }
    {
        int shift = 1, control = 1;
        CWindowsDlg dialog(1, &shift, &control);
        // With Shift down from the start the selection goes backwards from the first row and wraps
        // to the last, row 2 of 0 to 2.
        EXPECT_EQ(dialog.GetSelectedRow(), 2);
        // The other mode is a plain list: no key states, another title and the first row selected.
        // That row is now the new document, as choosing it above made it the latest.
        CWindowsDlg list(0, nullptr, nullptr);
        EXPECT_EQ(list.windowTitle(), "Open Files");
        EXPECT_EQ(list.GetSelectedRow(), 0);
        EXPECT_EQ(list.GetDocumentAt(0), unsaved);
    }
    {
        CloseAllScriptDocuments();
        CScriptDocument* only = OpenScriptFile(Write("only.kiv", "// only\n").string());
        int shift = 0, control = 1;
        CWindowsDlg dialog(1, &shift, &control);
        ASSERT_EQ(dialog.GetList()->topLevelItemCount(), 1);
        // With a single row, the step to the second one wraps back to row 0, so the selection
        // never lies outside the list.
        EXPECT_EQ(dialog.GetSelectedRow(), 0);
        QTest::keyRelease(dialog.GetList(), Qt::Key_Control);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(GetActiveScriptDocument(), only);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Clicks a document's tab as a person does.
void ClickTab(QMdiArea& area, CScriptDocument* document) {
    QTabBar* tabs = area.findChild<QTabBar*>();
    // The tab's index is taken from the area's list of windows, so this works as long as the list
    // and the tab bar have the same order. A document of another area gives -1.
    const int index = static_cast<int>(area.subWindowList().indexOf(document->GetFrame()));
    // A failed check leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(tabs && index >= 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

TEST_F(ScriptDocumentTest, TabsArePaintedInTheColoursOfTheirLoadStates) {
    MessageBoxRecorder boxes;
    const fs::path locked = Write("locked.kiv", "// read only\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    const fs::path gone = Write("gone.kiv", "// deleted later\n");
    CScriptDocument* lockedDoc = OpenScriptFile(locked.string());
    CScriptDocument* goneDoc = OpenScriptFile(gone.string());
    CScriptDocument* fresh = NewScriptDocument();
    fs::remove(gone);
    // Activating a tab brings its frame up to date: the deleted file's tab turns dark red.
    ClickTab(*area, goneDoc);
    // The new document becomes active again, so the deleted file's tab is looked at as an inactive
    // one that keeps its colour.
    ClickTab(*area, fresh);
    ASSERT_EQ(GetActiveScriptDocument(), fresh);
    struct Case {
        CScriptDocument* document;
        QColor colour;
        QColor text; // the label's colour that reads on it
    };
    const Case cases[] = {
        {lockedDoc, QColor(192, 192, 192), Qt::black},
        {goneDoc, QColor(128, 0, 0), Qt::white},
        {fresh, QColor(224, 224, 224), Qt::black},
    };
    // Plain, and with the desktop's own style sheet: the load state's colour wins on the active
    // tab too, whether its editor has the focus or not; the tab bar marks the active tab by its
    // own drawing of the current tab (here the frame line along its top edge, which the other
    // tabs, drawn lower, leave to the bar's background).
    for (const bool styled : {false, true}) {
        // The second pass puts the desktop's style sheet on and switches tabs once more, so that
        // the frames and the tab bar are updated under the new style.
        if (styled) {
            CMFCVisualManagerZRT::Apply(*application);
            ClickTab(*area, goneDoc);
            ClickTab(*area, fresh);
        }
        for (const bool focused : {true, false}) {
            if (focused)
                fresh->GetFirstScriptView()->setFocus();
            else
                area->findChild<QTabBar*>()->setFocus();
            QTabBar* tabs = area->findChild<QTabBar*>();
            ASSERT_NE(tabs, nullptr);
            // The picture is in device pixels and the tab rectangles in logical ones, so the
            // points below are multiplied by the ratio before a pixel is read.
            const QImage image = tabs->grab().toImage();
            const int active = static_cast<int>(area->subWindowList().indexOf(fresh->GetFrame()));
            EXPECT_EQ(tabs->currentIndex(), active);
            std::vector<QColor> topEdges;
            for (const Case& c : cases) {
                const int index = static_cast<int>(area->subWindowList().indexOf(c.document->GetFrame()));
                // A point just inside the tab's frame line, away from the label.
                const QPoint inside = tabs->tabRect(index).topLeft() + QPoint(4, 4);
                EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()), c.colour)
                    << c.colour.name().toStdString() << (styled ? " styled" : " plain")
                    << (focused ? " focused" : "");
                EXPECT_EQ(tabs->tabTextColor(index), c.text) << c.colour.name().toStdString();
                // The middle of the tab's top edge, where the frame line of the active tab is
                // drawn and the others show the background.
                const QPoint top(tabs->tabRect(index).center().x(), tabs->tabRect(index).top());
                topEdges.push_back(image.pixelColor(top * image.devicePixelRatio()));
            }
            // The cases are in tab order, the active one last.
            ASSERT_EQ(active, 2);
            // The two inactive tabs must look alike at the top and the active one different. Only
            // the difference is checked, so the style may choose the colours.
            EXPECT_EQ(topEdges[0], topEdges[1]);
            EXPECT_NE(topEdges[2], topEdges[0]);
        }
    }
    // An empty style sheet takes off the one that applies to the whole application.
    application->setStyleSheet(QString());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, ActivatingAFrameAsksAboutItsFileChangedOutside) {
    const fs::path file = Write("outside.kiv", Lines(20));
    const fs::path other = Write("other.kiv", Lines(3));
    CScriptDocument* document = OpenScriptFile(file.string());
    CScriptDocument* otherDoc = OpenScriptFile(other.string());
    // Opening the second file leaves the first inactive, so the clicks below are real activations.
    ASSERT_EQ(GetActiveScriptDocument(), otherDoc);
    const std::string question =
        file.string() +
        "\nThis file has been modified outside of the Kivano editor. Do you want to reload it?";
    {
        // An unchanged file: switching tabs asks nothing.
        MessageBoxRecorder boxes;
        ClickTab(*area, document);
        ClickTab(*area, otherDoc);
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    {
        // Changed on disk: the activation asks, and Yes reloads.
        MessageBoxRecorder boxes({MessageBoxAnswer::Yes});
        // The file changes while its tab is in the background; the question comes with the click
        // that follows.
        Change(file, "// from another program\n" + Lines(20));
        ClickTab(*area, document);
        EXPECT_EQ(GetActiveScriptDocument(), document);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(document->GetFirstScriptView()->GetAllText(), "// from another program\n" + Lines(20));
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(TabText(document), "outside.kiv   ");
    }
    {
        // No keeps the editor's text, which now counts as modified, and asks no more.
        MessageBoxRecorder boxes({MessageBoxAnswer::No});
        ClickTab(*area, otherDoc);
        // Changed again while the other tab is in front, with a later time than the text that was
        // just reloaded.
        Change(file, Lines(5), 4);
        ClickTab(*area, document);
        ClickTab(*area, otherDoc);
        // The second return to the tab must stay silent, because this change was already answered
        // with No. A new question would show up as a second text in the list.
        ClickTab(*area, document);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
        EXPECT_EQ(document->GetFirstScriptView()->GetAllText(), "// from another program\n" + Lines(20));
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(TabText(document), "outside.kiv*   ");
    }
}

TEST_F(ScriptDocumentTest, TypingIntoANewDocumentMarksItsTitle) {
    MessageBoxRecorder boxes;
    CScriptDocument* document = NewScriptDocument();
    CExpScriptView* view = document->GetFirstScriptView();
    // Key events go through the editor's own typing path, unlike a direct insert, so the view
    // needs the focus first.
    view->setFocus();
    QTest::keyClicks(view, "Main = {};");
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetTitle(), "NewModel1*   ");
    EXPECT_EQ(TabText(document), "NewModel1*   ");
    // Undoing the typing brings the text back to its empty start, and the mark goes.
    while (view->isUndoAvailable())
        view->undo();
    // The undo alone clears the mark; no idle pass is run in between.
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(TabText(document), "NewModel1   ");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, TheDocumentsPathIsAFileValue) {
    const fs::path file = Write("valued.kiv", "// a file value\n");
    CScriptDocument* document = OpenScriptFile(file.string());
    ASSERT_NE(document, nullptr);
    const KivFileVar& value = document->GetFileValue();
    // The path is kept in an engine value with a name and a runtime class but no owner: it stands
    // outside the model's tree.
    EXPECT_EQ(value.GetName().GetView(), "File");
    EXPECT_EQ(value.GetOwner(), nullptr);
    EXPECT_EQ(value.GetDynamicRuntimeClass(), KivFileVar::GetRuntimeClass());
    // The path is the value's first record, and it is the same text the document gives as its
    // path.
    EXPECT_EQ(std::string(value.Data().GetFileRecord(0).GetView()), file.string());
    EXPECT_EQ(document->GetFilePath(), file.string());
    EXPECT_TRUE(NewScriptDocument()->GetFilePath().empty());
}

TEST_F(ScriptDocumentTest, ObjectsAreShownInTheModelTreeOrReportedMissing) {
    const std::string notLoaded = "\nMaybe it is because the model is not loaded properly.";
    // Filled by the hook with the full name of each object shown, which stands in for the
    // selection in a real tree.
    std::vector<std::string> selected;
    ModelTreeHooks hooks;
    hooks.selectObject = [&selected](KivObject& object) {
        selected.push_back(KivObject::GetCompleteName(&object));
    };
    hooks.application = [this] { return app.get(); };
    {
        // Before any model: nothing to find, and the model is not loaded properly.
        MessageBoxRecorder boxes;
        // The hooks hold only for the block. The last block makes no such scope and so meets a
        // program without a model tree.
        ScopedModelTreeHooks scope(hooks);
        ShowObjectByName("Main.Arm");
        // A null object gets the message without a name.
        ShowObjectInModelTree(nullptr);
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{"Unable to find the object 'Main.Arm' in the model." + notLoaded,
                                            "Unable to find the object in the model." + notLoaded}));
        EXPECT_TRUE(selected.empty());
    }
    ASSERT_FALSE(
        LoadModelText("Main = {\n  KivFolder Arm = {\n    KivVar len = 0.3;\n  };\n};\n").has_value());
    {
        MessageBoxRecorder boxes;
        ScopedModelTreeHooks scope(hooks);
        struct Case {
            const char* name;
            // The name expected from the hook, or null where a message is expected instead.
            const char* selected; // null: reported as missing
        };
        const Case cases[] = {
            {"Main.Arm.len", "Main.Arm.len"},
            {"Main.Arm", "Main.Arm"},
            {"Main", "Main"},
            {"Main.Leg", nullptr},
            {"Main.Arm.len.x", nullptr},
        };
        std::vector<std::string> expectedSelected, expectedBoxes;
        // Each case adds to one of two lists, so the comparison after the loop checks the order
        // and that no name was both shown and reported. The messages lack the added sentence now
        // that a model is loaded.
        for (const Case& c : cases) {
            ShowObjectByName(c.name);
            if (c.selected)
                expectedSelected.push_back(c.selected);
            else
                expectedBoxes.push_back(std::string("Unable to find the object '") + c.name +
                                        "' in the model.");
        }
        EXPECT_EQ(selected, expectedSelected);
        EXPECT_EQ(boxes.Texts(), expectedBoxes);

        // A link to an object, clicked.
        CTextBrowserCtrl browser;
        ARichEditCtrl* control = browser.Create(nullptr);
        control->resize(400, 200);
        control->show();
        browser.AppendMarkup("See <kv:obj name=\"Main.Arm.len\">the length</kv:obj>.");
        const int position = control->toPlainText().indexOf("length");
        QTextCursor at(control->document());
        at.setPosition(position);
        // The position is at the left edge of the first letter of "length"; three pixels to the
        // right put the click on the letter and so inside the link.
        QTest::mouseClick(control->viewport(), Qt::LeftButton, {},
                          control->cursorRect(at).center() + QPoint(3, 0));
        EXPECT_EQ(selected.back(), "Main.Arm.len");
        // One click selects exactly once, on top of the three names from the cases.
        EXPECT_EQ(selected.size(), expectedSelected.size() + 1);
    }
    {
        // No model tree yet: showing an existing object says so.
        MessageBoxRecorder boxes;
        ShowObjectByName("Main.Arm");
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{
                      "Unable to show the object 'Main.Arm': the model tree is not available."});
    }
}

TEST_F(ScriptDocumentTest, TheEndOfALoadRecoloursTheTabsOfTheMainWindow) {
    MessageBoxRecorder boxes;
    const fs::path part = Write("part.kiv", "KivVar a = 1;\n");
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    CScriptDocument* document = OpenScriptFile(part.string());
    ASSERT_NE(document, nullptr);
    // The document must sit in the main window's area and not in the fixture's, or the broadcast
    // below would not reach its frame.
    ASSERT_EQ(document->GetFrame()->mdiArea(), frame.GetDocumentArea());
    EXPECT_EQ(document->GetFrame()->GetTabColor(), QColor(224, 224, 224));
    ASSERT_FALSE(LoadModelText("Main = {\n  #include \"part.kiv\"\n};\n").has_value());
    // The frame's broadcast after a job, as the worker's end of a load sends it.
    frame.BroadcastUpdate(WorkerNotifyHint);
    EXPECT_EQ(document->GetFrame()->GetTabColor(), QColor(216, 233, 255));
    // The tool tip shows the text of the load state and changes together with the colour.
    EXPECT_EQ(document->GetFrame()->toolTip().toStdString(), "Loaded");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptDocumentTest, TheCaretStopsBlinkingInAViewLeftAloneAndBlinksAgainAtTheUsersHand) {
    CScriptDocument* document = NewScriptDocument();
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();
    ASSERT_NE(view, nullptr);
    view->insert("Main = {};\n");
    // The period is kept to compare with later: zero means a caret that does not blink, and the
    // user's hand must bring back exactly this value.
    const long period = view->SendScintilla(QsciScintillaBase::SCI_GETCARETPERIOD);
    ASSERT_GT(period, 0) << "the editor's caret blinks";
    EXPECT_TRUE(view->IsCaretBlinking());
    // The end of the blinking comes at once instead of after kCaretBlinkMilliseconds.
    auto* end = view->findChild<QTimer*>(QStringLiteral("caretBlinkEnd"));
    // The timer is found by its object name, so that name is part of what this test relies on.
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(end->isActive());
    EXPECT_EQ(end->interval(), CExpScriptView::kCaretBlinkMilliseconds);
    const auto leaveAlone = [&] {
        // What the user did last (the window's activation, say) has reached the view.
        QCoreApplication::processEvents();
        // Starting it with 0 also sets its interval to 0. The check after each action therefore
        // shows that the view started the timer anew with the full time.
        end->start(0);
        QTest::qWait(0);
        // A failed check inside this lambda leaves only the lambda, and the loop goes on to the
        // next step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsCaretBlinking(); }));
        EXPECT_EQ(view->SendScintilla(QsciScintillaBase::SCI_GETCARETPERIOD), 0) << "a still caret";
        EXPECT_FALSE(end->isActive());
    };
    // What the user's hand does: a key, a click in the text, the wheel.
    const std::vector<std::pair<const char*, std::function<void()>>> hands = {
        {"a key", [&] { QTest::keyClick(view, Qt::Key_Right); }},
        {"a click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(40, 5)); }},
        {"the wheel",
         [&] {
             // An angle of -120 is one notch of the wheel towards the user.
             QWheelEvent wheel(QPointF(40, 5), view->viewport()->mapToGlobal(QPointF(40, 5)), {}, {0, -120},
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             // The event is delivered before the call returns, so the caret can be checked right
             // after it.
             QCoreApplication::sendEvent(view->viewport(), &wheel);
         }},
    };
    for (const auto& [name, hand] : hands) {
        SCOPED_TRACE(name);
        // Each action starts from a still caret, so the blinking seen after it cannot be left over
        // from the action before.
        leaveAlone();
        hand();
        EXPECT_TRUE(view->IsCaretBlinking());
        EXPECT_EQ(view->SendScintilla(QsciScintillaBase::SCI_GETCARETPERIOD), period);
        EXPECT_TRUE(end->isActive());
        EXPECT_EQ(end->interval(), CExpScriptView::kCaretBlinkMilliseconds);
    }
}
