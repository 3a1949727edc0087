// kivano started as its main starts it (the desktop's start-up objects, then the application's
// start with the words of a command line), every XDG folder in the test's folder, on Qt's
// offscreen platform; the user then works through the main window's menus and keys: the model
// file of the command line coloured in the editor, Edit, Cut and Paste in the editor, File, Open
// also while a stepped operation waits, File, Exit, Help, About by the mouse and by Alt+H, A, the
// documentation and the class reference in the program's own help window from the Help menu and
// the command line, the Help menu's tutorials, model repository pages and online documentation,
// and the desktop's look.

#include "gui/KivanoDesktopStartup.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/HelpViewer.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/ScopedVariable.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/ProductVersionInfo.h"
#include "core/tests/Eventually.h"

#include <Qsci/qscilexer.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv_test::ScopedVariable;

using menutest::Plain;

// Handles events until the condition holds; false after the hang guard.
bool PumpEventsUntil(const std::function<bool()>& condition) {
    return kiv_test::Eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    });
}

// Acts on the first modal dialog of the class that opens while it stands (once).
class ModalAnswer : public QObject {
public:
    ModalAnswer(const char* className, std::function<void(QWidget*)> act)
        : m_className(className), m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (m_acted || modal == nullptr || !modal->inherits(m_className))
                return;
            m_acted = true;
            m_timer.stop();
            m_act(modal);
        });
        m_timer.start(5);
    }
    bool Acted() const { return m_acted; }

private:
    const char* m_className;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    bool m_acted = false;
};

// Takes the local pages handed to the desktop while it stands.
class FileHandler : public QObject {
    Q_OBJECT
public:
    FileHandler() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~FileHandler() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<std::string> pages;
public slots:
    void Open(const QUrl& url) { pages.push_back(url.toLocalFile().toStdString()); }
};

class DesktopProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        CloseAllScriptDocuments();
        startup.reset();
        SettingsStorageImpl().ResetForTests();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Starts the program with the words after "kivano"; false when its start failed.
    bool Start(std::vector<std::string> words) {
        m_words = {"kivano"};
        m_words.insert(m_words.end(), words.begin(), words.end());
        m_argv.clear();
        for (std::string& word : m_words)
            m_argv.push_back(word.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_words.size());
        startup = std::make_unique<KivanoDesktopStartup>(m_argc, m_argv.data());
        // The assistant is a modal dialog: the test sees the pages it is asked to open.
        App().GetCommands().showAssistantHook = [this](int page) {
            assistantPages.push_back(page);
            return page;
        };
        if (!App().GetStart().InitInstance())
            return false;
        QApplication::setActiveWindow(&Frame());
        QApplication::processEvents();
        return true;
    }
    CKivanoApp& App() { return startup->GetApp(); }
    CMainFrame& Frame() { return *App().GetMainFrame(); }

    // The entry of the main menu at the path of texts ("File", "Open..."); null when there is none.
    QAction* MenuItem(std::initializer_list<const char*> path) {
        return menutest::MenuItem(*Frame().menuBar(), path);
    }
    // Chooses the entry as a click would: only an enabled entry does something. False when the
    // entry is missing or greyed.
    bool Choose(std::initializer_list<const char*> path) {
        return menutest::Choose(*Frame().menuBar(), path);
    }

    // Clicks the first link whose text is the word (a whole word) in the HTML view.
    static void ClickLink(QTextBrowser& page, const QString& word) {
        QTextCursor inside(page.document());
        for (QTextCursor found = page.document()->find(word, 0, kWholeWord); !found.isNull();
             found = page.document()->find(word, found, kWholeWord)) {
            inside.setPosition(found.selectionStart() + 1);
            if (!inside.charFormat().anchorHref().isEmpty())
                break;
        }
        ASSERT_FALSE(inside.charFormat().anchorHref().isEmpty()) << word.toStdString() << " is a link";
        page.setTextCursor(inside);
        page.ensureCursorVisible();
        const QPoint point = page.cursorRect(inside).center();
        QTest::mouseClick(page.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
    static constexpr QTextDocument::FindFlags kWholeWord =
        QTextDocument::FindWholeWords | QTextDocument::FindCaseSensitively;

    // The help window of the main window, or null.
    HelpViewer* Viewer() { return Frame().findChild<HelpViewer*>(); }
    // Handles events until the help window shows a page whose title is `title`.
    bool ViewerShows(const QString& title) {
        return PumpEventsUntil([&] {
            HelpViewer* viewer = Viewer();
            return viewer != nullptr && viewer->isVisible() &&
                   viewer->GetBrowser().GetBrowser()->documentTitle() == title &&
                   viewer->windowTitle() == title;
        });
    }

    registrytest::LogCapture log;
    fs::path folder = registrytest::FreshFolder("kivano-desktop-program");
    ScopedVariable dataHome{"XDG_DATA_HOME", (folder / "data").string()};
    ScopedVariable configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    ScopedVariable configDirs{"XDG_CONFIG_DIRS", (folder / "etc").string()};
    ScopedVariable dataDirs{"XDG_DATA_DIRS", (folder / "share").string()};
    ScopedVariable documents{"XDG_DOCUMENTS_DIR", (folder / "documents").string()};
    ScopedVariable runtime{"XDG_RUNTIME_DIR", (folder / "runtime").string()};
    bool madeFolders =
        fs::create_directories(folder / "documents") && fs::create_directories(folder / "runtime");
    bool privateRuntime = [this] {
        fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        return true;
    }();
    MessageBoxRecorder boxes;
    std::vector<int> assistantPages;
    std::unique_ptr<KivanoDesktopStartup> startup;

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

// The text of the reference page of a class, as the build writes it.
const fs::path ReferencePage(const char* className) {
    return fs::path(KIVANO_INSTALLATION_DIR) / "Documentation" / "KivlangReference" / "reference" /
           "classes" / (std::string(className) + ".html");
}

} // namespace

TEST_F(DesktopProgramTest, TheModelFileOfTheCommandLineIsColouredInTheEditor) {
    const fs::path model = folder / "coloured.kiv";
    const std::string text = "// the pendulum\n"
                             "#include \"parts.kiv\"\n"
                             "Main = {\n"
                             "  KivSeg Rod = { Mass = 2.0; };\n"
                             "  KivStringVar Name = \"KivSeg\";\n"
                             "  /* KivSeg in a comment */\n"
                             "};\n";
    std::ofstream(model, std::ios::binary) << text;
    ASSERT_TRUE(Start({model.string()})) << log.Text();
    CScriptDocument* document = FindScriptDocument(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->lexer(), nullptr) << "the editor colours the model's text";
    view->SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
    // The colour the text at the first place of `what` is drawn in, and at its `nth` place.
    const auto colourAt = [&](const std::string& what, int nth = 0) {
        std::size_t at = text.find(what);
        for (int i = 0; i < nth; ++i)
            at = text.find(what, at + 1);
        const int style = static_cast<int>(view->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, at));
        return view->lexer()->color(style);
    };
    const QColor green(0, 127, 0);
    const QColor blockGreen(0, 126, 0);
    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    struct Case {
        const char* what;
        std::string text;
        int nth;
        QColor colour;
    };
    const Case cases[] = {
        {"a line comment", "the pendulum", 0, green},
        {"a directive", "#include", 0, blue},
        {"a class name", "KivSeg", 0, blue},
        {"a member", "Mass", 0, black},
        {"a folder's name", "Main", 0, black},
        {"a class name in a string, outside comments", "KivSeg", 1, blue},
        {"a class name in a block comment", "KivSeg", 2, blockGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(colourAt(c.text, c.nth), c.colour);
    }
    // A string's quotes keep the default colour.
    EXPECT_EQ(colourAt("\"KivSeg\""), black);
}

TEST_F(DesktopProgramTest, EditCutAndPasteMoveTextInTheEditorAndAreGreyedWhereNothingWouldChange) {
    const fs::path model = folder / "cut.kiv";
    std::ofstream(model, std::ios::binary) << "// first\n// second\nMain = {};\n";
    ASSERT_TRUE(Start({model.string()})) << log.Text();
    // The model of the command line loads on the worker and brings its model view to the front
    // when it is done (a failed load the Output pane): the focus moves then, so the test waits
    // for the load before it puts the focus where it wants it.
    ASSERT_TRUE(PumpEventsUntil([] { return KivlangApp::GetApp()->IsModelLoaded(); })) << log.Text();
    AWorker* worker = startup->GetWorker();
    ASSERT_TRUE(PumpEventsUntil([&] {
        App().OnIdle(0);
        return worker->IsIdle() && worker->NoGUIRequestPending();
    }));
    CScriptDocument* document = FindScriptDocument(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();
    ASSERT_NE(view, nullptr);
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::focusWidget() == view; }));
    QApplication::clipboard()->clear();
    // Edit, Cut takes the selected word out onto the clipboard; Edit, Paste puts it in at the caret.
    view->setSelection(0, 3, 0, 8);
    ASSERT_TRUE(Choose({"Edit", "Cut"}));
    EXPECT_EQ(view->text().toStdString(), "// \n// second\nMain = {};\n");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "first");
    view->setCursorPosition(1, 3);
    ASSERT_TRUE(Choose({"Edit", "Paste"}));
    EXPECT_EQ(view->text().toStdString(), "// \n// firstsecond\nMain = {};\n");
    // A read-only editor, and a window that takes no text, leave both greyed.
    view->setReadOnly(true);
    for (const char* entry : {"Cut", "Paste"}) {
        SCOPED_TRACE(entry);
        QAction* item = MenuItem({"Edit", entry});
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isEnabled());
    }
    view->setReadOnly(false);
    EXPECT_TRUE(MenuItem({"Edit", "Paste"})->isEnabled());
    Frame().setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::focusWidget() == &Frame(); }));
    EXPECT_FALSE(Choose({"Edit", "Paste"}));
    EXPECT_EQ(view->text().toStdString(), "// \n// firstsecond\nMain = {};\n");
}

// The tab in front of the dock tab strip that holds "Information", as the user reads it; empty
// when there is no such strip.
QString FrontTabBeside(CMainFrame& frame, const QString& title) {
    for (QTabBar* tabs : frame.findChildren<QTabBar*>()) {
        bool holds = false;
        for (int i = 0; i < tabs->count() && !holds; ++i)
            holds = Plain(tabs->tabText(i)) == title;
        if (holds && tabs->currentIndex() >= 0)
            return Plain(tabs->tabText(tabs->currentIndex()));
    }
    return {};
}

TEST_F(DesktopProgramTest, AStartWithAModelShowsModelView1InFrontOfTheInformationPage) {
    const fs::path model = fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv";
    ASSERT_TRUE(Start({model.string()})) << log.Text();
    EXPECT_EQ(FrontTabBeside(Frame(), "Information").toStdString(), "Model View 1");
    // The model loads into it without a further step of the user's.
    EXPECT_TRUE(PumpEventsUntil([] { return KivlangApp::GetApp()->IsModelLoaded(); })) << log.Text();
    EXPECT_EQ(FrontTabBeside(Frame(), "Information").toStdString(), "Model View 1");
}

TEST_F(DesktopProgramTest, AStartWithoutAModelKeepsTheInformationPageInFront) {
    ASSERT_TRUE(Start({})) << log.Text();
    EXPECT_EQ(FrontTabBeside(Frame(), "Information").toStdString(), "Information");
}

TEST_F(DesktopProgramTest, FileOpenOpensAFileAlsoWhileASteppedOperationWaits) {
    const fs::path model = fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv";
    ASSERT_TRUE(Start({model.string()})) << log.Text();
    // Load Model (F7), then one step (F6): the analysis waits at its first step.
    QTest::keyClick(&Frame(), Qt::Key_F7);
    ASSERT_TRUE(PumpEventsUntil([] { return KivlangApp::GetApp()->IsModelLoaded(); })) << log.Text();
    AWorker* worker = startup->GetWorker();
    ASSERT_TRUE(PumpEventsUntil([&] {
        App().OnIdle(0);
        return worker->IsIdle() && worker->NoGUIRequestPending() && worker->CanStep();
    })) << log.Text();
    QTest::keyClick(&Frame(), Qt::Key_F6);
    ASSERT_TRUE(PumpEventsUntil([&] {
        return worker->IsIdle() && worker->NoGUIRequestPending() && worker->MayReset();
    })) << "the stepped operation waits\n"
        << log.Text();
    // The window's idle pass brings its commands up to date; File, Open stays available.
    Frame().OnIdle();
    const fs::path other = folder / "other.kiv";
    std::ofstream(other) << "// another file\n";
    ModalAnswer answer("QFileDialog", [&other](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        files->selectFile(QString::fromStdString(other.string()));
        static_cast<QDialog*>(files)->accept();
    });
    ASSERT_TRUE(Choose({"File", "Open..."})) << "File, Open is available";
    EXPECT_TRUE(answer.Acted());
    EXPECT_NE(FindScriptDocument(other.string()), nullptr);
    EXPECT_TRUE(worker->MayReset()) << "the operation still waits";
}

TEST_F(DesktopProgramTest, TheProgramShowsTheDesktopsLook) {
    ASSERT_TRUE(Start({})) << log.Text();
    // Selections in the light highlight with black text, texts at 9 points.
    const QPalette palette = QApplication::palette(&Frame());
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(255, 232, 166));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), QColor(Qt::black));
    EXPECT_EQ(Frame().font().pointSize(), 9);
    // Toolbars take the toolbar colour of the look, whatever the style draws them with.
    const QString toolBarRule =
        QStringLiteral("QToolBar { background: %1;").arg(CMFCVisualManagerZRT::ToolBarColor().name());
    EXPECT_TRUE(qApp->styleSheet().contains(toolBarRule)) << qApp->styleSheet().toStdString();
}

TEST_F(DesktopProgramTest, FileExitEndsTheProgram) {
    ASSERT_TRUE(Start({})) << log.Text();
    ASSERT_TRUE(Frame().isVisible());
    ASSERT_TRUE(Choose({"File", "Exit"}));
    EXPECT_TRUE(PumpEventsUntil([&] { return !Frame().isVisible(); }));
    EXPECT_TRUE(Frame().IsClosed());
}

TEST_F(DesktopProgramTest, HelpAboutOpensTheAssistantsAboutPageByMouseAndByKeys) {
    ASSERT_TRUE(Start({})) << log.Text();
    assistantPages.clear();
    ASSERT_TRUE(Choose({"Help", "About Kivano..."}));
    EXPECT_EQ(assistantPages, std::vector<int>{4});
    // Alt+H opens the Help menu, A chooses About.
    QTest::keyClick(&Frame(), Qt::Key_H, Qt::AltModifier);
    QMenu* help = nullptr;
    ASSERT_TRUE(PumpEventsUntil([&] {
        help = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return help != nullptr;
    }));
    EXPECT_EQ(Plain(help->title()), "Help");
    QTest::keyClick(help, Qt::Key_A);
    EXPECT_TRUE(PumpEventsUntil([&] { return assistantPages.size() == 2; }));
    EXPECT_EQ(assistantPages, (std::vector<int>{4, 4}));
}

TEST_F(DesktopProgramTest, TheReferenceAndTheDocumentationOpenInTheHelpWindow) {
    ASSERT_TRUE(fs::is_regular_file(ReferencePage("KivSeg"))) << "the build writes the class reference";
    // (No web browser is known to this desktop: a page handed on goes to the desktop's handler.)
    FileHandler handler;
    ASSERT_TRUE(Start({})) << log.Text();
    // Help, Kivlang Reference: the reference's start page; its "Classes" link, then KivSeg's.
    ASSERT_TRUE(Choose({"Help", "Kivlang Reference"}));
    ASSERT_TRUE(ViewerShows("Kivlang reference")) << log.Text();
    HelpViewer* viewer = Viewer();
    ASSERT_NE(viewer, nullptr);
    QTextBrowser* page = viewer->GetBrowser().GetBrowser();
    ClickLink(*page, "Classes");
    ASSERT_TRUE(PumpEventsUntil([&] { return viewer->GetPage().ends_with("reference/index.html"); }));
    ASSERT_TRUE(PumpEventsUntil([&] { return page->toPlainText().contains("KivSeg"); }));
    ClickLink(*page, "KivSeg");
    const QString title = QString::fromStdString([] {
        std::ifstream in(ReferencePage("KivSeg"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = text.find("<title>");
        const std::size_t close = text.find("</title>");
        return open == std::string::npos || close == std::string::npos
                   ? std::string()
                   : text.substr(open + 7, close - open - 7);
    }());
    ASSERT_TRUE(title.contains("KivSeg")) << title.toStdString();
    EXPECT_TRUE(ViewerShows(title));
    EXPECT_TRUE(page->toPlainText().contains("KivSeg"));
    // Back returns to the list of classes.
    ASSERT_TRUE(viewer->GetBackAction()->isEnabled());
    viewer->GetBackAction()->trigger();
    EXPECT_TRUE(PumpEventsUntil([&] { return viewer->GetPage().ends_with("reference/index.html"); }));
    // Documentation Home and Release Notes open in the same window.
    ASSERT_TRUE(Choose({"Help", "Documentation Home"}));
    EXPECT_TRUE(ViewerShows("Kivano documentation"));
    ASSERT_TRUE(Choose({"Help", "Release Notes"}));
    EXPECT_TRUE(PumpEventsUntil([&] { return viewer->GetPage().ends_with("ReleaseNotes.html"); }));
    EXPECT_EQ(Frame().findChildren<HelpViewer*>().size(), 1u);
    // Nothing went to a web browser, and no box came.
    EXPECT_TRUE(handler.pages.empty());
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    // Open in Web Browser hands the page shown on, only when asked.
    viewer->GetWebBrowserAction()->trigger();
    ASSERT_EQ(handler.pages.size(), 1u);
    EXPECT_TRUE(handler.pages.front().ends_with("ReleaseNotes.html")) << handler.pages.front();
}

// Takes the web pages handed to the desktop while it stands.
class WebHandler : public QObject {
    Q_OBJECT
public:
    WebHandler() { QDesktopServices::setUrlHandler("https", this, "Open"); }
    ~WebHandler() override { QDesktopServices::unsetUrlHandler("https"); }
    std::vector<std::string> pages;
public slots:
    void Open(const QUrl& url) { pages.push_back(url.toString().toStdString()); }
};

TEST_F(DesktopProgramTest,
       TutorialsModelRepositoryAndOnlineDocumentationOpenWhereTheSettingsPointOrTellWhyNot) {
    FileHandler files;
    WebHandler web;
    ASSERT_TRUE(Start({})) << log.Text();
    const ApplicationFolders& folders = GetApplicationFolders();
    ASSERT_FALSE(folders.installFolder.empty());
    // The installation brings neither tutorials nor the model repository's pages, and no address of
    // the online documentation is set: each entry tells why it opened nothing.
    struct Missing {
        const char* entry;
        std::string box;
    };
    const Missing missing[] = {
        {"Tutorials", "Tutorials are not available. Path was not found.\n\nURL: " +
                          folders.documentationFolder + "/Tutorials/index.html"},
        {"TOPX Documentation", "TOPX Documentation is not available. Path was not found.\n\nURL: " +
                                   folders.installFolder + "/TOPX/Documentation/index.html"},
        {"Online documentation ...", "Online documentation is not available. File was not found.\n\nURL: "},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.entry);
        const std::size_t before = boxes.Texts().size();
        ASSERT_TRUE(Choose({"Help", m.entry}));
        ASSERT_EQ(boxes.Texts().size(), before + 1) << "one box";
        EXPECT_EQ(boxes.Texts().back(), m.box);
    }
    const std::size_t told = boxes.Texts().size();
    EXPECT_EQ(Viewer(), nullptr) << "no page opened";
    EXPECT_TRUE(files.pages.empty());
    EXPECT_TRUE(web.pages.empty());

    // Tutorials kept outside the installation open in the help window.
    const fs::path tutorials = folder / "tutorials";
    fs::create_directories(tutorials);
    std::ofstream(tutorials / "index.html") << "<html><head><title>First steps</title></head>"
                                               "<body><p>A pendulum</p></body></html>\n";
    auto* settings = dynamic_cast<KivWinGUISettingsRoot*>(KivlangApp::GetApp()->GetSettingsRoot(true));
    ASSERT_NE(settings, nullptr);
    settings->Environment->External_Tutorials->SetStringAt(ACollectedStr::Collect(tutorials.string()), 0);
    ASSERT_TRUE(Choose({"Help", "Tutorials"}));
    EXPECT_TRUE(ViewerShows("First steps"));
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_EQ(fs::path(Viewer()->GetPage()), tutorials / "index.html");

    // The online documentation's address from the user's configuration, with the version asked for.
    fs::create_directories(folder / "config" / "Kivano");
    std::ofstream(folder / "config" / "Kivano" / "Kivano.conf")
        << "[General]\nOnlineDocumentationUrl=https://kivano.example.org/kivano.html\n";
    ASSERT_TRUE(Choose({"Help", "Online documentation ..."}));
    EXPECT_EQ(web.pages, std::vector<std::string>{"https://kivano.example.org/kivano.html?fwd=doc&vers=" +
                                                  GetVersionText(VersionFormatNumbers)});
    EXPECT_TRUE(files.pages.empty());
    EXPECT_EQ(boxes.Texts().size(), told) << boxes.Texts().back();
}

TEST_F(DesktopProgramTest, ClassOptionOfTheCommandLineOpensTheClassPageInTheHelpWindow) {
    ASSERT_TRUE(Start({"-cl", "KivSeg"})) << log.Text();
    HelpViewer* viewer = nullptr;
    ASSERT_TRUE(PumpEventsUntil([&] { return (viewer = Viewer()) != nullptr; })) << "no help window";
    EXPECT_TRUE(PumpEventsUntil([&] {
        return viewer->isVisible() && viewer->windowTitle().contains("KivSeg") &&
               viewer->GetBrowser().GetBrowser()->toPlainText().contains("KivSeg");
    })) << viewer->windowTitle().toStdString();
    EXPECT_EQ(fs::path(viewer->GetPage()), ReferencePage("KivSeg"));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

TEST_F(DesktopProgramTest, HelpOptionOfTheCommandLineOpensThePageInTheHelpWindow) {
    const fs::path page = folder / "help" / "topic.html";
    fs::create_directories(page.parent_path());
    std::ofstream(page) << "<html><head><title>A topic</title></head><body><p>Topic text</p>"
                           "<p><a href=\"other.html\">Other</a></p></body></html>\n";
    std::ofstream(folder / "help" / "other.html") << "<html><head><title>Other topic</title></head>"
                                                     "<body><p>More</p></body></html>\n";
    ASSERT_TRUE(Start({"-hl", page.string()})) << log.Text();
    ASSERT_TRUE(ViewerShows("A topic"));
    // A relative link of the page opens the page beside it, in the same window.
    ClickLink(*Viewer()->GetBrowser().GetBrowser(), "Other");
    EXPECT_TRUE(ViewerShows("Other topic"));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

#include "DesktopProgramTest.moc"
