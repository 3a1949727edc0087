/*
 * Formats once into a fixed per-thread buffer and repeats the formatting at exact size only when
 * the result did not fit.
 */
#include "gui/shell/FormatText.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char* format, ...) {
    thread_local char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf uses up its argument list, so a second pass needs this copy.
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    std::string result;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        result.assign(buffer, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        result.resize(static_cast<std::size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, again);
    }
    va_end(again);
    return result;
}
