// The command line's options carried out by the running application, the HTML views' command
// links through the same options (the class page, the explorer and the object in command-line
// order; a macro held by a string variable), exceptions that reach the event loop, and the desktop's crash
// callback.

#include "gui/tests/AppTestSupport.h"
#include "gui/tests/EngineTestSupport.h"

#include "gui/KivanoDesktopStartup.h"
#include "gui/app/PluginService.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivanoCommandLine.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/FileTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/CrashHandler.h"

#include <gmock/gmock.h>

#include <QDesktopServices>
#include <QUrl>

#include <csignal>
#include <fstream>

namespace {

class CommandLineOptionsTest : public enginetest::EngineTest {
protected:
    // Carries the option words out as a start would.
    void Handle(std::vector<const char*> words) {
        words.insert(words.begin(), "kivano");
        const KivanoStartArguments start = ReadKivanoStartArguments(
            qt->GetStart().GetOptionParser(), static_cast<int>(words.size()), words.data());
        std::vector<ProgramArgOption> all, found, missing;
        std::string leftover;
        qt->GetStart().GetOptionParser().Parse(start.optionText.c_str(), nullptr, all, found, missing,
                                               leftover);
        qt->GetStart().HandleCommandLineOptions(found);
    }
    void TearDown() override {
        // A command link's text ends as a start does, with the local service.
        StopPluginToolkitServer();
        CloseAllScriptDocuments();
        AppCommands::GetCommandContainer().SetCommandRunner(nullptr);
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(CommandLineOptionsTest, BoxesOfTheOptions) {
    struct Case {
        const char* name;
        std::vector<const char*> words;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"ws without a value",
         {"-ws"},
         {"Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6"}},
        {"ws by its long name",
         {"--kivworkspace=a.zavuv"},
         {"Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6"}},
        {"an unknown special command",
         {"-cm", "InstallDemoPackage"},
         {"Execution of command failed\n\nCommand:\nInstallDemoPackage"}},
        {"help of a missing file", {"-hl", "/nowhere/help.html"}, {"'/nowhere/help.html' was not found !"}},
        {"ob without a model",
         {"-ob", "Main.Y"},
         {"Unable to find the object 'Main.Y' in the model.\nMaybe it is because the model is not loaded "
          "properly."}},
        {"options without a value do nothing", {"-cm", "-hl", "-ob"}, {}},
        {"op and co without a model queue no box", {"-op", "Main.Study", "-co", "Main.a \"Dump\""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        Handle(c.words);
        EXPECT_EQ(boxes.Texts(), c.boxes);
    }
}

TEST_F(CommandLineOptionsTest, MessageOptionShowsTheExplanationInTheMessageWindow) {
    std::string shown;
    enginetest::ModalResponder responder("CTextBrowserDlg", [&shown](QWidget* window) {
        auto* dialog = static_cast<CTextBrowserDlg*>(window);
        shown = dialog->windowTitle().toStdString() + "|" +
                dialog->GetBrowser().GetRichEdit()->toPlainText().toStdString();
        window->close();
    });
    MessageBoxRecorder boxes;
    Handle({"-ms", "ERROR(PRS9)"});
    EXPECT_TRUE(responder.Acted());
    EXPECT_EQ(shown.rfind("Kivano Message Window|", 0), 0u) << shown;
    EXPECT_NE(shown.find("Explanation:"), std::string::npos) << shown;
    // An unknown message shows nothing.
    Handle({"-ms", "ERROR(NOPE99)"});
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(CommandLineOptionsTest, EditorOpensTheFileAtItsLine) {
    const std::filesystem::path file = folder / "a.kiv";
    filetest::WriteFile(file, "// 1\n// 2\n// 3\n// 4\n// 5\n// 6\n// 7\n// 8\n");
    struct Case {
        std::string value;
        int caretLine;
    };
    const Case cases[] = {{file.string() + ":7", 7}, {file.string() + ":-3", 1}, {file.string(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MessageBoxRecorder boxes;
        Handle({"-ed", c.value.c_str()});
        CScriptDocument* document = FindScriptDocument(file.string());
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetFilePath(), file.string());
        EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), c.caretLine);
        EXPECT_TRUE(boxes.Texts().empty());
        CloseAllScriptDocuments();
    }
}

TEST_F(CommandLineOptionsTest, MacroArgument) {
    const std::filesystem::path model = folder / "m.kiv";
    filetest::WriteFile(model, "Main = {};\n");
    // Plain macro text: no path character, no object of that name.
    qt->GetStart().RunMacroArgument("load \"" + model.string() + "\"");
    ASSERT_TRUE(enginetest::PumpUntil([this] {
        return worker->IsIdle() && worker->NoGUIRequestPending() && KivlangApp::GetApp()->IsModelLoaded();
    }));
    // A macro file through -mc: it loads a second model.
    const std::filesystem::path second = folder / "second.kiv";
    filetest::WriteFile(second, "Main = { KivVar value = 1; };\n");
    const std::filesystem::path macro = folder / "run.kivmcr";
    filetest::WriteFile(macro, "load \"" + second.string() + "\"\n");
    Handle({"-mc", macro.string().c_str()});
    // Done when the second model, which alone has Main.value, stands loaded.
    // The model is read only while the worker, idle with nothing queued, leaves it alone.
    EXPECT_TRUE(enginetest::PumpUntil([this, &second] {
        KivMainFolder& main = KivlangApp::GetApp()->GetMainFolder();
        return worker->IsIdle() && worker->NoGUIRequestPending() &&
               main.GetMainFilePath() == second.string() && main.GetLoadState() == KivMainFolder::Loaded &&
               main.FindMember("Main.value") != nullptr;
    }));
    // With the model loaded: -en opens the declaring file at the declaration's line, and -ob of
    // a name the model lacks says so without the hint about a failed load.
    MessageBoxRecorder boxes;
    Handle({"-en", "Main.value", "-ob", "Main.Y"});
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to find the object 'Main.Y' in the model."});
    CScriptDocument* document = FindScriptDocument(second.string());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 1);
    // (The non-interactive option is tried end to end: the program ends when its macros have
    // run, kivano_end_to_end.)
}

namespace {

// What the desktop is asked to open and the boxes shown, in one sequence; the XDG folders point
// into the test's folder (no browser of the machine is found) and the documentation is the test's.
class OpenedAndShown : public QObject {
    Q_OBJECT
public:
    explicit OpenedAndShown(const std::filesystem::path& folder)
        : m_boxes([this](const MessageBoxRequest& request) {
              events.push_back("box:" + request.text);
              return MessageBoxAnswer::Ok;
          }) {
        QDesktopServices::setUrlHandler("file", this, "Open");
        m_folders = GetApplicationFolders();
        ApplicationFolders folders = m_folders;
        folders.installFolder = (folder / "install").string();
        folders.documentationFolder = (folder / "install" / "Documentation").string();
        SetApplicationFolders(folders);
    }
    ~OpenedAndShown() override {
        SetApplicationFolders(m_folders);
        QDesktopServices::unsetUrlHandler("file");
    }
    std::vector<std::string> events;
public slots:
    void Open(const QUrl& url) { events.push_back("open:" + url.toLocalFile().toStdString()); }

private:
    apptest::ScopedVariable m_configHome{"XDG_CONFIG_HOME", "/nonexistent/config"};
    apptest::ScopedVariable m_configDirs{"XDG_CONFIG_DIRS", "/nonexistent/etc"};
    apptest::ScopedVariable m_dataHome{"XDG_DATA_HOME", "/nonexistent/data"};
    apptest::ScopedVariable m_dataDirs{"XDG_DATA_DIRS", "/nonexistent/share"};
    ScopedMessageBoxResponder m_boxes;
    ApplicationFolders m_folders;
};

} // namespace

TEST_F(CommandLineOptionsTest, ClassPageExplorerAndObjectInCommandLineOrder) {
    const std::filesystem::path page = folder / "install" / "Documentation" / "KivlangReference" /
                                       "reference" / "classes" / "KivFolder.html";
    filetest::WriteFile(page, "<html></html>\n");
    const std::filesystem::path models = folder / "models";
    std::filesystem::create_directories(models);
    OpenedAndShown seen(folder);
    // -cl before -ob: the class page opens first; -xp opens the folder, a missing one says why.
    Handle({"-cl", "KivFolder", "-ob", "Main.Y", "-xp", models.string().c_str(), "-xp", "/nowhere/at/all"});
    EXPECT_EQ(
        seen.events,
        (std::vector<std::string>{
            "open:" + page.string(),
            "box:Unable to find the object 'Main.Y' in the model.\nMaybe it is because the model is not "
            "loaded properly.",
            "open:" + models.string(),
            "box:Cannot open explorer at  Path was not found.\n\nURL: /nowhere/at/all"}));
}

TEST_F(CommandLineOptionsTest, MacroArgumentNamingAStringVariableRunsItsText) {
    const std::filesystem::path model = folder / "m.kiv";
    filetest::WriteFile(model,
                        "Main = {\n  KivVar value = 7;\n  KivStringVar Macro = \"print Main.value\";\n};\n");
    ASSERT_TRUE(Load(model.string())) << log.Text();
    Handle({"-mc", "Main.Macro"});
    // The variable's text runs as a macro command: the worker traces it and prints the value.
    EXPECT_TRUE(enginetest::PumpUntil([&] { return log.Count("Main.value = 7;") == 1; })) << log.Text();
    // A function posted to the worker runs once the command has ended.
    ASSERT_TRUE(OnWorker([] {}));
    EXPECT_EQ(log.Count("Macro command > print Main.value\n"), 1);
    EXPECT_EQ(log.Count("Macro command > Main.Macro"), 0);
}

TEST_F(CommandLineOptionsTest, CommandLinksRunThroughTheOptions) {
    qt->GetStart().InstallCommandRunner();
    ACommandContainer& container = AppCommands::GetCommandContainer();
    const int id = container.RegisterBrowserCtrl(nullptr);
    MessageBoxRecorder boxes;
    EXPECT_TRUE(container.Execute(id, "about:Kivano -ws"));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6"});
    // A link with a file and line opens the editor there.
    const std::filesystem::path file = folder / "linked.kiv";
    filetest::WriteFile(file, "// 1\n// 2\n// 3\n// 4\n");
    EXPECT_TRUE(container.Execute(id, ("about:Kivano -ed " + file.string() + ":3").c_str()));
    CScriptDocument* document = FindScriptDocument(file.string());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 3);
    // The text no option took comes back.
    std::string rest;
    EXPECT_TRUE(qt->GetStart().ExecuteCommandText("about:Kivano word -ws", rest));
    EXPECT_THAT(rest, ::testing::HasSubstr("word"));
    // A busy target refuses a second command.
    ACtrlStore* store = container.FindHtmlCtrlStore(id);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetCommand("about:Kivano -ws"));
    EXPECT_FALSE(container.Execute(id, "about:Kivano -ws"));
    store->Reset();
    container.Remove(id);
}

namespace {

// A Kivano message with one line of text.
class PlainMessage : public AUsrIO::AStdUsrMsg {
public:
    explicit PlainMessage(const char* text) : AStdUsrMsg(AUsrIO::Error) { Text().AppendText(text); }
};

// An object whose event handler throws a Kivano message.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw PlainMessage("The value is out of range.");
        }
        return QObject::event(event);
    }
};

} // namespace

TEST_F(CommandLineOptionsTest, AKivanoMessageReachingTheEventLoopIsShown) {
    ThrowingObject object;
    MessageBoxRecorder boxes;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_THAT(boxes.Boxes()[0].text, ::testing::HasSubstr("The value is out of range."));
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
}

TEST_F(CommandLineOptionsTest, DesktopCrashCallbackShowsABoxOutsideASignal) {
    MessageBoxRecorder boxes;
    MakeDesktopCrashCallback()("Kivano has encountered a problem");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Kivano has encountered a problem"});
}

namespace {
__attribute__((noinline, no_sanitize("null", "address"))) void WriteToAddressZero() {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}
} // namespace

// From the signal handler the desktop's callback shows no box: the dump file is the report.
TEST(DesktopCrashCallbackDeathTest, NoBoxFromASignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fixed folder: the death test's child runs the test again, in a process of its own.
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "kivano-desktop-crash-dump";
    std::error_code cleared;
    std::filesystem::remove_all(folder, cleared);
    const auto run = [&folder](bool signal) {
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        // The process's temporary folder, which a crash leaves behind, goes in the test's folder.
        std::filesystem::create_directories(folder / "tmp");
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        CKivanoApp app(argc, argv);
        ScopedMessageBoxResponder responder([](const MessageBoxRequest& box) {
            std::fprintf(stderr, "box shown: %s\n", box.text.c_str());
            return MessageBoxAnswer::Ok;
        });
        GetCrashCallbackHolder().reset();
        InstallCrashHandler(MakeDesktopCrashCallback());
        SetCrashDumpFolder(folder.string());
        if (signal)
            WriteToAddressZero();
    };
    EXPECT_EXIT(run(true), testing::KilledBySignal(SIGSEGV),
                ::testing::Not(::testing::HasSubstr("box shown")));
    bool dumped = false;
    std::error_code listed;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, listed))
        dumped = dumped || entry.path().filename().string().starts_with("CrashDump_");
    EXPECT_TRUE(dumped) << "the dump file is written";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

#include "CommandLineOptionsTest.moc"
