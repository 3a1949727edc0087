// Demo packages: the names that may name a package, the question and the folder choice, the
// scripts run with an argument vector in the scripts folder, the pre-install script's time limit,
// and the bundled package "DemoRepository" with its install script's guard against archive
// members outside the target folder.

#include "gui/shell/DemoPackages.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

// Tests demo packages in a temporary folder tree: first the name rule and the page path alone,
// then, through a fixture, the dialogs, the script runs and the bundled package. The fixture
// points the shared application folders at its own tree, writes small shell scripts there and
// restores the old folders afterwards. The tests judge what ran by the files those scripts leave
// and by the message boxes a recorder captures. An install may return before its script ends, so
// its results are polled for, while a pre-install's are there when the call returns. The last test
// runs the install script directly on tar archives built in memory.
TEST(DemoPackageNames, OnlyLettersDigitsUnderscoreAndHyphen) {
    for (const char* name : {"DemoRepository", "a", "A-b_9", "---"})
        EXPECT_TRUE(IsValidDemoPackageName(name)) << name;
    // The bytes C3 A9 are one accented letter in UTF-8, so letters outside ASCII are refused too.
    for (const char* name :
         {"", "../Demo", "Demo/x", "a b", "a;touch x", "a.b", "$(x)", "\xC3\xA9", "a\nb", "\"a\""})
        EXPECT_FALSE(IsValidDemoPackageName(name)) << name;
    EXPECT_EQ(DemoPackagePagePath("/home/u/data", "DemoRepository"), "/home/u/data/DemoRepository.kivml");
}

namespace {

// A missing or empty file gives an empty string, so callers that must tell the two apart check for
// existence first.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a file that a started script writes (bounded; the script's own pace is not measured).
bool WaitForFile(const fs::path& path, std::string_view containing = {}) {
    // 2000 rounds of 10 ms bound the wait at a little over 20 seconds.
    for (int i = 0; i < 2000; ++i) {
        // With the default argument the search succeeds at position 0, so existence alone ends the
        // wait.
        if (fs::exists(path) && ReadFile(path).find(containing) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A tar archive in the ustar format, written member by member.
class TarWriter {
public:
    // Appends one 512-byte header and, for a regular file (type '0'), the content padded to whole
    // blocks. Names and link targets must fit in 100 bytes, since longer ones are cut; one of
    // exactly 100 has no terminator, which the format allows.
    void AddFile(const std::string& name, const std::string& content, char type = '0',
                 const std::string& link = {}) {
        char header[512] = {};
        std::strncpy(header, name.c_str(), 100);
        // Numbers are octal text: seven digits and the terminator fill the 8-byte field, so 0644
        // becomes "0000644".
        std::snprintf(header + 100, 8, "%07o", 0644);
        std::snprintf(header + 108, 8, "%07o", 0);
        std::snprintf(header + 116, 8, "%07o", 0);
        // Only regular files carry data. A link must announce size 0, or a reader would take the
        // next header for its content.
        std::snprintf(header + 124, 12, "%011o", static_cast<unsigned>(type == '0' ? content.size() : 0));
        std::snprintf(header + 136, 12, "%011o", 0);
        header[156] = type;
        std::strncpy(header + 157, link.c_str(), 100);
        // The literal is split because "\000" would be read as a single octal escape; in two parts
        // it gives the terminator and then the version digits "00".
        std::memcpy(header + 257,
                    "ustar\0"
                    "00",
                    8);
        // The checksum is defined over the header with its own field filled with spaces, so this
        // must come before the sum and after every other field is set.
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        // Bytes are added as unsigned, since a plain char may be negative for values above 127.
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        // Writes six digits and a terminator; the eighth byte keeps its space from the fill. The
        // largest possible sum, 512 * 255 = 130560, is 377000 in octal and still fits.
        std::snprintf(header + 148, 8, "%06o", sum);
        m_data.append(header, 512);
        if (type == '0') {
            m_data += content;
            // The outer modulo avoids a superfluous block: 11 bytes get 501 of padding, but 512
            // bytes get none.
            m_data.append((512 - content.size() % 512) % 512, '\0');
        }
    }
    void Write(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary);
        // Two zero blocks of 512 bytes mark the end of the archive.
        out << m_data << std::string(1024, '\0');
    }

private:
    std::string m_data;
};

class DemoPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<QApplication>(argc, argv);
        // Saved before the folders are replaced, so that TearDown can put them back for later
        // tests.
        previous = GetApplicationFolders();
        ApplicationFolders folders;
        folders.demoScriptsFolder = (folder / "scripts").string();
        folders.roamingDataFolder = (folder / "data").string();
        folders.versionDocumentsFolder = (folder / "documents").string();
        SetApplicationFolders(folders);
        fs::create_directories(folder / "scripts");
        fs::create_directories(folder / "data");
        // Each recording script writes its folder and arguments, one a line.
        for (const char* script : {"Rec.install.sh", "Rec.preinstall.sh"})
            WriteScript(script, "printf '%s\\n' \"$PWD\" \"$#\" \"$1\" \"$2\" > \"" +
                                    (folder / script).string() + ".part\"\nmv \"" +
                                    (folder / script).string() + ".part\" \"" + (folder / script).string() +
                                    ".record\"\n");
        // Sleeps far past the pre-install limit. With exec the sleep takes over the shell's
        // process, so ending that process leaves no child behind.
        WriteScript("Slow.preinstall.sh", "exec sleep 30\n");
        // This script really exists, so a refusal of "a b" comes from the name rule and not from a
        // missing file.
        WriteScript("a b.install.sh", "touch \"" + (folder / "spaced-ran").string() + "\"\n");
    }
    void TearDown() override {
        SetApplicationFolders(previous);
        application.reset(); // ends a script still running
        // With an error code the removal does not throw, so a failed clean-up cannot fail the
        // test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void WriteScript(const std::string& name, const std::string& body) {
        std::ofstream(folder / "scripts" / name, std::ios::binary) << "#!/bin/sh\n" << body;
    }
    fs::path Record(const char* script) const { return folder / (std::string(script) + ".record"); }
    // Runs a script synchronously with its arguments: its exit code.
    static int RunScript(const fs::path& script, const QStringList& arguments) {
        // Returns -1 when the script does not start or finish within 60 s, which differs from the
        // codes 0 and 3 the tests expect.
        QProcess process;
        process.start("/bin/sh", QStringList{QString::fromStdString(script.string())} + arguments);
        if (!process.waitForFinished(60000))
            return -1;
        return process.exitCode();
    }

    // QApplication keeps references to argc and argv, so they are static and outlive each
    // application object.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    fs::path folder = registrytest::FreshFolder("kivano-demo");
    ApplicationFolders previous;
};

} // namespace

TEST_F(DemoPackageTest, CancelInTheQuestionOrTheFolderDialogRunsNothing) {
    std::vector<std::string> starts;
    // Stands in for the folder dialog: it notes the proposed start folder and returns an empty
    // path, as a cancelled dialog does.
    const DemoFolderChooser cancel = [&starts](const std::string& start) {
        starts.push_back(start);
        return std::string();
    };
    {
        MessageBoxRecorder boxes({MessageBoxAnswer::Cancel});
        InstallDemoPackage("Rec", cancel);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].buttons, MessageBoxButtons::OkCancel);
        EXPECT_EQ(
            boxes.Boxes()[0].text,
            "This will install/replace your copy of the model demo package.\n\n"
            "If re-installing, it will overwrite any existing work.\n"
            "It is NOT recommended to make important work in the demo folders. Consider making your own "
            "copy first.\n\nDo you want to continue?");
        EXPECT_TRUE(starts.empty());
    }
    MessageBoxRecorder boxes({MessageBoxAnswer::Ok});
    InstallDemoPackage("Rec", cancel);
    EXPECT_EQ(starts, std::vector<std::string>{(folder / "documents").string()});
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(fs::exists(Record("Rec.install.sh")));
}

TEST_F(DemoPackageTest, InstallRunsTheScriptWithTargetAndPageInTheScriptsFolder) {
    MessageBoxRecorder boxes({MessageBoxAnswer::Ok});
    // The space, semicolon and command substitution must arrive as one plain argument. If a shell
    // parsed them, a file "x" would appear in the scripts folder, which the last check looks for.
    const std::string target = (folder / "my models; $(touch x)").string();
    InstallDemoPackage("Rec", [&target](const std::string&) { return target; });
    ASSERT_TRUE(WaitForFile(Record("Rec.install.sh")));
    std::istringstream lines(ReadFile(Record("Rec.install.sh")));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // The recorded lines are the working folder, the argument count, the target and the page path.
    EXPECT_EQ(got, (std::vector<std::string>{(folder / "scripts").string(), "2", target,
                                             (folder / "data" / "Rec.kivml").string()}));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "scripts" / "x"));
}

TEST_F(DemoPackageTest, NamesOutsideTheRuleOrWithoutScriptStartNothing) {
    MessageBoxRecorder boxes;
    // "../scripts/Rec" would lead back to an existing script if it were simply joined to the
    // folder.
    for (const char* name : {"../scripts/Rec", "Rec;touch x", "a b", "Missing", ""}) {
        EXPECT_FALSE(RunDemoPackageScript(name, "/tmp/t", (folder / "data").string(), false)) << name;
        EXPECT_FALSE(RunDemoPackageScript(name, "/tmp/t", (folder / "data").string(), true)) << name;
    }
    // Five names in two modes give ten boxes. "Missing" has index 3, so its install call is box 3
    // * 2 = 6.
    ASSERT_EQ(boxes.Boxes().size(), 10u);
    EXPECT_EQ(boxes.Boxes()[6].text, "There is no demo package 'Missing' in this installation.");
    // Nothing ran: a started script would have left its mark by the time the next one ended.
    EXPECT_TRUE(RunDemoPackageScript("Rec", "", (folder / "data").string(), true));
    EXPECT_FALSE(fs::exists(folder / "spaced-ran"));
    EXPECT_FALSE(fs::exists(Record("Rec.install.sh")));
}

TEST_F(DemoPackageTest, PreInstallWaitsForTheScriptAndTellsOneThatDoesNotEnd) {
    MessageBoxRecorder boxes;
    EXPECT_TRUE(RunDemoPackageScript("Rec", "", (folder / "data").string(), true));
    // Checked without polling, because the pre-install call itself must have waited.
    ASSERT_TRUE(fs::exists(Record("Rec.preinstall.sh"))) << "the script ended before the call returned";
    EXPECT_TRUE(boxes.Boxes().empty());
    // A script still running after 5 s.
    EXPECT_FALSE(RunDemoPackageScript("Slow", "", (folder / "data").string(), true));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Processing demo introduction failed for package 'Slow'"});
}

TEST_F(DemoPackageTest, TheBundledPackageInstallsItsModels) {
    ApplicationFolders folders = GetApplicationFolders();
    folders.demoScriptsFolder = std::string(KIVANO_INSTALLATION_DIR) + "/Assist/Demo";
    SetApplicationFolders(folders);
    MessageBoxRecorder boxes;
    const fs::path page = folder / "data" / "DemoRepository.kivml";
    ASSERT_TRUE(RunDemoPackageScript("DemoRepository", "", (folder / "data").string(), true));
    EXPECT_NE(ReadFile(page).find("<kv:cmd cmd=\"InstallDemoPackage DemoRepository\">"), std::string::npos);
    const fs::path target = folder / "Demo models";
    ASSERT_TRUE(RunDemoPackageScript("DemoRepository", target.string(), (folder / "data").string(), false));
    // The page exists since the pre-install, so the wait looks for text: a load entry and the
    // closing tag.
    ASSERT_TRUE(WaitForFile(page, "</kv:kivml>\n") && WaitForFile(page, "kv:loadmain"));
    EXPECT_TRUE(fs::is_regular_file(target / "pendulum" / "pendulum.kiv"));
    EXPECT_NE(ReadFile(page).find("<kv:loadmain file=\"" + (target / "pendulum" / "pendulum.kiv").string() +
                                  "\">pendulum/pendulum.kiv</kv:loadmain>"),
              std::string::npos)
        << ReadFile(page);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DemoPackageTest, ArchiveMembersOutsideTheTargetWriteNothing) {
    const fs::path package = folder / "crafted";
    fs::create_directories(package);
    fs::copy_file(std::string(KIVANO_INSTALLATION_DIR) + "/Assist/Demo/DemoRepository.install.sh",
                  package / "DemoRepository.install.sh");
    // The process id keeps test runs at the same time from sharing this path.
    const std::string absolute = "/tmp/kivano-demo-abs-" + std::to_string(getpid()) + ".kiv";
    struct Row {
        const char* what;
        std::function<void(TarWriter&)> members;
    };
    const Row rows[] = {
        {"parent",
         [](TarWriter& tar) {
             // A good member comes first, so a script that unpacked until it met the bad one would
             // leave this file in the target.
             tar.AddFile("ok.kiv", "Main = {};\n");
             tar.AddFile("../x.kiv", "x");
         }},
        {"inner parent", [](TarWriter& tar) { tar.AddFile("a/../../x.kiv", "x"); }},
        {"absolute",
         [&absolute](TarWriter& tar) {
             tar.AddFile("ok.kiv", "ok");
             tar.AddFile(absolute, "x");
         }},
        {"link",
         [](TarWriter& tar) {
             // Type '2' is a symbolic link. The next member's name holds no "..", yet writing
             // through the link would land in the target's parent.
             tar.AddFile("up", "", '2', "..");
             tar.AddFile("up/x.kiv", "x");
         }},
    };
    for (const Row& row : rows) {
        TarWriter tar;
        row.members(tar);
        tar.Write(package / "DemoRepository.tar");
        // The target lies two levels down, so "../x.kiv" would appear in "work", and one level
        // further up in the fixture's folder; both are checked.
        const fs::path target = folder / "work" / "target";
        fs::create_directories(target);
        const fs::path page = folder / "page.kivml";
        EXPECT_EQ(RunScript(package / "DemoRepository.install.sh",
                            {QString::fromStdString(target.string()), QString::fromStdString(page.string())}),
                  3)
            << row.what;
        EXPECT_FALSE(fs::exists(folder / "work" / "x.kiv")) << row.what;
        EXPECT_FALSE(fs::exists(folder / "x.kiv")) << row.what;
        EXPECT_FALSE(fs::exists(absolute)) << row.what;
        EXPECT_TRUE(fs::is_empty(target)) << row.what;
        EXPECT_FALSE(fs::exists(page)) << row.what;
        // Gives the next row an empty target again.
        fs::remove_all(folder / "work");
    }
    // The same script with a sound archive installs it.
    TarWriter tar;
    tar.AddFile("models/ok.kiv", "Main = {};\n");
    tar.Write(package / "DemoRepository.tar");
    EXPECT_EQ(
        RunScript(package / "DemoRepository.install.sh", {QString::fromStdString((folder / "t").string()),
                                                          QString::fromStdString((folder / "p").string())}),
        0);
    // The target "t" was not created here, so the script has to make it.
    EXPECT_EQ(ReadFile(folder / "t" / "models" / "ok.kiv"), "Main = {};\n");
}
