#include "core/TicTocMarks.h"

#include "core/MonotonicClock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

TEST(TicToc, MeasuresFromTheOldestMarkThenFromTheBase) {
    Toc(); // makes the marks list if needed and empties it
    const std::int64_t afterCreation = MonotonicNanoseconds();
    EXPECT_LE(TicTocMarks::Instance().baseTime, afterCreation);
    EXPECT_GE(TicTocMarks::Instance().marks.capacity(), 100u);

    Sleep(2);
    const std::int64_t beforeFirstTic = MonotonicNanoseconds();
    Tic("outer");
    Sleep(2);
    Tic("inner");
    EXPECT_EQ(TicTocMarks::Instance().marks.size(), 2u);
    Sleep(2);
    const std::int64_t fromFirstTic = Toc();
    const std::int64_t afterToc = MonotonicNanoseconds();
    EXPECT_LE(fromFirstTic, afterToc - beforeFirstTic);
    EXPECT_GE(fromFirstTic, 4'000'000); // both sleeps after the first mark
    EXPECT_TRUE(TicTocMarks::Instance().marks.empty());

    // Without marks, Toc measures from when the list was made.
    const std::int64_t fromBase = Toc();
    EXPECT_GE(fromBase, afterToc - afterCreation);
    EXPECT_GT(fromBase, fromFirstTic); // the base is older than the first mark by a sleep
}
