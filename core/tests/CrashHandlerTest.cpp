/*
 * Drives the crash reporting in two ways: by direct calls in the test process, and in death tests,
 * where a child process really dies and the parent reads the dump it left behind. Parent and child
 * share only the dump folder, so the folder is emptied before the crash and searched after it. The
 * dump folder, the callback and the last-error hook outlast a single call, so the tests that set a
 * callback or hook in their own process clear it before the variables it refers to are gone.
 */
#include "core/CrashHandler.h"

#include "core/AStdUsrMsg.h"
#include "core/tests/DeathTestStyle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// A folder for crash dumps under $KIVANO_TEST_TMP (else the system's temporary folder). A death
// test's child finds its parent's folder by name inside their scope's own folder (DeathTestStyle),
// removed with it; the others name theirs after the process and remove it through a RemovedAtEnd.
std::filesystem::path TestFolder(const std::string& name) {
    const char* tmp = std::getenv("KIVANO_TEST_TMP");
    return std::filesystem::path(tmp != nullptr ? tmp : std::filesystem::temp_directory_path().string()) /
           ("crash-" + name);
}

// Removes the folder when the scope ends, also when a failed ASSERT leaves the test early. The
// error_code overload keeps a failed removal from throwing out of the destructor.
struct RemovedAtEnd {
    ~RemovedAtEnd() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

// Joins the contents of all files in the folder and, if asked, counts them. A missing folder gives
// an empty text and a count of 0. The directory order is unspecified, so positions in the result
// say something about order only when there is a single file.
std::string ReadAllDumps(const std::filesystem::path& folder, int* count = nullptr) {
    std::string all;
    int n = 0;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
            ++n;
        }
    }
    if (count != nullptr)
        *count = n;
    return all;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// The third argument selects the access part: 1 gives writing, 0 reading, another value such as 5
// UNKNOWN TYPE, and -1 leaves the part out. The signal number appears in hexadecimal, so SIGSEGV,
// 11, becomes 'b'. The first address is padded to 16 digits, the accessed one is not.
TEST(CrashHandler, CrashTextNamesSignalAccessAndAddress) {
    const std::string writing =
        FormatCrashText(SIGSEGV, reinterpret_cast<void*>(0x1234), 1, reinterpret_cast<void*>(0xdead0));
    EXPECT_EQ(writing, "Unhandled exception occured on: '0000000000001234' with code: 'b' (SIGSEGV) Access "
                       "violation writing location: dead0\n");
    EXPECT_NE(FormatCrashText(SIGSEGV, nullptr, 0, nullptr).find(" Access violation reading location: 0\n"),
              std::string::npos);
    EXPECT_NE(FormatCrashText(SIGBUS, nullptr, 5, nullptr).find("UNKNOWN TYPE"), std::string::npos);
    EXPECT_EQ(FormatCrashText(SIGFPE, nullptr, -1, nullptr),
              "Unhandled exception occured on: '0000000000000000' with code: '8' (SIGFPE)\n");
}

TEST(CrashHandler, ReportsInOneProcessShareOneDumpFile) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const std::filesystem::path folder = TestFolder("append-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const RemovedAtEnd removed{folder};
    SetCrashDumpFolder(folder.string());
    std::vector<std::string> told;
    GetCrashCallbackHolder() = [&told](const std::string& text) { told.push_back(text); };

    ReportCrash("first report\n");
    ReportCrash("second report\n");
    // The callback refers to the local vector told, so it must be gone before the test returns.
    GetCrashCallbackHolder().reset();

    int files = 0;
    const std::string dump = ReadAllDumps(folder, &files);
    EXPECT_EQ(files, 1);
    // The heading with time and version is written once for the file, while each of the two
    // reports brings its own call stack.
    EXPECT_EQ(Occurrences(dump, "Timestamp (localtime) : "), 1u);
    EXPECT_EQ(Occurrences(dump, "\nVersion: "), 1u);
    EXPECT_LT(dump.find("first report"), dump.find("second report"));
    EXPECT_EQ(Occurrences(dump, "Call stack:\n"), 2u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("We have created a crash dump of the error in the directory: " + folder.string()),
              std::string::npos);
    const std::string name = std::filesystem::directory_iterator(folder)->path().filename().string();
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(name.rfind("CrashDump_", 0), 0u);
    // The last five characters include the blank before the dot.
    EXPECT_EQ(name.substr(name.size() - 5), " .txt");
    EXPECT_EQ(dump.find(KIVANO_TEST_DATA_DIR), std::string::npos) << "no build paths in a dump";
}

namespace {

// A write to address 0, which the processor answers with SIGSEGV. The pointer itself is volatile,
// so that the compiler cannot see that it is null and leave the write out; the sanitizer build's
// checks of null pointers and of addresses would stop the program before the processor does.
__attribute__((noinline, no_sanitize("null", "address"))) void WriteToAddressZero() {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

TEST(CrashHandlerDeathTest, SegmentationFaultWritesADump) {
    const kiv_test::DeathTestStyle style("threadsafe");
    const std::filesystem::path folder = TestFolder("segv");
    // In the threadsafe style the child runs the test again from its start, so it empties the
    // folder as well before it crashes. What is read below can then only come from this crash.
    std::filesystem::remove_all(folder);
    // KilledBySignal asks that the child dies of the signal itself: a handler that wrote the dump
    // and then called exit would fail here. The last argument is matched against what the child
    // wrote to stderr.
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            SetCrashDumpFolder(folder.string());
            WriteToAddressZero();
        },
        testing::KilledBySignal(SIGSEGV), "Kivano has encountered a problem and needs to close");
    const std::string dump = ReadAllDumps(folder);
    EXPECT_NE(dump.find("Timestamp (localtime) : "), std::string::npos);
    EXPECT_NE(dump.find("(SIGSEGV) Access violation writing location: 0\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Call stack:\n 0# "), std::string::npos) << dump;
}

// An exception that leaves a noexcept function reaches no handler at all.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
static void ThrowOutOfNoexcept() noexcept {
    // GoogleTest catches exceptions that leave the statement of a death test. The noexcept
    // boundary calls std::terminate before the exception gets that far.
    throw std::runtime_error("boom");
}
#pragma GCC diagnostic pop

TEST(CrashHandlerDeathTest, UncaughtExceptionWritesADump) {
    const kiv_test::DeathTestStyle style("threadsafe");
    const std::filesystem::path folder = TestFolder("terminate");
    std::filesystem::remove_all(folder);
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            SetCrashDumpFolder(folder.string());
            ThrowOutOfNoexcept();
        },
        testing::KilledBySignal(SIGABRT), "crash dump");
    const std::string dump = ReadAllDumps(folder);
    EXPECT_NE(dump.find("Unhandled C++ exception: boom\n"), std::string::npos) << dump;
    EXPECT_EQ(Occurrences(dump, "Timestamp (localtime) : "), 1u) << "the abort is not reported a second time";
}

// The application's callback learns where the report comes from: the signal handler, where it
// may only let the dump file speak, or an uncaught exception, where it may show a box.
TEST(CrashHandlerDeathTest, CallbackTellsASignalFromAnUncaughtException) {
    const kiv_test::DeathTestStyle style("threadsafe");
    // Writes to stderr because that is the output a death test matches. It asks for the origin
    // during the report, the time at which the answer matters.
    const auto callback = [](const std::string&) {
        std::fputs(IsCrashReportFromSignal() ? "report from a signal\n" : "report from an exception\n",
                   stderr);
    };
    EXPECT_FALSE(IsCrashReportFromSignal());
    const std::filesystem::path folder = TestFolder("callback");
    std::filesystem::remove_all(folder);
    // The handler is installed only inside the children, so each of the three cases starts in a
    // process that has no callback yet.
    EXPECT_EXIT(
        {
            InstallCrashHandler(callback);
            SetCrashDumpFolder(folder.string());
            WriteToAddressZero();
        },
        testing::KilledBySignal(SIGSEGV), "report from a signal");
    EXPECT_EXIT(
        {
            InstallCrashHandler(callback);
            SetCrashDumpFolder(folder.string());
            ThrowOutOfNoexcept();
        },
        testing::KilledBySignal(SIGABRT), "report from an exception");
    // A callback installed before stays: the second installation changes nothing.
    EXPECT_EXIT(
        {
            InstallCrashHandler(callback);
            InstallCrashHandler([](const std::string&) { std::fputs("second callback\n", stderr); });
            SetCrashDumpFolder(folder.string());
            ThrowOutOfNoexcept();
        },
        testing::KilledBySignal(SIGABRT), "report from an exception");
}

// A Kivano message with one line of text.
class PlainTestMsg : public AUsrIO::AStdUsrMsg {
public:
    explicit PlainTestMsg(const char* text) : AStdUsrMsg(AUsrIO::Error) { Text().AppendText(text); }
};

TEST(CrashHandler, CurrentExceptionMessage) {
    EXPECT_FALSE(GetCurrentExceptionMessage().has_value());
    const PlainTestMsg message("The layer includes itself.");
    const std::string systemText = std::system_category().message(ENOENT);
    // Each raise must throw, because the comparison is made in the catch block. The message is
    // available only while an exception is being handled.
    struct Case {
        const char* what;
        std::function<void()> raise;
        std::string expected;
    };
    const Case cases[] = {
        {"any other kind", [] { throw 42; }, "Unknown error (*)"},
        {"standard exception", [] { throw std::logic_error("bad logic"); }, "bad logic"},
        // The standard library puts the system's own text of the error code after the caller's.
        {"system error", [] { throw std::system_error(ENOENT, std::system_category(), "open m.kiv"); },
         "open m.kiv: " + systemText},
        {"Kivano message", [&message] { throw message; }, message.ToString()},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (...) {
            // An empty optional equals no text, so this checks both that there is a message and
            // what it says.
            EXPECT_EQ(GetCurrentExceptionMessage(), std::optional<std::string>(c.expected)) << c.what;
        }
    }
    EXPECT_NE(message.ToString().find("The layer includes itself."), std::string::npos);
    EXPECT_FALSE(GetCurrentExceptionMessage().has_value()) << "outside the handlers again";
}

TEST(CrashHandler, DisplayLastErrorNeedsAHook) {
    // An empty function takes the hook away, so the first part does not depend on what ran before.
    InstallDisplayLastErrorHook(nullptr);
    try {
        DisplayLastError("text", "Caption: ", false);
        FAIL() << "no hook: must throw";
    } catch (const std::runtime_error& e) {
        // The caption comes before the text, although it is the second argument.
        EXPECT_STREQ(e.what(), "DisplayLastError not installed. Overall description: Caption: text");
    }
    std::string seen;
    InstallDisplayLastErrorHook([&seen](const std::string& text, const std::string& caption, bool flag) {
        seen = caption + "|" + text + "|" + (flag ? "1" : "0");
    });
    DisplayLastError("t", "c", true);
    EXPECT_EQ(seen, "c|t|1");
    // The hook writes to the local string seen and must not outlive it.
    InstallDisplayLastErrorHook(nullptr);
}

// Null parts vanish together with their separators: "a", null and "c" give "a c", and without any
// details the colon after the place is left out as well. The text starts with a line break and
// ends without one.
TEST(CrashHandler, KernelErrorReport) {
    struct Case {
        const char* where;
        const char* d1;
        const char* d2;
        const char* d3;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "d2", nullptr, "\nERROR  :   Unexpected error in system kernel : d2."},
        {"Solver", "a", nullptr, "c", "\nERROR  :   Unexpected error in system kernel : Solver : a c."},
        {"Solver", nullptr, nullptr, nullptr, "\nERROR  :   Unexpected error in system kernel : Solver."},
    };
    for (const Case& c : cases) {
        // GoogleTest allows one capture of stdout at a time, so each case ends its own before the
        // next begins.
        testing::internal::CaptureStdout();
        ReportKernelError(c.where, c.d1, c.d2, c.d3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}
