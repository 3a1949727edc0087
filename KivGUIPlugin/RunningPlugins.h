#pragma once
// RunningPlugins: the process-wide register of the GUI plug-in processes that Kivano started,
// keyed by plug-in id. A process stays in it, independently of the plug-in object that started
// it, until a question about it finds that it has ended; reloading a model therefore finds a
// plug-in that still runs under the same id. When the program ends, the register ends every
// process that still runs: SIGTERM first, SIGKILL to those still there after a grace time.
//
// KivGUIPlugin::Start enters the processes it starts.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>

class RunningPlugins {
public:
    // What a question about a plug-in's process found.
    enum class State {
        Absent,  // no process is registered under the id
        Running, // the process runs
        Ended,   // the process has ended; it was collected and left the register
    };

    static RunningPlugins& Instance();

    RunningPlugins() = default;
    RunningPlugins(const RunningPlugins&) = delete;
    RunningPlugins& operator=(const RunningPlugins&) = delete;
    // Ends every child process still registered, as EndAll with kEndGrace.
    ~RunningPlugins();

    // How long the children get to end after SIGTERM when the program ends.
    static constexpr std::chrono::milliseconds kEndGrace{2000};

    // Registers the child process under the id unless the id has one already: true when added.
    bool Add(const std::string& id, pid_t process);
    // The process registered under the id; 0 when none is.
    pid_t Find(const std::string& id) const;
    // Asks whether the id's process still runs. A process found ended is collected and removed;
    // `exitCode` is then its exit status, 128 + the signal that ended it, or -1 when the status
    // could not be read; `endSignal`, when given, the signal that ended it (0 for an exit).
    // Otherwise both are left alone.
    State Poll(const std::string& id, int& exitCode, int* endSignal = nullptr);
    // Sends SIGTERM to every registered child, waits until all have ended or `grace` has passed,
    // then ends the rest with SIGKILL; every child is collected and the register is empty after.
    // A registered process that is no (uncollected) child of this process any more gets no signal
    // and is not waited for: its id may name another program's process by now.
    void EndAll(std::chrono::milliseconds grace);

private:
    mutable std::mutex m_lock;
    std::map<std::string, pid_t> m_processes;
};
