#include "zep/scene/ZEPScreen.h"

#include <atomic>

namespace ZEP {

namespace {

// Read by the scene's update on the user-interface thread, set by the desktop at start-up.
std::atomic<int>& ExtraPixels() {
    static std::atomic<int> extraPixels{0};
    return extraPixels;
}

} // namespace

int ComputeDpiExtraPixels(double dpiY) {
    return static_cast<int>((dpiY - 96.0) / 96.0 * 4.0 + 0.5);
}

int GetDpiExtraPixels() {
    return ExtraPixels().load(std::memory_order_relaxed);
}

void SetDpiExtraPixels(int extraPixels) {
    ExtraPixels().store(extraPixels, std::memory_order_relaxed);
}

} // namespace ZEP
