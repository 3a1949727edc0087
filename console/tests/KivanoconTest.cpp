#include "core/ProductVersionInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Runs the built kivanocon with the arguments (no shell), its output captured in files.
RunResult RunKivanocon(const std::vector<std::string>& arguments) {
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path()) /
        ("kivanocon-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string outPath = (folder / "out.txt").string();
    const std::string errPath = (folder / "err.txt").string();

    std::vector<std::string> words = {KIVANOCON_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
              "  -co <?\?\?\?>, --classoperation=<?\?\?\?>\n", "  -ms <?\?\?\?>, --message=<?\?\?\?>\n"})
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
        {{}, 1, "running models and macros is not available yet"},
        {{"--macro=run.kivmcr"}, 1, "the option --macro is not available yet"},
        {{"-mc", "run.kivmcr", "-ni"}, 1, "the option --macro is not available yet"},
        {{"-ni"}, 1, "the option --noninteractive is not available yet"},
        {{"--help", "--operation=Main.Study.Kinematics"}, 1, "the option --operation is not available yet"},
        {{"-co", "x"}, 1, "the option --classoperation is not available yet"},
        {{"--message=ERROR(PRS9)"}, 1, "the option --message is not available yet"},
        {{"model.kiv"}, 2, "unknown arguments: model.kiv\n"},
        {{"--bogus", "-v"}, 2, "unknown arguments: --bogus\n"},
        {{"-h", "--help", "extra words"}, 2, "unknown arguments: --help extra words\n"},
        {{"--macro", "run.kivmcr"}, 2, "unknown arguments: --macro run.kivmcr\n"},
        {{"--version=3"}, 2, "the option --version takes no value"},
        {{"-h", "x"}, 2, "the option --help takes no value"},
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
