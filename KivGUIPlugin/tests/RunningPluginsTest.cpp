// The register of running plug-in processes with real python3 children: how it reports their
// ends, and how it ends those still running when the program ends.

#include "KivGUIPlugin/RunningPlugins.h"
#include "KivGUIPlugin/PluginLauncher.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/tests/Eventually.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

std::string Python() {
    return SearchExecutable("python3", "/usr/bin:/bin");
}

// A python3 child running `program` with the folder as its argument.
pid_t StartPython(const std::string& program, const std::filesystem::path& folder) {
    int error = 0;
    return SpawnChild({Python(), "-c", program, folder.string()}, CurrentEnvironment(), "", error);
}

// Whether the process is gone: collected, so no process has its id any more.
bool IsGone(pid_t process) {
    return kill(process, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(RunningPlugins, PollReportsExitCodesAndEndSignals) {
    ASSERT_FALSE(Python().empty());
    const std::filesystem::path root = registrytest::FreshFolder("kivano-running-poll");
    struct Case {
        const char* name;
        std::string program;
        int exitCode;
        int endSignal;
    };
    const Case cases[] = {
        {"exit 0", "pass", 0, 0},
        {"exit 1", "raise SystemExit(1)", 1, 0},
        {"SIGINT",
         "import os,signal;signal.signal(signal.SIGINT,signal.SIG_DFL);os.kill(os.getpid(),signal.SIGINT)",
         128 + SIGINT, SIGINT},
        {"SIGSEGV", "import os,signal;os.kill(os.getpid(),signal.SIGSEGV)", 139, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningPlugins running;
        const pid_t child = StartPython(c.program, root);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(running.Add("id", child));
        siginfo_t ended{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
        int exitCode = -7;
        int endSignal = -7;
        EXPECT_EQ(running.Poll("id", exitCode, &endSignal), RunningPlugins::State::Ended);
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(endSignal, c.endSignal);
        EXPECT_EQ(running.Poll("id", exitCode, &endSignal), RunningPlugins::State::Absent);
    }
    std::filesystem::remove_all(root);
}

TEST(RunningPlugins, EndAllSendsSigtermFirstAndSigkillAfterTheGrace) {
    ASSERT_FALSE(Python().empty());
    const std::filesystem::path root = registrytest::FreshFolder("kivano-running-end");
    // One child ends on SIGTERM and records that it got it; the other ignores SIGTERM. The polite
    // one holds SIGTERM back from before its ready mark and takes it with sigwait: a Python signal
    // handler runs only between bytecodes, so a SIGTERM that came just before time.sleep entered
    // the system call would be acted on only when the sleep ends.
    const std::string polite = "import signal,sys,pathlib\n"
                               "d=pathlib.Path(sys.argv[1])\n"
                               "signal.pthread_sigmask(signal.SIG_BLOCK,{signal.SIGTERM})\n"
                               "(d/'polite-ready').write_text('')\n"
                               "signal.sigwait({signal.SIGTERM})\n"
                               "(d/'terminated').write_text('yes')\n";
    const std::string stubborn = "import signal,sys,time,pathlib\n"
                                 "signal.signal(signal.SIGTERM,signal.SIG_IGN)\n"
                                 "(pathlib.Path(sys.argv[1])/'stubborn-ready').write_text('')\n"
                                 "time.sleep(3600)\n";
    {
        RunningPlugins running;
        const pid_t child = StartPython(polite, root);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(running.Add("polite", child));
        ASSERT_TRUE(kiv_test::Eventually([&] { return std::filesystem::exists(root / "polite-ready"); }));
        // A grace far longer than the child needs, even on a loaded machine: EndAll returns once the
        // child has ended. A SIGTERM that went unanswered ends in SIGKILL and a missing mark.
        running.EndAll(std::chrono::seconds(30));
        EXPECT_TRUE(IsGone(child));
        EXPECT_TRUE(std::filesystem::exists(root / "terminated"));
        EXPECT_EQ(running.Find("polite"), 0);
    }
    {
        RunningPlugins running;
        const pid_t child = StartPython(stubborn, root);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(running.Add("stubborn", child));
        ASSERT_TRUE(kiv_test::Eventually([&] { return std::filesystem::exists(root / "stubborn-ready"); }));
        running.EndAll(std::chrono::milliseconds(0));
        EXPECT_TRUE(IsGone(child));
        EXPECT_EQ(running.Find("stubborn"), 0);
    }
    {
        // The register's own end does the same for the children still in it.
        const pid_t child = StartPython(stubborn, root);
        ASSERT_GT(child, 0);
        {
            RunningPlugins running;
            ASSERT_TRUE(running.Add("left", child));
        }
        EXPECT_TRUE(IsGone(child));
    }
    std::filesystem::remove_all(root);
}

TEST(RunningPlugins, EndAllSignalsNoProcessThatIsNotItsChild) {
    ASSERT_FALSE(Python().empty());
    const std::filesystem::path root = registrytest::FreshFolder("kivano-running-stranger");
    // The child starts a grandchild, names it in a file, and exits 0 when the grandchild was ended
    // by SIGKILL, 1 otherwise. The grandchild stands for another program's process that got the
    // id of a plug-in collected elsewhere; it ends by itself when the child is gone and keeps
    // none of this test's output open.
    const std::string grandchild = "import os,time\n"
                                   "p=os.getppid()\n"
                                   "while os.getppid()==p: time.sleep(0.1)\n";
    const std::string parent =
        "import subprocess,sys,pathlib,signal\n"
        "d=pathlib.Path(sys.argv[1])\n"
        "g=subprocess.Popen([sys.executable,'-c',sys.argv[2]],stdin=subprocess.DEVNULL,"
        "stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)\n"
        "(d/'named').write_text(str(g.pid))\n"
        "(d/'named').rename(d/'grandchild')\n"
        "sys.exit(0 if g.wait()==-signal.SIGKILL else 1)\n";
    int error = 0;
    const pid_t child =
        SpawnChild({Python(), "-c", parent, root.string(), grandchild}, CurrentEnvironment(), "", error);
    ASSERT_GT(child, 0) << error;
    pid_t stranger = 0;
    if (kiv_test::Eventually([&] { return std::filesystem::exists(root / "grandchild"); }))
        std::ifstream(root / "grandchild") >> stranger;
    EXPECT_GT(stranger, 0);
    if (stranger > 0) {
        RunningPlugins running;
        EXPECT_TRUE(running.Add("stranger", stranger));
        running.EndAll(std::chrono::seconds(30));
        EXPECT_EQ(running.Find("stranger"), 0);
        kill(stranger, SIGKILL);
    } else {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the grandchild got a signal from EndAll";
    std::filesystem::remove_all(root);
}
