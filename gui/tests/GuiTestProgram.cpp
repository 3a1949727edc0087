// What every test of this program stands on, set up before main.
//
// The platform: the widget tests run on Qt's offscreen platform whatever screen the process finds.
// The xcb platform under an X server gives the windows another life (docks made for real OpenGL
// views, idle work of those views, a window manager's activation), and Qt's offscreen platform
// beside a display flushes its windows through OpenGL on that display. The tests that draw through
// OpenGL live in a program of their own under Xvfb (tests/gl).
//
// The message boxes: no test waits for a user. A box that a test does not answer itself (with a
// MessageBoxRecorder or a responder of its own) fails that test and is answered with its first
// button; a test that shows real boxes and answers them on the screen says so with an empty
// responder (ScopedMessageBoxResponder(nullptr)).
//
// The reports: a failure while the worker has standard output redirected to its log is written to
// standard error too (RedirectedOutputReports).

#include "gui/shell/MessageBoxes.h"
#include "gui/tests/RedirectedOutputReports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class UnansweredBoxes : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        m_scope = std::make_unique<ScopedMessageBoxResponder>([](const MessageBoxRequest& request) {
            ADD_FAILURE() << "A message box that the test does not answer: " << request.caption << ": "
                          << request.text;
            return FirstButtonAnswer(request.buttons);
        });
    }
    void OnTestEnd(const testing::TestInfo&) override { m_scope.reset(); }

    std::unique_ptr<ScopedMessageBoxResponder> m_scope;
};

const bool kTestProgramSetUp = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing::UnitTest::GetInstance()->listeners().Append(new UnansweredBoxes);
    testing::UnitTest::GetInstance()->listeners().Append(new guitest::RedirectedOutputReports);
    return true;
}();

} // namespace
