#pragma once
// The guard every command handler of the desktop runs in: a run-time error that a handler throws
// ends that command with one record on the "UI" log channel at level CRITICAL, and the program
// goes on as it was. No message box is shown. Other exceptions pass.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

// Runs the handler; false when it ended with a run-time error (which was logged).
bool UserCallbackGuard(const std::function<void()>& handler);

// The record's text for an error text: "\nError in user callback (std::runtime_error) : " and
// the text. The type is always named as the standard run-time error, also for a derived one.
std::string UserCallbackErrorText(std::string_view errorText);

// Shows the text of an error the user must read in an error box.
void ShowUserCallbackErrorBox(std::string_view errorText);

// Runs a handler that answers a value (a command's "handled", an update's state) in the guard:
// its answer, or `failed` when it ended with a run-time error (which was logged).
template <class Result, class Handler> Result UserCallbackGuard(Result failed, Handler&& handler) {
    Result result = std::move(failed);
    UserCallbackGuard([&] { result = handler(); });
    return result;
}

// Runs the handler in the guard, except that an error of the type `Shown` (one the user must
// read, as a window's declared error) is shown in an error box instead of being logged. False
// when the handler ended with a run-time error of either kind.
template <class Shown> bool UserCallbackGuardShowing(const std::function<void()>& handler) {
    bool shown = false;
    const bool ran = UserCallbackGuard([&] {
        try {
            handler();
        } catch (const Shown& error) {
            shown = true;
            ShowUserCallbackErrorBox(error.what());
        }
    });
    return ran && !shown;
}
