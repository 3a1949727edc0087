#pragma once
// The clocks of Kivano's timers. Both are monotonic: they never go back when the system time is
// changed, and they measure wall time, not processor time.

#include <cstdint>

// Nanoseconds of the monotonic high-resolution clock since an arbitrary fixed moment.
std::int64_t MonotonicNanoseconds();

// Milliseconds since the process first asked for them (1,000 per second), as a 32-bit count
// that wraps after about 24 days; for differences between two readings.
std::int32_t ElapsedClockMilliseconds();
