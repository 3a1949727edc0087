#pragma once
// Helpers of the settings-file tests: the message boxes shown while a test runs, taken instead of
// shown, and the process's box put back afterwards.

#include "KivStd/values/ConsoleMessageBox.h"

#include <string>
#include <vector>

namespace settingstest {

struct Box {
    std::string text;
    std::string caption;
    int flags;
};

class BoxCapture {
public:
    BoxCapture() : m_previous(GetMessageBoxHook()) {
        Boxes().clear();
        SetMessageBoxHook(&Take);
    }
    ~BoxCapture() {
        SetMessageBoxHook(m_previous);
        Boxes().clear();
    }
    const std::vector<Box>& Shown() const { return Boxes(); }
    void Clear() { Boxes().clear(); }

private:
    static std::vector<Box>& Boxes() {
        static std::vector<Box> boxes;
        return boxes;
    }
    static int Take(const char* message, const char* caption, int flags) {
        Boxes().push_back({message, caption, flags});
        return 1;
    }
    MessageBoxFunction m_previous;
};

} // namespace settingstest
