// The key order of "ObjSort" under the standard library's debug mode, whose std::sort checks that
// the comparison is a strict weak order: NaN keys must not break it.
#define _GLIBCXX_DEBUG 1

#include "KivStd/values/SortKeyOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

TEST(SortKeyOrder, NaNKeysSortLastInAStrictWeakOrder) {
    std::mt19937 generator(46);
    std::uniform_real_distribution<double> number(-10.0, 10.0);
    for (const bool ascending : {true, false}) {
        std::vector<double> keys;
        for (int i = 0; i < 200; ++i)
            keys.push_back(i % 7 == 0 ? std::nan("") : std::round(number(generator)));
        std::sort(keys.begin(), keys.end(), SortKeyBefore<double>{ascending});
        const auto firstNaN = std::find_if(keys.begin(), keys.end(), [](double k) { return std::isnan(k); });
        EXPECT_EQ(keys.end() - firstNaN, 29);
        EXPECT_TRUE(std::all_of(firstNaN, keys.end(), [](double k) { return std::isnan(k); }));
        EXPECT_TRUE(std::is_sorted(keys.begin(), firstNaN, SortKeyBefore<double>{ascending}));
        EXPECT_EQ(ascending, keys.front() < *(firstNaN - 1));
    }
}
