/*
 * Measures elapsed time from the oldest open mark, using one list shared by the whole process.
 */
#include "core/TicTocMarks.h"

#include "core/MonotonicClock.h"

TicTocMarks::TicTocMarks() : baseTime(MonotonicNanoseconds()) {
    marks.reserve(100);
}

TicTocMarks& TicTocMarks::Instance() {
    static TicTocMarks instance;
    return instance;
}

void Tic(const char* name) {
    TicTocMarks::Instance().marks.push_back({MonotonicNanoseconds(), name});
}

std::int64_t Toc() {
    // Fetched before the clock is read, because a first call sets baseTime here and it must not be
    // later than now.
    TicTocMarks& marks = TicTocMarks::Instance();
    const std::int64_t now = MonotonicNanoseconds();
    const std::int64_t from = marks.marks.empty() ? marks.baseTime : marks.marks.front().time;
    marks.marks.clear();
    return now - from;
}
