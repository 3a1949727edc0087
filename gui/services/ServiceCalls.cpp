/*
 * Closes and counts the calls in flight; m_lock guards the closed flag, its message and the list
 * that Run adds to and Forget removes from.
 */
#include "gui/services/ServiceCalls.h"

#include <algorithm>

void ServiceCalls::CloseAll(const std::string& message) {
    std::vector<std::shared_ptr<Waiting>> waiting;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
        m_closeMessage = message;
        // Copied so that Close runs without m_lock held; the shared pointers keep each call alive
        // even if it is forgotten meanwhile.
        waiting = m_waiting;
    }
    for (const auto& call : waiting)
        call->Close(std::make_exception_ptr(std::runtime_error(message)));
}

bool ServiceCalls::IsClosed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

std::size_t ServiceCalls::WaitingCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiting.size();
}

void ServiceCalls::Forget(const Waiting* call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_waiting.erase(
        std::remove_if(m_waiting.begin(), m_waiting.end(),
                       [call](const std::shared_ptr<Waiting>& entry) { return entry.get() == call; }),
        m_waiting.end());
}
