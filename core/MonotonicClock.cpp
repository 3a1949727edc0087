/*
 * Reads the steady clock in two forms, as raw nanoseconds and as milliseconds counted from a first
 * call.
 */
#include "core/MonotonicClock.h"

#include <chrono>

std::int64_t MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int32_t ElapsedClockMilliseconds() {
    // Set once, during the first call, which therefore returns about zero.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Wraps modulo 2^32, like a 32-bit clock count.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}
