/*
 * Turns a fatal signal or an uncaught C++ exception into a text report with a call stack, appended
 * to a dump file and announced through a callback. The signal and terminate handlers both go
 * through ReportCrash, which gets its file from WriteCrashDump, and then let the process die by
 * its default action. One process-wide state holds folder, file path and hooks, and
 * InstallCrashHandler must run before crashes are caught. Kernel errors and last-error messages
 * take separate routes, to the log and to an installable hook.
 */
#include "core/CrashHandler.h"

#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogTarget.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"

#include <boost/stacktrace.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <stdexcept>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Everything a crash report needs, made once per process.
struct CrashState {
    // Recursive because ReportCrash keeps it locked while WriteCrashDump and GetCrashDumpFolder
    // lock it again on the same thread.
    std::recursive_mutex mutex;
    std::string folder;
    std::string timeStamp;
    // Empty until WriteCrashDump has run for the current folder.
    std::string dumpPath;
    // Holding a value also marks the handler as installed.
    std::optional<CrashCallback> callback;
    std::optional<DisplayLastErrorHook> displayHook;
};

CrashState& State() {
    static CrashState* state = new CrashState; // never destroyed: crashes can happen at exit
    return *state;
}

// Set by the fatal-signal handler on its own thread while its report runs.
thread_local volatile std::sig_atomic_t t_reportFromSignal = 0;

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(buffer, n);
}

// Opens and closes the file for each piece, so what was written earlier survives if a later step
// of the report crashes. A file that cannot be opened drops the text and the report goes on.
void AppendToDump(const std::string& text) {
    const std::string path = WriteCrashDump();
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void TellUser(const std::string& text) {
    CrashState& state = State();
    if (state.callback && *state.callback)
        (*state.callback)(text);
}

void SignalHandler(int signal, siginfo_t* info, void* context) {
    const void* instruction = nullptr;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc != nullptr)
        instruction = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#endif
    // -1 stands for no memory access, and FormatCrashText then leaves out the access detail.
    int accessKind = -1;
    const void* faultAddress = nullptr;
    if (signal == SIGSEGV || signal == SIGBUS) {
        faultAddress = info != nullptr ? info->si_addr : nullptr;
        // Matches no known kind, so it reads "UNKNOWN TYPE" where the processor's error code is
        // not available.
        accessKind = 99;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code tells a write from a read.
        if (uc != nullptr)
            accessKind = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
#endif
    }
    // Lets a callback that runs inside the report learn through IsCrashReportFromSignal that it is
    // in a signal handler.
    t_reportFromSignal = 1;
    ReportCrash(FormatCrashText(signal, instruction, accessKind, faultAddress));
    t_reportFromSignal = 0;
    // Let the default action end the process with the same signal.
    std::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // when the handler returns.
    std::raise(signal);
}

void TerminateHandler() {
    std::string what = GetCurrentExceptionMessage().value_or("no exception");
    ReportCrash("Unhandled C++ exception: " + what + "\n");
    // Without this, abort would enter SignalHandler and write a second report for the same
    // failure.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace

// Hands out the holder itself, without the lock. Resetting it to no value lets InstallCrashHandler
// install again.
std::optional<CrashCallback>& GetCrashCallbackHolder() {
    return State().callback;
}

// Settles on "logs" under the application data folder at the first call if no folder was set. The
// folder is only named here; WriteCrashDump creates it.
std::string GetCrashDumpFolder() {
    CrashState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.folder.empty())
        state.folder = (std::filesystem::path(GetAppDataFolder()) / "logs").string();
    return state.folder;
}

void SetCrashDumpFolder(const std::string& folder) {
    CrashState& state = State();
    std::lock_guard lock(state.mutex);
    state.folder = folder;
    // Makes the next report start a file in the new folder; the time stamp, and so the file name,
    // stays the same.
    state.dumpPath.clear();
}

bool IsCrashReportFromSignal() {
    return t_reportFromSignal != 0;
}

void InstallCrashHandler() {
    InstallCrashHandler([](const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fputc('\n', stderr);
    });
}

// The first callback wins: while one is held, a further call returns without changing anything.
void InstallCrashHandler(CrashCallback callback) {
    CrashState& state = State();
    if (state.callback)
        return;
    GetCrashDumpFolder();
    state.callback = std::move(callback);

    // A stack overflow can only be reported from a stack of its own.
    static std::vector<char> alternateStack(1 << 16);
    // The buffer is static because the system keeps using it after this function returns. The
    // registration counts for the calling thread.
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &SignalHandler;
    // SA_ONSTACK selects the alternate stack, and SA_RESETHAND restores the default action on
    // entry, so the same signal raised again inside the handler is not reported recursively.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(&TerminateHandler);
}

// On Linux, SIGSEGV (11) at 0x401000 with access kind 0 and a null fault address gives
// '0000000000401000', code 'b', "(SIGSEGV)" and "Access violation reading location: 0". The code
// is printed in hexadecimal.
std::string FormatCrashText(int signal, const void* instructionAddress, int accessKind,
                            const void* faultAddress) {
    std::string detail;
    if (accessKind >= 0) {
        const char* kind = accessKind == 0   ? "reading"
                           : accessKind == 1 ? "writing"
                           : accessKind == 8 ? "DEP violation"
                                             : "UNKNOWN TYPE";
        detail = StringPrintf(" Access violation %s location: %llx", kind,
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(faultAddress)));
    }
    return StringPrintf("Unhandled exception occured on: '%016llX' with code: '%x' (",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(instructionAddress)),
                        static_cast<unsigned>(signal)) +
           SignalName(signal) + ")" + detail + "\n";
}

// Creates the file with its header on the first call and afterwards answers the same path, until
// SetCrashDumpFolder clears it.
std::string WriteCrashDump() {
    CrashState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.dumpPath.empty())
        return state.dumpPath;
    if (state.timeStamp.empty())
        state.timeStamp = LocalTimeStamp();
    const std::filesystem::path folder = GetCrashDumpFolder();
    const std::filesystem::path path =
        folder / ("CrashDump_" + state.timeStamp + "_" + std::to_string(getpid()) + " .txt");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        TellUser("Failed to create directory: " + path.string() + "\n");
    // Append mode keeps earlier reports when the folder is switched away and back, which leads to
    // the same path again.
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        const std::string header = "Timestamp (localtime) : " + state.timeStamp +
                                   "\nVersion: " + GetVersionText(VersionFormatBuild) + "\n";
        std::fwrite(header.data(), 1, header.size(), file);
        std::fclose(file);
    }
    // Kept even if the file could not be opened, so a directory failure is announced once per
    // folder setting, not for each piece of text.
    state.dumpPath = path.string();
    return state.dumpPath;
}

// Holds the lock throughout, so reports from two threads do not mix. The exception text is written
// before the stack is walked, so it is already in the file if the walk fails.
void ReportCrash(const std::string& exceptionText) {
    CrashState& state = State();
    std::lock_guard lock(state.mutex);
    AppendToDump(exceptionText);
    std::string trace = "Call stack:\n";
    const boost::stacktrace::stacktrace stack;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const boost::stacktrace::frame& frame = stack[i];
        std::string name = frame.name();
        trace += StringPrintf("%2zu# %p ", i, frame.address()) + (name.empty() ? "??" : name) + "\n";
    }
    AppendToDump(trace);
    TellUser("Kivano has encountered a problem and needs to close. We are sorry for the inconvience.\n"
             "We have created a crash dump of the error in the directory: " +
             GetCrashDumpFolder());
}

// Rethrows the current exception to find its type; the last catch takes whatever the others do
// not. Without a current exception the answer is empty, which TerminateHandler words as "no
// exception".
std::optional<std::string> GetCurrentExceptionMessage() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return std::nullopt;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (const AUsrIO::AUsrMsg& message) {
        return ATex::ToString(message);
    } catch (...) {
        return std::string("Unknown error (*)");
    }
}

void InstallDisplayLastErrorHook(DisplayLastErrorHook hook) {
    CrashState& state = State();
    std::lock_guard lock(state.mutex);
    state.displayHook = std::move(hook);
}

void DisplayLastError(const std::string& text, const std::string& caption, bool withLastError) {
    // Copied under the lock and called after its release, so a slow hook does not hold up a crash
    // report on another thread.
    std::optional<DisplayLastErrorHook> hook;
    {
        CrashState& state = State();
        std::lock_guard lock(state.mutex);
        hook = state.displayHook;
    }
    if (!hook || !*hook)
        throw std::runtime_error("DisplayLastError not installed. Overall description: " + caption + text);
    (*hook)(text, caption, withLastError);
}

// Logs the message in pieces, skipping null arguments. With where "Solve" and details "a", null,
// "b", the pieces after the heading are " ", "Solve", " :", " a", " b" and ".".
void ReportKernelError(const char* where, const char* detail1, const char* detail2, const char* detail3) {
    const LogTarget& target = LogTargets::System.Critical;
    target.Printf("\nERROR  :   ");
    target.Log("Unexpected error in system kernel :");
    const char* details[] = {detail1, detail2, detail3};
    const bool anyDetail = detail1 != nullptr || detail2 != nullptr || detail3 != nullptr;
    if (where != nullptr) {
        target.Log(" ");
        target.Log(where);
        if (anyDetail)
            target.Log(" :");
    }
    for (const char* detail : details)
        if (detail != nullptr)
            target.Log(std::string(" ") + detail);
    target.Log(".");
}
