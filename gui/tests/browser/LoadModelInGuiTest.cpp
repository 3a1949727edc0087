// The desktop's model load through the real main window and worker: the broadcasts 204 then 201
// around the engine's load, the main file, and the recent list's head, which stays well-formed
// XML for paths holding "é" or "&"; a reload without a main file still broadcasts both.

#include "gui/app/LoadModelInGui.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/kit/WriteMarkupFile.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/GateOperation.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/ANamePath.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LoadModelInGuiTest : public enginetest::EngineTest {
protected:
    LoadModelInGuiTest() { testModules.push_back(GateOperationModule()); }
    void SetUp() override {
        TestGateOperation::Reset();
        EngineTest::SetUp();
        previousList = GetRecentModelFilesPath();
        SetRecentModelFilesPath(list.string());
        updates.AddListener(this, [this](const void*, std::int64_t hint, void*) {
            if (hint == 204 || hint == 201)
                hints.push_back(hint);
        });
    }
    void TearDown() override {
        TestGateOperation::Open();
        SetRecentModelFilesPath(previousList);
        EngineTest::TearDown();
    }
    // A copy of the pendulum in a folder of the given name.
    std::string Pendulum(const std::string& folderName) {
        const fs::path where = folder / folderName;
        fs::create_directories(where);
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", where / "pendulum10.kiv",
                      fs::copy_options::overwrite_existing);
        return (where / "pendulum10.kiv").string();
    }
    bool WaitForLoad() { return SettleAfterLoad(); }
    std::string ListText() const {
        std::ifstream in(list);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool WellFormed() const {
        return std::system(("xmllint --noout '" + list.string() + "' 2>&1").c_str()) == 0;
    }

    fs::path list = folder / "recent.kivml";
    std::string previousList;
    UpdateController updates;
    std::vector<std::int64_t> hints;
};

TEST_F(LoadModelInGuiTest, ALoadBroadcastsAroundTheEngineAndHeadsTheRecentList) {
    struct Case {
        const char* folderName;
        const char* written; // how the folder's name stands in the list
    };
    const Case cases[] = {{"plain", "plain"}, {"caf\xC3\xA9", "caf&#233;"}, {"R&D", "R&#38;D"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderName);
        const std::string path = Pendulum(c.folderName);
        hints.clear();
        {
            // The load before has settled: nothing is refused.
            MessageBoxRecorder boxes;
            LoadModelInGui(path.c_str(), 0, nullptr);
            EXPECT_TRUE(boxes.Boxes().empty());
        }
        EXPECT_EQ(hints, (std::vector<std::int64_t>{204, 201}));
        EXPECT_EQ(qt->GetMainFile(), path);
        ASSERT_TRUE(WaitForLoad());
        EXPECT_TRUE(KivlangApp::GetApp()->IsModelLoaded());
        const std::string text = ListText();
        const std::size_t head = text.find("<kv:edt>");
        ASSERT_NE(head, std::string::npos) << text;
        EXPECT_NE(text.find(c.written, head), std::string::npos) << text;
        EXPECT_LT(text.find(c.written, head), text.find("</kv:edt>", head)) << "the newest entry first";
        EXPECT_TRUE(WellFormed()) << text;
    }
}

TEST_F(LoadModelInGuiTest, AReloadWithoutAMainFileStillBroadcastsBoth) {
    qt->SetMainFile("");
    LoadModelInGui(nullptr, 0, nullptr);
    EXPECT_EQ(hints, (std::vector<std::int64_t>{204, 201}));
    EXPECT_EQ(qt->GetMainFile(), "");
    EXPECT_TRUE(WaitForLoad());
    EXPECT_FALSE(fs::exists(list)) << "no path, no recent entry";
}

TEST_F(LoadModelInGuiTest, ARunningPluginRefusesAnotherModelButNotTheSameOne) {
    const fs::path tool = folder / "tool";
    fs::create_directories(tool);
    std::ofstream(tool / "viewer.py") << "print('tool')\n";
    std::ofstream(tool / "tools.kiv") << "Main = { KivGUIPlugin Viewer = { PluginFile = \"viewer.py\"; "
                                         "DisplayName = \"Viewer\"; ToolTip = \"Shows\"; }; };\n";
    const std::string toolModel = (tool / "tools.kiv").string();
    LoadModelInGui(toolModel.c_str(), 0, nullptr);
    ASSERT_TRUE(WaitForLoad());
    ASSERT_EQ(guiApp->GetGUIPlugins().size(), 1u);
    // A real child process stands for the plug-in's.
    const char* arguments[] = {"/bin/sh", "-c", "exec sleep 300", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
              0);
    ASSERT_TRUE(RunningPlugins::Instance().Add(guiApp->GetGUIPlugins()[0]->GetPluginId(), child));
    const std::string id = guiApp->GetGUIPlugins()[0]->GetPluginId();
    ASSERT_TRUE(guiApp->IsGUIPluginActive(id));

    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxResponder responder([&](const MessageBoxRequest& box) {
        boxes.push_back(box);
        return MessageBoxAnswer::Ok;
    });
    hints.clear();
    const std::string other = Pendulum("other");
    LoadModelInGui(other.c_str(), 0, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please exit open model plug-ins before loading a different model.");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Warning);
    EXPECT_TRUE(hints.empty()) << "nothing loads";
    EXPECT_EQ(qt->GetMainFile(), toolModel);

    // The same model loads again.
    LoadModelInGui(toolModel.c_str(), 0, nullptr);
    EXPECT_EQ(hints, (std::vector<std::int64_t>{204, 201}));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(WaitForLoad());

    ASSERT_EQ(kill(child, SIGTERM), 0);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    int exitCode = 0;
    RunningPlugins::Instance().Poll(id, exitCode); // the register collects the ended child
}

// While the worker is busy, a load goes ahead only when the engine allows a reset and the user
// agrees: refused while a model load is under way (no reset possible then); with an operation
// inside a step, left alone on No, reset and loaded on Yes.
TEST_F(LoadModelInGuiTest, ABusyWorkerStopsTheLoadUnlessTheUserAgreesToAReset) {
    std::ofstream(folder / "gate.kiv") << "Main = {\n  TestGateOperation Gate = {};\n};\n";
    const std::string gateModel = (folder / "gate.kiv").string();
    const std::string pendulum = Pendulum("next");
    const std::string question =
        "An operation is already running.\n\nDo you want to stop the running operation first ?";
    struct Outcome {
        std::vector<std::string> texts;
        std::vector<std::int64_t> hints;
        std::string mainFile;
    };
    const auto loadPendulum = [&](std::vector<MessageBoxAnswer> answers) {
        hints.clear();
        MessageBoxRecorder boxes(std::move(answers));
        LoadModelInGui(pendulum.c_str(), 0, nullptr);
        return Outcome{boxes.Texts(), hints, qt->GetMainFile()};
    };

    // A model load under way: neither a load nor a reset is possible; nothing is asked.
    std::optional<Outcome> duringLoad;
    {
        UpdateController notified;
        notified.AddListener(this, [&](const void*, std::int64_t hint, void* object) {
            if (duringLoad || (GetWorkerNotifyType(hint, object) & WorkerNotification::LoadBegin) == 0)
                return;
            EXPECT_FALSE(worker->MayLoad());
            EXPECT_FALSE(worker->MayReset());
            duringLoad = loadPendulum({});
        });
        LoadModelInGui(gateModel.c_str(), 0, nullptr);
        // The worker may take the request a moment later: the load's begin is awaited, then its end.
        ASSERT_TRUE(enginetest::PumpUntil([&] { return duringLoad.has_value(); }));
        ASSERT_TRUE(WaitForLoad());
    }
    ASSERT_TRUE(duringLoad);
    EXPECT_EQ(duringLoad->texts, std::vector<std::string>{"An operation is already running."});
    EXPECT_TRUE(duringLoad->hints.empty());
    EXPECT_EQ(duringLoad->mainFile, gateModel);
    ASSERT_NE(ANamePath("Main.Gate").Resolve(), nullptr) << "the first load went on";

    // The operation runs and waits inside its first step: the user is asked, and No leaves it.
    ASSERT_TRUE(qt->SelectOperation("Main.Gate"));
    KivObject* gate = ANamePath("Main.Gate").Resolve();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsOperationSelected(gate); }));
    ASSERT_TRUE(WaitForLoad());
    ASSERT_EQ(worker->RunOperation(), 0);
    // Inside the step the job shows "Step Started"; it stays there until the gate opens.
    ASSERT_TRUE(enginetest::PumpUntil([this] {
        const std::vector<std::string> jobs = worker->DescribeJobs();
        return TestGateOperation::IsWaiting() && !jobs.empty() && jobs[0].ends_with("Step Started");
    }));
    ASSERT_FALSE(worker->MayLoad());
    ASSERT_TRUE(worker->MayReset());
    const Outcome declined = loadPendulum({MessageBoxAnswer::No});
    EXPECT_EQ(declined.texts, std::vector<std::string>{question});
    EXPECT_TRUE(declined.hints.empty());
    EXPECT_EQ(declined.mainFile, gateModel);
    EXPECT_TRUE(worker->MayBreak()) << "the operation still runs";

    // Yes: the engine resets the operation, which ends its step once the gate opens (the user's
    // answer opens it here), and the pendulum loads.
    hints.clear();
    std::vector<std::string> asked;
    Outcome agreed;
    {
        ScopedMessageBoxResponder responder([&](const MessageBoxRequest& box) {
            asked.push_back(box.text);
            TestGateOperation::Open();
            return MessageBoxAnswer::Yes;
        });
        LoadModelInGui(pendulum.c_str(), 0, nullptr);
        agreed = Outcome{asked, hints, qt->GetMainFile()};
    }
    EXPECT_EQ(agreed.texts, std::vector<std::string>{question});
    EXPECT_EQ(agreed.hints, (std::vector<std::int64_t>{204, 201}));
    EXPECT_EQ(agreed.mainFile, pendulum);
    // The model is read only while the worker, idle with nothing queued, leaves it alone.
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        return worker->IsIdle() && worker->NoGUIRequestPending() &&
               ANamePath("Main.Study").Resolve() != nullptr;
    }));
    EXPECT_TRUE(KivlangApp::GetApp()->IsModelLoaded());
    EXPECT_NE(ANamePath("Main.Study").Resolve(), nullptr) << "the pendulum is the model now";
    EXPECT_EQ(ANamePath("Main.Gate").Resolve(), nullptr);
}

} // namespace
