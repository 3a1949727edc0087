// Background threads with their own function and argument, stopped and joined at the end of
// their list, and printf formatting of any length.

#include "gui/shell/BackgroundThreadList.h"
#include "gui/shell/FormatText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Waits, with a generous bound, until the condition holds; false when it never did.
template <typename Condition> bool WaitUntilHolds(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::uint32_t ReturnArgument(void* argument, std::stop_token) {
    return *static_cast<std::uint32_t*>(argument);
}

// Runs until asked to stop; counts the stops it saw.
struct Poller {
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
};
std::uint32_t PollUntilStopped(void* argument, std::stop_token stop) {
    auto* poller = static_cast<Poller*>(argument);
    ++poller->started;
    while (!stop.stop_requested())
        std::this_thread::yield();
    ++poller->stopped;
    return 7;
}

// Holds its thread until released, so that the next start happens while it runs.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::string seen;
};
std::uint32_t RecordAfterGate(void* argument, std::stop_token) {
    auto* pair = static_cast<std::pair<Gate*, const char*>*>(argument);
    std::unique_lock lock(pair->first->lock);
    pair->first->changed.wait(lock, [&] { return pair->first->open; });
    pair->first->seen += pair->second;
    return 1;
}
std::uint32_t RecordAtOnce(void* argument, std::stop_token) {
    auto* pair = static_cast<std::pair<Gate*, const char*>*>(argument);
    std::lock_guard lock(pair->first->lock);
    pair->first->seen += pair->second;
    return 2;
}

} // namespace

TEST(BackgroundThreadList, AStartAfterTwoThreadsEndedKeepsOnlyTheNewThread) {
    BackgroundThreadList list;
    // Both threads wait at the gate, so that neither has ended when the second starts (a start
    // drops the threads that ended before it).
    Gate gate;
    std::pair<Gate*, const char*> a{&gate, "A"};
    std::pair<Gate*, const char*> b{&gate, "B"};
    BackgroundThreadList::Thread* first = list.StartThread(RecordAfterGate, &a, 0);
    BackgroundThreadList::Thread* second = list.StartThread(RecordAfterGate, &b, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.GetThreadCount(), 2u);
    {
        std::lock_guard lock(gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
    ASSERT_TRUE(WaitUntilHolds(
        [&] { return BackgroundThreadList::HasEnded(*first) && BackgroundThreadList::HasEnded(*second); }));
    EXPECT_EQ(BackgroundThreadList::GetExitCode(*first), 1u);
    EXPECT_EQ(BackgroundThreadList::GetExitCode(*second), 1u);
    EXPECT_EQ(list.GetThreadCount(), 2u); // ended threads stay listed until the next start
    std::uint32_t value = 13;
    BackgroundThreadList::Thread* third =
        list.StartThread(ReturnArgument, &value, BackgroundThreadList::PriorityBelowNormal);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(list.GetThreadCount(), 1u);
    ASSERT_TRUE(WaitUntilHolds([&] { return BackgroundThreadList::HasEnded(*third); }));
    EXPECT_EQ(BackgroundThreadList::GetExitCode(*third), 13u);
}

TEST(BackgroundThreadList, TwoQuickStartsEachRunTheirOwnFunctionAndArgument) {
    Gate gate;
    std::pair<Gate*, const char*> a{&gate, "A"};
    std::pair<Gate*, const char*> b{&gate, "B"};
    {
        BackgroundThreadList list;
        // The first thread cannot have read anything of the second start before it runs.
        BackgroundThreadList::Thread* first = list.StartThread(RecordAfterGate, &a, 0);
        BackgroundThreadList::Thread* second = list.StartThread(RecordAtOnce, &b, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(WaitUntilHolds([&] { return BackgroundThreadList::HasEnded(*second); }));
        {
            std::lock_guard lock(gate.lock);
            gate.open = true;
        }
        gate.changed.notify_all();
        ASSERT_TRUE(WaitUntilHolds([&] { return BackgroundThreadList::HasEnded(*first); }));
        EXPECT_EQ(BackgroundThreadList::GetExitCode(*first), 1u);
        EXPECT_EQ(BackgroundThreadList::GetExitCode(*second), 2u);
    }
    EXPECT_EQ(gate.seen, "BA");
}

TEST(BackgroundThreadList, DestroyingTheListStopsAndJoinsRunningThreads) {
    Poller poller;
    {
        BackgroundThreadList list;
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(list.StartThread(PollUntilStopped, &poller, 0), nullptr);
        ASSERT_TRUE(WaitUntilHolds([&] { return poller.started.load() == 3; }));
        EXPECT_EQ(list.GetThreadCount(), 3u);
        EXPECT_EQ(poller.stopped.load(), 0);
    }
    // Joined: every thread saw its stop before the list was gone.
    EXPECT_EQ(poller.stopped.load(), 3);
}

TEST(FormatText, LongAndBoundaryResultsAreWhole) {
    struct Row {
        std::size_t length;
    };
    for (const Row row : {Row{0}, Row{1}, Row{1023}, Row{1024}, Row{1025}, Row{5000}}) {
        const std::string filler(row.length, 'x');
        EXPECT_EQ(FormatText("%s", filler.c_str()), filler) << row.length;
    }
    EXPECT_EQ(FormatText("%s=%d, %.2f%%", "load", 42, 3.14159), "load=42, 3.14%");
    // Each thread formats into its own buffer.
    std::string left, right;
    std::thread one([&] { left = FormatText("%0512d|%s", 1, std::string(600, 'a').c_str()); });
    std::thread two([&] { right = FormatText("%0512d|%s", 2, std::string(600, 'b').c_str()); });
    one.join();
    two.join();
    EXPECT_EQ(left, std::string(511, '0') + "1|" + std::string(600, 'a'));
    EXPECT_EQ(right, std::string(511, '0') + "2|" + std::string(600, 'b'));
}
