#pragma once
// Kivano's process-wide pseudo-random generator: the counterpart of the C library's rand and
// srand, with a fixed range on every platform. The Complex design optimiser draws its random
// population from it and reseeds it; a run seeded with the same value repeats exactly.

#include <cstdint>

// The largest value RuntimeRand answers.
inline constexpr int RuntimeRandMax = 32767;

// The next value of the sequence, in [0, RuntimeRandMax].
int RuntimeRand();
// Restarts the sequence from the seed. Before the first call the sequence runs as if seeded
// with 1.
void RuntimeSeed(std::uint32_t seed);
// Restarts the sequence from the current time in seconds, as a new optimiser run does. When the
// environment variable KIVANO_RANDOM_SEED holds a whole number, the sequence restarts from that
// number instead, so that runs with random parts repeat exactly; answers the seed used.
std::uint32_t RuntimeSeedFromClock();
