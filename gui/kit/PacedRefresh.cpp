/*
 * Limits how often a refresh function runs. A request either runs it at once or starts a
 * single-shot timer, and requests made while the timer waits are absorbed by it. Each refresh goes
 * through Run, which records the time the next request is measured against. The interval is shared
 * by all instances.
 */
#include "gui/kit/PacedRefresh.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

std::atomic<double>& PaceInterval() {
    static std::atomic<double> interval{0.25};
    return interval;
}

double PaceSteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

PacedRefresh::PacedRefresh(std::function<void()> refresh, std::function<double()> clock)
    : m_refresh(std::move(refresh)),
      m_clock(clock ? std::move(clock) : std::function<double()>(PaceSteadySeconds)),
      m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    // The refresh that waited shows the newest state: the pacing ends with it unless another
    // step asks again.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        m_paced = false;
        Run();
    });
}

PacedRefresh::~PacedRefresh() = default;

void PacedRefresh::Request() {
    m_paced = true;
    if (m_timer->isActive())
        return;
    const double since = m_clock() - m_last;
    const double interval = GetInterval();
    if (since >= interval) {
        Run();
        return;
    }
    // Rounding up keeps the wait from falling short: 0.125 s after a refresh, an interval of 0.25
    // s gives 125 ms. The cap keeps the cast within int.
    m_timer->start(static_cast<int>(std::min(std::ceil((interval - since) * 1000.0), 1e9)));
}

void PacedRefresh::Now() {
    m_paced = false;
    Run();
}

bool PacedRefresh::IsPacing() const {
    return m_timer->isActive() || (m_paced && m_clock() - m_last < GetInterval());
}

void PacedRefresh::Run() {
    m_timer->stop();
    // The time is taken before the refresh, so a Request made from inside it is measured against
    // this run.
    m_last = m_clock();
    m_refresh();
}

void PacedRefresh::SetInterval(double seconds) {
    PaceInterval().store(std::max(seconds, 0.0));
}

double PacedRefresh::GetInterval() {
    return PaceInterval().load();
}
