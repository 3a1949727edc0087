#include "KivGUIPlugin/RunningPlugins.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Waits for the child without blocking: the pid when it has ended (status filled), 0 while it
// runs, -1 when it is no child of this process (any more).
pid_t TryCollect(pid_t process, int& status) {
    pid_t answer = 0;
    do {
        answer = waitpid(process, &status, WNOHANG);
    } while (answer < 0 && errno == EINTR);
    return answer;
}

// Whether the process is a child of this process that has not been collected yet, running or
// ended: only then does its id still name it. The id of a child collected elsewhere may already
// name another program's process, which must get no signal from here.
bool IsUncollectedChild(pid_t process) {
    siginfo_t info{};
    int answer = 0;
    do {
        answer = waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (answer < 0 && errno == EINTR);
    return answer == 0;
}

} // namespace

RunningPlugins& RunningPlugins::Instance() {
    static RunningPlugins instance;
    return instance;
}

RunningPlugins::~RunningPlugins() {
    EndAll(kEndGrace);
}

void RunningPlugins::EndAll(std::chrono::milliseconds grace) {
    const std::lock_guard guard(m_lock);
    std::vector<pid_t> remaining;
    for (const auto& [id, process] : m_processes)
        if (process > 0 && IsUncollectedChild(process) && kill(process, SIGTERM) == 0)
            remaining.push_back(process);
    m_processes.clear();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!remaining.empty()) {
        std::erase_if(remaining, [](pid_t process) {
            int status = 0;
            return TryCollect(process, status) != 0;
        });
        if (remaining.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const pid_t process : remaining) {
        kill(process, SIGKILL);
        int status = 0;
        while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool RunningPlugins::Add(const std::string& id, pid_t process) {
    const std::lock_guard guard(m_lock);
    return m_processes.emplace(id, process).second;
}

pid_t RunningPlugins::Find(const std::string& id) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_processes.find(id);
    return found != m_processes.end() ? found->second : 0;
}

RunningPlugins::State RunningPlugins::Poll(const std::string& id, int& exitCode, int* endSignal) {
    const std::lock_guard guard(m_lock);
    const auto found = m_processes.find(id);
    if (found == m_processes.end())
        return State::Absent;
    int status = 0;
    const pid_t answer = TryCollect(found->second, status);
    if (answer == 0)
        return State::Running;
    if (endSignal != nullptr)
        *endSignal = answer > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (answer < 0)
        exitCode = -1;
    else if (WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode = 128 + WTERMSIG(status);
    else
        exitCode = -1;
    m_processes.erase(found);
    return State::Ended;
}
