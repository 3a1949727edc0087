/*
 * Limits log lines by counting them in time windows, and reports the number withheld ahead of the
 * next line let through.
 */
#include "gui/services/ServiceDiagnostics.h"

#include "core/LogSystem.h"

DiagnosticRate::DiagnosticRate(int linesPerWindow, Clock::duration window)
    : m_linesPerWindow(linesPerWindow), m_window(window) {}

bool DiagnosticRate::Admit(Clock::time_point now, std::size_t& heldBefore) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A window opens with the first line offered after the previous one ran out: with 10 s, lines
    // at 0 and 9 share one, and a line at 10 opens another.
    if (!m_started || now - m_windowStart >= m_window) {
        m_started = true;
        m_windowStart = now;
        m_passed = 0;
    }
    if (m_passed >= m_linesPerWindow) {
        // Not reset with the window, so the count carries over until a line passes.
        ++m_held;
        return false;
    }
    ++m_passed;
    heldBefore = m_held;
    m_held = 0;
    return true;
}

void LogServiceDiagnostic(const std::string& text) {
    static DiagnosticRate rate(20, std::chrono::seconds(10));
    std::size_t held = 0;
    if (!rate.Admit(DiagnosticRate::Clock::now(), held))
        return;
    std::string line;
    if (held > 0)
        line =
            std::to_string(held) + " more lines about the service's connections were left out of the log\n";
    line += text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    LogSystem::Instance().Log("PLUGIN", line, LogWarning);
}
