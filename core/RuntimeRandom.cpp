/*
 * Holds one process-wide 32-bit state in an atomic; each draw advances it by a compare-exchange
 * loop, so threads drawing at once take separate steps of one sequence.
 */
#include "core/RuntimeRandom.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

// A linear congruential generator whose 15 upper state bits are the result.
std::atomic<std::uint32_t> state{1};

constexpr std::uint32_t Next(std::uint32_t s) {
    return s * 214013u + 2531011u;
}

} // namespace

int RuntimeRand() {
    std::uint32_t current = state.load(std::memory_order_relaxed);
    while (!state.compare_exchange_weak(current, Next(current), std::memory_order_relaxed)) {
    }
    // After a successful exchange, current still holds the replaced state, so the step is computed
    // again: from state 1 it gives 2745024, and the answer is 41.
    return static_cast<int>((Next(current) >> 16) & 0x7fffu);
}

void RuntimeSeed(std::uint32_t seed) {
    state.store(seed, std::memory_order_relaxed);
}

std::uint32_t RuntimeSeedFromClock() {
    std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr));
    if (const char* fixed = std::getenv("KIVANO_RANDOM_SEED"); fixed != nullptr && *fixed != '\0') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (errno == 0 && *end == '\0' && *fixed != '-' && value <= 0xffffffffull)
            seed = static_cast<std::uint32_t>(value);
    }
    RuntimeSeed(seed);
    return seed;
}
