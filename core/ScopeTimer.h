#pragma once
// Scope timers: profiling of one place in Kivano's code. A timed place accumulates the time
// spent in it and the number of passes, and reports both once, when the process ends, on the
// PROFILE channel at DEBUG (configure "PROFILE=D" to see them) and in the debug output.
//
//   void AWorker::RunOperation()
//   {
//       KIV_SCOPE_TIMER("AWorker::RunOperation");   // reported as "AWorker::RunOperation::<line>"
//       ...
//   }
//
// The record of a place is not locked: it is exact only while one thread at a time passes
// through the place. Timing never changes what the timed code does.

#include <cstdint>
#include <string>

// The accumulator of one timed place; it reports when it is destroyed.
class ScopeTimerRecord {
public:
    // Makes sure the process logger exists first, so that it still exists when this record
    // reports at process exit. The record does not own the name.
    explicit ScopeTimerRecord(const char* name);
    ~ScopeTimerRecord();
    ScopeTimerRecord(const ScopeTimerRecord&) = delete;
    ScopeTimerRecord& operator=(const ScopeTimerRecord&) = delete;

    // "\nSCOPE TIMER RESULT   <name> (<passes> entries) total time spent: <ms>\n", with the
    // total in whole milliseconds rounded toward zero.
    std::string ReportText() const;
    // Logs the report text on PROFILE at DEBUG and writes it to the debug output.
    void Report() const;

    std::int64_t totalNanoseconds = 0;
    std::uint64_t passCount = 0;
    const char* name;
};

// Times one pass through a scope: adds the time from its construction to its destruction (also
// when an exception leaves the scope) and one pass to the record.
class ScopeTimer {
public:
    explicit ScopeTimer(ScopeTimerRecord& record);
    ~ScopeTimer();
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    ScopeTimerRecord& record_;
    std::int64_t start_;
};

#define KIV_SCOPE_TIMER_TEXT2(x) #x
#define KIV_SCOPE_TIMER_TEXT(x) KIV_SCOPE_TIMER_TEXT2(x)

// Times the rest of the enclosing scope. The argument is the qualified function name as a
// string literal; the line number is appended. The scope then holds the static record
// kivScopeTimerRecord_ (made on the first pass) and the timer kivScopeTimer_.
#define KIV_SCOPE_TIMER(qualifiedName)                                                                       \
    static ScopeTimerRecord kivScopeTimerRecord_(qualifiedName "::" KIV_SCOPE_TIMER_TEXT(__LINE__));         \
    ScopeTimer kivScopeTimer_(kivScopeTimerRecord_)
