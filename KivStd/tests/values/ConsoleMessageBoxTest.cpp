// The console message box: keys fed through a pipe answer it through the worker's console box,
// the end of input answers the cancelling button, an unknown button set answers 0 without
// reading, and without a worker nobody is waited for.

#include "KivStd/values/ConsoleMessageBox.h"

#include "Kivlang/AWorker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The keys as the worker's console input, through a pipe whose writing end is closed after them.
class PipedKeys {
public:
    PipedKeys(AWorker& worker, const std::string& keys) : m_worker(worker) {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        const ssize_t written = write(ends[1], keys.data(), keys.size());
        close(ends[1]);
        if (written != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("keys not written");
        m_input = fdopen(ends[0], "r");
        m_worker.SetConsoleInput(m_input);
    }
    ~PipedKeys() {
        m_worker.SetConsoleInput(stdin);
        std::fclose(m_input);
    }
    // What the box left unread.
    std::string Rest() {
        std::string rest;
        for (int c = std::fgetc(m_input); c != EOF; c = std::fgetc(m_input))
            rest.push_back(static_cast<char>(c));
        return rest;
    }

private:
    AWorker& m_worker;
    std::FILE* m_input = nullptr;
};

std::string Captured(const std::function<void()>& run) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ConsoleMessageBox, KeysThroughAPipeAndTheEndOfInput) {
    struct Case {
        int buttons;
        const char* keys;
        int answer;
        const char* unread;
    };
    const Case cases[] = {
        {0, "x", 1, ""},
        {0, "", 1, ""},
        {1, "q\nz", 1, "z"},
        {1, "\x1b", 2, ""},
        {1, "", 2, ""},
        {2, "A", 3, ""},
        {2, " ", 4, ""},
        {2, "i", 5, ""},
        {2, "", 3, ""},
        {3, "y", 6, ""},
        {3, "N", 7, ""},
        {3, "", 2, ""},
        {4, "xn", 7, ""},
        {4, "", 7, ""},
        {5, "r", 4, ""},
        {5, "", 2, ""},
        // A warning icon with Yes/No, and unknown sets: 0, no key read.
        {0x34, "y", 0, "y"},
        {6, "y", 0, "y"},
        {-1, "y", 0, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " '" + c.keys + "'");
        AWorker worker;
        PipedKeys keys(worker, c.keys);
        int answer = -1;
        const std::string out =
            Captured([&] { answer = ConsoleMessageBox("Overwrite?", "Saving", c.buttons); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(out.rfind("\nSaving : Overwrite?\n", 0), 0u) << out;
        EXPECT_EQ(keys.Rest(), c.unread);
    }
}

TEST(ConsoleMessageBox, WithoutAWorkerTheCancellingAnswerComesAtOnce) {
    ASSERT_EQ(IKivano::I2KivanoApp::Instance(), nullptr);
    const int expected[] = {1, 2, 3, 2, 7, 2};
    for (int buttons = 0; buttons < 6; ++buttons) {
        int answer = -1;
        Captured([&] { answer = ConsoleMessageBox("m", "c", buttons); });
        EXPECT_EQ(answer, expected[buttons]) << buttons;
    }
}

TEST(ConsoleMessageBox, IsTheHookUntilReplaced) {
    EXPECT_EQ(GetMessageBoxHook(), &ConsoleMessageBox);
    const MessageBoxFunction window = [](const char*, const char*, int) { return 6; };
    SetMessageBoxHook(window);
    EXPECT_EQ(GetMessageBoxHook()("m", "c", 4), 6);
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(GetMessageBoxHook(), &ConsoleMessageBox);
}

} // namespace
