#pragma once
// The guard every command handler of the desktop runs in: a run-time error that a handler throws
// ends that command with one record on the "UI" log channel at level CRITICAL, and the program
// goes on as it was. No message box is shown. Other exceptions pass.

#include <functional>
#include <string>
#include <string_view>

// Runs the handler; false when it ended with a run-time error (which was logged).
bool UserCallbackGuard(const std::function<void()>& handler);

// The record's text for an error text: "\nError in user callback (std::runtime_error) : " and
// the text. The type is always named as the standard run-time error, also for a derived one.
std::string UserCallbackErrorText(std::string_view errorText);
