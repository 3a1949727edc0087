/*
 * Turns the settings of one model object into a Python process and follows that process to its
 * end. Start builds the command and environment, spawns the child and enters its pid in
 * RunningPlugins under m_pluginId; IsRunning polls that entry. The two call each other: Start
 * first asks whether a process is there, and IsRunning calls Start for the single diagnostic
 * relaunch. m_diagnosticLaunch, set before that relaunch, is what stops the recursion.
 * OnStartPlugin is the way in for macros and ends in the same Start.
 */
#include "KivGUIPlugin/KivGUIPlugin.h"

#include "KivGUIPlugin/PluginLauncher.h"
#include "KivGUIPlugin/PluginServiceRecord.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivPythonHomes.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "core/CrashHandler.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"
#include "core/Ripemd160.h"
#include "core/StringHelpers.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

const std::string DefaultPluginCommand =
    R"kiv(import sys;print(f'''Lauched new interface on port:{sys.argv[2]} and id:{sys.argv[4]}\n\nYou can connect to Kivano using the 'zrt_service' library\n(Install it using conda with: 'conda install -c kivano zrt_service')\n\nHow to use:\n >>> from zrt_service import Connection\n >>> zrt = Connection({sys.argv[2]}, {sys.argv[4]})\n >>> max_mus = zrt.get_data('Main.study.Output.MaxMuscleActivity')'''))kiv";

namespace {

// The console's refusal names a fixed source place, the same in every build.
constexpr const char* kConsoleMessageUnit = "KivGUIPlugin";
constexpr int kConsoleMessageLine = 159;

// Starts and questions about plug-in processes come from the GUI thread and the worker thread;
// a question may start a diagnostic launch, which asks again.
std::recursive_mutex& LauncherLock() {
    // One lock serves all plug-in objects, so the start of one plug-in also holds up starts and
    // questions about the others.
    static std::recursive_mutex lock;
    return lock;
}

// Shows the text through DisplayLastError; logs it on "PLUGIN" where no one shows errors.
void ShowPluginError(const std::string& text, const std::string& caption, bool withLastError) {
    // Only std::runtime_error is taken to mean that no one shows errors; another exception passes
    // through to the caller of IsRunning.
    try {
        DisplayLastError(text, caption, withLastError);
    } catch (const std::runtime_error&) {
        LogTargets::Plugin.Error.Log(caption + ": " + text + "\n");
    }
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, EvalMoment moment) {
    return CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, moment);
}

std::string TextOf(const KivStringVar& text) {
    // The count check keeps index 0 from being read in a variable that holds no strings; such a
    // variable reads as empty text.
    return text.GetData()->GetCount() > 0 ? std::string(text.GetStringAt(0).GetView()) : std::string();
}

std::string LoadedMainFile() {
    KivlangApp* app = KivlangApp::GetApp();
    return app != nullptr ? app->GetMainFolder().GetMainFilePath() : std::string();
}

} // namespace

// Members are initialised in the order the class declares them, so m_mainFileText must stay
// declared before m_pluginId, whose digest reads it. With the main file "/m/a.kiv" and the
// complete name "Main.P" the digest runs over "/m/a.kivMain.P"; without an application it runs
// over the name alone.
KivGUIPlugin::KivGUIPlugin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_pluginFile(CreateMember<KivFileVar>(this, "PluginFile", InitDemand::Optional, EvalMoment::Const)),
      m_pluginCommand(
          KivStringVar::CreateMember(this, "PluginCommand", InitDemand::Optional, EvalMoment::Const)),
      m_displayName(
          KivStringVar::CreateMember(this, "DisplayName", InitDemand::Obligatory, EvalMoment::Const)),
      m_toolTip(KivStringVar::CreateMember(this, "ToolTip", InitDemand::Obligatory, EvalMoment::Const)),
      m_extra(KivStringVar::CreateMember(this, "Extra", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_console(MakeSwitch(this, "Console", EvalMoment::RuntimeVar)),
      m_interactive(MakeSwitch(this, "Interactive", EvalMoment::RuntimeVar)),
      m_excludeFromToolBar(MakeSwitch(this, "ExcludeFromToolBar", EvalMoment::Const)),
      m_showToolbarIconOnly(MakeSwitch(this, "ShowToolbarIconOnly", EvalMoment::Const)),
      m_mainFileText(LoadedMainFile()), m_pluginId(Ripemd160Hex(m_mainFileText + GetCompleteName(this))) {
    // These are defaults, not statements of the model: IsInteractive relies on IsDefinedInModel to
    // tell this Off from one that the model wrote.
    for (KivSwitchVar* flag : {m_console, m_interactive, m_excludeFromToolBar, m_showToolbarIconOnly})
        flag->SetOn(false);
    // BuildScriptArguments compares with this same text to recognise a command that the model left
    // alone.
    m_pluginCommand->SetStringAt(ACollectedStr::Collect(DefaultPluginCommand), 0);
}

KivGUIPlugin::~KivGUIPlugin() = default;

std::string KivGUIPlugin::GetDisplayName() const {
    std::string text = GetDisplayNameValue();
    return text.empty() ? std::string(GetName().GetView()) : text;
}

std::string KivGUIPlugin::GetDisplayNameValue() const {
    return TextOf(*m_displayName);
}

std::string KivGUIPlugin::GetPluginFilePath() const {
    return std::string(m_pluginFile->GetFileName().GetView());
}

bool KivGUIPlugin::IsInteractive() const {
    // An Off written in the model wins even without a script file. Left unstated, a plug-in that
    // runs only a command gets "-i", which keeps Python at its prompt after the command has
    // printed its guide.
    if (m_interactive->IsDefinedInModel())
        return m_interactive->IsOn();
    return GetPluginFilePath().empty();
}

bool KivGUIPlugin::IsRunning() {
    const std::lock_guard guard(LauncherLock());
    int exitCode = 0;
    int endSignal = 0;
    // An ended process leaves the register with this call, so its exit code has to be dealt with
    // here; the next poll no longer reports that end.
    const RunningPlugins::State state = RunningPlugins::Instance().Poll(m_pluginId, exitCode, &endSignal);
    if (state != RunningPlugins::State::Ended)
        return state == RunningPlugins::State::Running;
    // An end by the user's interrupt or a closed terminal is no failure.
    if (exitCode == 0 || endSignal == SIGINT || endSignal == SIGHUP)
        return false;
    // A negative code says that the exit status could not be read, not that the plug-in failed, so
    // it neither sets the diagnostic flag nor causes a relaunch.
    if (exitCode < 0) {
        ShowPluginError("Failed to read process exit status, plugin name: " + GetDisplayName(),
                        "GetExitCodeProcess failed", true);
        return false;
    }
    // The old value is kept because the flag changes at once. On the first failure it is false:
    // the note is added and the plug-in restarts. On a later failure it is true: the error is
    // shown without the note and the answer is false.
    const bool diagnosedBefore = m_diagnosticLaunch;
    m_diagnosticLaunch = true;
    std::string text = "The plugin " + GetDisplayNameValue() +
                       " returned a non-zero error code: " + std::to_string(static_cast<unsigned>(exitCode));
    if (!diagnosedBefore)
        text += "\n\nNOTE: The plugin will be launched again in a diagnostic way for troubleshooting "
                "purposes.";
    ShowPluginError(text, "Plugin Error", false);
    if (diagnosedBefore)
        return false;
    // Start already forces terminal and prompt through m_diagnosticLaunch; setting the switches
    // too makes them read On for other code that looks at them.
    m_console->SetOn(true);
    m_interactive->SetOn(true);
    Start();
    // A fresh poll decides, not Start's result, so a relaunch that dies at once counts as not
    // running. With the flag now set, this inner call cannot relaunch again.
    return IsRunning();
}

void KivGUIPlugin::BringToFront() {
    const pid_t process = RunningPlugins::Instance().Find(m_pluginId);
    // Zero means that no process is registered under this id.
    if (process != 0)
        ActivateWindowOfProcess(process);
}

bool KivGUIPlugin::Start() {
    // Held until the child is registered, so that two threads cannot both find the plug-in stopped
    // and each launch a process.
    const std::lock_guard guard(LauncherLock());
    // This question may itself have made the diagnostic launch; that process then satisfies the
    // request and no second one is started.
    if (IsRunning()) {
        BringToFront();
        return true;
    }
    const std::string scriptFile = GetPluginFilePath();
    const auto script = BuildScriptArguments(TextOf(*m_pluginCommand), scriptFile);
    // Asked before the wait for the service, so the answer belongs to the moment of the start and
    // not to the end of the wait.
    const bool controlHeld = IsControlKeyHeld();
    // The diagnostic launch keeps Python at its prompt after the error, so that the user can read it.
    const bool interactive = IsInteractive() || controlHeld || m_diagnosticLaunch;
    const bool inTerminal = m_console->IsOn() || m_diagnosticLaunch;

    KivlangApp* app = KivlangApp::GetApp();
    const std::string home = app != nullptr ? app->GetPluginPythonHome() : std::string();
    const std::vector<std::string> base = CurrentEnvironment();
    auto settings = PythonHomeEnvironment(home, FindPythonHomeVersion(home), FindVariable(base, "PATH"));
    // The port goes into the arguments and the token into the environment, so nothing can be
    // launched before both are known. LauncherLock stays held meanwhile, and other threads that
    // start or query plug-ins wait as well.
    const std::optional<PluginServiceAccess> service = WaitForPluginService(GetPluginServicePatience());
    if (!service) {
        LogTargets::Plugin.Error.Log(
            "Failed to start plugin: " + GetDisplayName() +
            ": the local service does not listen, so the plug-in would have no port.\n");
        return false;
    }
    // The environment carries the token because the arguments are written to the log below and
    // show up in process listings.
    settings.emplace_back(kServiceTokenVariable, service->token);
    const std::vector<std::string> environment = BuildChildEnvironment(base, settings);
    // PATH is read back from the finished child block, after the settings were merged, so python3
    // and the terminal are searched for where the child itself would look.
    const std::string searchPath = FindVariable(environment, "PATH").value_or(std::string());

    // The interpreter is the home's own, else python3 on PATH; never one beside the script.
    std::string interpreter = MakeInterpreterPath(home);
    // Only an empty home falls back to PATH. A home that lacks bin/python3 keeps its path, and
    // running it fails rather than picking another Python.
    if (interpreter.empty())
        interpreter = SearchExecutable("python3", searchPath);
    // The bare name only fills the log line: with no interpreter found, nothing is spawned below.
    std::vector<std::string> command = {interpreter.empty() ? std::string("python3") : interpreter};
    const std::vector<std::string> arguments =
        BuildPluginArguments(interactive, script, service->port, m_pluginId);
    if (inTerminal) {
        // With a terminal the command becomes terminal, "-e", interpreter and then the plug-in's
        // arguments, so the registered pid is the terminal's and not Python's. Without one the
        // plain command stays and the start goes on.
        const std::string terminal = SearchExecutable(kTerminalEmulator, searchPath);
        if (terminal.empty())
            LogTargets::Plugin.Warning.Log(std::string("No terminal emulator (") + kTerminalEmulator +
                                           ") on PATH: the plug-in " + GetDisplayName() +
                                           " runs without a console.\n");
        else
            command = {terminal, "-e", command.front()};
    }
    command.insert(command.end(), arguments.begin(), arguments.end());

    std::ostringstream listing;
    WriteArgumentList(listing, {command.begin() + 1, command.end()});
    LogTargets::Plugin.Debug.Log("Plugin exe: " + QuotedPath(command.front()) +
                                 " args-listing: " + listing.str() + "\n");
    // Stands as the reason when no interpreter was found and SpawnChild is not called; SpawnChild
    // overwrites it otherwise.
    int error = ENOENT;
    // The script "/p/x/run.py" gives the working folder "/p/x". With no script file, or one named
    // without a folder, the text is empty and the child keeps Kivano's folder.
    const pid_t child =
        interpreter.empty()
            ? 0
            : SpawnChild(command, environment,
                         scriptFile.empty() ? std::string()
                                            : std::filesystem::path(scriptFile).parent_path().string(),
                         error);
    if (child == 0) {
        LogTargets::Plugin.Error.Log("Failed to start plugin: " + std::to_string(error) + " " +
                                     std::generic_category().message(error) + "\nWith command: " +
                                     QuotedPath(command.front()) + " " + listing.str() + "\n");
        return false;
    }
    RunningPlugins::Instance().Add(m_pluginId, child);
    return true;
}

AClassOperations* KivGUIPlugin::GetClassOperations() {
    // The entries hold the address of this object and the returned table outlives the call, so all
    // three are static.
    static const CDoClassOperationFunction<KivGUIPlugin> startPlugin(&KivGUIPlugin::OnStartPlugin);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Start Plug-in", &startPlugin,
                           {ArgumentSpec("b", "blocking", "Block macro execution until GUI Plugin returns",
                                         ProgramArgOption::Text, "FALSE")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivGUIPlugin::OnStartPlugin(const ACollectedStr&, const IADataList* arguments, void*) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // An engine without a GUI callback counts as the console application, just as no engine does.
    if (engine == nullptr || !engine->HasGUICallback()) {
        KivErrorInObject_IncompleteCodedError(
            this, "Starting KivGUIPlugins using ClassOperation is not supported in the console application.",
            AUsrIO::Error)
            .Report(kConsoleMessageUnit, kConsoleMessageLine);
        return;
    }
    // Stays empty when the argument is absent, null or cannot be read as text, and empty means
    // that the macro does not wait.
    std::string blocking;
    const char* text = nullptr;
    if (arguments != nullptr && arguments->GetCount() > 0 && arguments->GetAt(0) != nullptr &&
        arguments->GetAt(0)->GetString(&text, 0) == IKivano::IADataDone && text != nullptr)
        blocking = text;
    if (Start())
        WatchStartedPlugins();
    // Reached whatever Start answered; "true" and "True" count like "TRUE".
    if (StrCompareNoCase(blocking, "TRUE") == 0)
        engine->SetActivePlugin(m_pluginId);
}
