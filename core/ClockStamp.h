#pragma once
// Clock stamps: a millisecond reading of the process clock (ElapsedClockMilliseconds), for
// measuring longer steps such as a mechanical study or a model load.
//
//   ClockStamp start;  ...  ClockStamp elapsed;  elapsed.value -= start.value;
//   PrintElapsedClock(elapsed);   // "Elapsed Time : 1.500000\n" on SYSTEM at INFO

#include <cstdint>

struct ClockStamp {
    // Takes the process clock.
    ClockStamp();

    std::int32_t value; // milliseconds (1,000 per second)
};

// Logs "Elapsed Time : %f\n" with the record's value read as an elapsed count of milliseconds,
// in seconds, on the SYSTEM channel at INFO.
void PrintElapsedClock(const ClockStamp& record);
