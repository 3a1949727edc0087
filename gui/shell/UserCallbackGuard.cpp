/*
 * Contains run-time errors of command handlers: the guard runs the handler, turns such an error
 * into a log record and reports the outcome as a bool.
 */
#include "gui/shell/UserCallbackGuard.h"

#include "core/LogLevel.h"
#include "core/LogSystem.h"
#include "gui/shell/MessageBoxes.h"

#include <stdexcept>

std::string UserCallbackErrorText(std::string_view errorText) {
    // The standard run-time error's name as the compiler's readable type names give it.
    return "\nError in user callback (std::runtime_error) : " + std::string(errorText);
}

void ShowUserCallbackErrorBox(std::string_view errorText) {
    ShowMessageBox(errorText, {}, MessageBoxIcon::Error);
}

// Catching by reference keeps a derived error whole, so the record carries its own what() text.
bool UserCallbackGuard(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::runtime_error& error) {
        LogSystem::Instance().Log("UI", UserCallbackErrorText(error.what()), LogCritical);
        return false;
    }
}
