/*
 * Checks the environment variable before each write, then flushes so the text does not wait in a
 * buffer.
 */
#include "core/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool IsDebugOutputEnabled() {
    const char* value = std::getenv("KIVANO_DEBUG_OUTPUT");
    // Only exactly "0" counts as off; "00" and "false" switch output on.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void OutputDebugText(std::string_view text) {
    if (!IsDebugOutputEnabled())
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
