/*
 * Checks the program's random numbers: RuntimeSeed starts a sequence, RuntimeRand takes the next
 * value from it, and RuntimeSeedFromClock picks a seed, uses it and returns it. The sequence is
 * state shared between calls, so the tests seed before they draw.
 */
#include "core/RuntimeRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Moves the shared sequence on by count values; a second call without a new seed continues where
// this one stopped.
std::vector<int> Draw(int count) {
    std::vector<int> values;
    for (int k = 0; k < count; ++k)
        values.push_back(RuntimeRand());
    return values;
}

} // namespace

TEST(RuntimeRandomTest, TheSameSeedRepeatsTheSequenceAndAnotherSeedChangesIt) {
    RuntimeSeed(42);
    const std::vector<int> first = Draw(50);
    RuntimeSeed(42);
    EXPECT_EQ(Draw(50), first);
    RuntimeSeed(43);
    EXPECT_NE(Draw(50), first);
}

TEST(RuntimeRandomTest, ValuesCoverTheWholeRangeAndNothingBeyond) {
    RuntimeSeed(7);
    // Enough draws to meet both ends of the range, and the fixed seed makes the result repeatable.
    const std::vector<int> values = Draw(200000);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), RuntimeRandMax);
    // Roughly uniform: the mean lies near the middle of the range.
    double sum = 0.0;
    for (int v : values)
        sum += v;
    EXPECT_NEAR(sum / values.size() / RuntimeRandMax, 0.5, 0.01);
}

// A whole number in KIVANO_RANDOM_SEED replaces the clock; anything else leaves the clock's seed.
TEST(RuntimeRandomTest, AFixedSeedFromTheEnvironmentReplacesTheClock) {
    struct Case {
        const char* value;
        bool fixed;
    };
    // 99999999999 is a whole number but exceeds the 32-bit maximum of 4294967295, so it is passed
    // over like the malformed texts.
    for (const Case c : {Case{"1234", true}, Case{"0", true}, Case{"12x", false}, Case{"-5", false},
                         Case{"99999999999", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(setenv("KIVANO_RANDOM_SEED", c.value, 1), 0);
        const std::uint32_t seed = RuntimeSeedFromClock();
        const std::vector<int> drawn = Draw(4);
        // Seeding again with the returned value must reproduce the four numbers just drawn.
        RuntimeSeed(seed);
        EXPECT_EQ(Draw(4), drawn) << "the answer is the seed used";
        if (c.fixed)
            EXPECT_EQ(seed, static_cast<std::uint32_t>(std::stoul(c.value)));
        else
            EXPECT_GT(seed, 1600000000u) << "seconds of the clock";
    }
    unsetenv("KIVANO_RANDOM_SEED");
    const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t seed = RuntimeSeedFromClock();
    EXPECT_GE(seed, before);
    // Allows for the clock reaching the next second between the two readings.
    EXPECT_LE(seed, before + 1);
}
