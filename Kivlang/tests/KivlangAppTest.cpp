/*
 * Exercises KivlangApp through a minimal subclass: its process-wide registration, closing and
 * loading a model, folder defaults, temporary folders and the loader definitions it builds. An
 * application object is current from construction to destruction, so each test keeps its own in a
 * local scope and leaves none behind for the next. Folder tests pass paths in through SetFolders
 * and read them back through getters or the file system. Definition tests run the generated option
 * text through ParseLoaderOptions, so they check what a loader would read and not the raw text.
 */
#include "Kivlang/KivlangApp.h"

#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/Parser/LoaderDefinitions.h"
#include "core/AStdUsrMsg.h"
#include "core/ProductVersionInfo.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const MemberSpec kFolderSpec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};

// Gives neutral answers, with no global or settings folder and every call accepted, so that what
// the tests see comes from the base class.
class PlainApp : public KivlangApp {
public:
    KivFolder* GetGlobalFolder() override { return nullptr; }
    KivFolder* GetSettingsRoot(bool) override { return nullptr; }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
};

// Calls must not be nested, because googletest allows only one stdout capture at a time. The
// callback also has to return normally, since an exception would skip the call that ends the
// capture.
std::string Captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

TEST(KivlangApp, TheApplicationIsTheProcessWideOneWithTheModelRootMain) {
    // Holds only if no earlier test left an application object alive.
    EXPECT_EQ(KivlangApp::GetApp(), nullptr);
    {
        PlainApp app;
        EXPECT_EQ(KivlangApp::GetApp(), &app);
        EXPECT_STREQ(app.GetMainFolder().GetName().GetString(), "Main");
        EXPECT_EQ(KivTreeRoots::GetModelRoot(), &app.GetMainFolder());
        AWorkerControl* noJob = nullptr;
        EXPECT_EQ(app.OnOperationSelected(noJob), 0);
        EXPECT_EQ(app.RunSelectedOperation(noJob), 0);
        // Starts as true so that the false checked below can only have come from the call.
        bool active = true;
        const std::string out = Captured([&] { active = app.isPluginActive("viewer"); });
        EXPECT_FALSE(active);
        EXPECT_NE(out.find("KivlangApp::isPluginActive implementation called."), std::string::npos) << out;
    }
    EXPECT_EQ(KivlangApp::GetApp(), nullptr);
    EXPECT_EQ(KivTreeRoots::GetModelRoot(), nullptr);
}

TEST(KivlangApp, ClosingDeletesTheModelAndAFailedLoadLeavesTheRootEmpty) {
    PlainApp app;
    // Closing an empty model prints nothing but still returns 1, so the result alone does not tell
    // whether anything was deleted.
    EXPECT_EQ(Captured([&] { EXPECT_EQ(app.CloseModel(nullptr), 1); }), ""); // nothing loaded
    // Has no matching delete here: passing the main folder as parent places the new folder in the
    // model, and CloseModel then deletes it.
    new KivFolder(&app.GetMainFolder(), ACollectedStr::Collect("Seg"), kFolderSpec);
    const std::string out = Captured([&] { EXPECT_EQ(app.CloseModel(nullptr), 1); });
    EXPECT_EQ(out, "\nClosing model...\nDeleting loaded model...\n...Model deleted.\n");
    EXPECT_TRUE(app.GetMainFolder().IsEmpty());

    // A hand-written catch is used because the message's kind and text are checked too; the flag
    // makes the test fail if nothing is thrown.
    bool thrown = false;
    try {
        app.LoadModel(nullptr, ACollectedStr::Collect("/no/such/arm.kiv"), nullptr);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        thrown = true;
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Cannot open file  :"), std::string::npos) << message.ToString();
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(app.GetMainFolder().IsEmpty());
}

TEST(KivlangApp, FoldersThatAreNotGivenTakeTheirDefaults) {
    const std::string current = std::filesystem::current_path().string();
    // No temporary folder can be made below a file.
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-folders");
    // A path that runs through a regular file cannot be created whatever the user's rights, so
    // this also works when the tests run as root.
    std::ofstream(folder / "file") << "";
    const std::string rootText = (folder / "file" / "root").string();
    // Points into rootText, which therefore has to outlive the cases.
    const char* noRoot = rootText.c_str();
    struct Case {
        std::vector<const char*> given; // install, exe, common, app, local, user, temp root, host, user
        std::vector<std::string> expected;
    };
    // In the first row an install folder alone fills in nothing else. In the second, with no
    // install folder either, the current directory goes into all six folders. In the third, the
    // common folder becomes the executable path itself, not its directory, and "/data" also serves
    // as the local and user folders. A missing host or user name becomes empty text.
    const Case cases[] = {
        {{"/inst", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
         {"/inst", "", "", "", "", "", "", "", ""}},
        {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, noRoot, nullptr, nullptr},
         {current, current, current, current, current, current, noRoot, "", ""}},
        {{"/i", "/i/bin/kivano", nullptr, "/data", nullptr, nullptr, noRoot, "host", "me"},
         {"/i", "/i/bin/kivano", "/i/bin/kivano", "/data", "/data", "/data", noRoot, "host", "me"}},
    };
    for (const Case& c : cases) {
        PlainApp app;
        app.SetFolders(c.given[0], c.given[1], c.given[2], c.given[3], c.given[4], c.given[5], c.given[6],
                       c.given[7], c.given[8]);
        const std::vector<std::string> folders = {
            app.GetInstallFolder(), app.GetExecutablePath(),     app.GetCommonAppDataFolder(),
            app.GetAppDataFolder(), app.GetLocalAppDataFolder(), app.GetUserFilesFolder(),
            app.GetTemporaryRoot(), app.GetHostName(),           app.GetUserName()};
        EXPECT_EQ(folders, c.expected);
        // Empty in every row: the first gives no temporary root, and the other two give one that
        // cannot be created. Neither makes SetFolders throw.
        EXPECT_EQ(app.GetTemporaryFolder(), "");
    }
    std::filesystem::remove_all(folder);
}

TEST(KivlangApp, TheTemporaryFolderIsTheProcessesOwnAndStaleOnesAreRemoved) {
    const std::filesystem::path root = registrytest::FreshFolder("kivano-temproot");
    // Puts a file inside the folder, so removing it has to be recursive, and the lock file beside
    // it: "tempPID12" gives tempPID12/left.tmp and tempPID12.lck.
    const auto make = [&root](const std::string& name) {
        std::filesystem::create_directories(root / name);
        std::ofstream(root / name / "left.tmp") << "x";
        std::ofstream(root / (name + ".lck")) << "";
    };
    make("tempPID12"); // a process that ended
    make("tempPID");   // the shortest name that counts
    make("temp12");    // not a folder of Kivano
    make("tempPID77"); // a process that still runs: it holds its lock file
    // An flock lock belongs to the open file, not to the process, so a second open of the same
    // path conflicts with it even here. That lets the test play another running process. LOCK_NB
    // makes a lock that is already taken fail the test instead of hanging it.
    const int live = open((root / "tempPID77.lck").c_str(), O_RDWR);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
    // Declared outside the block so that the path can still be checked once the application is
    // gone.
    std::string own;
    {
        PlainApp app;
        app.SetFolders("/inst", nullptr, nullptr, nullptr, nullptr, nullptr, root.string().c_str(), nullptr,
                       nullptr);
        own = app.GetTemporaryFolder();
        // The process id is part of the name: process 4321 would get tempPID4321 below the root.
        EXPECT_EQ(own, (root / ("tempPID" + std::to_string(getpid()))).string());
        EXPECT_TRUE(std::filesystem::is_directory(own));
        EXPECT_EQ(KivlangAppDefaults::GetTemporaryFolder(), own);
        EXPECT_FALSE(std::filesystem::exists(root / "tempPID12"));
        EXPECT_FALSE(std::filesystem::exists(root / "tempPID12.lck"));
        EXPECT_FALSE(std::filesystem::exists(root / "tempPID"));
        EXPECT_TRUE(std::filesystem::exists(root / "temp12" / "left.tmp"));
        EXPECT_TRUE(std::filesystem::exists(root / "tempPID77" / "left.tmp"));
        // Another application object of the process (another process, as it were) leaves the
        // folder alone while this one holds its lock.
        PlainApp other;
        other.SetFolders("/inst", nullptr, nullptr, nullptr, nullptr, nullptr, root.string().c_str(), nullptr,
                         nullptr);
        EXPECT_TRUE(std::filesystem::is_directory(own));
    }
    // With no application left to name a folder, the defaults answer with a different path.
    EXPECT_NE(KivlangAppDefaults::GetTemporaryFolder(), own);
    // The application's own folder and lock file go with it; the running process's stay.
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_FALSE(std::filesystem::exists(own + ".lck"));
    EXPECT_TRUE(std::filesystem::exists(root / "tempPID77.lck"));
    // Closing the only descriptor of this open file releases its lock, so tempPID77 now counts as
    // left behind.
    close(live);
    PlainApp later; // the folder of the ended "process" goes now
    later.SetFolders("/inst", nullptr, nullptr, nullptr, nullptr, nullptr, root.string().c_str(), nullptr,
                     nullptr);
    EXPECT_FALSE(std::filesystem::exists(root / "tempPID77"));
    std::filesystem::remove_all(root);
}

// The temporary folder made on demand (no application names one) goes when the process ends,
// but not when a child forked from it ends: the child shares the folder with its parent.
TEST(KivlangApp, AChildProcessThatEndsLeavesTheOnDemandTemporaryFolderInPlace) {
    // Needs no application to be alive, since a living one would supply its own folder. The name
    // again carries the process id, as in kivano-4321.
    const std::string folder = KivlangAppDefaults::GetTemporaryFolder();
    ASSERT_EQ(folder,
              (std::filesystem::temp_directory_path() / ("kivano-" + std::to_string(getpid()))).string());
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // exit() runs the destructors of the statics in the child as it would in the parent.
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    // Checked in the parent after EXPECT_EXIT has waited for the child, so any clean-up at the
    // child's exit has already happened.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(KivlangApp, LoadDefinitionsMergeByNameAcrossLoads) {
    PlainApp app;
    app.BuildLoaderDefinitions("-def N=1 -p DATA=\"/d\"", nullptr);
    // The second load gives only N. Its value changes from 1 to 2 in place at index 0, while DATA
    // stays at index 1, with the quotes of the option text gone from its value.
    const std::vector<ProgramArgOption>& definitions = app.BuildLoaderDefinitions("-def N=2", nullptr);
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0].valueText, "N");
    EXPECT_EQ(definitions[0].assignedText, "2");
    EXPECT_EQ(definitions[1].assignedText, "/d");
}

TEST(KivlangApp, SystemDefinitionsReadBackAsTheTextsTheyStandFor) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-definitions");
    PlainApp app;
    // The accented letter, the inner quotes and the tab are there to test the encoding; the
    // expected values below show how each one reads back.
    app.SetFolders("/opt/kiv\u00e9no \"x\"", "/opt/k/bin/kivano", "/common", "/app", "/local", "/files",
                   folder.string().c_str(), "host\tname", "me");
    std::string text;
    // The dotted text supplies the name KIVANO_2_5_1, with underscores for dots, and the last
    // number, 7, comes back as KIVANO_V4.
    app.GetSystemDefinitions(text, nullptr, "2.5.1", 2, 5, 1, 7, "(c) \"Kivano\" \\ Labs");
    std::vector<ProgramArgOption> definitions;
    ParseLoaderOptions(text, definitions);
    std::map<std::string, std::string> values;
    for (const ProgramArgOption& d : definitions)
        values[d.valueText] = d.assignedText;
    // Counted on the vector because the map would hide a name defined twice.
    EXPECT_EQ(definitions.size(), 22u) << text;
    EXPECT_EQ(values.count("KIVANO_2_5_1"), 1u);
    EXPECT_EQ(values["KIVANO_V4"], "7");
    EXPECT_EQ(values["KIVANO_ARCH"], "\"x64\"");
    // The value carries its own enclosing quotes, so quotes within it become &#34;, while the
    // backslash stays as it is.
    EXPECT_EQ(values["KIVANO_COPYRIGHT"], "\"(c) &#34;Kivano&#34; \\ Labs\"");
    EXPECT_EQ(values["KIVANO_HOSTNAME"], "\"host&#9;name\"");
    // The accented letter becomes its code point, 0xE9 or 233. Path values have no enclosing
    // quotes, and their inner quotes are kept as they are.
    EXPECT_EQ(values["KIVANO_PATH_INSTALLDIR"], "/opt/kiv&#233;no \"x\"");
    // The executable path is split in two: the directory goes here and the file name, quoted, into
    // KIVANO_FILENAME_EXE.
    EXPECT_EQ(values["KIVANO_PATH_EXEDIR"], "/opt/k/bin");
    EXPECT_EQ(values["KIVANO_FILENAME_EXE"], "\"kivano\"");
    EXPECT_EQ(values["KIVANO_PATH_MYFILES"], "/files");
    std::filesystem::remove_all(folder);
}

TEST(KivlangApp, ProductDefinitionsNameThisBuildsVersion) {
    PlainApp app;
    // Starts with old content, yet the parse below expects the same 22 definitions as the test
    // above gets from an empty text.
    std::string text = "stale";
    app.GetProductSystemDefinitions(text, nullptr);
    std::vector<ProgramArgOption> definitions;
    ParseLoaderOptions(text, definitions);
    std::map<std::string, std::string> values;
    for (const ProgramArgOption& d : definitions)
        values[d.valueText] = d.assignedText;
    // Expected values are read from the build's own version data, so a new version number needs no
    // change here.
    const ProductVersionInfo& version = GetProductVersionInfo();
    std::string dotted = GetVersionText(VersionFormatNumbers);
    std::replace(dotted.begin(), dotted.end(), '.', '_');
    // SetFolders was not called, so folders without a value do not reduce the number of
    // definitions.
    EXPECT_EQ(definitions.size(), 22u) << text;
    EXPECT_EQ(values.count("KIVANO_" + dotted), 1u) << text;
    EXPECT_EQ(values["KIVANO_V1"], std::to_string(version.major));
    EXPECT_EQ(values["KIVANO_V2"], std::to_string(version.minor));
    EXPECT_EQ(values["KIVANO_V3"], std::to_string(version.patch));
    EXPECT_EQ(values["KIVANO_V4"], std::to_string(version.buildNumber));
    // Compares the notice unencoded, with only the enclosing quotes added. This holds as long as
    // the notice has no character that gets encoded, such as a double quote.
    EXPECT_EQ(values["KIVANO_COPYRIGHT"], "\"" + GetLegalNoticeText() + "\"");
}

} // namespace
