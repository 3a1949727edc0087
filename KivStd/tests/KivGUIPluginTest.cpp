// GUI plug-in objects of models loaded through the standard application: their members and
// defaults, documentation, plug-in ids, display names, class operations, the console's answer to
// "Start Plug-in", and the register of running plug-in processes.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/PluginLauncher.h"
#include "KivGUIPlugin/PluginServiceRecord.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/MemberDocTable.h"
#include "Kivlang/Parser/AData.h"
#include "core/CrashHandler.h"
#include "core/Ripemd160.h"
#include "core/tests/Eventually.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; StartChild passes it on so that the child
// inherits the environment of the test run.
extern char** environ;

namespace {

using stdapptest::StdAppTest;

// Base for both groups of tests here: a lookup by path that checks the class, and short-lived
// child processes that stand for plug-ins without starting Python.
class KivGUIPluginTest : public StdAppTest {
protected:
    // Paths leave out the root, so "Tools.Plotter" finds Main.Tools.Plotter. Null means either
    // that nothing lies at the path or that the object is of another class; the runtime class
    // check has to come before the cast. Tests that use the result unchecked rely on their model
    // holding the plug-in.
    KivGUIPlugin* Plugin(const char* path) {
        KivObject* object = Find(path);
        return object != nullptr && object->IsDerivedFrom(KivGUIPlugin::GetRuntimeClass())
                   ? static_cast<KivGUIPlugin*>(object)
                   : nullptr;
    }
    // A child process running `seconds` of sleep, or exiting at once with `exitCode` when seconds is 0.
    static pid_t StartChild(int seconds, int exitCode = 0) {
        // With "exec" the shell turns into sleep, so the returned pid is that of sleep itself and
        // a signal sent to it ends the whole child. Without it the signal could end the shell and
        // leave sleep running.
        const std::string script =
            seconds > 0 ? "exec sleep " + std::to_string(seconds) : "exit " + std::to_string(exitCode);
        // posix_spawn wants an array ended by null whose pointers are not const, hence the cast.
        // The strings stay valid because `script` lives until the call returns.
        const char* arguments[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t child = 0;
        // posix_spawn returns the error number instead of setting errno. A failure becomes pid 0,
        // which callers catch with ASSERT_GT before they signal or register the process.
        if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ) !=
            0)
            return 0;
        return child;
    }
};

TEST_F(KivGUIPluginTest, MembersDefaultsAndDocumentation) {
    // The returned optional holds a value only when loading went wrong, so an empty one is the
    // success; the log text then explains a failure.
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value()) << log.Text();
    KivGUIPlugin* viewer = Plugin("Viewer");
    ASSERT_NE(viewer, nullptr);

    // One expected row per member. Rows are compared by position, so their order is part of what
    // is checked.
    struct Member {
        const char* name;
        const char* className;
        InitDemand demand;
        EvalMoment moment;
    };
    const Member members[] = {
        {"PluginFile", "KivFileVar", InitDemand::Optional, EvalMoment::Const},
        {"PluginCommand", "KivStringVar", InitDemand::Optional, EvalMoment::Const},
        {"DisplayName", "KivStringVar", InitDemand::Obligatory, EvalMoment::Const},
        {"ToolTip", "KivStringVar", InitDemand::Obligatory, EvalMoment::Const},
        {"Extra", "KivStringVar", InitDemand::Optional, EvalMoment::RuntimeVar},
        {"Console", "KivSwitchVar", InitDemand::Optional, EvalMoment::RuntimeVar},
        {"Interactive", "KivSwitchVar", InitDemand::Optional, EvalMoment::RuntimeVar},
        {"ExcludeFromToolBar", "KivSwitchVar", InitDemand::Optional, EvalMoment::Const},
        {"ShowToolbarIconOnly", "KivSwitchVar", InitDemand::Optional, EvalMoment::Const},
    };
    // Has to be fatal: the loop below indexes the member list by the rows of the table and would
    // read past its end if a member were gone.
    ASSERT_EQ(viewer->GetMembers().size(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        const KivObject* member = viewer->GetMembers()[i];
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(member->GetName().GetView(), members[i].name);
        EXPECT_EQ(member->GetDynamicRuntimeClass()->GetClassName(), members[i].className);
        EXPECT_EQ(member->GetMemberSpec().GetInitDemand(), members[i].demand);
        EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), members[i].moment);
        EXPECT_EQ(member->GetMemberSpec().GetAccess(), AccessLevel::Normal);
    }

    // Only the texts the model gives: the command, the switches and the file keep their defaults.
    EXPECT_EQ(std::string(viewer->GetPluginCommand().GetStringAt(0).GetView()), DefaultPluginCommand);
    // The length guards the parts of the command that the two text checks below do not look at; a
    // change to the default command has to be carried over to this number.
    EXPECT_EQ(DefaultPluginCommand.size(), 397u);
    EXPECT_TRUE(
        DefaultPluginCommand.starts_with("import sys;print(f'''Lauched new interface on port:{sys.argv[2]}"));
    // The doubled backslash stands for a backslash and an "n" in the command itself, so it is
    // Python, not C++, that turns it into a line break.
    EXPECT_NE(DefaultPluginCommand.find("Connection({sys.argv[2]}, {sys.argv[4]})\\n >>> max_mus"),
              std::string::npos);
    // A switch the model leaves out still holds one element, and that element reads as off.
    for (KivSwitchVar* flag : {&viewer->GetConsole(), &viewer->GetInteractive(),
                               &viewer->GetExcludeFromToolBar(), &viewer->GetShowToolbarIconOnly()}) {
        SCOPED_TRACE(flag->GetName().GetView());
        ASSERT_EQ(flag->GetData()->GetCount(), 1);
        EXPECT_FALSE(flag->IsOn());
    }
    EXPECT_EQ(viewer->GetPluginFilePath(), "");
    // Interactive reads off above, yet the answer is true: the model gives neither the switch nor
    // a file, and a plug-in without a file is interactive by default. The switch counts only once
    // the model sets it.
    EXPECT_TRUE(viewer->IsInteractive());
    EXPECT_FALSE(viewer->IsDiagnosticLaunch());

    const KivRuntimeClass* descriptor = KivGUIPlugin::GetRuntimeClass();
    EXPECT_EQ(descriptor->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(descriptor->GetBaseClass(), KivFolder::GetRuntimeClass());
    const MemberDocTable& docs = GetMemberDocTable("KivGUIPlugin");
    std::vector<std::string> documented;
    for (int i = 0; i < docs.count; ++i)
        documented.emplace_back(docs.entries[i].GetName());
    // Eight of the nine members are documented, in an order of their own: ToolTip comes after
    // Interactive here but fourth among the members. PluginCommand has no entry, which is why
    // looking it up below gives an empty text.
    EXPECT_EQ(documented,
              (std::vector<std::string>{"PluginFile", "DisplayName", "Extra", "Console", "Interactive",
                                        "ToolTip", "ExcludeFromToolBar", "ShowToolbarIconOnly"}));
    EXPECT_EQ(descriptor->FindMemberDocumentation("DisplayName", KivMemberDocKind::Member),
              "The displayed name of the plugin.");
    EXPECT_EQ(descriptor->FindMemberDocumentation("PluginCommand", KivMemberDocKind::Member), "");
}

TEST_F(KivGUIPluginTest, DisplayNameFileAndInteractiveFollowTheModel) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value()) << log.Text();
    KivGUIPlugin* viewer = Plugin("Viewer");
    KivGUIPlugin* plotter = Plugin("Tools.Plotter");
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(plotter, nullptr);
    EXPECT_EQ(viewer->GetDisplayName(), "Model viewer");
    EXPECT_EQ(viewer->GetDisplayNameValue(), "Model viewer");
    // An empty DisplayName falls back to the object's own name.
    EXPECT_EQ(plotter->GetDisplayName(), "Plotter");
    // The raw value stays empty; only GetDisplayName puts the object's name in its place.
    EXPECT_EQ(plotter->GetDisplayNameValue(), "");
    // The file is found beside the model file; Interactive given Off in the model wins.
    EXPECT_EQ(plotter->GetPluginFilePath(), (folder / "plotter.py").string());
    EXPECT_FALSE(plotter->IsInteractive());
}

TEST_F(KivGUIPluginTest, InteractiveDefaultsToWhetherAFileIsGiven) {
    // Each plug-in takes one branch. Command has no file and would be interactive by default, so
    // its Off must win; Script has a file and no switch, so it is not interactive; Debug has a
    // file too, but its On overrides that.
    filetest::WriteFile(
        folder / "modes.kiv",
        "Main = {\n"
        "  KivGUIPlugin Command = { DisplayName = \"\"; ToolTip = \"\"; Interactive = Off; };\n"
        "  KivGUIPlugin Script = { DisplayName = \"\"; ToolTip = \"\"; PluginFile = \"s.py\"; };\n"
        "  KivGUIPlugin Debug = { DisplayName = \"\"; ToolTip = \"\"; PluginFile = \"s.py\"; "
        "Interactive = On; };\n"
        "};\n");
    ASSERT_FALSE(Load((folder / "modes.kiv").string()).has_value()) << log.Text();
    struct Case {
        const char* path;
        bool interactive;
    };
    for (const Case& c : {Case{"Command", false}, Case{"Script", false}, Case{"Debug", true}}) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(Plugin(c.path), nullptr);
        EXPECT_EQ(Plugin(c.path)->IsInteractive(), c.interactive);
    }
}

TEST_F(KivGUIPluginTest, PluginIdIsTheDigestOfMainFileAndCompleteName) {
    // Two copies of one text that differ only in where they lie, so a difference between their ids
    // can come from the path alone.
    const std::string first = CopyFixture("plugins.kiv", "a");
    const std::string second = CopyFixture("plugins.kiv", "b");

    ASSERT_FALSE(Load(first).has_value()) << log.Text();
    const std::string viewerId = Plugin("Viewer")->GetPluginId();
    const std::string plotterId = Plugin("Tools.Plotter")->GetPluginId();
    // Path and complete name are joined without a separator and the name includes the root "Main".
    // Changing either part changes the id, and with it the key under which a running process is
    // registered.
    EXPECT_EQ(viewerId, Ripemd160Hex(first + "Main.Viewer"));
    EXPECT_EQ(plotterId, Ripemd160Hex(first + "Main.Tools.Plotter"));
    EXPECT_EQ(Plugin("Viewer")->GetMainFileText(), first);
    // The application lists the ids in the order of the model, with the nested Plotter after
    // Viewer.
    EXPECT_EQ(app->GetGUIPluginIds(), (std::vector<std::string>{viewerId, plotterId}));

    // The same file again gives the same ids; the same text in another file gives others.
    Close();
    ASSERT_FALSE(Load(first).has_value());
    EXPECT_EQ(Plugin("Viewer")->GetPluginId(), viewerId);
    Close();
    ASSERT_FALSE(Load(second).has_value());
    EXPECT_NE(Plugin("Viewer")->GetPluginId(), viewerId);
    EXPECT_EQ(Plugin("Viewer")->GetPluginId(), Ripemd160Hex(second + "Main.Viewer"));
}

TEST_F(KivGUIPluginTest, ClassOperationsEndWithStartPlugin) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value());
    AClassOperations* operations = Plugin("Viewer")->GetClassOperations();
    AClassOperations* folderOperations = Find("Tools")->GetClassOperations();
    // Fatal, because the loop below reads both lists by the same index. The operations of a folder
    // come first and unchanged; the plug-in class adds exactly one behind them.
    ASSERT_EQ(operations->GetCount(), folderOperations->GetCount() + 1);
    for (int i = 0; i < folderOperations->GetCount(); ++i)
        EXPECT_EQ(operations->GetAt(i)->name->GetView(), folderOperations->GetAt(i)->name->GetView());
    const ClassOperationEntry& start = *operations->GetAt(operations->GetCount() - 1);
    EXPECT_EQ(start.name->GetView(), "Start Plug-in");
    EXPECT_EQ(start.enabled, 1);
    ASSERT_EQ(start.GetArguments().size(), 1u);
    const ArgumentSpec& blocking = start.GetArguments()[0];
    EXPECT_EQ(blocking.shortName.GetView(), "b");
    EXPECT_EQ(blocking.longName.GetView(), "blocking");
    EXPECT_EQ(blocking.description.GetView(), "Block macro execution until GUI Plugin returns");
    EXPECT_EQ(blocking.type, 1);
    EXPECT_EQ(blocking.valueHint.GetView(), "FALSE");
}

TEST_F(KivGUIPluginTest, StartPluginInTheConsoleReportsAnErrorAndStartsNothing) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value());
    KivGUIPlugin* viewer = Plugin("Viewer");
    IADataList arguments(1);
    auto text = std::make_unique<AStringData>();
    // An empty list of dimensions makes the data a scalar, so there is just the element at index 0
    // to fill from the text.
    text->SetDimensions(std::vector<int32_t>{});
    text->ElementFromText("TRUE", 0);
    arguments.SetAt(0, std::move(text));
    // The argument asks for a blocking start, which makes no difference here: the console refuses
    // before any process exists.
    viewer->RunClassOperation(ACollectedStr::Collect("Start Plug-in"), &arguments, nullptr);
    const std::string logged = log.Text();
    EXPECT_NE(logged.find(
                  "Starting KivGUIPlugins using ClassOperation is not supported in the console application."),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("ERROR(OBJ1)"), std::string::npos) << logged;
    // Makes sure that the one refusal is logged and not a message about a failed launch as well.
    EXPECT_EQ(logged.find("cannot be started"), std::string::npos) << logged;
    // Find gives 0 for an id that has no registered process.
    EXPECT_EQ(RunningPlugins::Instance().Find(viewer->GetPluginId()), 0);
}

TEST_F(KivGUIPluginTest, RunningPluginsFollowTheirProcesses) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value());
    KivGUIPlugin* viewer = Plugin("Viewer");
    KivGUIPlugin* plotter = Plugin("Tools.Plotter");
    // One instance serves the whole test program and outlives the model, so the entries added here
    // must be gone at the end. Poll and IsRunning remove them once they see that the process has
    // ended.
    RunningPlugins& running = RunningPlugins::Instance();

    // A running process: the plug-in runs, the application finds it active, a second entry for
    // the id is refused, and Start does not start it again.
    const pid_t sleeper = StartChild(30);
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(running.Add(viewer->GetPluginId(), sleeper));
    // The id alone decides the refusal, so this pid need not belong to a process. The first entry
    // stays as it was, as the Poll below shows.
    EXPECT_FALSE(running.Add(viewer->GetPluginId(), sleeper + 1));
    EXPECT_TRUE(viewer->IsRunning());
    EXPECT_TRUE(app->IsGUIPluginActive(viewer->GetPluginId()));
    // True means that the plug-in runs, not that a process was started by this call.
    EXPECT_TRUE(viewer->Start());
    EXPECT_FALSE(plotter->IsRunning());

    // Once it has ended, the first question removes it; a normal end sets no diagnostic launch.
    kill(sleeper, SIGTERM);
    int exitCode = 0;
    RunningPlugins::State state = RunningPlugins::State::Running;
    // A signal takes effect some time after kill returns and Poll does not wait, so it is asked
    // again until the state changes. The last answer is kept in `state`, because the call that
    // sees the end also removes the entry.
    kiv_test::Eventually([&] {
        state = running.Poll(viewer->GetPluginId(), exitCode);
        return state != RunningPlugins::State::Running;
    });
    EXPECT_EQ(state, RunningPlugins::State::Ended);
    // An end by signal is reported the way shells do it, as 128 plus the signal number: SIGTERM is
    // 15, so 143.
    EXPECT_EQ(exitCode, 128 + SIGTERM);
    EXPECT_EQ(running.Find(viewer->GetPluginId()), 0);
    EXPECT_FALSE(app->IsGUIPluginActive(viewer->GetPluginId()));

    // A process that ended with an error marks the plug-in for a diagnostic launch.
    const pid_t failing = StartChild(0, 3);
    ASSERT_GT(failing, 0);
    siginfo_t ended{};
    // WNOWAIT waits for the end but leaves the exit status to be collected. Without it the
    // register could no longer learn the code 3; without waiting at all, IsRunning might still
    // find the process alive.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(failing), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_TRUE(running.Add(plotter->GetPluginId(), failing));
    std::vector<std::string> shown;
    // The hook refers to the local `shown`, so it has to be taken out again before this function
    // returns.
    InstallDisplayLastErrorHook(
        [&](const std::string& text, const std::string&, bool) { shown.push_back(text); });
    // Seeing the failed end makes IsRunning start the plug-in again. With the service withdrawn
    // and no patience that second start gives up at once, so no real child is left behind.
    WithdrawPluginService();
    SetPluginServicePatience(std::chrono::milliseconds(0));
    EXPECT_FALSE(plotter->IsRunning());
    // The patience is a setting shared by the whole program; left at zero it would make later
    // starts give up at once.
    SetPluginServicePatience(std::chrono::seconds(5));
    InstallDisplayLastErrorHook(nullptr);
    // The failed end and the failed second start together show one message; the trouble with the
    // second start goes to the log.
    EXPECT_EQ(shown.size(), 1U);
    EXPECT_NE(log.Text().find("Failed to start plugin: "), std::string::npos);
    // The mark stays although the diagnostic launch could not be made.
    EXPECT_TRUE(plotter->IsDiagnosticLaunch());
    EXPECT_EQ(running.Find(plotter->GetPluginId()), 0);
}

// Starts of real python3 children: the service's port and token are published, DisplayLastError
// is recorded, and a folder with a stand-in terminal emulator (it records its arguments and runs
// the command after "-e", without input) comes first on PATH. Every child is ended at the end.
class PluginStartTest : public KivGUIPluginTest {
protected:
    void SetUp() override {
        KivGUIPluginTest::SetUp();
        // None of the scripts in these tests makes a connection, so publishing the values is
        // enough and no service has to run.
        PublishPluginService(4711, kToken);
        InstallDisplayLastErrorHook([this](const std::string& text, const std::string& caption, bool) {
            shown.push_back({caption, text});
        });
        // getenv gives null for a variable that is not set, and a string must not be built from
        // null. The copy is needed because SetPath replaces the value the pointer refers to.
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        std::filesystem::create_directories(folder / "bin");
        // "shift" drops the "-e". "exec" then makes the command take over the registered pid, so
        // that its exit code is the one collected. Reading from /dev/null ends an interpreter
        // started with -i, which would otherwise wait at its prompt and block WaitForEnd.
        WriteExecutable(folder / "bin" / kTerminalEmulator, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                                                (folder / "terminal.txt").string() +
                                                                "\"\nshift\nexec \"$@\" < /dev/null\n");
        // Coming first, the folder hides an emulator installed on the machine; the rest of PATH is
        // still needed to find python3.
        SetPath((folder / "bin").string() + ":" + savedPath);
    }
    void TearDown() override {
        // The children go first, without a grace period, while the folder and settings they use
        // still exist. After that the steps of SetUp are undone in reverse order.
        RunningPlugins::Instance().EndAll(std::chrono::milliseconds(0));
        SetPath(savedPath);
        InstallDisplayLastErrorHook(nullptr);
        // Also runs after a test that has already withdrawn the service, so withdrawing twice has
        // to be allowed.
        WithdrawPluginService();
        KivGUIPluginTest::TearDown();
    }
    // Changes the environment of the whole test program, not just of the children, which is why
    // TearDown puts the old value back.
    static void SetPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    static void WriteExecutable(const std::filesystem::path& path, const std::string& text) {
        // The stream is a temporary and closes at the end of the statement. That matters because
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    static std::string ReadText(const std::filesystem::path& path) {
        // A file that cannot be opened gives an empty text, so a missing output shows up as a
        // failed comparison in the caller.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the plug-in's registered process has ended, leaving it to be collected.
    static void WaitForEnd(const KivGUIPlugin& plugin) {
        const pid_t process = RunningPlugins::Instance().Find(plugin.GetPluginId());
        // A fatal assertion leaves only this helper; the calling test goes on.
        ASSERT_GT(process, 0);
        siginfo_t ended{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process), &ended, WEXITED | WNOWAIT), 0);
    }
    // A model of plug-ins whose scripts lie in the folder "plugins"; `head` goes before "Main".
    void LoadPlugins(const std::string& head = "") {
        std::filesystem::create_directories(folder / "plugins");
        // The script records its arguments, working folder and environment, then exits with the
        // code its name ends in ("fail" exits 1 at once, past Python's -i).
        WriteExecutable(
            folder / "plugins" / "echo.py",
            "import json,os,sys\n"
            "out={'argv':sys.argv,'cwd':os.getcwd(),'token':os.environ.get('KIVANO_SERVICE_TOKEN'),"
            "'home':os.environ.get('PYTHONHOME')}\n"
            "open('echo.tmp','w').write(json.dumps(out))\nos.rename('echo.tmp','echo.json')\n");
        WriteExecutable(folder / "plugins" / "fail.py", "import os\nos._exit(1)\n");
        // An interpreter beside the scripts is never run.
        WriteExecutable(folder / "plugins" / "python3",
                        "#!/bin/sh\ntouch \"" + (folder / "beside-ran").string() + "\"\n");
        // Each plug-in stands for one way to start: a script that succeeds, one that fails, a
        // script with a command beside it, and a script with Console on. The raw string has its
        // own delimiter so that the quotes of the model text need no escapes.
        ASSERT_FALSE(LoadText("main.kiv", head + R"kiv(Main = {
  KivGUIPlugin Echo = { DisplayName = "Echo"; ToolTip = ""; PluginFile = "plugins/echo.py"; };
  KivGUIPlugin Fail = { DisplayName = "Fail"; ToolTip = ""; PluginFile = "plugins/fail.py"; };
  KivGUIPlugin Both = { DisplayName = ""; ToolTip = ""; PluginFile = "plugins/echo.py"; PluginCommand = "print(1)";
    };
    KivGUIPlugin Shown = { DisplayName = "";
    ToolTip = "";
    PluginFile = "plugins/echo.py";
    Console = On;
};
};
)kiv")
                         .has_value());
    }

    // Tests look for it in the environment of the child, where it must arrive, and in the log,
    // where it must not appear.
    static constexpr const char* kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // One call of the display hook; its third argument is not kept.
    struct Shown {
        std::string caption;
        std::string text;
    };
    std::vector<Shown> shown;
    std::string savedPath;
};

TEST_F(PluginStartTest, AScriptRunsWithPortIdAndTokenInItsOwnEnvironment) {
    LoadPlugins();
    KivGUIPlugin* echo = Plugin("Echo");
    const char* homeBefore = std::getenv("PYTHONHOME");
    ASSERT_TRUE(echo->Start());
    const pid_t first = RunningPlugins::Instance().Find(echo->GetPluginId());
    EXPECT_GT(first, 0);
    WaitForEnd(*echo);
    // The script writes to a relative name, so finding the file here already shows the working
    // folder of the child. It is renamed into place when finished, so it is never seen half
    // written.
    const std::string out = ReadText(folder / "plugins" / "echo.json");
    const std::string script = (folder / "plugins" / "echo.py").string();
    // The spaces after comma and colon are those json.dumps puts in by default.
    EXPECT_NE(out.find("\"argv\": [\"" + script + "\", \"-p\", \"4711\", \"-id\", \"" + echo->GetPluginId() +
                       "\"]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"cwd\": \"" + (folder / "plugins").string() + "\""), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\"token\": \"") + kToken + "\""), std::string::npos) << out;
    // Compares the two pointers, not the texts, so a variable that was not set must still be
    // unset. Variables meant for the child must not be set in the application itself.
    EXPECT_EQ(std::getenv("PYTHONHOME"), homeBefore);
    // The child works in the folder that holds this other python3, so the file would exist if the
    // interpreter were looked up there.
    EXPECT_FALSE(std::filesystem::exists(folder / "beside-ran"));
    EXPECT_NE(log.Text().find("Plugin exe: \""), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("args-listing: ['" + script + "', '-p', '4711', '-id', '" +
                              echo->GetPluginId() + "']"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find(kToken), std::string::npos);
    EXPECT_EQ(ReadText("/proc/" + std::to_string(first) + "/cmdline").find(kToken), std::string::npos);
    // Ended with 0: nothing shown, and the next start makes a new process.
    EXPECT_FALSE(echo->IsRunning());
    EXPECT_TRUE(shown.empty());
    std::filesystem::remove(folder / "plugins" / "echo.json");
    ASSERT_TRUE(echo->Start());
    EXPECT_NE(RunningPlugins::Instance().Find(echo->GetPluginId()), 0);
    // Echo has Console off, so its starts must not go through the terminal emulator.
    EXPECT_FALSE(std::filesystem::exists(folder / "terminal.txt"));
}

TEST_F(PluginStartTest, ARunningPluginIsNotStartedTwice) {
    LoadPlugins();
    KivGUIPlugin* echo = Plugin("Echo");
    std::vector<pid_t> activated;
    // Records which process the launcher asks to bring to the front. It refers to a local vector
    // and is therefore removed right after the start.
    InstallWindowActivation([&](pid_t process) { activated.push_back(process); });
    // A sleeping child stands for the running plug-in.
    int error = 0;
    const pid_t sleeper = SpawnChild({"/bin/sh", "-c", "exec sleep 3600"}, CurrentEnvironment(), "", error);
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(RunningPlugins::Instance().Add(echo->GetPluginId(), sleeper));
    EXPECT_TRUE(echo->Start());
    InstallWindowActivation(nullptr);
    EXPECT_EQ(RunningPlugins::Instance().Find(echo->GetPluginId()), sleeper);
    // Instead of starting a second process, Start activates the window of the registered one.
    EXPECT_EQ(activated, std::vector<pid_t>{sleeper});
    // This line is logged for each launch, so a count of zero shows that none was tried.
    EXPECT_EQ(log.Count("Plugin exe: "), 0);
    // Ended by SIGINT: no failure, nothing shown.
    kill(sleeper, SIGINT);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(sleeper), &ended, WEXITED | WNOWAIT), 0);
    // By the rule of 128 plus the signal number this end would read as 130, which is not zero; an
    // interrupt must still not count as a failure.
    EXPECT_FALSE(echo->IsRunning());
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(echo->IsDiagnosticLaunch());
}

TEST_F(PluginStartTest, AFailingPluginIsShownAndRelaunchedOnceInTheTerminal) {
    LoadPlugins();
    KivGUIPlugin* fail = Plugin("Fail");
    ASSERT_TRUE(fail->Start());
    WaitForEnd(*fail);
    // Called for its effect: it collects the exit code, shows the error, turns on the diagnostic
    // mode and starts the plug-in again. The answer is not checked because the new process may or
    // may not have ended by then.
    fail->IsRunning();
    // At least one, not exactly one, since the second launch may already have failed and been
    // shown too.
    ASSERT_GE(shown.size(), 1U);
    EXPECT_EQ(shown[0].caption, "Plugin Error");
    EXPECT_EQ(shown[0].text,
              "The plugin Fail returned a non-zero error code: 1\n\nNOTE: The plugin will be launched "
              "again in a diagnostic way for troubleshooting purposes.");
    EXPECT_TRUE(fail->IsDiagnosticLaunch());
    // The diagnostic mode works through the plug-in's own switches: Console brings in the terminal
    // and Interactive adds the -i.
    EXPECT_TRUE(fail->GetConsole().IsOn());
    EXPECT_TRUE(fail->GetInteractive().IsOn());
    // The re-launch failed too: shown again without the note, and nothing more is started.
    if (RunningPlugins::Instance().Find(fail->GetPluginId()) != 0) {
        WaitForEnd(*fail);
        EXPECT_FALSE(fail->IsRunning());
    }
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[1].text, "The plugin Fail returned a non-zero error code: 1");
    // The diagnostic mark is what ends the chain: a failure with the mark set is shown but starts
    // nothing more.
    EXPECT_EQ(RunningPlugins::Instance().Find(fail->GetPluginId()), 0);
    const std::string terminal = ReadText(folder / "terminal.txt");
    // Looked up on the same PATH that SetUp made, so the expected path fits whatever python3 the
    // machine has.
    const std::string python = SearchExecutable("python3", (folder / "bin").string() + ":" + savedPath);
    // One argument per line, as the emulator got them. The first launch ran without it, so the
    // file describes the second one, with -i in front of the script.
    EXPECT_EQ(terminal, "-e\n" + python + "\n-i\n" + (folder / "plugins" / "fail.py").string() +
                            "\n-p\n4711\n-id\n" + fail->GetPluginId() + "\n");
    EXPECT_EQ(log.Count("Plugin exe: "), 2);
}

TEST_F(PluginStartTest, ACommandBesideAScriptIsIgnoredAndConsoleUsesTheTerminal) {
    LoadPlugins();
    ASSERT_TRUE(Plugin("Both")->Start());
    EXPECT_EQ(log.Count("Only one of command or script file can be used. Command will be ignored."), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "terminal.txt"));
    ASSERT_TRUE(Plugin("Shown")->Start());
    WaitForEnd(*Plugin("Shown"));
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the option.
    EXPECT_EQ(ReadText(folder / "terminal.txt").rfind("-e\n", 0), 0U);
    // Without a terminal emulator on PATH the plug-in runs directly, with a warning.
    RunningPlugins::Instance().EndAll(std::chrono::milliseconds(0));
    SetPath(savedPath);
    // Removed so that the check at the end speaks of the coming start alone.
    std::filesystem::remove(folder / "terminal.txt");
    ASSERT_TRUE(Plugin("Shown")->Start());
    EXPECT_EQ(log.Count("No terminal emulator (x-terminal-emulator) on PATH"), 1);
    WaitForEnd(*Plugin("Shown"));
    EXPECT_FALSE(std::filesystem::exists(folder / "terminal.txt"));
}

TEST_F(PluginStartTest, ThePluginPythonHomesInterpreterRunsWithTheHomesVariables) {
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home / "bin");
    // The library paths expected below are built from this version folder, so it has to exist
    // before the start.
    std::filesystem::create_directories(home / "lib" / "python3.11");
    // Takes the place of an interpreter: it records its arguments and environment and never runs
    // the script. The environment file is moved into place last, so it is complete once it exists.
    WriteExecutable(home / "bin" / "python3",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (folder / "args.tmp").string() +
                        "\"\nenv > \"" + (folder / "env.tmp").string() + "\"\nmv \"" +
                        (folder / "env.tmp").string() + "\" \"" + (folder / "env.txt").string() + "\"\n");
    // The line has to stand before "Main", which is what the `head` parameter is for.
    LoadPlugins("#path KIVANO_PATH_PLUGINPYTHONHOME \"" + home.string() + "\"\n");
    ASSERT_EQ(app->GetPluginPythonHome(), home.string());
    const char* homeBefore = std::getenv("PYTHONHOME");
    const std::string pathBefore = std::getenv("PATH");
    KivGUIPlugin* echo = Plugin("Echo");
    ASSERT_TRUE(echo->Start());
    WaitForEnd(*echo);
    const std::string environment = ReadText(folder / "env.txt");
    const std::string library = home.string() + "/lib/python3.11";
    // The line break at the end of each item makes the value match to its end, so nothing may
    // follow it. The bin folder of the home goes behind the existing PATH, not in front.
    for (const std::string& item :
         {"PYTHONHOME=" + home.string() + "\n",
          "PYTHONPATH=" + library + ":" + library + "/lib-dynload:" + library + "/site-packages\n",
          "PATH=" + pathBefore + ":" + home.string() + "/bin\n",
          std::string("KIVANO_SERVICE_TOKEN=") + kToken + "\n"})
        EXPECT_NE(environment.find(item), std::string::npos) << item << environment;
    EXPECT_EQ(std::getenv("PYTHONHOME"), homeBefore);
    EXPECT_EQ(std::getenv("PATH"), pathBefore);
    // The interpreter of the home is taken although its folder comes last on the PATH of the
    // child.
    EXPECT_NE(log.Text().find("Plugin exe: \"" + home.string() + "/bin/python3\""), std::string::npos);
}

TEST_F(PluginStartTest, WithoutAnInterpreterOrAServiceNothingStarts) {
    LoadPlugins();
    KivGUIPlugin* echo = Plugin("Echo");
    const std::filesystem::path empty = folder / "empty-bin";
    std::filesystem::create_directories(empty);
    // Only an empty folder is left on PATH, so the search for python3 must fail.
    SetPath(empty.string());
    EXPECT_FALSE(echo->Start());
    // 2 is ENOENT, followed by the system's text for it.
    EXPECT_NE(log.Text().find("Failed to start plugin: 2 No such file or directory"), std::string::npos);
    // The name was not resolved to a path, so the message shows it bare.
    EXPECT_NE(log.Text().find("With command: \"python3\" ['"), std::string::npos) << log.Text();
    EXPECT_EQ(RunningPlugins::Instance().Find(echo->GetPluginId()), 0);
    SetPath(savedPath);
    // No service listens: no port to pass, nothing starts.
    WithdrawPluginService();
    // With no patience Start gives up at once instead of waiting for a service to appear.
    SetPluginServicePatience(std::chrono::milliseconds(0));
    EXPECT_FALSE(echo->Start());
    // TearDown does not reset the patience, so it has to be done here.
    SetPluginServicePatience(std::chrono::seconds(5));
    EXPECT_NE(log.Text().find("the local service does not listen"), std::string::npos);
    EXPECT_EQ(RunningPlugins::Instance().Find(echo->GetPluginId()), 0);
}

} // namespace
