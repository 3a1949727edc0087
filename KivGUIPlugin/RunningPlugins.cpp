#include "KivGUIPlugin/RunningPlugins.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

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

} // namespace

RunningPlugins& RunningPlugins::Instance() {
    static RunningPlugins instance;
    return instance;
}

RunningPlugins::~RunningPlugins() {
    const std::lock_guard guard(m_lock);
    for (const auto& [id, process] : m_processes) {
        if (kill(process, SIGKILL) != 0)
            continue;
        int status = 0;
        while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_processes.clear();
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

RunningPlugins::State RunningPlugins::Poll(const std::string& id, int& exitCode) {
    const std::lock_guard guard(m_lock);
    const auto found = m_processes.find(id);
    if (found == m_processes.end())
        return State::Absent;
    int status = 0;
    const pid_t answer = TryCollect(found->second, status);
    if (answer == 0)
        return State::Running;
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
