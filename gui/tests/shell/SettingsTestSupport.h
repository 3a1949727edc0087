#pragma once
// Helpers of the settings-file tests: the message boxes shown while a test runs, recorded in place
// of the user (under a Qt core application, which the desktop's boxes need), and the process's
// boxes as they were afterwards.

#include "gui/shell/MessageBoxes.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace settingstest {

struct Box {
    std::string text;
    std::string caption;
    int flags; // 0x10 for the error icon, 0x30 for the warning icon
};

class BoxCapture {
public:
    BoxCapture() {
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QCoreApplication>(argc, argv);
        m_recorder = std::make_unique<MessageBoxRecorder>();
    }
    ~BoxCapture() {
        m_recorder.reset();
        m_application.reset();
    }
    std::vector<Box> Shown() const {
        std::vector<Box> boxes;
        for (std::size_t i = m_cleared; i < m_recorder->Boxes().size(); ++i) {
            const MessageBoxRequest& box = m_recorder->Boxes()[i];
            boxes.push_back({box.text, box.caption,
                             box.icon == MessageBoxIcon::Error     ? 0x10
                             : box.icon == MessageBoxIcon::Warning ? 0x30
                                                                   : 0});
        }
        return boxes;
    }
    void Clear() { m_cleared = m_recorder->Boxes().size(); }

private:
    std::unique_ptr<QCoreApplication> m_application;
    std::unique_ptr<MessageBoxRecorder> m_recorder;
    std::size_t m_cleared = 0;
};

} // namespace settingstest
