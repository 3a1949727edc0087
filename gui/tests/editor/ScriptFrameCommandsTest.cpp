// The editor frame's commands: comment, uncomment, format and find in the model tree from the
// main window's script toolbar on the active frame, Open Containing Folder, Locate in Files tree,
// the context menu of a document tab, the remembered tab position, and printing.

#include "Kivlang/KivObject.h"
#include "gui/app/CMainFrame.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <Qsci/qsciprinter.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

// Records the addresses that Qt hands to the desktop.
class ScriptUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> paths;
public slots:
    void Open(const QUrl& url) { paths.push_back(url.toLocalFile().toStdString()); }
};

class ScriptFrameCommandsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        savedHooks = GetScriptFrameHooks();
        QDesktopServices::setUrlHandler("file", &urls, "Open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("file");
        GetScriptFrameHooks() = savedHooks;
        EditorTest::TearDown();
    }
    // The texts of a menu's items, "" for a separator.
    static std::vector<std::string> Texts(const QMenu& menu) {
        std::vector<std::string> texts;
        for (const QAction* action : menu.actions())
            texts.push_back(action->isSeparator() ? "" : action->text().toStdString());
        return texts;
    }
    // Right-clicks the document's tab; the menu that opens, or null.
    QMenu* RightClickTab(CScriptDocument* document) {
        QMdiArea* documents = document->GetFrame()->mdiArea();
        QTabBar* tabs = documents ? documents->findChild<QTabBar*>() : nullptr;
        const int index =
            documents ? static_cast<int>(documents->subWindowList().indexOf(document->GetFrame())) : -1;
        if (tabs == nullptr || index < 0)
            return nullptr;
        const QPoint point = tabs->tabRect(index).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, point, tabs->mapToGlobal(point));
        QApplication::sendEvent(tabs, &click);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    ScriptFrameHooks savedHooks;
    ScriptUrlRecorder urls;
};

TEST_F(ScriptFrameCommandsTest, TheScriptToolBarsCommandsActOnTheActiveFrame) {
    MessageBoxRecorder boxes;
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(QSize(1200, 800)));
    frame.show();
    CommandTable& commands = *frame.GetCommands();
    // No editor frame: the commands are off.
    commands.RunUpdates();
    const int frameCommands[] = {CommandId::CommentSelection, CommandId::UncommentSelection,
                                 CommandId::FormatSelection,  CommandId::LocateInFilesTree,
                                 CommandId::FindInModelTree,  CommandId::FilePrint,
                                 CommandId::FilePrintPreview};
    for (const int id : frameCommands)
        EXPECT_FALSE(commands.GetAction(id)->isEnabled()) << id;

    CScriptDocument* document = OpenScriptFile(Write("arm.kiv", "").string());
    ASSERT_NE(document, nullptr);
    CExpScriptView& view = *document->GetFirstScriptView();
    // An editor frame: all but Locate in Files tree (its file is not in a loaded model) are on.
    commands.RunUpdates();
    for (const int id : frameCommands)
        EXPECT_EQ(commands.GetAction(id)->isEnabled(), id != CommandId::LocateInFilesTree) << id;
    struct Case {
        int id;
        const char* text;
        int selectionEnd; // the selection runs from 0 to here; -1: to the end
        const char* expected;
    };
    const Case cases[] = {
        {CommandId::CommentSelection, "a;\nb;\nc;\n", 4, "//a;\n//b;\nc;\n"},
        {CommandId::UncommentSelection, "  //a;\n//b;\n///c;\n", -1, "  a;\nb;\n///c;\n"},
        {CommandId::FormatSelection, "x = {\ny = {\nz;\n}\n}\n", -1, "x = {\n  y = {\n    z;\n  }\n}\n"},
    };
    for (const Case& c : cases) {
        view.SetAllText(c.text);
        const int end = c.selectionEnd < 0 ? static_cast<int>(std::string(c.text).size()) : c.selectionEnd;
        view.SendScintilla(QsciScintilla::SCI_SETSEL, 0UL, static_cast<long>(end));
        commands.RunUpdates();
        QAction* action = commands.GetAction(c.id);
        ASSERT_TRUE(action->isEnabled()) << c.id;
        action->trigger();
        EXPECT_EQ(view.GetAllText(), c.expected) << c.id;
    }

    // The main window's document tabs have the frame's tab menu.
    QMenu* menu = RightClickTab(document);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 9);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "&Load Model arm.kiv*"); // modified
    menu->close();

    // The main window's Save saves the active editor's document.
    ASSERT_TRUE(document->IsModified());
    commands.GetAction(CommandId::FileSave)->trigger();
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(filetest::ReadFile(folder / "arm.kiv"), cases[2].expected);

    // Find in model tree: before a load the editor says so; after it the object at the caret
    // is shown.
    std::vector<std::string> shown;
    ScopedModelTreeHooks tree(
        {[&](KivObject& object) { shown.push_back(KivObject::GetCompleteName(&object)); }});
    CloseAllScriptDocuments();
    const std::string model = "Main = {\n  KivFolder Arm = { };\n};\n";
    document = OpenScriptFile(Write("model.kiv", model).string());
    ASSERT_NE(document, nullptr);
    document->GetFirstScriptView()->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                                                  static_cast<unsigned long>(model.find("Arm") + 1));
    commands.RunUpdates();
    commands.GetAction(CommandId::FindInModelTree)->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "Model tree not yet constructed.\nThe model may need to be loaded.\n"});
    ASSERT_FALSE(LoadModelText(model).has_value());
    commands.GetAction(CommandId::FindInModelTree)->trigger();
    EXPECT_EQ(shown, std::vector<std::string>{"Main.Arm"});
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(ScriptFrameCommandsTest, OpenContainingFolderOpensTheFolderAlone) {
    MessageBoxRecorder boxes;
    CScriptDocument* document = OpenScriptFile(Write("models/arm.kiv", "a;\n").string());
    ASSERT_NE(document, nullptr);
    CScriptDocument* gone = OpenScriptFile(Write("gone/leg.kiv", "b;\n").string());
    ASSERT_NE(gone, nullptr);
    CScriptDocument* fresh = NewScriptDocument();
    fs::remove_all(folder / "gone");

    EXPECT_TRUE(document->GetFrame()->OnCmdMsg(CExpScriptFrm::OpenFolderCommand));
    EXPECT_EQ(urls.paths, std::vector<std::string>{(folder / "models").string()});
    EXPECT_TRUE(boxes.Boxes().empty());
    // A document without a file: nothing.
    fresh->GetFrame()->OnCmdMsg(CExpScriptFrm::OpenFolderCommand);
    EXPECT_EQ(urls.paths.size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
    // A folder that is gone: the user is told which.
    gone->GetFrame()->OnCmdMsg(CExpScriptFrm::OpenFolderCommand);
    EXPECT_EQ(urls.paths.size(), 1u);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Cannot open explorer at  File was not found.\n\nURL: " +
                                       (folder / "gone").string()});
}

TEST_F(ScriptFrameCommandsTest, LocateInFilesTreeNeedsAFileOfTheLoadedModel) {
    MessageBoxRecorder boxes;
    std::vector<std::string> located;
    GetScriptFrameHooks().locateFileInFilesTree = [&](const std::string& path) { located.push_back(path); };
    const fs::path part = Write("part.kiv", "KivVar a = 1;\n");
    CScriptDocument* document = OpenScriptFile(part.string());
    ASSERT_NE(document, nullptr);
    QAction* locate = document->GetFrame()->GetAction(CExpScriptFrm::LocateInFilesTreeCommand);
    ASSERT_NE(locate, nullptr);
    EXPECT_EQ(locate->text().toStdString(), "Locate in Files tree");
    EXPECT_TRUE(document->GetFrame()->OnCmdMsg(CExpScriptFrm::LocateInFilesTreeCommand));
    EXPECT_FALSE(locate->isEnabled());
    EXPECT_TRUE(located.empty());

    ASSERT_FALSE(LoadModelText("Main = {\n  #include \"part.kiv\"\n};\n").has_value());
    EXPECT_TRUE(document->GetFrame()->OnCmdMsg(CExpScriptFrm::LocateInFilesTreeCommand));
    EXPECT_TRUE(locate->isEnabled());
    EXPECT_EQ(located, std::vector<std::string>{part.string()});

    // A run-time error of a command is logged, and the frame goes on.
    GetScriptFrameHooks().locateFileInFilesTree = [](const std::string&) {
        throw std::runtime_error("the files tree is busy");
    };
    EXPECT_TRUE(document->GetFrame()->OnCmdMsg(CExpScriptFrm::LocateInFilesTreeCommand));
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the files tree is busy"),
              1);
    EXPECT_TRUE(document->GetFrame()->OnCmdMsg(CExpScriptFrm::OpenFolderCommand));
    EXPECT_EQ(urls.paths, std::vector<std::string>{folder.string()});
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptFrameCommandsTest, ARightClickOnATabShowsItsMenu) {
    MessageBoxRecorder boxes;
    const fs::path first = Write("a/first.kiv", "a;\n");
    CScriptDocument* a = OpenScriptFile(first.string());
    CScriptDocument* b = OpenScriptFile(Write("b/second.kiv", "b;\n").string());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(GetActiveScriptDocument(), b);

    QMenu* menu = RightClickTab(a);
    ASSERT_NE(menu, nullptr);
    // The clicked tab's frame is the active one, and the menu is its own.
    EXPECT_EQ(GetActiveScriptDocument(), a);
    EXPECT_EQ(Texts(*menu), (std::vector<std::string>{"&Load Model first.kiv", "", "Open Containing Folder",
                                                      "", "Locate in Files tree", "", "&Save", "&Close",
                                                      "Close All But This"}));
    // Not loaded: the files tree has nothing to show.
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    menu->actions()[2]->trigger();
    menu->close();
    EXPECT_EQ(urls.paths, std::vector<std::string>{(folder / "a").string()});

    // Close on a modified document asks first; Cancel keeps it open.
    a->GetFirstScriptView()->insert("x;\n");
    {
        MessageBoxRecorder cancel({MessageBoxAnswer::Cancel});
        menu = RightClickTab(a);
        ASSERT_NE(menu, nullptr);
        menu->actions()[7]->trigger();
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(cancel.Texts(), std::vector<std::string>{"Save changes to " + first.string() + "?"});
        EXPECT_EQ(GetOpenScriptDocuments(), (std::vector<CScriptDocument*>{a, b}));
    }

    // Save writes the file; Close then closes it without a question.
    menu = RightClickTab(a);
    ASSERT_NE(menu, nullptr);
    menu->actions()[6]->trigger();
    menu->close();
    EXPECT_FALSE(a->IsModified());
    EXPECT_EQ(filetest::ReadFile(first), "x;\na;\n");
    menu = RightClickTab(a);
    ASSERT_NE(menu, nullptr);
    menu->actions()[7]->trigger();
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetOpenScriptDocuments(), std::vector<CScriptDocument*>{b});
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptFrameCommandsTest, TheTabsCloseButtonAsksAboutChanges) {
    area->setTabsClosable(true);
    std::vector<fs::path> paths;
    std::vector<CScriptDocument*> documents;
    {
        MessageBoxRecorder quiet;
        for (const char* name : {"a.kiv", "b.kiv"}) {
            paths.push_back(Write(name, "x;\n"));
            documents.push_back(OpenScriptFile(paths.back().string()));
        }
    }
    documents[0]->GetFirstScriptView()->insert("y;\n");
    const auto clickClose = [&](CScriptDocument* document) {
        QTabBar* tabs = area->findChild<QTabBar*>();
        const int index = static_cast<int>(area->subWindowList().indexOf(document->GetFrame()));
        QWidget* button = tabs->tabButton(index, QTabBar::RightSide);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    struct Case {
        MessageBoxAnswer answer;
        bool stays;
    };
    // Cancel keeps the document with its changes; No closes it and leaves the file as it was.
    for (const Case& c : {Case{MessageBoxAnswer::Cancel, true}, Case{MessageBoxAnswer::No, false}}) {
        MessageBoxRecorder boxes({c.answer});
        clickClose(documents[0]);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + paths[0].string() + "?"});
        EXPECT_EQ(GetOpenScriptDocuments().size(), c.stays ? 2u : 1u);
    }
    EXPECT_EQ(filetest::ReadFile(paths[0]), "x;\n");
    // An unchanged document closes without a question.
    MessageBoxRecorder boxes;
    clickClose(documents[1]);
    EXPECT_TRUE(GetOpenScriptDocuments().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScriptFrameCommandsTest, ATabMovesToItsRememberedPositionOnePlaceAtATime) {
    MessageBoxRecorder boxes;
    std::vector<CScriptDocument*> documents;
    for (const char* name : {"a.kiv", "b.kiv", "c.kiv", "d.kiv"})
        documents.push_back(OpenScriptFile(Write(name, "x;\n").string()));
    ASSERT_EQ(GetOpenScriptDocuments(), documents);
    QTabBar* tabs = area->findChild<QTabBar*>();
    std::vector<std::pair<int, int>> moves;
    QObject::connect(tabs, &QTabBar::tabMoved, [&](int from, int to) { moves.emplace_back(from, to); });

    CExpScriptFrm& frame = *documents[3]->GetFrame();
    EXPECT_EQ(frame.GetPendingTabPosition(), -1);
    frame.SetTabPosition(0);
    EXPECT_EQ(GetOpenScriptDocuments(), documents); // nothing moves before the title update
    frame.Refresh();
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{3, 2}, {2, 1}, {1, 0}}));
    EXPECT_EQ(GetOpenScriptDocuments(),
              (std::vector<CScriptDocument*>{documents[3], documents[0], documents[1], documents[2]}));
    EXPECT_EQ(frame.GetPendingTabPosition(), -1);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(tabs->tabText(index).toStdString(), GetOpenScriptDocuments()[index]->GetTitle()) << index;

    // Rightwards, and a position past the last tab stops at the last.
    moves.clear();
    frame.SetTabPosition(9);
    frame.Refresh();
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(GetOpenScriptDocuments(), documents);
    EXPECT_EQ(frame.GetPendingTabPosition(), -1);
}

TEST_F(ScriptFrameCommandsTest, PrintingALongModelFillsItsPages) {
    MessageBoxRecorder boxes;
    CScriptDocument* document = NewScriptDocument();
    CExpScriptView& view = *document->GetFirstScriptView();
    CExpScriptFrm& frame = *document->GetFrame();
    // The pages of a PDF printout of `lines` lines of the model.
    const auto pages = [&](int lines) {
        std::string text;
        for (int line = 1; line <= lines; ++line)
            text += "KivVar V" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
        view.SetAllText(text);
        const fs::path pdf = folder / ("print" + std::to_string(lines) + ".pdf");
        QsciPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        EXPECT_TRUE(frame.PrintTo(printer));
        const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Inch);
        EXPECT_EQ(margins, QMarginsF(0.5, 0.5, 0.5, 0.5));
        // Each page is one page object of the file.
        const std::string bytes = filetest::ReadFile(pdf);
        int count = 0;
        for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
             at = bytes.find("/Type /Page", at + 1))
            if (bytes.compare(at, 12, "/Type /Pages") != 0)
                ++count;
        return count;
    };
    EXPECT_EQ(pages(1), 1);
    // The most lines one page holds, found by halving; every page holds as many, so ten pages
    // and one line take eleven pages.
    int fits = 1;
    int overflows = 1000;
    ASSERT_GT(pages(overflows), 1);
    while (overflows - fits > 1) {
        const int middle = (fits + overflows) / 2;
        (pages(middle) == 1 ? fits : overflows) = middle;
    }
    ASSERT_GT(fits, 20);
    EXPECT_EQ(pages(2 * fits), 2);
    EXPECT_EQ(pages(10 * fits + 1), 11);

    // The preview lays the same text out on as many pages.
    int previewPages = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        previewPages = preview->pageCount();
        dialog->reject();
    });
    frame.GetAction(CExpScriptFrm::PrintPreviewCommand)->trigger();
    EXPECT_EQ(previewPages, 11);

    // Print (Ctrl+P in the editor) asks for the printer first; cancelled, nothing is printed.
    QApplication::setActiveWindow(area.get());
    view.setFocus();
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        asked = true;
        dialog->reject();
    });
    QTest::keyClick(&view, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

#include "ScriptFrameCommandsTest.moc"
