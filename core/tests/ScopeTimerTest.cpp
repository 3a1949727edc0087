/*
 * Checks the timing of scopes from measurement to report. A ScopeTimer adds its lifetime and one
 * pass to a ScopeTimerRecord when it leaves scope; KIV_SCOPE_TIMER sets up both for a place in the
 * code. The record writes its total to the debug output and the PROFILE log when it is destroyed,
 * so tests that create records run with a replaced logger. The last test covers the debug output
 * switch alone.
 */
#include "core/ScopeTimer.h"

#include "LogTestSupport.h"
#include "core/DebugOutput.h"
#include "core/LogSystem.h"
#include "core/MonotonicClock.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

// These tests log through the process-wide logger, replaced for each test.
using ScopeTimerTest = logtest::GlobalLoggerTest;

namespace {

int timedPlaceLine = 0;

// Returns the record that the macro declares. The reference stays usable after the return, and
// this pass is added only when the timer is destroyed, after the return expression has been
// evaluated.
const ScopeTimerRecord& TimedPlace(int sleepMilliseconds) {
    // The macro has to stay on the very next line, or the expected name no longer matches.
    timedPlaceLine = __LINE__ + 1; // the line of the macro
    KIV_SCOPE_TIMER("TimedPlace");
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMilliseconds));
    return kivScopeTimerRecord_;
}

} // namespace

TEST_F(ScopeTimerTest, ReportTextRoundsMillisecondsTowardZero) {
    struct Case {
        std::int64_t totalNanoseconds;
        std::uint64_t passes;
        const char* milliseconds;
    };
    // Whole milliseconds are cut off, not rounded: 2,999,999,999 ns gives 2999. The last row lies
    // close to the signed 64-bit limit, and its pass count fits only an unsigned number.
    const Case cases[] = {
        {4'500'000, 3, "4"},
        {999'999, 1, "0"},
        {0, 0, "0"},
        {1'000'000, 1, "1"},
        {2'999'999'999, 7, "2999"},
        {9'000'000'000'000'000'000, 18'000'000'000'000'000'000u, "9000000000000"},
    };
    for (const Case& c : cases) {
        ScopeTimerRecord record("Place::Run::12");
        record.totalNanoseconds = c.totalNanoseconds;
        record.passCount = c.passes;
        EXPECT_EQ(record.ReportText(), "\nSCOPE TIMER RESULT   Place::Run::12 (" + std::to_string(c.passes) +
                                           " entries) total time spent: " + c.milliseconds + "\n");
    }
}

TEST_F(ScopeTimerTest, AddsEveryPassIncludingExceptions) {
    ScopeTimerRecord record("Test::Passes::1");
    const std::int64_t before = MonotonicNanoseconds();
    for (int i = 0; i < 3; ++i) {
        ScopeTimer timer(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    try {
        ScopeTimer timer(record);
        // Unwinding destroys the timer before the handler runs, so this pass is counted as the
        // fourth.
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    const std::int64_t wall = MonotonicNanoseconds() - before;
    EXPECT_EQ(record.passCount, 4u);
    // Three sleeps of at least 2 ms give the lower bound. The passes follow one another inside the
    // measured span, so their sum cannot exceed it.
    EXPECT_GE(record.totalNanoseconds, 6'000'000);
    EXPECT_LE(record.totalNanoseconds, wall);
}

TEST_F(ScopeTimerTest, MacroNamesThePlaceAndKeepsOneRecord) {
    const ScopeTimerRecord& first = TimedPlace(1);
    // Copied because first refers to the live record, which the second call changes.
    const std::uint64_t passes = first.passCount;
    const std::int64_t total = first.totalNanoseconds;
    // Not an exact count: the record outlives the test, so a repeated run in the same process
    // starts higher.
    EXPECT_GE(passes, 1u);
    EXPECT_GE(total, 1'000'000);
    const ScopeTimerRecord& second = TimedPlace(2);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.passCount, passes + 1);
    EXPECT_GE(second.totalNanoseconds - total, 2'000'000);
    // The qualified name, "::" and the line of the macro.
    EXPECT_EQ(std::string(first.name), "TimedPlace::" + std::to_string(timedPlaceLine));
}

TEST_F(ScopeTimerTest, ScopeTimerReportsOnProfileAtDebugWhenDestroyed) {
    LogSystem::Instance().Configure("PROFILE=D");
    setenv("KIVANO_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    {
        // The inner block destroys the record while stderr is still captured, and that is the
        // moment it reports.
        ScopeTimerRecord record("AWorker::RunOperation::2480");
        record.totalNanoseconds = 4'500'000;
        record.passCount = 3;
    }
    const std::string debugOutput = testing::internal::GetCapturedStderr();
    unsetenv("KIVANO_DEBUG_OUTPUT");

    const std::string text =
        "\nSCOPE TIMER RESULT   AWorker::RunOperation::2480 (3 entries) total time spent: 4\n";
    EXPECT_EQ(debugOutput, text);
    // The debug output keeps the line breaks around the text, while the log file holds the report
    // as a single line.
    EXPECT_EQ(logtest::SinkLines(logtest::SinkFile(logFolder, "PROFILE=DEBUG")),
              std::vector<std::string>{"PROFILE DEBUG  SCOPE TIMER RESULT   AWorker::RunOperation::2480 (3 "
                                       "entries) total time spent: 4"});
    // DEBUG records never reach standard output.
    EXPECT_EQ(TakeStdout(), "");
}

TEST(DebugOutput, OnlyWhenSwitchedOn) {
    struct Case {
        const char* value; // nullptr: unset
        bool written;
    };
    // Unset, empty and "0" mean off; "yes" shows that the value need not be "1". The rows switch
    // within one process, so the variable has to be read again after each change.
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("KIVANO_DEBUG_OUTPUT", c.value, 1);
        else
            unsetenv("KIVANO_DEBUG_OUTPUT");
        testing::internal::CaptureStderr();
        OutputDebugText("debug text\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written ? "debug text\n" : "")
            << (c.value ? c.value : "(unset)");
        EXPECT_EQ(IsDebugOutputEnabled(), c.written);
    }
    unsetenv("KIVANO_DEBUG_OUTPUT");
}
