#pragma once
// Helpers of the settings-file tests: the message boxes shown while a test runs, recorded in place
// of the user (under a Qt core application, which the desktop's boxes need), and the process's
// boxes as they were afterwards.

#include "gui/shell/MessageBoxes.h"

#include <QCoreApplication>

#include <csignal>
#include <memory>
#include <string>
#include <sys/resource.h>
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

// Holds the process's file-size limit at `bytes` (and ignores the signal that a write beyond it
// raises) while it lives: a write past it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = nullptr;
};

} // namespace settingstest
