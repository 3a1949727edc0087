#pragma once
// The model's data lock: a recursive lock that knows how many levels the thread that holds it
// has taken. The worker holds one level while it runs a unit of work on the model (a queued
// function, a request of the user interface, a macro command); other threads that read or
// change the model take it too. Whenever the worker waits for the user interface (a
// notification, a dialog) or for more work, it lets go of every level it holds, so that the
// user interface may read the model meanwhile (see ReleaseAllLevels).
//
// Satisfies the standard lockable requirements: std::lock_guard<ADataLock> works.

#include <atomic>
#include <mutex>
#include <thread>

class ADataLock {
public:
    ADataLock() = default;
    ADataLock(const ADataLock&) = delete;
    ADataLock& operator=(const ADataLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // The number of levels the calling thread holds (0 when another thread or none holds it).
    int LevelsOfCaller() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_levels = 0; // written by the owner only
};

// For its lifetime, the calling thread holds no level of the data lock: the guard takes the lock
// once without waiting; when that fails (another thread holds it), the guard does nothing.
// Otherwise it lets go of every level the thread holds, the one it took included, and at its end
// takes them all again, so that the thread holds exactly the levels it held before.
class ReleaseAllLevels {
public:
    explicit ReleaseAllLevels(ADataLock& lock);
    ~ReleaseAllLevels();
    ReleaseAllLevels(const ReleaseAllLevels&) = delete;
    ReleaseAllLevels& operator=(const ReleaseAllLevels&) = delete;

private:
    ADataLock& m_lock;
    int m_released = 0;
};
