// The roles in which the test program runs as another process of a process test (see
// ProcessTestSupport.h): a running instance that records what it is asked to open, a start that
// forwards its file argument, a start that sets up the program's folders, and an instance that
// opens its logs. Outside a process test the entry is skipped.

#include "ProcessTestSupport.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/AWorker.h"
#include "core/LogSystem.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

using namespace processtest;

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::filesystem::path ReportFolder() {
    return Variable("KIVANO_CHILD_DIR");
}

// Records each box in boxes.txt and answers as KIVANO_CHILD_ANSWER says (yes, no or cancel;
// the first button when unset).
MessageBoxResponder RecordingResponder() {
    return [](const MessageBoxRequest& box) {
        AppendLine(ReportFolder() / "boxes.txt", OneLine(box.text));
        const std::string answer = Variable("KIVANO_CHILD_ANSWER");
        if (answer == "no")
            return MessageBoxAnswer::No;
        if (answer == "cancel")
            return MessageBoxAnswer::Cancel;
        return box.buttons == MessageBoxButtons::YesNo || box.buttons == MessageBoxButtons::YesNoCancel
                   ? MessageBoxAnswer::Yes
                   : MessageBoxAnswer::Ok;
    };
}

// An instance that records the documents it is asked to open and whether its window was
// restored after each.
class RecordingApp : public CKivanoApp {
public:
    using CKivanoApp::CKivanoApp;
    bool OpenDocumentFile(const std::string& path) override {
        AppendLine(ReportFolder() / "opened.txt", "open " + OneLine(path));
        return true;
    }

protected:
    void RaiseMainWindow() override {
        CKivanoApp::RaiseMainWindow();
        AppendLine(ReportFolder() / "opened.txt",
                   std::string("raised minimized=") + (GetMainWindow()->isMinimized() ? "1" : "0"));
    }
};

void WaitForStop() {
    while (!std::filesystem::exists(ReportFolder() / "stop")) {
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int argc = 1;
char name[] = "gui_tests";
char* argv[] = {name, nullptr};

// A running instance: its queue, a minimised main window, the idle loop until told to stop.
// With KIVANO_CHILD_HOLD the requests are left unread.
int RunInstance() {
    RecordingApp app(argc, argv);
    ScopedMessageBoxResponder responder(RecordingResponder());
    const bool open = app.OpenInstanceQueue();
    QWidget window;
    window.showMinimized();
    app.SetMainWindow(&window);
    WriteAtOnce(ReportFolder() / "ready.txt", "pid=" + std::to_string(getpid()) +
                                                  "\nopen=" + (open ? "1" : "0") +
                                                  "\npath=" + app.GetInstanceQueue()->GetPath() + "\n");
    if (!Variable("KIVANO_CHILD_HOLD").empty()) {
        WaitForStop();
        return 0;
    }
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [] {
        if (std::filesystem::exists(ReportFolder() / "stop"))
            QCoreApplication::quit();
    });
    stop.start(10);
    app.exec();
    return 0;
}

// A start with the file argument KIVANO_CHILD_FILE (none when empty).
int RunStart() {
    CKivanoApp app(argc, argv);
    ScopedMessageBoxResponder responder(RecordingResponder());
    const bool forwarded = ForwardToRunningInstance(Variable("KIVANO_CHILD_FILE"));
    WriteAtOnce(ReportFolder() / "result.txt", forwarded ? "forwarded\n" : "started\n");
    return 0;
}

// The folder set-up of a start, and the logs after it.
int RunFolders() {
    const std::filesystem::path before = std::filesystem::current_path();
    std::string report;
    {
        CKivanoApp app(argc, argv);
        ScopedMessageBoxResponder responder(RecordingResponder());
        app.GetFolders().SetUpFolders();
        const bool logs = app.OpenLogs();
        const auto line = [&](const char* key, const std::string& value) {
            report += key + ("=" + value) + "\n";
        };
        line("program", app.GetFolders().GetProgramFolder());
        line("install", app.GetFolders().GetInstallFolder());
        line("roaming", app.GetFolders().GetRoamingDataFolder());
        line("local", app.GetFolders().GetLocalDataFolder());
        line("common", app.GetFolders().GetCommonDataFolder());
        line("documents", app.GetFolders().GetDocumentsFolder());
        line("versiondocuments", app.GetFolders().GetVersionDocumentsFolder());
        line("temporary", app.GetFolders().GetTemporaryFolder());
        line("assist", app.GetFolders().GetAssistFolder());
        line("documentation", app.GetFolders().GetDocumentationFolder());
        line("help", app.GetFolders().GetHelpFilePath());
        line("logs", logs ? "1" : "0");
        line("outputlog", app.GetLogs().GetOutputLogPath());
        line("temporaryexisted",
             std::filesystem::is_directory(app.GetFolders().GetTemporaryFolder()) ? "1" : "0");
        line("samecurrentfolder", std::filesystem::current_path() == before ? "1" : "0");
    }
    WriteAtOnce(ReportFolder() / "report.txt", report);
    return 0;
}

// An instance with its engine and logs; "early record" is logged before anything else, and
// "instance " + KIVANO_CHILD_NAME once the logs are open. KIVANO_CHILD_MACRO runs on the engine.
int RunLogs() {
    LogSystem::Instance().Log("SYSTEM", "early record\n", LogInfo);
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                    KivGUIPluginModule(), GuiModule()};
    KivanoStartup(modules);
    CKivanoApp app(argc, argv);
    ScopedMessageBoxResponder responder(RecordingResponder());
    AWorker* worker = StartKivanoWorker(nullptr, std::make_unique<HeadlessStdApp>());
    app.GetFolders().SetUpFolders();
    const bool opened = app.OpenLogs();
    LogSystem::Instance().Log("SYSTEM", "instance " + Variable("KIVANO_CHILD_NAME") + "\n", LogInfo);
    const std::string macro = Variable("KIVANO_CHILD_MACRO");
    if (!macro.empty())
        worker->AddMacroCommands(macro.c_str(), 1);
    WriteAtOnce(ReportFolder() / "ready.txt", std::string("opened=") + (opened ? "1" : "0") +
                                                  "\noutput=" + app.GetLogs().GetOutputLogPath() +
                                                  "\nfull=" + app.GetLogs().GetFullLogPath() + "\n");
    WaitForStop();
    return 0;
}

} // namespace

TEST(KivanoChildProcess, Run) {
    const std::string role = Variable("KIVANO_CHILD_ROLE");
    if (role.empty())
        GTEST_SKIP() << "runs only as the other process of a process test";
    int status = 2;
    if (role == "instance")
        status = RunInstance();
    else if (role == "start")
        status = RunStart();
    else if (role == "folders")
        status = RunFolders();
    else if (role == "logs")
        status = RunLogs();
    std::fflush(nullptr);
    std::_Exit(status);
}
