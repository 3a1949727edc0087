// The application's commands through the main window's menus and keys: new documents, the
// project items, settings and about, the command guard, the operation selection by name and the
// special command texts; opening files by their extension, saving all, and the project files.

#include "gui/kit/CommandIds.h"
#include "gui/tests/AppTestSupport.h"

#include "gui/editor/CExpScriptView.h"
#include "gui/kit/CFolderDialog.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/SingleInstance.h"

#include "Kivlang/ANamePath.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using apptest::AppTest;

// Records the addresses the desktop is asked to open.
class DesktopUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url.toLocalFile().toStdString()); }
};

// Chooses the path in the project file dialog once it is open (or cancels it with an empty path).
class ProjectDialogAnswer : public enginetest::ModalResponder {
public:
    explicit ProjectDialogAnswer(std::string path)
        : enginetest::ModalResponder("QFileDialog", [path](QWidget* widget) {
              auto* dialog = static_cast<QFileDialog*>(widget);
              if (path.empty()) {
                  dialog->reject();
                  return;
              }
              // Typed, as a user does: a file selected in the listing would depend on the
              // background listing having reached it.
              const std::filesystem::path file(path);
              dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
              if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                  edit->setText(QString::fromStdString(file.filename().string()));
              static_cast<QDialog*>(dialog)->accept();
              // A dialog that refused the answer would wait for a user: the test fails instead.
              if (dialog->isVisible())
                  static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
          }) {}
};

class AppCommandsTest : public AppTest {
protected:
    std::string RecentProjects() {
        return apptest::ReadText(qt->GetFolders().GetRoamingDataFolder() +
                                 "/RecentWorkspaceFiles.list.kivml");
    }
    // Runs the tasks that the idle passes would run.
    void RunTasks() {
        while (qt->GetIdle().GetTaskCount() > 0)
            qt->OnIdle(1);
    }
};

TEST_F(AppCommandsTest, MenuCommandsOfTheApplication) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    // New makes nothing.
    Trigger(CommandId::FileNew);
    EXPECT_TRUE(GetOpenScriptDocuments().empty());
    // Ctrl+I: a new, untitled document.
    QTest::keyClick(frame.get(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(GetOpenScriptDocuments().size(), 1u);
    EXPECT_TRUE(GetOpenScriptDocuments()[0]->GetFilePath().empty());
    // The two project items: "Open Project..." without a project, "Close Project" with one.
    EXPECT_TRUE(IsEnabled(CommandId::OpenProject));
    EXPECT_FALSE(IsEnabled(CommandId::CloseProject));
    qt->GetWindowState().OpenSettingsFile((folder / "Arm.kivproj").string(), true, false, false);
    EXPECT_FALSE(IsEnabled(CommandId::OpenProject));
    EXPECT_TRUE(IsEnabled(CommandId::CloseProject));
    // "&Settings..." brings the settings pane onto the screen.
    DockablePaneBasicWnd* settings = frame->GetPane(162);
    settings->hide();
    Trigger(CommandId::Settings);
    EXPECT_TRUE(settings->isVisible());
    // About opens the assistant on its about page.
    assistantPages.clear();
    Trigger(CommandId::AppAbout);
    EXPECT_EQ(assistantPages, (std::vector<int>{4}));
    // A run-time error in a handler is logged and the window goes on; derived ones under the base's name.
    qt->GetCommands().showAssistantHook = [](int) -> int { throw std::range_error("no assistant here"); };
    Trigger(CommandId::AppAbout);
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : no assistant here"), 1)
        << log.Text();
    Trigger(CommandId::Settings);
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(AppCommandsTest, SelectOperationByName) {
    std::string reason;
    EXPECT_FALSE(qt->SelectOperation("Main.Study.Kinematics", &reason));
    EXPECT_EQ(reason, "Model not loaded");
    // The pendulum with a reference to its kinematic analysis.
    std::string text = apptest::ReadText(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv");
    text.insert(text.rfind("};"), "  KivOperation &Kin = Main.Study.Kinematics;\n");
    const std::string model = MakeFile("model.kiv", text);

    ASSERT_TRUE(Load(model));
    const struct Row {
        const char* name;
        bool selected;
        const char* reason;
    } rows[] = {{"Main.Rod", false, "Operation does not exist in current model"},
                {"Main.NoSuchThing", false, "Operation does not exist in current model"},
                {"Main.Kin", true, ""},
                {"Main.Study.Kinematics", true, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reason.clear();
        qt->SetSelectedOperationName("before");
        EXPECT_EQ(qt->SelectOperation(row.name, &reason), row.selected);
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(qt->GetSelectedOperationName(), row.selected ? row.name : "before");
        if (row.selected) {
            // The engine gets the operation itself, also through the reference.
            KivObject* kinematics = ANamePath("Main.Study.Kinematics").Resolve();
            EXPECT_TRUE(enginetest::PumpUntil([&] { return worker->IsOperationSelected(kinematics); }));
        }
    }
}

TEST_F(AppCommandsTest, SpecialCommandTexts) {
    const struct Row {
        const char* text;
        int result;
        std::vector<std::string> arguments;
    } rows[] = {{"InstallDemoPackage \"My  Demo\" more", 1, {"InstallDemoPackage", "My Demo", "more"}},
                {"InstallDemoPackage Plain", 1, {"InstallDemoPackage", "Plain"}},
                {"InstallDemoPackage", 0, {"InstallDemoPackage"}},
                {"", 0, {}},
                {"   ", 0, {}},
                {"installdemopackage Plain", 2, {"installdemopackage", "Plain"}},
                {"OpenFile x", 2, {"OpenFile", "x"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(AppCommands::SplitSpecialCommandText(row.text), row.arguments);
        // The installation asks first; the test cancels it, so nothing is installed.
        MessageBoxRecorder answers(std::vector<MessageBoxAnswer>(3, MessageBoxAnswer::Cancel));
        EXPECT_EQ(qt->GetCommands().ExecuteSpecialCommand(row.text), row.result);
        EXPECT_EQ(answers.Boxes().size(), row.result == 1 ? 1u : 0u);
    }
}

TEST_F(AppCommandsTest, TheDemoInstallAsksForItsFolderWithTheFolderPicker) {
    // The Demo page's install link: OK to the question, then the folder picker opens in the
    // product's documents folder; cancelled there, nothing is installed.
    MessageBoxRecorder answers({MessageBoxAnswer::Ok});
    std::string title;
    std::string start;
    bool picker = false;
    enginetest::ModalResponder folderAnswer("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        title = dialog->windowTitle().toStdString();
        start = dialog->directory().absolutePath().toStdString();
        picker =
            qobject_cast<CFolderDialog*>(dialog) != nullptr && dialog->fileMode() == QFileDialog::Directory;
        dialog->reject();
    });
    EXPECT_EQ(qt->GetCommands().ExecuteSpecialCommand("InstallDemoPackage Rec"), 1);
    ASSERT_TRUE(folderAnswer.Acted());
    EXPECT_TRUE(picker) << "the desktop's folder picker, not a file dialog";
    EXPECT_EQ(title, "Select directory for unpacking");
    EXPECT_EQ(std::filesystem::path(start),
              std::filesystem::path(GetApplicationFolders().versionDocumentsFolder));
    EXPECT_EQ(answers.Boxes().size(), 1u);
}

TEST_F(AppCommandsTest, FilesOpenByTheirExtension) {
    DesktopUrlRecorder desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "Open");
    struct Row {
        std::string name;
        bool opened;    // the answer of OpenDocumentFile
        bool inEditor;  // a document of the file is open afterwards
        bool unknown;   // the "does not know how to open" message
        bool obsolete;  // the workspace message
        bool toDesktop; // handed to the desktop's opener
    } rows[] = {{"m.kiv", true, true, false, false, false},     {"m.kivmcr", true, true, false, false, false},
                {"m.txt", true, true, false, false, false},     {"m.kivset", true, true, false, false, false},
                {"M.KIV", true, true, true, false, false},      {".kiv", true, true, true, false, false},
                {"m.data", true, true, true, false, false},     {"w.zavuv", false, false, false, true, false},
                {"page.html", false, false, false, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = MakeFile(row.name);
        MessageBoxRecorder answers;
        const int unknownBefore = log.Count("does not know how to open file " + path);
        desktop.urls.clear();
        EXPECT_EQ(qt->OpenDocumentFile(path), row.opened);
        EXPECT_EQ(FindScriptDocument(path) != nullptr, row.inEditor);
        const std::string unknown = "Kivano does not know how to open file " + path +
                                    ".\nThe file will be opened as an Kivlang (text) file.\n";
        std::vector<std::string> texts;
        if (row.unknown)
            texts.push_back(unknown);
        if (row.obsolete)
            texts.push_back(
                "Kivano workspace files (.zavuv) was used for the former gui system but is now obsolete "
                "and replaced with the project files (.kivproj). You may still use your workspace files "
                "in older versions of Kivano. We are sorry for the inconvenience.");
        EXPECT_EQ(answers.Texts(), texts);
        EXPECT_EQ(log.Count("SYSTEM INFO  " + unknown.substr(0, 40)) > 0 || !row.unknown, true);
        EXPECT_EQ(log.Count("does not know how to open file " + path) - unknownBefore, row.unknown ? 1 : 0);
        EXPECT_EQ(desktop.urls, row.toDesktop ? std::vector<std::string>{path} : std::vector<std::string>{});
    }
    QDesktopServices::unsetUrlHandler("file");

    // A model file that a second start forwards opens in the editor.
    apptest::ScopedVariable runtime("XDG_RUNTIME_DIR", (folder / "run").string());
    ASSERT_TRUE(qt->OpenInstanceQueue());
    const std::string forwarded = MakeFile("forwarded.kiv");
    std::string error;
    ASSERT_EQ(SendInstanceRequest(qt->GetInstanceQueue()->GetPath(), "open " + forwarded, error),
              InstanceSendResult::Taken)
        << error;
    EXPECT_TRUE(enginetest::PumpUntil([&] {
        qt->OnIdle(1);
        return FindScriptDocument(forwarded) != nullptr;
    }));
}

TEST_F(AppCommandsTest, AProjectFileSwitchesOnALaterIdlePassAfterTheQuestion) {
    const std::string project = (folder / "Arm.kivproj").string();
    SettingsStorage()->SaveCopyAs(project);
    CScriptDocument* document = OpenScriptFile(MakeFile("edited.kiv"));
    ASSERT_NE(document, nullptr);
    document->GetFirstScriptView()->append("// changed\n");
    ASSERT_TRUE(document->IsModified());
    const std::string session = SettingsStorage()->GetPath();
    {
        MessageBoxRecorder answers({MessageBoxAnswer::Cancel});
        EXPECT_FALSE(qt->OpenDocumentFile(project));
        ASSERT_EQ(answers.Texts().size(), 1u);
        EXPECT_EQ(answers.Texts()[0],
                  "Modified Files : \n  " + document->GetFilePath() + "\n\nDo you want to save?");
        RunTasks();
        EXPECT_EQ(SettingsStorage()->GetPath(), session);
        EXPECT_EQ(RecentProjects(), "");
    }
    {
        MessageBoxRecorder answers({MessageBoxAnswer::No});
        EXPECT_TRUE(qt->OpenDocumentFile(project));
        // The recent list names it before the switch has run.
        EXPECT_NE(RecentProjects().find(project), std::string::npos);
        EXPECT_EQ(SettingsStorage()->GetPath(), session);
        RunTasks();
        EXPECT_EQ(SettingsStorage()->GetPath(), project);
    }
}

TEST_F(AppCommandsTest, SavingAllModifiedDocuments) {
    // No document: true, without a question, and no exit request even while closing.
    frame->closeRequested = 1;
    EXPECT_TRUE(qt->GetDocuments().SaveAllModified());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(worker->IsExitRequested());
    // An untitled document that is not modified is listed under "New Files".
    CScriptDocument* untitled = NewScriptDocument();
    ASSERT_NE(untitled, nullptr);
    {
        MessageBoxRecorder answers({MessageBoxAnswer::Cancel});
        EXPECT_FALSE(qt->GetDocuments().SaveAllModified());
        EXPECT_EQ(answers.Texts(), (std::vector<std::string>{"New Files :\n  " + untitled->GetTitle() +
                                                             "\n\nDo you want to save?"}));
        // Cancel calls the closing off.
        EXPECT_EQ(frame->closeRequested, 0);
    }
    CloseAllScriptDocuments();
    // A failed save stops the walk: the documents after it stay unsaved.
    CScriptDocument* first = OpenScriptFile(MakeFile("gone/first.kiv"));
    CScriptDocument* second = OpenScriptFile(MakeFile("second.kiv"));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->GetFirstScriptView()->append("// one\n");
    second->GetFirstScriptView()->append("// two\n");
    std::filesystem::remove_all(folder / "files" / "gone");
    frame->closeRequested = 1;
    MessageBoxRecorder answers({MessageBoxAnswer::Yes});
    EXPECT_FALSE(qt->GetDocuments().SaveAllModified());
    EXPECT_TRUE(second->IsModified());
    EXPECT_EQ(apptest::ReadText(second->GetFilePath()), "// a file\n");
    EXPECT_EQ(frame->closeRequested, 0);
    EXPECT_FALSE(worker->IsExitRequested());
}

TEST_F(AppCommandsTest, ProjectsSaveAsOpenAndClose) {
    const std::string arm = (folder / "Arm.kivproj").string();
    const std::string session = SettingsStorage()->GetPath();
    {
        ProjectDialogAnswer answer(arm);
        Trigger(CommandId::SaveProjectAs);
        EXPECT_TRUE(answer.Acted());
    }
    EXPECT_TRUE(std::filesystem::exists(arm));
    EXPECT_EQ(SettingsStorage()->GetPath(), arm);
    frame->UpdateWindowTitle();
    EXPECT_EQ(frame->windowTitle(), "Arm  -  Kivano");
    EXPECT_EQ(qt->GetDocuments().GetRecentFileList(), (std::vector<std::string>{arm}));
    // To an existing file: refused with its message, the recent lists still name it.
    {
        MessageBoxRecorder answers;
        ProjectDialogAnswer answer(session);
        Trigger(CommandId::SaveProjectAs);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_EQ(answers.Boxes()[0].text, "Operation aborted. File already exists: '" + session + "'");
        EXPECT_EQ(answers.Boxes()[0].caption, "Operation aborted");
        EXPECT_EQ(SettingsStorage()->GetPath(), arm);
    }
    // Close Project goes back to the session file.
    Trigger(CommandId::CloseProject);
    EXPECT_EQ(SettingsStorage()->GetPath(), session);
    frame->UpdateWindowTitle();
    EXPECT_EQ(frame->windowTitle(), "Kivano");
    // Open Project opens it again; Cancel in the dialog does nothing.
    {
        ProjectDialogAnswer cancel("");
        Trigger(CommandId::OpenProject);
        EXPECT_EQ(SettingsStorage()->GetPath(), session);
    }
    {
        ProjectDialogAnswer answer(arm);
        Trigger(CommandId::OpenProject);
        EXPECT_EQ(SettingsStorage()->GetPath(), arm);
    }
}

// Lets a reader that waits on a named pipe go after a while, so that a test that would wait for
// ever fails instead: it opens the pipe for writing (without waiting) until a reader has it open,
// and closes it at once.
class PipeRelease {
public:
    explicit PipeRelease(std::string path) : m_path(std::move(path)) {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_stop; }))
                return;
            for (;;) {
                const int descriptor = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
                if (descriptor >= 0) {
                    ::close(descriptor);
                    m_released = true;
                    return;
                }
                if (m_done.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; }))
                    return;
            }
        });
    }
    ~PipeRelease() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    // Whether a reader was waiting and had to be let go.
    bool Released() const { return m_released.load(); }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// A named pipe in place of a model file is refused with the reason the engine's reader gives, and
// the window never waits for a writer: opened through File, Open and from a project's list of open
// files, beside a model file of the list that opens.
TEST_F(AppCommandsTest, ANamedPipeIsRefusedAsAModelFileWithoutWaiting) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    const std::string pipe = (folder / "files" / "pipe.kiv").string();
    std::filesystem::create_directories(folder / "files");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    const std::string refused = "The file '" + pipe + "' could not be read: Not a regular file";
    {
        PipeRelease release(pipe);
        enginetest::ModalResponder answer("QFileDialog", [&](QWidget* widget) {
            auto* dialog = static_cast<QFileDialog*>(widget);
            dialog->setDirectory(QString::fromStdString((folder / "files").string()));
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                edit->setText("pipe.kiv");
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        });
        QTest::keyClick(frame.get(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(answer.Acted());
        EXPECT_FALSE(release.Released()) << "the window waited for a writer of the pipe";
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{refused}));
    EXPECT_EQ(FindScriptDocument(pipe), nullptr);

    const std::string model = MakeFile("listed.kiv");
    SettingsStorage()->WriteStream(*FilesStoragePath, u"", u"filelist.txt", pipe + "\n" + model + "\n");
    {
        PipeRelease release(pipe);
        qt->GetWindowState().LoadCustomState();
        EXPECT_FALSE(release.Released()) << "the window waited for a writer of the pipe";
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{refused, refused}));
    EXPECT_EQ(FindScriptDocument(pipe), nullptr);
    EXPECT_NE(FindScriptDocument(model), nullptr);
}

} // namespace

#include "AppCommandsTest.moc"

namespace {

TEST_F(AppCommandsTest, PrintSetupOpensThePageSetupOfTheApplicationsPrinter) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(IsEnabled(CommandId::FilePrintSetup));
    // The dialog sets up the one printer of the application, each time; its choices stay there.
    std::vector<QPrinter*> printers;
    for (int time = 0; time < 2; ++time) {
        enginetest::ModalResponder answer("QPageSetupDialog", [&](QWidget* widget) {
            auto* dialog = static_cast<QPageSetupDialog*>(widget);
            printers.push_back(dialog->printer());
            dialog->printer()->setPageOrientation(QPageLayout::Landscape);
            dialog->reject();
        });
        Trigger(CommandId::FilePrintSetup);
        EXPECT_TRUE(answer.Acted()) << time;
    }
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0], &qt->GetDocuments().GetPrinter());
    EXPECT_EQ(printers[1], &qt->GetDocuments().GetPrinter());
    EXPECT_EQ(qt->GetDocuments().GetPrinter().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
