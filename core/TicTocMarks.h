#pragma once
// Tic and toc: measures the time from a first mark to now, for profiling by hand.
//
//   Tic("wrap");  ...  Tic("inner");  ...  const std::int64_t ns = Toc();   // since "wrap"
//
// Marks do not nest: one Toc ends every open Tic and measures from the oldest. The marks are
// process-wide and for one thread at a time.

#include <cstdint>
#include <vector>

// The process-wide list of marks, made on the first Tic or Toc.
class TicTocMarks {
public:
    struct Mark {
        std::int64_t time; // MonotonicNanoseconds()
        const char* name;  // not owned
    };

    static TicTocMarks& Instance();

    std::int64_t baseTime; // when the list was made
    std::vector<Mark> marks;

private:
    TicTocMarks();
};

// Appends a mark with the current time and the name (which must outlive the mark).
void Tic(const char* name);

// Nanoseconds from the first mark (or, without marks, from when the list was made) to now;
// then empties the list of marks.
std::int64_t Toc();
