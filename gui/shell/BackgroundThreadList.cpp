/*
 * Keeps one heap record per started thread, holding its handle, exit code and end flag. The thread
 * writes its result into its record, and callers read it through the pointer that StartThread
 * returned. Ended records go at the next start, and the destructor stops and joins the rest.
 */
#include "gui/shell/BackgroundThreadList.h"

#include "core/LogSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

struct BackgroundThreadList::Thread {
    std::atomic<bool> ended{false};
    std::atomic<std::uint32_t> exitCode{0};
    std::jthread thread; // last: it stops and joins before the fields above go
};

namespace {

// Lowers the calling thread's priority by `steps` (a nice value that many steps higher).
void LowerPriority(int steps) {
    const id_t self = static_cast<id_t>(gettid());
    // getpriority can return -1 as a real nice value, so only a cleared errno tells an error
    // apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    // Linux keeps nice values per thread, so the thread id confines the change to the caller. 19
    // is the weakest value: nice 0 with 1 step gives 1, nice 19 stays 19.
    if (errno != 0 || setpriority(PRIO_PROCESS, self, std::min(nice + steps, 19)) != 0)
        LogSystem::Instance().Log(
            "SYSTEM", std::string("\nA background thread keeps its priority: ") + std::strerror(errno),
            LogWarning);
}

} // namespace

BackgroundThreadList::BackgroundThreadList() = default;

BackgroundThreadList::~BackgroundThreadList() {
    std::vector<std::unique_ptr<Thread>> threads;
    {
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
    }
    // All are asked before the first join, so the threads wind down side by side rather than one
    // after another.
    for (const std::unique_ptr<Thread>& thread : threads)
        thread->thread.request_stop();
    threads.clear(); // each jthread joins as it goes
}

BackgroundThreadList::Thread* BackgroundThreadList::StartThread(ThreadFunction function, void* argument,
                                                                int priority) {
    std::lock_guard lock(m_lock);
    // Erasing joins a thread whose function has returned, so the lock is held only briefly.
    // Pointers to erased records die here.
    std::erase_if(m_threads, [](const std::unique_ptr<Thread>& thread) { return HasEnded(*thread); });
    auto record = std::make_unique<Thread>();
    Thread* started = record.get();
    try {
        // The function and argument travel by value into this thread alone.
        record->thread = std::jthread([started, function, argument, priority](std::stop_token stop) {
            if (priority < 0)
                LowerPriority(-priority);
            // The code is stored before the flag, so whoever sees HasEnded true reads the final
            // exit code.
            started->exitCode = function(argument, stop);
            started->ended = true;
        });
    } catch (const std::system_error& failure) {
        LogSystem::Instance().Log(
            "SYSTEM", std::string("\nA background thread could not start: ") + failure.what(), LogError);
        return nullptr;
    }
    m_threads.push_back(std::move(record));
    return started;
}

std::size_t BackgroundThreadList::GetThreadCount() const {
    std::lock_guard lock(m_lock);
    return m_threads.size();
}

bool BackgroundThreadList::HasEnded(const Thread& thread) {
    return thread.ended.load();
}

std::uint32_t BackgroundThreadList::GetExitCode(const Thread& thread) {
    return thread.exitCode.load();
}
