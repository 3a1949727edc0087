/*
 * Checks that two stamps taken in turn differ by the milliseconds that passed between them, and
 * that PrintElapsedClock reports a stamp's value as seconds. The first test measures against
 * std::chrono::steady_clock; the second sets the values by hand and expects the same text in the
 * log records and on standard output.
 */
#include "core/ClockStamp.h"

#include "LogTestSupport.h"
#include "core/LogSystem.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

// These tests log through the process-wide logger, replaced for each test.
using ClockStampTest = logtest::GlobalLoggerTest;

TEST(ClockStamp, CountsMilliseconds) {
    const auto wallBefore = std::chrono::steady_clock::now();
    const ClockStamp first;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ClockStamp second;
    const auto wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallBefore);
    EXPECT_GE(second.value - first.value, 5);
    // The wall interval encloses both stamps but is cut to whole milliseconds, so the difference
    // may exceed it by one.
    EXPECT_LE(second.value - first.value, wall.count() + 1);
}

TEST_F(ClockStampTest, PrintElapsedClockLogsSecondsOnSystemAtInfo) {
    struct Case {
        std::int32_t milliseconds;
        const char* seconds;
    };
    const Case cases[] = {{1500, "1.500000"}, {0, "0.000000"}, {-250, "-0.250000"}, {123456, "123.456000"}};
    std::vector<LogRecord> expected;
    std::string console;
    for (const Case& c : cases) {
        ClockStamp record;
        record.value = c.milliseconds;
        PrintElapsedClock(record);
        const std::string text = std::string("Elapsed Time : ") + c.seconds + "\n";
        expected.push_back({"SYSTEM", text, LogInfo});
        console += text;
    }
    EXPECT_EQ(Pending(), expected);
    EXPECT_EQ(TakeStdout(), console);
}
