/*
 * Checks the logger from its configuration text down to the lines in its files. A record given to
 * Log can go to standard output, to the output log and to the sinks whose channels and threshold
 * admit it; a lower level number is more severe, and a threshold admits its own level and those
 * below. Until SetOutputLog or Configure is called, records are held back for that destination, so
 * the order of these calls decides what a test finds. The tests work on loggers of their own in
 * temporary folders.
 */
#include "core/LogSystem.h"

#include "LogTestSupport.h"

#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using logtest::FilesIn;
using logtest::ReadFile;
using logtest::SinkFile;
using logtest::SinkLines;
using logtest::TempFolder;

namespace {

// Each test has its own logger with its log folder under a fresh temporary folder; standard
// output is captured for the whole test.
class LogSystemTest : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    // GoogleTest allows one capture of standard output at a time, so a capture left open here
    // would break the next test's SetUp.
    void TearDown() override {
        if (capturing_)
            testing::internal::GetCapturedStdout();
    }
    // What the test wrote to standard output so far; ends the capture.
    std::string TakeStdout() {
        capturing_ = false;
        return testing::internal::GetCapturedStdout();
    }

    // The order of these three members matters: each is built from the one before, and the
    // temporary folder is destroyed after the logger that writes in it.
    TempFolder temp;
    // Neither "app" nor "logs" exists at first, so the tests can tell from the folder's existence
    // whether a sink file was made.
    std::filesystem::path logFolder = temp.Path() / "app" / "logs";
    LogSystem log{logFolder};

private:
    // True until TakeStdout ends the capture; it keeps TearDown from ending it a second time.
    bool capturing_ = true;
};

std::string Pid() {
    return std::to_string(getpid());
}

} // namespace

TEST_F(LogSystemTest, ConfigurationTextMakesNamedSinkFilesWithPrefixedLines) {
    log.Configure("kin+math = debug, ALL=W");

    const auto files = FilesIn(logFolder);
    ASSERT_EQ(files.size(), 2u);
    // A sink file is named by time, normalized sink text and process id, and the blank before
    // ".txt" is part of the name. The first group catches the time, which the file's first line
    // must repeat to the second.
    const std::regex name(R"((\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})_(KIN\+MATH=DEBUG|ALL=WARNING)_)" + Pid() +
                          R"( \.txt)");
    for (const auto& file : files) {
        std::smatch match;
        const std::string fileName = file.filename().string();
        ASSERT_TRUE(std::regex_match(fileName, match, name)) << fileName;
        EXPECT_EQ(ReadFile(file), "Create timestamp (localtime) : " + match[1].str() + "\n");
    }

    log.Log("KIN", "kinematics\n", LogDebug);
    log.Log("UI", "careful\n", LogWarning);
    log.Log("UI", "not for sinks\n", LogInfo);
    log.Log("MATH", "trace is above DEBUG\n", LogTrace);

    // KIN+MATH admits levels up to 5, so the TRACE record at 6 stays out; ALL=WARNING admits up to
    // 2, which leaves out the UI record at 3 and the KIN record at 5.
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "KIN+MATH=DEBUG")),
              std::vector<std::string>{"KIN DEBUG  kinematics"});
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "ALL=WARNING")), std::vector<std::string>{"UI WARNING  careful"});
    // Standard output does not depend on the sinks: it gets the INFO record that no sink took, but
    // neither DEBUG nor TRACE.
    EXPECT_EQ(TakeStdout(), "careful\nnot for sinks\n");
}

TEST_F(LogSystemTest, ConfigurationItemsGiveSinksAndThresholds) {
    // The parts of a LogSink that the configuration text decides, with an equality so that whole
    // lists can be compared, order included.
    struct Sink {
        std::string description;
        LogLevel threshold;
        std::set<std::string, std::less<>> channels;
        bool operator==(const Sink&) const = default;
    };
    // One question to IsEnabled with its expected answer.
    struct Query {
        const char* channel;
        LogLevel level;
        bool enabled;
    };
    struct Case {
        const char* text;
        std::vector<Sink> sinks;
        std::vector<Query> queries;
    };
    // Letters are raised to capitals, and blanks, tabs, "-" and "_" drop out of names, so "K-I_N"
    // gives the channel KIN. A level may be cut to its first letter; a missing or unknown one
    // means DEBUG, as for "SYSTEM=x". ALL swallows the channels named beside it. An item without a
    // channel gives no sink. With two sinks on one channel the higher threshold counts: "ui=t,
    // ui=e" enables UI up to 6. Level 0 is enabled even without sinks.
    const Case cases[] = {
        {"kin+math = debug, ALL=W",
         {{"KIN+MATH=DEBUG", 5, {"KIN", "MATH"}}, {"ALL=WARNING", 2, {"ALL"}}},
         {{"KIN", 5, true}, {"MATH", 5, true}, {"KIN", 6, false}, {"UI", 2, true}, {"UI", 3, false}}},
        {"ALL=TRACE",
         {{"ALL=TRACE", 6, {"ALL"}}},
         {{"UI", 6, true}, {"anything", 6, true}, {"", 0, true}, {"KIN", 7, false}}},
        {"KIN+ALL+MATH=I", {{"ALL=INFO", 3, {"ALL"}}}, {{"MATH", 3, true}, {"MATH", 4, false}}},
        {"K-I_N=DEBUG", {{"KIN=DEBUG", 5, {"KIN"}}}, {{"KIN", 5, true}, {"K-I_N", 1, false}}},
        {"SYSTEM", {{"SYSTEM", 5, {"SYSTEM"}}}, {{"SYSTEM", 5, true}, {"SYSTEM", 6, false}}},
        {"SYSTEM=PRINT", {{"SYSTEM=PRINT", 4, {"SYSTEM"}}}, {{"SYSTEM", 4, true}, {"SYSTEM", 5, false}}},
        {"SYSTEM=x", {{"SYSTEM", 5, {"SYSTEM"}}}, {{"SYSTEM", 5, true}}},
        {"SYSTEM=", {{"SYSTEM", 5, {"SYSTEM"}}}, {}},
        {"sys tem\t=\tinfo", {{"SYSTEM=INFO", 3, {"SYSTEM"}}}, {{"SYSTEM", 3, true}}},
        {"kin+kin=e", {{"KIN+KIN=ERROR", 1, {"KIN"}}}, {{"KIN", 1, true}, {"KIN", 2, false}}},
        {"ui=t, ui=e",
         {{"UI=TRACE", 6, {"UI"}}, {"UI=ERROR", 1, {"UI"}}},
         {{"UI", 6, true}, {"KIN", 1, false}, {"KIN", 0, true}}},
        {",,=W,+,-=C,", {}, {{"UI", 0, true}, {"UI", 1, false}}},
        {"all+kin = c", {{"ALL=CRITICAL", 0, {"ALL"}}}, {{"KIN", 0, true}, {"KIN", 1, false}}},
        {"", {}, {{"SYSTEM", 0, true}, {"SYSTEM", 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A folder and a logger for each case, so that the file count below covers the sinks of
        // this case alone.
        TempFolder folder;
        LogSystem logger(folder.Path());
        logger.Configure(c.text);
        std::vector<Sink> sinks;
        for (const LogSink& sink : logger.GetSinks()) {
            sinks.push_back({sink.description, sink.threshold, sink.channels});
            EXPECT_EQ(SinkLines(SinkFile(folder.Path(), sink.description)), std::vector<std::string>{});
        }
        EXPECT_EQ(sinks, c.sinks);
        EXPECT_EQ(FilesIn(folder.Path()).size(), c.sinks.size());
        for (const Query& q : c.queries)
            EXPECT_EQ(logger.IsEnabled(q.channel, q.level), q.enabled) << q.channel << " at " << q.level;
    }
}

TEST_F(LogSystemTest, RecordsBeforeConfigurationAreHeldBack) {
    // Before any configuration only CRITICAL is enabled; INFO still reaches standard output.
    EXPECT_TRUE(log.IsEnabled("UI", LogCritical));
    EXPECT_FALSE(log.IsEnabled("UI", LogError));
    log.Log("UI", "info\n", LogInfo);
    log.Log("UI", "debug\n", LogDebug);
    log.Log("KIN", "kin info\n", LogInfo);
    log.Log("KIN", "kin print\n", LogPrint);
    // Holding records back touches no disk: the folder is made only when a sink needs it.
    EXPECT_FALSE(std::filesystem::exists(logFolder));

    // A first text of "_" equals the initial last-applied text and does not configure.
    log.Configure("_");
    EXPECT_FALSE(std::filesystem::exists(logFolder));

    // Held-back records go to the sinks by the sinks' own tests.
    log.Configure("ALL=E, KIN=P, UI=T");
    // ALL=E admits levels up to 1, so the held-back INFO (3) and PRINT (4) records stay out.
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "ALL=ERROR")), std::vector<std::string>{});
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "KIN=PRINT")),
              (std::vector<std::string>{"KIN INFO  kin info", "KIN PRINT  kin print"}));
    // The dropped DEBUG record is not among them.
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "UI=TRACE")), std::vector<std::string>{"UI INFO  info"});

    // A later configuration does not write them again.
    log.Configure("KIN=T");
    // The new sink would admit the two KIN records, but the first configuration has already used
    // up the held-back ones.
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "KIN=TRACE")), std::vector<std::string>{});
    EXPECT_EQ(TakeStdout(), "info\nkin info\nkin print\n");
}

TEST_F(LogSystemTest, EmptyFirstConfigurationDiscardsHeldBackRecords) {
    log.Log("UI", "lost\n", LogInfo);
    // The empty text differs from the initial "_", so it counts as a configuration: the holding
    // back ends, and with no sinks the record is lost to the later ALL=T.
    log.Configure("");
    EXPECT_TRUE(log.GetSinks().empty());
    EXPECT_FALSE(std::filesystem::exists(logFolder));
    log.Configure("ALL=T");
    log.Log("UI", "kept\n", LogInfo);
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "ALL=TRACE")), std::vector<std::string>{"UI INFO  kept"});
}

TEST_F(LogSystemTest, HeldBackRecordsAreBoundedToTheNewest) {
    // A process that logs without ever configuring (a fuzz driver, a tool) holds no more than
    // the bound; the newest records are kept, and one line says how many went.
    const std::size_t extra = 25;
    // With a bound of 10,000 this logs 10,025 records, numbered 0 to 10024.
    const std::size_t total = LogSystem::MaxHeldRecords + extra;
    for (std::size_t i = 0; i < total; ++i)
        log.Log("KIN", "record " + std::to_string(i) + "\n", LogInfo);
    const std::vector<LogRecord> held = log.GetPendingRecords();
    ASSERT_EQ(held.size(), LogSystem::MaxHeldRecords);
    // Records 0 to 24 were dropped, which makes number 25 the oldest one left.
    EXPECT_EQ(held.front().text, "record " + std::to_string(extra) + "\n");
    EXPECT_EQ(held.back().text, "record " + std::to_string(total - 1) + "\n");

    const std::filesystem::path outputLog = temp.Path() / "output.log";
    log.SetOutputLog(outputLog);
    const std::string written = ReadFile(outputLog);
    const std::string dropped =
        "25 older log records were dropped while waiting until the output log was named; "
        "the newest 10000 follow.\n";
    EXPECT_EQ(written.substr(0, dropped.size()), dropped);
    // Eleven characters: the nine of "record 25", the line end and the first letter of the next
    // record.
    EXPECT_EQ(written.substr(dropped.size(), 11), "record 25\nr");

    // Naming the output log did not use up the held-back records: the sinks get the same ones,
    // with a notice worded for the configuration.
    log.Configure("ALL=T");
    const std::vector<std::string> lines = SinkLines(SinkFile(logFolder, "ALL=TRACE"));
    // One line more than the bound, because the notice is written first, as a SYSTEM record at
    // WARNING.
    ASSERT_EQ(lines.size(), LogSystem::MaxHeldRecords + 1);
    EXPECT_EQ(lines.front(),
              "SYSTEM WARNING  25 older log records were dropped while waiting until logging was "
              "configured; the newest 10000 follow.");
    EXPECT_EQ(lines[1], "KIN INFO  record 25");
    EXPECT_TRUE(log.GetPendingRecords().empty());
}

TEST_F(LogSystemTest, TextIsSplitIntoLines) {
    struct Case {
        const char* text;
        std::vector<std::string> bodies;
    };
    // One line end at the start is dropped, then each further line end closes a line, and a rest
    // without one still counts. "\n\n\n" loses its first and gives two empty lines; "\n" alone
    // gives none.
    const Case cases[] = {
        {"\nA\n\nB\n", {"A", "", "B"}},
        {"A", {"A"}},
        {"A\n", {"A"}},
        {"\nA", {"A"}},
        {"A\nB", {"A", "B"}},
        {"", {}},
        {"\n", {}},
        {"\n\n", {""}},
        {"\n\n\n", {"", ""}},
        {"tab\tand  blanks ", {"tab\tand  blanks "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        TempFolder folder;
        LogSystem logger(folder.Path());
        logger.Configure("KIN=I");
        logger.Log("KIN", c.text, LogInfo);
        // Each line carries the prefix with channel and level, an empty line too.
        std::vector<std::string> expected;
        for (const std::string& body : c.bodies)
            expected.push_back("KIN INFO  " + body);
        EXPECT_EQ(SinkLines(SinkFile(folder.Path(), "KIN=INFO")), expected);
    }
}

TEST_F(LogSystemTest, SameConfigurationTwiceMakesNoNewFiles) {
    log.Configure("KIN=D");
    EXPECT_EQ(FilesIn(logFolder).size(), 1u);
    log.Configure("KIN=D");
    EXPECT_EQ(FilesIn(logFolder).size(), 1u);
    log.Configure("KIN=I, UI, =W");
    // One old file and two new ones: "=W" names no channel and gives no sink, and the file of the
    // replaced sink stays on disk.
    EXPECT_EQ(FilesIn(logFolder).size(), 3u);
    ASSERT_EQ(log.GetSinks().size(), 2u);
    // The new configuration replaces the old: KIN is no longer enabled at DEBUG.
    EXPECT_FALSE(log.IsEnabled("KIN", LogDebug));
    // UI was given without a level and so has the threshold DEBUG.
    EXPECT_TRUE(log.IsEnabled("UI", LogDebug));
}

// Capitals are made only of the names in the configuration text. A channel passed to Log is taken
// as it is, so "kin" misses the KIN sink and reaches ALL alone.
TEST_F(LogSystemTest, ChannelNamesAreComparedExactly) {
    log.Configure("KIN=T, ALL=T");
    log.Log("kin", "lower\n", LogInfo);
    log.Log("KIN", "upper\n", LogInfo);
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "KIN=TRACE")), std::vector<std::string>{"KIN INFO  upper"});
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "ALL=TRACE")),
              (std::vector<std::string>{"kin INFO  lower", "KIN INFO  upper"}));
}

TEST_F(LogSystemTest, UnseenChannelsFollowTheGlobalThreshold) {
    struct Case {
        const char* configuration; // nullptr: not configured
        LogLevel level;
        bool enabled;
    };
    // KIN=T sets no global threshold, so a channel it does not name stays at CRITICAL; ALL=E lifts
    // such a channel to level 1.
    const Case cases[] = {
        {nullptr, 0, true}, {nullptr, 1, false}, {"ALL=E", 1, true}, {"ALL=E", 2, false},
        {"KIN=T", 0, true}, {"KIN=T", 1, false}, {"ALL=T", 6, true}, {"ALL=T", 7, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        TempFolder folder;
        LogSystem logger(folder.Path());
        if (c.configuration != nullptr)
            logger.Configure(c.configuration);
        const std::string channel = "NEW" + std::to_string(n++);
        EXPECT_EQ(logger.IsEnabled(channel, c.level), c.enabled)
            << (c.configuration ? c.configuration : "(none)") << " level " << c.level;
        // Asking again gives the same answer: the channel is remembered without a threshold of its own.
        EXPECT_EQ(logger.IsEnabled(channel, c.level), c.enabled);
    }
}

TEST_F(LogSystemTest, LevelsReachStandardOutputAndOutputLog) {
    const std::filesystem::path outputLog = temp.Path() / "output.log";
    for (LogLevel level = 0; level <= 6; ++level)
        log.Log("SYSTEM", std::string("early ") + LogLevelName(level) + "\n", level);
    EXPECT_FALSE(std::filesystem::exists(outputLog));

    log.SetOutputLog(outputLog);
    // The output log takes levels 0 to 3. PRINT, at 4, goes to standard output alone, and DEBUG
    // and TRACE to neither.
    const std::string backlog = "early CRITICAL\nearly ERROR\nearly WARNING\nearly INFO\n";
    EXPECT_EQ(ReadFile(outputLog), backlog);

    // Once named, every record of levels 0..3 is in the file at once.
    log.Log("SYSTEM", "late INFO\n", LogInfo);
    // The file is read while the logger is still in use, so a record left in a buffer would be
    // missing here.
    EXPECT_EQ(ReadFile(outputLog), backlog + "late INFO\n");
    log.Log("SYSTEM", "late PRINT\n", LogPrint);
    log.Log("SYSTEM", "late DEBUG\n", LogDebug);
    log.Log("SYSTEM", "late ERROR", LogError);
    // The text is written as given: no line end is added to "late ERROR".
    EXPECT_EQ(ReadFile(outputLog), backlog + "late INFO\nlate ERROR");

    // Naming the output log does not repeat the early records on standard output.
    EXPECT_EQ(TakeStdout(), "early CRITICAL\nearly ERROR\nearly WARNING\nearly INFO\nearly PRINT\n"
                            "late INFO\nlate PRINT\nlate ERROR");
}

TEST_F(LogSystemTest, NullChannelLogsNothing) {
    log.SetOutputLog(temp.Path() / "output.log");
    log.Configure("ALL=T");
    log.Log(nullptr, "nothing\n", LogCritical);
    EXPECT_EQ(TakeStdout(), "");
    // Naming the output log does not create it; with nothing held back, the file waits for its
    // first record.
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "output.log"));
    EXPECT_EQ(SinkLines(SinkFile(logFolder, "ALL=TRACE")), std::vector<std::string>{});
}

// Records of the levels CRITICAL and ERROR are counted on every channel, before and after the
// configuration and whether a sink admits them or not; other levels and a null channel are not.
TEST_F(LogSystemTest, ErrorRecordsAreCountedWhateverTheConfiguration) {
    EXPECT_EQ(log.GetErrorRecordCount(), 0u);
    log.Log("KIVLANG", "held back\n", LogError);
    log.Log("MATH", "a warning\n", LogWarning);
    EXPECT_EQ(log.GetErrorRecordCount(), 1u);
    log.Configure("UI=I");
    log.Log("KIN", "not admitted\n", LogError);
    log.Log("SYSTEM", "critical\n", LogCritical);
    log.Log("KIN", "trace\n", LogTrace);
    log.Log(nullptr, "no channel\n", LogError);
    // The held-back KIVLANG error, the KIN error that no sink admits and the SYSTEM critical
    // record.
    EXPECT_EQ(log.GetErrorRecordCount(), 3u);
}

TEST_F(LogSystemTest, UncreatableLogFolderThrowsAndCountsAsApplied) {
    // A regular file in place of a parent folder makes the creation fail even for a privileged
    // user, whom missing write permission would not stop.
    const std::filesystem::path blocker = temp.Path() / "file";
    std::ofstream(blocker) << "a file, not a folder";
    LogSystem logger(blocker / "logs");
    EXPECT_THROW(logger.Configure("KIN=D"), std::filesystem::filesystem_error);
    // The failed configuration leaves no half-made sink behind.
    EXPECT_TRUE(logger.GetSinks().empty());
    // The same text again does nothing; the logger still works for standard output.
    EXPECT_NO_THROW(logger.Configure("KIN=D"));
    logger.Log("KIN", "still here\n", LogInfo);
    EXPECT_EQ(TakeStdout(), "still here\n");
}

TEST_F(LogSystemTest, UnwritableOutputLogIsReportedOnceOnStandardError) {
    const std::filesystem::path missing = temp.Path() / "no such folder" / "output.log";
    testing::internal::CaptureStderr();
    log.Log("SYSTEM", "backlog\n", LogInfo);
    log.SetOutputLog(missing);
    log.Log("SYSTEM", "first\n", LogInfo);
    log.Log("SYSTEM", "second\n", LogError);
    const std::string errors = testing::internal::GetCapturedStderr();
    // Three records were due for the file, the held-back one and two later ones, but the message
    // appears once.
    EXPECT_EQ(errors, "Kivano: cannot write the log file \"" + missing.string() + "\"\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Standard output still gets every record.
    EXPECT_EQ(TakeStdout(), "backlog\nfirst\nsecond\n");
}

TEST_F(LogSystemTest, ThreadsNeverInterleaveWithinARecord) {
    // Configured before the threads start, so that their records go straight to the sink instead
    // of being held back.
    log.Configure("ALL=I");
    constexpr int threads = 4;
    constexpr int records = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this, t] {
            for (int r = 0; r < records; ++r)
                log.Log("KIN", "T" + std::to_string(t) + " R" + std::to_string(r) + "\nsecond line\n",
                        LogInfo);
        });
    for (auto& worker : workers)
        worker.join();

    const auto lines = SinkLines(SinkFile(logFolder, "ALL=INFO"));
    // Four threads with 200 records of two lines give 1,600 lines. The loop below reads lines in
    // pairs, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), 2u * threads * records);
    // For each thread, the record number that must come next from it; the threads may alternate in
    // any order.
    std::vector<int> next(threads, 0);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        int t = -1;
        int r = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "KIN INFO  T%d R%d", &t, &r), 2) << lines[i];
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(r, next[t]++) << "records of one thread stay in order";
        // The second line must directly follow the first of its record; a line of another thread
        // in between would mean that records can be torn apart.
        EXPECT_EQ(lines[i + 1], "KIN INFO  second line");
    }
}

TEST(LogLevelName, NamesOfEveryLevel) {
    // Numbers outside -1 to 6 give an empty text and not a null pointer, which EXPECT_STREQ would
    // tell apart. DISABLED has a name but is no console level.
    const std::pair<LogLevel, const char*> cases[] = {
        {-2, ""},     {-1, "DISABLED"}, {0, "CRITICAL"}, {1, "ERROR"}, {2, "WARNING"}, {3, "INFO"},
        {4, "PRINT"}, {5, "DEBUG"},     {6, "TRACE"},    {7, ""},      {1000, ""},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_STREQ(LogLevelName(level), name) << level;
        EXPECT_EQ(LogSystem::IsConsoleLevel(level), level >= 0 && level <= 4) << level;
    }
}

TEST(FormatLocalTime, WritesTheLocalTime) {
    // The clock is read on both sides of the call, so the test holds even when the year changes in
    // between.
    const std::time_t before = std::time(nullptr);
    const std::string year = FormatLocalTime("%Y");
    const std::time_t after = std::time(nullptr);
    std::tm a{};
    std::tm b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    EXPECT_TRUE(year == std::to_string(a.tm_year + 1900) || year == std::to_string(b.tm_year + 1900)) << year;
    EXPECT_EQ(FormatLocalTime("literal %%"), "literal %");
    // A result of 80 characters or more does not fit.
    EXPECT_EQ(FormatLocalTime(std::string(79, 'x').c_str()), std::string(79, 'x'));
    // 79 characters and the closing zero fill 80 bytes exactly; one more gives an empty text, not
    // a shortened one.
    EXPECT_EQ(FormatLocalTime(std::string(80, 'x').c_str()), "");
}

TEST(LogSystemCreateLogFile, CreatesMissingFoldersAndNamesTheFile) {
    TempFolder temp;
    const std::filesystem::path folder = temp.Path() / "a" / "b";
    const std::filesystem::path path = LogSystem::CreateLogFile(folder, "X+Y=INFO");
    EXPECT_EQ(path.parent_path(), folder);
    const std::string name = path.filename().string();
    EXPECT_TRUE(std::regex_match(
        name, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_X\+Y=INFO_)" + Pid() + R"( \.txt)")))
        << name;
    // The first 19 characters of the name are the time: ten for the date, an underscore and eight
    // for the time of day.
    EXPECT_EQ(ReadFile(path), "Create timestamp (localtime) : " + name.substr(0, 19) + "\n");
}
