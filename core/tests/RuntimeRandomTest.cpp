#include "core/RuntimeRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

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
    const std::vector<int> values = Draw(200000);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), RuntimeRandMax);
    // Roughly uniform: the mean lies near the middle of the range.
    double sum = 0.0;
    for (int v : values)
        sum += v;
    EXPECT_NEAR(sum / values.size() / RuntimeRandMax, 0.5, 0.01);
}
