#pragma once
// Peak memory of a piece of work, for the benchmarks of loads: the work runs in a child process of
// its own whose peak resident size (VmHWM, reset when the child begins) is measured over the work
// alone, so that no case's peak carries over to the next.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchpeak {

// A field of /proc/self/status in kB.
inline long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    return -1;
}

struct Measured {
    double seconds = 0.0;
    long peakKilobytes = 0;
    // The objects of the input's subtree after a load.
    long objects = 0;
    // The wall time of a part of the work that the work timed itself (a load without its close).
    double partSeconds = 0.0;
    bool ok = false;
};

// Runs `prepare` and then `work` in a child process: the wall time of `work` alone, and its peak
// resident size above the size the child had after `prepare`. The child's address space is kept
// under `limitBytes` (none when 0), so that a case too large for the machine fails in its own
// child (an allocation refused) instead of pressing on the other work of the machine.
inline std::optional<Measured> InChild(const std::function<void()>& prepare,
                                       const std::function<bool(Measured&)>& work,
                                       std::size_t limitBytes = 0) {
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        if (limitBytes > 0) {
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        Measured measured;
        try {
            prepare();
            // Writing 5 resets the peak resident size to the present one.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = StatusKilobytes("VmRSS");
            const auto start = std::chrono::steady_clock::now();
            measured.ok = work(measured);
            measured.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            measured.peakKilobytes = StatusKilobytes("VmHWM") - before;
        } catch (const std::exception&) {
            measured.ok = false;
        }
        const ssize_t written = write(channel[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(channel[1]);
    Measured measured;
    const ssize_t got = read(channel[0], &measured, sizeof measured);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof measured) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return measured;
}

// Runs `work` in a child process: its wall time, and its peak resident size above the size it
// had when the work started. `work` answers whether it did what it should, and may count objects.
inline std::optional<Measured> InChild(const std::function<bool(long& objects)>& work) {
    return InChild([] {}, [&work](Measured& measured) { return work(measured.objects); });
}

} // namespace benchpeak
