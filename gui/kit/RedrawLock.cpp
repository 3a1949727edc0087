/*
 * Counts the locks per window in one shared map, so that the first lock switches painting off and
 * the release that brings the count to zero switches it on again.
 */
#include "gui/kit/RedrawLock.h"

#include <QWidget>

#include <map>

namespace {

std::map<const QWidget*, int>& LockCounts() {
    static std::map<const QWidget*, int> counts;
    return counts;
}

} // namespace

RedrawLock::RedrawLock(QWidget* window) : m_window(window) {
    auto& counts = LockCounts();
    const auto found = counts.find(window);
    if (found == counts.end()) {
        window->setUpdatesEnabled(false);
        counts.emplace(window, 1);
    } else {
        ++found->second;
    }
}

RedrawLock::~RedrawLock() {
    auto& counts = LockCounts();
    const auto found = counts.find(m_window);
    if (found == counts.end())
        return;
    // With two locks on a window, the first release goes from 2 to 1 and leaves painting off.
    if (--found->second > 0)
        return;
    counts.erase(found);
    m_window->setUpdatesEnabled(true);
}

int RedrawLock::GetLockCount(const QWidget* window) {
    const auto& counts = LockCounts();
    const auto found = counts.find(window);
    return found == counts.end() ? 0 : found->second;
}
