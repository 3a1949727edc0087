// GUI plug-in objects of models loaded through the standard application: their members and
// defaults, documentation, plug-in ids, display names, class operations, the console's answer to
// "Start Plug-in", and the register of running plug-in processes.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/MemberDocTable.h"
#include "Kivlang/Parser/AData.h"
#include "core/Ripemd160.h"
#include "core/tests/Eventually.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using stdapptest::StdAppTest;

class KivGUIPluginTest : public StdAppTest {
protected:
    KivGUIPlugin* Plugin(const char* path) {
        KivObject* object = Find(path);
        return object != nullptr && object->IsDerivedFrom(KivGUIPlugin::GetRuntimeClass())
                   ? static_cast<KivGUIPlugin*>(object)
                   : nullptr;
    }
    // A child process running `seconds` of sleep, or exiting at once with `exitCode` when seconds is 0.
    static pid_t StartChild(int seconds, int exitCode = 0) {
        const std::string script =
            seconds > 0 ? "exec sleep " + std::to_string(seconds) : "exit " + std::to_string(exitCode);
        const char* arguments[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ) !=
            0)
            return 0;
        return child;
    }
};

TEST_F(KivGUIPluginTest, MembersDefaultsAndDocumentation) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value()) << log.Text();
    KivGUIPlugin* viewer = Plugin("Viewer");
    ASSERT_NE(viewer, nullptr);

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
    EXPECT_EQ(DefaultPluginCommand.size(), 397u);
    EXPECT_TRUE(
        DefaultPluginCommand.starts_with("import sys;print(f'''Lauched new interface on port:{sys.argv[2]}"));
    EXPECT_NE(DefaultPluginCommand.find("Connection({sys.argv[2]}, {sys.argv[4]})\\n >>> max_mus"),
              std::string::npos);
    for (KivSwitchVar* flag : {&viewer->GetConsole(), &viewer->GetInteractive(),
                               &viewer->GetExcludeFromToolBar(), &viewer->GetShowToolbarIconOnly()}) {
        SCOPED_TRACE(flag->GetName().GetView());
        ASSERT_EQ(flag->GetData()->GetCount(), 1);
        EXPECT_FALSE(flag->IsOn());
    }
    EXPECT_EQ(viewer->GetPluginFilePath(), "");
    EXPECT_TRUE(viewer->IsInteractive());
    EXPECT_FALSE(viewer->IsDiagnosticLaunch());

    const KivRuntimeClass* descriptor = KivGUIPlugin::GetRuntimeClass();
    EXPECT_EQ(descriptor->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(descriptor->GetBaseClass(), KivFolder::GetRuntimeClass());
    const MemberDocTable& docs = GetMemberDocTable("KivGUIPlugin");
    std::vector<std::string> documented;
    for (int i = 0; i < docs.count; ++i)
        documented.emplace_back(docs.entries[i].GetName());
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
    EXPECT_EQ(plotter->GetDisplayNameValue(), "");
    // The file is found beside the model file; Interactive given Off in the model wins.
    EXPECT_EQ(plotter->GetPluginFilePath(), (folder / "plotter.py").string());
    EXPECT_FALSE(plotter->IsInteractive());
}

TEST_F(KivGUIPluginTest, InteractiveDefaultsToWhetherAFileIsGiven) {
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
    const std::string first = CopyFixture("plugins.kiv", "a");
    const std::string second = CopyFixture("plugins.kiv", "b");

    ASSERT_FALSE(Load(first).has_value()) << log.Text();
    const std::string viewerId = Plugin("Viewer")->GetPluginId();
    const std::string plotterId = Plugin("Tools.Plotter")->GetPluginId();
    EXPECT_EQ(viewerId, Ripemd160Hex(first + "Main.Viewer"));
    EXPECT_EQ(plotterId, Ripemd160Hex(first + "Main.Tools.Plotter"));
    EXPECT_EQ(Plugin("Viewer")->GetMainFileText(), first);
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
    text->SetDimensions(std::vector<int32_t>{});
    text->ElementFromText("TRUE", 0);
    arguments.SetAt(0, std::move(text));
    viewer->RunClassOperation(ACollectedStr::Collect("Start Plug-in"), &arguments, nullptr);
    const std::string logged = log.Text();
    EXPECT_NE(logged.find(
                  "Starting KivGUIPlugins using ClassOperation is not supported in the console application."),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("ERROR(OBJ1)"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("cannot be started"), std::string::npos) << logged;
    EXPECT_EQ(RunningPlugins::Instance().Find(viewer->GetPluginId()), 0);
}

TEST_F(KivGUIPluginTest, StartWithoutLauncherIsReportedAndAnswersFalse) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value());
    KivGUIPlugin* viewer = Plugin("Viewer");
    EXPECT_FALSE(viewer->Start());
    EXPECT_NE(log.Text().find("GUI plug-in 'Model viewer' cannot be started"), std::string::npos)
        << log.Text();
    EXPECT_FALSE(viewer->IsRunning());
}

TEST_F(KivGUIPluginTest, RunningPluginsFollowTheirProcesses) {
    ASSERT_FALSE(Load(CopyFixture("plugins.kiv")).has_value());
    KivGUIPlugin* viewer = Plugin("Viewer");
    KivGUIPlugin* plotter = Plugin("Tools.Plotter");
    RunningPlugins& running = RunningPlugins::Instance();

    // A running process: the plug-in runs, the application finds it active, a second entry for
    // the id is refused, and Start does not start it again.
    const pid_t sleeper = StartChild(30);
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(running.Add(viewer->GetPluginId(), sleeper));
    EXPECT_FALSE(running.Add(viewer->GetPluginId(), sleeper + 1));
    EXPECT_TRUE(viewer->IsRunning());
    EXPECT_TRUE(app->IsGUIPluginActive(viewer->GetPluginId()));
    EXPECT_TRUE(viewer->Start());
    EXPECT_FALSE(plotter->IsRunning());

    // Once it has ended, the first question removes it; a normal end sets no diagnostic launch.
    kill(sleeper, SIGTERM);
    int exitCode = 0;
    RunningPlugins::State state = RunningPlugins::State::Running;
    kiv_test::Eventually([&] {
        state = running.Poll(viewer->GetPluginId(), exitCode);
        return state != RunningPlugins::State::Running;
    });
    EXPECT_EQ(state, RunningPlugins::State::Ended);
    EXPECT_EQ(exitCode, 128 + SIGTERM);
    EXPECT_EQ(running.Find(viewer->GetPluginId()), 0);
    EXPECT_FALSE(app->IsGUIPluginActive(viewer->GetPluginId()));

    // A process that ended with an error marks the plug-in for a diagnostic launch.
    const pid_t failing = StartChild(0, 3);
    ASSERT_GT(failing, 0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(failing), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_TRUE(running.Add(plotter->GetPluginId(), failing));
    EXPECT_FALSE(plotter->IsRunning());
    EXPECT_TRUE(plotter->IsDiagnosticLaunch());
    EXPECT_EQ(running.Find(plotter->GetPluginId()), 0);
}

} // namespace
