#pragma once
// Crash handling and error reports.
//
// When a fatal signal (a segmentation fault, bus error, illegal instruction, arithmetic fault or
// abort) or an uncaught C++ exception ends the process, the crash handler writes a crash dump
// text (time, version, what happened, call stack) to the user's log folder and tells the user
// where it is. A second crash report in the same process appends to the same dump file.
//
// Around it: the text of the exception being handled (for catch-all handlers), a replaceable
// hook that shows an error with the operating system's description of the last error, and the
// standard report of an unexpected error in the numerical kernel.

#include <functional>
#include <optional>
#include <string>

// Shows the user a crash message; the desktop application shows a message box, the console
// application prints it. A callback that runs from the signal handler (IsCrashReportFromSignal)
// must not do what a signal handler may not: the desktop's only lets the dump file speak then.
using CrashCallback = std::function<void(const std::string& text)>;
std::optional<CrashCallback>& GetCrashCallbackHolder();

// Installs the crash handler for the fatal signals and for uncaught exceptions, with a callback
// that prints to standard error, unless a callback is installed already (then nothing happens).
// The dump folder is the log folder under the application-data folder at the time of the call.
void InstallCrashHandler();
// The same with the application's own callback: nothing happens when a callback is installed
// already (neither the callback nor the handlers are installed a second time).
void InstallCrashHandler(CrashCallback callback);
// Whether the crash report being made comes from the fatal-signal handler (true on the thread
// that took the signal, while its report runs), rather than from an uncaught exception.
bool IsCrashReportFromSignal();

// The folder crash dumps are written to.
std::string GetCrashDumpFolder();
// Sets the folder crash dumps are written to (tests and tools).
void SetCrashDumpFolder(const std::string& folder);

// Makes sure the dump file of this process exists with its header; answers its path.
std::string WriteCrashDump();
// Appends one crash report: the text, then the call stack of the calling thread; then tells
// the user through the crash callback. Used by the signal and terminate handlers.
void ReportCrash(const std::string& exceptionText);

// The text that starts a crash report of a fatal signal: where it happened, the signal, and
// for memory faults whether the access was a read or a write and at which address.
std::string FormatCrashText(int signal, const void* instructionAddress, int accessKind,
                            const void* faultAddress);

// The text of the exception being handled: a standard exception's what() (a std::system_error's
// holds the operating system's description of its error code), a Kivano message rendered as
// plain text, or "Unknown error (*)" for anything else; nothing outside a handler.
std::optional<std::string> GetCurrentExceptionMessage();

// Shows an error through the installed hook (the desktop application installs one at start-up).
// With `withLastError` the operating system's description of the last error is shown too.
using DisplayLastErrorHook =
    std::function<void(const std::string& text, const std::string& caption, bool withLastError)>;
void InstallDisplayLastErrorHook(DisplayLastErrorHook hook);
// Throws std::runtime_error when no hook is installed.
void DisplayLastError(const std::string& text, const std::string& caption, bool withLastError);

// Logs the standard report of an unexpected error in the numerical kernel on "SYSTEM" at
// CRITICAL; every argument may be null.
void ReportKernelError(const char* where, const char* detail1, const char* detail2, const char* detail3);
