/*
 * Adds the monotonic time of each pass to the record of its place; the record writes its totals to
 * the log and the debug output when it is destroyed.
 */
#include "core/ScopeTimer.h"

#include "core/DebugOutput.h"
#include "core/LogStream.h"
#include "core/LogSystem.h"
#include "core/MonotonicClock.h"

ScopeTimerRecord::ScopeTimerRecord(const char* name) : name(name) {
    LogSystem::Instance();
}

ScopeTimerRecord::~ScopeTimerRecord() {
    Report();
}

std::string ScopeTimerRecord::ReportText() const {
    // The division drops the fraction, so 1999999 nanoseconds are reported as 1.
    return "\nSCOPE TIMER RESULT   " + std::string(name != nullptr ? name : "") + " (" +
           std::to_string(passCount) +
           " entries) total time spent: " + std::to_string(totalNanoseconds / 1000000) + "\n";
}

void ScopeTimerRecord::Report() const {
    const std::string text = ReportText();
    LogStream(LogTargets::Profile.Debug) << text;
    OutputDebugText(text);
}

ScopeTimer::ScopeTimer(ScopeTimerRecord& record) : record_(record), start_(MonotonicNanoseconds()) {}

ScopeTimer::~ScopeTimer() {
    record_.totalNanoseconds += MonotonicNanoseconds() - start_;
    ++record_.passCount;
}
