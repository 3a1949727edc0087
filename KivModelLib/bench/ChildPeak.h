#pragma once
// Peak memory of a piece of work, for the benchmarks of loads: the work runs in a child process of
// its own whose peak resident size (VmHWM, reset when the child begins) is measured over the work
// alone, so that no case's peak carries over to the next.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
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
    bool ok = false;
};

// Runs `work` in a child process: its wall time, and its peak resident size above the size it
// had when the work started. `work` answers whether it did what it should, and may count objects.
inline std::optional<Measured> InChild(const std::function<bool(long& objects)>& work) {
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        // Writing 5 resets the peak resident size to the present one.
        std::ofstream("/proc/self/clear_refs") << "5";
        Measured measured;
        const long before = StatusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        measured.ok = work(measured.objects);
        measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.peakKilobytes = StatusKilobytes("VmHWM") - before;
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

} // namespace benchpeak
