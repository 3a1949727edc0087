// Writes held back by one thread, and who writes them: a thread that takes the data lock's first
// level, or the holding thread before it lets code that reads run.

#include "Kivlang/AHeldWrites.h"

#include "Kivlang/ADataLock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A holder whose "data" is one number, with the held number kept aside until written.
class HeldNumber : public AHeldWrites {
public:
    ~HeldNumber() { Forget(); }
    // Holds `value` back under `lock`, which the calling thread holds.
    void Hold(int value, const ADataLock& lock) {
        held = value;
        Note(lock);
    }
    void WriteHeld() override {
        if (held != 0)
            data = held;
        held = 0;
        writers.push_back(std::this_thread::get_id());
    }

    int data = 0;
    int held = 0;
    std::vector<std::thread::id> writers;
};

// Runs `work` on a thread of its own and waits for it.
template <typename Work> void OnOtherThread(Work&& work) {
    std::thread other(std::forward<Work>(work));
    other.join();
}

TEST(AHeldWrites, AThreadThatTakesTheFirstLevelWritesWhatAnotherThreadHeldBack) {
    // The taker takes the lock in each of the ways readers do; the writes are written once, by the
    // taker, and the holder holds again afterwards.
    enum class Take { Lock, TryLock, Guard };
    for (const Take take : {Take::Lock, Take::TryLock, Take::Guard}) {
        ADataLock lock;
        HeldNumber number;
        lock.lock();
        number.Hold(7, lock);
        EXPECT_TRUE(number.IsNoted());
        {
            // As the worker does when it waits for the user interface.
            const ReleaseAllLevels released(lock);
            OnOtherThread([&] {
                if (take == Take::Lock) {
                    lock.lock();
                } else if (take == Take::TryLock) {
                    ASSERT_TRUE(lock.try_lock());
                } else {
                    const std::lock_guard guard(lock);
                    EXPECT_EQ(number.data, 7);
                    return;
                }
                EXPECT_EQ(number.data, 7);
                lock.unlock();
            });
        }
        ASSERT_EQ(number.writers.size(), 1U) << static_cast<int>(take);
        EXPECT_NE(number.writers[0], std::this_thread::get_id());
        EXPECT_FALSE(number.IsNoted());
        number.Hold(8, lock);
        EXPECT_TRUE(number.IsNoted());
        lock.unlock();
        number.Forget();
        EXPECT_EQ(number.data, 7) << "forgotten, the held number stays aside";
    }
}

TEST(AHeldWrites, TheHoldersOwnLevelsWriteNothing) {
    // Levels taken again by ReleaseAllLevels, and a level above the first, leave the writes held.
    ADataLock lock;
    HeldNumber number;
    lock.lock();
    number.Hold(3, lock);
    { const ReleaseAllLevels released(lock); }
    lock.lock();
    lock.unlock();
    EXPECT_EQ(lock.LevelsOfCaller(), 1);
    EXPECT_TRUE(number.writers.empty());
    EXPECT_EQ(number.data, 0);
    lock.unlock();
    // A first level taken by the holder itself writes them (the work it runs may read).
    lock.lock();
    EXPECT_EQ(number.data, 3);
    lock.unlock();
}

TEST(AHeldWrites, WriteAllHeldWritesWhatTheCallerMayTouch) {
    // The holding thread and a thread that holds the lock write the writes; a thread that holds
    // neither leaves them, and so does a thread holding another lock.
    ADataLock lock;
    ADataLock otherLock;
    HeldNumber number;
    std::lock_guard held(lock);
    number.Hold(5, lock);
    OnOtherThread([&] {
        AHeldWrites::WriteAllHeld();
        const std::lock_guard other(otherLock);
        AHeldWrites::WriteAllHeld();
    });
    EXPECT_TRUE(number.writers.empty());
    EXPECT_EQ(number.data, 0);
    AHeldWrites::WriteAllHeld();
    ASSERT_EQ(number.writers.size(), 1U);
    EXPECT_EQ(number.data, 5);
    EXPECT_FALSE(AHeldWrites::AnyHeld());
    // A thread holding the lock the writes were noted under writes them while the holder waits.
    number.Hold(6, lock);
    {
        const ReleaseAllLevels released(lock);
        std::promise<void> done;
        std::thread other([&] {
            // The first level writes already: the writes are held again meanwhile.
            const std::lock_guard guard(lock);
            number.Hold(9, lock);
            AHeldWrites::WriteAllHeld();
            done.set_value();
        });
        done.get_future().wait();
        other.join();
    }
    EXPECT_EQ(number.data, 9);
    EXPECT_FALSE(number.IsNoted());
}

} // namespace
