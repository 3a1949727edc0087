#pragma once
// printf-style formatting of one argument list into a byte string, and indentation of
// nested text. The writers of model text, dumps and messages share these.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace kiv_detail {

// Switches the calling thread to the "C" locale while it lives, so that numbers are always
// written with a decimal point whatever locale the user or a library has set.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    void* previous_;
};

// Formats into a per-thread buffer of 1,024 characters; a longer text is measured and
// formatted a second time into a string of exactly its length. Each instantiation (one per
// argument list) owns its buffer, so formatting never needs a lock.
template <typename... Args> std::string FormatWithThreadBuffer(const char* format, Args... args) {
    constexpr int bufferSize = 1024;
    thread_local char buffer[bufferSize + 1];
    if (format == nullptr)
        return {};
    const CLocaleScope cLocale;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0)
        return {};
    if (n <= bufferSize)
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
#pragma GCC diagnostic pop
    return text;
}

} // namespace kiv_detail

// Formats one argument (or none) with a printf-style format. The format must come from the
// program itself; a format read from a model or a file is checked before it gets here.
template <typename... Args> std::string StringPrintf(const char* format, Args... args) {
    return kiv_detail::FormatWithThreadBuffer(format, args...);
}

// The logger's name for the same formatting: log targets and the texts of log records use it.
// Each argument list has its own thread-local buffer; a text longer than 1,024 characters is
// formatted a second time into a string of its exact length.
template <typename... Args> std::string FormatString(const char* format, Args... args) {
    return kiv_detail::FormatWithThreadBuffer(format, args...);
}

// Appends two blanks per nesting level.
void WriteIndent(std::ostream& out, int level);
void WriteIndent(std::string& out, int level);

// True when `format` may be used as a printf format for exactly one double: any text, "%%" for a
// percent sign, and exactly one conversion made of flags ("-+ #0"), an optional width and an
// optional precision (decimal digits only, no "*"), an optional "l" and one of the letters f, F,
// e, E, g, G, a, A; width and precision at most kPrintfFormatMaxWidth. A format read from a
// model or a file must pass this before it is used (core/PrintfFormatCheck.h says why one fails).
bool IsSingleDoubleFormat(std::string_view format);
