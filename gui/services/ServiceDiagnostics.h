#pragma once
// What the remote-control service writes to the log about its connections (a connection that
// died, a refused one, a failed accept), at a bounded rate: a peer that connects and misbehaves
// over and over cannot fill the log. Within each window at most a fixed number of lines pass; the
// first line that passes after some were held back is preceded by their count.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

class DiagnosticRate {
public:
    using Clock = std::chrono::steady_clock;

    DiagnosticRate(int linesPerWindow, Clock::duration window);

    // Whether a line offered at `now` passes. When it does, `heldBefore` is the number of lines
    // held back since the last one that passed (0 when none was).
    bool Admit(Clock::time_point now, std::size_t& heldBefore);

private:
    std::mutex m_lock;
    const int m_linesPerWindow;
    const Clock::duration m_window;
    Clock::time_point m_windowStart{};
    bool m_started = false;
    int m_passed = 0;
    std::size_t m_held = 0;
};

// Writes a line about the service's connections to the log (channel "PLUGIN", a warning), at
// most 20 lines in 10 s across the process.
void LogServiceDiagnostic(const std::string& text);
