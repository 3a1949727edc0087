#pragma once
// LogSystem: Kivano's one process-wide logger. Every subsystem writes texts to a named channel
// ("SYSTEM", "MATH", "KIN", "UI", "KIVLANG", "PROFILE", "PLUGIN", or any other name) at a level.
// Most code does so through the log targets and log streams (core/LogTarget.h,
// core/LogStream.h, core/OLogStream.h); this header is the logger behind them.
//
// A record goes to up to three destinations:
//   - standard output, for the levels CRITICAL to PRINT (0..4), whatever the configuration,
//     unless the application copies the output log into a log of its own that also receives
//     standard output (the desktop's full log) and turned the echo off;
//   - the output log, a plain text file named once by the application (SetOutputLog), for the
//     levels CRITICAL to INFO (0..3); records logged before it is named are kept and written
//     when it is named;
//   - the sinks: files under the log folder (<application data>/logs), one per item of the
//     configuration text, each admitting some channels up to a level. Every line of a sink
//     carries the local time, the channel and the level name.
//
// The configuration text (the ActiveLogs setting) is a comma-separated list of items
// "CHANNEL[+CHANNEL...][=LEVEL]", for example "kin+math = debug, ALL=W": blanks are ignored,
// everything is upper-cased, "ALL" stands for every channel, a level is chosen by its first
// letter (C, E, W, I, P, D, T) and defaults to DEBUG. Until the first configuration, records
// are held back and then written to the sinks in order.
//
// Use:
//   LogSystem& log = LogSystem::Instance();
//   log.Configure("kin+math = debug, ALL=W");
//   if (log.IsEnabled("KIN", LogDebug))
//       log.Log("KIN", BuildExpensiveText(), LogDebug);
//
// Every operation is safe from any thread: one recursive mutex serialises the records, so lines
// of different records never interleave in any destination.

#include "core/LogLevel.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The current local time written with a strftime format. The result must be shorter than 80
// characters; a longer one gives the empty text.
std::string FormatLocalTime(const char* format);

// One record as the logger keeps it while it waits for the configuration or the output log.
struct LogRecord {
    std::string channel;
    std::string text;
    LogLevel level;
    bool operator==(const LogRecord&) const = default;
};

// One sink: a log file that admits a set of channels up to a level. Copies share the stream,
// which is closed when the last copy goes.
struct LogSink {
    std::set<std::string, std::less<>> channels; // a set that holds "ALL" holds nothing else
    std::string description;                     // for example "KIN+MATH=DEBUG"; part of the file name
    LogLevel threshold;
    std::shared_ptr<std::ofstream> stream;
};

class LogSystem {
public:
    // The process-wide logger, built on first use (safely against concurrent first calls). It
    // is never destroyed, so code that runs while the process ends (scope-timer reports, for
    // example) can still log; sink files are flushed after every record, so nothing is lost.
    static LogSystem& Instance();

    // For tests only: replaces the process-wide logger by a fresh one whose log folder is the
    // given folder. No other thread may use the logger meanwhile, and references to the old
    // instance become invalid.
    static void ResetInstanceForTests(const std::filesystem::path& logFolder);

    // A logger whose log folder is <application data folder>/logs (see core/ProgramFolders.h).
    LogSystem();
    // A logger with the given log folder (tests and tools that keep their logs elsewhere).
    explicit LogSystem(std::filesystem::path logFolder);
    ~LogSystem();
    LogSystem(const LogSystem&) = delete;
    LogSystem& operator=(const LogSystem&) = delete;

    // Logs one record. The text is written unchanged (no newline is added). A null channel logs
    // nothing. A DEBUG or TRACE record that no sink wants is dropped before anything is written.
    void Log(const char* channel, std::string_view text, LogLevel level);

    // How many records of the levels CRITICAL and ERROR were logged so far, on any channel and
    // whatever the configuration: a run that logged one did not end cleanly.
    unsigned long GetErrorRecordCount() const { return errorRecords_.load(std::memory_order_relaxed); }

    // Whether a record of this channel and level would reach a sink. Before the first
    // configuration only CRITICAL is enabled. A channel asked about is remembered.
    bool IsEnabled(std::string_view channel, LogLevel level);

    // True for the levels that reach standard output: CRITICAL to PRINT.
    static bool IsConsoleLevel(LogLevel level) { return level >= LogCritical && level <= LogPrint; }

    // Applies a configuration text (see above): rebuilds the sinks, each with a new file, and the
    // thresholds. Applying the text applied last changes nothing. The first configuration writes
    // the records held back so far. When the log folder cannot be created the file-system error
    // (std::filesystem::filesystem_error) is thrown; the sinks made before the failing item stay.
    void Configure(std::string_view text);

    // Names the output log and writes to it, in order, the records of levels 0..3 logged so far.
    void SetOutputLog(const std::filesystem::path& path);
    // Whether records of the levels 0..4 are also written to standard output (on by default).
    void SetStandardOutputEcho(bool echo);

    // Creates the folder (with its parents) and in it the sink file
    // "<yyyy-mm-dd_HH-MM-SS>_<description>_<process id> .txt" (the blank before ".txt" belongs to
    // the name), starting with the line "Create timestamp (localtime) : <time>"; returns its path.
    static std::filesystem::path CreateLogFile(const std::filesystem::path& folder,
                                               std::string_view description);

    // The folder of the sink files.
    const std::filesystem::path& GetLogFolder() const { return logFolder_; }
    // The sinks of the current configuration, in order (a copy, for tests and diagnostics).
    std::vector<LogSink> GetSinks() const;
    // The records held back until the first configuration, in order (a copy, for tests).
    std::vector<LogRecord> GetPendingRecords() const;

    // The most records held back for the configuration, and for the output log. Beyond it the
    // oldest go; where the held records are written, one line first says how many went.
    static constexpr std::size_t MaxHeldRecords = 10000;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };

    // Writes one record to every sink that admits its channel and level.
    void Dispatch(std::string_view channel, std::string_view text, LogLevel level);
    void AddSinkForItem(std::string_view item);
    void WriteToOutputLog(std::string_view text);

    std::atomic<unsigned long> errorRecords_{0};
    std::vector<LogSink> sinks_;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> channelThresholds_;
    int globalThreshold_ = 0;
    bool configured_ = false;
    // Records waiting for a destination that does not exist yet: the newest MaxHeldRecords, and
    // how many older ones were dropped.
    struct HeldRecords {
        std::deque<LogRecord> records;
        std::size_t dropped = 0;
        void Hold(const char* channel, std::string_view text, LogLevel level);
        // The line that tells how many records were dropped; empty when none were.
        std::string DroppedLine(const char* waitedFor) const;
        void Clear();
    };

    HeldRecords pending_;
    HeldRecords outputLogBacklog_;
    mutable std::recursive_mutex mutex_;
    std::filesystem::path outputLogPath_;
    bool standardOutputEcho_ = true;
    bool outputLogFailureReported_ = false;
    std::filesystem::path logFolder_;
    std::string lastConfiguration_ = "_";
};
