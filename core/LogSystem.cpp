/*
 * Routes records to their destinations and keeps back those whose destination is not set up yet.
 * Log queues such a record in pending_ for the sinks or in outputLogBacklog_ for the output log.
 * Configure builds the sinks and thresholds through AddSinkForItem, then replays pending_ through
 * Dispatch; SetOutputLog replays the backlog through WriteToOutputLog. AddSinkForItem and
 * WriteToOutputLog rely on their caller to hold the mutex, while Dispatch locks it again, which
 * works because it is recursive.
 */
#include "core/LogSystem.h"

#include "core/ProgramFolders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

const std::string& ProcessNumberText() {
    static const std::string text = std::to_string(static_cast<long long>(getpid()));
    return text;
}

// The slot of the process-wide logger. It is deliberately never destroyed (see Instance).
std::unique_ptr<LogSystem>& InstanceSlot() {
    // The unique_ptr itself lives on the heap, so no static destructor runs for it at exit, yet
    // ResetInstanceForTests can still replace the logger it holds.
    static auto* slot = new std::unique_ptr<LogSystem>(std::make_unique<LogSystem>());
    return *slot;
}

// The level chosen by the first character of an item's level part, with the description suffix.
struct ItemLevel {
    LogLevel level;
    const char* suffix;
};

// Expects upper-case text, which Configure provides. "W" and "WARN" both give WARNING with the
// suffix "=WARNING"; an empty or unknown level part gives DEBUG without a suffix, so "KIN" and
// "KIN=D" admit the same records but differ in their file names.
ItemLevel LevelOfItem(std::string_view levelPart) {
    switch (levelPart.empty() ? '\0' : levelPart.front()) {
    case 'C':
        return {LogCritical, "=CRITICAL"};
    case 'E':
        return {LogError, "=ERROR"};
    case 'W':
        return {LogWarning, "=WARNING"};
    case 'I':
        return {LogInfo, "=INFO"};
    case 'P':
        return {LogPrint, "=PRINT"};
    case 'D':
        return {LogDebug, "=DEBUG"};
    case 'T':
        return {LogTrace, "=TRACE"};
    default:
        return {LogDebug, ""};
    }
}

// Reports a log file that cannot be written on standard error: the logger cannot report its
// own failures through itself, and losing the log silently would hide the cause.
void ReportUnwritableFile(const std::filesystem::path& path) {
    std::fprintf(stderr, "Kivano: cannot write the log file \"%s\"\n", path.string().c_str());
}

} // namespace

std::string FormatLocalTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so the
    // text is built from the returned length.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

// Hashing a view lets channelThresholds_ be searched without building a std::string for each
// record.
std::size_t LogSystem::TextHash::operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
}

LogSystem& LogSystem::Instance() {
    return *InstanceSlot();
}

void LogSystem::ResetInstanceForTests(const std::filesystem::path& logFolder) {
    InstanceSlot() = std::make_unique<LogSystem>(logFolder);
}

LogSystem::LogSystem() : LogSystem(std::filesystem::path(GetAppDataFolder()) / "logs") {}

// Only stores the path; the folder is created on disk when CreateLogFile first needs it.
LogSystem::LogSystem(std::filesystem::path logFolder) : logFolder_(std::move(logFolder)) {}

LogSystem::~LogSystem() = default;

void LogSystem::Log(const char* channel, std::string_view text, LogLevel level) {
    if (channel == nullptr)
        return;
    // Counted before any filtering, so a record that no sink admits still counts. Relaxed order is
    // enough because no other data depends on the counter.
    if (level <= LogError)
        errorRecords_.fetch_add(1, std::memory_order_relaxed);
    const bool enabled = IsEnabled(channel, level);
    // DEBUG and TRACE have no destination but the sinks, so they can stop here; PRINT and below go
    // on, since standard output or the output log may still take them.
    if (level > LogPrint && !enabled)
        return;

    std::lock_guard lock(mutex_);
    if (level <= LogPrint && standardOutputEcho_) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (level <= LogInfo) {
        if (!outputLogPath_.empty())
            WriteToOutputLog(text);
        else
            outputLogBacklog_.Hold(channel, text, level);
    }
    // Before the first configuration the thresholds say nothing about the sinks to come, so an
    // INFO record is held although it is not enabled now; Dispatch later tests it against the real
    // sinks.
    if (!configured_)
        pending_.Hold(channel, text, level);
    else if (enabled)
        Dispatch(channel, text, level);
}

bool LogSystem::IsEnabled(std::string_view channel, LogLevel level) {
    std::lock_guard lock(mutex_);
    auto it = channelThresholds_.find(channel);
    // An unknown channel enters with threshold 0, so INFO (3) on it passes only when
    // globalThreshold_ is at least 3. Configure clears these entries.
    if (it == channelThresholds_.end())
        it = channelThresholds_.emplace(std::string(channel), 0).first;
    return level <= it->second || level <= globalThreshold_;
}

void LogSystem::Configure(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Compares the raw text, so a change of case or blanks alone rebuilds the sinks.
    // lastConfiguration_ starts as "_", so an empty first text is still applied and releases the
    // held records.
    if (text == lastConfiguration_)
        return;
    lastConfiguration_ = text;

    sinks_.clear();
    channelThresholds_.clear();
    // -1 lies below CRITICAL (0), so the global threshold admits none of the levels 0 to 6 until
    // an "ALL" item raises it.
    globalThreshold_ = -1;

    std::string normalized;
    for (const char c : text) {
        // isspace and toupper are undefined for negative values other than EOF, which a plain char
        // can hold for non-ASCII bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isspace(byte))
            normalized.push_back(static_cast<char>(std::toupper(byte)));
    }

    std::string_view rest = normalized;
    // "KIN=D,,ALL=W" yields "KIN=D", an empty item that is skipped, and "ALL=W"; without a comma,
    // substr takes all that is left.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (!item.empty())
            AddSinkForItem(item);
    }

    if (!configured_) {
        configured_ = true;
        // The notice goes first, as a SYSTEM warning, so only sinks that admit SYSTEM at WARNING
        // show it.
        if (const std::string dropped = pending_.DroppedLine("logging was configured"); !dropped.empty())
            Dispatch("SYSTEM", dropped, LogWarning);
        for (const LogRecord& record : pending_.records)
            Dispatch(record.channel, record.text, record.level);
        pending_.Clear();
    }
}

// Turns one normalized item into a sink and raises the thresholds to match: "KIN+MATH=D" gives the
// channels KIN and MATH, threshold 5 and the description "KIN+MATH=DEBUG".
void LogSystem::AddSinkForItem(std::string_view item) {
    const std::size_t equals = item.find('=');
    const std::string_view channelPart = item.substr(0, equals);
    const std::string_view levelPart =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);

    LogSink sink;
    std::string_view names = channelPart;
    while (true) {
        const std::size_t plus = names.find('+');
        std::string name;
        // Other characters are dropped because the name becomes part of a file name: "A/B" becomes
        // "AB".
        for (const char c : names.substr(0, plus))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name.push_back(c);
        // "ALL" replaces the names gathered so far and ends the search, so "KIN+ALL+MATH=E"
        // becomes "ALL=ERROR".
        if (name == "ALL") {
            sink.channels = {"ALL"};
            sink.description = "ALL";
            break;
        }
        if (!name.empty()) {
            sink.channels.insert(name);
            if (!sink.description.empty())
                sink.description += '+';
            sink.description += name;
        }
        if (plus == std::string_view::npos)
            break;
        names = names.substr(plus + 1);
    }

    const ItemLevel level = LevelOfItem(levelPart);
    sink.threshold = level.level;
    sink.description += level.suffix;
    // Tested before the file is created, so an item without a channel, such as "=D", leaves no
    // file behind.
    if (sink.channels.empty())
        return;

    const std::filesystem::path path = CreateLogFile(logFolder_, sink.description);
    // Appending keeps the timestamp line that CreateLogFile has already written. A sink whose file
    // fails to open is reported but stays in the list, and writes to its failed stream have no
    // effect.
    sink.stream = std::make_shared<std::ofstream>(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!*sink.stream)
        ReportUnwritableFile(path);
    sinks_.push_back(sink);

    // Thresholds hold the highest level any sink wants, so "KIN=E,KIN=D" leaves KIN at 5; Dispatch
    // still applies each sink's own limit.
    for (const std::string& name : sink.channels) {
        if (name == "ALL") {
            globalThreshold_ = std::max(globalThreshold_, sink.threshold);
            continue;
        }
        auto [it, inserted] = channelThresholds_.emplace(name, sink.threshold);
        if (!inserted)
            it->second = std::max(it->second, sink.threshold);
    }
}

void LogSystem::SetStandardOutputEcho(bool echo) {
    std::lock_guard lock(mutex_);
    standardOutputEcho_ = echo;
}

void LogSystem::SetOutputLog(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // The path must be set before the replay, because WriteToOutputLog reads it. From then on Log
    // writes directly, so the backlog stays empty and a later call replays nothing.
    outputLogPath_ = path;
    outputLogFailureReported_ = false;
    if (const std::string dropped = outputLogBacklog_.DroppedLine("the output log was named");
        !dropped.empty())
        WriteToOutputLog(dropped);
    for (const LogRecord& record : outputLogBacklog_.records)
        WriteToOutputLog(record.text);
    outputLogBacklog_.Clear();
}

void LogSystem::HeldRecords::Hold(const char* channel, std::string_view text, LogLevel level) {
    // Makes room first, so the 10,001st record pushes out the oldest and sets dropped to 1.
    if (records.size() >= MaxHeldRecords) {
        records.pop_front();
        ++dropped;
    }
    records.push_back({channel, std::string(text), level});
}

// Must be called before Clear, which resets the count. After 10,003 held records it reports 3
// dropped and the newest 10000 following.
std::string LogSystem::HeldRecords::DroppedLine(const char* waitedFor) const {
    if (dropped == 0)
        return {};
    return std::to_string(dropped) + " older log records were dropped while waiting until " + waitedFor +
           "; the newest " + std::to_string(records.size()) + " follow.\n";
}

void LogSystem::HeldRecords::Clear() {
    records.clear();
    records.shrink_to_fit();
    dropped = 0;
}

void LogSystem::WriteToOutputLog(std::string_view text) {
    // Opened and closed for every record, so that readers of the file (the output pane) see
    // each record at once.
    std::ofstream file(outputLogPath_, std::ios::out | std::ios::app | std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the test matters, since buffered text may fail only when it is flushed. The
    // flag limits the report to one per named log instead of one per record.
    file.close();
    if (!file && !outputLogFailureReported_) {
        ReportUnwritableFile(outputLogPath_);
        outputLogFailureReported_ = true;
    }
}

void LogSystem::Dispatch(std::string_view channel, std::string_view text, LogLevel level) {
    std::lock_guard lock(mutex_);
    std::string time;
    for (const LogSink& sink : sinks_) {
        if (level > sink.threshold)
            continue;
        if (!sink.channels.contains(channel) && !sink.channels.contains("ALL"))
            continue;
        // Formatted once, at the first sink that admits the record, so all sinks show the same
        // time and an unwanted record costs no formatting.
        if (time.empty())
            time = FormatLocalTime("%Y:%m:%d-%H:%M:%S");

        // The line break comes before the line, so the last line of a record is not followed by
        // one.
        const std::string prefix =
            "\n" + time + " " + std::string(channel) + " " + LogLevelName(level) + "  ";
        std::ostream& out = *sink.stream;
        std::size_t start = 0;
        while (true) {
            const std::size_t newline = text.find('\n', start);
            const bool last = newline == std::string_view::npos;
            const std::string_view segment =
                text.substr(start, last ? std::string_view::npos : newline - start);
            const bool first = start == 0;
            // Empty pieces at the start and end are skipped, while blank lines inside are kept:
            // "\na\n\nb\n" gives the three lines "a", "" and "b".
            if (!(segment.empty() && (first || last)))
                out << prefix << segment;
            if (last)
                break;
            start = newline + 1;
        }
        out.flush();
    }
}

std::filesystem::path LogSystem::CreateLogFile(const std::filesystem::path& folder,
                                               std::string_view description) {
    const std::string stamp = FormatLocalTime("%Y-%m-%d_%H-%M-%S");
    const std::string& process = ProcessNumberText();
    std::filesystem::create_directories(folder);
    const std::filesystem::path path =
        folder / (stamp + "_" + std::string(description) + "_" + process + " .txt");
    // Two items with one description in the same second share a path; appending then adds a second
    // timestamp line instead of erasing the file. An open failure goes unreported here and shows
    // when AddSinkForItem opens the path again.
    std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
    file << "Create timestamp (localtime) : " << stamp << "\n";
    return path;
}

// The copies share the open streams, so a caller that keeps one holds its file open even after
// Configure drops the sink.
std::vector<LogSink> LogSystem::GetSinks() const {
    std::lock_guard lock(mutex_);
    return sinks_;
}

std::vector<LogRecord> LogSystem::GetPendingRecords() const {
    std::lock_guard lock(mutex_);
    return {pending_.records.begin(), pending_.records.end()};
}
