#include "core/ProductVersionInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text as a file in a fresh folder, for the standard input or as a macro.
std::filesystem::path TestFolder() {
    static int counter = 0;
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path()) /
        ("kivanocon-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // An earlier run's process may have had this number: start from an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the built kivanocon with the arguments (no shell) and the text as its standard input, in
// the working folder when one is given; its output is captured in files.
RunResult RunKivanocon(const std::vector<std::string>& arguments, const std::string& input = "",
                       const std::filesystem::path& workingFolder = {}) {
    const std::filesystem::path folder = TestFolder();
    const std::string outPath = (folder / "out.txt").string();
    const std::string errPath = (folder / "err.txt").string();
    const std::string inPath = (folder / "in.txt").string();
    WriteFile(inPath, input);

    std::vector<std::string> words = {KIVANOCON_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    RunResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << KIVANOCON_PATH;
        return result;
    }
    int wait = 0;
    waitpid(pid, &wait, 0);
    result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::filesystem::remove_all(folder);
    return result;
}

} // namespace

TEST(Kivanocon, VersionPrintsTheVersionTextsOfThisBuild) {
    for (const char* option : {"--version", "-v", "/v"}) {
        const RunResult run = RunKivanocon({option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        const std::string buildText = GetVersionText(VersionFormatBuild);
        const std::string expected =
            GetVersionText(VersionFormatShort) + "\n" + buildText.substr(0, buildText.find("\r\n")) + "\n" +
            buildText.substr(buildText.find("\r\n") + 2) + "\n" + GetLegalNoticeText() + "\n";
        EXPECT_EQ(run.out, expected) << option;
        EXPECT_NE(run.out.find("Kivano version : "), std::string::npos);
    }
}

TEST(Kivanocon, HelpListsTheOptionsWithTheirForms) {
    for (const char* option : {"--help", "-h", "/h"}) {
        const RunResult run = RunKivanocon({option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        for (const char* line :
             {"Usage: kivanocon [options]", "  -h, --help\n", "  -v, --version\n",
              "  -mc <macro-file | macro-string | macro-string-object-name>, "
              "--macro=<macro-file | macro-string | macro-string-object-name>\n",
              "kivanocon only the former makes sense.\n", "  -ni <value>, --noninteractive=<value>\n",
              "argument for kivanocon.\n", "  -op <object-name>, --operation=<object-name>\n",
              "  -co <object-name \"operation-name\" [arguments]>, --classoperation=<object-name "
              "\"operation-name\" [arguments]>\n",
              "  -ms <message-id, e.g. ERROR(PRS9)>, --message=<message-id, e.g. ERROR(PRS9)>\n",
              "  -cr <folder>, --classreference=<folder>\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << option << " lacks: " << line << "\n"
                                                             << run.out;
    }
    // Both at once: the options, then the version, each once.
    const RunResult both = RunKivanocon({"--version", "-h", "--help"});
    EXPECT_EQ(both.status, 0);
    const std::size_t usage = both.out.find("Usage:");
    const std::size_t version = both.out.find("Kivano version : ");
    EXPECT_LT(usage, version);
    EXPECT_EQ(both.out.find("Usage:", usage + 1), std::string::npos);
    EXPECT_EQ(both.out.find("Kivano version : ", version + 1), std::string::npos);
}

TEST(Kivanocon, RefusesWhatItCannotDoWithAClearMessage) {
    struct RefusalCase {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const RefusalCase cases[] = {
        {{"-co", ""}, 2, "the option --classoperation needs an object's name, an operation's name"},
        {{"-co", "Main \"Dump\"\nexit"}, 2, "the option --classoperation needs an object's name"},
        {{"--message"}, 2, "the option --message needs a message written as Kivano prints it"},
        {{"--message=ERROR(XYZ12345)"}, 1, "no Kivano message is known as 'ERROR(XYZ12345)'"},
        {{"-ms", "PRS9"}, 1, "no Kivano message is known as 'PRS9'"},
        {{"a.kiv", "b.kivmcr"}, 2, "unknown arguments: a.kiv b.kivmcr\n"},
        {{"--bogus", "-v"}, 2, "unknown arguments: --bogus\n"},
        {{"--bogus", "model.kiv"}, 2, "unknown arguments: --bogus\n"},
        {{"--macro", "run.kivmcr"}, 2, "the option --macro needs a macro file"},
        {{"--version=3"}, 2, "the option --version takes no value"},
        {{"-h", "x"}, 2, "the option --help takes no value"},
        {{"say\"hi\".kivmcr"}, 2, "a file name may not hold a double quote"},
        {{"--macro=say\"hi\".kivmcr"}, 2, "a file name may not hold a double quote"},
        {{"-mc", "run.kivmcr\nexit"}, 2, "a file name may not hold a double quote or a line break"},
        {{"model\n.kiv"}, 2, "a file name may not hold a double quote or a line break"},
        {{"--operation="}, 2, "the option --operation needs the complete name of an operation"},
        {{"--classreference"},
         2,
         "the option --classreference needs the folder to write the class reference"},
        {{"-cr", "/dev/null/reference"},
         1,
         "The class reference folder /dev/null/reference could not be made"},
    };
    for (const RefusalCase& c : cases) {
        const RunResult run = RunKivanocon(c.arguments);
        std::string label;
        for (const std::string& argument : c.arguments)
            label += "[" + argument + "]";
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
        EXPECT_EQ(run.err.rfind("kivanocon: ", 0), 0u) << label;
    }
}

namespace {

TEST(Kivanocon, ThePromptReadsCommandsUntilExitOrTheEndOfInput) {
    struct Case {
        const char* input;
        int status;
        std::vector<const char*> printed;
        const char* absent;
    };
    const Case cases[] = {
        {"help exit\n", 0, {">exit\n  Exits the Kivano Console Application.\n>"}, nullptr},
        {"help exit\nexit\nhelp run\n", 0, {"Exits the Kivano"}, "Executes the selected operation"},
        {"", 0, {">"}, "Error"},
        {"print Main.x\nhelp run\n",
         1,
         {">Error : Main.x : Unresolved object.\n>", "Executes the selected operation"},
         nullptr},
        {"load \"no/such/model.kiv\"\n", 1, {"Model loading skipped\n"}, nullptr},
    };
    for (const Case& c : cases) {
        const RunResult run = RunKivanocon({}, c.input);
        EXPECT_EQ(run.status, c.status) << c.input;
        EXPECT_EQ(run.err, "") << c.input;
        for (const char* text : c.printed)
            EXPECT_NE(run.out.find(text), std::string::npos) << c.input << " lacks: " << text << "\n"
                                                             << run.out;
        if (c.absent != nullptr) {
            EXPECT_EQ(run.out.find(c.absent), std::string::npos) << c.input << "\n" << run.out;
        }
    }
}

TEST(Kivanocon, AMacroFileRunsUnattendedAndItsFirstErrorEndsTheRun) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "clean.kivmcr", "// nothing to load yet\nhelp step\n");
    WriteFile(folder / "failing.kivmcr", "print Main.nothing\nhelp run\n");
    WriteFile(folder / "sub" / "outer.kivmcr", "runmacro \"inner.kivmcr\"\nhelp exit\n");
    WriteFile(folder / "sub" / "inner.kivmcr", "help reset\n");

    const RunResult clean = RunKivanocon({(folder / "clean.kivmcr").string()}, "help run\n");
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_NE(clean.out.find("Executes a single step"), std::string::npos) << clean.out;
    EXPECT_EQ(clean.out.find("Executes the selected operation"), std::string::npos) << clean.out; // no prompt

    const RunResult failing = RunKivanocon({(folder / "failing.kivmcr").string()});
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.out.find("Error : Main.nothing : Unresolved object.\n"), std::string::npos)
        << failing.out;
    EXPECT_EQ(failing.out.find("Executes the selected operation"), std::string::npos) << failing.out;

    // Files named in a macro are found beside it, whatever the working folder.
    const RunResult nested = RunKivanocon({"sub/outer.kivmcr"}, "", folder);
    EXPECT_EQ(nested.status, 0) << nested.out;
    const std::size_t reset = nested.out.find("Resets the selected operation.");
    ASSERT_NE(reset, std::string::npos) << nested.out;
    EXPECT_LT(reset, nested.out.find("Exits the Kivano Console Application."));
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, TheMacroOptionRunsTheMacroBeforeThePromptUnlessNonInteractive) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "start.kivmcr", "help step\n");
    const std::string macro = "--macro=" + (folder / "start.kivmcr").string();

    const RunResult interactive = RunKivanocon({macro}, "help run\n");
    EXPECT_EQ(interactive.status, 0);
    const std::size_t step = interactive.out.find("Executes a single step");
    ASSERT_NE(step, std::string::npos) << interactive.out;
    EXPECT_LT(step, interactive.out.find("Executes the selected operation")) << interactive.out;

    const RunResult unattended = RunKivanocon({macro, "-ni"}, "help run\n");
    EXPECT_EQ(unattended.status, 0);
    EXPECT_NE(unattended.out.find("Executes a single step"), std::string::npos) << unattended.out;
    EXPECT_EQ(unattended.out.find("Executes the selected operation"), std::string::npos) << unattended.out;

    // The operation option selects and runs after the macro; without a model it is unresolved.
    const RunResult operation = RunKivanocon({macro, "-ni", "--operation=Main.Study"});
    EXPECT_EQ(operation.status, 1);
    EXPECT_NE(operation.out.find("Error : Main.Study : Unresolved object.\n"), std::string::npos)
        << operation.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, AModelFileIsLoadedRelativeToTheWorkingFolder) {
    const std::filesystem::path folder = TestFolder();
    const RunResult run = RunKivanocon({"missing.kiv"}, "help exit\n", folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Model loading skipped\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Exits the Kivano"), std::string::npos) << run.out; // then the prompt
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

const std::filesystem::path kData = KIVANO_TEST_DATA_DIR;

// Sets an environment variable for the programs a test starts, and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The heap's own report at the program's end (jemalloc's statistics, asked for through
// MALLOC_CONF, which keeps every other setting) names the huge page setting in effect.
TEST(Kivanocon, TheHeapIsOnHugePagesUnlessTheSwitchTurnsThemOff) {
#ifndef KIVANO_HEAP_JEMALLOC
    GTEST_SKIP() << "this build keeps the C library's or the sanitizers' heap";
#else
    const ScopedEnvironment report("MALLOC_CONF", "stats_print:true,stats_print_opts:mdablxeh");
    struct Case {
        const char* hugePagesSwitch; // nullptr: unset
        const char* thp;
        const char* metadataThp;
    };
    for (const Case& c :
         {Case{nullptr, "always", "auto"}, Case{"1", "always", "auto"}, Case{"0", "default", "disabled"}}) {
        const ScopedEnvironment hugePages("KIVANO_HEAP_HUGEPAGES", c.hugePagesSwitch);
        const std::string label = c.hugePagesSwitch ? c.hugePagesSwitch : "unset";
        const RunResult run = RunKivanocon({}, "load \"t/a.kiv\"\nprint Main.a\n", kData);
        EXPECT_EQ(run.status, 0) << label << run.out;
        EXPECT_NE(run.out.find(">Main.a = 6;\n>"), std::string::npos) << label << run.out;
        EXPECT_NE(run.err.find("Begin jemalloc statistics"), std::string::npos) << label << run.err;
        EXPECT_NE(run.err.find(std::string("opt.thp: \"") + c.thp + "\"\n"), std::string::npos)
            << label << run.err;
        EXPECT_NE(run.err.find(std::string("opt.metadata_thp: \"") + c.metadataThp + "\"\n"),
                  std::string::npos)
            << label << run.err;
    }
#endif
}

TEST(Kivanocon, LoadsAModelAndPrintsItsValues) {
    const RunResult run = RunKivanocon({}, "load \"t/a.kiv\"\nprint Main.a\n", kData);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(">Main.a = 6;\n>"), std::string::npos) << run.out;
}

TEST(Kivanocon, LoadArgumentsDefineNamesAndPathsOfTheModel) {
    const std::filesystem::path folder = TestFolder();
    // In a macro file: the model and the path are named relative to the macro's folder, and a
    // file name may begin with a path definition of the loaded model.
    WriteFile(folder / "run.kivmcr", "load \"" + (kData / "t/scaled.kiv").string() +
                                         "\" -def SCALE=3 -p PARTS=\"" + (kData / "t/parts").string() +
                                         "\"\nprint Main.b\nrunmacro \"<PARTS>/show.kivmcr\"\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Main.b = 4.5;\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Main.c = 7;\n"), std::string::npos) << run.out;

    const RunResult defaults =
        RunKivanocon({}, "load \"t/scaled.kiv\" -p PARTS=t/parts\nprint Main.b\n", kData);
    EXPECT_EQ(defaults.status, 0) << defaults.out;
    EXPECT_NE(defaults.out.find("Main.b = 3;\n"), std::string::npos) << defaults.out;

    // An absolute folder after "-p NAME=" needs no quotes, and an option after it stays one.
    const RunResult absolute = RunKivanocon({},
                                            "load \"t/scaled.kiv\" -p PARTS=" + (kData / "t/parts").string() +
                                                " -def SCALE=4\nprint Main.b\n",
                                            kData);
    EXPECT_EQ(absolute.status, 0) << absolute.out;
    EXPECT_NE(absolute.out.find("Main.b = 6;\n"), std::string::npos) << absolute.out;
    EXPECT_EQ(absolute.out.find("arguments has no effect"), std::string::npos) << absolute.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, MessagesArePrintedAsPlainTextWithTheirIds) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "m" / "broken.kiv", "Main = {\n  KivVar a = 1;\n  KivVar b = c;\n};\n");
    const RunResult run = RunKivanocon({}, "load \"m/broken.kiv\"\n", folder);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ERROR(PRS9) :   " + (folder / "m" / "broken.kiv").string() +
                           "(3)  :   'c'  :  Unresolved object\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("<kv:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("&#"), std::string::npos) << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, AColourOutOfRangeIsCorrectedAndReported) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "c" / "colour.kiv", "Main = {\n  KivRGB a = {1.2, -0.1, 0.5};\n};\n");
    const RunResult run = RunKivanocon({}, "load \"c/colour.kiv\"\nprint Main.a\n", folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("ERROR(SET.STY1) :   " + (folder / "c" / "colour.kiv").string() +
                     "(2)  :   'a'  :  RGB value is out of range :  Values are corrected from {1.2, -0.1, "
                     "0.5} to {1, 0, 0.5}\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Main.a = {1, 0, 0.5};\n"), std::string::npos) << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, ClassOperationsAndMessageExplanationsFromTheCommandLine) {
    // Class operations run after the model is loaded, in the order given, as macro commands do.
    const RunResult run =
        RunKivanocon({"t/a.kiv", "-co", "Main.a \"Dump\"", "--classoperation=Main \"Dump\""}, "", kData);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::size_t value =
        run.out.find("#### Macro command > classoperation Main.a \"Dump\"\nMain.a = 6;\n");
    const std::size_t folder = run.out.find("#### Macro command > classoperation Main \"Dump\"\nMain = \n");
    ASSERT_NE(value, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("Loaded successfully."), value);
    EXPECT_LT(value, folder) << run.out;

    const RunResult unknown = RunKivanocon({"t/a.kiv", "-co", "Main.a \"No such operation\""}, "", kData);
    EXPECT_EQ(unknown.status, 1) << unknown.out;
    EXPECT_NE(unknown.out.find("invalid class operation name."), std::string::npos) << unknown.out;

    // A class operation that reports an error and returns does not end the run as clean.
    const RunResult refused =
        RunKivanocon({"t/a.kiv", "-co", "Main.a \"Set Value\"", "-co", "Main.a \"Dump\""}, "", kData);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("ERROR(OBJ1)"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("Main.a = 6;\n"), std::string::npos) << "the run goes on: " << refused.out;

    // A class operation that asks for a file at the console takes the end of the input as Cancel.
    const RunResult asked = RunKivanocon({"t/a.kiv", "-co", "Main \"Save Values\""}, "", kData);
    EXPECT_EQ(asked.status, 0) << asked.out;
    const std::size_t canceled = asked.out.find("||  Canceled.\n");
    ASSERT_NE(canceled, std::string::npos) << asked.out;
    EXPECT_LT(canceled, asked.out.find("...'Saving values' canceled\n")) << asked.out;

    // A message is explained; the prompt does not follow unless something else was asked for.
    const RunResult message = RunKivanocon({"--message=ERROR(PRS9)"}, "help run\n");
    EXPECT_EQ(message.status, 0) << message.err;
    EXPECT_EQ(message.out.rfind("ERROR(PRS9) :   'TokenString'  :  Unresolved object\n\n\nExplanation:\n"
                                "An unresolved object is an object name",
                                0),
              0u)
        << message.out;
    EXPECT_EQ(message.out.find("Executes the selected operation"), std::string::npos) << message.out;
    const RunResult then = RunKivanocon({"-ms", "WARNING(PRS9)", "t/a.kiv"}, "print Main.a\n", kData);
    EXPECT_EQ(then.status, 0) << then.err;
    EXPECT_LT(then.out.find("Explanation:"), then.out.find(">Main.a = 6;")) << then.out;
}

TEST(Kivanocon, ModelsSeeThePredefinedDefinitionsOfTheProgram) {
    const std::filesystem::path folder = TestFolder();
    const std::filesystem::path appData = folder / "data" / "Kivano" / GetVersionText(VersionFormatFolder);
    WriteFile(appData / "extra.kiv", "KivStringVar Extra = \"from the data folder\";\n");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData != nullptr ? oldData : "";
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const RunResult run = RunKivanocon({}, "load \"defs/predefined.kiv\"\nprintdown Main\n", kData);
    if (oldData != nullptr)
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(run.status, 0) << run.out;
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    for (const std::string& line :
         {"Major = " + std::to_string(GetProductVersionInfo().major) + ";\n",
          std::string("Program = \"kivanocon\";\n"), std::string("Model = \"predefined\";\n"),
          std::string("Folder = \"defs\";\n"), "User = \"" + std::string(user->pw_name) + "\";\n",
          std::string("Extra = \"from the data folder\";\n")})
        EXPECT_NE(run.out.find(line), std::string::npos) << "lacks " << line << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, TheBundledExampleLoadsItsModelAndRunsItsOperation) {
    const RunResult run =
        RunKivanocon({(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "hello/run.kivmcr").string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Main.Length = 0.45;\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Mass = 7.5;\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1.0) Set Value Operation (Operation: Main.Seq.Copy): \n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Main.Segment.LoadedMass = 7.5;\n"), std::string::npos) << run.out;
}

TEST(Kivanocon, TheObjectFunctionExamplePrintsWhatItsFunctionsFound) {
    const std::filesystem::path examples = std::filesystem::path(KIVANO_EXAMPLES_DIR);
    const RunResult run = RunKivanocon({(examples / "objfun/run.kivmcr").string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The printed values, the example's folder written as $EXAMPLES.
    std::istringstream lines(run.out);
    std::string printed;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Main.Body.", 0) != 0)
            continue;
        const std::string folder = (examples / "objfun").string();
        for (std::size_t at = line.find(folder); at != std::string::npos; at = line.find(folder))
            line.replace(at, folder.size(), "$EXAMPLES");
        printed += line + "\n";
    }
    EXPECT_EQ(printed, ReadFile(examples / "objfun/expected.txt")) << run.out;
}

TEST(Kivanocon, MacroAndProgramOperationsRunFromTheModel) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "model" / "tools.kiv",
              "Main = {\n"
              "  KivVar a = 4.5;\n"
              "  KivOperationMacro Show = { MacroStr = {\"print Main.a\"}; };\n"
              "  KivOperationShellExec Touch = {\n"
              "    FileName = \"/usr/bin/touch\";\n"
              "    Arguments = \"made $HOME\";\n"
              "  };\n"
              "};\n");
    const RunResult run = RunKivanocon(
        {}, "load \"model/tools.kiv\"\noperation Main.Show\nrun\noperation Main.Touch\nrun\n", folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0) Show (Operation: Main.Show): \n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Main.a = 4.5;\n"), std::string::npos) << run.out;
    // The program starts in the model's folder, with its arguments as written.
    EXPECT_NE(run.out.find("Shell execution: \"/usr/bin/touch\" \"made\" \"$HOME\"\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::exists(folder / "model" / "made"));
    EXPECT_TRUE(std::filesystem::exists(folder / "model" / "$HOME"));
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, AMacroRunsStepsAndResetsAnOperation) {
    const std::string load = "load \"ops/copy.kiv\"\noperation Main.Seq\n";
    const RunResult run = RunKivanocon({}, load + "run\nprint Main.Vals.b\n", kData);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::size_t sequence = run.out.find("0) Operation Sequence: (Operation: Main.Seq): \n");
    const std::size_t dummy = run.out.find("0.0) Dummy operation: (Operation: Main.Seq.First): \n");
    const std::size_t copy = run.out.find("1.0) Set Value Operation (Operation: Main.Seq.Copy): \n");
    ASSERT_NE(copy, std::string::npos) << run.out;
    EXPECT_LT(sequence, dummy);
    EXPECT_LT(dummy, copy);
    EXPECT_NE(run.out.find(">Main.Vals.b = 9;\n"), std::string::npos) << run.out;

    // One step runs the dummy only; the next one the copy; a reset and a run start again.
    const RunResult stepped =
        RunKivanocon({}, load + "step\nprint Main.Vals.b\nstep\nprint Main.Vals.b\nreset\nrun\n", kData);
    EXPECT_EQ(stepped.status, 0) << stepped.out;
    const std::size_t before = stepped.out.find(">Main.Vals.b = 0;\n");
    const std::size_t after = stepped.out.find(">Main.Vals.b = 9;\n");
    ASSERT_NE(before, std::string::npos) << stepped.out;
    ASSERT_NE(after, std::string::npos) << stepped.out;
    EXPECT_LT(stepped.out.find("0.0) Dummy operation"), before);
    EXPECT_LT(before, stepped.out.find("1.0) Set Value Operation"));
    EXPECT_LT(stepped.out.find("1.0) Set Value Operation"), after);
    EXPECT_NE(stepped.out.find("0.0) Dummy operation", after), std::string::npos)
        << "the run after the reset";
}

} // namespace

namespace {

TEST(Kivanocon, StartPluginIsNotSupportedInTheConsole) {
    const RunResult run =
        RunKivanocon({},
                     "load \"plugin/viewer.kiv\"\nclassoperation Main.Viewer \"Start Plug-in\" "
                     "--blocking=TRUE\nprint Main.Viewer.DisplayName\n",
                     kData);
    EXPECT_EQ(run.status, 1) << "the class operation ended with an error: " << run.out;
    const std::size_t error = run.out.find("ERROR(OBJ1)");
    ASSERT_NE(error, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(
                  "Starting KivGUIPlugins using ClassOperation is not supported in the console application.",
                  error),
              std::string::npos)
        << run.out;
    // Nothing waits for a plug-in: the next macro command runs.
    EXPECT_NE(run.out.find(">Main.Viewer.DisplayName = \"Model viewer\";\n"), std::string::npos) << run.out;
}

} // namespace

namespace {

// The numbers of a printed value "Main.x = {...};", in order.
std::vector<double> PrintedNumbers(const std::string& out, const std::string& name) {
    std::vector<double> numbers;
    const std::size_t at = out.find(name + " = ");
    if (at == std::string::npos)
        return numbers;
    const std::size_t end = out.find(';', at);
    std::string text = out.substr(at + name.size() + 3, end - at - name.size() - 3);
    for (char& c : text)
        if (c == '{' || c == '}' || c == ',')
            c = ' ';
    std::istringstream in(text);
    for (double x; in >> x;)
        numbers.push_back(x);
    return numbers;
}

using Mat3 = std::array<double, 9>;

Mat3 Rot(double angle, int axis) {
    const double c = std::cos(angle), s = std::sin(angle);
    if (axis == 0)
        return {1, 0, 0, 0, c, -s, 0, s, c};
    if (axis == 1)
        return {c, 0, s, 0, 1, 0, -s, 0, c};
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return p;
}

std::array<double, 3> Place(const std::array<double, 3>& origin, const Mat3& a,
                            const std::array<double, 3>& s) {
    std::array<double, 3> r = origin;
    for (int i = 0; i < 3; ++i)
        r[i] += a[3 * i] * s[0] + a[3 * i + 1] * s[1] + a[3 * i + 2] * s[2];
    return r;
}

TEST(Kivanocon, LoadsFramesSegmentsAndNodesAndPrintsTheirPlaces) {
    const std::string nodes[] = {"Main.Ground.N1", "Main.Ground.N1.N2", "Main.Seg.S1", "Main.Seg.S1.S2"};
    std::string commands = "load \"t/mech_frames.kiv\"\n";
    for (const std::string& node : nodes)
        commands += "print " + node + ".r\nprint " + node + ".Axes\n";
    const RunResult run = RunKivanocon({}, commands, kData);
    ASSERT_EQ(run.status, 0) << run.out;

    const Mat3 ground = Rot(0.7, 0);
    const std::array<double, 3> n1 = Place({1.0, -2.0, 0.5}, ground, {0.1, 0.2, 0.3});
    const Mat3 n1Axes = Multiply(ground, Rot(-0.4, 1));
    const std::array<double, 3> n2 = Place(n1, n1Axes, {-0.5, 0.25, 1.0});
    const Mat3 n2Axes = Multiply(n1Axes, Rot(1.1, 2));
    const Mat3 seg = Rot(0.3, 2);
    const std::array<double, 3> s1 = Place({0.2, 0.4, -0.6}, seg, {0.5, 0.0, 0.0});
    const Mat3 s1Axes = Multiply(seg, Rot(0.9, 0));
    const std::array<double, 3> s2 = Place(s1, s1Axes, {0.0, 0.3, -0.2});
    const std::array<double, 3> places[] = {n1, n2, s1, s2};
    const Mat3 axes[] = {n1Axes, n2Axes, s1Axes, s1Axes};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(nodes[k]);
        const std::vector<double> r = PrintedNumbers(run.out, nodes[k] + ".r");
        const std::vector<double> a = PrintedNumbers(run.out, nodes[k] + ".Axes");
        ASSERT_EQ(r.size(), 3u) << run.out;
        ASSERT_EQ(a.size(), 9u) << run.out;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], places[k][i], 1e-12);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(a[i], axes[k][i], 1e-12);
    }
}

TEST(Kivanocon, ASegmentWithoutMassStopsTheLoad) {
    const RunResult run = RunKivanocon({}, "load \"t/mech_no_mass.kiv\"\n", kData);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("Obligatory initialization of member 'KivVar' 'Mass' is missing"),
              std::string::npos)
        << run.out;
}

TEST(Kivanocon, MechanicalMessagesAreExplainedByTheirIds) {
    const RunResult run = RunKivanocon({"--message=WARNING(OBJ.MCH.DYN2)"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("WARNING(OBJ.MCH.DYN2) :   'ObjectName'  :  Model contains redundant constraint "
                           "reactions :  'list-of-redundant-reactions'"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Explanation:\nThis message is send when the model contains reactions"),
              std::string::npos);
}

// How often the text occurs in the output.
std::size_t CountOf(const std::string& out, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        ++count;
    return count;
}

TEST(Kivanocon, SelectingAnObjectThatIsNoOperationFails) {
    const char* refusal =
        "Error : Main.a : Select Operation is not expected or object is not KivOperation.\n";
    const RunResult typed =
        RunKivanocon({}, "load \"t/a.kiv\"\noperation Main.a\nrun\nprint Main.a\n", kData);
    EXPECT_EQ(typed.status, 1) << typed.out;
    EXPECT_NE(typed.out.find(refusal), std::string::npos) << typed.out;
    EXPECT_NE(typed.out.find("Error : run : command unexpected while operation is not selected.\n"),
              std::string::npos)
        << typed.out;
    EXPECT_NE(typed.out.find(">Main.a = 6;\n"), std::string::npos) << "the prompt goes on: " << typed.out;

    const RunResult option = RunKivanocon({"t/a.kiv", "--operation=Main.a"}, "", kData);
    EXPECT_EQ(option.status, 1) << option.out;
    EXPECT_NE(option.out.find(refusal), std::string::npos) << option.out;

    // An operation is still selected and run as before.
    const RunResult operation =
        RunKivanocon({"ops/copy.kiv", "--operation=Main.Seq"}, "print Main.Vals.b\n", kData);
    EXPECT_EQ(operation.status, 0) << operation.out;
    EXPECT_NE(operation.out.find(">Main.Vals.b = 9;\n"), std::string::npos) << operation.out;
}

TEST(Kivanocon, StepWithACountStepsThatManyTimes) {
    const std::string commands = "load \"" + (kData / "ops/steps.kiv").string() +
                                 "\"\noperation Main.Seq\nstep 2\nprint Main.Vals.b\nprint Main.Vals.c\n"
                                 "print Main.Vals.d\nstep\nprint Main.Vals.d\n";
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "steps.kivmcr", commands);
    const RunResult typed = RunKivanocon({}, commands);
    const RunResult macro = RunKivanocon({(folder / "steps.kivmcr").string()});
    for (const RunResult* run : {&typed, &macro}) {
        EXPECT_EQ(run->status, 0) << run->out;
        // Two steps set b and c; the pause comes before d; one more step sets d.
        const std::size_t b = run->out.find("Main.Vals.b = 9;\n");
        const std::size_t c = run->out.find("Main.Vals.c = 9;\n");
        const std::size_t d = run->out.find("Main.Vals.d = 0;\n");
        ASSERT_NE(b, std::string::npos) << run->out;
        ASSERT_NE(c, std::string::npos) << run->out;
        ASSERT_NE(d, std::string::npos) << run->out;
        EXPECT_LT(run->out.find("(Operation: Main.Seq.SetC)"), d) << run->out;
        EXPECT_GT(run->out.find("(Operation: Main.Seq.SetD)"), d) << run->out;
        EXPECT_NE(run->out.find("Main.Vals.d = 9;\n", d), std::string::npos) << run->out;
    }
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, AFailedShellExecutionFailsTheUnattendedRun) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "shell.kiv", "Main = {\n"
                                    "  KivVar a = 1;\n"
                                    "  KivOperationShellExec Missing = {\n"
                                    "    FileName = \"/no/such/program\";\n"
                                    "  };\n"
                                    "};\n");
    WriteFile(folder / "run.kivmcr", "load \"shell.kiv\"\noperation Main.Missing\nrun\nprint Main.a\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ERROR(FILE2)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Main.a = 1;\n"), std::string::npos) << "the run goes on: " << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, TheCommandAfterAFailedClassOperationRuns) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "model.kiv", "Main = {\n  KivVar a = DesignVar(2);\n};\n");
    // A values file below a regular file cannot be made: the class operation fails with an
    // error; the macro's next commands run, and the run ends as failed.
    WriteFile(folder / "run.kivmcr", "load \"model.kiv\"\n"
                                     "classoperation Main.a \"Set Value\" --value=\"7\"\n"
                                     "classoperation Main \"Save Values\" --file=\"" +
                                         (folder / "model.kiv" / "vals.kivset").string() +
                                         "\"\n"
                                         "print Main.a\n"
                                         "classoperation Main.a \"Set Value\" --value=\"8\"\n"
                                         "print Main.a\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    EXPECT_EQ(run.status, 1) << run.out;
    const std::size_t error = run.out.find("ERROR(");
    ASSERT_NE(error, std::string::npos) << run.out;
    const std::size_t seven = run.out.find("> print Main.a\nMain.a = 7;\n", error);
    ASSERT_NE(seven, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("> print Main.a\nMain.a = 8;\n", seven), std::string::npos) << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, FileArgumentsOfClassOperationsAreRelativeToTheMacro) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "macro" / "model.kiv",
              "Main = {\n  KivVar a = DesignVar(2);\n  KivStringVar s = \"text\";\n};\n");
    WriteFile(folder / "macro" / "run.kivmcr",
              "load \"model.kiv\"\n"
              "classoperation Main.a \"Set Value\" --value=\"7\"\n"
              "classoperation Main \"Save Values\" --file=\"vals.kivset\"\n"
              "classoperation Main.s \"Save KivString to file\" --file=\"s.txt\"\n"
              "load \"model.kiv\"\n"
              "print Main.a\n"
              "classoperation Main \"Load Values\" --file=\"vals.kivset\"\n"
              "print Main.a\n");
    WriteFile(folder / "work" / "vals.kivset", "// not to be touched\n");
    const RunResult run = RunKivanocon({"../macro/run.kivmcr"}, "", folder / "work");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFile(folder / "work" / "vals.kivset"), "// not to be touched\n");
    EXPECT_NE(ReadFile(folder / "macro" / "vals.kivset").find("Main.a = 7;"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "macro" / "s.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "work" / "s.txt"));
    const std::size_t reloaded = run.out.find("Main.a = 2;\n");
    ASSERT_NE(reloaded, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Main.a = 7;\n", reloaded), std::string::npos) << run.out;

    // At the prompt: relative to the working folder, for saving and loading alike.
    const RunResult typed = RunKivanocon({},
                                         "load \"macro/model.kiv\"\n"
                                         "classoperation Main.a \"Set Value\" --value=\"5\"\n"
                                         "classoperation Main \"Save Values\" --file=\"typed.kivset\"\n"
                                         "classoperation Main.a \"Reset Value\"\n"
                                         "classoperation Main \"Load Values\" --file=\"typed.kivset\"\n"
                                         "print Main.a\n",
                                         folder);
    EXPECT_EQ(typed.status, 0) << typed.out;
    EXPECT_NE(ReadFile(folder / "typed.kivset").find("Main.a = 5;"), std::string::npos);
    EXPECT_NE(typed.out.find(">Main.a = 5;\n"), std::string::npos) << typed.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, PathDefinitionsOfAMacroAreRelativeToTheMacro) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "mac" / "scaled.kiv", ReadFile(kData / "t/scaled.kiv"));
    WriteFile(folder / "mac" / "parts" / "part.kiv", "KivVar c = 7.0;\n");
    WriteFile(folder / "mac" / "run.kivmcr", "load \"scaled.kiv\" -p PARTS=parts -def SCALE=4\n"
                                             "print Main.b\nprint Main.c\n"
                                             "classoperation Main \"Send to\" --sendTodir=\"copy\"\n");
    const RunResult run = RunKivanocon({"mac/run.kivmcr"}, "", folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Main.b = 6;\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Main.c = 7;\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cannot copy files"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(folder / "mac" / "copy" / "parts" / "part.kiv"), "KivVar c = 7.0;\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "mac" / "copy" / "scaled.kiv"));

    // Typed at the prompt, relative to the working folder; "Send to" copies the model as well.
    const RunResult typed =
        RunKivanocon({},
                     "load \"mac/scaled.kiv\" -p PARTS=mac/parts\n"
                     "classoperation Main \"Send to\" --sendTodir=\"copy2\"\nprint Main.c\n",
                     folder);
    EXPECT_EQ(typed.status, 0) << typed.out;
    EXPECT_NE(typed.out.find(">Main.c = 7;\n"), std::string::npos) << typed.out;
    EXPECT_EQ(ReadFile(folder / "copy2" / "parts" / "part.kiv"), "KivVar c = 7.0;\n");
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, SetValueReportsEachFaultOnceAndCutsNothing) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "model.kiv",
              "Main = {\n  KivVar a = DesignVar(2);\n  KivStringVar s = DesignVar(\"x\");\n};\n");
    struct Case {
        std::string command;
        int status;
        const char* printed;
        const char* value;
    };
    const Case cases[] = {
        // A value text that does not read: its error alone.
        {"classoperation Main.a \"Set Value\" --value=\"1 +\"", 1, nullptr, "Main.a = 2;\n"},
        // A double quote cannot stand inside a quoted argument: refused, nothing stored.
        {"classoperation Main.s \"Set Value\" --value=\"say \\\"hi\\\" twice\"", 1,
         "the quoted text ends at the double quote before 'hi\\\" twice\"'; a quoted argument cannot hold a "
         "double quote",
         "Main.s = \"x\";\n"},
        {"classoperation Main.s \"Set Value\" --value=\"say &#34;hi&#34; twice\"", 0, nullptr,
         "Main.s = \"say &#34;hi&#34; twice\";\n"},
        // Words after the arguments are reported as load reports them; the value is set.
        {"classoperation Main.a \"Set Value\" --value=\"3\" extra words", 0,
         "Warning : arguments has no effect :\n  extra", "Main.a = 3;\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.value[5] == 'a' ? "Main.a" : "Main.s";
        const RunResult run =
            RunKivanocon({}, "load \"model.kiv\"\n" + c.command + "\nprint " + name + "\n", folder);
        EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.out;
        EXPECT_EQ(CountOf(run.out, "ERROR("), c.status == 0 ? 0u : 1u) << c.command << "\n" << run.out;
        EXPECT_EQ(run.out.find("needs the new value"), std::string::npos) << c.command << "\n" << run.out;
        if (c.printed != nullptr) {
            EXPECT_NE(run.out.find(c.printed), std::string::npos) << c.command << "\n" << run.out;
        }
        EXPECT_NE(run.out.find(">" + std::string(c.value)), std::string::npos) << c.command << "\n"
                                                                               << run.out;
    }
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, AMacroThatRunsItselfEndsAtTheNestingLimit) {
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "self.kivmcr", "runmacro \"self.kivmcr\"\n");
    const RunResult run = RunKivanocon({(folder / "self.kivmcr").string()});
    EXPECT_EQ(run.status, 1) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    EXPECT_NE(
        run.out.find("Error : self.kivmcr : Cannot run macro file: the limit of 255 macro files running "
                     "inside each other is reached (does a macro run itself?).\n"),
        std::string::npos)
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    EXPECT_EQ(run.out.find("Cannot open macro file."), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, ObjectDescriptionsAndFileFailuresArePlainTextThatNamesTheFile) {
    const RunResult description =
        RunKivanocon({}, "load \"t/a.kiv\"\nclassoperation Main.a \"Object Description\"\n", kData);
    EXPECT_EQ(description.status, 0) << description.out;
    EXPECT_NE(description.out.find("Object Description"), std::string::npos) << description.out;
    for (const char* markup : {"<b>", "</b>", "<kv:", "<td", "<tr", "&#"})
        EXPECT_EQ(description.out.find(markup), std::string::npos) << markup << "\n" << description.out;

    const std::filesystem::path folder = TestFolder();
    const RunResult missing = RunKivanocon({}, "load \"missing.kiv\"\n", folder);
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_EQ(missing.out.find("Failed to open file: No such"), std::string::npos) << missing.out;
    const std::size_t failed = missing.out.find("Failed to open file: " + (folder / "missing.kiv").string() +
                                                " : No such file or directory\n");
    EXPECT_NE(failed, std::string::npos) << missing.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, LoadsMeasuresAndPrintsTheirPositions) {
    const double pi = 3.141592653589793;
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {"Main.OneFrame.Pos", {1.0, 2.0, 3.0}},
        {"Main.InTurned.Pos", {1.0, 0.0, 0.0}},
        {"Main.LineLine.Pos", {5.0}},
        {"Main.Spherical.Pos", {std::sqrt(2.0), pi / 4, 0.0}},
        {"Main.Cylindrical.Pos", {2.0, pi / 2, 5.0}},
        {"Main.AxesZYX.Pos", {0.3, 0.0, 0.0}},
        {"Main.Planar.Pos", {3.0, 0.0, 0.0}},
        {"Main.RotVectorX.Pos", {-0.1, 0.0, 0.0}},
        {"Main.Identity.Pos", {1.0, 0.0, 0.0, 0.0}},
    };
    std::string commands = "load \"t/mech_measures.kiv\"\n";
    for (const auto& [name, expected] : cases)
        commands += "print " + name + "\n";
    const RunResult run = RunKivanocon({}, commands, kData);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::vector<double> printed = PrintedNumbers(run.out, name);
        ASSERT_EQ(printed.size(), expected.size()) << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(printed[i], expected[i], 1e-5 * (1.0 + std::fabs(expected[i])));
    }
}

// The arm example, against positions worked out by hand: the upper arm (0.30 m) turned 30
// degrees about z from hanging straight down, the forearm (0.27 m) a further 90 degrees.
TEST(Kivanocon, TheArmExamplePrintsItsPostureAndEnergy) {
    const RunResult run =
        RunKivanocon({(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "arm/run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    const double pi = 3.141592653589793;
    const double s30 = std::sin(pi / 6), c30 = std::cos(pi / 6);
    const double elbow[2] = {0.30 * s30, -0.30 * c30};
    const double hand[2] = {elbow[0] + 0.27 * std::sin(2 * pi / 3), elbow[1] - 0.27 * std::cos(2 * pi / 3)};
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {"Main.UpperArm.r", {0.15 * s30, 1.4 - 0.15 * c30, 0.0}},
        {"Main.ForeArm.Hand.r", {hand[0], 1.4 + hand[1], 0.0}},
        {"Main.HandPos.Pos", {hand[0], hand[1], 0.0}},
        {"Main.ElbowAngle.Pos", {pi / 2, 0.0, 0.0}},
        // Spinning at 1 rad/s about z through its centre: only Jzz takes part.
        {"Main.UpperArm.Ekin", {0.5 * 0.0153}},
        // omega x (the shoulder's offset from the centre, turned with the arm).
        {"Main.UpperArm.ShoulderJoint.rDot", {-0.15 * c30, -0.15 * s30, 0.0}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::vector<double> printed = PrintedNumbers(run.out, name);
        ASSERT_EQ(printed.size(), expected.size()) << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(printed[i], expected[i], 1e-12);
    }
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

// The pendulum: a rod hanging from a ground pivot by a revolute joint about z, turned 0.4 rad by
// its Axes0, with r0 putting its top node on the pivot.
TEST(Kivanocon, ThePendulumPrintsItsHingeAngleAndMetConstraints) {
    const RunResult run = RunKivanocon(
        {}, "load \"t/pendulum.kiv\"\nprint Main.Hinge.Pos\nprint Main.Hinge.Constraints.Pos\n", kData);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<double> angle = PrintedNumbers(run.out, "Main.Hinge.Pos");
    ASSERT_EQ(angle.size(), 1u) << run.out;
    EXPECT_NEAR(angle[0], 0.4, 1e-12);
    const std::vector<double> rows = PrintedNumbers(run.out, "Main.Hinge.Constraints.Pos");
    ASSERT_EQ(rows.size(), 5u) << run.out;
    for (const double row : rows)
        EXPECT_NEAR(row, 0.0, 1e-12);
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

// The pendulum with general muscles on its hinge angle: a muscle that pulls the angle up
// (ForceDirection 1) has the length -theta0, one with the default direction +theta0; a
// constant-strength model gives the strength F0, no tendon force at zero activity and the force
// gradient F0.
TEST(Kivanocon, MusclesOnThePendulumHingeTakeTheirLengthAndStrengthAtTheLoad) {
    const RunResult run =
        RunKivanocon({},
                     "load \"t/pendulum_muscles.kiv\"\n"
                     "print Main.Up10.Lmt\nprint Main.Up10.Strength\nprint Main.Up10.Ft0\n"
                     "print Main.Up10.Ft0Grad\nprint Main.Up30.Lmt\nprint Main.Up30.Strength\n"
                     "print Main.Up30.Ft0\nprint Main.Up30.Ft0Grad\nprint Main.Down.Lmt\n",
                     kData);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::pair<const char*, double> cases[] = {
        {"Main.Up10.Lmt", -0.4},     {"Main.Up10.Strength", 10.0}, {"Main.Up10.Ft0", 0.0},
        {"Main.Up10.Ft0Grad", 10.0}, {"Main.Up30.Lmt", -0.4},      {"Main.Up30.Strength", 30.0},
        {"Main.Up30.Ft0", 0.0},      {"Main.Up30.Ft0Grad", 30.0},  {"Main.Down.Lmt", 0.4},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::vector<double> printed = PrintedNumbers(run.out, name);
        ASSERT_EQ(printed.size(), 1u) << run.out;
        EXPECT_NEAR(printed[0], expected, 1e-12);
    }
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

// The pendulum with two via-point muscles from the ground to the rod: each length is the polyline
// through the muscle's frames, and the insertion's row of the frame Jacobians gives the moment arm
// about the hinge, minus the rate of the length with the angle (central differences of the path).
TEST(Kivanocon, ViaPointMusclesOnThePendulumPrintTheirLengthsAndMomentArms) {
    const RunResult run = RunKivanocon({},
                                       "load \"t/pendulum_viamuscles.kiv\"\n"
                                       "print Main.Front.Lmt\nprint Main.Back.Lmt\n"
                                       "print Main.Front.RefFrameOutput.Jacobians\n"
                                       "print Main.Back.RefFrameOutput.Jacobians\n"
                                       "print Main.Rod.FrontInsertion.r\nprint Main.Rod.BackInsertion.r\n",
                                       kData);
    ASSERT_EQ(run.status, 0) << run.out;
    // A rod point at local (x, y) with the rod turned theta about the pivot (0, 1.5).
    const auto rodPoint = [](double theta, double x, double y) {
        const double cx = 0.4 * std::sin(theta), cy = 1.5 - 0.4 * std::cos(theta);
        return std::array<double, 2>{cx + x * std::cos(theta) - y * std::sin(theta),
                                     cy + x * std::sin(theta) + y * std::cos(theta)};
    };
    const auto distance = [](std::array<double, 2> a, std::array<double, 2> b) {
        return std::hypot(a[0] - b[0], a[1] - b[1]);
    };
    struct Case {
        const char* muscle;
        const char* insertion;
        double x;                                 // the insertion's local x
        std::vector<std::array<double, 2>> fixed; // the ground via points in order
        std::size_t frames;
    };
    const Case cases[] = {
        {"Main.Front", "Main.Rod.FrontInsertion", 0.05, {{0.2, 1.5}}, 2},
        {"Main.Back", "Main.Rod.BackInsertion", -0.05, {{-0.2, 1.5}, {-0.15, 1.2}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.muscle);
        const auto length = [&](double theta) {
            double sum = 0.0;
            for (std::size_t k = 1; k < c.fixed.size(); ++k)
                sum += distance(c.fixed[k - 1], c.fixed[k]);
            return sum + distance(c.fixed.back(), rodPoint(theta, c.x, 0.1));
        };
        const std::vector<double> lmt = PrintedNumbers(run.out, std::string(c.muscle) + ".Lmt");
        ASSERT_EQ(lmt.size(), 1u) << run.out;
        EXPECT_NEAR(lmt[0], length(0.4), 1e-12);

        const std::vector<double> jacobians =
            PrintedNumbers(run.out, std::string(c.muscle) + ".RefFrameOutput.Jacobians");
        ASSERT_EQ(jacobians.size(), 6 * c.frames) << run.out;
        const std::vector<double> r = PrintedNumbers(run.out, std::string(c.insertion) + ".r");
        ASSERT_EQ(r.size(), 3u) << run.out;
        const double* row = jacobians.data() + 6 * (c.frames - 1);
        const double arm = row[0] * (r[1] - 1.5) - row[1] * r[0];
        const double h = 1e-6;
        EXPECT_NEAR(arm, -(length(0.4 + h) - length(0.4 - h)) / (2 * h), 1e-8);
    }
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

// The surface fixture of the mechanical library: point-to-surface measures of frames around a
// unit sphere print their distances at the load, and the frame at the sphere's centre is warned
// about by its measure, at the measure's declaration.
TEST(Kivanocon, PointToSurfaceMeasuresPrintTheirDistancesFromASphere) {
    const std::filesystem::path fixture =
        kData.parent_path().parent_path().parent_path() / "KivModelLib/tests/data/surfaces.kiv";
    const RunResult run =
        RunKivanocon({},
                     "load \"" + fixture.string() +
                         "\"\nprint Main.Single.Pos\nprint Main.SingleFlat.Pos\n"
                         "print Main.SingleBase2.Pos\nprint Main.Pair.Pos\n"
                         "print Main.OnSurface.Pos\nprint Main.Inner.Pos\nprint Main.List.Pos\n",
                     kData);
    ASSERT_EQ(run.status, 0) << run.out;
    struct Case {
        const char* name;
        std::vector<double> pos;
    };
    const Case cases[] = {
        {"Main.Single.Pos", {1.0}},
        {"Main.SingleFlat.Pos", {1.0}},
        {"Main.SingleBase2.Pos", {2.0}},
        {"Main.Pair.Pos", {-std::log2(std::pow(2.0, -0.5) + std::pow(2.0, -1.25))}},
        {"Main.OnSurface.Pos", {-1.0}},
        {"Main.Inner.Pos", {-0.75}},
        {"Main.List.Pos", {0.5, 1.25, -0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> pos = PrintedNumbers(run.out, c.name);
        ASSERT_EQ(pos.size(), c.pos.size()) << run.out;
        for (std::size_t i = 0; i < pos.size(); ++i)
            EXPECT_NEAR(pos[i], c.pos[i], 1e-12) << i;
    }
    // The warning stands where the measure is declared.
    const std::string text = ReadFile(fixture);
    const std::string line = std::to_string(
        1 + std::count(text.begin(), text.begin() + text.find("KivKinPointSurface AtCentre"), '\n'));
    EXPECT_NE(run.out.find("WARNING(OBJ.MCH.KIN9) :   " + fixture.string() + "(" + line +
                           ")  :   'AtCentre'  :  Problems finding closest point on "
                           "surface :  'Ball' :  Reference point in center of the sphere has more than one "
                           "closest point!"),
              std::string::npos)
        << run.out;
}

// The pendulum with its hinge driven by a simple driver: at t = 0 the driven angle is DriverPos,
// so the driver's Pos is the hinge angle minus 0.3; the rod is at rest, so Vel and Acc are minus
// the drive rates.
TEST(Kivanocon, ADrivenPendulumPrintsItsDriverValuesAndTheAngleMinusTheDrive) {
    const RunResult run = RunKivanocon({},
                                       "load \"t/pendulum_driven.kiv\"\nprint Main.Drive.DriverPos\n"
                                       "print Main.Hinge.Pos\nprint Main.Drive.Pos\nprint Main.Drive.Vel\n"
                                       "print Main.Drive.Acc\n",
                                       kData);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.Drive.DriverPos"), std::vector<double>{0.3}) << run.out;
    const std::vector<double> angle = PrintedNumbers(run.out, "Main.Hinge.Pos");
    const std::vector<double> pos = PrintedNumbers(run.out, "Main.Drive.Pos");
    ASSERT_EQ(angle.size(), 1u) << run.out;
    ASSERT_EQ(pos.size(), 1u) << run.out;
    EXPECT_NEAR(angle[0], 0.4, 1e-12);
    EXPECT_NEAR(pos[0], angle[0] - 0.3, 1e-12);
    const std::vector<double> vel = PrintedNumbers(run.out, "Main.Drive.Vel");
    const std::vector<double> acc = PrintedNumbers(run.out, "Main.Drive.Acc");
    ASSERT_EQ(vel.size(), 1u) << run.out;
    ASSERT_EQ(acc.size(), 1u) << run.out;
    EXPECT_NEAR(vel[0], -0.5, 1e-12);
    EXPECT_NEAR(acc[0], -1.2, 1e-12);
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

TEST(Kivanocon, LoadsForcesAndPrintsWhatTheyApplyAndTheirResultantsPerFrame) {
    // Applied vectors: local components turned by the frame's axes (90° about z), global as given.
    const std::vector<std::pair<std::string, std::vector<double>>> applied = {
        {"Main.LocalX", {0.0, 10.0, 0.0}},     {"Main.LocalZ", {0.0, 0.0, 10.0}},
        {"Main.TorqueLocal", {0.0, 5.0, 1.0}}, {"Main.TorqueGlobal", {0.0, 4.0, 0.0}},
        {"Main.Pull", {4.0, -1.0, 0.5}},
    };
    std::string commands = "load \"t/mech_forces.kiv\"\n";
    for (const auto& [name, f] : applied)
        for (const char* member :
             {".Fin", ".Fout", ".RefFrameOutput.Jacobians", ".RefFrameOutput.F", ".RefFrameOutput.M"})
            commands += "print " + name + member + "\n";
    const RunResult run = RunKivanocon({}, commands, kData);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& [name, f] : applied) {
        SCOPED_TRACE(name);
        const std::vector<double> fin = PrintedNumbers(run.out, name + ".Fin");
        const std::vector<double> fout = PrintedNumbers(run.out, name + ".Fout");
        ASSERT_EQ(fin.size(), 3u) << run.out;
        ASSERT_EQ(fout.size(), 3u) << run.out;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(fin[i], f[i], 1e-12);
            EXPECT_NEAR(fout[i], f[i], 1e-12);
        }
        // F and M of each frame: its Jacobian rows times Fout.
        const std::vector<double> j = PrintedNumbers(run.out, name + ".RefFrameOutput.Jacobians");
        const std::vector<double> force = PrintedNumbers(run.out, name + ".RefFrameOutput.F");
        const std::vector<double> moment = PrintedNumbers(run.out, name + ".RefFrameOutput.M");
        const std::size_t frames = force.size() / 3;
        ASSERT_GT(frames, 0u) << run.out;
        ASSERT_EQ(j.size(), frames * 18) << run.out;
        ASSERT_EQ(moment.size(), force.size()) << run.out;
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (std::size_t k = 0; k < 3; ++k) {
                double fk = 0.0, mk = 0.0;
                for (std::size_t l = 0; l < 3; ++l) {
                    fk += fout[l] * j[(frame * 3 + l) * 6 + k];
                    mk += fout[l] * j[(frame * 3 + l) * 6 + 3 + k];
                }
                EXPECT_NEAR(force[frame * 3 + k], fk, 1e-9);
                EXPECT_NEAR(moment[frame * 3 + k], mk, 1e-9);
            }
    }
    // The rows are those of the current state: the force between the two frames, given in the
    // turned frame's axes, pulls the second frame along (1, 4, 0.5) and the first the opposite
    // way; a moment acts as a pure moment.
    const std::vector<double> pull = PrintedNumbers(run.out, "Main.Pull.RefFrameOutput.F");
    ASSERT_EQ(pull.size(), 6u) << run.out;
    const double along[] = {1.0, 4.0, 0.5};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(pull[3 + k], along[k], 1e-9);
        EXPECT_NEAR(pull[k], -along[k], 1e-9);
    }
    const std::vector<double> torque = PrintedNumbers(run.out, "Main.TorqueGlobal.RefFrameOutput.M");
    const std::vector<double> torqueForce = PrintedNumbers(run.out, "Main.TorqueGlobal.RefFrameOutput.F");
    ASSERT_EQ(torque.size(), 3u) << run.out;
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(torque[k], k == 1 ? 4.0 : 0.0, 1e-9);
        EXPECT_NEAR(torqueForce[k], 0.0, 1e-9);
    }
}

} // namespace

TEST(Kivanocon, ThePendulumInAMechanicalStudyPrintsItsTimePoints) {
    const RunResult run = RunKivanocon({}, "load \"t/pendulum_study.kiv\"\nprint Main.Study.tArray\n", kData);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<double> t = PrintedNumbers(run.out, "Main.Study.tArray");
    ASSERT_EQ(t.size(), 11u) << run.out;
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(t[i], 0.1 * i, 1e-12) << i;
    EXPECT_EQ(t.back(), 1.0);

    const struct {
        const char* define;
        const char* text;
    } faults[] = {{"BADTIMES", "tEnd is smaller than tStart."},
                  {"EQUALTIMES", "tArray must contain growning numbers."}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.define);
        const RunResult stopped = RunKivanocon({},
                                               std::string("load \"t/pendulum_study.kiv\" -def ") +
                                                   fault.define + "=1\nprint Main.Study.tArray\n",
                                               kData);
        EXPECT_NE(stopped.status, 0) << stopped.out;
        EXPECT_NE(stopped.out.find(fault.text), std::string::npos) << stopped.out;
    }
}

// A model's own messages: none while their triggers are off, a warning while the tree is built,
// a warning steered by a definition, and a fatal error that ends the load.
TEST(Kivanocon, ModelMessagesFollowTheirTriggers) {
    struct Case {
        const char* define;
        int status;
        std::vector<const char*> printed;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"", 0, {"Loaded successfully."}, {"quiet text", "L is long", "OBJ1"}},
        {"WARNPRE=1", 0, {"early warning", "Linking identifiers..."}, {"quiet text", "L is long"}},
        {"LEN=2", 0, {"L is long", "Loaded successfully."}, {"quiet text"}},
        {"STOP=1",
         1,
         {"stopped by the model", "Evaluating constants..."},
         {"Configuring model...", "quiet text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.define);
        std::string load = "load \"t/messages.kiv\"";
        if (*c.define != '\0')
            load += std::string(" -def ") + c.define;
        const RunResult run = RunKivanocon({}, load + "\n", kData);
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const char* text : c.printed)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        for (const char* text : c.absent)
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        if (std::string(c.define) == "WARNPRE=1") {
            EXPECT_LT(run.out.find("early warning"), run.out.find("Linking identifiers..."));
        }
        if (std::string(c.define) == "LEN=2") {
            EXPECT_EQ(run.out.find("L is long"), run.out.rfind("L is long")) << "one warning";
        }
    }
}

// --- The mechanical operations ------------------------------------------------------------------

// The example folder copied into a fresh folder, so the files a run writes stay out of the
// sources.
std::filesystem::path CopyExample(const char* name) {
    const std::filesystem::path folder = TestFolder() / name;
    std::filesystem::create_directories(folder);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KIVANO_EXAMPLES_DIR) / name))
        if (entry.path().extension() == ".kiv" || entry.path().extension() == ".kivmcr")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    return folder;
}

// A user copies an example folder elsewhere as it is (a link stays a link, as "cp -r" keeps it):
// every example still loads and runs there, because it carries its data files itself.
TEST(Kivanocon, EveryExampleRunsFromACopyOfItsFolder) {
    for (const auto& entry : std::filesystem::directory_iterator(KIVANO_EXAMPLES_DIR)) {
        if (!std::filesystem::is_regular_file(entry.path() / "run.kivmcr"))
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::filesystem::path folder = TestFolder() / name;
        std::filesystem::copy(entry.path(), folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
        const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
        std::filesystem::remove_all(folder.parent_path());
    }
}

// The pendulum example: a rod (m = 2, l = 1) driven about its pivot as
// theta = 0.5 + t - 0.3 t^2 under gravity 9.81, checked at its last step t = 1 against the
// closed forms: the driver's torque (m l^2/3) a + m g (l/2) sin(theta) and the hinge's force
// m (the centre's acceleration + (0, g, 0)).
TEST(Kivanocon, ThePendulumExampleRunsItsInverseDynamicsAndSavesItsData) {
    const std::filesystem::path folder = CopyExample("pendulum");
    for (const std::string definition : {"", "SOLVER=KinSolDeterminate", "COMORIGIN"}) {
        SCOPED_TRACE(definition);
        std::string macro = ReadFile(folder / "run.kivmcr");
        if (!definition.empty())
            macro.replace(macro.find("load \"pendulum.kiv\""), std::string("load \"pendulum.kiv\"").size(),
                          "load \"pendulum.kiv\" -def " + definition);
        WriteFile(folder / "variant.kivmcr", macro);
        std::filesystem::remove(folder / "pendulum.kivdata.h5");
        const RunResult run = RunKivanocon({(folder / "variant.kivmcr").string()});
        ASSERT_EQ(run.status, 0) << run.out;
        const double m = 2.0, l = 1.0, g = 9.81, a = -0.6;
        const double theta = 0.5 + 1.0 + 0.5 * a, w = 1.0 + a;
        const double inertia = m * l * l / 3.0;
        const double ax = 0.5 * l * (a * std::cos(theta) - w * w * std::sin(theta));
        const double ay = 0.5 * l * (a * std::sin(theta) + w * w * std::cos(theta));
        const std::vector<std::pair<std::string, std::vector<double>>> cases = {
            {"Main.Hinge.Pos", {theta}},
            {"Main.Drive.Reaction.Fout", {inertia * a + m * g * 0.5 * l * std::sin(theta)}},
            {"Main.Hinge.Constraints.Reaction.Fout", {m * ax, m * (ay + g), 0.0, 0.0, 0.0}},
            {"Main.Study.Ekin", {0.5 * inertia * w * w}},
            {"Main.Study.Epot", {m * g * (1.5 - 0.5 * l * std::cos(theta))}},
        };
        for (const auto& [name, expected] : cases) {
            SCOPED_TRACE(name);
            const std::vector<double> printed = PrintedNumbers(run.out, name);
            ASSERT_EQ(printed.size(), expected.size()) << run.out;
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(printed[i], expected[i], 1e-8);
        }
        EXPECT_NE(run.out.find("...Kinematic analysis completed."), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("10) ...Inverse dynamic analysis completed\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Total simulation time: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("saving succeed."), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::exists(folder / "pendulum.kivdata.h5"));
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    }
}

// A pendulum whose hinge no driver holds cannot be placed (loaded off its hinge, the position
// analysis needs steps): the run ends with the indeterminacy after the attempts to continue, and
// kivanocon exits with 1.
TEST(Kivanocon, AnUndrivenPendulumIsKinematicallyIndeterminateAndTheRunFails) {
    for (const char* solver : {"KinSolOff", "KinSolDeterminate"}) {
        SCOPED_TRACE(solver);
        const std::filesystem::path folder = TestFolder();
        std::filesystem::copy_file(kData / "t" / "pendulum_ops.kiv", folder / "pendulum_ops.kiv");
        WriteFile(folder / "run.kivmcr",
                  std::string("load \"pendulum_ops.kiv\" -def UNDRIVEN -def OFFHINGE -def SOLVER=") + solver +
                      "\noperation Main.Study.Kinematics\nrun\n");
        const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
        EXPECT_NE(run.status, 0) << run.out;
        // The study's own analysis writes its attempts to the console; the solver's attempt lines
        // are debug records of the KIN channel, which the console does not show.
        if (std::string(solver) == "KinSolOff")
            EXPECT_NE(run.out.find("(attempt no. 1)"), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out.find("attempt no."), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ERROR(OBJ.MCH.KIN1)"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Model is kinematically indeterminate :  "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Kinematic analysis completed"), std::string::npos) << run.out;
    }
}

// The steps of a run that fails are not recorded as results: with one Newton iteration per step
// the second step fails; the output file is closed with the row of the first step only.
TEST(Kivanocon, AFailedKinematicRunClosesItsOutputFileWithoutTheFailedRow) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_ops.kiv", folder / "pendulum_ops.kiv");
    WriteFile(folder / "run.kivmcr",
              "load \"pendulum_ops.kiv\" -def MAXITER=1\noperation Main.Study.Kinematics\nrun\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1) ...Kinematic analysis terminated"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Kinematic analysis failed in time step 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Failed to solve position constriants"), std::string::npos) << run.out;
    const std::string text = ReadFile(folder / "ops_out.txt");
    EXPECT_NE(text.find("  0.000000000000000e+00,  3.000000000000000e-01"), std::string::npos) << text;
    EXPECT_EQ(text.find("  2.500000000000000e-01,"), std::string::npos) << text;
}

// InitialConditions analyses one step: SingleStepNo below 0 is step 0, beyond the last step the
// last one; it records nothing.
TEST(Kivanocon, TheSingleStepAnalysisIsLimitedToTheStudysSteps) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"0-5", 0.3}, {"2", 0.3 + 0.5 * 0.5 + 0.6 * 0.25}, {"4+3", 1.4}};
    for (const auto& [step, angle] : cases) {
        SCOPED_TRACE(step);
        const std::filesystem::path folder = TestFolder();
        std::filesystem::copy_file(kData / "t" / "pendulum_ops.kiv", folder / "pendulum_ops.kiv");
        WriteFile(folder / "run.kivmcr",
                  "load \"pendulum_ops.kiv\" -def SINGLESTEP=" + step +
                      "\noperation Main.Study.InitialConditions\nrun\nprint Main.Hinge.Pos\n");
        const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<double> printed = PrintedNumbers(run.out, "Main.Hinge.Pos");
        ASSERT_EQ(printed.size(), 1u) << run.out;
        EXPECT_NEAR(printed[0], angle, 1e-6);
        EXPECT_NE(run.out.find("...Dependent variables are fully updated."), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(folder / "ops_out.txt"));
    }
}

namespace {
// The numeric rows of an output file that have the given number of comma-separated values.
std::vector<std::vector<double>> OutputRows(const std::filesystem::path& path, std::size_t columns) {
    std::vector<std::vector<double>> rows;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);) {
        std::vector<double> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) {
            char* end = nullptr;
            const double value = std::strtod(field.c_str(), &end);
            if (end == field.c_str())
                break;
            row.push_back(value);
        }
        if (row.size() == columns)
            rows.push_back(row);
    }
    return rows;
}
} // namespace

// Force measures over the driven pendulum's rod about its pivot after the inverse dynamics, at
// every step: with the hinge and driver reactions, the weight and the inertia forces the rod is
// in equilibrium (zero force and moment); without the reactions the measure gives minus their
// sum.
TEST(Kivanocon, ForceMeasuresOverTheRodBalanceItsReactionsAtEveryStep) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_forcemeas.kiv", folder / "pendulum_forcemeas.kiv");
    WriteFile(folder / "run.kivmcr",
              "load \"pendulum_forcemeas.kiv\"\noperation Main.Study.InverseDynamics\nrun\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    // Rows of the time and six vectors: Balance F, M, Loads F, M, Reactions F, M.
    const std::vector<std::vector<double>> rows = OutputRows(folder / "forcemeas_out.txt", 19);
    ASSERT_EQ(rows.size(), 5u) << ReadFile(folder / "forcemeas_out.txt");
    for (const std::vector<double>& row : rows) {
        SCOPED_TRACE(row[0]);
        double reactions = 0.0;
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(row[1 + k], 0.0, 1e-8) << "balance " << k;
            EXPECT_NEAR(row[7 + k], -row[13 + k], 1e-8) << "loads " << k;
            reactions += std::fabs(row[13 + k]);
        }
        EXPECT_GT(reactions, 1.0) << "the reactions carry the rod";
    }
}

// Force measures over the muscle-driven pendulum's rod about its pivot at every step of the muscle
// inverse dynamics: the hinge reaction and both recruited muscles balance the weight and the
// inertia forces (zero force and moment, relative to the loads), and the muscles do carry them.
TEST(Kivanocon, ForceMeasuresOverTheRodBalanceItsMusclesAndReactionAtEveryStep) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_musclemeas.kiv", folder / "pendulum_musclemeas.kiv");
    WriteFile(folder / "run.kivmcr",
              "load \"pendulum_musclemeas.kiv\"\noperation Main.Study.InverseDynamics\nrun\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    // Rows of the time, Balance F, M, Loads F, M and the two muscle forces.
    const std::vector<std::vector<double>> rows = OutputRows(folder / "musclemeas_out.txt", 15);
    ASSERT_EQ(rows.size(), 5u) << ReadFile(folder / "musclemeas_out.txt");
    for (const std::vector<double>& row : rows) {
        SCOPED_TRACE(row[0]);
        double loads = 0.0;
        for (int k = 0; k < 6; ++k)
            loads = std::max(loads, std::fabs(row[7 + k]));
        ASSERT_GT(loads, 1.0) << "the rod's weight loads it";
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(row[1 + k], 0.0, 1e-8 * loads) << "balance " << k;
        EXPECT_GT(row[13], 0.0) << "the weak muscle pulls";
        EXPECT_GT(row[14], row[13]) << "the strong muscle carries more";
    }
}

// The driven pendulum carried by a muscle along the third string of a sheet wrapped over a post:
// the muscle's length is that string's length, and its force times the rate of its length balances
// the power of the rod's weight and inertia forces about the pivot (the muscle's moment arm is the
// rate of its length with the hinge angle).
TEST(Kivanocon, AMuscleSheetCarriesThePendulumThroughItsString) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_sheet.kiv", folder / "pendulum_sheet.kiv");
    WriteFile(folder / "run.kivmcr",
              "load \"pendulum_sheet.kiv\"\noperation Main.Study.InverseDynamics\nrun\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    // Rows of the time, the angle, its rate, three string lengths, Lmt, LmtDot, Fm and Loads M.
    const std::vector<std::vector<double>> rows = OutputRows(folder / "sheet_out.txt", 12);
    ASSERT_EQ(rows.size(), 4u) << ReadFile(folder / "sheet_out.txt");
    for (const std::vector<double>& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_NEAR(row[6], row[5], 1e-12) << "Lmt is the third string's length";
        EXPECT_GT(row[8], 0.0) << "the muscle pulls";
        ASSERT_GT(std::fabs(row[2]), 0.1);
        EXPECT_NEAR(row[8] * row[7] / row[2], row[11], 1e-6 * std::fabs(row[11]));
    }
}

// The model information of the driven pendulum's study, run in a folder of its own since the
// study's output file is written next to the model.
TEST(Kivanocon, TheStudyWritesItsModelInformation) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_ops.kiv", folder / "pendulum_ops.kiv");
    const RunResult run =
        RunKivanocon({}, "load \"pendulum_ops.kiv\"\noperation Main.Study.ModelInformation\nrun\n", folder);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line :
         {"1) List of segments\n", "0: Main.Rod\n", "Total number of rigid-body d.o.f.: 6\n",
          "Joints:\n0: Main.Hinge (5constr., 1coords.)\nTotal number of joint coordinates: 1\n",
          "Drivers:\n0: Main.Drive (1constr.)\n", "Other:\n- none!\n",
          "Total number of constraints:\nJoints:  5\nDrivers: 1\nOther:   0\nTotal:   6\n",
          "0: Main.Hinge.Constraints.Reaction(5 active of 5 reactions)\n",
          "Total number of active reaction and driver forces: 6\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "lacks " << line << run.out;
}

namespace {

// Fixes the seed of the random populations of the kivanocon runs started while it lives, so that
// runs with the Complex optimiser repeat.
class FixedRandomSeed {
public:
    explicit FixedRandomSeed(const char* seed) { setenv("KIVANO_RANDOM_SEED", seed, 1); }
    ~FixedRandomSeed() { unsetenv("KIVANO_RANDOM_SEED"); }
    FixedRandomSeed(const FixedRandomSeed&) = delete;
    FixedRandomSeed& operator=(const FixedRandomSeed&) = delete;
};

} // namespace

// Force-dependent kinematics: the slider finds where its spring carries the box's weight,
// x = -m g / k, to within ForceTol / k, with either solver (the Complex one's random population
// seeded through the environment); ForceDepKinError holds the remaining force. The Complex
// solver's default convergence tolerances leave a force error of about 7e-3 in the first step,
// so it gets a ForceTol of 0.01: every step is resolved and the run is clean.
TEST(Kivanocon, ForceDependentKinematicsFindsWhereTheSpringCarriesTheWeight) {
    const FixedRandomSeed seed("1214");
    const std::pair<const char*, double> cases[] = {{"FDK_Solver_Newton", 0.001},
                                                    {"FDK_Solver_Complex", 0.01}};
    for (const auto& [solver, ftol] : cases) {
        SCOPED_TRACE(solver);
        const RunResult run =
            RunKivanocon({},
                         std::string("load \"t/slider_fdk.kiv\" -def SOLVER=") + solver +
                             " -def FTOL=" + std::to_string(ftol) +
                             "\noperation Main.Study.InverseDynamics\nrun\n"
                             "print Main.Slider.Pos\nprint Main.Study.InverseDynamics.ForceDepKinError\n"
                             "print Main.Free.Reaction.Fout\nprint "
                             "Main.Study.InverseDynamics.ForceDepKin.ComplexPopulationSize\n",
                         kData);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find("Failed to resolve force-dependent kinematics"), std::string::npos) << run.out;
        const double k = 981.0;
        const std::vector<double> x = PrintedNumbers(run.out, "Main.Slider.Pos");
        ASSERT_EQ(x.size(), 1u) << run.out;
        EXPECT_NEAR(x[0], -1.0 * 9.81 / k, ftol / k);
        EXPECT_GT(std::fabs(x[0]), 0.009) << "the slider moved from where it was loaded";
        const std::vector<double> error =
            PrintedNumbers(run.out, "Main.Study.InverseDynamics.ForceDepKinError");
        const std::vector<double> reaction = PrintedNumbers(run.out, "Main.Free.Reaction.Fout");
        ASSERT_EQ(error.size(), 1u) << run.out;
        ASSERT_EQ(reaction.size(), 1u) << run.out;
        EXPECT_LT(error[0], ftol);
        EXPECT_EQ(error[0], std::fabs(reaction[0]));
        EXPECT_NE(run.out.find("2) ...Inverse dynamic analysis completed"), std::string::npos) << run.out;
        if (std::string(solver) == "FDK_Solver_Complex") {
            // One direction: a population of two, which the member then holds.
            const std::vector<double> population =
                PrintedNumbers(run.out, "Main.Study.InverseDynamics.ForceDepKin.ComplexPopulationSize");
            ASSERT_EQ(population.size(), 1u) << run.out;
            EXPECT_EQ(population[0], 2.0);
        }
    }
}

// A ForceTol that is not positive stops the load; a Complex population without room for every
// direction stops the run.
TEST(Kivanocon, ForceDependentKinematicsRefusesBadSettings) {
    RunResult run = RunKivanocon({}, "load \"t/slider_fdk.kiv\" -def FTOL=0\n", kData);
    EXPECT_NE(run.out.find("ForceTol must be small positive number"), std::string::npos) << run.out;
    EXPECT_NE(run.status, 0) << run.out;
    run = RunKivanocon({},
                       "load \"t/slider_fdk.kiv\" -def SOLVER=FDK_Solver_Complex -def POPSIZE=1\n"
                       "operation Main.Study.InverseDynamics\nrun\n",
                       kData);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("The Complex solver requires a least one more element in the population than the "
                           "number of design variables"),
              std::string::npos)
        << run.out;
}

// The over-determinate solver from the console: the marker fit of the solver layer's fixture in a
// kinematic study reproduces the least-squares placement of its reference; fixed targets give
// the approximate analysis zero velocities.
TEST(Kivanocon, TheOverDeterminateSolverFitsTheMarkersFromAKinematicStudy) {
    const std::filesystem::path fixture = kData / ".." / ".." / ".." / "KivModelLib" / "tests" / "data";
    std::string model = ReadFile(fixture / "marker_fit.kiv");
    const std::string base = "KivMechStudyBase Study = {";
    ASSERT_NE(model.find(base), std::string::npos);
    model.replace(model.find(base), base.size(),
                  "KivKinStudy Study = {\n    nStep = 3; Kinematics.SolverType = KinSolOverDeterminate;\n"
                  "    InitialConditions.SolverType = KinSolOverDeterminate;");
    const std::filesystem::path folder = TestFolder();
    WriteFile(folder / "marker.kiv", model);
    WriteFile(folder / "run.kivmcr", "load \"marker.kiv\"\noperation Main.Study.Kinematics\nrun\n"
                                     "print Main.Body.r\nprint Main.Body.Axes\nprint Main.Body.rDot\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("2) ...Kinematic analysis completed"), std::string::npos) << run.out;
    // The reference fit (kinematic_fit_reference.txt).
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {"Main.Body.r", {0.2004793980344507, -0.099701228554262028, 0.35001608077009011}},
        {"Main.Body.Axes",
         {0.85002803933758908, -0.46785424063342934, -0.24200153276624484, 0.41597059874736925,
          0.87808920835360926, -0.23649059844037795, 0.32314206367733983, 0.10035811723149142,
          0.9410140567430969}},
        {"Main.Body.rDot", {0.0, 0.0, 0.0}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::vector<double> printed = PrintedNumbers(run.out, name);
        ASSERT_EQ(printed.size(), expected.size()) << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(printed[i], expected[i], 1e-5);
    }
}

// Without a spring nothing carries the weight: the Newton step cannot be computed, the step goes
// on where the slider stands and the remaining force, the weight, stays visible. The analysis
// runs to its end, but its unresolved steps are errors: the run is not clean.
TEST(Kivanocon, ForceDependentKinematicsWithoutASolutionLeavesTheForceErrorVisible) {
    const RunResult run = RunKivanocon({},
                                       "load \"t/slider_fdk.kiv\" -def STIFFNESS=0.0\n"
                                       "operation Main.Study.InverseDynamics\nrun\n"
                                       "print Main.Study.InverseDynamics.ForceDepKinError\n",
                                       kData);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Failed to resolve force-dependent kinematics. No Newton step could be computed"),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("Force-dependent position analysis failed :  0  independent constraints and 1 unknowns"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("2) ...Inverse dynamic analysis completed"), std::string::npos) << run.out;
    const std::vector<double> error = PrintedNumbers(run.out, "Main.Study.InverseDynamics.ForceDepKinError");
    ASSERT_EQ(error.size(), 1u) << run.out;
    EXPECT_NEAR(error[0], 9.81, 1e-9);
}

// Force-dependent kinematics that runs out of Newton steps: with the default MaxNewtonStep of
// 0.001 and 100 iterations the hinge turns by at most 0.1 rad a step, short of the spring's rest
// angle 0.5; every step logs that it continues anyhow, and the run ends with status 1. With larger
// steps the rest angle is found to within ForceTol / k and the run is clean.
TEST(Kivanocon, AnAnalysisThatContinuedAfterAnErrorEndsWithStatusOne) {
    const std::string commands = "\noperation Main.Study.InverseDynamics\nrun\nprint Main.Hinge.Pos\n";
    RunResult run = RunKivanocon({}, "load \"t/rod_spring_fdk.kiv\"" + commands, kData);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(CountOf(run.out, "Failed to resolve force-dependent kinematics. Too many iterations used"), 2u)
        << run.out;
    EXPECT_NE(run.out.find("1) ...Inverse dynamic analysis completed"), std::string::npos) << run.out;
    std::vector<double> angle = PrintedNumbers(run.out, "Main.Hinge.Pos");
    ASSERT_EQ(angle.size(), 1u) << run.out;
    EXPECT_LT(angle[0], 0.21) << "two steps of at most 0.1 rad";

    run = RunKivanocon({}, "load \"t/rod_spring_fdk.kiv\" -def MAXSTEP=0.1" + commands, kData);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Failed to resolve"), std::string::npos) << run.out;
    angle = PrintedNumbers(run.out, "Main.Hinge.Pos");
    ASSERT_EQ(angle.size(), 1u) << run.out;
    // The spring's moment 10 (0.5 - angle) is within the default ForceTol 0.001.
    EXPECT_NEAR(angle[0], 0.5, 0.001 / 10.0);
}

// Values that are not finite, and masses, inertias and strengths that are negative, in the muscle
// study of nonfinite.kiv (five steps from t = 0 to 1). A model value that is NaN or infinite is
// refused where the object takes it, with the range message on that value; a negative one is
// warned about once, naming it, and the analysis runs on. A NaN or an infinity that arises in a
// step (a force, a strength, a drive value) fails that step, named with its time, and the run.
TEST(Kivanocon, ValuesThatAreNotFiniteOrNegativeAreRefusedOrReported) {
    const std::string study = "Main.Study.InverseDynamics";
    struct Case {
        std::string definitions;
        std::string operation;
        int status;
        std::vector<std::string> texts;
        // The line that ends the analysis; empty when the run stops before it.
        std::string end;
    };
    const std::string refused = "  :  Numerical value of ";
    const Case cases[] = {
        {"-def MASS=nan", study, 1, {"'Rod.Mass'" + refused + "'Mass' is out of range :  ]-Inf..Inf[\n"}, ""},
        {"-def JZZ=inf", study, 1, {"'Rod.Jii'" + refused + "'Jii' is out of range :  ]-Inf..Inf[\n"}, ""},
        {"-def STRENGTH=nan",
         study,
         1,
         {"'Model.F0'" + refused + "'F0' is out of range :  ]-Inf..Inf[\n"},
         ""},
        {"-def MIN=nan",
         "Main.Masses.ParameterStudy",
         1,
         {"'Mass.Min'" + refused + "'Min' is out of range :  ]-Inf..Inf[\n"},
         ""},
        {"-def MASS=\"-1.2\"",
         study,
         0,
         {"WARNING(OBJ.MCH.DYN3)", "Negative mass of 'Main.Rod' :  -1.2\n"},
         "4) ...Inverse dynamic analysis completed"},
        {"-def JZZ=\"-0.064\"",
         study,
         0,
         {"'Rod.Jii'  :  Negative principal moment of inertia about the centre of mass of 'Main.Rod' :  "
          "-0.064\n"},
         "4) ...Inverse dynamic analysis completed"},
        {"-def STRENGTH=\"-10\"",
         study,
         0,
         {"'Model.F0'  :  Negative strength of 'Main.Weak.Model' :  -10\n"},
         "4) ...Inverse dynamic analysis completed"},
        {"-def DRIVEPOS=nan",
         study,
         1,
         {"Mechanical system problem :  The drive position of row 0 is not finite: nan at time 0\n"
          "  'KivKinEqSimpleDriver' :  'Main.Drive'\n"},
         ""},
        {"-def PUSH=nan",
         study,
         1,
         {"Analysis failed in time step 0 (t = 0): the applied force (Fin) is not finite: nan\n"
          "  'KivForce' :  'Main.Push'\n"},
         "0) ...Inverse dynamic analysis terminated"},
        {"-def PUSH=sqrt(0.5-Main.Study.t)",
         study,
         1,
         {"Analysis failed in time step 3 (t = 0.75): the applied force (Fin) is not finite: nan\n"},
         "3) ...Inverse dynamic analysis terminated"},
        {"-def PUSH=sqrt(0.5-Main.Study.t)",
         "Main.Study.Kinematics",
         1,
         {"Analysis failed in time step 3 (t = 0.75): the applied force (Fin) is not finite: nan\n"},
         "3) ...Kinematic analysis terminated"},
        {"-def NOTENDON",
         study,
         1,
         {"Analysis failed in time step 0 (t = 0): the muscle strength is not finite: inf\n"
          "  'KivGeneralMuscle' :  'Main.Weak'\n"},
         "0) ...Inverse dynamic analysis terminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definitions + " " + c.operation);
        const RunResult run = RunKivanocon(
            {}, "load \"t/nonfinite.kiv\" " + c.definitions + "\noperation " + c.operation + "\nrun\n",
            kData);
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& text : c.texts)
            EXPECT_EQ(CountOf(run.out, text), 1u) << text << "\n" << run.out;
        if (c.end.empty())
            EXPECT_EQ(run.out.find("analysis completed\n"), std::string::npos) << run.out;
        else
            EXPECT_NE(run.out.find(c.end), std::string::npos) << run.out;
        // The segment is not blamed for what it was given.
        EXPECT_EQ(run.out.find("Position coordinates refused"), std::string::npos) << run.out;
    }
}

// Positions only: the rod follows the drive, its velocities and accelerations stay zero, and the
// values of the later moments are still evaluated from them.
TEST(Kivanocon, APositionOnlyAnalysisLeavesVelocitiesAndAccelerationsZero) {
    for (const char* solver : {"KinSolOff", "KinSolDeterminate"}) {
        SCOPED_TRACE(solver);
        // In a folder of its own: the run writes the study's output file next to the model.
        const std::filesystem::path folder = TestFolder();
        std::filesystem::copy_file(kData / "t" / "pendulum_ops.kiv", folder / "pendulum_ops.kiv");
        WriteFile(folder / "run.kivmcr",
                  std::string("load \"pendulum_ops.kiv\" -def POSONLY -def SOLVER=") + solver +
                      "\noperation Main.Study.Kinematics\nrun\nprint Main.Hinge.Pos\n"
                      "print Main.Rod.rDot\nprint Main.Rod.omega\nprint Main.Rod.Top.rDDot\n"
                      "print Main.Hinge.Vel\n");
        const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<double> angle = PrintedNumbers(run.out, "Main.Hinge.Pos");
        ASSERT_EQ(angle.size(), 1u) << run.out;
        EXPECT_NEAR(angle[0], 1.4, 1e-6);
        for (const char* name : {"Main.Rod.rDot", "Main.Rod.omega", "Main.Rod.Top.rDDot", "Main.Hinge.Vel"}) {
            const std::vector<double> values = PrintedNumbers(run.out, name);
            ASSERT_FALSE(values.empty()) << name << run.out;
            for (const double v : values)
                EXPECT_EQ(v, 0.0) << name;
        }
    }
}

// --- Calibration --------------------------------------------------------------------------------------

namespace {

// How often `piece` occurs in `text`.
int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// Loads the calibration fixture with the defines, runs the operations in order and prints the
// values.
RunResult RunCalibration(const std::string& defines, const std::vector<std::string>& operations,
                         const std::vector<std::string>& printed) {
    std::string macro = "load \"t/calibration.kiv\"" + defines + "\n";
    for (const std::string& operation : operations)
        macro += "operation " + operation + "\nrun\n";
    for (const std::string& value : printed)
        macro += "print " + value + "\n";
    return RunKivanocon({}, macro, kData);
}

// The only number printed for `name`; NaN (and a failure) otherwise.
double PrintedNumber(const RunResult& run, const std::string& name) {
    const std::vector<double> numbers = PrintedNumbers(run.out, name);
    EXPECT_EQ(numbers.size(), 1u) << name << "\n" << run.out;
    return numbers.size() == 1 ? numbers[0] : std::nan("");
}

constexpr const char* kCalibratedText =
    "The tendon/fiber length of the muscle was calibrated according to the "
    "executed muscle calibration and the muscle model properties have "
    "been updated.";

} // namespace

// The slider runs from 0.30 to 0.37, so with the ratios 0.5 and 1.2 the fibre is 0.07 / 0.7 and
// the tendon 0.37 - 1.2 * 0.1, divided by 1 + Epsilon0 when calibrated at maximal force; the
// inverse dynamics that follows computes the two-element strength from the new lengths.
TEST(Kivanocon, FibreAndTendonCalibrationWritesLengthsThatTheInverseDynamicsUses) {
    const struct {
        const char* defines;
        double tendon;
    } cases[] = {{"", 0.25 / 1.053}, {" -def ATMAXFORCE=Off", 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const RunResult run = RunCalibration(
            c.defines, {"Main.Cal.FiberAndTendonLengthAdjustment", "Main.Study.InverseDynamics"},
            {"Main.M.Model.Lf0", "Main.M.Model.Lt0", "Main.M.Strength"});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lf0"), 0.1, 1e-9);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lt0"), c.tendon, 1e-9);
        const double f0 = 100.0, v0 = -8.0, lmt = 0.37, v = 0.07, lf = 0.1, lt0 = c.tendon;
        const double strength =
            f0 * (2.0 * lmt - 2.0 * lt0 - lf) * (v - v0) / (3.0 * lt0 * (v - v0) / 25.0 - v0 * lf);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Strength"), strength, 1e-6 * std::fabs(strength));
        EXPECT_EQ(Occurrences(run.out, kCalibratedText), 2) << run.out;
        EXPECT_NE(run.out.find("Muscle Fiber and Tendon Length Adjustment finished."), std::string::npos);
        EXPECT_NE(run.out.find("Design variables of the calibration model have been updated."),
                  std::string::npos);
    }
}

// The tendon calibration keeps the fibre and fills the mean Lmt with the tendon; without room for
// the tendon it takes the shortest tendon and shortens the fibre so that both span the mean.
TEST(Kivanocon, TendonCalibrationFillsTheMeanLengthOrShortensTheFibre) {
    const std::string roomless = "Insufficient room for the tendon of muscle. The muscle fiber length has "
                                 "been automatically reduced.";
    const struct {
        const char* defines;
        double tendon;
        double fiber;
        int reduced;
    } cases[] = {
        // Other's fibre of 0.2 leaves room at the mean 0.3 and none at 0.2.
        {" -def DRIVEVEL=0.0 -def LF0=0.25", 0.05 / 1.053, 0.25, 0},
        {" -def DRIVEPOS=0.2 -def DRIVEVEL=0.0 -def LF0=0.25", 0.0005, 0.1995, 2},
        // A three-element model: the fibre along the muscle line is cos(Gamma0) of it.
        {" -def DRIVEVEL=0.0 -def LF0=0.25 -def GAMMA0=0.3", (0.3 - std::cos(0.3) * 0.25) / 1.053, 0.25, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const RunResult run = RunCalibration(c.defines, {"Main.Cal.TendonLengthAdjustment"},
                                             {"Main.M.Model.Lt0", "Main.M.Model.Lf0"});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lt0"), c.tendon, 1e-9);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lf0"), c.fiber, 1e-9);
        EXPECT_EQ(Occurrences(run.out, roomless), c.reduced) << run.out;
        EXPECT_EQ(Occurrences(run.out, kCalibratedText), 2) << run.out;
        EXPECT_NE(run.out.find("Tendon Length Adjustment finished."), std::string::npos) << run.out;
    }
}

// The polynomial ligament model gets the mean recorded length as its slack length.
TEST(Kivanocon, LigamentCalibrationSetsTheSlackLengthToTheMeanLength) {
    const RunResult run = RunCalibration("", {"Main.Cal.LigamentLengthAdjustment"}, {"Main.Lig.Model.L0"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(PrintedNumber(run, "Main.Lig.Model.L0"), 0.335, 1e-9);
    EXPECT_NE(run.out.find("Ligament calibration :  The length of ligament was calibrated and the ligament "
                           "model properties have been updated."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Ligament Length Adjustment finished."), std::string::npos) << run.out;
}

// MuscleArr limits the calibration to its muscles; a RmaxMuscleFiber shorter than the muscle list
// gives the muscles beyond it its last element, each with a message.
TEST(Kivanocon, CalibrationFollowsMuscleArrAndTheLastRatioOfAShortList) {
    const std::string lastRatio = "No value in RmaxMuscleFiber was given for this muscle; to few elements in "
                                  "RmaxMuscleFiber. The last value is used.";
    const struct {
        const char* defines;
        double otherFiber;
        int calibrated;
        int lastRatioMessages;
    } cases[] = {
        {" -def ONLYM", 0.2, 1, 0},
        {" -def SHORTRMAX", 0.1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const RunResult run = RunCalibration(c.defines, {"Main.Cal.FiberAndTendonLengthAdjustment"},
                                             {"Main.M.Model.Lf0", "Main.Other.Model.Lf0"});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lf0"), 0.1, 1e-9);
        EXPECT_NEAR(PrintedNumber(run, "Main.Other.Model.Lf0"), c.otherFiber, 1e-9);
        EXPECT_EQ(Occurrences(run.out, kCalibratedText), c.calibrated) << run.out;
        EXPECT_EQ(Occurrences(run.out, lastRatio), c.lastRatioMessages) << run.out;
    }
}

// Where no sound fibre length follows (a constant Lmt, a ratio interval of 0.1 or less, a muscle
// model the calibration does not know) the muscle keeps its values and is told why; the other
// muscle is calibrated.
TEST(Kivanocon, AMuscleWithoutASoundCalibrationKeepsItsValues) {
    const std::string failed = "Muscle calibration :  Calibration failed.";
    const std::string narrow =
        "Insufficient Lmt interval for simultaneous muscle fiber and tendon calibration";
    const std::string unsupported =
        "Muscle was not calibrated. This type of muscle model is not supported by "
        "this calibration operation.";
    const struct {
        const char* defines;
        double otherFiber;
        std::string message;
    } cases[] = {
        {" -def DRIVEVEL=0.0", 0.2, failed},
        {" -def NARROW", 0.1, narrow},
        {" -def PLAINMODEL", 0.1, unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        // The Error messages of a skipped muscle make the console's exit status non-zero.
        const RunResult run = RunCalibration(c.defines, {"Main.Cal.FiberAndTendonLengthAdjustment"},
                                             {"Main.M.Model.Lf0", "Main.Other.Model.Lf0"});
        EXPECT_NE(run.out.find("Muscle Fiber and Tendon Length Adjustment finished."), std::string::npos)
            << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lf0"), 0.2, 1e-12);
        EXPECT_NEAR(PrintedNumber(run, "Main.Other.Model.Lf0"), c.otherFiber, 1e-9);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

// A three-element model fits the ratios projected on the muscle line, sqrt(R^2 - sin^2(Gamma0));
// a pennation whose sine exceeds Rmin takes 0 as the shortest projected ratio, with a message.
TEST(Kivanocon, FibreAndTendonCalibrationOfAPennateMuscleProjectsTheRatios) {
    const std::string pennation =
        "Pennation angle of the muscle is so large that Rmin value cannot be attained";
    for (const double gamma : {0.3, 0.6}) {
        SCOPED_TRACE(gamma);
        const RunResult run = RunCalibration(" -def GAMMA0=" + std::to_string(gamma),
                                             {"Main.Cal.FiberAndTendonLengthAdjustment"},
                                             {"Main.M.Model.Lf0", "Main.M.Model.Lfbar", "Main.M.Model.Lt0"});
        ASSERT_EQ(run.status, 0) << run.out;
        const double s = std::sin(gamma);
        const double rmax = std::sqrt(1.2 * 1.2 - s * s);
        const double rmin = s < 0.5 ? std::sqrt(0.5 * 0.5 - s * s) : 0.0;
        const double fiber = 0.07 / (rmax - rmin);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lf0"), fiber, 1e-9);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lfbar"), fiber, 1e-9);
        EXPECT_NEAR(PrintedNumber(run, "Main.M.Model.Lt0"), (0.37 - fiber * rmax) / 1.053, 1e-9);
        EXPECT_EQ(Occurrences(run.out, pennation), s < 0.5 ? 0 : 1) << run.out;
    }
}

// "Save design" writes the design in the form the extension chooses (".kivset" in any case: the
// linked model values as statements); after the values were changed, "Load design" brings them
// back, and only the design variables' values.
TEST(Kivanocon, ADesignIsSavedAndLoadedBackInBothForms) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "design_files.kiv", folder / "design_files.kiv");
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"design.txt", "MassVar 2.500000000000000e+00\nSecond 2.000000000000000e+00\n"},
        {"design.kivset", nullptr},
        {"design.KIVSET", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file;
        const RunResult run = RunKivanocon(
            {},
            "load \"design_files.kiv\"\nclassoperation Main.Study \"Save design\" --file=\"" + file +
                "\"\nclassoperation Main.mass \"Set Value\" --value=\"7\"\n"
                "classoperation Main.v \"Set Value\" --value=\"{1.0, 4.0, 3.0}\"\n"
                "classoperation Main.Study \"Load design\" --file=\"" +
                file + "\"\nprint Main.mass\nprint Main.v\n",
            folder);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string saved = ReadFile(folder / file);
        if (c.text != nullptr) {
            EXPECT_EQ(saved, c.text);
        } else {
            EXPECT_EQ(saved.rfind("Main.mass = 2.5;\nMain.v = {1", 0), 0u) << saved;
            EXPECT_EQ(saved.find("MassVar"), std::string::npos) << saved;
        }
        EXPECT_NE(run.out.find("Main.Study :  Saving design...\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Main.Study :  Loading design...\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Number of values read :  2\n"), std::string::npos) << run.out;
        EXPECT_EQ(PrintedNumbers(run.out, "Main.mass"), std::vector<double>{2.5}) << run.out;
        EXPECT_EQ(PrintedNumbers(run.out, "Main.v"), (std::vector<double>{1.0, 2.0, 3.0})) << run.out;
    }

    // A values file that names other values and a value out of range changes nothing of them.
    WriteFile(folder / "other.kivset", "Main.mass = 12;\nMain.s = 1.5;\nMain.v = {1.0, 3.5, 3.0};\n");
    const RunResult other = RunKivanocon(
        {},
        "load \"design_files.kiv\"\nclassoperation Main.Study \"Load design\" --file=\"other.kivset\"\n"
        "print Main.mass\nprint Main.s\nprint Main.v\n",
        folder);
    EXPECT_NE(other.out.find("ERROR: Main.mass loaded outside valid range !"), std::string::npos)
        << other.out;
    EXPECT_NE(other.out.find("Design variable was not initialized because the value was outside the allowed "
                             "bounds"),
              std::string::npos)
        << other.out;
    EXPECT_EQ(PrintedNumbers(other.out, "Main.mass"), std::vector<double>{2.5}) << other.out;
    EXPECT_EQ(PrintedNumbers(other.out, "Main.s"), std::vector<double>{0.5}) << other.out;
    EXPECT_EQ(PrintedNumbers(other.out, "Main.v"), (std::vector<double>{1.0, 3.5, 3.0})) << other.out;
    std::filesystem::remove_all(folder);
}

// Names are matched exactly; each design variable is reported as updated or not found, and a file
// that cannot be read stops the operation and changes nothing.
TEST(Kivanocon, LoadingADesignReportsEveryDesignVariable) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "design_files.kiv", folder / "design_files.kiv");
    WriteFile(folder / "ab.txt", "A 1.0\nZ 2.0\n");
    const RunResult run = RunKivanocon(
        {},
        "load \"design_files.kiv\"\nclassoperation Main.AB \"Load design\" --file=\"ab.txt\"\nprint Main.s\n",
        folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.s"), std::vector<double>{1.0}) << run.out;
    EXPECT_NE(run.out.find("Number of values read :  1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Number of design variables not found :  1\n"), std::string::npos) << run.out;
    const std::size_t updated = run.out.find("Design variable's value was updated");
    const std::size_t missing =
        run.out.find("Design variable was not initialized because it was not found in the file");
    ASSERT_NE(updated, std::string::npos) << run.out;
    ASSERT_NE(missing, std::string::npos) << run.out;
    EXPECT_LT(updated, missing);
    EXPECT_NE(run.out.rfind("NOTICE(OBJ.DES3)", updated), std::string::npos) << run.out;
    EXPECT_NE(run.out.rfind("WARNING(OBJ.DES3)", missing), std::string::npos) << run.out;

    const RunResult unreadable = RunKivanocon({},
                                              "load \"design_files.kiv\"\nclassoperation Main.AB \"Load "
                                              "design\" --file=\"missing.txt\"\nprint Main.s\n",
                                              folder);
    EXPECT_EQ(unreadable.status, 1) << unreadable.out;
    EXPECT_NE(unreadable.out.find("Failed loading design values from file. The file could not be opened for "
                                  "reading."),
              std::string::npos)
        << unreadable.out;
    EXPECT_EQ(PrintedNumbers(unreadable.out, "Main.s"), std::vector<double>{0.5}) << unreadable.out;

    // In a values file a design variable without a linked value stands by its own "Val".
    const RunResult values = RunKivanocon(
        {},
        "load \"design_files.kiv\"\nclassoperation Main.AB \"Save design\" --file=\"ab.kivset\"\n"
        "classoperation Main.s \"Set Value\" --value=\"1.5\"\n"
        "classoperation Main.AB \"Load design\" --file=\"ab.kivset\"\nprint Main.s\nprint Main.AB.B.Val\n",
        folder);
    EXPECT_EQ(values.status, 0) << values.out;
    EXPECT_EQ(ReadFile(folder / "ab.kivset"), "Main.s = 0.5;\nMain.AB.B.Val = 0.25;\n");
    EXPECT_NE(values.out.find("Number of values read :  2\n"), std::string::npos) << values.out;
    EXPECT_EQ(PrintedNumbers(values.out, "Main.s"), std::vector<double>{0.5}) << values.out;
    EXPECT_EQ(PrintedNumbers(values.out, "Main.AB.B.Val"), std::vector<double>{0.25}) << values.out;

    // A file that cannot be written stops the save.
    const RunResult unwritable = RunKivanocon(
        {},
        "load \"design_files.kiv\"\nclassoperation Main.AB \"Save design\" --file=\"no/such/folder/d.txt\"\n",
        folder);
    EXPECT_EQ(unwritable.status, 1) << unwritable.out;
    EXPECT_NE(unwritable.out.find("ERROR(OBJ.DES3)"), std::string::npos) << unwritable.out;
    EXPECT_NE(
        unwritable.out.find("Failed saving design values to file. The file could not be opened for writing."),
        std::string::npos)
        << unwritable.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));

    // Without --file the console asks for the file.
    const RunResult asked = RunKivanocon(
        {}, "load \"design_files.kiv\"\nclassoperation Main.AB \"Save design\"\nasked.txt\n", folder);
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_EQ(ReadFile(folder / "asked.txt"), "A 5.000000000000000e-01\nB 2.500000000000000e-01\n")
        << asked.out;
    std::filesystem::remove_all(folder);
}

// --- Optimisation ---------------------------------------------------------------------------------------

namespace {

// The rod mass whose last-step driver torque is the target: the torque about the hinge is
// m·(l²/3·θ'' + g·l/2·sin θ) with l = 1, θ = 1.2 and θ'' = -0.6 at t = 1.
double MassOfTorque(double torque) {
    return torque / (-0.6 / 3.0 + 9.81 * 0.5 * std::sin(1.2));
}

RunResult RunOptimisation(const std::string& defines, const std::string& commands) {
    return RunKivanocon({}, "load \"t/optimisation.kiv\"" + defines + "\n" + commands, kData);
}

} // namespace

// Each optimiser finds the mass of the target torque; an inequality m <= 2 stops the search on
// its bound; the solver data hold the last iteration. The Complex population is seeded.
TEST(Kivanocon, TheOptimisationFindsTheRodMassOfTheTargetTorque) {
    const FixedRandomSeed seed("1214");
    const double mass = MassOfTorque(10.0);
    const struct {
        const char* defines;
        double expected;
        int members;
    } cases[] = {
        {" -def SOLVER=OptFeasibleDirSearch1", mass, 1},
        {" -def SOLVER=OptFeasibleDirSearch2", mass, 1},
        {" -def SOLVER=OptComplexPenalty -def COMPLEX=3 -def OBJTOL=1e-9", mass, 3},
        {" -def SOLVER=OptFeasibleDirSearch1 -def LIMIT=2.0", 2.0, 1},
        {" -def SOLVER=OptFeasibleDirSearch2 -def LIMIT=2.0", 2.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const RunResult run =
            RunOptimisation(c.defines, "operation Main.Opt.Optimization\nrun\nprint Main.m\n"
                                       "print Main.Opt.Optimization.SolverData.DesVars\n"
                                       "print Main.Opt.Optimization.SolverData.Objective\n");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Optimization converged"), std::string::npos) << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.m"), c.expected, 1e-4);
        const std::vector<double> designs =
            PrintedNumbers(run.out, "Main.Opt.Optimization.SolverData.DesVars");
        ASSERT_EQ(static_cast<int>(designs.size()), c.members) << run.out;
        for (const double design : designs)
            EXPECT_NEAR(design, c.expected, 1e-4);
        EXPECT_EQ(
            static_cast<int>(PrintedNumbers(run.out, "Main.Opt.Optimization.SolverData.Objective").size()),
            c.members);
        EXPECT_EQ(run.out.find("Maximum number of iterations exceeded"), std::string::npos) << run.out;
    }
}

// The log file holds the start and the finish line of both runs after one load, the output file
// one row per iteration of the last run; a reload empties the log.
TEST(Kivanocon, TheOptimisationLogAndRowsFollowTheRuns) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "optimisation.kiv", folder / "optimisation.kiv");
    WriteFile(folder / "run.kivmcr", "load \"optimisation.kiv\" -def LOG\n"
                                     "operation Main.Opt.Optimization\nrun\n"
                                     "classoperation Main.m \"Set Value\" --value=\"4.0\"\n"
                                     "operation Main.Opt.Optimization\nrun\nprint Main.Opt.IterationStep\n");
    const RunResult run = RunKivanocon({(folder / "run.kivmcr").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string log = ReadFile(folder / "opt.log");
    EXPECT_EQ(Occurrences(log, "Optimization started (Operation: Main.Opt.Optimization)\n"), 2) << log;
    EXPECT_EQ(Occurrences(log, "Optimization finished (Operation: Main.Opt.Optimization)\n\n\n"), 2) << log;
    EXPECT_LT(log.find("Optimization finished"), log.rfind("Optimization started"));
    // Rows 0 .. IterationStep, each once, in order.
    const double last = PrintedNumber(run, "Main.Opt.IterationStep");
    const std::string rows = ReadFile(folder / "opt_rows.txt");
    const std::size_t header = rows.find("Main.Opt.IterationStep,Main.Opt.Mass.Val,Main.Opt.Miss.Val\n");
    ASSERT_NE(header, std::string::npos) << rows;
    std::istringstream lines(rows.substr(rows.find('\n', header) + 1));
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row)
        EXPECT_EQ(std::stod(line), row) << line;
    EXPECT_EQ(row, static_cast<int>(last) + 1) << rows;

    WriteFile(folder / "reload.kivmcr", "load \"optimisation.kiv\" -def LOG\n");
    ASSERT_EQ(RunKivanocon({(folder / "reload.kivmcr").string()}).status, 0);
    EXPECT_EQ(ReadFile(folder / "opt.log"), "");
    std::filesystem::remove_all(folder);
}

// Running out of iterations warns; a constraint refuses the simple search; a GreaterThanZero
// measure of 0.3 reaches the optimiser as -0.3.
TEST(Kivanocon, TheOptimisationReportsItsLimitsAndNegatesGreaterThanZero) {
    RunResult run = RunOptimisation(" -def MAXIT=2", "operation Main.Opt.Optimization\nrun\n");
    EXPECT_NE(run.out.find("Maximum number of iterations exceeded, optimization did not converge properly"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Optimization converged"), std::string::npos) << run.out;
    run =
        RunOptimisation(" -def SOLVER=OptSimpleSearch -def EQUAL", "operation Main.Opt.Optimization\nrun\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("'Opt.Optimization.Solver'  :  The Simple Search Optimizer does not work for "
                           "constrained problems like the current problem."),
              std::string::npos)
        << run.out;
    run = RunOptimisation(
        " -def GREATER",
        "operation Main.Opt.Optimization\nrun\nprint Main.Opt.Optimization.SolverData.Constraints\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.Opt.Optimization.SolverData.Constraints"),
              std::vector<double>{-0.3})
        << run.out;
}

// The load checks of the optimisation study, each with its message.
TEST(Kivanocon, TheOptimisationStudyIsCheckedAtLoad) {
    const struct {
        const char* defines;
        const char* message;
        bool loads;
    } cases[] = {
        {" -def TWOOBJ", "'Opt'  :  Multiple objectives have been specified, only one is allowed.", false},
        {" -def NOOBJ", "'Opt'  :  Objective function is missing.", false},
        {" -def BADARR",
         "'Opt.Optimization.NumSensitivityPerturbationArr'  :  There must be one element for each design "
         "variable "
         "in the problem.",
         false},
        {" -def BOTHBOX -def SOLVER=OptComplexPenalty -def COMPLEX=3",
         "WARNING(OBJ1) :   " /* the overriding array, reported once */, true},
        {" -def SOLVER=OptComplexPenalty -def COMPLEX=1",
         "'Opt.Optimization.PopulationSize'  :  The population size must be at least one larger than the "
         "number "
         "of design variables",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const RunResult run = RunOptimisation(c.defines, "");
        EXPECT_EQ(run.out.find(c.message) != std::string::npos, true) << run.out;
        EXPECT_EQ(run.out.find("Loaded successfully.") != std::string::npos, c.loads) << run.out;
        if (c.loads) {
            EXPECT_EQ(Occurrences(run.out, "Values in PopulationBoxSizeArr overrides PopulationBoxSize."), 1)
                << run.out;
        }
    }
}

// --- Kinematic optimisation ----------------------------------------------------------------------------

namespace {

// Copies the kinematic identification model and its marker data into a fresh folder and runs
// the identification there with the given definitions; the rows file stays in that folder.
RunResult RunKinematicOptimisation(const std::filesystem::path& folder, const std::string& defines) {
    for (const char* name : {"kinopt_pendulum.kiv", "kinopt_markers.txt"})
        std::filesystem::copy_file(kData / "t" / name, folder / name);
    WriteFile(folder / "run.kivmcr", "load \"kinopt_pendulum.kiv\"" + defines +
                                         "\noperation Main.Scale.ParameterOptimization\nrun\nprint Main.L\n");
    return RunKivanocon({(folder / "run.kivmcr").string()}, "", folder);
}

// The value of `name` in the reference file of the noisy marker data ("<name> <value>" lines).
double ReferenceValue(const std::string& name) {
    std::istringstream lines(ReadFile(kData / "t" / "kinopt_reference.txt"));
    std::string key;
    for (double value = 0.0; lines >> key >> value;)
        if (key == name)
            return value;
    ADD_FAILURE() << name << " is not in the reference";
    return std::nan("");
}

} // namespace

// The undriven pendulum's marker distance L from a marker turning at 0.5 about the pivot over 50
// steps: recovered from 0.4 with one output row per iteration, in one iteration from 0.5, and from
// noisy marker data equal to the global least-squares fit over all frames (SciPy).
TEST(Kivanocon, TheKinematicOptimisationIdentifiesTheMarkerDistance) {
    const struct {
        const char* defines;
        double expected;
        bool firstConverges;
    } cases[] = {
        {"", 0.5, false},
        {" -def START=0.5", 0.5, true},
        {" -def NOISY", ReferenceValue("L"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defines);
        const std::filesystem::path folder = TestFolder();
        const RunResult run = RunKinematicOptimisation(folder, c.defines);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
        EXPECT_EQ(Occurrences(run.out, "Optimization converged"), 1) << run.out;
        EXPECT_NEAR(PrintedNumber(run, "Main.L"), c.expected, 1e-6);
        // Iteration number, MaxKKTError, AbsSumKKTError, CurrentStepLength, ObjectiveFunctionValue.
        const std::vector<std::vector<double>> rows = OutputRows(folder / "kinopt_rows.txt", 5);
        ASSERT_FALSE(rows.empty()) << ReadFile(folder / "kinopt_rows.txt");
        EXPECT_EQ(rows.size() == 1, c.firstConverges) << ReadFile(folder / "kinopt_rows.txt");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], static_cast<double>(i));
            EXPECT_GE(rows[i][2], rows[i][1]);
            EXPECT_EQ(rows[i][3], 1.0);
        }
        EXPECT_LT(rows.back()[1], 1e-6);
        if (!c.firstConverges) {
            EXPECT_GT(rows.front()[1], 1e-6);
        }
        // Half the sum of squared marker errors over the 50 steps: 50 · ½ · 0.1² from L = 0.4.
        if (std::string(c.defines).empty()) {
            EXPECT_NEAR(rows.front()[4], 0.25, 1e-9);
        }
        if (std::string(c.defines) == " -def NOISY") {
            EXPECT_NEAR(rows.back()[4], ReferenceValue("cost"), 1e-9);
        }
        std::filesystem::remove_all(folder);
    }
}

// The muscle-driven arm example: the arm of mass 2 and length 0.6 at its last step (hinge angle
// 1.4, angular acceleration 1.2), the hinge moment shared by two via-point muscles of strengths
// 400 and 200 running from (a, 1, 0) on the ground to the point d down the arm. Each criterion's
// printed activities, forces and largest activity against its closed form.
TEST(Kivanocon, TheArmMusclesExamplePrintsEachCriterionsRecruitment) {
    const std::filesystem::path folder = TestFolder() / "arm";
    std::filesystem::copy(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "arm", folder);
    const RunResult run = RunKivanocon({(folder / "muscles.kivmcr").string()}, "", folder);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;

    const double theta = 1.4, m = 2.0, l = 0.6;
    const double moment = m * l * l / 3.0 * 1.2 + m * 9.81 * 0.5 * l * std::sin(theta);
    const double a[2] = {0.1, 0.15}, d[2] = {0.2, 0.4}, strength[2] = {400.0, 200.0};
    double c[2];
    for (int i = 0; i < 2; ++i) {
        const double length = std::sqrt(a[i] * a[i] + d[i] * d[i] - 2 * a[i] * d[i] * std::sin(theta));
        c[i] = a[i] * d[i] * std::cos(theta) / length * strength[i];
    }
    struct Case {
        const char* criterion;
        double activity[2];
        // The quadratic program stops at a duality gap of its tolerance.
        double tolerance;
    };
    const double squares = c[0] * c[0] + c[1] * c[1], powers = std::pow(c[0], 1.5) + std::pow(c[1], 1.5);
    const Case cases[] = {
        {"quadratic", {moment * c[0] / squares, moment * c[1] / squares}, 2e-4},
        {"minmax", {moment / (c[0] + c[1]), moment / (c[0] + c[1])}, 1e-5},
        {"polynomial", {moment * std::sqrt(c[0]) / powers, moment * std::sqrt(c[1]) / powers}, 1e-5},
    };
    // Each load starts one criterion's part of the output.
    std::size_t at = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.criterion);
        at = run.out.find(std::string("load \"muscles_") + test.criterion + ".kiv\"", at);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string part = run.out.substr(at);
        const double larger = std::max(test.activity[0], test.activity[1]);
        for (int i = 0; i < 2; ++i) {
            const std::string muscle = "Main.Muscle" + std::to_string(i + 1);
            const std::vector<double> activity = PrintedNumbers(part, muscle + ".Activity");
            const std::vector<double> force = PrintedNumbers(part, muscle + ".Fm");
            ASSERT_EQ(activity.size(), 1u) << part;
            ASSERT_EQ(force.size(), 1u) << part;
            EXPECT_NEAR(activity[0], test.activity[i], test.tolerance * larger) << muscle;
            EXPECT_NEAR(force[0], strength[i] * test.activity[i], test.tolerance * strength[i] * larger)
                << muscle;
        }
        const std::vector<double> largest = PrintedNumbers(part, "Main.Study.MaxMuscleActivity");
        ASSERT_EQ(largest.size(), 1u) << part;
        EXPECT_NEAR(largest[0], larger, test.tolerance * larger);
    }
}

// --- Morphing transforms ----------------------------------------------------------------------------

// A radial-basis transform whose target landmark is the driven rod's centre refits at every step
// of the kinematics: its counter grows by one per step, and the landmark maps onto the centre.
TEST(Kivanocon, ADynamicRadialBasisTransformRefitsAtEveryStep) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_rbfdyn.kiv", folder / "pendulum_rbfdyn.kiv");
    const RunResult run = RunKivanocon(
        {},
        "load \"pendulum_rbfdyn.kiv\"\nprint Main.T.UpdFunData\noperation Main.Study.Kinematics\n"
        "run\nprint Main.Study.Mapped\nprint Main.Rod.r\nprint Main.T.UpdFunData\n",
        folder);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::size_t ran = run.out.find(">Main.Study.Mapped");
    ASSERT_NE(ran, std::string::npos) << run.out;
    const std::vector<double> before = PrintedNumbers(run.out, "Main.T.UpdFunData");
    ASSERT_EQ(before.size(), 1u) << run.out;
    const std::vector<double> mapped = PrintedNumbers(run.out.substr(ran), "Main.Study.Mapped");
    const std::vector<double> centre = PrintedNumbers(run.out.substr(ran), "Main.Rod.r");
    const std::vector<double> after = PrintedNumbers(run.out.substr(ran), "Main.T.UpdFunData");
    ASSERT_EQ(mapped.size(), 3u) << run.out;
    ASSERT_EQ(centre.size(), 3u) << run.out;
    ASSERT_EQ(after.size(), 1u) << run.out;
    // The drive ends at the hinge angle 0.3 + 0.5 + 0.6, the landmark with it.
    EXPECT_NEAR(centre[0], 0.4 * std::sin(1.4), 1e-6);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(mapped[c], centre[c], 1e-6);
    EXPECT_EQ(after[0], before[0] + 5) << run.out;
}

// The landmark files through the transform's class operations: an export with a file, one
// without (the console asks for a name; an empty answer cancels), one into a missing folder,
// and an import.
TEST(Kivanocon, LandmarkFilesAreWrittenAndReadByClassOperations) {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(kData / "t" / "pendulum_rbfdyn.kiv", folder / "pendulum_rbfdyn.kiv");
    const RunResult run = RunKivanocon(
        {},
        "load \"pendulum_rbfdyn.kiv\"\nclassoperation Main.T \"Export landmarks\" --file=\"lm.xml\"\n"
        "classoperation Main.T \"Export landmarks\"\n\n"
        "classoperation Main.T \"Export landmarks\" --file=\"missing/lm.xml\"\n"
        "classoperation Main.T \"Import target landmarks\" --file=\"lm.xml\"\nprint Main.T.Points1\n",
        folder);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line :
         {"Main.T :  Exporting landmarks...\n",
          "...Landmarks have been successfully exported to: ", "...Export operation canceled\n",
          "Could not write the landmark file ", "Main.T :  Importing target landmarks into memory...\n",
          "...Target landmarks have been successfully imported (Main.T.Points1)\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(std::system(("xmllint --noout '" + (folder / "lm.xml").string() + "'").c_str()), 0);
    // The targets are now the sources (as printed).
    const std::vector<double> targets = PrintedNumbers(run.out, "Main.T.Points1");
    const std::vector<double> sources = {
        0.4 * std::sin(0.4), 1.5 - 0.4 * std::cos(0.4), 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    ASSERT_EQ(targets.size(), sources.size()) << run.out;
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_NEAR(targets[i], sources[i], 1e-7) << i;
}

#if defined(KIVANO_TEST_EXTFUN_LIBRARY)
// A model whose functions call the exports of a native library, whose path comes from a load
// definition, and a function of a Python module beside the model, run by the embedded python3
// of the Python home given on the load line.
const std::string kExtFunModel =
    "Main = {\n"
    "  KivFunEx Scale = { KivFloat Return = {0.0, 0.0, 0.0};\n"
    "    KivFunExMonoC scale = { DllFile = EXTLIB; ArgList = { KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = "
    "0.0; }; }; };\n"
    "  KivFunEx Sum = { KivInt Return = 0;\n"
    "    KivFunExMonoC intsum = { DllFile = EXTLIB; ArgList = { KivInt m = {{0, 0, 0}, {0, 0, 0}}; }; }; };\n"
    "  KivFunEx Join = { KivString Return = \"\";\n"
    "    KivFunExMonoC join = { DllFile = EXTLIB; ArgList = { KivString a = \"\"; KivString b = \"\"; }; }; "
    "};\n"
    "  KivFunEx PyScale = { KivFloat Return = {0.0, 0.0, 0.0};\n"
    "    KivFunExMonoPy scaled = { ModuleFile = \"extfuns.py\";\n"
    "      ArgList = { KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0; }; }; };\n"
    "  KivFunEx PyTable = { KivInt Return = {{0, 0, 0}, {0, 0, 0}};\n"
    "    KivFunExMonoPy table = { ModuleFile = \"extfuns.py\"; ArgList = { KivInt rows = 0; KivInt first = "
    "0; }; }; };\n"
    "  KivFloat V = Scale({1.0, 2.0, -3.0}, 2.5);\n"
    "  KivInt T = Sum({{1, 2, 3}, {4, 5, 6}});\n"
    "  KivString J = Join(\"left\", \"-right\");\n"
    "  KivFloat P = PyScale({1.5, -2.0, 0.25}, 3.0);\n"
    "  KivInt M = PyTable(2, 7);\n"
    "};\n";

std::filesystem::path ExtFunFolder() {
    const std::filesystem::path folder = TestFolder();
    std::filesystem::copy_file(KIVANO_TEST_EXTFUN_MODULE, folder / "extfuns.py");
    return folder;
}

// The load command: the library's path as a text definition (an escaped string of the
// argument grammar), the Python home as a path definition.
std::string ExtFunLoad(const std::string& model) {
    return "load \"" + model +
           "\" -def EXTLIB=---\"\\\"" KIVANO_TEST_EXTFUN_LIBRARY "\\\"\" -p KIVANO_PATH_PYTHONHOME=/usr\n";
}

TEST(Kivanocon, ModelFunctionsCallANativeLibraryAndAPythonModule) {
    const std::filesystem::path folder = ExtFunFolder();
    WriteFile(folder / "ext.kiv", kExtFunModel);
    const RunResult run = RunKivanocon(
        {}, ExtFunLoad("ext.kiv") + "print Main.V\nprint Main.T\nprint Main.J\nprint Main.P\nprint Main.M\n",
        folder);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.V"), (std::vector<double>{2.5, 5.0, -7.5})) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.T"), (std::vector<double>{21})) << run.out;
    EXPECT_NE(run.out.find("Main.J = \"left-right\";"), std::string::npos) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.P"), (std::vector<double>{4.5, -6.0, 0.75})) << run.out;
    EXPECT_EQ(PrintedNumbers(run.out, "Main.M"), (std::vector<double>{7, 8, 9, 10, 11, 12})) << run.out;
    std::filesystem::remove_all(folder);
}

TEST(Kivanocon, FailingModelFunctionsAreMessagesWithTheirIds) {
    struct Case {
        const char* what;
        std::string from; // replaced in the model by `to`
        std::string to;
        std::vector<std::string> expected;
    };
    const std::string library = KIVANO_TEST_EXTFUN_LIBRARY;
    const Case cases[] = {
        {"a missing export",
         "KivFunExMonoC join",
         "KivFunExMonoC Nope",
         {"EXT10", "Function Nope is not defined in the DLL : " + library + "."}},
        {"a missing library",
         "DllFile = EXTLIB; ArgList = { KivString",
         "DllFile = \"/nonexistent/libnone.so\"; ArgList = { KivString",
         {"EXT9", "External extention file, /nonexistent/libnone.so, was not found."}},
        {"a missing Python function",
         "KivFunExMonoPy table",
         "KivFunExMonoPy nope",
         {"EXT6", "Function nope was not defined in Python module "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = ExtFunFolder();
        std::string model = kExtFunModel;
        model.replace(model.find(c.from), c.from.size(), c.to);
        WriteFile(folder / "ext.kiv", model);
        const RunResult run = RunKivanocon({}, ExtFunLoad("ext.kiv"), folder);
        for (const std::string& piece : c.expected)
            EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out << run.err;
        std::filesystem::remove_all(folder);
    }
}
#endif

TEST(Kivanocon, SceneSettingsAndCamerasShowTheirDefaults) {
    const RunResult run = RunKivanocon({},
                                       "load \"t/scene_camera.kiv\"\nprintdown Main.Scene\nprintdown "
                                       "Main.ForceDrawing\nprintdown Main.Viewer\n"
                                       "printdown Main.Camera\n",
                                       kData);
    EXPECT_EQ(run.status, 0) << run.out;
    // Members of the printed objects, and of the camera's recorder and drawing one level deeper.
    for (const char* line : {"\n    BackgroundColor = {0.9, 0.9, 0.94};\n",
                             "\n    ShowTotalForces = On;\n",
                             "\n    ShowComponentForces = Off;\n",
                             "\n    ForceScale = 0.001;\n",
                             "\n    ComponentScale = 0.2;\n",
                             "\n    MomentToForceScale = 0.1;\n",
                             "\n    MaximumForceLength = 0.25;\n",
                             "\n    MinimumForceLength = 0.2;\n",
                             "\n    ReactionForceColor = {0.8, 0.3, 0.3};\n",
                             "\n    AppliedForceColor = {0.3, 0.8, 0.3};\n",
                             "\n    OrthograficEyeDistAdd = 1000;\n",
                             "\n    ShowRefFrame = Off;\n",
                             "\n    ShowTrackBall = On;\n",
                             "\n    ShowFocalPlane = Off;\n",
                             "\n    FocalDist = 1;\n",
                             "\n    FocalHeight = 1;\n",
                             "\n    Near = 0.001;\n",
                             "\n    Far = 1000;\n",
                             "\n    Perspective = Off;\n",
                             "\n    RenderUserInterfaceViewState = Off;\n",
                             "\n        Counter = 0;\n",
                             "\n        ResetTrig = Off;\n",
                             "\n        Trig = Off;\n",
                             "\n        AntiAlias = 4;\n",
                             "\n        Face = -2;\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "lacks " << line << run.out;
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

TEST(Kivanocon, ARecorderWithoutWidthStopsTheLoad) {
    const RunResult run = RunKivanocon({}, "load \"t/scene_camera.kiv\" -def WIDTH=0\n", kData);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Numerical value of 'pxWidth' is out of range :  [1..Inf["), std::string::npos)
        << run.out;
}
