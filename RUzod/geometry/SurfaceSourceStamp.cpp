/*
 * Condenses a file's bytes into their size and a 64-bit digest, and converts that stamp to and
 * from one line of text. FromText is strict, so it returns nothing for a damaged line.
 */
#include "RUzod/geometry/SurfaceSourceStamp.h"

#include <charconv>
#include <cstdio>

namespace RUzod {

namespace {

// The next word separated by blanks; empty at the end.
std::string_view NextWord(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    std::size_t end = start;
    while (end < text.size() && text[end] != ' ')
        ++end;
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// The whole word must be a number: "12x" is refused although "12" parses.
template <typename T> bool ParseWhole(std::string_view word, T& value, int base) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

} // namespace

std::string SurfaceSourceStamp::ToText() const {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(digest));
    return "source " + std::to_string(size) + " " + digits;
}

std::optional<SurfaceSourceStamp> SurfaceSourceStamp::FromText(std::string_view text) {
    SurfaceSourceStamp stamp;
    // The order of evaluation matters, as each NextWord call consumes a word.
    if (NextWord(text) != "source" || !ParseWhole(NextWord(text), stamp.size, 10))
        return std::nullopt;
    const std::string_view digest = NextWord(text);
    if (digest.size() != 16 || !ParseWhole(digest, stamp.digest, 16) || !NextWord(text).empty())
        return std::nullopt;
    return stamp;
}

SurfaceSourceStamp SourceStampOf(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, a signed char above 127 would be sign-extended and change the upper
        // bits too. The multiplication wraps modulo 2^64.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return {bytes.size(), hash};
}

} // namespace RUzod
