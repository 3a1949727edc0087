#include "gui/app/AppStart.h"

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/app/LoadModelInGui.h"
#include "gui/app/PluginService.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/kit/CAssistantDlg.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/HelpViewer.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/EngineEnvironment.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/KivanoCommandLine.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/StartupSettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "core/AStdUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/CrashHandler.h"
#include "core/Format.h"
#include "core/LogSystem.h"
#include "core/ProgramFolders.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// How many session files of earlier runs stay in the sessions folder.
constexpr int kKeptSessionFiles = 10;

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Only a regular file is opened to try: opening a named pipe would wait for a writer.
bool CanReadFile(const std::string& path) {
    return FileExists(path) && std::ifstream(path, std::ios::binary).is_open();
}

// The command line's document: a model file opens in the editor, offered as the main file (so
// loaded, before any load, and before the start-up macro and the operation run); the rest as the
// application opens documents of their kind.
bool OpenStartDocument(CKivanoApp& app, const std::string& path) {
    const std::optional<std::string> extension = ExtensionOf(path);
    if (extension && (*extension == "kiv" || *extension == "KIV"))
        return OpenScriptFile(path, true) != nullptr;
    return app.OpenDocumentFile(path);
}

// A start with a model shows the model: Model View 1 comes in front of the "Information" page it
// is a tab of. A model view that the layout closed stays closed.
void ShowModelViewInFront(CMainFrame& frame) {
    if (DockablePaneBasicWnd* view = frame.GetPane(2001); view != nullptr && !view->isHidden())
        view->raise();
}

// The main window's start-up task (posted when it was made) runs the update check, and the
// assistant only when no document came from the command line.
void RunStartUpTask(CKivanoApp& app, bool documentOpened) {
    if (CMainFrame* frame = app.GetMainFrame(); frame != nullptr && documentOpened)
        frame->startupHandled = true;
}

} // namespace

AppStart::AppStart(CKivanoApp& application) : m_application(application) {}

AppStart::~AppStart() = default;

const CProgramArgParser& AppStart::GetOptionParser() {
    if (!m_optionParser) {
        const QString program = QCoreApplication::applicationFilePath();
        const std::string name = program.isEmpty()
                                     ? std::string("kivano")
                                     : std::filesystem::path(program.toStdString()).filename().string();
        m_optionParser = std::make_unique<CProgramArgParser>(MakeKivanoOptionParser(name));
    }
    return *m_optionParser;
}

bool AppStart::InitInstance() {
    // The command line: the file argument now, the options at the end of the start.
    std::vector<std::string> words;
    for (const QString& argument : QCoreApplication::arguments())
        words.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    const KivanoStartArguments start =
        ReadKivanoStartArguments(GetOptionParser(), static_cast<int>(argv.size()), argv.data());
    // An unattended start ("-ni") waits for no answer from its first box on.
    SetUnattendedMessageBoxes(HasNonInteractiveOption(GetOptionParser(), start.optionText));
    if (!start.factoryNumberError.empty())
        ShowMessageBox(start.factoryNumberError, "Factory Number not written", MessageBoxIcon::Error);

    // Qt 6 scales every window to its monitor.
    LogSystem::Instance().Log("SYSTEM", "DPI awareness level 2\n", LogPrint);

    // A model file goes to a running instance when there is one; this start then ends.
    if (start.info.IsFileOpen() && ForwardToRunningInstance(start.info.GetFileName()))
        return false;

    AppFolders& programFolders = m_application.GetFolders();
    programFolders.SetUpFolders();
    m_application.OpenLogs();
    const ProgramFolders folders = GetProgramFolders();

    // The factory default beside the program, the user default in the local data folder, this
    // run's session file.
    // The sessions' folder; one that cannot be made asks whether to go on.
    std::string sessionsFolder;
    AppFolders::MakeDataFolder(sessionsFolder, programFolders.GetRoamingDataFolder(), "sessions", nullptr);
    // Every run leaves its session file; the newest few are kept.
    if (!sessionsFolder.empty())
        RemoveOldSessionFiles(sessionsFolder, GetSessionFilePath(), kKeptSessionFiles);
    OpenStartupSettingsFiles(programFolders.GetProgramFolder() + "/Assist/" + GetUserDefaultSettingsName(),
                             programFolders.GetLocalDataFolder() + "/" + GetUserDefaultSettingsName(),
                             GetSessionFilePath(), *SettingsStorage());

    // The settings script, and the logging it asks for.
    KivlangApp* language = m_application.GetLanguageApp();
    if (auto* root = language != nullptr
                         ? dynamic_cast<KivWinGUISettingsRoot*>(language->GetSettingsRoot(true))
                         : nullptr) {
        root->LoadSettingsScript();
        if (!root->GetDamagedScriptCopy().empty())
            ShowMessageBox("The settings file '" + KivWinGUISettingsRoot::GetSettingsScriptPath() +
                               "' cannot be read and was kept as '" + root->GetDamagedScriptCopy() +
                               "'. Kivano starts with the default settings and writes them to a new "
                               "settings file when it ends.",
                           "Settings file invalid", MessageBoxIcon::Warning);
        LogSystem::Instance().Configure(root->GetLogging().GetActiveLogsText());
    }

    // The editor's documents, the model tree's lookup of objects and the documentation links
    // reach the language application's model and settings.
    GetScriptModelHooks().application = [this] { return m_application.GetLanguageApp(); };
    GetModelTreeHooks().application = [this] { return m_application.GetLanguageApp(); };
    SetDocumentationApplication(m_application.GetLanguageApp());
    // The documents' and the main window's Load Model go through the desktop's one model load
    // (the command line's main file among them, offered before any load).
    GetScriptModelHooks().loadModel = [](const std::string& mainFile) {
        LoadModelInGui(mainFile.c_str(), 0, nullptr);
    };
    // A model file loaded as the main file (one handed over by another start among them) takes
    // the place of the assistant.
    GetScriptModelHooks().closeAssistant = [] {
        if (CAssistantDlg* assistant = CAssistantDlg::GetInstance())
            assistant->close();
    };

    // The main window, in the desktop's look.
    CMFCVisualManagerZRT::Apply(m_application);
    auto frame = std::make_unique<CMainFrame>(&m_application, IKivano::I2KivanoApp::Instance());
    if (!frame->Create())
        return false;
    m_application.SetMainWindow(frame.get());
    CMainFrame* mainFrame = frame.release();
    m_application.GetCommands().ConnectCommands(*mainFrame);
    // The documentation's pages open in the program's own view.
    InstallHelpViewer(mainFrame);
    // The replay toolbar drives the replay of recorded steps from the start.
    mainFrame->InstallReplayToolBar();

    if (start.factoryNumber)
        StampFactoryNumber(programFolders.GetLocalDataFolder() + "/" + GetUserDefaultSettingsName(),
                           *start.factoryNumber);

    InstallCommandRunner();

    mainFrame->showMaximized();
    mainFrame->setAcceptDrops(true);

    if (start.info.IsFileOpen()) {
        if (!OpenStartDocument(m_application, start.info.GetFileName())) {
            m_startFailed = true;
            return false;
        }
        m_commandLineDocument = start.info.GetFileName();
        // The start lays the panes out as new (a saved layout comes back when the user
        // switches to it), so the model's view is put in front of the welcome page.
        const std::optional<std::string> extension = ExtensionOf(m_commandLineDocument);
        if (extension && (*extension == "kiv" || *extension == "KIV"))
            ShowModelViewInFront(*mainFrame);
    }
    RunStartUpTask(m_application, !m_commandLineDocument.empty());

    // The engine's environment.
    if (language != nullptr)
        HandEnvironmentToEngine(*language,
                                {programFolders.GetInstallFolder(), folders.executablePath,
                                 programFolders.GetCommonDataFolder(), programFolders.GetRoamingDataFolder(),
                                 programFolders.GetLocalDataFolder(), programFolders.GetDocumentsFolder(),
                                 programFolders.GetTemporaryFolder(), folders.hostName, folders.userName});
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // The engine's work of the command line reaches it as one macro text, in the order a user
    // means it: the start-up macro first, then the options' macros, operations and class
    // operations in their order; the document's load was asked for before. A macro named both
    // as the file argument and by "mc" runs once: as the file argument.
    m_startMacroText.emplace();
    std::string macroFile = start.info.GetMacroFile();
    if (!macroFile.empty())
        *m_startMacroText += StringPrintf("runmacro \"%s\"\n", macroFile.c_str());

    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    GetOptionParser().Parse(start.optionText.c_str(), nullptr, all, found, missing, leftover);
    if (!macroFile.empty()) {
        std::erase_if(found, [&](const ProgramArgOption& option) {
            return option.shortName == "mc" && option.valueText == macroFile;
        });
    }
    HandleCommandLineOptions(found);
    const std::string startText = std::move(*m_startMacroText);
    m_startMacroText.reset();
    if (engine != nullptr && !startText.empty())
        engine->AddMacroCommands(startText.c_str(), 1);
    // Unattended, the engine ends the program once it has run out of commands: the flag is set
    // by the worker itself at its next pass, which takes the text above and the document's load
    // before it looks for more commands, so the program does not end before they have run.
    if (engine != nullptr && m_startNonInteractive)
        engine->PostFunction([engine] { engine->SetNonInteractiveFlag(); }, 0);

    // Last, the local service: no remote call arrives before the window, the settings and the
    // engine's environment stand.
    try {
        StartPluginToolkitServer();
    } catch (const std::exception& failure) {
        ShowPluginServiceFailure(failure.what());
    }
    return true;
}

void AppStart::HandleCommandLineOptions(const std::vector<ProgramArgOption>& options) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    for (const ProgramArgOption& option : options) {
        const std::string& name = option.shortName;
        const std::string& value = option.valueText;
        const bool hasValue = !value.empty();
        if (name == "ed" && hasValue) {
            OpenScriptFile(EditorTargetOf(value));
        } else if (name == "en" && hasValue) {
            m_application.GetDocuments().EditObjectDefinition(value);
        } else if (name == "ws") {
            ShowMessageBox(
                "Kivano '.ws' files are obsolete. You may still use workspace files with ZRT version 6", {},
                MessageBoxIcon::None, MessageBoxButtons::Ok);
        } else if (name == "ms" && hasValue) {
            MessageType* type = nullptr;
            std::string text;
            if (AUsrIO::GetMessageExplanationText(value, type, text) && !text.empty()) {
                CTextBrowserDlg dialog(text, 0, 1, nullptr, m_application.GetMainWindow());
                dialog.DoModal();
            }
        } else if (name == "cm" && hasValue) {
            if (m_application.GetCommands().ExecuteSpecialCommand(value) != 1)
                ShowMessageBox("Execution of command failed\n\nCommand:\n" + value, {}, MessageBoxIcon::None,
                               MessageBoxButtons::Ok);
        } else if (name == "xp" && hasValue) {
            std::string text;
            if (!FormatShellExecuteError(text, ShellOpen(value), "Cannot open explorer at ", value))
                ShowMessageBox(text, {}, MessageBoxIcon::None, MessageBoxButtons::Ok);
        } else if (name == "ob" && hasValue) {
            ShowObjectByName(value);
        } else if (name == "cl" && hasValue) {
            OpenReferenceManual(ReferenceClass, value, "");
        } else if (name == "hl" && hasValue) {
            // No compiled help here: the value is a page of the documentation, with a topic.
            const std::string page = value.substr(0, value.find_first_of('#'));
            if (!FileExists(page))
                ShowMessageBox("'" + value + "' was not found !", {}, MessageBoxIcon::None,
                               MessageBoxButtons::Ok);
            else
                OpenDocumentationLink(value, "Cannot open help");
        } else if (name == "mc" && hasValue) {
            RunMacroArgument(value);
        } else if (name == "ni") {
            if (m_startMacroText)
                m_startNonInteractive = true;
            else if (engine != nullptr)
                engine->SetNonInteractiveFlag();
        } else if (name == "op" && hasValue) {
            // The operation named here is the selected one: the desktop chooses no other after
            // the load.
            m_application.SetSelectedOperationName(value);
            AddEngineMacroText("operation " + value + "\nrun\n");
        } else if (name == "co" && hasValue) {
            AddEngineMacroText("classoperation " + value + "\n");
        }
    }
}

bool AppStart::ExecuteCommandText(const std::string& text, std::string& unattributed) {
    std::vector<ProgramArgOption> all, found, missing;
    std::string programName;
    GetOptionParser().Parse(text.c_str(), &programName, all, found, missing, unattributed);
    // The options only: the local service is the start's (InitInstance) to open, once, and a
    // link's command line leaves it as the start left it.
    HandleCommandLineOptions(found);
    return true;
}

void AppStart::InstallCommandRunner() {
    AppCommands::GetCommandContainer().SetCommandRunner([this](const std::string& text) {
        std::string unattributed;
        return ExecuteCommandText(text, unattributed) ? 1 : 0;
    });
}

void AppStart::RunMacroArgument(const std::string& value) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return;
    const auto runFile = [&] {
        if (m_startMacroText)
            AddEngineMacroText(StringPrintf("runmacro \"%s\"\n", value.c_str()));
        else
            engine->RunMacroFile(value.c_str());
    };
    if (LooksLikeMacroFile(value) && CanReadFile(value)) {
        runFile();
        return;
    }
    KivlangApp* language = m_application.GetLanguageApp();
    KivObject* object = language != nullptr ? language->GetMainFolder().FindMember(value) : nullptr;
    if (auto* text = dynamic_cast<KivStringVar*>(object)) {
        const std::string macro(text->GetStringAt(0).GetView());
        AddEngineMacroText(macro + "\n");
        return;
    }
    if (CanReadFile(value)) {
        runFile();
        return;
    }
    AddEngineMacroText(value + "\n");
}

void AppStart::AddEngineMacroText(const std::string& text) {
    if (m_startMacroText) {
        *m_startMacroText += text;
        return;
    }
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
        engine->AddMacroCommands(text.c_str(), 1);
}

int AppStart::GetNonInteractiveExitStatus() const {
    if (m_startFailed)
        return 1;
    const auto* worker = dynamic_cast<const AWorker*>(IKivano::I2KivanoApp::Instance());
    return worker != nullptr && worker->GetNonInteractiveFlag() != 0 && worker->GetFailureCount() > 0 ? 1 : 0;
}
