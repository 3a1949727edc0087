// The remote services' handlers in the desktop: a real worker, the real main window and real
// Thrift clients over the loopback address. The test's thread is the user interface's: it handles
// events while a client thread waits for its answer, so that the calls' tasks run there and on
// the worker as they would in the application.

#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/services/ServiceTestSupport.h"

#include "gui/app/PluginService.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/shell/MessageBoxes.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "Kivlang/AWorkerCommandTable.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <thrift/TToString.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::PumpUntil;
using servicetest::Client;

// One model for the table of values and for the folder, link and plugin tests, so names and values
// here must match what those tests expect. Link is a reference to Group, and Tool is the one
// plugin object. Data and Tool name data.txt and tool.py, which SetUp writes beside the model.
const char* const ValuesModel =
    "Main = {\n"
    "  KivVar Scalar = 2.5;\n"
    "  KivInt Grid = {{1, 2, 3}, {4, 5, 6}};\n"
    "  KivSwitchVar Flag = On;\n"
    "  KivSwitch Flags = {On, Off, On};\n"
    "  KivDisplayPriority Priority = PriorityHigh;\n"
    "  KivStringVar Text = \"hello\";\n"
    "  KivFileVar Data = \"data.txt\";\n"
    "  KivObjectPtr Target = &Scalar;\n"
    "  KivObjectPtrArray Pointers = {&Group, &Scalar};\n"
    "  KivFixedRefFrame Ground = { };\n"
    "  KivVec3 Pos = DesignVar({0.0, 1.0, 0.0});\n"
    "  KivDrawWidgetLin Handle = { RefFrame = &Main.Ground; Target = &Main.Pos; };\n"
    "  KivFolder Group = { KivVar Inner = 1.0; };\n"
    "  KivFolder &Link = Group;\n"
    "  KivGUIPlugin Tool = { PluginFile = \"tool.py\"; DisplayName = \"Tool\";"
    " ToolTip = \"A tool\"; Extra = \"more\"; };\n"
    "};\n";

// Holds one host and one authenticated client per test. Calls that need this thread go through
// Remote: made directly from a test body, such a call would block the thread that has to run its
// task, and neither side could go on.
class ServiceHandlersTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        filetest::WriteFile(folder / "values.kiv", ValuesModel);
        filetest::WriteFile(folder / "data.txt", "1\n");
        filetest::WriteFile(folder / "tool.py", "print('tool')\n");
        filetest::WriteFile(folder / "broken.kiv", "Main = { KivVar x = ; };\n");
        // The base class has to be set up first, because MakeServiceHandlers throws when there is
        // no worker.
        host = std::make_unique<PluginToolkitServer>(MakeServiceHandlers(DefaultServiceDesktop()),
                                                     PluginToolkitServer::Settings{});
        // A fatal assertion, so that no client is built for a host that has no port to connect to.
        ASSERT_GT(host->GetPort(), 0);
        client = std::make_unique<Client>(host->GetPort());
        // Called straight from this thread, without Remote, so it has to be answered without an
        // idle pass here. The token comes from the host object itself.
        client->session->Authenticate(host->GetToken());
    }
    void TearDown() override {
        // The client goes first, while its host still exists, and the host goes before the base
        // class takes down the engine that its handlers work on.
        client.reset();
        host.reset();
        EngineTest::TearDown();
    }

    // Runs the client's call on a thread of its own and handles events here, with the idle passes
    // that run the application's tasks, until it is answered.
    template <typename F> auto Remote(F call) -> decltype(call()) {
        // The task stores either the call's result or its exception in the future, so whatever the
        // call throws on the client thread comes out of get() here, in the test. The future has to
        // be taken before the task is moved into the thread.
        std::packaged_task<decltype(call())()> task(std::move(call));
        auto answer = task.get_future();
        std::thread caller(std::move(task));
        long pass = 0;
        const bool answered = PumpUntil([&] {
            qt->OnIdle(pass++);
            // A wait of zero seconds merely asks whether the answer is there. A real wait would
            // stop this thread, and with it the tasks the answer depends on.
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        // Joined whether or not the answer came in time, since destroying a thread that is still
        // joinable ends the process. It also makes it valid for callers to capture their locals by
        // reference: the call has ended before Remote returns.
        caller.join();
        EXPECT_TRUE(answered);
        return answer.get();
    }
    // An object that can't be found is no exception here: the result comes back with its Object
    // field unset, so tests look at __isset.Object before they use the object.
    thriftzrt::KivObjectResult Get(const std::string& name) {
        return Remote([&] {
            thriftzrt::KivObjectResult result;
            client->model->GetKivObject(result, name);
            return result;
        });
    }
    bool LoadValues() {
        return Remote([&] { return client->model->LoadModel((folder / "values.kiv").string()); });
    }
    // The text of the declared exception the call threw, or "answered".
    template <typename Exception, typename F> std::string Refusal(F call) {
        // The exception is caught on the client thread and turned into text. An exception of
        // another type is not caught here; it travels through Remote's future and fails the test.
        // The Exception type has to be named by the caller, as it can't be deduced from the call.
        return Remote([&] {
            try {
                call();
                return std::string("answered");
            } catch (const Exception& error) {
                return error.message;
            }
        });
    }

    // Declared before the client, so that also without TearDown the client would be destroyed
    // first, members being destroyed in reverse order.
    std::unique_ptr<PluginToolkitServer> host;
    std::unique_ptr<Client> client;
};

TEST_F(ServiceHandlersTest, ModelObjectsAreDescribedWithTheirData) {
    EXPECT_FALSE(Get("Main.Scalar").__isset.Object) << "no model loaded yet";
    ASSERT_TRUE(LoadValues()) << log.Text();

    using T = thriftzrt::KivVarType;
    using Strings = std::vector<std::string>;
    // One row per kind of value: the object asked for, the type and dimensions its answer must
    // have, and a check of the data. Empty dimensions mean a single value.
    struct Case {
        const char* name;
        T::type type;
        std::vector<std::int64_t> dimensions;
        std::function<void(const thriftzrt::KivDataObject&)> check;
    };
    // Names and paths are expected as the model has them: Main.Data gives "data.txt" as written,
    // not joined with the model's folder.
    const Case cases[] = {
        {"Main.Scalar",
         T::FLOAT,
         {},
         [](const thriftzrt::KivDataObject& d) {
             // A single value is sent twice, as an array of one element and as the value field,
             // and both must agree.
             EXPECT_EQ(d.array.kiv_float_list, std::vector<double>{2.5});
             EXPECT_TRUE(d.value.__isset.kiv_float);
             EXPECT_EQ(d.value.kiv_float, 2.5);
         }},
        {"Main.Grid",
         T::INT,
         {2, 3},
         [](const thriftzrt::KivDataObject& d) {
             // The array is flat and goes row by row, so the dimensions are needed to read it:
             // with {2, 3}, row 1, column 0 is at index 1 * 3 + 0 = 3, which holds 4. The value
             // field has the first element, 1.
             EXPECT_EQ(d.array.kiv_int_list, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
             EXPECT_EQ(d.value.kiv_int, 1);
         }},
        {"Main.Flag",
         T::SWITCH,
         {},
         [](const thriftzrt::KivDataObject& d) {
             EXPECT_EQ(d.array.kiv_switch_list, std::vector<bool>{true});
         }},
        {"Main.Flags",
         T::SWITCH,
         {3},
         [](const thriftzrt::KivDataObject& d) {
             EXPECT_EQ(d.array.kiv_switch_list, (std::vector<bool>{true, false, true}));
         }},
        {"Main.Priority",
         T::ENUM_STRING,
         {},
         [](const thriftzrt::KivDataObject& d) {
             // An enumeration value crosses as its name in the string list, not as a number.
             EXPECT_EQ(d.array.kiv_string_list, Strings{"PriorityHigh"});
             EXPECT_EQ(d.value.kiv_string, "PriorityHigh");
         }},
        {"Main.Text",
         T::STRING,
         {},
         [](const thriftzrt::KivDataObject& d) { EXPECT_EQ(d.array.kiv_string_list, Strings{"hello"}); }},
        {"Main.Data",
         T::PATH_STRING,
         {},
         [](const thriftzrt::KivDataObject& d) { EXPECT_EQ(d.array.kiv_string_list, Strings{"data.txt"}); }},
        {"Main.Target",
         T::OBJECT_PTR_STRING,
         {},
         [](const thriftzrt::KivDataObject& d) {
             // A pointer is sent as the complete name of its target, so &Scalar in the model
             // becomes "Main.Scalar".
             EXPECT_EQ(d.array.kiv_string_list, Strings{"Main.Scalar"});
         }},
        {"Main.Pointers",
         T::OBJECT_PTR_STRING,
         {2},
         [](const thriftzrt::KivDataObject& d) {
             EXPECT_EQ(d.array.kiv_string_list, (Strings{"Main.Group", "Main.Scalar"}));
         }},
        // The handle's optional RelPos, which the model leaves without a target.
        {"Main.Handle.RelPos",
         T::OBJECT_PTR_STRING,
         {},
         [](const thriftzrt::KivDataObject& d) {
             // A pointer without a target gives a list with one empty string, not an empty list,
             // so the element count still fits a single value.
             EXPECT_EQ(d.array.kiv_string_list, Strings{""});
             EXPECT_EQ(d.value.kiv_string, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const thriftzrt::KivObjectResult result = Get(c.name);
        // Fatal, because the lines below read the object. It ends the whole test, not just this
        // row; the trace above names the row.
        ASSERT_TRUE(result.__isset.Object);
        const thriftzrt::KivObject& object = result.Object;
        EXPECT_EQ(object.completeName, c.name);
        EXPECT_FALSE(object.__isset.reference_completeName);
        EXPECT_FALSE(object.isFolder);
        ASSERT_TRUE(object.__isset.data) << apache::thrift::to_string(object);
        EXPECT_EQ(object.data.KivVarType, c.type) << apache::thrift::to_string(object);
        EXPECT_EQ(object.data.dimensions, c.dimensions);
        EXPECT_TRUE(object.data.__isset.array);
        c.check(object.data);
    }

    const thriftzrt::KivObjectResult group = Get("Main.Group");
    ASSERT_TRUE(group.__isset.Object);
    EXPECT_TRUE(group.Object.isFolder);
    // A folder has no value of its own, so a client must look at isFolder or at __isset.data
    // before it reads data.
    EXPECT_FALSE(group.Object.__isset.data);
    EXPECT_EQ(group.Object.zrt_typename, "KivFolder");

    const thriftzrt::KivObjectResult link = Get("Main.Link");
    ASSERT_TRUE(link.__isset.Object);
    EXPECT_TRUE(link.Object.__isset.reference_completeName);
    // For a reference the answer has two names: the one asked for, Main.Link, and in completeName
    // the object it leads to, Main.Group. For plain objects, as checked in the loop, the reference
    // name stays unset.
    EXPECT_EQ(link.Object.reference_completeName, "Main.Link");
    EXPECT_EQ(link.Object.completeName, "Main.Group");
    EXPECT_TRUE(link.Object.isFolder);

    EXPECT_EQ(Get("Main.Scalar").Object.zrt_typename, "KivVar");
    // An unknown member and an unknown root get the same answer, an unset Object.
    EXPECT_FALSE(Get("Main.NoSuchThing").__isset.Object);
    EXPECT_FALSE(Get("Other.Scalar").__isset.Object);
}

TEST_F(ServiceHandlersTest, LoadModelAnswersWhetherTheModelIsLoaded) {
    EXPECT_TRUE(LoadValues()) << log.Text();
    EXPECT_TRUE(Get("Main.Scalar").__isset.Object);
    // The file exists but does not parse, as "KivVar x = ;" lacks its value. The client gets
    // false, not an exception.
    EXPECT_FALSE(Remote([&] { return client->model->LoadModel((folder / "broken.kiv").string()); }));
    // The failed load has also dropped the model that was loaded before, so a client can't go on
    // with the old objects after a false answer.
    EXPECT_FALSE(Get("Main.Scalar").__isset.Object);
    EXPECT_FALSE(Remote([&] { return client->model->LoadModel((folder / "missing.kiv").string()); }));
}

TEST_F(ServiceHandlersTest, ConfigurationFolderIsTheMainFilesFolder) {
    // Without a model the folder is an empty string, not an error.
    EXPECT_EQ(Remote([&] {
                  std::string configuration;
                  client->modelPlugin->GetConfigurationFolder(configuration);
                  return configuration;
              }),
              "");
    ASSERT_TRUE(LoadValues());
    EXPECT_EQ(Remote([&] {
                  std::string configuration;
                  client->modelPlugin->GetConfigurationFolder(configuration);
                  return configuration;
              }),
              folder.string());
}

TEST_F(ServiceHandlersTest, PluginInformationByTheirIds) {
    ASSERT_TRUE(Remote([&] { return client->model->LoadModel((folder / "values.kiv").string()); }));
    // The model has one plugin, so its id is the first. at() throws if the load registered none,
    // which fails the test instead of reading past the end.
    const auto* plugin = dynamic_cast<KivGUIPlugin*>(guiApp->FindGUIPlugin(guiApp->GetGUIPluginIds().at(0)));
    ASSERT_NE(plugin, nullptr);
    const std::string id = plugin->GetPluginId();
    using Map = std::map<std::string, std::string>;

    // Gives the text of the refusal for an id. A missing id and an unknown one are told apart by
    // their texts, and the unknown one is repeated in its message.
    const auto properties = [&](const std::string& pluginId) {
        return Refusal<thriftzrt::PluginIDUnavailable>([&] {
            Map map;
            client->pluginInfo->GetStringProperties(map, pluginId);
        });
    };
    EXPECT_EQ(properties(""), "Required parameter pluginID is empty");
    EXPECT_EQ(properties("0123"), "Plugin not found or not loaded. Plugin id: 0123");
    const Map map = Remote([&] {
        Map answer;
        client->pluginInfo->GetStringProperties(answer, id);
        return answer;
    });
    // The whole map is compared, so an additional entry would fail too. ToolTip is set in the
    // model but is not among the properties, while the model's own Extra is. PluginFile comes as
    // the plugin's file path, not as the model spells it.
    EXPECT_EQ(map,
              (Map{{"DisplayName", "Tool"}, {"Extra", "more"}, {"PluginFile", plugin->GetPluginFilePath()}}));
    EXPECT_EQ(std::filesystem::path(map.at("PluginFile")).filename(), "tool.py");
}

TEST_F(ServiceHandlersTest, LoadDefinitionsAndPathsOfThePlugin) {
    // Loaded through the fixture rather than the client, because the load needs arguments: N with
    // a value, EMPTY without one, and the path DATA.
    ASSERT_TRUE(Load((folder / "values.kiv").string(), "-def N=3 -def EMPTY -p DATA=/tmp/data"));
    const std::string id = guiApp->GetGUIPluginIds().at(0);
    using Map = std::map<std::string, std::string>;
    const Map defines = Remote([&] {
        Map answer;
        client->pluginInfo->GetLoadDefines(answer, id);
        return answer;
    });
    EXPECT_EQ(defines.at("N"), "3");
    // A definition without a value is present with an empty string, so a client can still tell it
    // from one that was not given; at() would throw if it were absent.
    EXPECT_EQ(defines.at("EMPTY"), "");
    // Definitions and paths are kept apart: DATA came with -p and is not among the definitions,
    // just as N is not among the paths below.
    EXPECT_EQ(defines.count("DATA"), 0u);
    const Map paths = Remote([&] {
        Map answer;
        client->pluginInfo->GetLoadPaths(answer, id);
        return answer;
    });
    EXPECT_EQ(paths.at("DATA"), "/tmp/data");
    EXPECT_EQ(paths.at("KIVANO_PATH_MAINFILEDIR"), folder.string()); // the system's own paths come too
    EXPECT_EQ(paths.count("N"), 0u);
    EXPECT_EQ(Refusal<thriftzrt::PluginIDUnavailable>([&] {
                  Map map;
                  client->pluginInfo->GetLoadPaths(map, "");
              }),
              "Required parameter pluginID is empty");
}

TEST_F(ServiceHandlersTest, SaveAndReloadBuffersOfTheEditor) {
    const std::filesystem::path missing = folder / "missing.kiv";
    const std::filesystem::path notOpen = folder / "data.txt";
    const std::string expected = "File does not exist: " + missing.string();
    EXPECT_EQ(Refusal<thriftzrt::InvalidInput>([&] { client->zrt->SaveBuffer(missing.string()); }), expected);
    EXPECT_EQ(
        Refusal<thriftzrt::InvalidInput>([&] { client->zrt->ReloadFileInBackground(missing.string()); }),
        expected);
    // The file exists but is not open in the editor, so there is no buffer to save or reload. Both
    // calls count that as success.
    EXPECT_TRUE(Remote([&] { return client->zrt->SaveBuffer(notOpen.string()); }));
    EXPECT_TRUE(Remote([&] { return client->zrt->ReloadFileInBackground(notOpen.string()); }));

    const std::filesystem::path file = folder / "edited.kiv";
    filetest::WriteFile(file, "Main = {};\n");
    // Opened directly on this thread, which is the one that owns the editor's windows.
    CScriptDocument* document = OpenScriptFile(file.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();

    // Unsaved changes are kept by a reload and written by a save.
    view->insert("// mine\n");
    ASSERT_TRUE(document->IsModified());
    // False tells the client that the reload did not happen. The view's text is compared next to
    // show that the unsaved line is still there.
    EXPECT_FALSE(Remote([&] { return client->zrt->ReloadFileInBackground(file.string()); }));
    EXPECT_EQ(view->GetAllText(), "// mine\nMain = {};\n");
    EXPECT_TRUE(Remote([&] { return client->zrt->SaveBuffer(file.string()); }));
    EXPECT_FALSE(document->IsModified());
    // Read back from the disk, since the modified flag alone would not prove that the text was
    // written.
    std::ifstream saved(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "// mine\nMain = {};\n");

    // An unmodified document changed on disk shows the new text, without a question.
    MessageBoxRecorder boxes;
    filetest::WriteFile(file, "Main = { KivVar changed = 1; };\n");
    // The file was saved a moment ago, so its new time could equal the old one where file times
    // are coarse. Five seconds more make it plainly newer.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_TRUE(Remote([&] { return client->zrt->ReloadFileInBackground(file.string()); }));
    EXPECT_EQ(view->GetAllText(), "Main = { KivVar changed = 1; };\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ServiceHandlersTest, SelectingWhatIsNoOperationFails) {
    // The application's own selection answers, with its reason, also before any model is loaded.
    EXPECT_EQ(Refusal<thriftzrt::Error>(
                  [&] { client->compound->SelectAndRunOperation("Main.Study.Kinematics", false); }),
              "Failed to select the operation: Model not loaded");
    ASSERT_TRUE(LoadValues());
    // An object that is no operation and a name that does not exist get the same text, so a client
    // can't tell the two apart by it.
    for (const char* name : {"Main.Scalar", "Main.Nope"})
        EXPECT_EQ(Refusal<thriftzrt::Error>([&] { client->compound->SelectAndRunOperation(name, false); }),
                  "Failed to select the operation: Operation does not exist in current model")
            << name;
}

TEST_F(ServiceHandlersTest, WithoutAWorkerNoHandlersAreMade) {
    StopKivanoWorker();
    // The worker is gone after the stop, so the fixture's pointer to it is cleared and can't be
    // used afterwards.
    worker = nullptr;
    try {
        MakeServiceHandlers(DefaultServiceDesktop());
        // Reached when nothing was thrown; without it the test would pass although handlers had
        // been made.
        ADD_FAILURE() << "handlers made without a worker";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to start ModelControlHandler worker not initialized");
    }
}

} // namespace

namespace {

TEST_F(ServiceHandlersTest, SelectAndRunOperationReturnsAfterTheRun) {
    const std::string model = std::string(KIVANO_TEST_DATA_DIR) + "/pendulum10.kiv";
    ASSERT_TRUE(Remote([&] { return client->model->LoadModel(model); })) << log.Text();
    EXPECT_EQ(Refusal<thriftzrt::Error>(
                  [&] { client->compound->SelectAndRunOperation("Main.Study.Kinematics", false); }),
              "answered")
        << log.Text();
    const thriftzrt::KivObjectResult time = Get("Main.Study.t");
    ASSERT_TRUE(time.__isset.Object);
    // Read after the call has returned. Had the call come back when the run was merely started,
    // the time could still be short of 1.0.
    EXPECT_EQ(time.Object.data.value.kiv_float, 1.0) << "the run has not reached tEnd";
}

TEST_F(ServiceHandlersTest, AMillionFloatsCrossTheWire) {
    filetest::WriteFile(folder / "wave.kiv", "Main = { KivVector Wave = linspace(0.0, 1.0, 1000000); };\n");
    ASSERT_TRUE(Remote([&] { return client->model->LoadModel((folder / "wave.kiv").string()); }))
        << log.Text();
    const thriftzrt::KivObjectResult wave = Get("Main.Wave");
    ASSERT_TRUE(wave.__isset.Object);
    const std::vector<double>& values = wave.Object.data.array.kiv_float_list;
    // Fatal, so that the loop and back() below work on a full list.
    ASSERT_EQ(values.size(), 1000000u);
    EXPECT_EQ(wave.Object.data.dimensions, std::vector<std::int64_t>{1000000});
    // numpy's linspace: start + i * (stop - start) / (n - 1), the last element exactly stop. Each
    // element is one product and one sum from the same step, so the two ways of computing it agree
    // to a few units in the last place of numbers at most 1 (1e-15).
    const double step = 1.0 / 999999.0;
    // A fatal check in the loop stops at the first wrong element instead of reporting up to a
    // million of them. As an example, element 500000 must be about 0.5000005.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(values[i], static_cast<double>(i) * step, 1e-15) << i;
    // Compared exactly, as the tolerance in the loop would let a last element just beside 1.0
    // pass.
    EXPECT_EQ(values.back(), 1.0);
}

} // namespace

namespace {

TEST_F(ServiceHandlersTest, ALongRunLeavesTheOtherClientsServedAndABreakInterruptsIt) {
    // The pendulum with steps enough that it still runs when it is broken off. Each step's
    // notification waits for this thread to handle its events: while it only runs idle passes (the
    // application's tasks) and handles no events, the run stands still at its next notification,
    // and the GUI thread still serves other clients.
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum10.kiv");
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::size_t at = text.find("nStep = 10;");
    // If the data file no longer has this text, the test stops here, as the replacement needs a
    // valid position.
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of "nStep = 10;", so exactly that assignment is exchanged.
    text.replace(at, 11, "nStep = 2000;");
    filetest::WriteFile(folder / "long.kiv", text);
    ASSERT_TRUE(Remote([&] { return client->model->LoadModel((folder / "long.kiv").string()); }))
        << log.Text();

    // A second connection with its own authentication, because the first client is held by its
    // running call until the run ends.
    Client other(host->GetPort());
    other.session->Authenticate(host->GetToken());
    std::string first;
    std::atomic<bool> finished{false};
    // Not through Remote, which would handle events until the run is over. The call has to stay
    // open while the test does other things.
    std::thread running([&] {
        try {
            client->compound->SelectAndRunOperation("Main.Study.Kinematics", false);
            first = "answered";
        } catch (const thriftzrt::Error& error) {
            first = error.message;
        }
        // Set last, after the text is stored, so that seeing it true means the call is over and
        // its outcome is written.
        finished = true;
    });
    long pass = 0;
    ASSERT_TRUE(PumpUntil([&] {
        qt->OnIdle(pass++);
        AWorkerControl* head = worker->GetHeadControl();
        // There may be no head control yet, so the pointer is checked first. Waiting for a started
        // step makes sure that the run is under way, not just queued, before the test stops
        // handling events.
        return head != nullptr && head->GetKind() == WorkerProtocol::KindOperation &&
               head->GetState() == WorkerProtocol::StateStepStarted;
    })) << log.Text();

    // Idle passes only: the run stands, another client's call is served.
    std::atomic<bool> saved{false};
    std::thread saving([&] { saved = other.zrt->SaveBuffer((folder / "data.txt").string()); });
    // Eventually stands here instead of PumpUntil, which would handle events and so let the run go
    // on.
    ASSERT_TRUE(kiv_test::Eventually([&] {
        qt->OnIdle(pass++);
        return saved.load();
    }));
    saving.join();
    // Shows that the save was answered during the run and not after it.
    EXPECT_FALSE(finished.load());

    // A second run without the break is refused at once, on the caller's own thread.
    EXPECT_EQ(Refusal<thriftzrt::Error>(
                  [&] { other.compound->SelectAndRunOperation("Main.Study.InverseDynamics", false); }),
              "Failed to select the operation: Another operation is running; call again when it has ended, "
              "or ask to break it off");

    // Another client's selection with a break ends the run first: its first client hears that
    // the operation was interrupted.
    EXPECT_EQ(Refusal<thriftzrt::Error>([&] { other.compound->SelectAndRunOperation("Main.Nope", true); }),
              "Failed to select the operation: Operation does not exist in current model");
    // Events are handled again, so the interrupted call can come to its end. The break took effect
    // although the name asked for with it, Main.Nope, could not be selected.
    ASSERT_TRUE(PumpUntil([&] {
        qt->OnIdle(pass++);
        return finished.load();
    }));
    running.join();
    EXPECT_EQ(first, "The operation was interrupted") << log.Text();
}

} // namespace

namespace {

// The same service driven by an independent peer: Python's thrift with the Python code generated
// from the interface, run by gui/tests/service_test.py against this process's host.
TEST_F(ServiceHandlersTest, PythonsThriftClientGetsTheSameAnswers) {
    const std::filesystem::path runtime = folder / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // A second host beside the fixture's, this one with a service folder, so that it leaves a file
    // from which the script learns how to reach it.
    PluginToolkitServer published(MakeServiceHandlers(DefaultServiceDesktop()),
                                  PluginToolkitServer::Settings{.serviceFolder = runtime.string()});
    ASSERT_FALSE(published.GetServiceFilePath().empty());
    const std::string script = std::string(KIVANO_TEST_DATA_DIR) + "/../service_test.py";
    const std::string py = std::string(KIVANO_BINARY_DIR) + "/generated/gui/services/py";
    const std::string output = (folder / "python.txt").string();
    // The list has to end with a null pointer, which is how posix_spawn finds the end of the
    // arguments.
    const char* arguments[] = {
        "/usr/bin/python3", script.c_str(), "--service-file", published.GetServiceFilePath().c_str(), "--py",
        py.c_str(),         nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the opening of descriptor 1: the actions run in order, and error output is
    // made a copy of what 1 is then, the file. The other way round it would go to the test's own
    // output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    ASSERT_EQ(
        posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ),
        0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    long pass = 0;
    const bool ended = PumpUntil([&] {
        qt->OnIdle(pass++);
        // With WNOHANG waitpid returns 0 while the script runs and its process id once it has
        // ended, so this thread stays free to run the tasks of the script's calls.
        return waitpid(child, &status, WNOHANG) == child;
    });
    // A script that has not ended in time is killed and then waited for, so that no process is
    // left behind. What it wrote up to then is still read and shown below.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::ifstream in(output);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_TRUE(ended) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // The exit status alone would accept a script that checked nothing. The first digit must be 1
    // to 9, so "12 passed, 0 failed" matches and "0 passed, 0 failed" does not.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)[1-9][0-9]* passed, 0 failed\n"))) << text;
}

} // namespace

namespace {

TEST_F(ServiceHandlersTest, TheGuiLoadStartsTheLoadAndTheModelWindowIsShown) {
    Remote([&] {
        client->zrt->LoadModel((folder / "values.kiv").string(), false);
        return 0;
    });
    // The call returns once the load has started; a bounded poll sees the model.
    EXPECT_TRUE(PumpUntil([&] { return Get("Main.Scalar").__isset.Object; })) << log.Text();

    ASSERT_FALSE(frame->modelViewPanes.empty());
    QDockWidget* pane = frame->modelViewPanes.front();
    // Hidden first, so that a pane that was already open can't make the check pass.
    pane->hide();
    Remote([&] {
        client->zrt->ShowModelWindow();
        return 0;
    });
    // isHidden tells whether the pane itself is hidden; isVisible would also need its parent
    // windows to be shown.
    EXPECT_FALSE(pane->isHidden()); // the main window itself is not on a screen in the tests
}

} // namespace

namespace {

TEST_F(ServiceHandlersTest, AFailingOperationIsReportedAsAnError) {
    // The pendulum with a second driver on its one joint: over-constrained, its analysis fails.
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum10.kiv");
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::size_t at = text.find("  KivMechStudy Study = {");
    ASSERT_NE(at, std::string::npos);
    // 24 is the length of the text searched for. The new text puts Drive2 before the study, then
    // repeats the study's opening line and adds a reference to Drive2 as its first member, so the
    // rest of the file still fits.
    text.replace(at, 24,
                 "  KivKinEqSimpleDriver Drive2 = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {1.5};"
                 " DriverVel = {0.0}; };\n"
                 "  KivMechStudy Study = {\n    KivKinEqSimpleDriver &Drive2 = Main.Drive2;");
    filetest::WriteFile(folder / "fails.kiv", text);
    ASSERT_TRUE(Remote([&] { return client->model->LoadModel((folder / "fails.kiv").string()); }))
        << log.Text();
    MessageBoxRecorder boxes; // the engine's own report of the failure, if it shows one
    // The model loads and the operation can be selected, so this is the text for a run that fails,
    // as distinct from "Failed to select the operation" and from an interrupted run.
    EXPECT_EQ(Refusal<thriftzrt::Error>(
                  [&] { client->compound->SelectAndRunOperation("Main.Study.Kinematics", false); }),
              "There was an error running the operation");
}

} // namespace
