/*
 * Checks how the two stream classes turn inserted text into log records. A LogStream gathers its
 * text and logs it as one record when it is destroyed; an OLogStream logs a record at each flush
 * and drops what was not flushed. The fixture replaces the process-wide logger, so the tests read
 * the held-back records, standard output or a sink file.
 */
#include "core/LogStream.h"

#include "LogTestSupport.h"
#include "core/LogSystem.h"
#include "core/OLogStream.h"

#include <gtest/gtest.h>
#include <iomanip>
#include <string>

// These tests log through the process-wide logger, replaced for each test.
using LogStreamTest = logtest::GlobalLoggerTest;

TEST_F(LogStreamTest, LogStreamLogsItsWholeTextOnceAtTheEnd) {
    // The unnamed stream lives until the end of the statement, so its record is complete before
    // the next line runs.
    LogStream(LogTargets::System.Info) << "a" << 1 << ' ' << 2.5 << "\n";
    {
        LogStream stream(LogTargets::Kin.Warning);
        stream << "first ";
        stream << "second\n";
        // The one record is that of the statement above; both insertions into the named stream are
        // still waiting.
        EXPECT_TRUE(Pending().size() == 1u) << "nothing is logged before the stream ends";
    }
    LogStream(LogTargets::UI.Error) << "one";
    LogStream(LogTargets::UI.Error) << "two";
    LogStream("any channel", LogPrint) << std::setw(4) << 7;
    { LogStream empty(LogTargets::Plugin.Critical); }

    EXPECT_EQ(Pending(), (std::vector<LogRecord>{{"SYSTEM", "a1 2.5\n", LogInfo},
                                                 {"KIN", "first second\n", LogWarning},
                                                 {"UI", "one", LogError},
                                                 {"UI", "two", LogError},
                                                 {"any channel", "   7", LogPrint},
                                                 {"PLUGIN", "", LogCritical}}));
    EXPECT_EQ(TakeStdout(), "a1 2.5\nfirst second\nonetwo   7");
}

TEST_F(LogStreamTest, OLogStreamLogsOneRecordPerFlush) {
    {
        OLogStream out(LogTargets::Math.Print);
        out << "iteration " << 1 << std::endl;
        out << "two "
            << "parts" << std::flush;
        out.flush(); // an empty buffer still gives a record
        out << "never flushed";
        EXPECT_TRUE(out.good());
    }
    {
        OLogStream unflushed(LogTargets::Math.Critical);
        unflushed << "discarded\n";
    }
    // Neither "never flushed" nor "discarded" appears, although both streams have been destroyed
    // by now.
    EXPECT_EQ(Pending(), (std::vector<LogRecord>{{"MATH", "iteration 1\n", LogPrint},
                                                 {"MATH", "two parts", LogPrint},
                                                 {"MATH", "", LogPrint}}));
    // The empty third record adds nothing here, so it can be seen only among the pending records.
    EXPECT_EQ(TakeStdout(), "iteration 1\ntwo parts");
}

TEST_F(LogStreamTest, StreamsReachConfiguredSinks) {
    LogSystem::Instance().Configure("KIN=T");
    LogStream(LogTargets::Kin.Trace) << "line 1\nline 2\n";
    // This stream is still alive when the sink is read; its record is there because of the flush.
    OLogStream out(LogTargets::Kin.Debug);
    out << "flushed\n" << std::flush;
    EXPECT_EQ(logtest::SinkLines(logtest::SinkFile(logFolder, "KIN=TRACE")),
              (std::vector<std::string>{"KIN TRACE  line 1", "KIN TRACE  line 2", "KIN DEBUG  flushed"}));
}
