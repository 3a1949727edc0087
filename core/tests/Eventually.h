#pragma once
// Waiting in a test for what another thread or process does. A test waits for the event itself,
// never for a time the event is expected to take: a loaded machine (a parallel ctest, a sanitizer
// build) may take its time. The hang guard only ends a wait that would otherwise never end, so
// that the test that waits reports the hang; it stays below ctest's timeout of 300 s.

#include <chrono>
#include <functional>
#include <thread>

namespace kiv_test {

inline constexpr std::chrono::seconds kHangGuard{120};

// Polls the condition until it holds; true when it did, false when the hang guard ran out.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kiv_test
