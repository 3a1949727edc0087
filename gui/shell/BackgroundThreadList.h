#pragma once
// The threads that the desktop starts for long work in the background (the search through
// files of the editor, for example). Each thread runs its own function with its own argument
// and a stop token that it polls; the list keeps the threads that had not ended at the last
// start, and its end asks every thread still running to stop and waits for it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class BackgroundThreadList {
public:
    // A thread's work: its argument and the token that says when to stop; the result is the
    // thread's exit code.
    using ThreadFunction = std::uint32_t (*)(void* argument, std::stop_token stop);
    // A started thread, valid as long as the list holds it.
    struct Thread;
    // The priority below normal that background searches take.
    static constexpr int PriorityBelowNormal = -1;

    BackgroundThreadList();
    // Asks every thread still in the list to stop and waits until each has ended.
    ~BackgroundThreadList();
    BackgroundThreadList(const BackgroundThreadList&) = delete;
    BackgroundThreadList& operator=(const BackgroundThreadList&) = delete;

    // Drops the threads that have ended, then starts a thread that calls the function with the
    // argument; a priority below 0 lowers the thread's scheduling priority by that many steps
    // (0 and above keep the normal one). Answers the thread, or null when none could be
    // started. Any thread may call it.
    Thread* StartThread(ThreadFunction function, void* argument, int priority);

    // How many threads the list holds.
    std::size_t GetThreadCount() const;
    // Whether the thread's function has returned, and its result then.
    static bool HasEnded(const Thread& thread);
    static std::uint32_t GetExitCode(const Thread& thread);

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Thread>> m_threads;
};
