#include "KivStd/values/ConsoleMessageBox.h"

#include "Kivlang/I2KivanoApp.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace {

// The answer of each button set when nobody can answer: its cancelling button.
constexpr std::array<int, 6> kCancellingAnswer = {1, 2, 3, 2, 7, 2};

std::atomic<MessageBoxFunction>& Hook() {
    static std::atomic<MessageBoxFunction> hook{&ConsoleMessageBox};
    return hook;
}

} // namespace

int ConsoleMessageBox(const char* message, const char* caption, int buttons) {
    std::printf("\n%s : %s\n", caption != nullptr ? caption : "", message != nullptr ? message : "");
    std::fflush(stdout);
    if (buttons < 0 || buttons >= static_cast<int>(kCancellingAnswer.size()))
        return 0;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return kCancellingAnswer[static_cast<std::size_t>(buttons)];
    // The worker's box reads single keys from its console and ends at the end of input.
    return engine->ShowMessageBox(nullptr, buttons);
}

MessageBoxFunction GetMessageBoxHook() {
    return Hook().load();
}

void SetMessageBoxHook(MessageBoxFunction hook) {
    Hook().store(hook != nullptr ? hook : &ConsoleMessageBox);
}
