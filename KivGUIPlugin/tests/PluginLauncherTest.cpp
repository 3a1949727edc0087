// The plug-in launcher's parts without a model: argument lists, their log form, the interpreter,
// the child's environment block, the program search, the start of a child from an argument
// vector, and the record of the service that plug-ins connect to.

#include "KivGUIPlugin/PluginLauncher.h"
#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/PluginServiceRecord.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

const std::string kId = "0123456789abcdef0123456789abcdef01234567";

// Waits for the child and answers its exit status (-1 for an end by a signal).
int WaitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text, so a missing result fails the caller's
// comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteExecutable(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // mode changes.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace

// Runs both builders in a chain: the script part comes from command and file, then the interactive
// switch goes in front and port and id behind. A file wins over a command, and "-" stands in when
// there is neither.
TEST(PluginLauncher, ArgumentListsFollowFileCommandAndInteractiveOption) {
    registrytest::LogCapture log;
    const std::string warning = "Only one of command or script file can be used. Command will be ignored.";
    struct Case {
        const char* name;
        std::string command;
        std::string file;
        bool interactive; // Interactive On or Control held
        Strings expected;
        int warnings;
    };
    // The warning depends on the command, not just on the file: the default or an empty command
    // beside a file is silent, while "print(1)" beside the same file logs once.
    const Case cases[] = {
        {"file, default switches",
         DefaultPluginCommand,
         "/m/p.py",
         false,
         {"/m/p.py", "-p", "4711", "-id", kId},
         0},
        {"file, interactive",
         DefaultPluginCommand,
         "/m/p.py",
         true,
         {"-i", "/m/p.py", "-p", "4711", "-id", kId},
         0},
        {"file and empty command", "", "/m/p.py", false, {"/m/p.py", "-p", "4711", "-id", kId}, 0},
        {"default command only",
         DefaultPluginCommand,
         "",
         true,
         {"-i", "-c", DefaultPluginCommand, "-p", "4711", "-id", kId},
         0},
        {"own command only", "print(1)", "", false, {"-c", "print(1)", "-p", "4711", "-id", kId}, 0},
        {"neither", "", "", true, {"-i", "-", "-p", "4711", "-id", kId}, 0},
        {"model command with a file: the file wins",
         "print(1)",
         "/m/p.py",
         false,
         {"/m/p.py", "-p", "4711", "-id", kId},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture spans all the cases, so only the difference belongs to this case.
        const int before = log.Count(warning);
        EXPECT_EQ(BuildPluginArguments(c.interactive, BuildScriptArguments(c.command, c.file), 4711, kId),
                  c.expected);
        EXPECT_EQ(log.Count(warning) - before, c.warnings);
    }
    // Empty items go, the rest keep their order.
    EXPECT_EQ(BuildPluginArguments(false, {"", ""}, 0, ""), (Strings{"-p", "0", "-id"}));
}

TEST(PluginLauncher, ArgumentListAndPathLogForms) {
    struct Case {
        Strings arguments;
        std::string expected;
    };
    // Items are quoted but not escaped: "it's" keeps its bare apostrophe, so this form is for
    // reading and cannot be split back reliably.
    const Case cases[] = {
        {{}, "[]"},
        {{"-c", "x"}, "['-c', 'x']"},
        {{"it's"}, "['it's']"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        WriteArgumentList(out, c.arguments);
        EXPECT_EQ(out.str(), c.expected);
    }
    EXPECT_EQ(QuotedPath("/opt/py/bin/python3"), "\"/opt/py/bin/python3\"");
    // Inside the outer quotes, & goes before each & and each quote of the path: a&b becomes a&&b,
    // and "c" becomes &"c&".
    EXPECT_EQ(QuotedPath("/a&b/\"c\""), "\"/a&&b/&\"c&\"\"");
}

TEST(PluginLauncher, InterpreterIsTheHomesOwn) {
    EXPECT_EQ(MakeInterpreterPath(""), "");
    EXPECT_EQ(MakeInterpreterPath("/opt/py"), "/opt/py/bin/python3");
    EXPECT_EQ(MakeInterpreterPath("/opt/py/"), "/opt/py/bin/python3");
}

// A replaced item keeps the place of its first occurrence and later duplicates go: PATH stays
// second and "/dup" vanishes. Names are compared whole, so PATHX survives, and the new PYTHONHOME
// goes to the end.
TEST(PluginLauncher, ChildEnvironmentReplacesAndAddsItsOwnItems) {
    const Strings base = {"HOME=/home/u", "PATH=/usr/bin", "PATHX=1", "PATH=/dup"};
    EXPECT_EQ(BuildChildEnvironment(base, {{"PATH", "/usr/bin:/opt/py/bin"}, {"PYTHONHOME", "/opt/py"}}),
              (Strings{"HOME=/home/u", "PATH=/usr/bin:/opt/py/bin", "PATHX=1", "PYTHONHOME=/opt/py"}));
    // Without replacements even the duplicate PATH stays; a lookup then answers the first one.
    EXPECT_EQ(BuildChildEnvironment(base, {}), base);
    EXPECT_EQ(FindVariable(base, "PATH"), "/usr/bin");
    EXPECT_EQ(FindVariable(base, "PAT"), std::nullopt);
    EXPECT_EQ(FindVariable(base, "HOME"), "/home/u");
}

TEST(PluginLauncher, ProgramSearchTakesOnlyAbsoluteFoldersOfThePath) {
    // Three folders hold a "tool", and only b's qualifies: a's is a file without execute
    // permission, c's is a directory.
    const std::filesystem::path root = registrytest::FreshFolder("kivano-launcher-search");
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directories(root / "c" / "tool");
    std::ofstream(root / "a" / "tool") << "not executable\n";
    WriteExecutable(root / "b" / "tool", "#!/bin/sh\n");
    const std::string a = (root / "a").string();
    const std::string b = (root / "b").string();
    const std::string c = (root / "c").string();
    // The search passes a, the empty item and c before it reaches b, whose trailing slash must not
    // be doubled in the answer.
    EXPECT_EQ(SearchExecutable("tool", a + "::" + c + ":" + b + "/"), b + "/tool");
    EXPECT_EQ(SearchExecutable("tool", a + ":" + c), "");
    EXPECT_EQ(SearchExecutable("tool", ""), "");
    // A relative folder is never searched, the current one included.
    const std::filesystem::path here = std::filesystem::current_path();
    // From root, the relative item "b" would lead to a real executable, so an empty answer shows
    // that it was skipped. The working folder belongs to the whole process and is put back before
    // root is removed.
    std::filesystem::current_path(root);
    EXPECT_EQ(SearchExecutable("tool", "b:.:"), "");
    std::filesystem::current_path(here);
    EXPECT_EQ(SearchExecutable("b/tool", b), "");
    std::filesystem::remove_all(root);
}

TEST(PluginLauncher, ChildGetsItsArgumentVectorEnvironmentAndFolder) {
    const std::string python = SearchExecutable("python3", "/usr/bin:/bin");
    ASSERT_FALSE(python.empty()) << "python3 is installed by scripts/install-deps";
    const std::filesystem::path root = registrytest::FreshFolder("kivano-launcher-spawn");
    const std::filesystem::path out = root / "out.txt";
    // With -c, Python's argv[0] is "-c" itself, so argv[1] is the output file and the arguments
    // under test start at argv[2].
    const std::string program =
        "import os,sys\n"
        "open(sys.argv[1],'w').write(repr(sys.argv[2:])+'|'+os.getcwd()+'|'+"
        "os.environ.get('KIVANO_SERVICE_TOKEN','-')+'|'+os.environ.get('HOME','-'))\n";
    int error = -1;
    // Arguments that a shell would split, expand or chain reach the program unchanged.
    const pid_t child = SpawnChild({python, "-c", program, out.string(), "a b", "$HOME", "x;exit 3", ""},
                                   {"KIVANO_SERVICE_TOKEN=secret"}, root.string(), error);
    ASSERT_GT(child, 0) << error;
    EXPECT_EQ(WaitForExit(child), 0);
    // The "-" at the end stands for a missing HOME: the child gets just the given environment and
    // inherits nothing from this process.
    EXPECT_EQ(ReadFile(out), "['a b', '$HOME', 'x;exit 3', '']|" + root.string() + "|secret|-");

    // A program that cannot be started is reported by the call itself, as 0 with the errno value
    // in error, so there is no child to collect.
    const pid_t missing = SpawnChild({(root / "no-python").string()}, {}, "", error);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(error, ENOENT);
    std::filesystem::remove_all(root);
}

TEST(PluginLauncher, ChildStartsWithAnEmptySignalMaskAndDefaultSignalHandling) {
    // A plug-in must be able to end on SIGTERM however the thread that starts it blocks signals
    // and whatever the program ignores.
    const std::string python = SearchExecutable("python3", "/usr/bin:/bin");
    ASSERT_FALSE(python.empty()) << "python3 is installed by scripts/install-deps";
    const std::filesystem::path root = registrytest::FreshFolder("kivano-launcher-signals");
    const std::filesystem::path out = root / "out.txt";
    // Python installs no handlers of its own for SIGTERM and SIGHUP, so getsignal shows the
    // handling the child was started with.
    const std::string program =
        "import signal,sys\n"
        "blocked=sorted(int(s) for s in signal.pthread_sigmask(signal.SIG_BLOCK,[]))\n"
        "default=[signal.getsignal(s)==signal.SIG_DFL for s in (signal.SIGTERM,signal.SIGHUP)]\n"
        "open(sys.argv[1],'w').write(repr(blocked)+'|'+repr(default))\n";
    // A blocked mask and ignored signals both survive fork and exec. Setting them here means the
    // child can report an empty mask and default handling only if SpawnChild resets them.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGUSR1);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction term {};
    struct sigaction hup {};
    sigaction(SIGTERM, &ignore, &term);
    sigaction(SIGHUP, &ignore, &hup);
    int error = -1;
    const pid_t child = SpawnChild({python, "-c", program, out.string()}, CurrentEnvironment(), "", error);
    // Handling and mask are restored before the first assertion on the child, because a failing
    // ASSERT returns at once and would leave the test process ignoring SIGTERM.
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGHUP, &hup, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_GT(child, 0) << error;
    EXPECT_EQ(WaitForExit(child), 0);
    EXPECT_EQ(ReadFile(out), "[]|[True, True]");
    std::filesystem::remove_all(root);
}

// Linux sends the parent-death signal when the thread that created the child ends, not only when
// the process does. The test therefore checks two things: the signal is set to SIGTERM, and the
// child outlives the thread that called SpawnChild.
TEST(PluginLauncher, AChildEndsWithKivanoButNotWithTheThreadThatStartedIt) {
    // The child reads its own parent-death signal; it is started from a thread that ends at once,
    // as a worker's or a dialog's thread may before Kivano ends.
    const std::string python = SearchExecutable("python3", "/usr/bin:/bin");
    ASSERT_FALSE(python.empty()) << "python3 is installed by scripts/install-deps";
    const std::filesystem::path root = registrytest::FreshFolder("kivano-launcher-end");
    const std::filesystem::path out = root / "out.txt";
    // The value is written under another name and then renamed, so once the output file exists its
    // text is complete. The long sleep keeps the child alive for the check that follows.
    const std::string program =
        "import ctypes,sys,time\n"
        "signal=ctypes.c_int(0)\n"
        "ctypes.CDLL(None,use_errno=True).prctl(2,ctypes.byref(signal),0,0,0)\n" // PR_GET_PDEATHSIG
        "open(sys.argv[1]+'.part','w').write(str(signal.value))\n"
        "import os; os.replace(sys.argv[1]+'.part',sys.argv[1])\n"
        "time.sleep(600)\n";
    pid_t child = 0;
    int error = -1;
    // The join makes sure that the starting thread has ended before anything is checked, and that
    // its writes to child and error are visible here.
    std::thread([&] {
        child = SpawnChild({python, "-c", program, out.string()}, CurrentEnvironment(), "", error);
    }).join();
    ASSERT_GT(child, 0) << error;
    // Should the file never appear, the loop gives up and the comparison below fails on empty text
    // instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(out), std::to_string(SIGTERM)) << "the child's parent-death signal";
    int status = 0;
    // With WNOHANG, 0 means that the child exists and has not ended; its own id would mean that it
    // has.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended with the thread that started it";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::filesystem::remove_all(root);
}

TEST(PluginServiceRecord, PublishedPortAndTokenUntilWithdrawn) {
    // The record is shared by the whole process, so each of these tests clears it first and leaves
    // it withdrawn for the next.
    WithdrawPluginService();
    EXPECT_EQ(WaitForPluginService(std::chrono::milliseconds(0)), std::nullopt);
    PublishPluginService(4711, "token");
    const std::optional<PluginServiceAccess> access = WaitForPluginService(std::chrono::milliseconds(0));
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->port, 4711);
    EXPECT_EQ(access->token, "token");
    WithdrawPluginService();
    EXPECT_EQ(WaitForPluginService(std::chrono::milliseconds(0)), std::nullopt);
}

TEST(PluginServiceRecord, AWaitingStartWakesAtThePublication) {
    WithdrawPluginService();
    std::optional<PluginServiceAccess> seen;
    // Either order of the two threads passes: a waiter that comes late finds the port already set,
    // an early one is woken. The 30 seconds only bound the wait.
    std::thread waiter([&] { seen = WaitForPluginService(std::chrono::seconds(30)); });
    PublishPluginService(5000, "t");
    // The waiter writes seen without a lock, so it may be read only after the join.
    waiter.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->port, 5000);
    WithdrawPluginService();
}
