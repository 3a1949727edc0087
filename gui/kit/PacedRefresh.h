#pragma once
// What the main window tells of a running job at every step (the status line, the job list, the
// replay bar's slider) need not follow each step: a person reads a few states a second, and every
// repaint of the window costs far more than a step of a small model. A paced refresh runs at once
// when the last one ran at least an interval ago, and otherwise once when the interval has passed
// (the newest state then); one asked for at once (a job's begin or end, a pause) runs at once and
// takes the place of the one waiting. So a run's steps refresh the window a few times a second,
// and what it shows is never older than one interval.
//
//   PacedRefresh pace([] { ...refresh the status line and the job list... });
//   pace.Request();  // a step
//   pace.Now();      // the end
//
// User-interface thread.

#include <functional>
#include <memory>

class QTimer;

class PacedRefresh {
public:
    // The refresh of a window. The clock in seconds is the steady clock unless a test gives another.
    explicit PacedRefresh(std::function<void()> refresh, std::function<double()> clock = {});
    ~PacedRefresh();
    PacedRefresh(const PacedRefresh&) = delete;
    PacedRefresh& operator=(const PacedRefresh&) = delete;

    // A paced refresh: at once when the last ran at least an interval ago, else when it has passed.
    void Request();
    // A refresh at once, in place of a paced one waiting; the pacing ends with it.
    void Now();
    // Whether paced refreshes go on: one waits, or the last one ran at a request less than an
    // interval ago. A refresh that would show a newer state than the one shown is then paced as
    // well.
    bool IsPacing() const;

    // The shortest time between two paced refreshes of any window, seconds (0.25 unless set);
    // 0 refreshes at every request.
    static void SetInterval(double seconds);
    static double GetInterval();

private:
    void Run();

    std::function<void()> m_refresh;
    std::function<double()> m_clock;
    std::unique_ptr<QTimer> m_timer;
    // When the last refresh ran; none yet: far in the past.
    double m_last = -1e300;
    // The last refresh was a paced one.
    bool m_paced = false;
};
