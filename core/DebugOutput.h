#pragma once
// Text for a developer watching the program: profiling results and diagnostics that are not
// meant for the user. It is written to standard error when the environment variable
// KIVANO_DEBUG_OUTPUT is set to a value other than "" or "0"; otherwise it goes nowhere.

#include <string_view>

// Whether debug output is switched on (the variable is read on every call).
bool IsDebugOutputEnabled();

// Writes the text unchanged to standard error when debug output is switched on.
void OutputDebugText(std::string_view text);
