// The program's folders of a start, with every XDG folder in the test's folder and the start a
// process of its own (KivanoChildProcess.cpp), and the file manager opened at a model's folder.

#include "ProcessTestSupport.h"
#include "ScopedVariable.h"

#include "core/ProductVersionInfo.h"
#include "gui/app/CKivanoApp.h"
#include "gui/shell/MessageBoxes.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

using namespace processtest;

namespace {

// Runs the program's folder set-up in child processes and compares the folders they report with
// those expected under the test's own folder; the last two tests use an application object inside
// this process instead. RunFolders starts a child, waits for its exit and only then reads the
// report it left, so the tests judge a finished start. It also leaves the child in lastChild,
// whose process id and folder the tests need for expected paths and message boxes, so lastChild
// may be used only after a RunFolders call.
class ProgramFoldersTest : public ProcessTest {
protected:
    std::map<std::string, std::string> RunFolders(const std::string& name,
                                                  const std::map<std::string, std::string>& extra = {},
                                                  int expectedStatus = 0) {
        Child& child = Start("folders", name, extra);
        // Set before the wait and overwritten by each call, so a test with several starts must
        // look at one child before it runs the next.
        lastChild = &child;
        // An unexpected status is recorded without ending the test. A start that ended early
        // leaves an empty map, which the test of the failing folder relies on.
        EXPECT_EQ(WaitExit(child), expectedStatus) << ReadWhole(child.folder / "stderr.txt");
        return ReadReport(child.folder / "report.txt");
    }
    const std::string version = GetVersionText(VersionFormatFolder);
    const std::string program = SelfExecutable().parent_path().string();
    Child* lastChild = nullptr;
};

} // namespace

TEST_F(ProgramFoldersTest, TheFirstStartMakesTheDataFoldersAndLeavesTheCurrentFolder) {
    const std::map<std::string, std::string> report = RunFolders("first");
    const std::string roaming = (folder / "data" / "Kivano" / version).string();
    // This path can be built only after the run, because it ends in the child's process id: user
    // 1000 and process 4321 give tmp/kivano-1000/process-4321.
    const std::string temporary = (folder / "tmp" / ("kivano-" + std::to_string(getuid())) /
                                   ("process-" + std::to_string(lastChild->pid)))
                                      .string();
    // The maps are compared whole, so a missing or an additional key fails too. "common" equals
    // the roaming folder here, whereas a start that finds share/Kivano/<version> already made
    // reports that one.
    const std::map<std::string, std::string> expected = {
        {"program", program},
        {"install", program},
        {"roaming", roaming},
        {"local", roaming},
        {"common", roaming},
        {"documents", (folder / "docs").string()},
        {"versiondocuments", (folder / "docs" / version).string()},
        {"temporary", temporary},
        {"assist", program + "/Assist"},
        {"documentation", program + "/Documentation"},
        {"help", program + "/Documentation/index.html"},
        {"logs", "1"},
        {"outputlog", roaming + "/logs/Kivano.output.log"},
        {"temporaryexisted", "1"},
        {"samecurrentfolder", "1"},
    };
    EXPECT_EQ(report, expected);
    // The report holds only paths, so the disk is checked as well, after the child has ended:
    // these folders have to outlast the process.
    for (const std::string& made : {roaming, roaming + "/logs", (folder / "docs" / version).string()})
        EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
    // The temporary folder of the process goes with it.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_FALSE(std::filesystem::exists(lastChild->folder / "boxes.txt"));
}

TEST_F(ProgramFoldersTest, ATemporaryRootOthersCanOpenIsNotUsedAndTheDataFolderTakesItsPlace) {
    // kivano-<uid> in the temporary folder exists, readable and searchable by every user.
    const std::filesystem::path open = folder / "tmp" / ("kivano-" + std::to_string(getuid()));
    std::filesystem::create_directories(open);
    // The permissions are set explicitly because create_directories is subject to the umask: with
    // 077 the folder would be private and the case would not arise.
    std::filesystem::permissions(
        open, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    const std::map<std::string, std::string> report = RunFolders("open");
    const std::string roaming = (folder / "data" / "Kivano" / version).string();
    // In the data folder the process folder sits directly under the version, without the
    // kivano-<uid> level.
    EXPECT_EQ(report.at("temporary"), roaming + "/process-" + std::to_string(lastChild->pid));
    EXPECT_EQ(report.at("temporaryexisted"), "1");
    EXPECT_TRUE(std::filesystem::is_empty(open)) << "a temporary folder was made in the open one";
    EXPECT_FALSE(std::filesystem::exists(lastChild->folder / "boxes.txt"));
}

TEST_F(ProgramFoldersTest, TheMachineSettingsFileMovesTheInstallationFolder) {
    // The section is headed by this version's title, and InstallDir counts only under that
    // heading.
    const auto writeConf = [&](const std::filesystem::path& base, const std::string& installDir) {
        std::filesystem::create_directories(base / "Kivano");
        std::ofstream(base / "Kivano" / "Kivano.conf")
            << "[" << GetVersionText(VersionFormatTitle) << "]\nInstallDir=" << installDir << "\n";
    };
    writeConf(folder / "etc2", "/opt/kivano-second");
    writeConf(folder / "etc3", "/opt/kivano-third");
    std::filesystem::create_directories(folder / "etc4" / "Kivano");
    // This section is headed by another title, so its InstallDir must be ignored and the etc4 row
    // expects the program's own folder.
    std::ofstream(folder / "etc4" / "Kivano" / "Kivano.conf")
        << "[Kivano.0.0 (64-bit)]\nInstallDir=/opt/old\n";
    struct Row {
        std::string dirs;
        std::string install;
    };
    // The folders are searched in order and the first matching entry wins: etc:etc2 gives the
    // second installation because etc supplies none, and etc3:etc2 gives the third although etc2
    // has an entry too.
    const Row rows[] = {
        {(folder / "etc").string(), program},
        {(folder / "etc4").string(), program},
        {(folder / "etc").string() + ":" + (folder / "etc2").string(), "/opt/kivano-second"},
        {(folder / "etc3").string() + ":" + (folder / "etc2").string(), "/opt/kivano-third"},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::map<std::string, std::string> report =
            RunFolders("conf" + std::to_string(index++), {{"XDG_CONFIG_DIRS", row.dirs}});
        EXPECT_EQ(report.at("program"), program) << row.dirs;
        // The program folder stays where the executable is; only the installation folder, and with
        // it the Assist and help paths, moves.
        EXPECT_EQ(report.at("install"), row.install) << row.dirs;
        EXPECT_EQ(report.at("assist"), row.install + "/Assist") << row.dirs;
        EXPECT_EQ(report.at("help"), row.install + "/Documentation/index.html") << row.dirs;
    }
}

TEST_F(ProgramFoldersTest, AFolderThatCannotBeMadeAsksAndNoOrCancelEndTheStartWithStatusOne) {
    // The shared data folder exists, so only the per-user one fails: its place is a file.
    std::filesystem::create_directories(folder / "share" / "Kivano" / version);
    // A plain file in the place of a parent folder makes creation below it fail for every user,
    // whatever their rights.
    std::ofstream(folder / "afile") << "not a folder\n";
    // The doubled backslashes are meant: the recorded text holds a backslash and an n instead of a
    // line break, so a box stays one line of boxes.txt.
    const std::string box = "Kivano Application Data folder '" +
                            (folder / "afile" / "Kivano" / version).string() +
                            "' could not be accessed or created. \\n\\nDo you want to continue?";
    struct Row {
        const char* answer;
        int status;
    };
    for (const Row row : {Row{"yes", 0}, Row{"no", 1}, Row{"cancel", 1}}) {
        const std::map<std::string, std::string> report = RunFolders(
            row.answer, {{"XDG_DATA_HOME", (folder / "afile").string()}, {"KIVANO_CHILD_ANSWER", row.answer}},
            row.status);
        EXPECT_EQ(ReadLines(lastChild->folder / "boxes.txt"), std::vector<std::string>{box}) << row.answer;
        // Yes goes on (without logs); No and Cancel end before anything else.
        EXPECT_EQ(report.empty(), row.status != 0) << row.answer;
        if (!report.empty()) {
            EXPECT_EQ(report.at("logs"), "0");
            EXPECT_EQ(report.at("common"), (folder / "share" / "Kivano" / version).string());
        }
    }
}

namespace {

// Stands in for the file manager. Qt calls the slot by its name, which needs the meta-object code
// included at the end.
class FolderUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

} // namespace

TEST_F(ProgramFoldersTest, TheFileManagerOpensAtTheModelsFolder) {
    struct Row {
        const char* path;
        const char* folder;
    };
    // The part before the last separator is returned, with backslashes turned into slashes. A path
    // without a separator, or with one only at its start, comes back whole: "/model.kiv" does not
    // become "/".
    const Row folders[] = {{"a/b/model.kiv", "a/b"}, {"model.kiv", "model.kiv"}, {"/model.kiv", "/model.kiv"},
                           {"/a/model.kiv", "/a"},   {"a\\b\\model.kiv", "a/b"}, {"", ""}};
    for (const Row& row : folders)
        EXPECT_EQ(AppFolders::ExplorerFolderOf(row.path), row.folder) << row.path;

    // Qt's application classes keep references to these, so they must outlive the application
    // object.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    CKivanoApp app(argc, argv);
    FolderUrlRecorder recorder;
    // From here on file URLs reach the recorder and open no window. The handler has to be unset
    // before the recorder, a local object, is destroyed.
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    MessageBoxRecorder boxes;
    // Only the folder is made, not the model file: opening needs no more than the folder.
    std::filesystem::create_directories(folder / "a" / "b");
    app.GetFolders().OpenExplorerAt((folder / "a" / "b" / "model.kiv").string());
    app.GetFolders().OpenExplorerAt("kivano-no-such-model.kiv");
    app.GetFolders().OpenExplorerAt((folder / "gone" / "b" / "model.kiv").string());
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(recorder.opened, std::vector<std::string>{(folder / "a" / "b").string()});
    EXPECT_EQ(
        boxes.Texts(),
        (std::vector<std::string>{
            "Cannot open explorer at  File was not found.\n\nURL: kivano-no-such-model.kiv",
            "Cannot open explorer at  Path was not found.\n\nURL: " + (folder / "gone" / "b").string()}));
}

// The process's temporary folder goes with the application, also after a second set-up of the
// folders found it made already.
TEST_F(ProgramFoldersTest, TheTemporaryFolderGoesWithTheApplicationAfterASecondSetUp) {
    // Declared before the application, so that the folder set-up sees this value and it is
    // restored only after the application has gone.
    kiv_test::ScopedVariable temporaryRoot{"TMPDIR", (folder / "tmp").string()};
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    std::string temporary;
    {
        CKivanoApp app(argc, argv);
        app.GetFolders().SetUpFolders();
        temporary = app.GetFolders().GetTemporaryFolder();
        EXPECT_EQ(temporary, (folder / "tmp" / ("kivano-" + std::to_string(getuid())) /
                              ("process-" + std::to_string(getpid())))
                                 .string());
        app.GetFolders().SetUpFolders();
        EXPECT_EQ(app.GetFolders().GetTemporaryFolder(), temporary);
        EXPECT_TRUE(std::filesystem::is_directory(temporary));
    }
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

#include "ProgramFoldersTest.moc"
